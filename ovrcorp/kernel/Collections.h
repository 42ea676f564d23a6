#pragma once

// Versioned mirrors of the lists the interface program shows. Each change raises a collection's
// version and stamps the item with it; a client that sends the last version it saw gets back the
// ids changed since, each flagged present or deleted. Items are never erased, so a removal is
// still seen by a client that asks late. Items are indexed by version, so a delta costs what
// changed since its snapshot, not the size of the collection.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "ovrcorp/Tasks/CollectionIds.h"
#include "ovrcorp/avcore/Actions.h"
#include "ovrcorp/avcore/SlotGuard.h"

class CTaskManager;
class CTaskWrapper;
class CSettings;
class CActiveThreatsManager;
class CFMonitor;
namespace Quarantine {
class CQuarantine;
}
namespace Mailmon {
class CMailMonitor;
}
namespace Firewall {
class CFirewallManager;
}
namespace WebFilter {
class CWebFilter;
}
namespace AvCore {
struct Threat;
}

// The features whose state the features list carries.
enum FeatureId : int32_t {
    FEATURE_FILE_MONITOR = 1,
    FEATURE_MAIL_MONITOR = 2,
    FEATURE_FIREWALL = 4,
    FEATURE_WEB_FILTER = 5,
};

// The ids changed since a snapshot, each true while present and false once deleted, and the
// version to ask from next time.
struct CollectionChanges {
    int64_t snapshot = 0;
    std::map<int64_t, bool> changeList;
};

// One threat as the lists show it, with the actions it may be given (a set of AvCore::Action
// bits; 0: it can only be reported).
struct ThreatItem {
    int64_t id = 0;
    std::string path;
    std::string name;
    int32_t type = 0;  // AvCore::ObjectType
    bool isSuspected = false;
    bool isContainer = false;
    int32_t actionMask = 0;
    AvCore::ActionStatus status = AvCore::ACTION_STATUS_NONE;
    bool isHidden = false;
};

class CCollection {
public:
    struct Item_t {
        int64_t version = 0;  // 0: not stamped yet
        bool deleted = false;
    };

    CCollection() = default;
    CCollection(const CCollection&) = delete;
    CCollection& operator=(const CCollection&) = delete;

    void Add(int64_t id);
    // Ids never added change nothing, not even the version.
    void Update(int64_t id);
    void Remove(int64_t id);
    void GetDelta(CollectionChanges& out, int64_t snapshot);

    // Keeps a connection to a source; it ends with the collection, before its sources go.
    void Hold(boost::signals2::connection connection);
    // A slot for a source's signal that runs only while the collection takes events: after
    // Shutdown it does nothing, and Shutdown waits for a call in progress on another thread.
    template <class F>
    auto Guarded(F f)
    {
        return guard_.Bind([f](CCollection&, auto&&... args) { f(args...); });
    }
    // Connects f to a source's signal through Guarded and keeps the connection.
    template <class Signal, class F>
    void Listen(Signal& signal, F f)
    {
        Hold(signal.connect(Guarded(std::move(f))));
    }
    // Stops taking events from the sources; the collection still answers.
    void Shutdown();

    ~CCollection() { Shutdown(); }

private:
    // Gives the item the next version, keeping the version index in step.
    void Stamp(Item_t& item, int64_t id, bool deleted);

    std::mutex lock_;
    std::unordered_map<int64_t, Item_t> items_;
    std::map<int64_t, int64_t> byVersion_;  // current version of each item -> its id
    int64_t version_ = 0;
    // Last, so that they end first.
    std::vector<boost::signals2::scoped_connection> connections_;
    AvCore::SlotGuard<CCollection> guard_ {this};
};

class CFeaturesCollection : public CCollection {
public:
    // networkFilters: whether connections pass through the network protection; the mail check,
    // the firewall and the web filter filter nothing without it and report off while it is false.
    CFeaturesCollection(
        const std::shared_ptr<CFMonitor>& fileMonitor, const std::shared_ptr<Mailmon::CMailMonitor>& mailMonitor,
        const std::shared_ptr<Firewall::CFirewallManager>& firewall,
        const std::shared_ptr<WebFilter::CWebFilter>& webFilter,
        std::function<bool()> networkFilters = [] { return true; });
    ~CFeaturesCollection() { Shutdown(); }
    void SetFeatureStatus(int32_t feature, int32_t status);
    int32_t GetFeatureStatus(int32_t feature) const;

private:
    // Index of a feature's status word; -1 for ids that are not features.
    static int Index(int32_t feature);
    // Features 1, 2, 4 and 5; each starts off (2) and stays so when its component is absent.
    std::array<std::atomic<int32_t>, 4> words_ {2, 2, 2, 2};
};

class CThreatsHistoryCollection : public CCollection {
public:
    CThreatsHistoryCollection() = default;
    ~CThreatsHistoryCollection() { Shutdown(); }
    void AddEntry(ThreatItem entry);
    bool GetEntry(int64_t index, ThreatItem& out);

    void OnThreat(const AvCore::Threat& threat, int32_t status, const std::string* pathOverride = nullptr);

private:
    std::mutex historyLock_;
    std::vector<ThreatItem> entries_;
};

class CCollectionManager {
public:
    CCollectionManager(
        std::shared_ptr<CTaskManager> taskManager, std::shared_ptr<Quarantine::CQuarantine> quarantine,
        std::shared_ptr<CSettings> settings, std::shared_ptr<CActiveThreatsManager> activeThreats,
        std::shared_ptr<CFMonitor> fileMonitor, std::shared_ptr<Mailmon::CMailMonitor> mailMonitor,
        std::shared_ptr<Firewall::CFirewallManager> firewall, std::shared_ptr<WebFilter::CWebFilter> webFilter,
        std::function<bool()> networkFilters = [] { return true; });
    ~CCollectionManager();
    CCollectionManager(const CCollectionManager&) = delete;
    CCollectionManager& operator=(const CCollectionManager&) = delete;

    void OnTaskAdded(int64_t taskId);
    // A task the manager dropped: its threats collection goes with it.
    void OnTaskRemoved(int64_t taskId);
    // False when the id names no collection; the request handler reports it.
    bool GetCollectionDelta(CollectionChanges& out, int64_t collectionId, int64_t snapshot);
    bool GetThreatEntry(ThreatItem& out, int64_t collectionId, int64_t itemId);
    int32_t GetFeatureStatus(int32_t feature) const;
    CFeaturesCollection& Features() { return *features_; }

private:
    std::shared_ptr<CCollection> Find(int64_t collectionId);

    const std::shared_ptr<CTaskManager> taskManager_;
    const std::shared_ptr<CActiveThreatsManager> activeThreatsManager_;
    std::shared_ptr<CCollection> activeThreats_;
    std::shared_ptr<CCollection> quarantine_;
    std::shared_ptr<CCollection> settings_;
    std::shared_ptr<CFeaturesCollection> features_;
    std::shared_ptr<CCollection> tasks_;
    std::shared_ptr<CThreatsHistoryCollection> history_;
    std::mutex lock_;
    struct TaskThreats;
    std::map<int64_t, std::shared_ptr<TaskThreats>> taskThreats_;
    boost::signals2::scoped_connection taskAdded_;
    boost::signals2::scoped_connection taskRemoved_;
};
