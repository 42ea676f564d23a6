// The banner manager: at most once per UTC day, on the interface program's request, it downloads
// the banner list for the user's language, decides whether a banner is due, picks one of the
// list's files at random and offers it to the interface program. The packages the user asked
// never to see again are kept in the core service (option 102); every reply of the interface
// program is posted to the statistics server ("/advertise/"), in the order the replies came.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ovraux/net/BannerList.h"
#include "ovraux/net/Http.h"
#include "ovraux/net/NetSettings.h"

namespace AuxNet {

// One banner picked for showing: its package, the image file's name and address, its size in
// pixels and the file's id.
struct Banner {
    std::string packageId;
    std::string file;
    std::string url;
    int32_t xsize = 0;
    int32_t ysize = 0;
    std::string fileId;
};

// The path of the list on the banner server; "%LNG%" stands for the language.
inline constexpr const char* kBannerListPath = "/banner/%LNG%/banner.xml";
inline constexpr const char* kBannerStatPath = "/advertise/";
// HKLM "Software\Ulmara Devive" value "Language"; "en" when it cannot be read.
inline constexpr const char* kLanguageValue = "Language";

struct BannerManagerOptions {
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // The time whose UTC date decides whether a request starts a new day.
    Clock clock = [] { return std::chrono::system_clock::now(); };
    // Offers a banner to the interface program; unset: the banner is dropped.
    std::function<void(const Banner&)> showBanner;
    std::function<NetSettings()> netSettings = LoadNetSettings;
};

// One answer of the interface program about a banner it showed.
struct BannerReply {
    std::string packageId;
    std::string fileId;
    bool dontShow = false;
    bool wasClicked = false;
    std::int32_t showPeriod = 0;
};

class CBannerManager {
public:
    // Fixes the list's address and loads the set of packages not to show from the core service.
    explicit CBannerManager(BannerManagerOptions options = {});
    // Gives up a download or post under way and waits for both workers.
    ~CBannerManager();
    CBannerManager(const CBannerManager&) = delete;
    CBannerManager& operator=(const CBannerManager&) = delete;

    // The first request of a UTC day counts the day and starts the banner worker; the others
    // of that day do nothing.
    void RequestBanner();
    // Remembers a package not to show again (saved to the core service) and queues the post of
    // the reply.
    void ReplyBanner(const std::string& packageId, const std::string& fileId, bool dontShow, bool wasClicked,
        std::int32_t showPeriod);

    const std::string& ListUrl() const { return listUrl_; }
    std::set<std::string> DontShowList() const;
    // Whether a banner worker or the job worker is running now.
    bool Busy() const;

private:
    void BannerWorker();
    bool FetchAndShowBanner();
    bool DownloadToStream(const std::string& url, std::string& text);
    // save: stores the set as option 102; else loads it from there. True when the core service
    // answered.
    bool SyncDontShowList(bool save);
    void QueueJob(std::function<void()> job);
    void JobWorker();
    void PostBannerStatistics(const BannerReply& reply);

    const BannerManagerOptions options_;
    std::string listUrl_;
    std::atomic<bool> stopping_ {false};

    mutable std::mutex lock_;  // guards every member below
    std::set<std::string> dontShow_;
    std::thread bannerWorker_;
    bool bannerRunning_ = false;
    std::thread jobWorker_;
    bool jobRunning_ = false;
    std::int32_t dayCounter_ = 0;
    std::deque<std::function<void()>> jobs_;
    std::mt19937 random_;
    int lastYear_ = 0, lastMonth_ = 0, lastDay_ = 0;
};

// The statistics form of one reply: "bannerid", "dontshow", "fileid", "pcid", "showperiod",
// "wasclick", in that order.
std::vector<FormPart> BuildBannerStatForm(const BannerReply& reply);

}  // namespace AuxNet
