// The request sender of the tool object: URLs opened through the product's proxy session, the
// server's answer read into memory, logged and parsed.
#include "ovraux/updater/engine/UETool.h"

#include <strings.h>

#include "common/qcl/Limits.h"
#include "ovraux/net/ProxySession.h"
#include "ovraux/updater/engine/EngineError.h"
#include "ovraux/updater/engine/UpdateAnswer.h"

namespace UpdateEngine {

CUETool::CUETool() : response_(std::make_unique<std::vector<AnswerLine>>()) { Reset({}, {}, {}); }

CUETool::~CUETool() = default;

void CUETool::ConfigureSession(const RequestSettings& settings)
{
    session_ = std::make_unique<AuxNet::CProxySession>();
    session_->SetUserAgent(settings.userAgent);
    session_->SetNoAuthDialog(settings.noAuthDialog);
    if (settings.proxyUse) {
        session_->SetProxy(
            settings.proxyHost, settings.proxyPort, settings.proxyUser, settings.proxyPass, 0, settings.proxyAuth);
    } else {
        session_->SetDirect();
    }
    // "auto" asks for TLS as "yes" does: a plain request after a failed TLS one would let anyone
    // on the way answer in the server's place.
    useSsl_ = settings.useSsl;
    bounds_.totalSeconds = static_cast<long>(QCL::Limits::Read(QCL::Limits::kUpdateRequestSeconds));
    bounds_.minMeanBytesPerSecond = QCL::Limits::Read(QCL::Limits::kUpdateMinBytesPerSecond);
    bounds_.rateGraceSeconds = static_cast<long>(QCL::Limits::Read(QCL::Limits::kUpdateRateGraceSeconds));
}

CUETool::UrlResult CUETool::OpenUrl(
    const std::string& urlText, std::uint64_t startOffset, const UrlSink& sink, const std::atomic<bool>* stop)
{
    if (!session_)
        ConfigureSession(RequestSettings {});
    std::string url = urlText;
    if (useSsl_ && strncasecmp(url.c_str(), "http://", 7) == 0)
        url = "https://" + url.substr(7);

    UrlResult result;
    AuxNet::HttpRequest request;
    request.url = url;
    request.stop = stop;
    // A server may not hold a run by answering slowly: every request of the run is bounded in
    // time and in mean rate (the bounds as the session was configured).
    request.totalSeconds = bounds_.totalSeconds;
    request.minMeanBytesPerSecond = bounds_.minMeanBytesPerSecond;
    request.rateGraceSeconds = bounds_.rateGraceSeconds;
    if (startOffset != 0)
        request.headers.push_back("Range: bytes=" + std::to_string(startOffset) + "-");
    bool endedBySink = false;
    request.answered = [&](long status) {
        result.answered = true;
        result.status = status;
        if (sink.answered && !sink.answered(status)) {
            endedBySink = true;
            return false;
        }
        return true;
    };
    request.body = [&](const char* data, std::size_t size) {
        if (sink.body && !sink.body(data, size)) {
            endedBySink = true;
            return false;
        }
        return true;
    };
    const std::optional<AuxNet::HttpResult> done = session_->Transfer(std::move(request));
    if (!done) {
        Log("ERROR: can't split url " + url + " into server and object.");
        Raise(kCodeBadUrl);
    }
    // A proxy that wants credentials gave no answer of the server.
    if (result.status == 407)
        result.answered = false;
    result.complete = done->transferred && !endedBySink;
    if (!done->transferred && !endedBySink)
        result.error = done->error;
    return result;
}

bool CUETool::SendRequest(const std::string& url, bool strict, const std::atomic<bool>* stop)
{
    Log("Sending request:  " + url);
    response_->clear();
    responseText_.clear();
    std::string body;
    UrlSink sink;
    sink.answered = [](long status) { return status == 200; };
    sink.body = [&](const char* data, std::size_t size) {
        const std::size_t room = kAnswerBytes - body.size();
        body.append(data, std::min(room, size));
        return body.size() < kAnswerBytes;
    };
    const UrlResult result = OpenUrl(url, 0, sink, stop);
    if (stop && stop->load())
        return false;
    if (!result.answered) {
        if (!result.error.empty())
            Log("ERROR: " + result.error + ".");
        return false;
    }
    bool failed = false;
    if (result.status != 200) {
        Log("ERROR: HTTP status code " + std::to_string(result.status) + ".");
        failed = true;
    } else if (!result.complete && body.size() < kAnswerBytes) {
        Log("ERROR: the answer could not be read whole: " + result.error + ".");
        failed = true;
    }
    if (failed) {
        if (strict)
            Raise(kCodeNotReached);
        return false;
    }

    const bool detailed = strcasecmp(GetOption("DetailedLog").c_str(), "yes") == 0;
    if (detailed) {
        Log("Raw (unparsed) server response:\r\n");
        Log(body);
        Log("End of raw server response.\r\n");
    }
    *response_ = ParseAnswer(body);
    responseText_ = std::move(body);
    if (detailed) {
        Log("Server response (parsed):");
        for (const AnswerLine& line : *response_) {
            std::string text = line.key + " : ";
            for (const std::string& value : line.values)
                text += value;
            Log(text);
        }
    }
    return true;
}

}  // namespace UpdateEngine
