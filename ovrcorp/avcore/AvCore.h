#pragma once

// Binding of the scanning engine module: loads the module from a bases folder, gives each
// scanning thread its own scanner, turns the engine's answers into Threat records and signals,
// moves the engine to other bases while scans run and merges the deferred bases.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "ovrcorp/avcore/AvCoreException.h"
#include "ovrcorp/avcore/ISkipList.h"
#include "ovrcorp/avcore/SlotGuard.h"
#include "ovrcorp/avcore/Threat.h"

namespace AvCore {

class CAvCoreImpl;
class CAvCoreScannerImpl;

// Eight words handed to the engine with every request of a scanner; the binding does not read them.
using ScannerOptions = std::array<int32_t, 8>;
inline constexpr ScannerOptions kAllScanOptions {0, 0, -1, -1, -1, -1, -1, -1};

// Engine masks the callers pass: everything, or everything but the suspected class.
inline constexpr uint32_t kEngineMaskAll = 0xFFFFFFFFu;
inline constexpr uint32_t kEngineMaskNoSuspected = 0x0000FFFFu;
// The mask for the setting that asks for the full engine (on) or leaves the suspected class out.
inline constexpr uint32_t EngineMask(bool full) { return full ? kEngineMaskAll : kEngineMaskNoSuspected; }

// One scanner per scanning thread. Signals run synchronously on the scanning thread.
class CAvCoreScanner {
public:
    ~CAvCoreScanner();
    CAvCoreScanner(const CAvCoreScanner&) = delete;
    CAvCoreScanner& operator=(const CAvCoreScanner&) = delete;

    // True when the file is clean or skipped; false when a threat was found (emitted through
    // ThreatFound).
    bool ScanFile(const std::string& path);
    // As above, but a threat on the file itself goes into *result instead of ThreatFound;
    // threats from inside the file are still emitted.
    bool ScanFile(const std::string& path, Threat* result);
    // As ScanFile, for a file the caller has opened: the engine reads that very file, never a
    // path again; `path` is the name the file is reported and skip-checked under.
    bool ScanDescriptor(int fd, const std::string& path, Threat* result = nullptr);
    // True when the buffer is clean; threats go out through ThreatFound with type OBJECT_MEMORY.
    bool ScanMemory(const void* buffer, std::size_t length);
    // True when the engine disinfected the file; false for any type but OBJECT_FILE.
    bool Disinfect(const std::string& path, ObjectType type);
    // True when the file no longer exists afterwards; false for any type but OBJECT_FILE.
    bool Delete(const std::string& path, ObjectType type);
    // Asks the scan in progress to stop at its next object; may be called from another thread.
    void Stop();

    boost::signals2::signal<void(const char* name, ObjectType type, bool scanned)> ObjectScanned;
    boost::signals2::signal<void(const Threat&)> ThreatFound;

private:
    friend class CAvCore;
    CAvCoreScanner(std::unique_ptr<CAvCoreScannerImpl> impl, std::shared_ptr<CAvCoreImpl> core);

    std::unique_ptr<CAvCoreScannerImpl> impl_;
    std::shared_ptr<CAvCoreImpl> core_;
};

// The engine binding: one per service, shared by everyone who scans.
class CAvCore {
public:
    // Starts the engine from basesFolder; with fullStart false the engine starts with the deferred
    // merge pending. Raises AvCoreException or std::runtime_error when the engine cannot start.
    CAvCore(const std::string& basesFolder, int32_t reserved, bool fullStart);
    ~CAvCore();
    CAvCore(const CAvCore&) = delete;
    CAvCore& operator=(const CAvCore&) = delete;

    // Empty pointer when the engine could not open a handle for the scanner.
    // options: eight words (nullptr = all zero).
    std::shared_ptr<CAvCoreScanner> CreateScanner(uint32_t engineMask, const int32_t* options);
    std::shared_ptr<CAvCoreScanner> CreateScanner(uint32_t engineMask, const ScannerOptions& options)
    {
        return CreateScanner(engineMask, options.data());
    }

    // Moves the engine to another bases folder while scans run. False when a reload is already
    // running or the new engine cannot start (the old one stays in use).
    bool Reload(const std::string& basesFolder);
    // Starts the merge of the deferred bases on a thread of its own; always false.
    bool StartMerge();
    // Upper half of the current engine version.
    uint32_t GetVersion() const;
    // Scanners created afterwards ask this skip list; it is not owned.
    void SetSkipList(ISkipList* skipList);

    // Emitted on the merge thread after a merge, with the upper half of the engine version.
    boost::signals2::signal<void(unsigned long version)> CoreChanged;

private:
    SlotGuard<CAvCore> guard_ {this};
    std::shared_ptr<CAvCoreImpl> impl_;
    boost::signals2::scoped_connection implConnection_;
};

// One verdict for a caller that acts on the file as a whole: a threat on the file itself fills
// result; when only objects inside it (archive entries) carry threats, the first of those does.
// True when the file is clean or skipped.
bool ScanFileFirstThreat(CAvCoreScanner& scanner, const std::string& path, Threat& result);

}  // namespace AvCore
