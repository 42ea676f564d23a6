#include "ovraux/updater/engine/UpdaterEngine.h"

#include <filesystem>
#include <stdexcept>

#include "ovraux/updater/engine/Scanner.h"
#include "ovraux/updater/engine/UpdateLog.h"
#include "platform/events/named_event.h"

namespace UpdateEngine {
namespace {

// A request takes at least this long, measured from just before it is sent.
constexpr std::uint64_t kRequestMinimumMs = 2000;
// How long an earlier run may hold a new one back.
constexpr std::uint64_t kResumeWaitMs = 180000;
// How often the resume event and the cancel event are looked at during that wait.
constexpr std::uint32_t kResumePollMs = 50;

bool EqualNoCase(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

// "set" unless empty or "0".
bool Flag(const std::string& value) { return !value.empty() && value != "0"; }

int Number(const std::string& text)
{
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        return 0;
    }
}

class UnreachableServers : public IUpdateRequests {
public:
    void Configure(const RequestSettings&) override { }
    std::string RequestUrl(CUpdaterEngine& engine, std::size_t serverIndex) override
    {
        const auto servers = engine.Tool().GetOptionValues("Server");
        return serverIndex < servers.size() ? servers[serverIndex] : std::string();
    }
    bool Send(CUpdaterEngine&, const std::string&, bool) override { return false; }
    std::optional<std::string> ResponseValue(const std::string&) override { return std::nullopt; }
    int HandleUpdate(CUpdaterEngine&, int) override { return 0; }
};

class NoScripts : public IScriptEngine {
public:
    explicit NoScripts(int kind) : kind_(kind) { }
    std::string Name() const override { return kind_ == 2 ? "update.xml" : "update.script"; }
    bool Load(CUpdaterEngine&, const std::string&) override { return false; }
    bool Run(CUpdaterEngine&) override { return false; }

private:
    int kind_;
};

}  // namespace

bool HasCodeDigit(int code, int mask)
{
    const std::string c = std::to_string(code), m = std::to_string(mask);
    for (std::size_t i = c.size(), j = m.size(); i > 0 && j > 0; --i, --j)
        if (c[i - 1] == m[j - 1] && c[i - 1] != '0')
            return true;
    return false;
}

EngineParts UnavailableEngineParts()
{
    return {[] { return std::make_unique<UnreachableServers>(); },
        [](int kind) { return std::make_unique<NoScripts>(kind); }};
}

CUpdaterEngine::CUpdaterEngine(std::unique_ptr<IUpdateRequests> requests, std::unique_ptr<IScriptEngine> scripts)
    : requests_(std::move(requests)), scripts_(std::move(scripts))
{
    if (!requests_)
        requests_ = UnavailableEngineParts().requests();
    if (!scripts_)
        scripts_ = UnavailableEngineParts().scripts(1);
    tool_.SetLogSink(this);
}

CUpdaterEngine::~CUpdaterEngine() = default;

void CUpdaterEngine::OnLog(const std::string& text) { GetUpdateLog().Write(text); }

void CUpdaterEngine::Cancel()
{
    std::lock_guard<std::mutex> guard(cancelLock_);
    cancelEvent_ = true;
    cancelFlag_ = true;
    cancelChanged_.notify_all();
}

bool CUpdaterEngine::IsCancelled()
{
    std::lock_guard<std::mutex> guard(cancelLock_);
    cancelled_ = cancelEvent_;
    return cancelled_;
}

bool CUpdaterEngine::WaitForCancel(std::uint32_t ms)
{
    std::unique_lock<std::mutex> lock(cancelLock_);
    WaitOnClock(cancelChanged_, lock, ms, [this] { return cancelEvent_; });
    cancelled_ = cancelEvent_;
    return cancelled_;
}

std::string CUpdaterEngine::OfferedVersion()
{
    return TrimBlanks(requests_->ResponseValue("ProductVersion").value_or(std::string()));
}

void CUpdaterEngine::SetNotifications(CDownloadNotifications* download, CScriptNotifications* script)
{
    download_ = download;
    script_ = script;
}

void CUpdaterEngine::SetCommandLine(const std::string& text)
{
    commandLine_ = text;
    options_.SetCommandLine(text);
    workingDirectory_ = options_.ProductDataFolder();
}

void CUpdaterEngine::Failed(int code)
{
    if (download_)
        download_->OnFailed(code);
}

void CUpdaterEngine::WaitRequestMinimum(std::uint64_t startMs)
{
    const std::uint64_t now = UpdateClock()->NowMs();
    // A stop ends the wait.
    if (now < startMs + kRequestMinimumMs)
        WaitForCancel(static_cast<std::uint32_t>(startMs + kRequestMinimumMs - now));
}

void CUpdaterEngine::ProductBusy(const char* why)
{
    resultCode_ = kCodeProductBusy;
    OnLog(why);
    Failed(kCodeProductBusy);
}

void CUpdaterEngine::EngineThread()
{
    if (RunSteps())
        FinishRun();
}

bool CUpdaterEngine::RunSteps()
{
    try {
        if (download_)
            download_->OnStartUpdate();
        rebootRequested_ = rebootNeeded_ = false;
        rebootMode_ = 1;
        OnLog("Engine thread was started.");

        tool_.Reset(UpdaterOptionNames(), RequestTypes(), RepeatableOptions());
        tool_.SetLogSink(this);
        tool_.SetBaseFolder(workingDirectory_);
        tool_.ParseCommandLine(commandLine_);
        // The working folders are always the service's own: a caller cannot name them.
        for (const char* own : {"TargetDir", "LookupDir"}) {
            if (!tool_.GetOptionValues(own).empty()) {
                tool_.ClearOption(own);
                OnLog(std::string("Warning: option ") + own + " of the command line is ignored.");
            }
        }
        if (!tool_.ChosenVerbs().empty()) {
            const auto& types = RequestTypes();
            for (std::size_t i = 0; i < types.size(); ++i)
                if (EqualNoCase(tool_.ChosenVerbs().front(), types[i].c_str()))
                    requestType_ = static_cast<int>(i);
        }
        const std::string productName = tool_.GetOption("ProductName");

        settings_.userAgent = tool_.GetOption("UserAgent");
        if (settings_.userAgent.empty())
            settings_.userAgent = tool_.GetOption("AppID");
        if (settings_.userAgent.empty())
            settings_.userAgent = "Updater";

        // Another component may hold a new run back for a while. The wait also ends on a stop,
        // so that a stopping service is never held by it.
        if (auto resume = Platform::Events::NamedEvent::Open(productName + "ResumeUpdaterEvent")) {
            const auto clock = UpdateClock();
            const std::uint64_t end = clock->NowMs() + kResumeWaitMs;
            std::unique_lock<std::mutex> lock(cancelLock_);
            for (;;) {
                if (resume->IsSet())
                    break;
                if (cancelEvent_)
                    Raise(kCodeStopped);
                if (clock->NowMs() >= end) {
                    lock.unlock();
                    ProductBusy("Error: another update of the product did not let this one go on. Exiting.");
                    return false;
                }
                clock->WaitFor(cancelChanged_, lock, kResumePollMs);
            }
        }

        {
            std::lock_guard<std::mutex> guard(cancelLock_);
            cancelEvent_ = false;
            cancelFlag_ = false;
        }
        options_.ApplyProductDefaults(scripts_->Name());
        if (systemVariables_)
            systemVariables_->SetVariables(tool_);
        if (tool_.GetOptionValues("Server").empty()) {
            OnLog("Fatal error: no update servers specified.");
            Raise(kCodeNoServers);
        }

        const std::string appearance = tool_.GetOption("Appearance");
        int shown = 0;
        if (EqualNoCase(appearance, "Stealth"))
            shown = 2;
        else if (EqualNoCase(appearance, "Invisible"))
            shown = 1;
        else if (!EqualNoCase(appearance, "Normal"))
            OnLog("Warning: unknown appearence option specified: " + appearance);
        appearance_.exchange(shown);

        detailedLog_ = EqualNoCase(tool_.GetOption("DetailedLog"), "yes");
        breakScriptIfFail_ = EqualNoCase(tool_.GetOption("BreakScriptIfFail"), "yes");
        if (detailedLog_)
            options_.ListOptionsAndVariables();

        settings_.proxyUse = Flag(tool_.GetOption("proxy_use"));
        settings_.proxyAuth = Flag(tool_.GetOption("proxy_auth"));
        settings_.noAuthDialog = Flag(tool_.GetOption("no_auth_dialog"));
        settings_.proxyHost = tool_.GetOption("proxy_host");
        settings_.proxyPort = Number(tool_.GetOption("proxy_port"));
        settings_.proxyUser = tool_.GetOption("proxy_user");
        settings_.proxyPass = tool_.GetOption("proxy_pass");
        const std::string ssl = tool_.GetOption("UseSSL");
        settings_.useSsl = EqualNoCase(ssl, "yes") || EqualNoCase(ssl, "auto");
        settings_.sslFallback = EqualNoCase(ssl, "auto");
        settings_.encryption = tool_.GetOption("UseEncryption") == "1";
        requests_->Configure(settings_);

        // One run per product: while another holder keeps this event, this run ends.
        bool existed = false;
        Platform::Events::NamedEvent::Create(
            productName + "Updater", Platform::Events::ResetKind::Auto, false, &existed);
        if (existed) {
            ProductBusy("Error: another update of the product is running. Exiting.");
            return false;
        }

        const std::vector<std::string> servers = tool_.GetOptionValues("Server");
        if (servers.empty()) {
            OnLog("Fatal error: no update servers specified.");
            Raise(kCodeNoServers);
        }
        for (std::size_t k = 0; k < servers.size(); ++k) {
            const bool last = k + 1 == servers.size();
            bool answered = false;
            try {
                const std::string url = requests_->RequestUrl(*this, k);
                OnLog("Request url:");
                OnLog(url);
                if (requestType_ != 4) {
                    const std::uint64_t start = UpdateClock()->NowMs();
                    bool sent = false;
                    try {
                        sent = requests_->Send(*this, url, last);
                    } catch (UpdaterReturnCodes code) {
                        if (code != kCodeStopped)
                            Failed(code);
                        WaitRequestMinimum(start);
                        resultCode_ = code;
                        throw;
                    } catch (...) {
                        WaitRequestMinimum(start);
                        Raise(kCodeOtherError);
                    }
                    WaitRequestMinimum(start);
                    if (!sent && IsCancelled())
                        Raise(kCodeStopped);
                    if (!sent) {
                        OnLog("Error: failed to open URL. See updater's error code for details.");
                        if (last)
                            Raise(kCodeNotReached);
                        continue;
                    }
                    answered = true;
                    const auto returnCode = requests_->ResponseValue("ReturnCode");
                    if (!returnCode) {
                        resultCode_ = kCodeNotReached;
                        OnLog("Fatal error: return code not found in response. Exiting.");
                        break;
                    }
                    resultCode_ = Number(TrimBlanks(*returnCode));
                    if (resultCode_ >= 2)
                        break;
                }
                answered = true;
                if (IsCancelled())
                    Raise(kCodeStopped);
                HandleRequestType(url);
                break;
            } catch (UpdaterReturnCodes code) {
                if (code != kCodeStopped)
                    Failed(code);
                resultCode_ = code;
                // A stopped run asks no further server.
                if (answered || code == kCodeStopped)
                    break;
            }
        }
    } catch (UpdaterReturnCodes code) {
        resultCode_ = code;
    } catch (...) {
        OnLog("Fatal error: unhalted exception during update. Exiting.");
        resultCode_ = kCodeOtherError;
    }
    return true;
}

void CUpdaterEngine::HandleRequestType(const std::string& url)
{
    switch (requestType_) {
    case 0: {
        const auto answer = requests_->ResponseValue("ReturnCode");
        const std::string code = answer ? TrimBlanks(*answer) : std::string();
        if (code.empty()) {
            resultCode_ = kCodeNotReached;
        } else if (code == "0") {
            resultCode_ = kCodeNewVersion;
            if (download_)
                download_->OnVersion(requests_->ResponseValue("ProductVersion").value_or(std::string()));
        } else if (code == "1") {
            resultCode_ = kCodeUpToDate;
            if (download_)
                download_->OnUpToDate();
        } else {
            resultCode_ = Number(code);
        }
        return;
    }
    case 1: {
        int pass = requests_->HandleUpdate(*this, 0);
        if (pass == 1) {
            tool_.SetOption("LookupDir", workingDirectory_, std::string());
            requests_->Send(*this, url, true);
            pass = requests_->HandleUpdate(*this, 1);
            if (pass == 1)
                Raise(kCodeAskedAgain);
        }
        if (pass == 0)
            FinishingStep();
        return;
    }
    case 2:
    case 3:
        return;
    case 4:
        // The tool keeps no positional arguments, so no script is ever named here.
        OnLog("Very strange situation: no script is given. Exiting.");
        resultCode_ = kCodeOtherError;
        return;
    default:
        OnLog("ERROR: Invalid request type: " + std::to_string(requestType_) + ".");
        Raise(kCodeInvalidRequest);
    }
}

void CUpdaterEngine::FinishRun()
{
    bool cleanup = false;
    bool cancelled;
    {
        std::lock_guard<std::mutex> guard(cancelLock_);
        cancelled = cancelEvent_;
    }
    // A stopped run keeps what it downloaded with its records, so the next run asks for the
    // rest; its script results, if any, are not used.
    if (cancelled) {
        cleanup = false;
    } else {
        switch (resultCode_) {
        case 22:
        case -4:
        case -6:
        case -7:
        case -14:
        case -17:
        case kCodeNotVerified:
            cleanup = true;
            break;
        case 23:
            if (rebootNeeded_)
                resultCode_ = kCodeReplacedReboot;
            cleanup = true;
            break;
        default:
            if (resultCode_ >= 0) {
                for (int mask : {400, 3000, 300, 2000, 200, 10})
                    cleanup = cleanup || HasCodeDigit(resultCode_, mask);
                cleanup = cleanup || (resultCode_ >= 21 && resultCode_ <= 29);
            }
        }
    }
    if (cleanup)
        Cleanup();
    OnLog("Engine is exiting with return code of " + std::to_string(resultCode_) + ".");
    const bool finished = resultCode_ == 0 || resultCode_ == 1 || (resultCode_ >= 21 && resultCode_ <= 29);
    if (!download_)
        return;
    // A stopped run ends as the others do, with its own code, so the interface program and the
    // history learn how it ended.
    if (finished || resultCode_ == kCodeStopped)
        download_->OnFinishUpdate(resultCode_);
    else
        download_->OnFailed(resultCode_);
}

CUpdaterEngineV2::CUpdaterEngineV2(
    std::unique_ptr<IUpdateRequests> requests, std::unique_ptr<IScriptEngine> scripts, CVSUpdater* updater)
    : CUpdaterEngine(std::move(requests), std::move(scripts)), updater_(updater)
{ }

void CUpdaterEngineV2::Resume()
{
    std::lock_guard<std::mutex> guard(cancelLock_);
    resumeEvent_ = true;
    cancelChanged_.notify_all();
}

void CUpdaterEngineV2::HandleRequestType(const std::string& url)
{
    if (requestType_ != 1) {
        CUpdaterEngine::HandleRequestType(url);
        return;
    }
    lastPass_ = requests_->HandleUpdate(*this, 0);
    if (lastPass_ == 1) {
        tool_.SetOption("LookupDir", workingDirectory_, std::string());
        requests_->Send(*this, url, true);
        lastPass_ = requests_->HandleUpdate(*this, 1);
        if (lastPass_ == 1)
            Raise(kCodeAskedAgain);
    }
}

void CUpdaterEngineV2::EngineThreadV2()
{
    if (!RunSteps())
        return;
    std::int64_t size = 0;
    if (updater_) {
        for (const auto& line : requests_->FileList())
            if (line.size() > 3)
                size += Number(line[1]);
        updater_->SetLastUpdateSize(static_cast<std::int32_t>(size));
    }
    if (lastPass_ == 0 && size != 0 && requestType_ == 1) {
        // Paused after the downloads until the updater's Continue or Stop.
        std::unique_lock<std::mutex> lock(cancelLock_);
        cancelChanged_.wait(lock, [&] { return resumeEvent_ || cancelEvent_; });
        if (!resumeEvent_ || cancelEvent_) {
            resultCode_ = kCodeStopped;
            lock.unlock();
            FinishRun();
            return;
        }
    }
    FinishingStep();
    FinishRun();
}

void CUpdaterEngine::FinishingStep()
{
    if (resultCode_ == kCodeReplaced && !scriptPath_.empty()) {
        if (script_)
            script_->OnStartScript();
        try {
            if (!scripts_->Load(*this, scriptPath_) || !scripts_->Run(*this))
                resultCode_ = kCodeScriptFailed;
        } catch (UpdaterReturnCodes code) {
            resultCode_ = code;
        } catch (const std::exception& e) {
            OnLog(std::string("Script failed: ") + e.what());
            resultCode_ = kCodeOtherError;
        }
        // Bases a script did not deliver whole are never switched to.
        if (resultCode_ == kCodeReplaced && tool_.GetOption("ProductAbbreviation") == "ZURIZ") {
            try {
                requests_->SwitchBases(*this);
            } catch (UpdaterReturnCodes code) {
                resultCode_ = code;
            } catch (const std::exception& e) {
                OnLog(std::string("Error: the bases folder could not be switched: ") + e.what());
                resultCode_ = kCodeOtherError;
            }
        }
        if (script_)
            script_->OnFinishScript();
        if (rebootNeeded_ && resultCode_ == kCodeReplaced)
            resultCode_ = kCodeReplacedReboot;
    }
    if (tool_.GetOption("GetLanguage").empty()
        && (resultCode_ == kCodeReplaced || resultCode_ == kCodeReplacedReboot)) {
        if (tool_.GetOption("WriteVersion") == "1")
            scripts_->StoreNewVersion(*this);
        requests_->WriteBackAnswer(*this);
    }
}

}  // namespace UpdateEngine
