#pragma once

// Chooses the bases folder the engine runs on: finds the candidate folders under the bases root,
// starts the engine from the newest that works, records it in "avbd.cur", removes folders no
// longer needed and moves the engine to newer bases on request.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "ovrcorp/avcore/AvCore.h"

// The bases root of this installation: "Bases" in the program folder.
std::string DefaultBasesRoot();

// Version built from the first line of "avbd.ver" ("a.b.c.d", "." or "," between the numbers);
// nothing when the line does not hold a valid version.
std::optional<uint64_t> ParseBasesVersion(const std::string& line);

class CCoreLoader {
public:
    // Raises std::runtime_error "No core can be loaded" when no candidate loads.
    CCoreLoader(const std::string& basesRoot, bool fullStartSetting);
    ~CCoreLoader();
    CCoreLoader(const CCoreLoader&) = delete;
    CCoreLoader& operator=(const CCoreLoader&) = delete;

    std::shared_ptr<AvCore::CAvCore> GetCore() const;
    std::string GetBasesVersion() const;
    std::string GetBasesFolder() const;
    // Moves the engine to the newest candidate that loads; false when none could be loaded, in
    // which case the engine, the folder in use, its version and "avbd.cur" stay as they were.
    bool Reload();
    // Starts the engine's deferred merge; always false.
    bool StartMerge();

    boost::signals2::signal<void(const std::string& versionText, unsigned long engineVersion)> CoreChanged;
    boost::signals2::signal<void(const std::string& versionText)> BasesLoaded;

private:
    using Candidates = std::map<uint64_t, std::string, std::greater<uint64_t>>;

    void CollectCandidates(Candidates& out) const;
    void AddCandidate(Candidates& out, const std::string& folder) const;
    bool Load(const std::string& folder);
    void CleanUp(const Candidates& candidates);
    void OnCoreChanged(unsigned long engineVersion);

    const std::string basesRoot_;
    std::string folderInUse_;
    mutable std::mutex mutex_;
    std::mutex reloadMutex_;  // one Reload at a time
    std::string versionText_;
    std::shared_ptr<AvCore::CAvCore> core_;
    uint64_t version_ = 0;
    bool fullStart_ = false;
    AvCore::SlotGuard<CCoreLoader> guard_ {this};
    boost::signals2::scoped_connection coreConnection_;
};
