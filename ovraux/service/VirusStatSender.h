// The names of found viruses, kept in a small SQLite cache ("stats_cache.db") and posted one by
// one to the statistics server by a thread of its own. A pass is started by StartSending (the
// start of an update) and sends only when the machine value "Stat" is "1" (a pass that finds it
// off leaves the sender started, so nothing is sent until the service starts again); it ends when the
// cache is empty, on a stop, or after a few failed posts in a row: a post counts as sent only on
// a 2xx answer, and after each failure the pass waits, longer each time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/sqlitepp/sqlitepp.h"
#include "ovraux/net/NetSettings.h"

// The statistics switch: HKLM "Software\Ulmara Devive", value "Stat".
inline constexpr const char* kStatSwitchKey = "Software\\Ulmara Devive";
inline constexpr const char* kStatSwitchValue = "Stat";

struct VirusStatSenderOptions {
    // The network settings as they stand when a pass begins.
    std::function<AuxNet::NetSettings()> netSettings = AuxNet::LoadNetSettings;
    // The pause after the first failed post; it doubles after each further one up to maxPause.
    std::chrono::milliseconds firstPause {1000};
    std::chrono::milliseconds maxPause {5 * 60 * 1000};
    // Failed posts in a row that end a pass.
    int failuresPerPass = 5;
};

class CVirusStatSender {
public:
    // Names longer than this are not kept; the cache holds at most kMaxNames of them.
    static constexpr std::size_t kMaxNameBytes = 1024;
    static constexpr int kMaxNames = 10000;

    // path: the server path of the posts ("/virus_stats/"); cachePath: the database file. A
    // cache that cannot be opened or created leaves the sender without one: nothing is kept.
    CVirusStatSender(std::string path, const std::string& cachePath, VirusStatSenderOptions options = {});
    // Ends a pass in progress (a post under way is given up) and waits for its thread.
    ~CVirusStatSender();
    CVirusStatSender(const CVirusStatSender&) = delete;
    CVirusStatSender& operator=(const CVirusStatSender&) = delete;

    // Keeps the name for the next pass; a name already kept is kept once.
    void AddVirus(const std::string& name);
    // Starts a pass; false when one runs already or its thread cannot be started.
    bool StartSending();
    bool Sending() const { return running_.load() != 0; }

    // The texts of the form fields.
    const std::string& PcId() const { return pcid_; }
    const std::string& OsVersion() const { return osVersion_; }

private:
    struct Row {
        std::int64_t id = 0;
        std::string name;
    };

    void OpenCache(const std::string& cachePath);
    bool NextRow(Row& row);
    void DeleteRow(std::int64_t id);
    bool Post(const AuxNet::NetSettings& settings, const std::string& name);
    void Pass();
    // Waits up to `pause`; false when the sender is being destroyed.
    bool Pause(std::chrono::milliseconds pause);

    const std::string path_;
    const VirusStatSenderOptions options_;
    std::string pcid_;
    std::string osVersion_;

    std::mutex dbLock_;  // guards db_ and cacheOpen_
    sqlitepp::session db_;
    bool cacheOpen_ = false;

    std::atomic<int> running_ {0};
    std::atomic<bool> stop_ {false};
    std::mutex threadLock_;  // guards thread_ and the pause's wait
    std::condition_variable wake_;
    std::thread thread_;
};

// "major.minor.patch" of the kernel release; empty when it cannot be had.
std::string KernelVersionText();
