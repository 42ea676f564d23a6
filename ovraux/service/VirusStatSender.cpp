#include "ovraux/service/VirusStatSender.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include "ovraux/folders/ProductFolders.h"
#include "ovraux/net/Http.h"
#include "platform/registry/registry.h"

namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

bool StatisticsSwitchedOn()
{
    std::string value;
    return RegistryKey::ReadString(Hive::LocalMachine, kStatSwitchKey, kStatSwitchValue, value) && value == "1";
}

}  // namespace

std::string KernelVersionText()
{
    utsname names {};
    if (::uname(&names) != 0)
        return {};
    unsigned major = 0, minor = 0, patch = 0;
    if (std::sscanf(names.release, "%u.%u.%u", &major, &minor, &patch) != 3)
        return {};
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

CVirusStatSender::CVirusStatSender(std::string path, const std::string& cachePath, VirusStatSenderOptions options)
    : path_(std::move(path)), options_(std::move(options))
{
    OpenCache(cachePath);
    pcid_ = std::to_string(ProductFolders::GetPcId());
    osVersion_ = KernelVersionText();
}

CVirusStatSender::~CVirusStatSender()
{
    stop_ = true;
    std::unique_lock lock(threadLock_);
    wake_.notify_all();
    if (thread_.joinable()) {
        std::thread thread = std::move(thread_);
        lock.unlock();
        thread.join();
    }
}

void CVirusStatSender::OpenCache(const std::string& cachePath)
{
    std::lock_guard lock(dbLock_);
    try {
        db_.open(cachePath);
        int version = 0;
        db_ << "PRAGMA user_version", sqlitepp::into(version);
        if (version == 0) {
            sqlitepp::transaction txn(db_);
            db_ << "CREATE TABLE viruses(id INTEGER PRIMARY KEY, name TEXT UNIQUE)";
            db_ << "PRAGMA user_version=1";
            txn.commit();
        }
        cacheOpen_ = true;
    } catch (const std::exception&) {
        // Without a cache nothing is kept and every pass ends at once.
        db_.close();
        cacheOpen_ = false;
    }
}

void CVirusStatSender::AddVirus(const std::string& name)
{
    // An empty name would be stored as NULL, which the unique column does not fold together.
    if (name.empty() || name.size() > kMaxNameBytes)
        return;
    std::lock_guard lock(dbLock_);
    if (!cacheOpen_)
        return;
    try {
        db_ << "INSERT OR IGNORE INTO viruses(name) SELECT ? WHERE (SELECT COUNT(*) FROM viruses) < " << kMaxNames,
            sqlitepp::use(name);
    } catch (const std::exception&) {
        // A name that cannot be kept is lost; the caller is not told.
    }
}

bool CVirusStatSender::NextRow(Row& row)
{
    std::lock_guard lock(dbLock_);
    if (!cacheOpen_)
        return false;
    try {
        Row found;
        found.id = -1;
        db_ << "SELECT id, name FROM viruses LIMIT 1", sqlitepp::into(found.id), sqlitepp::into(found.name);
        if (found.id < 0)
            return false;
        row = std::move(found);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void CVirusStatSender::DeleteRow(std::int64_t id)
{
    std::lock_guard lock(dbLock_);
    if (!cacheOpen_)
        return;
    try {
        db_ << "DELETE FROM viruses WHERE id=?", sqlitepp::use(id);
    } catch (const std::exception&) {
        // The row is posted again by a later pass.
    }
}

bool CVirusStatSender::Post(const AuxNet::NetSettings& settings, const std::string& name)
{
    AuxNet::HttpRequest request;
    request.url = AuxNet::ServerUrl(settings.statServer, path_);
    request.http10 = true;
    request.form = {{"pcid", pcid_}, {"virusname", name}, {"os_version", osVersion_}};
    request.stop = &stop_;
    return AuxNet::Perform(request, settings).Success();
}

bool CVirusStatSender::Pause(std::chrono::milliseconds pause)
{
    std::unique_lock lock(threadLock_);
    return !wake_.wait_for(lock, pause, [this] { return stop_.load(); });
}

void CVirusStatSender::Pass()
{
    // With the switch off the pass ends and the flag stays set: nothing is sent until the
    // service starts again.
    if (!StatisticsSwitchedOn())
        return;
    try {
        const AuxNet::NetSettings settings = options_.netSettings();
        std::chrono::milliseconds pause = options_.firstPause;
        int failures = 0;
        Row row;
        while (!stop_ && NextRow(row)) {
            if (Post(settings, row.name)) {
                DeleteRow(row.id);
                failures = 0;
                pause = options_.firstPause;
                continue;
            }
            // The row stays; the server is given time before the same row is posted again.
            if (++failures >= options_.failuresPerPass || !Pause(pause))
                break;
            pause = std::min(pause * 2, options_.maxPause);
        }
    } catch (const std::exception&) {
        // A pass that fails ends; the next start of an update begins another.
    }
    running_ = 0;
}

bool CVirusStatSender::StartSending()
{
    int idle = 0;
    if (!running_.compare_exchange_strong(idle, 1))
        return false;
    std::lock_guard lock(threadLock_);
    // The previous pass has ended (it cleared the flag); its thread is finishing.
    if (thread_.joinable())
        thread_.join();
    if (stop_) {
        running_ = 0;
        return false;
    }
    try {
        thread_ = std::thread(&CVirusStatSender::Pass, this);
    } catch (const std::system_error&) {
        running_ = 0;
        return false;
    }
    return true;
}
