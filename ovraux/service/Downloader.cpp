#include "ovraux/service/Downloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <random>

#include "ovraux/net/Http.h"

namespace {

// A name beside the target that no other download picks: ".<name>.<random>.part".
std::string TemporaryName(const std::string& path)
{
    static std::mutex lock;
    static std::mt19937_64 random {std::random_device {}()};
    std::uint64_t value;
    {
        std::lock_guard guard(lock);
        value = random();
    }
    const std::filesystem::path target(path);
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(value));
    return (target.parent_path() / ("." + target.filename().string() + "." + suffix + ".part")).string();
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

CDownloader::CDownloader(std::function<AuxNet::NetSettings()> settings) : settings_(std::move(settings)) { }

CDownloader::~CDownloader()
{
    stop_ = true;
    threads_.JoinAll();
}

std::int32_t CDownloader::DownloadedSize(uid_t uid) const
{
    std::lock_guard guard(countersLock_);
    const auto found = counters_.find(uid);
    return found == counters_.end() ? 0 : found->second.bytes;
}

void CDownloader::SetCounter(uid_t uid, std::uint64_t generation, std::int32_t value)
{
    std::lock_guard guard(countersLock_);
    Counter& counter = counters_[uid];
    if (counter.generation == generation)
        counter.bytes = value;
}

void CDownloader::Start(const std::string& url, const std::string& path, const RpcAccess::Caller& caller)
{
    std::uint64_t generation;
    {
        std::lock_guard guard(countersLock_);
        generation = ++generations_;
        counters_[caller.uid] = Counter {generation, 0};
    }
    ++active_;
    try {
        threads_.Start([this, url, path, caller, generation] {
            Download(url, path, caller, generation);
            --active_;
        });
    } catch (const std::system_error&) {
        --active_;
        SetCounter(caller.uid, generation, -1);
    }
}

void CDownloader::Download(
    const std::string& url, const std::string& path, const RpcAccess::Caller& caller, std::uint64_t generation)
{
    const auto count = [&](std::int32_t value) { SetCounter(caller.uid, generation, value); };
    if (path.empty() || std::filesystem::path(path).filename().empty()) {
        count(-1);
        return;
    }
    const std::string temporary = TemporaryName(path);
    const int fd = RpcAccess::OpenAs(caller, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd < 0) {
        count(-1);
        return;
    }
    std::int64_t total = 0;
    bool written = true;
    AuxNet::HttpRequest request;
    request.url = url;
    request.http10 = true;
    request.stop = &stop_;
    request.body = [&](const char* data, std::size_t size) {
        if (!WriteAll(fd, data, size)) {
            written = false;
            return false;
        }
        total += static_cast<std::int64_t>(size);
        count(static_cast<std::int32_t>(std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max())));
        return true;
    };
    const AuxNet::HttpResult result = AuxNet::Perform(request, settings_());
    const bool closed = ::close(fd) == 0;
    bool complete = result.Success() && written && closed;
    if (complete) {
        complete
            = RpcAccess::RunAs(caller, [&] { return ::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno; }) == 0;
    }
    if (!complete) {
        RpcAccess::RunAs(caller, [&] { return ::unlink(temporary.c_str()) == 0 ? 0 : errno; });
        count(-1);
    }
}
