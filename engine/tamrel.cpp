// The scanning-engine module: C entry points over engine instances and handles.
//
// "CoreInit" with a bases folder starts an engine instance on that folder (its own handle);
// "CoreInit" with an empty folder opens a scanner handle on the instance started last that is
// still open. Each handle has its own scratch memory; the signature set of an instance is
// immutable and shared, and a merge swaps in a new one.

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/bases.h"
#include "engine/matcher.h"
#include "engine/scan.h"
#include "engine/tamrel_abi.h"

// Maps small integer handles, passed over a C interface, to scanner objects that share signature
// sets. CoreInit comes first, since the number it returns is what the scan, stop and free calls
// take. Each handle keeps its engine instance alive by a counted reference, and a scan takes its
// own reference to the current set before it reads anything. A merge can therefore replace the set
// while scans go on with the old one. The entry points that load or scan turn exceptions into 0 or
// -1, as none may cross into C callers.
#define TAMREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace tamrel {
namespace {

// Owned jointly by the handles; g_instances holds weak references only. Scanner handles keep it
// usable after its own handle is freed, and it goes with the last of them.
struct Instance {
    std::string folder;
    std::vector<std::shared_ptr<const PackedBases>> mainBases;  // until a deferred merge adds the extras
    // Guards merged and mainBases, and is held through the load, so a second merge call waits and
    // then finds the work done.
    std::mutex mergeMutex;
    bool merged = false;
    // Read and written under g_tableMutex.
    bool closed = false;  // its own handle was freed
    std::shared_ptr<const SignatureSet> sigs;  // read and replaced with the atomic functions
    std::atomic<uint64_t> version {0};

    // The counted copy keeps the set, and the threat names that point into it, valid until the
    // caller drops it.
    std::shared_ptr<const SignatureSet> Sigs() const { return std::atomic_load(&sigs); }
};

struct Handle {
    std::shared_ptr<Instance> instance;
    // Set on the handle that started the instance: freeing that one closes the instance to new
    // scanner handles and merges.
    bool own = false;
    TamrelObjectCallback objectCallback = nullptr;
    int32_t id = 0;
    ObjectScanner scanner;
};

std::mutex g_tableMutex;  // guards slot assignment and the instance list
// Indexed by handle number. Slot 0 stays empty because 0 is the failure result of CoreInit.
std::array<std::atomic<Handle*>, TAMREL_MAX_HANDLE + 1> g_handles {};
std::vector<std::weak_ptr<Instance>> g_instances;

using Packs = std::vector<std::shared_ptr<const PackedBases>>;

// The newest release goes in the high 32 bits and the signature count in the low 32. Files of
// release 5 and 7 with 100 and 50 signatures give 7 << 32 | 150, which is 30064771222. The mask
// keeps a large count from spilling into the release.
uint64_t VersionOf(const Packs& files)
{
    uint32_t release = 0;
    uint64_t count = 0;
    for (const auto& f : files) {
        release = std::max(release, f->release);
        count += f->hashCount + f->patternCount;
    }
    return (uint64_t(release) << 32) | (count & 0xFFFFFFFFu);
}

// The deleter runs on whichever thread drops the last reference, so after a merge that may be a
// scan just finishing.
std::shared_ptr<const SignatureSet> BuildSet(const Packs& files, uint64_t& version)
{
    version = VersionOf(files);
    // A set is large and goes rarely (a reload, a merge): once it is gone, its pages go back to
    // the system rather than wait in the heap.
    return std::shared_ptr<const SignatureSet>(new SignatureSet(files), [](const SignatureSet* s) {
        delete s;
        malloc_trim(0);
    });
}

// Takes the lowest free slot. With the table full it returns 0 and the handle is destroyed with
// its unique_ptr.
int32_t AddHandle(std::unique_ptr<Handle> h)
{
    std::lock_guard<std::mutex> lock(g_tableMutex);
    for (int32_t i = 1; i <= TAMREL_MAX_HANDLE; ++i)
        if (!g_handles[i].load()) {
            // Set before the store publishes the handle, so whoever finds it sees its id.
            h->id = i;
            g_handles[i].store(h.release());
            return i;
        }
    return 0;
}

// The pointer is borrowed, with no reference taken: it is good until CoreFree gets the same
// number.
Handle* Find(int32_t handle)
{
    if (handle < 1 || handle > TAMREL_MAX_HANDLE)
        return nullptr;
    return g_handles[handle].load(std::memory_order_acquire);
}

int32_t StartInstance(const TamrelInitRequest& req)
{
    auto inst = std::make_shared<Instance>();
    inst->folder = req.basesFolder;
    const bool deferred = (req.startFlags & TAMREL_FLAG_DEFERRED_MERGE) != 0;
    // A deferred start loads without the extras; CoreInitMerge adds them later.
    Packs files = LoadBasesFolder(inst->folder, !deferred);
    uint64_t version = 0;
    // A plain assignment will do here, as no other thread can reach the instance yet.
    inst->sigs = BuildSet(files, version);
    inst->version = version;
    inst->merged = !deferred;
    if (deferred)
        inst->mainBases = std::move(files);  // the merge builds on them (shared with the set)
    if (req.version)
        *req.version = version;

    auto h = std::make_unique<Handle>();
    h->instance = inst;
    h->own = true;
    const int32_t id = AddHandle(std::move(h));
    // AddHandle locks the same non-recursive mutex, so the lock is taken only after it returns.
    // Without a slot the instance is never listed and goes when this function ends.
    if (id) {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        g_instances.push_back(inst);
    }
    return id;
}

int32_t OpenScannerHandle(const TamrelInitRequest& req)
{
    std::shared_ptr<Instance> inst;
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        // Newest first; an instance that has died or been closed is passed over.
        for (auto it = g_instances.rbegin(); it != g_instances.rend() && !inst; ++it) {
            auto candidate = it->lock();
            if (candidate && !candidate->closed)
                inst = candidate;
        }
    }
    if (!inst)
        return 0;
    auto h = std::make_unique<Handle>();
    h->instance = inst;
    h->objectCallback = req.objectCallback;
    if (req.version)
        *req.version = inst->version.load();
    return AddHandle(std::move(h));
}

struct ReportContext {
    Handle* handle;
};

// objectName belongs to the scanner's loop, so a callback that wants to keep it must copy it.
void ReportObject(void* context, const std::string& objectName, const Finding& finding)
{
    auto* ctx = static_cast<ReportContext*>(context);
    if (!ctx->handle->objectCallback)
        return;
    ctx->handle->objectCallback(ctx->handle->id, objectName.c_str(), finding.verdict, finding.name ? finding.name : "");
}

// out must hold TAMREL_THREAT_NAME_SIZE bytes. All are zeroed and at most one fewer copied, so a
// long name is cut but still terminated, and a clean result gives an empty string.
void CopyName(const Finding& f, char* out)
{
    if (!out)
        return;
    std::memset(out, 0, TAMREL_THREAT_NAME_SIZE);
    if (f.verdict && f.name)
        std::strncpy(out, f.name, TAMREL_THREAT_NAME_SIZE - 1);
}

// Cuts the matched bytes out of the file: the rest is written to a new file beside it, which then
// replaces the original, so a failure half-way leaves the original as it was.
bool CutOut(const std::string& path, uint64_t start, uint64_t length)
{
    // A symbolic link is refused: the rename below would replace the link itself, not the file it
    // points to.
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || start + length > uint64_t(st.st_size)) {
        ::close(in);
        return false;
    }
    // In the same folder, since rename cannot move a file across file systems.
    std::string tmp = path + ".kvtmpXXXXXX";
    const int out = mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    // mkostemp creates the file for its owner only, so the original mode is put back.
    bool ok = fchmod(out, st.st_mode & 07777) == 0;
    if (ok && geteuid() == 0)
        ok = fchown(out, st.st_uid, st.st_gid) == 0;
    std::vector<uint8_t> buf(1 << 20);
    uint64_t pos = 0;
    while (ok) {
        const ssize_t r = ::read(in, buf.data(), buf.size());
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            ok = false;
        if (r <= 0)
            break;
        // Copy the parts of [pos, pos + r) outside the cut.
        const uint64_t a = pos, b = pos + uint64_t(r);
        // Writes object range [from, to) from the buffer, going on after short writes; an empty or
        // reversed range writes nothing.
        auto put = [&](uint64_t from, uint64_t to) {
            if (from >= to)
                return;
            const uint8_t* p = buf.data() + (from - a);
            std::size_t n = std::size_t(to - from);
            while (n && ok) {
                const ssize_t w = ::write(out, p, n);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    ok = false;
                    break;
                }
                p += w;
                n -= std::size_t(w);
            }
        };
        // With a cut of 50 bytes at 100, a block [0, 1000) writes [0, 100) and [150, 1000). A
        // block wholly inside the cut writes nothing.
        put(a, std::min(b, start));
        put(std::max(a, start + length), b);
        pos = b;
    }
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    ok = ok && fsync(out) == 0;
    ::close(out);
    ::close(in);
    if (ok)
        ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

// Returns the verdict after any treatment, so 0 once disinfected, while threatName and
// canDisinfect keep what the first scan found. Without a result structure nothing is treated.
int32_t ScanPath(Handle* h, TamrelScanRequest* req)
{
    const std::shared_ptr<const SignatureSet> sigs = h->instance->Sigs();
    const std::string path(static_cast<const char*>(req->target));
    const bool suspected = (req->engineMask & TAMREL_MASK_SUSPECTED) != 0;
    ReportContext ctx {h};
    // The flag stays set after a stopped scan, so each new scan clears it first.
    h->scanner.stop = false;
    Finding f = h->scanner.ScanFile(*sigs, path, suspected, ReportObject, &ctx);
    CopyName(f, req->threatName);
    if (req->result)
        req->result->canDisinfect = f.canDisinfect ? 1 : 0;
    if (!f.verdict || !req->result)
        return f.verdict;

    // A finding holds one match, and a cut shifts all later offsets, so the file is scanned again
    // after each cut. Hash hits and verdicts taken from archive entries set fromHash and carry no
    // range to cut.
    if (req->modeOrLength == TAMREL_MODE_DISINFECT && f.canDisinfect) {
        // Cut out each disinfectable match until the file is clean; give up if anything else
        // remains or a cut fails.
        for (int round = 0; round < 16 && f.verdict && f.canDisinfect && !f.fromHash; ++round) {
            if (!CutOut(path, f.matchStart, f.matchLength))
                break;
            // No report function, so archive entries are reported once, by the first scan.
            f = h->scanner.ScanFile(*sigs, path, suspected, nullptr, nullptr);
        }
        if (!f.verdict)
            req->result->actionDone = TAMREL_MODE_DISINFECT;
    } else if (req->modeOrLength == TAMREL_MODE_DELETE) {
        if (::unlink(path.c_str()) == 0)
            req->result->actionDone = TAMREL_MODE_DELETE;
    }
    return f.verdict;
}

}  // namespace
}  // namespace tamrel

using namespace tamrel;

// A null folder is refused, while an empty one asks for a scanner handle. Returns 1 to
// TAMREL_MAX_HANDLE, or 0 on failure.
TAMREL_EXPORT int32_t CoreInit(TamrelInitRequest* req)
{
    try {
        if (!req || !req->basesFolder)
            return 0;
        return req->basesFolder[0] ? StartInstance(*req) : OpenScannerHandle(*req);
    } catch (...) {
        return 0;
    }
}

// Repeatable: once merged, a further call just returns 0 and the current version. The folder must
// be spelled as it was given to CoreInit, since the strings are compared as they are.
TAMREL_EXPORT int32_t CoreInitMerge(TamrelInitRequest* req)
{
    try {
        if (!req || !req->basesFolder || !req->basesFolder[0])
            return -1;
        std::shared_ptr<Instance> inst;
        {
            std::lock_guard<std::mutex> lock(g_tableMutex);
            for (auto it = g_instances.rbegin(); it != g_instances.rend() && !inst; ++it) {
                auto c = it->lock();
                if (c && !c->closed && c->folder == req->basesFolder)
                    inst = c;
            }
        }
        if (!inst)
            return -1;
        // Taken after g_tableMutex is released, so a slow load does not hold up opening or freeing
        // handles.
        std::lock_guard<std::mutex> lock(inst->mergeMutex);
        if (!inst->merged) {
            // A copy, so that if loading or building throws, the instance keeps its old set and
            // its list and the merge can be tried again.
            Packs use = inst->mainBases;
            for (auto& f : LoadExtraBases(inst->folder))
                use.push_back(std::move(f));
            uint64_t version = 0;
            std::atomic_store(&inst->sigs, BuildSet(use, version));
            inst->version = version;
            inst->merged = true;
            // The new set holds its own references to these files, so the list is no longer
            // needed.
            inst->mainBases.clear();
            inst->mainBases.shrink_to_fit();
        }
        if (req->version)
            *req->version = inst->version.load();
        return 0;
    } catch (...) {
        return -1;
    }
}

TAMREL_EXPORT int32_t CoreFree(int32_t handle)
{
    if (handle < 1 || handle > TAMREL_MAX_HANDLE)
        return -1;
    Handle* h = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        // The exchange gives the pointer to one caller only; a second free of the same number gets
        // null and returns -1.
        h = g_handles[handle].exchange(nullptr);
        if (h && h->own) {
            h->instance->closed = true;
            g_instances.erase(std::remove_if(g_instances.begin(), g_instances.end(),
                                  [](const std::weak_ptr<Instance>& w) {
                                      auto p = w.lock();
                                      return !p || p->closed;
                                  }),
                g_instances.end());
        }
    }
    // Outside the lock, because this may drop the last reference to a set, and releasing it and
    // trimming the heap takes time.
    delete h;
    return h ? 0 : -1;
}

TAMREL_EXPORT int32_t CoreOptions(void) { return 0; }
TAMREL_EXPORT int32_t CoreRScan(void) { return 0; }

// Returns 0, 1 or 2 as in Finding; a bad handle, a null target or an exception also gives 0.
TAMREL_EXPORT int32_t CoreFScan(int32_t handle, TamrelScanRequest* req)
{
    try {
        Handle* h = Find(handle);
        if (!h || !req || !req->target)
            return 0;
        return ScanPath(h, req);
    } catch (...) {
        return 0;
    }
}

// Accepts scan mode only, as there is no path here to cut or delete. The descriptor stays open and
// belongs to the caller; target, which may be null, only prefixes the names of archive entries.
TAMREL_EXPORT int32_t CoreDScan(int32_t handle, TamrelScanRequest* req, int32_t fd)
{
    try {
        Handle* h = Find(handle);
        if (!h || !req || fd < 0 || req->modeOrLength != TAMREL_MODE_SCAN)
            return 0;
        const std::shared_ptr<const SignatureSet> sigs = h->instance->Sigs();
        const std::string name(req->target ? static_cast<const char*>(req->target) : "");
        ReportContext ctx {h};
        h->scanner.stop = false;
        const Finding f = h->scanner.ScanDescriptor(
            *sigs, fd, name, (req->engineMask & TAMREL_MASK_SUSPECTED) != 0, ReportObject, &ctx);
        CopyName(f, req->threatName);
        if (req->result)
            req->result->canDisinfect = f.canDisinfect ? 1 : 0;
        return f.verdict;
    } catch (...) {
        return 0;
    }
}

// Here modeOrLength is the buffer's length, not a mode. A null buffer is accepted only with length
// 0.
TAMREL_EXPORT int32_t CoreMScan(int32_t handle, TamrelScanRequest* req)
{
    try {
        Handle* h = Find(handle);
        if (!h || !req || (!req->target && req->modeOrLength))
            return 0;
        const std::shared_ptr<const SignatureSet> sigs = h->instance->Sigs();
        ReportContext ctx {h};
        h->scanner.stop = false;
        const Finding f = h->scanner.ScanMemory(*sigs, static_cast<const uint8_t*>(req->target),
            static_cast<std::size_t>(req->modeOrLength), (req->engineMask & TAMREL_MASK_SUSPECTED) != 0, ReportObject,
            &ctx);
        CopyName(f, req->threatName);
        if (req->result)
            req->result->canDisinfect = f.canDisinfect ? 1 : 0;
        return f.verdict;
    } catch (...) {
        return 0;
    }
}

// Sets a flag and returns without waiting; the scan notices it between blocks or archive entries,
// so it may still be running afterwards. A stop sent before a scan begins is cleared by that scan.
TAMREL_EXPORT int32_t CoreStopScan(int32_t handle)
{
    Handle* h = Find(handle);
    if (!h)
        return -1;
    h->scanner.stop = true;
    return 0;
}
