// The downloads of DownloadFile: one thread per download, each kept and joined here.
//
// A download writes only where its caller could: the file is created, under a temporary name in
// the target's folder, with the caller's file-system credentials, and renamed into place with
// them once the whole body has come. The one byte counter of all downloads starts at 0, counts
// the bytes written by the current download and stays at its size when it is complete; it is -1
// when the download failed (the file could not be made, a transfer error, an answer other than
// 2xx), and then no file of it is left.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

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
    std::int32_t DownloadedSize() const { return counter_.load(); }
    // Whether a download is still running.
    bool Busy() const { return active_.load() > 0; }

private:
    void Download(const std::string& url, const std::string& path, const RpcAccess::Caller& caller);

    std::function<AuxNet::NetSettings()> settings_;
    std::atomic<std::int32_t> counter_ {0};
    std::atomic<bool> stop_ {false};
    std::atomic<int> active_ {0};
    QCL::Thread::ThreadKeeper threads_;  // last: joined first
};
