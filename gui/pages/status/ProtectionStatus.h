// The protection status panel: five collapsible sections (virus bases, protection level,
// protection components, threats, statistics) as bars of the accordion, each showing the body
// that the system status items call for, with links that repair or change what it shows, and a
// banner over them that tells whether everything is fine.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "gui/controls/PictureEx.h"
#include "gui/pages/status/ProtectionStatusBars.h"
#include "gui/pages/status/StatusPanels.h"

namespace KorvelAV::Status {

// What the panel reads and changes besides the status items.
class IProtectionStatusSource : public IStatusPanelSource {
public:
    // The main window's current page (1 and 2: the threats page).
    virtual int CurrentPage() = 0;
    virtual bool VirusbaseUpdatesEnabled() = 0;
    // Stores the setting and fires the main window's settings-changed signal.
    virtual void SetVirusbaseUpdates(bool on) = 0;
    // Asks the update manager for a bases update now.
    virtual void UpdateBasesNow() = 0;
    virtual std::string BasesVersion() = 0;
};

class CProtectionStatus : public CVSSkinDialogT<CVSDialog>, public Shell::IMainPage {
public:
    static constexpr UINT kTemplate = 9300;
    static constexpr UINT kTimer = 583;
    static constexpr UINT kPeriod = 20000;
    // The tools page on its protection-features tab.
    static constexpr int kFeaturesPage = 10;

    CProtectionStatus(CSSThreatManager& list, IStatusEnvironment& env, std::shared_ptr<IProtectionStatusSource> source);
    ~CProtectionStatus() override;

    bool CreatePage(CWnd* parent) override;
    void ShowPage() override { ShowWindow(SW_SHOW); }
    void HidePage() override { ShowWindow(SW_HIDE); }
    void SelectTab(int) override { }
    void Refresh() override { }
    void Activate() override { }
    HWND PageWindow() const override { return GetSafeHwnd(); }

    void OnCurrentThreatChanged();
    void OnBarCommand(unsigned bar, int control);
    void UpdateComponents(bool fileOff, bool mailOff, bool scanOff, bool coreDown);
    void UpdateThreats(int count);
    void UpdateVirusBases(bool basesOld, bool auxDown);
    void RefreshSummary();
    void UpdateVirusBasesInfo();

    // For the views and tests.
    CProtectionStatusBarList& Bars() { return *bars_; }
    unsigned BasesBar() const { return basesBar_; }
    unsigned LevelBar() const { return levelBar_; }
    unsigned ComponentsBar() const { return componentsBar_; }
    unsigned ThreatsBar() const { return threatsBar_; }
    unsigned StatisticsBar() const { return statisticsBar_; }
    // The body key of a template in a bar (the first one of that template; `second` for the
    // second body 9345).
    unsigned BodyKey(unsigned bar, UINT templateId, bool second = false) const;
    bool CoreStartFailed() const { return coreStartFailed_; }
    bool AuxStartFailed() const { return auxStartFailed_; }
    // Waits, answering the worker's sends, until the start worker ended; true when it did.
    bool WaitForStartWorker(int timeoutMs);

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Body {
        unsigned bar;
        UINT templateId;
        unsigned key;
    };
    unsigned AddBody(unsigned bar, int state, UINT templateId);
    void CreateBars();
    void Select(unsigned bar, UINT templateId, bool second = false);
    void StartCoreFromWorker();
    void JoinWorkers();

    CSSThreatManager& list_;
    IStatusEnvironment& env_;
    std::shared_ptr<IProtectionStatusSource> source_;
    std::atomic<bool> refreshBusy_ {false};
    bool coreStartFailed_ = false;
    bool auxStartFailed_ = false;
    std::unique_ptr<Controls::CPictureEx> picture_;
    std::unique_ptr<CProtectionStatusBarList> bars_;
    unsigned basesBar_ = 0, levelBar_ = 0, componentsBar_ = 0, threatsBar_ = 0, statisticsBar_ = 0;
    std::vector<Body> bodies_;
    bool basesFine_ = true, componentsFine_ = true, threatsFine_ = true;
    // The last flags read from the items, for an update posted again.
    bool fileOff_ = false, mailOff_ = false, scanOff_ = false, coreDown_ = false;
    // Texts of the threat-count controls as the skin gives them, the patterns of the count.
    std::map<int, std::string> patterns_;
    boost::signals2::scoped_connection connection_;
    std::mutex workersLock_;
    std::vector<std::thread> workers_;
    std::atomic<int> workersRunning_ {0};
};

std::shared_ptr<IProtectionStatusSource> MakeAppProtectionStatusSource(Shell::CVeridanApp& app);

}  // namespace KorvelAV::Status
