#include "ovraux/net/BannerManager.h"

#include <ctime>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

#include <thrift/Thrift.h>

#include "contract/gen-cpp/ServiceRpc.h"
#include "ovraux/folders/ProductFolders.h"
#include "ovraux/Rpc/CoreClient.h"
#include "platform/registry/registry.h"

namespace AuxNet {

namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

constexpr const char* kProductKey = "Software\\Ulmara Devive";

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::uint32_t TickCount()
{
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

std::vector<FormPart> BuildBannerStatForm(const BannerReply& reply)
{
    return {{"bannerid", reply.packageId}, {"dontshow", reply.dontShow ? "1" : "0"}, {"fileid", reply.fileId},
        {"pcid", std::to_string(ProductFolders::GetPcId())}, {"showperiod", std::to_string(reply.showPeriod)},
        {"wasclick", reply.wasClicked ? "1" : "0"}};
}

CBannerManager::CBannerManager(BannerManagerOptions options) : options_(std::move(options)), random_(TickCount())
{
    std::string language;
    if (!RegistryKey::ReadString(Hive::LocalMachine, kProductKey, kLanguageValue, language))
        language = "en";
    listUrl_ = ReplaceAll(ServerUrl(options_.netSettings().bannerServer, kBannerListPath), "%LNG%", language);
    SyncDontShowList(false);
}

CBannerManager::~CBannerManager()
{
    std::thread banner, job;
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
        banner = std::move(bannerWorker_);
        job = std::move(jobWorker_);
    }
    if (banner.joinable())
        banner.join();
    if (job.joinable())
        job.join();
}

std::set<std::string> CBannerManager::DontShowList() const
{
    std::lock_guard lock(lock_);
    return dontShow_;
}

bool CBannerManager::Busy() const
{
    std::lock_guard lock(lock_);
    return bannerRunning_ || jobRunning_;
}

void CBannerManager::RequestBanner()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(options_.clock());
    std::tm utc {};
    ::gmtime_r(&now, &utc);
    std::lock_guard lock(lock_);
    if (stopping_ || (utc.tm_year == lastYear_ && utc.tm_mon == lastMonth_ && utc.tm_mday == lastDay_))
        return;
    ++dayCounter_;
    if (!bannerRunning_) {
        // The last worker has ended (it cleared the flag); its thread is finishing.
        if (bannerWorker_.joinable())
            bannerWorker_.join();
        try {
            bannerWorker_ = std::thread(&CBannerManager::BannerWorker, this);
            bannerRunning_ = true;
        } catch (const std::system_error&) {
            // No thread, no banner today; the day is used up as after a failed download.
        }
    }
    lastYear_ = utc.tm_year;
    lastMonth_ = utc.tm_mon;
    lastDay_ = utc.tm_mday;
}

void CBannerManager::BannerWorker()
{
    try {
        FetchAndShowBanner();
    } catch (...) {
        // No banner today; the interface program is not told.
    }
    std::lock_guard lock(lock_);
    bannerRunning_ = false;
}

bool CBannerManager::FetchAndShowBanner()
{
    std::string text;
    if (!DownloadToStream(listUrl_, text))
        return false;
    const std::optional<CBannerPackage> package = ParseBannerPackage(text);
    if (!package)
        return false;
    Banner banner;
    {
        std::lock_guard lock(lock_);
        if (package->frequency != 0 && dayCounter_ % package->frequency != 0)
            return false;
        if (dontShow_.count(package->id) != 0 || package->files.empty())
            return false;
        std::uniform_int_distribution<std::size_t> pick(0, package->files.size() - 1);
        const CBannerFile& file = package->files[pick(random_)];
        banner.packageId = package->id;
        banner.file = file.path;
        banner.url = file.url;
        banner.xsize = file.xsize;
        banner.ysize = file.ysize;
        banner.fileId = file.id;
    }
    if (options_.showBanner)
        options_.showBanner(banner);
    return true;
}

bool CBannerManager::DownloadToStream(const std::string& url, std::string& text)
{
    const NetSettings settings = options_.netSettings();
    HttpRequest request;
    request.url = url;
    request.http10 = true;
    request.stop = &stopping_;
    // A list past the parser's bound is refused as it arrives, not kept.
    request.body = [&text](const char* data, std::size_t size) {
        if (text.size() + size > kMaxBannerListBytes)
            return false;
        text.append(data, size);
        return true;
    };
    return Perform(request, settings).Success();
}

bool CBannerManager::SyncDontShowList(bool save)
{
    try {
        const std::unique_ptr<KorvelAV::ServiceRpcClient> core = OpenCoreServiceClient();
        if (save) {
            std::string text;
            {
                std::lock_guard lock(lock_);
                text = JoinDontShowList(dontShow_);
            }
            core->SetOption(KorvelAV::StoredText102, text);
        } else {
            std::string text;
            core->GetOption(text, KorvelAV::StoredText102);
            std::set<std::string> loaded = SplitDontShowList(text);
            std::lock_guard lock(lock_);
            dontShow_ = std::move(loaded);
        }
        core->getOutputProtocol()->getTransport()->close();
        return true;
    } catch (const apache::thrift::TException&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

void CBannerManager::ReplyBanner(
    const std::string& packageId, const std::string& fileId, bool dontShow, bool wasClicked, std::int32_t showPeriod)
{
    if (dontShow) {
        {
            std::lock_guard lock(lock_);
            dontShow_.insert(packageId);
        }
        SyncDontShowList(true);
    }
    BannerReply reply {packageId, fileId, dontShow, wasClicked, showPeriod};
    QueueJob([this, reply] { PostBannerStatistics(reply); });
}

void CBannerManager::QueueJob(std::function<void()> job)
{
    std::lock_guard lock(lock_);
    if (stopping_)
        return;
    jobs_.push_back(std::move(job));
    if (!jobRunning_) {
        if (jobWorker_.joinable())
            jobWorker_.join();
        try {
            jobWorker_ = std::thread(&CBannerManager::JobWorker, this);
            jobRunning_ = true;
        } catch (const std::system_error&) {
            // The job waits in the queue for the next reply's worker.
        }
    }
}

void CBannerManager::JobWorker()
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(lock_);
            if (jobs_.empty() || stopping_) {
                jobRunning_ = false;
                return;
            }
            job = jobs_.front();
        }
        try {
            job();
        } catch (...) {
            // A post that fails is not repeated.
        }
        std::lock_guard lock(lock_);
        jobs_.pop_front();
    }
}

void CBannerManager::PostBannerStatistics(const BannerReply& reply)
{
    const NetSettings settings = options_.netSettings();
    HttpRequest request;
    request.url = ServerUrl(settings.statServer, kBannerStatPath);
    request.http10 = true;
    request.form = BuildBannerStatForm(reply);
    request.stop = &stopping_;
    Perform(request, settings);
}

}  // namespace AuxNet
