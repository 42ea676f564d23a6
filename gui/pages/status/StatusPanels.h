// The three small panels of the home view: the OK panel (program version, bases date, working
// days, treatment statistics) while no problem stands, the danger panel (the current problem of
// the system status list with its repair button and a link to the next one) while one does, and
// the support strip whose link tells the support site which of the two states the user came from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "gui/pages/status/SystemStatusModel.h"
#include "gui/shell/MainPages.h"
#include "gui/skin/SkinDialog.h"

namespace KorvelAV::Status {

struct HistoryCounts {
    std::int32_t quarantined = 0;
    std::int32_t deleted = 0;
    std::int32_t disinfected = 0;
};

// What the panels read and open besides the status list.
class IStatusPanelSource {
public:
    virtual ~IStatusPanelSource() = default;
    // The first line of "app.ver" in the program's folder; empty when it cannot be read.
    virtual std::string ProgramVersion() = 0;
    // The last successful bases update the update-data store keeps (local time; zero: never).
    virtual SYSTEMTIME LastBasesUpdate() = 0;
    // The days the program has been working, as the auxiliary service counts them.
    virtual std::int32_t WorkDays() = 0;
    virtual HistoryCounts HistoryStatistics() = 0;
    // Opens an address with the shell's "open" (show mode 1).
    virtual void Open(const std::string& address) = 0;
};

// A SYSTEMTIME as seconds since 1970 (local time); 0 for a year before 1900.
std::int64_t SystemTimeToTime(const SYSTEMTIME& time);
// The further-problems line for `n` more problems: 7113 for one, 7130 for two to four, else 7131.
unsigned MoreProblemsString(int n);
// String 8416 followed by the query.
std::string SupportAddress(const std::string& query);

class CPanelSystemStatusOk : public CVSSkinDialogT<CVSDialog>, public Shell::IMainPage {
public:
    static constexpr UINT kTemplate = 30002;
    static constexpr UINT kTimer = 501;
    static constexpr UINT kPeriod = 10000;

    explicit CPanelSystemStatusOk(std::shared_ptr<IStatusPanelSource> source);

    bool CreatePage(CWnd* parent) override;
    void ShowPage() override { Show(true); }
    void HidePage() override { Show(false); }
    void SelectTab(int) override { }
    void Refresh() override { }
    void Activate() override { }
    HWND PageWindow() const override { return GetSafeHwnd(); }

    void Show(bool show);
    bool Visible() const { return visible_; }
    // Connected to the update manager's last-update-time signal.
    void OnLastUpdateTime(std::int64_t time);
    void UpdateInfo();
    void UpdateStatistics();

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void SetLabel(int id, const std::string& text);
    void Redraw();

    std::shared_ptr<IStatusPanelSource> source_;
    bool visible_ = false;
};

class CPanelSystemStatusDanger : public CVSSkinDialogT<CVSDialog>, public Shell::IMainPage {
public:
    static constexpr UINT kTemplate = 115;
    static constexpr int kFixButton = 1667;
    static constexpr int kNextLink = 1670;

    explicit CPanelSystemStatusDanger(CSSThreatManager& list);

    bool CreatePage(CWnd* parent) override;
    void ShowPage() override { ShowWindow(SW_SHOW); }
    void HidePage() override { ShowWindow(SW_HIDE); }
    void SelectTab(int) override { }
    void Refresh() override { }
    void Activate() override { }
    HWND PageWindow() const override { return GetSafeHwnd(); }

    void ShowThreat(ISystemStatusThreat* item);
    void ShowMoreProblems(int n);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Show(int id, bool show);
    void SetLabel(int id, const std::string& text);

    CSSThreatManager& list_;
    boost::signals2::scoped_connection connection_;
};

class CPanelMainWndSupport : public CVSSkinDialogT<CVSDialog>, public Shell::IMainPage {
public:
    static constexpr UINT kTemplate = 116;
    static constexpr int kNormalLink = 118;
    static constexpr int kWarnLink = 119;

    explicit CPanelMainWndSupport(std::shared_ptr<IStatusPanelSource> source);

    bool CreatePage(CWnd* parent) override;
    void ShowPage() override { ShowWindow(SW_SHOW); }
    void HidePage() override { ShowWindow(SW_HIDE); }
    void SelectTab(int) override { }
    void Refresh() override { }
    void Activate() override { }
    HWND PageWindow() const override { return GetSafeHwnd(); }

    void ShowState(bool warn);

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnLink(int id);

    std::shared_ptr<IStatusPanelSource> source_;
};

// The panels' source in the program: the program folder, the two services' connections and the
// shell; the bases date comes from `lastBasesUpdate` (never, until the update-data store gives it).
std::shared_ptr<IStatusPanelSource> MakeAppStatusPanelSource(Shell::CVeridanApp& app);
// The panel of a status page id over the program's sources; null for the other ids.
std::unique_ptr<Shell::IMainPage> MakeStatusPage(Shell::PageId page, const Shell::MainPageContext& context);

}  // namespace KorvelAV::Status
