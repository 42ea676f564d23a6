/*
 * Builds the running service from its parts and takes it down again. Bases, settings and databases
 * are opened first, the monitors and filters are built on them, and checking starts only when
 * everything is connected. Later events come back through signals: new bases refresh the
 * components that read data from them, a reported volume becomes a scan task, and option changes
 * drop remembered verdicts. Several components hold plain pointers to others, so the order of
 * creation and the order of release both matter.
 */
#include "ovrcorp/kernel/Kernel.h"

#include <filesystem>
#include <fstream>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "common/qcl/Limits.h"
#include "ovrcorp/Autorun/EngineAdapters.h"
#include "ovrcorp/Tasks/Performers/Performers.h"
#include "ovrcorp/avcore/Scanner.h"
#include "ovrcorp/kernel/AuxLink.h"
#include "ovrcorp/NetworkFilter/NetworkSettings.h"
#include "platform/netkit/proxy.h"
#include "ovrcorp/webfilter/Package.h"
#include "platform/paths/paths.h"
#include "platform/proc/privileges.h"

namespace {

log4cplus::Logger MainLogger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }

// Gives an empty string when the file is missing or empty, so a missing version file does not stop
// the start. A file with Windows line ends works too: "1.2\r\n" is read as "1.2\r" and returned as
// "1.2".
std::string FirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The task limits, from the machine registry beside "DebugLog"; a value of 0 or none keeps the
// default.
TaskLimits ReadTaskLimits()
{
    TaskLimits limits;
    // The second field of the pair is the default that is asked for, so an absent value comes back
    // as 0 and leaves out untouched.
    auto read = [](const char* name, std::size_t& out) {
        if (const std::uint32_t value = QCL::Limits::Read({name, 0}))
            out = value;
    };
    read("MaxTasksPerUser", limits.liveTasksPerUid);
    read("MaxFinishedTasks", limits.finishedTasksKept);
    return limits;
}

std::string Join(const std::string& folder, const char* name)
{
    return (std::filesystem::path(folder) / name).string();
}

}  // namespace

KernelPaths KernelPaths::Machine()
{
    const std::filesystem::path data = Platform::Paths::ProductDataFolder();
    auto at = [&data](const char* name) { return (data / name).string(); };
    KernelPaths p;
    p.basesRoot = (Platform::Paths::ProgramFolder() / "Bases").string();
    p.activeThreatsDb = at("athreats.db");
    p.settingsDb = at("settings.db");
    p.historyDb = at("history.db");
    p.skipListDb = at("skiplist.db");
    p.programVersionFile = (Platform::Paths::ProgramFolder() / "app.ver").string();
    p.statisticsDb = at("stat.db");
    p.firewallSysRules = at("FwSysRules.dat");
    p.firewallDb = at("FirewallDB.db");
    p.webFilterDb = at("WebFilter.db");
    p.pendingDeletesDb = at(CPendingDeletes::kFileName);
    return p;
}

CKernel::CKernel(const KernelPaths& paths, KernelEnvironment environment)
{
    LOG4CPLUS_DEBUG(MainLogger(), "CKernel::CKernel");
    programVersion = FirstLine(paths.programVersionFile);
    platform::proc::EnableDebugPrivilege();

    // Settings come before everything else here, since the core loader, the monitors and the
    // filters below are given them or read their first state from them.
    settings = std::make_shared<CSettings>(paths.settingsDb);
    coreLoader = std::make_shared<CCoreLoader>(paths.basesRoot, settings->GetBool(Settings::CoreLoaderFlag));
    const std::shared_ptr<AvCore::CAvCore> engine = coreLoader->GetCore();

    processAnalyser = std::make_shared<CProcessAnalyser>(
        [](std::string& text, const std::string& path) { return WebFilter::ReadPackage(text, path); });
    activeThreats = std::make_shared<CActiveThreatsManager>(paths.activeThreatsDb);
    skipList = std::make_shared<CSkipList>(paths.skipListDb, activeThreats);
    // The engine gets a plain pointer and does not own the list. The destructor therefore releases
    // skipList last, after the core loader; the task factory and the file monitor rely on the same
    // order.
    engine->SetSkipList(skipList.get());
    history = std::make_shared<CHistory>(paths.historyDb);

    // The one statistics store of the process, opened here for every counter.
    statistics = std::shared_ptr<CStatStorage>(&CStatStorage::Instance(), [](CStatStorage*) {});
    statistics->Open(paths.statisticsDb);

    quarantine = environment.quarantineDisks ? std::make_shared<Quarantine::CQuarantine>(environment.quarantineDisks)
                                             : std::make_shared<Quarantine::CQuarantine>();
    taskManager = std::make_shared<CTaskManager>(
        [stats = statistics](StatItem item) { stats->IncrementItem(item); }, ReadTaskLimits());
    taskLogger = std::make_shared<CTaskLogger>(taskManager);
    {
        // Held weakly so that the factory does not keep the settings alive; once they are gone, an
        // option asked for by id counts as on.
        std::weak_ptr<CSettings> weakSettings = settings;
        taskFactory = std::make_shared<CTaskFactory>(engine, skipList.get(), taskManager, [weakSettings](int32_t id) {
            auto s = weakSettings.lock();
            return s ? s->GetBool(id) : true;
        });
    }

    fileMonitor = std::make_shared<CFMonitor>(engine,
        std::make_shared<Filemon::QuarantineAdapter<Quarantine::CQuarantine>>(quarantine), settings, skipList.get(),
        processAnalyser);
    fileMonitor->SetStatCounter([stats = statistics](int32_t item) { stats->IncrementItem(item); });
    // The skip list outlives the file monitor at shutdown. A strong pointer here would keep the
    // monitor alive past its reset in the destructor.
    skipList->SetBlockedFileRelease([monitor = std::weak_ptr<CFMonitor>(fileMonitor)](const std::string& path) {
        if (const auto m = monitor.lock())
            m->ReleaseBlockedFile(path, 0);
    });
    WatchForStaleVerdicts();

    activeThreats->SetTaskManager(taskManager);
    activeThreats->SetFileMonitor(fileMonitor);
    history->SetTaskManager(taskManager);
    history->SetFileMonitor(fileMonitor);

    statSender
        = std::make_shared<CAvStatSender>(environment.auxConnector ? environment.auxConnector : AuxServiceConnector());
    statSender->SetTaskManager(taskManager);
    statSender->SetFileMonitor(fileMonitor);

    mailMonitor = std::make_shared<CEmailMonitor>(engine, settings);
    basesChanged_ = coreLoader->CoreChanged.connect(
        guard_.Bind([](CKernel& k, const std::string& version, unsigned long) { k.OnBasesChanged(version); }));

    devNotify = Autorun::MakeDevNotifyWrapper(engine, settings);
    // The signal needs a task id as its answer, so 0 is supplied for the time when the kernel can
    // no longer be reached.
    scanRequested_ = devNotify->ScanRequested.connect(
        guard_.BindOr(int64_t {0}, [](CKernel& k, const std::string& root) { return k.ScanDevice(root); }));

    // This callback captures this without the guard. It relies on the destructor releasing the
    // firewall before the process analyser, the core loader and the rules storage that
    // CheckApplication uses.
    firewall = std::make_shared<Firewall::CFirewallManager>(
        paths.firewallDb, [this](uint32_t pid, const std::string& path) { return CheckApplication(pid, path); });
    firewall->LoadRulesFile(paths.firewallSysRules);
    firewall->EnableFirewall(settings->GetBool(Settings::FirewallEnabled));
    // The settings let through firewall modes only (Settings::IsFirewallMode).
    firewallMode_ = settings->IntChanged(Settings::FirewallMode).connect(guard_.Bind([](CKernel& k, int32_t mode) {
        k.firewall->SetFirewallMode(static_cast<Firewall::FirewallMode>(mode));
    }));

    webFilter = std::make_shared<WebFilter::CWebFilter>(paths.webFilterDb);
    webFilter->SetProductVersion(programVersion);
    webFilter->SetEnabled(settings->GetBool(Settings::WebFilterEnabled));
    fwRulesStorage = std::make_shared<Firewall::FwRulesStorageManager>();
    {
        std::string blockedText;
        // When the file cannot be read, SetBlockedText is not called and the web filter keeps the
        // text it already has.
        if (WebFilter::ReadPackage(blockedText, (Platform::Paths::ProgramFolder() / "WFBlockedText.dat").string()))
            webFilter->SetBlockedText(blockedText);
    }

    // The bases were loaded before their users existed, so the first version is passed on by hand
    // through the same path as an update. It has to follow the creation of the analyser, both
    // monitors, the web filter and the rules storage.
    OnBasesChanged(coreLoader->GetBasesVersion());

    // Must run before the collections are made, because their callback copies networkFilter as it
    // is now. With diversion switched off the pointer is empty and the callback answers false.
    StartNetworkFilter();
    collections = std::make_shared<CCollectionManager>(taskManager, quarantine, settings, activeThreats, fileMonitor,
        mailMonitor, firewall, webFilter, [filter = std::weak_ptr<CNetworkFilter>(networkFilter)] {
            const auto f = filter.lock();
            return f && f->Diverts();
        });
    activeThreatsRescanner = std::make_shared<CActiveThreatsRescanner>(activeThreats, AvCore::EngineScanners(engine),
        CActiveThreatsRescanner::kHourMs, CActiveThreatsRescanner::kHourMs);

    // What could not be deleted in the last run goes now, before on-access checks begin.
    if (!paths.pendingDeletesDb.empty()) {
        // A store that cannot be opened or read is only logged, and the start goes on. If opening
        // failed, pendingDeletes stays empty and the performers are handed an empty pointer.
        try {
            pendingDeletes = std::make_shared<CPendingDeletes>(paths.pendingDeletesDb);
            pendingDeletes->DeleteRecorded();
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(MainLogger(), "Files to delete at start cannot be read: " << e.what());
        }
    }

    // Comes after the block above because the performers get a copy of pendingDeletes; installed
    // earlier, they would hold an empty one.
    InstallPerformers();

    if (settings->GetBool(Settings::FileMonitorEnabled))
        fileMonitor->Start();
    if (settings->GetBool(Settings::MailMonitorEnabled))
        mailMonitor->Start();
}

// The task factory makes the performers of the users' choices (actions on threats, quarantine
// jobs) through the factory given here.
void CKernel::InstallPerformers()
{
    if (!taskFactory)
        return;
    // The pointers are copied as they are at this call, so a component replaced later is not seen
    // by the performers until this runs again.
    CPerformerFactory::Parts parts;
    parts.quarantine = quarantine;
    parts.activeThreats = activeThreats;
    parts.skipList = skipList;
    parts.taskManager = taskManager;
    // The engine is looked up at each use and not stored, so performers work with the one the
    // loader holds at that moment.
    parts.engine = [loader = coreLoader] { return loader ? loader->GetCore() : nullptr; };
    // Weak because the task factory owns the performer factory, which owns this function; a strong
    // pointer would close a circle and none of them would be freed.
    parts.engineMask = [factory = std::weak_ptr<CTaskFactory>(taskFactory)] {
        const auto f = factory.lock();
        return f ? f->EngineMask() : AvCore::kEngineMaskAll;
    };
    parts.release = Filemon::ProcessFileReleaser();
    parts.pendingDeletes = pendingDeletes;
    parts.countStat = [statistics = statistics](int32_t item) {
        if (statistics)
            statistics->IncrementItem(item);
    };
    taskFactory->SetPerformerFactory(std::make_shared<CPerformerFactory>(std::move(parts)));
}

// A file judged clean while it was skipped, while the monitor was off or under other scan options
// is judged again at its next open.
void CKernel::WatchForStaleVerdicts()
{
    // One function serves all the sources below. It holds the monitor weakly, so a signal that
    // arrives after the monitor is gone does nothing.
    auto flush = [monitor = std::weak_ptr<CFMonitor>(fileMonitor)] {
        if (const auto m = monitor.lock())
            m->FlushScanCache();
    };
    skipList->SetSkipNarrowed(flush);
    verdictsStale_.emplace_back(fileMonitor->Started.connect(flush));
    // Only switching on matters: verdicts may have gone stale while the monitor was off, and
    // switching off uses none.
    verdictsStale_.emplace_back(settings->BoolChanged(Settings::FileMonitorEnabled).connect([flush](bool on) {
        if (on)
            flush();
    }));
    // Unlike the switch above, these options flush in both directions, since a remembered verdict
    // belongs to the options it was made under.
    for (const int32_t option : {Settings::ScanAllFlags, Settings::DeepScan})
        verdictsStale_.emplace_back(settings->BoolChanged(option).connect([flush](bool) { flush(); }));
}

CKernel::~CKernel()
{
    // Goes first, so that signals from other threads stop reaching the kernel before any member is
    // released.
    guard_.Release();
    verdictsStale_.clear();
    // The skip list lives until the end of this destructor, so its callback is taken away by hand;
    // the other stale-verdict sources were cut off with their connections.
    if (skipList)
        skipList->SetSkipNarrowed(nullptr);
    scanRequested_.disconnect();
    // Components that follow the tasks keep the task manager alive; no task may still be running
    // when they go.
    if (taskManager)
        taskManager->StopAllTasks();
    basesChanged_.disconnect();
    firewallMode_.disconnect();

    activeThreatsRescanner.reset();
    // The collections were given shared pointers to the monitors, the firewall and the web filter,
    // so they go before those are reset.
    collections.reset();
    fileMonitor.reset();
    // The network filter works through plain pointers to the mail monitor, the firewall and the
    // web filter, and over the registered backend. It must be gone before any of these.
    networkFilter.reset();
    if (netBackend_) {
        nfapi::RegisterBackend(kNetDriver, nullptr);
        netBackend_.reset();
    }
    mailMonitor.reset();
    firewall.reset();
    webFilter.reset();
    taskFactory.reset();
    taskManager.reset();
    taskLogger.reset();
    statSender.reset();
    quarantine.reset();
    history.reset();
    settings.reset();
    activeThreats.reset();
    processAnalyser.reset();
    coreLoader.reset();
    fwRulesStorage.reset();
    pendingDeletes.reset();
    programVersion.clear();
    devNotify.reset();
    statistics.reset();
    // Last of all, because the engine, the task factory and the file monitor were given plain
    // pointers to it.
    skipList.reset();
    LOG4CPLUS_DEBUG(MainLogger(), "CKernel::~CKernel");
}

// Connections are diverted only when the machine setting says so; the filter is then started
// over the loopback proxy. Without the privilege the start fails and the service goes on
// unfiltered.
void CKernel::StartNetworkFilter()
{
    if (!NetworkSettings::DiversionEnabled()) {
        LOG4CPLUS_INFO(MainLogger(),
            "Network filter off: the machine setting " << NetworkSettings::kDivertTraffic << " is not set");
        return;
    }
    // A connection held for a firewall question that nobody answers is reset in the end.
    nfapi::ProxyOptions proxyOptions;
    proxyOptions.holdLimit = std::chrono::seconds(QCL::Limits::Read(QCL::Limits::kFwQuestionSeconds));
    auto proxy = std::make_shared<nfapi::ProxyBackend>(proxyOptions);
    // Kept as a member so that the destructor knows a backend was registered and has to be taken
    // out again. It is set even if the filter then fails to divert.
    netBackend_ = proxy;
    nfapi::RegisterBackend(kNetDriver, proxy);
    NetworkFilterOptions options;
    options.driverName = kNetDriver;
    options.dataFolder = Platform::Paths::ProductDataFolder();
    options.httpExcludedPaths = NetworkSettings::HttpExcludedPaths();
    // The backend must already be registered under kNetDriver, the name the options pass on. The
    // three components are lent as plain pointers and have to outlive the filter.
    networkFilter
        = std::make_shared<CNetworkFilter>(firewall.get(), mailMonitor.get(), webFilter.get(), std::move(options));
    if (!networkFilter->Diverts())
        LOG4CPLUS_WARN(MainLogger(), "Connections are not filtered: " << proxy->LastError());
}

uint32_t CKernel::EngineMask() const { return AvCore::EngineMask(settings->GetBool(Settings::ScanAllFlags)); }

// Runs once from the constructor and then on each change of the bases. The null tests matter
// because the signal is connected before the web filter and the rules storage are made.
void CKernel::OnBasesChanged(const std::string& basesVersion)
{
    const std::string folder = coreLoader ? coreLoader->GetBasesFolder() : std::string();
    // Files found clean by the old bases must be checked again.
    if (fileMonitor)
        fileMonitor->FlushScanCache();
    if (mailMonitor) {
        const MailFooters footers = FormatMailFooters(programVersion, basesVersion);
        mailMonitor->SetCleanFooter(footers.clean);
        mailMonitor->SetInfectedFooter(footers.infected);
    }
    if (processAnalyser)
        processAnalyser->Load(Join(folder, "pa001.dat"));
    if (webFilter)
        webFilter->LoadCategories(Join(folder, "wf001.dat"));
    if (fwRulesStorage)
        fwRulesStorage->LoadAutoList(Join(folder, "fr001.dat"));
}

int32_t CKernel::CheckApplication(uint32_t processId, const std::string& path)
{
    if (auto engine = Engine()) {
        // The check uses the full engine mask and all scan options whatever the user has set.
        // Without an engine or a scanner this step is passed over and the later checks decide.
        if (auto scanner = engine->CreateScanner(AvCore::kEngineMaskAll, AvCore::kAllScanOptions)) {
            if (!scanner->ScanFile(path))
                return 1;
        }
    }
    if (processAnalyser && !processAnalyser->Check(static_cast<pid_t>(processId), path))
        return 1;
    int32_t value = 0;
    // The value counts only when an entry matches. A program that passes both checks above and
    // matches an entry with verdict 2 gives 2; with no match the answer is 0.
    if (fwRulesStorage && fwRulesStorage->Match(path, value))
        return value;
    return 0;
}

int64_t CKernel::ScanDevice(const std::string& root)
{
    std::shared_ptr<CTaskWrapper> wrapper = taskFactory->CreateCustomScanner({root}, 0);
    const int64_t id = taskManager->AddTask(wrapper);
    // The scan may outlive the monitor while the service stops: hold it weakly.
    std::weak_ptr<CFMonitor> monitor = fileMonitor;
    // Connected before Start, as a threat found in the first moments would otherwise not reach the
    // file monitor. Adding the task before that gives it its id while it is still idle.
    wrapper->ThreatFound.connect([monitor](const AvCore::Threat& threat) {
        if (auto m = monitor.lock())
            m->HandleThreatFound(threat, "");
    });
    wrapper->Start();
    return id;
}
