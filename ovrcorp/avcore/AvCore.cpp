/*
 * Loads the engine module from a bases folder, scans files, descriptors and buffers with it, and
 * can replace it while scanners are in use. CreateScanner gives each scanner its own CCoreHandle;
 * the handle holds the CCoreProxy, so a module is unloaded only after its last handle is freed. A
 * scan works on a copy of its handle, which lets Reload swap in a new one meanwhile. Engine
 * callbacks find their scanner through a thread-local pointer and go out as signals. After a
 * deferred start, the first detection also starts a merge thread, which announces the version
 * through CoreChanged when it is done.
 */
#include "ovrcorp/avcore/AvCore.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "common/qcl/ThreadKeeper.h"
#include "engine/tamrel_abi.h"
#include "platform/proc/processes.h"
#include "ovrcorp/avcore/ModuleTrust.h"
#include "ovrcorp/avcore/TFoundFlag.h"

namespace AvCore {

namespace {

// A folder name may have at most 2047 characters: one of 2048 is refused, as the terminator would
// not fit.
constexpr std::size_t kFolderChars = 2048;  // folder and saved-directory buffers, with the terminator

std::atomic<int32_t> g_threatIds {1};

// Trace lines go to standard output only when someone is there to read them: the service runs
// without a terminal.
void Trace(const char* text)
{
    static const bool console = isatty(STDOUT_FILENO) == 1;
    if (console)
        std::cout << "[DEBUG] " << text << std::endl;
}

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }

int32_t ObjectCallback(int32_t handle, const char* objectName, int32_t verdict, const char* threatName);
int32_t QueryCallback(int32_t, int32_t) { return 0; }

// Both ends count: 1 and TAMREL_MAX_HANDLE are valid, 0 and negative values are not. A handle
// field of 0 therefore means that no engine was started.
bool ValidHandle(int32_t h) { return h >= 1 && h <= TAMREL_MAX_HANDLE; }

}  // namespace

// One loaded copy of the engine module and the engine started from it.
class CCoreProxy {
public:
    CCoreProxy(const std::string& folder, int32_t startFlags);
    ~CCoreProxy();
    CCoreProxy(const CCoreProxy&) = delete;
    CCoreProxy& operator=(const CCoreProxy&) = delete;

    TamrelCoreInitFn CoreInit = nullptr;
    TamrelCoreInitMergeFn CoreInitMerge = nullptr;
    TamrelCoreFreeFn CoreFree = nullptr;
    TamrelCoreOptionsFn CoreOptions = nullptr;
    TamrelCoreFScanFn CoreFScan = nullptr;
    TamrelCoreMScanFn CoreMScan = nullptr;
    TamrelCoreRScanFn CoreRScan = nullptr;
    TamrelCoreStopScanFn CoreStopScan = nullptr;
    TamrelCoreDScanFn CoreDScan = nullptr;  // optional
    void* module = nullptr;
    std::atomic<uint64_t> version {0};
    int32_t handle = 0;
    std::string folder;
    std::mutex mutex;  // every CoreInit and CoreFree on this proxy

private:
    void LoadModule();
    void Unload();
};

// One engine handle opened on a proxy; keeps the proxy alive.
class CCoreHandle {
public:
    CCoreHandle(std::shared_ptr<CCoreProxy> proxy, int32_t startFlags);
    ~CCoreHandle();
    CCoreHandle(const CCoreHandle&) = delete;
    CCoreHandle& operator=(const CCoreHandle&) = delete;

    const std::shared_ptr<CCoreProxy> proxy;
    int32_t handle = 0;
};

// One scanner's state and its calls into the engine. result_, name_ and threat_ are reused by each
// scan without a lock, so a scanner runs one scan at a time; Stop, Handle and SwapHandle take
// locks of their own and may come from other threads meanwhile.
class CAvCoreScannerImpl {
public:
    CAvCoreScannerImpl(std::shared_ptr<CCoreProxy> proxy, ISkipList* skipList, int32_t startFlags, uint32_t engineMask,
        const int32_t* options);
    ~CAvCoreScannerImpl();

    bool ScanPath(const std::string& path, int32_t mode, Threat* result);
    // Scans an open file; the engine reads it through its /proc/self/fd name, and skip checks,
    // threats and object names carry `shown` instead.
    bool ScanDescriptor(int fd, const std::string& shown, Threat* result);
    bool ScanBuffer(const void* buffer, std::size_t length);
    void OnObject(int32_t handle, const char* objectName, int32_t verdict, const char* threatName);
    // The copy keeps the handle and its module alive for as long as the caller holds it, even if
    // SwapHandle replaces handle_ in the middle of a scan.
    std::shared_ptr<CCoreHandle> Handle()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return handle_;
    }
    void SwapHandle(std::shared_ptr<CCoreHandle>& other)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handle_.swap(other);
    }
    // Reaches the engine inside the object in progress, not only at the next object.
    void Stop()
    {
        // Held across CoreStopScan: a scan must take runLock_ to clear running_ before it drops
        // its handle, so the pointer stays valid during the call.
        std::lock_guard<std::mutex> lock(runLock_);
        stop_.exchange(1);
        if (running_)
            running_->proxy->CoreStopScan(running_->handle);
    }
    // The handle copy the engine scans with now; null between scans.
    void SetRunning(CCoreHandle* h)
    {
        std::lock_guard<std::mutex> lock(runLock_);
        running_ = h;
    }

    boost::signals2::signal<void(const char*, ObjectType, bool)> objectScanned;  // A
    boost::signals2::signal<void(const Threat&)> threatFound;  // B
    // Emitted for every detection that ends a scan, not only the first; OnFirstThreat lets just
    // one through. Threats inside a container, seen by OnObject, do not emit it.
    boost::signals2::signal<void(const Threat&)> firstThreat;  // C

private:
    void Prepare(bool fileScan);
    void FillThreat(Threat& t, const char* name, const std::string& path, ObjectType type, bool container,
        int32_t verdict, bool canDisinfect);

    std::shared_ptr<CCoreHandle> handle_;
    // Not owned, and fixed when the scanner is made: the list must outlive the scanner, and a
    // later SetSkipList does not reach it.
    ISkipList* skipList_;
    std::mutex mutex_;
    uint32_t engineMask_;
    TamrelOptions optionsA_ {};
    TamrelOptions optionsB_ {};
    TamrelResult result_ {};
    char name_[TAMREL_THREAT_NAME_SIZE] = {};
    bool fileScan_ = false;
    Threat threat_;
    std::atomic<int32_t> stop_ {0};
    std::mutex runLock_;
    CCoreHandle* running_ = nullptr;  // the handle copy of the scan in progress; under runLock_
    // While a descriptor is scanned: the engine's name of the file and the name shown for it.
    std::string engineName_;
    const std::string* shownName_ = nullptr;
    // fd >= 0: the open file is scanned through CoreDScan, enginePath naming it.
    bool Scan(const std::string& enginePath, const std::string& shown, int32_t mode, Threat* result, int fd = -1);
    std::string Shown(const char* objectName) const;
};

class CAvCoreImpl {
public:
    CAvCoreImpl(const std::string& folder, bool fullStart);
    ~CAvCoreImpl();

    std::unique_ptr<CAvCoreScannerImpl> NewScanner(uint32_t engineMask, const int32_t* options);
    void Register(CAvCoreScannerImpl* s);
    void Unregister(CAvCoreScannerImpl* s);
    bool Reload(const std::string& folder);
    void StartMergeThread();
    void JoinMergeThreads();
    uint32_t Version() const;
    void SetSkipList(ISkipList* s);
    void OnFirstThreat(const Threat&);

    boost::signals2::signal<void(unsigned long)> changed;

private:
    void MergeWorker();

    std::shared_ptr<CCoreProxy> proxy_;
    std::set<CAvCoreScannerImpl*> scanners_;
    // Where locks nest, mutexB_ is taken first, then mutexA_, then a scanner's mutex_ or a proxy's
    // mutex. mutexA_ is not recursive, so Version must not be called while it is held.
    mutable std::mutex mutexA_;  // proxy_, scanners_, skipList_
    std::mutex mutexB_;  // a reload and the merge never overlap
    std::atomic<int32_t> reloadBusy_ {0};
    std::atomic<int32_t> mergeBusy_ {0};
    ISkipList* skipList_ = nullptr;
    std::atomic<int32_t> startFlags_;
    std::atomic<int32_t> firstThreat_ {0};

    // Merge threads are joined, never left running: a thread still inside the engine when the
    // process ends would run into a module and globals being torn down. One released by a slot
    // of its own `changed` signal is past its last use of the binding and is joined later.
    QCL::Thread::ThreadKeeper mergeThreads_;
};

namespace {
// The callback is given only an engine handle, so the scanner is found by thread: Prepare sets
// this on the thread that scans, and the engine has to call back on that same thread. On a thread
// that never scanned it is null and the report is dropped.
thread_local CAvCoreScannerImpl* t_scanner = nullptr;

int32_t ObjectCallback(int32_t handle, const char* objectName, int32_t verdict, const char* threatName)
{
    if (!ValidHandle(handle) || !t_scanner)
        return 0;
    t_scanner->OnObject(handle, objectName ? objectName : "", verdict, threatName ? threatName : "");
    return 0;
}
}  // namespace

// ---- CCoreProxy ------------------------------------------------------------------------------

CCoreProxy::CCoreProxy(const std::string& basesFolder, int32_t startFlags)
{
    char saved[kFolderChars];
    if (!getcwd(saved, sizeof saved)) {
        // Unlike on systems that pin it, the current folder can be removed under us (an old bases
        // folder cleaned away); there is nothing to return to then but the root.
        if (errno != ENOENT)
            throw AvCoreException("GetCurrentDirectoryW failed");
        std::strcpy(saved, "/");
    }
    // c_str() ends at the first NUL, so a name with one inside would enter another folder than the
    // string says. The check for an empty name also serves LoadModule, which calls back() on it.
    if (basesFolder.empty() || basesFolder.size() >= kFolderChars || basesFolder.find('\0') != std::string::npos
        || chdir(basesFolder.c_str()) != 0)
        throw AvCoreException("SetCurrentDirectoryW failed");
    try {
        folder = basesFolder;
        LoadModule();
        TamrelInitRequest req {folder.c_str(), folder.c_str(), startFlags, nullptr, nullptr, 0, nullptr};
        uint64_t v = 0;
        req.version = &v;
        {
            std::lock_guard<std::mutex> lock(mutex);
            handle = CoreInit(&req);
        }
        version = v;
        if (!ValidHandle(handle))
            throw std::runtime_error("Failed to init avcore");
    } catch (...) {
        // A constructor that throws does not run the destructor, so the module is unloaded here.
        // The process returns to its former folder only on this path; after success it stays in
        // the bases folder.
        Unload();
        if (chdir(saved) != 0)
            LOG4CPLUS_WARN(Log(), "CCoreProxy::CCoreProxy: cannot return to " << saved);
        throw;
    }
    Trace("CCoreProxy created");
}

CCoreProxy::~CCoreProxy()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The engine must be freed before Unload: CoreFree points into the module, and dlclose may
        // unmap it.
        if (CoreFree && ValidHandle(handle))
            CoreFree(handle);
    }
    Unload();
    Trace("CCoreProxy destroyed");
}

void CCoreProxy::LoadModule()
{
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    path += "Tamrel.DLL";
    std::string why;
    // Checked before dlopen, because loading a module already runs its initializers.
    if (!IsTrustedModulePath(path, why)) {
        LOG4CPLUS_WARN(Log(), "CCoreProxy: refusing to load engine module " << path << ": " << why);
        throw std::runtime_error("Failed to load Tamrel.DLL");
    }
    // RTLD_NOW makes a module with unresolved symbols fail here and not in the middle of a scan.
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* err = dlerror();
        LOG4CPLUS_WARN(Log(), "CCoreProxy: cannot load " << path << ": " << (err ? err : "?"));
        throw std::runtime_error("Failed to load Tamrel.DLL");
    }
    auto sym = [this](const char* name) { return dlsym(module, name); };
    CoreInit = reinterpret_cast<TamrelCoreInitFn>(sym("CoreInit"));
    CoreFree = reinterpret_cast<TamrelCoreFreeFn>(sym("CoreFree"));
    CoreOptions = reinterpret_cast<TamrelCoreOptionsFn>(sym("CoreOptions"));
    CoreFScan = reinterpret_cast<TamrelCoreFScanFn>(sym("CoreFScan"));
    CoreMScan = reinterpret_cast<TamrelCoreMScanFn>(sym("CoreMScan"));
    CoreRScan = reinterpret_cast<TamrelCoreRScanFn>(sym("CoreRScan"));
    CoreStopScan = reinterpret_cast<TamrelCoreStopScanFn>(sym("CoreStopScan"));
    if (!CoreInit || !CoreFree || !CoreOptions || !CoreFScan || !CoreMScan || !CoreRScan || !CoreStopScan) {
        Unload();
        throw std::runtime_error("Tamrel.DLL has invalid format");
    }
    // Fetched after the check because a module may lack them: without CoreInitMerge a merge passes
    // the proxy over, without CoreDScan an open file is scanned by name.
    CoreInitMerge = reinterpret_cast<TamrelCoreInitMergeFn>(sym("CoreInitMerge"));
    CoreDScan = reinterpret_cast<TamrelCoreDScanFn>(sym("CoreDScan"));
}

// May run twice, as when LoadModule and then the constructor's handler both call it: the module
// pointer is cleared, so the second call closes nothing.
void CCoreProxy::Unload()
{
    if (module)
        dlclose(module);
    module = nullptr;
    CoreInit = nullptr;
    CoreInitMerge = nullptr;
    CoreFree = nullptr;
    CoreOptions = nullptr;
    CoreFScan = nullptr;
    CoreMScan = nullptr;
    CoreRScan = nullptr;
    CoreStopScan = nullptr;
    CoreDScan = nullptr;
}

// ---- CCoreHandle -----------------------------------------------------------------------------

CCoreHandle::CCoreHandle(std::shared_ptr<CCoreProxy> p, int32_t startFlags) : proxy(std::move(p))
{
    static const char empty[1] = "";
    uint64_t v = 0;
    TamrelInitRequest req {empty, empty, startFlags, ObjectCallback, QueryCallback, 0, &v};
    {
        std::lock_guard<std::mutex> lock(proxy->mutex);
        handle = proxy->CoreInit(&req);
    }
    if (!ValidHandle(handle))
        throw AvCoreException("CoreInit failed");
}

CCoreHandle::~CCoreHandle()
{
    // The lock ends with this body, before the proxy member is released; the proxy, and the mutex
    // in it, may be destroyed right after.
    std::lock_guard<std::mutex> lock(proxy->mutex);
    proxy->CoreFree(handle);
}

// ---- CAvCoreScannerImpl ----------------------------------------------------------------------

CAvCoreScannerImpl::CAvCoreScannerImpl(std::shared_ptr<CCoreProxy> proxy, ISkipList* skipList, int32_t startFlags,
    uint32_t engineMask, const int32_t* options)
    : handle_(std::make_shared<CCoreHandle>(std::move(proxy), startFlags)), skipList_(skipList), engineMask_(engineMask)
{
    // A non-null options must point to at least eight values; the rest of the block is not taken
    // from the caller.
    if (options)
        for (int i = 0; i < 8; ++i)
            optionsA_.words[i] = options[i];
    optionsA_.words[16] = 1;
    optionsA_.words[17] = 0;
    Trace("CAvCoreScannerImpl created");
}

CAvCoreScannerImpl::~CAvCoreScannerImpl() { Trace("CAvCoreScannerImpl destroyed"); }

// Begins each scan: binds the scanner to the calling thread, clears a stop left from the scan
// before and zeroes the result, so that an actionDone from an earlier action is not read as this
// one's.
void CAvCoreScannerImpl::Prepare(bool fileScan)
{
    t_scanner = this;
    stop_.exchange(0);
    fileScan_ = fileScan;
    std::memset(&result_, 0, sizeof result_);
}

void CAvCoreScannerImpl::FillThreat(Threat& t, const char* name, const std::string& path, ObjectType type,
    bool container, int32_t verdict, bool canDisinfect)
{
    t.id = ++g_threatIds;
    t.name = name;
    t.path = path;
    t.type = type;
    t.isContainer = container;
    t.isSuspected = verdict == TAMREL_VERDICT_SUSPECTED;
    t.canDisinfect = canDisinfect;
}

bool CAvCoreScannerImpl::ScanPath(const std::string& path, int32_t mode, Threat* result)
{
    return Scan(path, path, mode, result);
}

bool CAvCoreScannerImpl::ScanDescriptor(int fd, const std::string& shown, Threat* result)
{
    // A module that reads descriptors is handed this one; another reopens it by its /proc name,
    // which costs a second open a file.
    if (Handle()->proxy->CoreDScan)
        return Scan(shown, shown, TAMREL_MODE_SCAN, result, fd);
    engineName_ = platform::proc::DescriptorPath(fd);
    shownName_ = &shown;
    struct Reset {
        CAvCoreScannerImpl* self;
        ~Reset() { self->shownName_ = nullptr; }
    } reset {this};
    return Scan(engineName_, shown, TAMREL_MODE_SCAN, result);
}

// Puts the shown name in place of the engine's name and keeps what follows. With engineName_
// /proc/self/fd/7 and the shown name /tmp/a.zip, the object /proc/self/fd/7/x.txt becomes
// /tmp/a.zip/x.txt. While shownName_ is null the object name passes unchanged.
std::string CAvCoreScannerImpl::Shown(const char* objectName) const
{
    std::string name = objectName ? objectName : "";
    if (shownName_ && name.compare(0, engineName_.size(), engineName_) == 0)
        name = *shownName_ + name.substr(engineName_.size());
    return name;
}

// With TAMREL_MODE_SCAN, true means clean; with any other mode it means that the engine reports
// that very action as done, whatever the verdict. The skip list is asked twice: by path alone
// before the engine runs, and by path and threat name after a plain scan.
bool CAvCoreScannerImpl::Scan(
    const std::string& enginePath, const std::string& path, int32_t mode, Threat* result, int fd)
{
    Prepare(true);
    // The second field carries the mode for a file, but the length for a buffer. A call that wants
    // the threat returned uses optionsB_, which nothing here fills, so the options given to
    // CreateScanner apply only when result is null.
    TamrelScanRequest req {enginePath.c_str(), static_cast<uint64_t>(mode), engineMask_,
        result ? &optionsB_ : &optionsA_, name_, &result_};
    int32_t verdict = TAMREL_VERDICT_CLEAN;
    if (skipList_ && skipList_->IsSkipped(path, nullptr)) {
        verdict = TAMREL_VERDICT_CLEAN;
    } else {
        std::shared_ptr<CCoreHandle> h = Handle();
        // Lets Stop reach this handle. It must be cleared before h goes out of scope, also when
        // the engine throws, as running_ does not own it.
        SetRunning(h.get());
        try {
            if (fd >= 0 && h->proxy->CoreDScan) {
                verdict = h->proxy->CoreDScan(h->handle, &req, fd);
            } else if (fd >= 0) {
                // The module was replaced by one without descriptor scans since the check.
                engineName_ = platform::proc::DescriptorPath(fd);
                shownName_ = &path;
                req.target = engineName_.c_str();
                verdict = h->proxy->CoreFScan(h->handle, &req);
                shownName_ = nullptr;
            } else {
                verdict = h->proxy->CoreFScan(h->handle, &req);
            }
        } catch (...) {
            SetRunning(nullptr);
            throw;
        }
        SetRunning(nullptr);
        name_[TAMREL_THREAT_NAME_SIZE - 1] = '\0';
        // An excluded (path, threat) pair makes a plain scan clean; an action that was asked for
        // still reports what the engine really did.
        if (mode == TAMREL_MODE_SCAN && skipList_ && name_[0] && skipList_->IsSkipped(path, name_))
            return true;
    }
    if (mode != TAMREL_MODE_SCAN)
        return result_.actionDone == mode;
    if (verdict != TAMREL_VERDICT_SUSPECTED && verdict != TAMREL_VERDICT_DETECTED)
        return true;

    // With a result the caller gets the threat directly and threatFound stays silent; otherwise
    // threat_ is filled and sent. Slots then receive a reference to a member that the next
    // detection overwrites, so one that keeps the threat has to copy it.
    Threat& t = result ? *result : threat_;
    FillThreat(t, name_, path, OBJECT_FILE, false, verdict, result_.canDisinfect == 1);
    firstThreat(t);
    if (!result)
        threatFound(t);
    return false;
}

bool CAvCoreScannerImpl::ScanBuffer(const void* buffer, std::size_t length)
{
    Prepare(false);
    TamrelScanRequest req {buffer, static_cast<uint64_t>(length), engineMask_, &optionsA_, name_, &result_};
    std::shared_ptr<CCoreHandle> h = Handle();
    SetRunning(h.get());
    int32_t verdict;
    try {
        verdict = h->proxy->CoreMScan(h->handle, &req);
    } catch (...) {
        SetRunning(nullptr);
        throw;
    }
    SetRunning(nullptr);
    name_[TAMREL_THREAT_NAME_SIZE - 1] = '\0';
    if (verdict != TAMREL_VERDICT_SUSPECTED && verdict != TAMREL_VERDICT_DETECTED)
        return true;
    FillThreat(threat_, name_, std::string(), OBJECT_MEMORY, false, verdict, result_.canDisinfect == 1);
    firstThreat(threat_);
    threatFound(threat_);
    return false;
}

// Runs inside the engine's scan call, for each object the engine reports. After a Stop it repeats
// the stop request to the engine and passes nothing more on to the slots.
void CAvCoreScannerImpl::OnObject(int32_t, const char* objectName, int32_t verdict, const char* threatName)
{
    if (stop_.load() == 1) {
        std::lock_guard<std::mutex> lock(runLock_);
        if (running_)
            running_->proxy->CoreStopScan(running_->handle);
        return;
    }
    const std::string shown = Shown(objectName);
    objectScanned(shown.c_str(), OBJECT_FILE, true);
    // Only the low byte is compared as the verdict: 0x0102 is handled as 2.
    const int32_t v = verdict & 0xFF;
    if (v == TAMREL_VERDICT_SUSPECTED || v == TAMREL_VERDICT_DETECTED) {
        FillThreat(threat_, threatName, shown, OBJECT_FILE, true, v, false);
        threatFound(threat_);
    }
}

// ---- CAvCoreImpl -----------------------------------------------------------------------------

CAvCoreImpl::CAvCoreImpl(const std::string& folder, bool fullStart)
    : startFlags_(fullStart ? 0 : TAMREL_FLAG_DEFERRED_MERGE)
{
    proxy_ = std::make_shared<CCoreProxy>(folder, startFlags_.load());
}

// Copies the shared state under the lock but opens the handle without it, so CoreInit does not
// hold up other users of mutexA_. A Reload that slips in between is made good by Register.
std::unique_ptr<CAvCoreScannerImpl> CAvCoreImpl::NewScanner(uint32_t engineMask, const int32_t* options)
{
    std::shared_ptr<CCoreProxy> proxy;
    ISkipList* skip;
    {
        std::lock_guard<std::mutex> lock(mutexA_);
        proxy = proxy_;
        skip = skipList_;
    }
    return std::make_unique<CAvCoreScannerImpl>(proxy, skip, startFlags_.load(), engineMask, options);
}

void CAvCoreImpl::Register(CAvCoreScannerImpl* s)
{
    std::lock_guard<std::mutex> lock(mutexA_);
    scanners_.insert(s);
    // A reload that ran while the scanner was being made did not see it: move it over now, or it
    // would stay on the old bases for its whole life.
    if (s->Handle()->proxy != proxy_) {
        try {
            auto fresh = std::make_shared<CCoreHandle>(proxy_, startFlags_.load());
            s->SwapHandle(fresh);
        } catch (const std::exception& e) {
            LOG4CPLUS_WARN(Log(), "CAvCore::CreateScanner: cannot move the scanner to the new engine: " << e.what());
        }
    }
}

void CAvCoreImpl::Unregister(CAvCoreScannerImpl* s)
{
    std::lock_guard<std::mutex> lock(mutexA_);
    scanners_.erase(s);
}

bool CAvCoreImpl::Reload(const std::string& folder)
{
    int32_t idle = 0;
    // A second reload gives up at once instead of queueing; a running merge is waited for at
    // mutexB_.
    if (!reloadBusy_.compare_exchange_strong(idle, 1))
        return false;
    std::lock_guard<std::mutex> lockB(mutexB_);
    bool ok = false;
    try {
        auto proxy = std::make_shared<CCoreProxy>(folder, startFlags_.load());
        // Declared before lockA and so destroyed after it: following the swap this holds the old
        // handles, and freeing them, perhaps with the whole old module, happens without mutexA_.
        std::vector<std::shared_ptr<CCoreHandle>> handles;
        std::lock_guard<std::mutex> lockA(mutexA_);
        // Open every new handle before switching any scanner, so a failure leaves all of them,
        // and the current proxy, on the old engine.
        handles.reserve(scanners_.size());
        for (std::size_t i = 0; i < scanners_.size(); ++i)
            handles.push_back(std::make_shared<CCoreHandle>(proxy, startFlags_.load()));
        proxy_ = proxy;
        std::size_t i = 0;
        for (CAvCoreScannerImpl* s : scanners_)
            s->SwapHandle(handles[i++]);
        ok = true;
    } catch (const std::exception& e) {
        LOG4CPLUS_WARN(Log(), "CAvCore::Reload: " << folder << ": " << e.what());
    }
    reloadBusy_.exchange(0);
    return ok;
}

void CAvCoreImpl::StartMergeThread()
{
    mergeThreads_.Start([this] { MergeWorker(); });
}

void CAvCoreImpl::JoinMergeThreads() { mergeThreads_.JoinAll(); }

CAvCoreImpl::~CAvCoreImpl() { JoinMergeThreads(); }

void CAvCoreImpl::MergeWorker()
{
    int32_t idle = 0;
    if (!mergeBusy_.compare_exchange_strong(idle, 1))
        return;
    unsigned long version = 0;
    {
        std::lock_guard<std::mutex> lockB(mutexB_);
        // The flag is gone after a merge and was never set for a full start; in both cases there
        // is nothing to merge and changed is not emitted.
        if (!(startFlags_.load() & TAMREL_FLAG_DEFERRED_MERGE)) {
            mergeBusy_.exchange(0);
            return;
        }
        // Shared copies keep the engines loaded once mutexA_ is released, so scanners can be
        // created and destroyed while a merge runs.
        std::vector<std::shared_ptr<CCoreProxy>> proxies;
        {
            std::lock_guard<std::mutex> lockA(mutexA_);
            for (CAvCoreScannerImpl* s : scanners_)
                proxies.push_back(s->Handle()->proxy);
        }
        for (const auto& p : proxies) {
            if (!p->CoreInitMerge)
                continue;
            uint64_t v = 0;
            TamrelInitRequest req {
                p->folder.c_str(), p->folder.c_str(), startFlags_.load(), ObjectCallback, QueryCallback, 0, &v};
            p->CoreInitMerge(&req);
            uint64_t cur = p->version.load();
            // Only raises the version: with 7 stored, 5 changes nothing and 9 replaces it. A
            // failed exchange reloads cur, so the test is repeated against the value just found.
            while (v > cur && !p->version.compare_exchange_weak(cur, v)) { }
        }
        // The exclusive-or clears the bit only because it is known to be set; the check above,
        // made under the same mutexB_, ensures that.
        startFlags_.fetch_xor(TAMREL_FLAG_DEFERRED_MERGE);
        mergeBusy_.exchange(0);
        version = static_cast<unsigned long>(Version());
    }
    // Emitted last and outside the locks: a slot may even release the binding.
    changed(version);
}

// The engine version is the upper half of the 64-bit value: 0x0000000500000002 gives 5.
uint32_t CAvCoreImpl::Version() const
{
    std::lock_guard<std::mutex> lock(mutexA_);
    return static_cast<uint32_t>(proxy_->version.load() >> 32);
}

void CAvCoreImpl::SetSkipList(ISkipList* s)
{
    std::lock_guard<std::mutex> lock(mutexA_);
    skipList_ = s;
}

// Runs on the scanning thread through firstThreat. Of all detections on this binding one gets past
// the exchange, and the merge goes to a thread of its own so that the scan does not wait for it.
void CAvCoreImpl::OnFirstThreat(const Threat&)
{
    int32_t zero = 0;
    if (!firstThreat_.compare_exchange_strong(zero, 1))
        return;
    try {
        TFoundStore().Set();
    } catch (...) {
        // the mark is a hint for the next start; the merge goes on without it
    }
    StartMergeThread();
}

// ---- public faces ----------------------------------------------------------------------------

CAvCoreScanner::CAvCoreScanner(std::unique_ptr<CAvCoreScannerImpl> impl, std::shared_ptr<CAvCoreImpl> core)
    : impl_(std::move(impl)), core_(std::move(core))
{
    impl_->objectScanned.connect([this](const char* n, ObjectType t, bool b) { ObjectScanned(n, t, b); });
    impl_->threatFound.connect([this](const Threat& t) { ThreatFound(t); });
}

// The order matters: scanners_ holds plain pointers that Reload and the merge follow under
// mutexA_, so the scanner must leave it before impl_ is destroyed. core_ is released after that,
// possibly by its last owner.
CAvCoreScanner::~CAvCoreScanner()
{
    impl_->firstThreat.disconnect_all_slots();
    core_->Unregister(impl_.get());
    impl_.reset();
}

bool CAvCoreScanner::ScanFile(const std::string& path) { return impl_->ScanPath(path, TAMREL_MODE_SCAN, nullptr); }

bool CAvCoreScanner::ScanFile(const std::string& path, Threat* result)
{
    return impl_->ScanPath(path, TAMREL_MODE_SCAN, result);
}

bool CAvCoreScanner::ScanDescriptor(int fd, const std::string& path, Threat* result)
{
    return impl_->ScanDescriptor(fd, path, result);
}

// Gives the file's own threat, or the first one found inside it when the engine named none for the
// file. ScanFile is passed a result here, so it does not emit threatFound itself and the slot sees
// only threats from OnObject.
bool ScanFileFirstThreat(CAvCoreScanner& scanner, const std::string& path, Threat& result)
{
    std::optional<Threat> inner;
    boost::signals2::scoped_connection connection = scanner.ThreatFound.connect([&](const Threat& t) {
        if (!inner)
            inner = t;
    });
    if (scanner.ScanFile(path, &result))
        return true;
    if (result.name.empty() && inner)
        result = *inner;
    return false;
}

bool CAvCoreScanner::ScanMemory(const void* buffer, std::size_t length) { return impl_->ScanBuffer(buffer, length); }

bool CAvCoreScanner::Disinfect(const std::string& path, ObjectType type)
{
    if (type != OBJECT_FILE)
        return false;
    return impl_->ScanPath(path, TAMREL_MODE_DISINFECT, nullptr);
}

// Succeeds only if the path is gone afterwards, whatever the engine answered. The engine goes
// first, then unlink removes what is left; lstat looks at a link itself, not at its target. An
// lstat error other than ENOENT counts as failure.
bool CAvCoreScanner::Delete(const std::string& path, ObjectType type)
{
    if (type != OBJECT_FILE)
        return false;
    impl_->ScanPath(path, TAMREL_MODE_DELETE, nullptr);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
        ::unlink(path.c_str());
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

void CAvCoreScanner::Stop() { impl_->Stop(); }

CAvCore::CAvCore(const std::string& basesFolder, int32_t, bool fullStart)
    : impl_(std::make_shared<CAvCoreImpl>(basesFolder, fullStart))
{
    implConnection_ = impl_->changed.connect(guard_.Bind([](CAvCore& self, unsigned long v) { self.CoreChanged(v); }));
}

// The guard that the CoreChanged slot is bound through is released before the join, because a
// merge may still end and emit while it is being joined. Scanners can keep impl_ alive beyond
// this; merges they start later are joined by its own destructor.
CAvCore::~CAvCore()
{
    guard_.Release();
    impl_->JoinMergeThreads();
}

// Any std::exception becomes a log line and a null result, so the caller has to check for null.
// Registration comes last: from then on Reload may swap the scanner's handle.
std::shared_ptr<CAvCoreScanner> CAvCore::CreateScanner(uint32_t engineMask, const int32_t* options)
{
    try {
        std::unique_ptr<CAvCoreScannerImpl> impl = impl_->NewScanner(engineMask, options);
        CAvCoreScannerImpl* raw = impl.get();
        CAvCoreImpl* core = impl_.get();  // outlived by the scanner, which holds impl_
        raw->firstThreat.connect([core](const Threat& t) { core->OnFirstThreat(t); });
        std::shared_ptr<CAvCoreScanner> scanner(new CAvCoreScanner(std::move(impl), impl_));
        impl_->Register(raw);
        return scanner;
    } catch (const std::exception& e) {
        LOG4CPLUS_WARN(Log(), "CAvCore::CreateScanner: " << e.what());
        return nullptr;
    }
}

bool CAvCore::Reload(const std::string& basesFolder) { return impl_->Reload(basesFolder); }

// Returns without waiting, and with false in every case; the end of a merge shows through
// CoreChanged.
bool CAvCore::StartMerge()
{
    impl_->StartMergeThread();
    return false;
}

uint32_t CAvCore::GetVersion() const { return impl_->Version(); }

void CAvCore::SetSkipList(ISkipList* skipList) { impl_->SetSkipList(skipList); }

}  // namespace AvCore
