/*
 * Holds file opens and executions until a worker has judged them, and offers this through
 * handle-based library functions. A backend submits requests to a Driver, which answers at once or
 * copies the request into a buffer posted by a worker and queues that buffer on a Port. The worker
 * waits on the port, claims the message, scans the file and replies, and the driver passes the
 * answer to the backend. A port must be created before reads can be posted. The driver's lock may
 * be held while taking the registry's, so the registry's must be released before calling into a
 * driver.
 */
#include "platform/qsc/qsc.h"

#include "platform/qsc/qsc_core.h"
#include "platform/qsc/qsc_sim.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace qsc {
namespace {

// Handles are ids into these tables, so a stale handle finds nothing.
struct Registry {
    std::mutex mutex;
    // Drivers and ports draw from this one counter, which is raised before use. The first id is
    // therefore 1, and 0 is free to mean no handle.
    std::intptr_t nextId = 0;
    std::map<std::intptr_t, std::shared_ptr<Driver>> drivers;
    // Each port is kept with the handle of the driver it was created for, so that closing either
    // one can find the other.
    std::map<std::intptr_t, std::pair<std::shared_ptr<Port>, QSC_HANDLE>> ports;
    // Messages delivered and not yet claimed through their overlapped record.
    std::unordered_map<const void*, QSC_HANDLE> delivered;
    std::vector<std::string> mounts;
    // Copied into a driver when it is opened; a later change reaches only drivers opened after it.
    DriverLimits limits;
};

Registry& Reg()
{
    static Registry* registry = new Registry;  // outlives every static destructor
    return *registry;
}

// The returned shared pointer keeps the driver alive after the registry lock is dropped, even if
// another thread closes the handle meanwhile. Such a caller then meets the driver's own closed
// flag.
std::shared_ptr<Driver> FindDriver(QSC_HANDLE handle)
{
    auto& reg = Reg();
    std::lock_guard lock(reg.mutex);
    auto it = reg.drivers.find(handle);
    return it == reg.drivers.end() ? nullptr : it->second;
}

std::shared_ptr<Port> FindPort(QSC_PORT handle)
{
    auto& reg = Reg();
    std::lock_guard lock(reg.mutex);
    auto it = reg.ports.find(handle);
    return it == reg.ports.end() ? nullptr : it->second.first;
}

std::int32_t CurrentTid() { return static_cast<std::int32_t>(::syscall(SYS_gettid)); }

// Copying bytes instead of casting the pointer allows any offset, aligned or not. The caller must
// have checked that the buffer reaches that far.
template <typename T>
T ReadAt(const void* base, std::size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(base) + offset, sizeof value);
    return value;
}

template <typename T>
void WriteAt(void* base, std::size_t offset, T value)
{
    std::memcpy(static_cast<std::uint8_t*>(base) + offset, &value, sizeof value);
}

// The blocked list, the clean memory and the size limit apply to these kinds only; a request of
// another kind that is not let through at once goes to a worker.
bool IsCheckedKind(std::uint8_t kind) { return kind == QSC_KIND_OPEN || kind == QSC_KIND_EXEC; }

}  // namespace

// ---- Port ----------------------------------------------------------------

void Port::Post(QSC_OVERLAPPED* overlapped)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        completed_.push_back(overlapped);
    }
    ready_.notify_one();
}

bool Port::Wait(QSC_OVERLAPPED** overlapped)
{
    // Closing wins over queued messages: once the port is closed this returns false and leaves the
    // output untouched.
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !completed_.empty(); });
    if (closed_)
        return false;
    *overlapped = completed_.front();
    completed_.pop_front();
    return true;
}

void Port::Close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        completed_.clear();
    }
    // All waiters must wake here, whereas one posted message needs only one of them.
    ready_.notify_all();
}

// ---- Driver --------------------------------------------------------------

Driver::Driver(QSC_HANDLE id, std::unique_ptr<Backend> backend, DriverLimits limits)
    : id_(id), backend_(std::move(backend)), limits_(limits)
{
    // Without a time limit there is no thread, and requests wait for a reply or for Close.
    if (limits_.answerWithin.count() > 0)
        lateAnswerer_ = std::thread([this] { AnswerLate(); });
}

Driver::~Driver() { Close(); }

std::int32_t Driver::Attach()
{
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return -EBADF;
        if (attached_)
            return 0;
        // Set before the backend is called, so that a second call does not attach twice. The lock
        // is released for the call because the backend receives this driver and may submit to it;
        // a failure clears the flag so that attaching can be tried again.
        attached_ = true;
    }
    std::int32_t status = backend_->Attach(*this);
    if (status < 0) {
        std::lock_guard lock(mutex_);
        attached_ = false;
    }
    return status;
}

void Driver::Submit(Request request)
{
    std::unique_lock lock(mutex_);
    // Opens by our own process or by a registered thread pass unchecked. Otherwise a worker
    // opening the file it scans would wait for a verdict that only a worker can give.
    bool answerNow = closed_ || request.ownProcess || registered_.count(request.tid) != 0;
    bool deny = false;
    if (!answerNow && IsCheckedKind(request.kind)) {
        // The blocked list is asked first, so a held file is denied even if the backend remembers
        // it as clean.
        if (IsBlocked(request)) {
            answerNow = deny = true;
        } else if (backend_->KnownClean(request)) {
            // A limit of 0 means no limit. With a limit of 1000, a file of 1000 bytes is still
            // scanned and one of 1001 is let through.
            answerNow = true;
        } else if (limits_.maxScanBytes != 0 && request.hasIdentity
            && static_cast<std::uint64_t>(request.size) > limits_.maxScanBytes) {
            answerNow = true;  // too large to check on access
        }
    }
    if (answerNow) {
        lock.unlock();
        backend_->Respond(request, !deny, true);
        return;
    }
    request.id = ++nextId_;
    if (limits_.answerWithin.count() > 0) {
        request.due = std::chrono::steady_clock::now() + limits_.answerWithin;
        // The late thread may be sleeping with no deadline at all. It cannot look before this lock
        // is released, and by then the request is stored in one of the two lists it scans.
        lateChanged_.notify_all();
    }
    // Needs both a waiting buffer and a bound port; otherwise the request joins the backlog, which
    // PostRead serves oldest first.
    if (!reads_.empty() && port_) {
        void* message = reads_.front();
        reads_.pop_front();
        Deliver(message, std::move(request));
    } else {
        backlog_.push_back(std::move(request));
    }
}

// The caller holds the driver's lock and has made sure that a port is bound. The buffer must be
// large enough for the header and the longest path.
void Driver::Deliver(void* message, Request request)
{
    // Clears only the header, including the overlapped record at its start; the path gets its own
    // terminator below.
    std::memset(message, 0, QSC_MSG_PATH);
    WriteAt<std::uint64_t>(message, QSC_MSG_REQUEST_ID, request.id);
    WriteAt<std::uint8_t>(message, QSC_MSG_KIND, request.kind);
    WriteAt<std::int32_t>(message, QSC_MSG_PID, request.pid);
    WriteAt<std::int32_t>(message, QSC_MSG_TID, request.tid);
    // Paths come from the kernel (at most PATH_MAX) or a test; a longer one is
    // cut rather than written past the buffer.
    std::size_t length = std::min(request.path.size(), QSC_MSG_PATH_MAX - 1);
    auto* path = static_cast<char*>(message) + QSC_MSG_PATH;
    std::memcpy(path, request.path.data(), length);
    path[length] = '\0';
    // Saved first, because the request is moved away in the call that uses the id as key.
    std::uint64_t id = request.id;
    outstanding_.emplace(id, std::move(request));
    {
        // Recorded before the post, since a worker may wake at once and look the message up. This
        // is the place where the registry lock is taken inside the driver's.
        auto& reg = Reg();
        std::lock_guard lock(reg.mutex);
        reg.delivered[message] = id_;
    }
    port_->Post(static_cast<QSC_OVERLAPPED*>(message));
}

std::int32_t Driver::PostRead(void* message)
{
    if (message == nullptr)
        return -EINVAL;
    std::lock_guard lock(mutex_);
    if (closed_)
        return -EBADF;
    // A read needs a port to be completed on, so it is refused until one is bound.
    if (!port_)
        return -ENOTCONN;
    if (!backlog_.empty()) {
        Request request = std::move(backlog_.front());
        backlog_.pop_front();
        Deliver(message, std::move(request));
    } else {
        // The buffer stays in use until a request is delivered into it or the driver is closed, so
        // the caller must keep it valid until then.
        reads_.push_back(message);
    }
    return 0;
}

std::int32_t Driver::Reply(void* message, std::int32_t verdict)
{
    if (message == nullptr)
        return -EINVAL;
    if (verdict != QSC_VERDICT_DENY && verdict != QSC_VERDICT_CLEAN && verdict != QSC_VERDICT_DENY_ONCE)
        return -EINVAL;
    // The id is read back from the buffer, so the worker must leave the header intact until it has
    // replied.
    auto id = ReadAt<std::uint64_t>(message, QSC_MSG_REQUEST_ID);
    Request request;
    {
        std::lock_guard lock(mutex_);
        auto it = outstanding_.find(id);
        if (it == outstanding_.end())
            return -ENOENT;  // already answered (closed)
        // Taking the request out under the lock lets one reply win; a second reply with the same
        // id gets -ENOENT.
        request = std::move(it->second);
        outstanding_.erase(it);
        // A plain deny also holds the file for later opens until it is released. The deny-once
        // verdict refuses this open and leaves no entry.
        if (verdict == QSC_VERDICT_DENY && IsCheckedKind(request.kind))
            blocked_.push_back({request.path, request.hasIdentity, request.dev, request.ino});
        // Let through already when its time passed: the verdict holds for the next opens only.
        if (request.answered)
            return 0;
    }
    bool clean = verdict == QSC_VERDICT_CLEAN;
    // The worker scanned the file by its name. When the name no longer leads to the file being
    // opened (renamed over, removed), what was scanned may not be what is opened: deny this open.
    if (clean && request.hasIdentity) {
        struct stat st { };
        if (::stat(request.path.c_str(), &st) != 0 || st.st_dev != request.dev || st.st_ino != request.ino)
            clean = false;
    }
    // Remembered before the opener is released, and only if the identity check above still held. A
    // file denied there is scanned again at its next open.
    if (clean && IsCheckedKind(request.kind))
        backend_->RememberClean(request);
    backend_->Respond(request, clean, false);
    return 0;
}

std::int32_t Driver::RegisterThread(std::int32_t tid, bool add)
{
    if (tid < 0)
        return -EINVAL;
    if (tid == 0)
        tid = CurrentTid();
    std::lock_guard lock(mutex_);
    if (closed_)
        return -EBADF;
    if (add) {
        registered_.insert(tid);
        return 0;
    }
    return registered_.erase(tid) != 0 ? 0 : -ENOENT;
}

// The caller holds the lock. Device and inode decide when both sides have them: a held file
// renamed from /a/x to /a/y still matches, while a new file put at /a/x does not. The path is
// compared only when either side lacks an identity.
bool Driver::IsBlocked(const Request& request) const
{
    for (const auto& entry : blocked_) {
        if (entry.hasIdentity && request.hasIdentity) {
            if (entry.dev == request.dev && entry.ino == request.ino)
                return true;
        } else if (entry.path == request.path) {
            return true;
        }
    }
    return false;
}

std::int32_t Driver::Release(const std::string& path)
{
    struct stat st { };
    // Done before taking the lock, so a slow file system does not hold up other requests. A path
    // that no longer exists can still be released by name.
    bool exists = ::stat(path.c_str(), &st) == 0;
    std::lock_guard lock(mutex_);
    if (closed_)
        return -EBADF;
    // A folder releases every file held beneath it (the skip list excludes whole folders).
    const std::string folder = !path.empty() && path.back() == '/' ? path : path + "/";
    auto before = blocked_.size();
    // Removes every matching entry, so a file that was recorded twice is freed by one call. The
    // identity test also finds a file held under another name.
    std::erase_if(blocked_, [&](const Blocked& entry) {
        return entry.path == path || entry.path.compare(0, folder.size(), folder) == 0
            || (exists && entry.hasIdentity && entry.dev == st.st_dev && entry.ino == st.st_ino);
    });
    return blocked_.size() != before ? 0 : -ENOENT;
}

void Driver::BindPort(const std::shared_ptr<Port>& port)
{
    std::lock_guard lock(mutex_);
    port_ = port;
}

void Driver::UnbindPort(const Port& port)
{
    std::lock_guard lock(mutex_);
    // Reads already posted stay posted; requests delivered to the closed port
    // stay outstanding until the driver closes and answers them.
    if (port_ && port_.get() == &port)
        port_.reset();
}

// Lets requests through once their time is up. With a limit of 200 ms and arrivals at 0 and 150,
// it wakes at 200, answers the first and then sleeps until 350 for the second.
void Driver::AnswerLate()
{
    std::unique_lock lock(mutex_);
    while (!closed_) {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        auto answer = [&](Request& request) {
            if (request.answered)
                return;
            if (request.due <= now) {
                // Answered under the lock, so that a worker's reply cannot take the request meanwhile.
                backend_->Respond(request, true, true);
                // The request stays in its list, so a worker can still judge it and a deny still
                // blocks the next opens. The flag keeps it from being answered twice.
                request.answered = true;
            } else {
                next = std::min(next, request.due);
            }
        };
        for (auto& request : backlog_)
            answer(request);
        for (auto& [id, request] : outstanding_)
            answer(request);
        // The maximum value means that nothing is pending, so sleep until Submit or Close signals.
        // Each wake-up scans both lists again, which makes a spurious one harmless.
        if (next == std::chrono::steady_clock::time_point::max())
            lateChanged_.wait(lock);
        else
            lateChanged_.wait_until(lock, next);
    }
}

void Driver::Close()
{
    std::deque<Request> pending;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        closed_ = true;
        // Everything unanswered is gathered under the lock, so a reply arriving from now on finds
        // no request, and new submissions are let through by the closed flag.
        pending = std::move(backlog_);
        for (auto& [id, request] : outstanding_)
            pending.push_back(std::move(request));
        outstanding_.clear();
        reads_.clear();
        port_.reset();
        lateChanged_.notify_all();
    }
    // Joined without the lock, which the thread needs in order to see the closed flag and leave.
    // Afterwards it can make no more calls to the backend.
    if (lateAnswerer_.joinable())
        lateAnswerer_.join();
    // The answers below come after this call, so a backend must still be able to respond once it
    // is shut down.
    backend_->Shutdown();
    // Nobody will reply to these any more: let the openers go on.
    for (auto& request : pending)
        if (!request.answered)
            backend_->Respond(request, true, true);
}

}  // namespace qsc

// ---- Library functions ---------------------------------------------------

using namespace qsc;

std::int32_t QscLib_DriverOpen(QSC_HANDLE* driver, std::uint32_t /*flags*/)
{
    if (driver == nullptr)
        return -EINVAL;
    *driver = 0;
    std::unique_ptr<Backend> backend;
    std::int32_t status = 0;
    if (QscSim::IsEnabled()) {
        if ((status = SimFault(static_cast<int>(QscSim::Call::DriverOpen))) != 0)
            return status;
        backend = MakeSimBackend();
    } else {
        // Copied under the lock, so that the backend is built without holding up other registry
        // users. An empty list falls back to the fixed mounts.
        std::vector<std::string> mounts;
        {
            auto& reg = Reg();
            std::lock_guard lock(reg.mutex);
            mounts = reg.mounts;
        }
        if (mounts.empty())
            mounts = QscLib_FixedMounts();
        backend = MakeFanotifyBackend(mounts, &status);
        // Makes sure a failure is never reported as success, even if the backend left no negative
        // status.
        if (!backend)
            return status < 0 ? status : -ENODEV;
    }
    auto& reg = Reg();
    std::lock_guard lock(reg.mutex);
    QSC_HANDLE id = ++reg.nextId;
    reg.drivers.emplace(id, std::make_shared<Driver>(id, std::move(backend), reg.limits));
    *driver = id;
    return 0;
}

std::int32_t QscLib_DriverClose(QSC_HANDLE handle)
{
    std::shared_ptr<Driver> driver;
    {
        auto& reg = Reg();
        std::lock_guard lock(reg.mutex);
        auto it = reg.drivers.find(handle);
        if (it == reg.drivers.end())
            return -EBADF;
        // Taken out of the table under the lock but closed after it is released, because a
        // delivery in progress holds the driver's lock and waits for this one.
        driver = std::move(it->second);
        reg.drivers.erase(it);
    }
    driver->Close();
    std::vector<std::shared_ptr<Port>> ports;
    {
        auto& reg = Reg();
        std::lock_guard lock(reg.mutex);
        // Done after Close, when no delivery can add entries any more. Messages not yet claimed
        // can then no longer be claimed.
        std::erase_if(reg.delivered, [&](const auto& entry) { return entry.second == handle; });
        for (auto& [id, entry] : reg.ports)
            if (entry.second == handle)
                ports.push_back(entry.first);
    }
    // A worker still waiting on a port of this driver must not wait for ever.
    for (auto& port : ports)
        port->Close();
    return 0;
}

std::int32_t QscLib_ScannerAttach(QSC_HANDLE handle)
{
    auto driver = FindDriver(handle);
    if (!driver)
        return -EBADF;
    if (QscSim::IsEnabled()) {
        if (std::int32_t status = SimFault(static_cast<int>(QscSim::Call::ScannerAttach)))
            return status;
    }
    return driver->Attach();
}

std::int32_t QscLib_FileGetMessageAsync(QSC_HANDLE handle, void* message)
{
    auto driver = FindDriver(handle);
    return driver ? driver->PostRead(message) : -EBADF;
}

// Each delivery can be claimed once. A second claim, an unknown pointer or a message of a closed
// driver gives null.
void* QscLib_FileMessageFromOverlapped(QSC_OVERLAPPED* overlapped)
{
    auto& reg = Reg();
    std::lock_guard lock(reg.mutex);
    auto it = reg.delivered.find(overlapped);
    if (it == reg.delivered.end())
        return nullptr;
    reg.delivered.erase(it);
    return overlapped;  // the overlapped record opens the message buffer
}

std::int32_t QscLib_FileReplyMessage(QSC_HANDLE handle, void* message, std::int32_t verdict)
{
    auto driver = FindDriver(handle);
    return driver ? driver->Reply(message, verdict) : -EBADF;
}

std::int32_t QscLib_ThreadReg(QSC_HANDLE handle, std::int32_t tid)
{
    auto driver = FindDriver(handle);
    if (!driver)
        return -EBADF;
    if (QscSim::IsEnabled()) {
        if (std::int32_t status = SimFault(static_cast<int>(QscSim::Call::ThreadReg)))
            return status;
    }
    return driver->RegisterThread(tid, true);
}

std::int32_t QscLib_ThreadUnReg(QSC_HANDLE handle, std::int32_t tid)
{
    auto driver = FindDriver(handle);
    return driver ? driver->RegisterThread(tid, false) : -EBADF;
}

std::int32_t QscLib_ExtFilterSet(QSC_HANDLE handle, const void* request, std::uint32_t size)
{
    auto driver = FindDriver(handle);
    if (!driver)
        return -EBADF;
    if (QscSim::IsEnabled()) {
        if (std::int32_t status = SimFault(static_cast<int>(QscSim::Call::ExtFilterSet)))
            return status;
    }
    // The smallest request is 12 header bytes plus the terminator of an empty list.
    if (request == nullptr || size < 13)
        return -EINVAL;
    if (ReadAt<std::uint32_t>(request, 0) != 0)
        return -EINVAL;
    // The length counts the list without its terminator. A length of 7 demands a size of exactly
    // 20, with the zero byte at offset 19. The size is compared first, so that byte is read only
    // when it lies inside the request.
    auto length = ReadAt<std::uint16_t>(request, 10);
    if (size != 13u + length || ReadAt<std::uint8_t>(request, 12 + length) != 0)
        return -EINVAL;
    // Mode 0 checks every file whatever the list says; other modes are not
    // supported by this driver.
    return ReadAt<std::int32_t>(request, 4) == 0 ? 0 : -EOPNOTSUPP;
}

std::int32_t QscLib_BlockedFileRelease(QSC_HANDLE handle, const void* request, std::uint32_t size, std::uint8_t flag)
{
    auto driver = FindDriver(handle);
    if (!driver)
        return -EBADF;
    if (QscSim::IsEnabled()) {
        SimNoteRelease(flag);
        if (std::int32_t status = SimFault(static_cast<int>(QscSim::Call::BlockedFileRelease)))
            return status;
    }
    // Four zero bytes come first, then a path with at least its terminator, which makes 5 the
    // minimum.
    if (request == nullptr || size < 5 || ReadAt<std::uint32_t>(request, 0) != 0)
        return -EINVAL;
    const char* path = static_cast<const char*>(request) + 4;
    // The search stops at the end of the request, so a path without a terminator is refused rather
    // than read past. Bytes after the terminator are ignored.
    const void* end = std::memchr(path, '\0', size - 4);
    if (end == nullptr)
        return -EINVAL;
    return driver->Release(std::string(path, static_cast<const char*>(end)));
}

std::int32_t QscLib_GetDosName(const char* volume, char* buffer, std::uint32_t size)
{
    if (volume == nullptr || buffer == nullptr || size == 0)
        return -EINVAL;
    std::string local;
    if (!SimDosName(volume, &local))
        return -ENOENT;
    // The terminator needs room too: a name of 4 characters takes a buffer of 5. Nothing is
    // written when it does not fit.
    if (local.size() + 1 > size)
        return -ERANGE;
    std::memcpy(buffer, local.c_str(), local.size() + 1);
    return 0;
}

std::int32_t QscLib_ScanCacheFlush(QSC_HANDLE handle)
{
    auto driver = FindDriver(handle);
    return driver ? driver->Back().FlushClean() : -EBADF;
}

QSC_PORT QscPort_Create(QSC_HANDLE handle, std::uintptr_t /*key*/, std::uint32_t /*concurrency*/)
{
    auto driver = FindDriver(handle);
    if (!driver)
        return 0;
    if (QscSim::IsEnabled() && SimFault(static_cast<int>(QscSim::Call::PortCreate)) != 0)
        return 0;
    std::shared_ptr<Port> port;
    {
        auto& reg = Reg();
        std::lock_guard lock(reg.mutex);
        QSC_PORT id = ++reg.nextId;
        port = std::make_shared<Port>(id);
        reg.ports.emplace(id, std::make_pair(port, handle));
    }
    // Replaces any port bound earlier, and runs after the registry lock is released because it
    // takes the driver's lock.
    driver->BindPort(port);
    return port->Id();
}

bool QscPort_Wait(QSC_PORT handle, QSC_OVERLAPPED** overlapped)
{
    // Holding the shared pointer keeps the port alive during the wait, even if QscPort_Close
    // removes it from the table.
    auto port = FindPort(handle);
    if (!port || overlapped == nullptr)
        return false;
    return port->Wait(overlapped);
}

std::int32_t QscPort_Close(QSC_PORT handle)
{
    std::shared_ptr<Port> port;
    QSC_HANDLE driverHandle = 0;
    {
        auto& reg = Reg();
        std::lock_guard lock(reg.mutex);
        auto it = reg.ports.find(handle);
        if (it == reg.ports.end())
            return -EBADF;
        port = it->second.first;
        driverHandle = it->second.second;
        reg.ports.erase(it);
    }
    // Wakes the waiters first. The driver may already be closed, in which case there is nothing to
    // unbind.
    port->Close();
    if (auto driver = FindDriver(driverHandle))
        driver->UnbindPort(*port);
    return 0;
}

// Affects drivers opened afterwards; 0 turns late answering off.
void QscLib_SetAnswerTimeLimit(std::uint32_t milliseconds)
{
    auto& reg = Reg();
    std::lock_guard lock(reg.mutex);
    reg.limits.answerWithin = std::chrono::milliseconds(milliseconds);
}

void QscLib_SetScanSizeLimit(std::uint64_t bytes)
{
    auto& reg = Reg();
    std::lock_guard lock(reg.mutex);
    reg.limits.maxScanBytes = bytes;
}

// Read when a driver is opened, so drivers already open keep their mounts.
void QscLib_SetMountPoints(const std::vector<std::string>& mountPoints)
{
    auto& reg = Reg();
    std::lock_guard lock(reg.mutex);
    reg.mounts = mountPoints;
}

// The simulation needs no kernel support, so it reports success and leaves the reason untouched.
bool QscLib_PermissionEventsAvailable(std::string* why)
{
    if (QscSim::IsEnabled())
        return true;
    return FanotifyAvailable(why);
}
