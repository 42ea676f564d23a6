/*
 * Three child dialogs show the protection state on the home view, and one factory builds them by
 * page id. The OK and support panels reach the program through a shared source object, while the
 * danger panel works on the problem list directly and follows its change signal. CreatePage makes
 * a window and leaves it hidden, so a panel appears once its page is shown. The OK panel reads its
 * data on a timer and when shown, with a visibility flag deciding whether version, date and days
 * are read at all. Label helpers ignore missing controls and strings, so a skin without one of
 * them does not stop a panel.
 */
#include "gui/pages/status/StatusPanels.h"

#include <ctime>

#include "gui/controls/VSLabel.h"
#include "gui/pages/status/ProtectionStatus.h"
#include "gui/shell/Folders.h"
#include "gui/shell/KorvelAntivirus.h"
#include "gui/shell/Utilities.h"
#include "platform/shell/execute.h"

namespace KorvelAV::Status {

namespace {

constexpr UINT kRedrawAll = RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW;
constexpr unsigned kDateFormat = 7611;
constexpr unsigned kSupportAddress = 8416;

// An unknown string id gives an empty text, whatever the failed load left in the buffer;
// FormatDate relies on this to notice a missing format.
std::string Text(unsigned id)
{
    std::string text;
    if (!Shell::SkinStrings()(id, text))
        text.clear();
    return text;
}

// Empty when the time cannot be converted, when the format string is missing, or when strftime
// returns 0, which happens if the result and its terminator exceed the 128 bytes.
std::string FormatDate(std::int64_t time)
{
    const std::time_t value = static_cast<std::time_t>(time);
    std::tm local {};
    if (!::localtime_r(&value, &local))
        return {};
    char buffer[128] = {};
    const std::string format = Text(kDateFormat);
    if (format.empty() || std::strftime(buffer, sizeof buffer, format.c_str(), &local) == 0)
        return {};
    return buffer;
}

void SetWindowTextOf(CWnd* window, const std::string& text)
{
    if (window)
        window->SetWindowText(text.c_str());
}

}  // namespace

// The year test also catches a zeroed SYSTEMTIME (year 0), so 0 means "no date" to UpdateInfo. A
// time that mktime cannot represent gives 0 as well.
std::int64_t SystemTimeToTime(const SYSTEMTIME& time)
{
    if (time.wYear < 1900)
        return 0;
    std::tm local {};
    // The tm structure counts years from 1900 and months from 0, so May 2024 becomes year 124,
    // month 4.
    local.tm_year = time.wYear - 1900;
    local.tm_mon = time.wMonth - 1;
    local.tm_mday = time.wDay;
    local.tm_hour = time.wHour;
    local.tm_min = time.wMinute;
    local.tm_sec = time.wSecond;
    // A negative value makes mktime work out itself whether daylight saving applied at that local
    // time; 0 would shift summer dates by the saving offset.
    local.tm_isdst = -1;
    const std::time_t value = std::mktime(&local);
    return value == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(value);
}

// Zero and negative counts share 7131 with five and more. The last digit plays no part: 3 gives
// 7130, but 23 gives 7131.
unsigned MoreProblemsString(int n)
{
    if (n == 1)
        return 7113;
    if (n < 2 || n >= 5)
        return 7131;
    return 7130;
}

std::string SupportAddress(const std::string& query) { return Text(kSupportAddress) + query; }

// OK panel

CPanelSystemStatusOk::CPanelSystemStatusOk(std::shared_ptr<IStatusPanelSource> source)
    : CVSSkinDialogT<CVSDialog>(kTemplate, nullptr), source_(std::move(source))
{
}

bool CPanelSystemStatusOk::CreatePage(CWnd* parent)
{
    if (!Create(kTemplate, parent))
        return false;
    ShowWindow(SW_HIDE);
    return true;
}

// A panel not yet shown has visible_ false, so this UpdateInfo returns at once and Show fills
// those labels later. The statistics have no such test and are read here.
BOOL CPanelSystemStatusOk::OnInitDialog()
{
    const BOOL result = CVSSkinDialogT<CVSDialog>::OnInitDialog();
    UpdateInfo();
    UpdateStatistics();
    SetTimer(kTimer, kPeriod);
    return result;
}

// The timer goes on while the panel is hidden: each tick then reads the statistics and skips the
// rest. Other timers and WM_DESTROY itself still reach the base class, which has its own work to
// do on them.
LRESULT CPanelSystemStatusOk::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && wParam == kTimer) {
        UpdateInfo();
        UpdateStatistics();
        return 0;
    }
    if (message == WM_DESTROY)
        KillTimer(kTimer);
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

void CPanelSystemStatusOk::Redraw() { ::RedrawWindow(GetSafeHwnd(), nullptr, nullptr, kRedrawAll); }

void CPanelSystemStatusOk::Show(bool show)
{
    // The flag must be set before UpdateInfo, which does nothing while it is false. The labels are
    // then filled before the window appears, so old values are not seen.
    visible_ = show;
    if (!show) {
        ShowWindow(SW_HIDE);
        return;
    }
    UpdateInfo();
    ShowWindow(SW_SHOW);
    Redraw();
}

// The time passed in is not used, since UpdateInfo asks the source again. A signal that comes
// while the panel is hidden can be dropped because Show reads everything afresh.
void CPanelSystemStatusOk::OnLastUpdateTime(std::int64_t)
{
    if (!visible_)
        return;
    UpdateInfo();
    Redraw();
}

void CPanelSystemStatusOk::SetLabel(int id, const std::string& text) { SetWindowTextOf(GetSkinControl(id), text); }

void CPanelSystemStatusOk::UpdateInfo()
{
    if (!visible_)
        return;
    SetLabel(7339, source_->ProgramVersion());
    // With no known date the label keeps the text it has, rather than showing 1970.
    if (const std::int64_t bases = SystemTimeToTime(source_->LastBasesUpdate()); bases != 0)
        SetLabel(7340, FormatDate(bases));
    const std::int32_t days = source_->WorkDays();
    SetLabel(7351, Shell::LoadFormattedString(static_cast<std::uint32_t>(days)));
}

void CPanelSystemStatusOk::UpdateStatistics()
{
    const HistoryCounts counts = source_->HistoryStatistics();
    SetLabel(7353, std::to_string(counts.quarantined));
    SetLabel(7354, std::to_string(counts.deleted));
    SetLabel(7352, std::to_string(counts.disinfected));
}

// Danger panel

CPanelSystemStatusDanger::CPanelSystemStatusDanger(CSSThreatManager& list)
    : CVSSkinDialogT<CVSDialog>(kTemplate, nullptr), list_(list)
{
}

bool CPanelSystemStatusDanger::CreatePage(CWnd* parent)
{
    if (!Create(kTemplate, parent))
        return false;
    ShowWindow(SW_HIDE);
    return true;
}

BOOL CPanelSystemStatusDanger::OnInitDialog()
{
    const BOOL result = CVSSkinDialogT<CVSDialog>::OnInitDialog();
    // Connected after the base class has set up the dialog, because ShowThreat needs the controls.
    // The scoped connection ends with the panel, so the list cannot call a destroyed one through
    // the captured pointer.
    connection_ = list_.CurrentThreatChanged.connect([this](ISystemStatusThreat* item) { ShowThreat(item); });
    return result;
}

void CPanelSystemStatusDanger::Show(int id, bool show)
{
    if (CWnd* item = GetDlgItem(id))
        item->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CPanelSystemStatusDanger::SetLabel(int id, const std::string& text)
{
    SetWindowTextOf(GetSkinControl(id), text);
}

// Null means no problem stands. Otherwise the title goes to one of two labels by severity and the
// other is hidden, so a switch from a severe to a mild problem leaves no old title behind.
void CPanelSystemStatusDanger::ShowThreat(ISystemStatusThreat* item)
{
    const bool problem = item != nullptr;
    if (item) {
        const bool severe = item->IsSevere();
        SetLabel(severe ? 2547 : 2548, item->GetTitle());
        SetLabel(1673, item->GetText());
        Show(2547, severe);
        Show(1669, severe);
        Show(2548, !severe);
        // The shown problem is not counted among the further ones: with four active, n is 3 and
        // the line uses string 7130.
        ShowMoreProblems(list_.GetActiveCount() - 1);
    } else {
        for (const int id : {2547, 1669, 2548, 3488, kNextLink})
            Show(id, false);
    }
    // From here on the controls fall into two opposite groups, one visible with a problem and the
    // other without, so both must be set on every call.
    for (const int id : {kFixButton, 1673, 2601})
        Show(id, problem);
    Show(3489, !problem);
    for (const int id : {1668, 3479, 3175, 1671, 3490, 3487, 1672, 1674})
        Show(id, !problem);
}

void CPanelSystemStatusDanger::ShowMoreProblems(int n)
{
    // The count is clamped before the cast, since -1 as an unsigned value would read as
    // 4294967295. The text is set even for zero, but the line and the link are then hidden.
    SetLabel(3488, Shell::FormatCount(Text(MoreProblemsString(n)), static_cast<std::uint32_t>(n < 0 ? 0 : n)));
    Show(3488, n >= 1);
    Show(kNextLink, n >= 1);
}

BOOL CPanelSystemStatusDanger::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == kFixButton && HIWORD(wParam) == BN_CLICKED) {
        // The current problem is asked for at the click, not remembered from the last ShowThreat.
        // The result of Fix is not used; the display changes when the list signals a new state.
        if (ISystemStatusThreat* item = list_.GetCurrentThreat())
            item->Fix();
        return TRUE;
    }
    return CVSSkinDialogT<CVSDialog>::OnCommand(wParam, lParam);
}

LRESULT CPanelSystemStatusDanger::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_VS_LINKCLICKED && static_cast<int>(wParam) == kNextLink) {
        // MoveNext does not raise CurrentThreatChanged, so the new problem has to be shown here
        // directly.
        ShowThreat(list_.MoveNext());
        return 0;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

// Support strip

CPanelMainWndSupport::CPanelMainWndSupport(std::shared_ptr<IStatusPanelSource> source)
    : CVSSkinDialogT<CVSDialog>(kTemplate, nullptr), source_(std::move(source))
{
}

bool CPanelMainWndSupport::CreatePage(CWnd* parent)
{
    if (!Create(kTemplate, parent))
        return false;
    ShowWindow(SW_HIDE);
    return true;
}

BOOL CPanelMainWndSupport::OnInitDialog()
{
    const BOOL result = CVSSkinDialogT<CVSDialog>::OnInitDialog();
    ShowState(false);
    return result;
}

// Exactly one of the two links is visible at a time, and OnLink later derives the state it reports
// from the id of the clicked one.
void CPanelMainWndSupport::ShowState(bool warn)
{
    if (CWnd* normal = GetDlgItem(kNormalLink))
        normal->ShowWindow(warn ? SW_HIDE : SW_SHOW);
    if (CWnd* warning = GetDlgItem(kWarnLink))
        warning->ShowWindow(warn ? SW_SHOW : SW_HIDE);
}

void CPanelMainWndSupport::OnLink(int id)
{
    source_->Open(SupportAddress(id == kWarnLink ? "?from=KVS&state=warn" : "?from=KVS&state=norm"));
}

LRESULT CPanelMainWndSupport::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_VS_LINKCLICKED) {
        const int id = static_cast<int>(wParam);
        if (id == kNormalLink || id == kWarnLink) {
            OnLink(id);
            return 0;
        }
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

// The program's source

namespace {

// Holds a plain reference, so the application object must outlive every panel that shares this
// source.
class AppPanelSource : public IStatusPanelSource {
public:
    explicit AppPanelSource(Shell::CVeridanApp& app) : app_(app) { }
    std::string ProgramVersion() override
    {
        return Shell::ReadFirstLineOfFile(
            Shell::GetAppFolderPath(reinterpret_cast<const void*>(&MakeAppStatusPanelSource), "app.ver"));
    }
    SYSTEMTIME LastBasesUpdate() override { return SYSTEMTIME {}; }
    // The auxiliary service's contract has no working-days call yet: its null answer.
    std::int32_t WorkDays() override { return 0; }
    HistoryCounts HistoryStatistics() override
    {
        KorvelAV::HistoryStatistics statistics;
        // Zeroed beforehand so that a call which leaves the fields unwritten reports zeros, not
        // indeterminate values.
        statistics.totalQuarantined = statistics.totalDeleted = statistics.totalDisinfected = 0;
        app_.GetRpcProxy().GetHistoryStatistics(statistics);
        return HistoryCounts {statistics.totalQuarantined, statistics.totalDeleted, statistics.totalDisinfected};
    }
    void Open(const std::string& address) override
    {
        ::ShellExecute(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }

private:
    Shell::CVeridanApp& app_;
};

}  // namespace

std::shared_ptr<IStatusPanelSource> MakeAppStatusPanelSource(Shell::CVeridanApp& app)
{
    return std::make_shared<AppPanelSource>(app);
}

std::unique_ptr<Shell::IMainPage> MakeStatusPage(Shell::PageId page, const Shell::MainPageContext& context)
{
    // A lambda, so the application pointer is dereferenced just for the pages that need a source.
    // The pointers a page does use must not be null, and the objects behind them must outlive the
    // page, which the caller owns.
    const auto source = [&] { return MakeAppStatusPanelSource(*context.app); };
    switch (page) {
    case Shell::PageId::SystemStatusOk:
        return std::make_unique<CPanelSystemStatusOk>(source());
    case Shell::PageId::SystemStatusDanger:
        return std::make_unique<CPanelSystemStatusDanger>(*context.status);
    case Shell::PageId::MainWndSupport:
        return std::make_unique<CPanelMainWndSupport>(source());
    case Shell::PageId::ProtectionStatus:
        return std::make_unique<CProtectionStatus>(
            *context.status, *context.statusEnvironment, MakeAppProtectionStatusSource(*context.app));
    default:
        return nullptr;
    }
}

}  // namespace KorvelAV::Status
