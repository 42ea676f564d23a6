#pragma once

// The composition root of the core service. The constructor creates every protection component
// in a fixed order, hands each the components it depends on, connects their signals and switches
// on what the settings say; the destructor releases them in a second fixed order. The request
// handlers reach the components through the members below.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "ovrcorp/Autorun/DevNotifyWrapper.h"
#include "ovrcorp/FileMonitor/FMonitor.h"
#include "ovrcorp/ProcessAnalyser/ProcessAnalyser.h"
#include "ovrcorp/Tasks/TaskFactory.h"
#include "ovrcorp/Tasks/TaskLogger.h"
#include "ovrcorp/Tasks/TaskWrapper.h"
#include "ovrcorp/activethreats/ActiveThreats.h"
#include "ovrcorp/activethreats/ActiveThreatsRescanner.h"
#include "ovrcorp/avcore/CoreLoader.h"
#include "ovrcorp/avcore/SlotGuard.h"
#include "ovrcorp/firewall/FirewallManager.h"
#include "ovrcorp/firewall/FwRulesStorageManager.h"
#include "ovrcorp/history/History.h"
#include "ovrcorp/kernel/AvStatSender.h"
#include "ovrcorp/kernel/Collections.h"
#include "ovrcorp/kernel/EmailMonitor.h"
#include "ovrcorp/pendingdelete/PendingDeletes.h"
#include "ovrcorp/NetworkFilter/NetworkFilter.h"
#include "ovrcorp/quarantine/Quarantine.h"
#include "ovrcorp/settings/Settings.h"
#include "ovrcorp/skiplist/SkipList.h"
#include "ovrcorp/statistics/StatStorage.h"
#include "ovrcorp/webfilter/WebFilter.h"

// The files the kernel works on.
struct KernelPaths {
    std::string basesRoot;
    std::string activeThreatsDb;
    std::string settingsDb;
    std::string historyDb;
    std::string skipListDb;
    std::string programVersionFile;
    std::string statisticsDb;
    std::string firewallSysRules;
    std::string firewallDb;
    std::string webFilterDb;
    std::string pendingDeletesDb;

    // The machine's files: databases in the product data folder, the bases and "app.ver" in the
    // program folder.
    static KernelPaths Machine();
};

// What the kernel needs from outside beyond its files; tests replace them.
struct KernelEnvironment {
    // Connections to the auxiliary service for the statistics sender; empty: its pipe.
    CAvStatSender::Connector auxConnector;
    // Disks whose quarantine folders are used; empty means every fixed disk of the machine.
    std::shared_ptr<const Quarantine::IDiskTable> quarantineDisks;
};

class CKernel {
public:
    explicit CKernel(const KernelPaths& paths, KernelEnvironment environment = {});
    ~CKernel();
    CKernel(const CKernel&) = delete;
    CKernel& operator=(const CKernel&) = delete;

    // The engine the bases loader holds now.
    std::shared_ptr<AvCore::CAvCore> Engine() const { return coreLoader->GetCore(); }
    // 0xFFFFFFFF when option 3 is on, else 0x0000FFFF.
    uint32_t EngineMask() const;

    void OnBasesChanged(const std::string& basesVersion);
    void WatchForStaleVerdicts();
    // Hands the task factory the performers of the users' choices (actions on threats, quarantine
    // jobs); done at construction, and again by a caller that replaces the task factory.
    void InstallPerformers();
    // The firewall's application check: 1 for a threat or a process the analyser refuses, else the
    // verdict of the automatic application list entry the program matches, else 0.
    int32_t CheckApplication(uint32_t processId, const std::string& path);
    // Starts a custom scan of a volume; returns the task id.
    int64_t ScanDevice(const std::string& root);

    // Members in the order of creation's counterpart: a failed construction releases what was
    // already built in reverse order.
    std::shared_ptr<Quarantine::CQuarantine> quarantine;
    std::shared_ptr<CSkipList> skipList;
    std::shared_ptr<CHistory> history;
    std::shared_ptr<CStatStorage> statistics;
    std::shared_ptr<CTaskManager> taskManager;
    std::shared_ptr<CTaskFactory> taskFactory;
    std::shared_ptr<CSettings> settings;
    std::shared_ptr<CActiveThreatsManager> activeThreats;
    std::shared_ptr<CActiveThreatsRescanner> activeThreatsRescanner;
    std::shared_ptr<Autorun::DevNotifyWrapper> devNotify;
    std::shared_ptr<CCollectionManager> collections;
    std::shared_ptr<CFMonitor> fileMonitor;
    std::shared_ptr<CEmailMonitor> mailMonitor;
    std::shared_ptr<CCoreLoader> coreLoader;
    std::shared_ptr<CTaskLogger> taskLogger;
    std::shared_ptr<CAvStatSender> statSender;
    std::shared_ptr<Firewall::CFirewallManager> firewall;
    std::shared_ptr<CNetworkFilter> networkFilter;
    std::shared_ptr<CProcessAnalyser> processAnalyser;
    std::shared_ptr<WebFilter::CWebFilter> webFilter;
    std::shared_ptr<Firewall::FwRulesStorageManager> fwRulesStorage;
    // Files whose deletion waits for the next start; empty when its store cannot be opened.
    std::shared_ptr<CPendingDeletes> pendingDeletes;
    std::string programVersion;

private:
    static constexpr const char* kNetDriver = "Qnf";
    void StartNetworkFilter();

    // The network-filter kit's backend on real traffic, while the filter runs over it.
    std::shared_ptr<nfapi::Backend> netBackend_;
    // Handlers that run on other threads (the engine's merge, the volume checks, option changes)
    // reach the kernel only while it is whole.
    AvCore::SlotGuard<CKernel> guard_ {this};
    boost::signals2::scoped_connection basesChanged_;
    boost::signals2::scoped_connection scanRequested_;
    boost::signals2::scoped_connection firewallMode_;
    // What makes the file monitor's remembered clean verdicts stale.
    std::vector<boost::signals2::scoped_connection> verdictsStale_;
};
