#include "ovraux/service/FileSenders.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <strings.h>

#include "ovraux/folders/ProductFolders.h"
#include "ovraux/net/Http.h"
#include "ovraux/net/Zipper.h"
#include "platform/fd/unique_fd.h"
#include "platform/paths/paths.h"

namespace {

constexpr const char* kTempPrefix = "qtmp";
// Only the first line of the question's answer counts; more than this is not kept.
constexpr std::size_t kAnswerLimit = 64 * 1024;

// Removes the temporary file when the send returns, whatever way it does.
class TempFile {
public:
    TempFile() : path_(MakeTempFileName(kTempPrefix)) { }
    ~TempFile()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string LastComponent(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file to send, opened and sized; fd -1 when it cannot be sent.
struct Source {
    Platform::UniqueFd fd;
    std::int64_t size = 0;
};

Source OpenSource(const SendFileOpener& opener, const std::string& path)
{
    Source source;
    Platform::UniqueFd fd(opener ? opener(path) : -EACCES);
    struct stat st { };
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSendFileSize)
        return source;
    source.fd = std::move(fd);
    source.size = st.st_size;
    return source;
}

bool ZipInto(const std::string& archive, int fd, const std::string& path)
{
    AuxZip::CZipper zipper;
    if (!zipper.Open(archive.c_str(), nullptr, false))
        return false;
    if (!zipper.AddFile(fd, path.c_str(), true)) {
        zipper.Close();
        return false;
    }
    return zipper.Close();
}

// An upload ends well on a 2xx answer, or when the stop asked for abandoned it.
bool Upload(AuxNet::HttpRequest& request, ISenderController& controller, const AuxNet::NetSettings& settings)
{
    request.http10 = true;
    request.uploadProgress = [&controller](std::int64_t total, std::int64_t now) {
        return UploadProgressCallback(&controller, total, now);
    };
    const AuxNet::HttpResult result = AuxNet::Perform(request, settings);
    return result.aborted || result.Success();
}

}  // namespace

std::string MakeTempFileName(const std::string& prefix)
{
    // The data folder is made at the service's start; a send before that still finds it.
    try {
        Platform::Paths::CreateFolders(Platform::Paths::ProductDataFolder(), 0750);
    } catch (const std::exception&) {
        return {};
    }
    std::string pattern = ProductFolders::GetProfileTempPath(prefix + "XXXXXX");
    if (pattern.empty())
        return {};
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    ::close(fd);
    return pattern;
}

std::optional<std::string> GetFileMd5(int fd)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        return std::nullopt;
    char block[1024];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, block, sizeof block, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (EVP_DigestUpdate(context.get(), block, static_cast<std::size_t>(n)) != 1)
            return std::nullopt;
        offset += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::nullopt;
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

CSimpleSender::CSimpleSender(std::string path, SendFileOpener opener, AuxNet::NetSettings settings)
    : path_(std::move(path)), opener_(std::move(opener)), settings_(std::move(settings))
{ }

bool CSimpleSender::Send(ISenderController& controller)
{
    const Source source = OpenSource(opener_, path_);
    if (source.fd.Get() < 0)
        return false;
    const TempFile temporary;
    if (temporary.path().empty() || !ZipInto(temporary.path(), source.fd.Get(), path_))
        return false;
    AuxNet::HttpRequest request;
    request.url = AuxNet::ServerUrl(settings_.uploadServer, "/");
    request.form = {{"type", "virus", {}}, {LastComponent(path_), {}, temporary.path()}};
    return Upload(request, controller, settings_);
}

CSmartSender::CSmartSender(std::string path, std::string threatName, bool falsePositive, std::string pcid,
    SendFileOpener opener, AuxNet::NetSettings settings)
    : path_(std::move(path)), threatName_(std::move(threatName)), falsePositive_(falsePositive), pcid_(std::move(pcid)),
      opener_(std::move(opener)), settings_(std::move(settings))
{ }

CSmartSender::Answer CSmartSender::IsFileWanted(
    const std::string& digest, const std::string& sizeText, const std::atomic<bool>* abandoned)
{
    AuxNet::HttpRequest request;
    request.stop = abandoned;
    request.url = AuxNet::ServerUrl(settings_.uploadServer, "/upload_viri/");
    request.http10 = true;
    request.postBody = "md5[]=" + digest + "&virusname[]=" + threatName_ + "&size[]=" + sizeText + "&pcid=" + pcid_
        + "&type=" + (falsePositive_ ? "true" : "false");
    std::string answer;
    request.body = [&answer](const char* data, std::size_t size) {
        answer.append(data, std::min(size, kAnswerLimit - std::min(answer.size(), kAnswerLimit)));
        return true;
    };
    if (!AuxNet::Perform(request, settings_).Success())
        return Answer::Failed;
    const std::string first = answer.substr(0, answer.find('\n'));
    return ::strcasecmp(first.c_str(), digest.c_str()) == 0 ? Answer::Wanted : Answer::NotWanted;
}

bool CSmartSender::Send(ISenderController& controller)
{
    const Source source = OpenSource(opener_, path_);
    if (source.fd.Get() < 0)
        return false;
    const TempFile temporary;
    if (temporary.path().empty())
        return false;
    // Without a digest there is nothing to ask by.
    const std::optional<std::string> digest = GetFileMd5(source.fd.Get());
    if (!digest)
        return false;
    const std::string sizeText = std::to_string(source.size);
    switch (IsFileWanted(*digest, sizeText, controller.Abandoned())) {
    case Answer::Failed:
        return false;
    case Answer::NotWanted:
        return true;
    case Answer::Wanted:
        break;
    }
    if (!ZipInto(temporary.path(), source.fd.Get(), path_))
        return false;
    const std::string type = falsePositive_ ? "true" : "false";
    AuxNet::HttpRequest request;
    request.url = AuxNet::ServerUrl(settings_.uploadServer, "/upload_viri/");
    request.form = {{"md5", *digest, {}}, {"virusname", threatName_, {}}, {"size", sizeText, {}}, {"type", type, {}},
        {LastComponent(temporary.path()), {}, temporary.path()}};
    return Upload(request, controller, settings_);
}
