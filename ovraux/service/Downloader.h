// The downloads of DownloadFile: one thread per download, each kept and joined here.
//
// A download writes only where its caller could: the file is created, under a temporary name in
// the target's folder, with the caller's file-system credentials, and renamed into place with
// them once the whole body has come. Each caller (uid) has its byte counter, which follows the
// caller's last download: it starts at 0, counts the bytes written and stays at the size when
// the download is complete; it is -1 when the download failed (the file could not be made, a
// transfer error, an answer other than 2xx), and then no file of it is left. A uid that never
// downloaded reads 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <sys/types.h>

#include "common/access/CallerAccess.h"
#include "common/qcl/ThreadKeeper.h"
#include "ovraux/net/NetSettings.h"

class CDownloader {
public:
    explicit CDownloader(std::function<AuxNet::NetSettings()> settings = AuxNet::LoadNetSettings);
    // Ends the running transfers and joins their threads.
    ~CDownloader();
    CDownloader(const CDownloader&) = delete;
    CDownloader& operator=(const CDownloader&) = delete;

    void Start(const std::string& url, const std::string& path, const RpcAccess::Caller& caller);
    std::int32_t DownloadedSize(uid_t uid) const;
    // Whether a download is still running.
    bool Busy() const { return active_.load() > 0; }

private:
    void Download(
        const std::string& url, const std::string& path, const RpcAccess::Caller& caller, std::uint64_t generation);
    // Sets the caller's counter while `generation` is still its last download.
    void SetCounter(uid_t uid, std::uint64_t generation, std::int32_t value);

    struct Counter {
        std::uint64_t generation = 0;
        std::int32_t bytes = 0;
    };
    std::function<AuxNet::NetSettings()> settings_;
    mutable std::mutex countersLock_;
    std::map<uid_t, Counter> counters_;
    std::uint64_t generations_ = 0;
    std::atomic<bool> stop_ {false};
    std::atomic<int> active_ {0};
    QCL::Thread::ThreadKeeper threads_;  // last: joined first
};
