/*
 * Turns the list of system status items into what a five-bar panel shows: each change signal walks
 * the list, reduces it to flags and a threat count, and picks a body, a title and an icon for the
 * affected bars. Three results, one each for bases, components and threats, are kept as members
 * and combined into the summary banner, so the summary has to be refreshed after them. Clicks
 * inside a body come back through the bar list's callback as a bar key and a control id, and
 * become repairs, setting changes or opened addresses. Repairing the core service runs on a worker
 * thread that reports back by posted message.
 */
#include "gui/pages/status/ProtectionStatus.h"

#include <chrono>
#include <ctime>

#include "gui/shell/AppSettings.h"
#include "gui/shell/KorvelAntivirus.h"
#include "gui/shell/KorvelAntivirusDlg.h"
#include "gui/shell/UpdateRequests.h"
#include "gui/shell/Utilities.h"

namespace KorvelAV::Status {

namespace {

// Posted to the panel: run the components update again (it found the refresh taken), and the
// start worker's refresh (wParam 1: the core service is still down).
constexpr UINT kUpdateAgainMessage = WM_USER + 0x5A1;
constexpr UINT kStartEndedMessage = WM_USER + 0x5A2;
// With these values CreateBars puts the five bars at y 35, 62, 89, 116 and 143.
constexpr int kFirstBarX = 4, kFirstBarY = 35, kBarPitch = 27;
constexpr unsigned kDateFormat = 7611;

// A failed lookup gives an empty string, even if the lookup wrote something into the text, so
// callers can join the result to a title without a check.
std::string Text(unsigned id)
{
    std::string text;
    if (!Shell::SkinStrings()(id, text))
        text.clear();
    return text;
}

std::string FormatDate(std::int64_t time)
{
    const std::time_t value = static_cast<std::time_t>(time);
    std::tm local {};
    char buffer[128] = {};
    const std::string format = Text(kDateFormat);
    // An empty result stands for every failure: a time that cannot be converted, no format string
    // in the skin, or formatted text that does not fit in 128 bytes.
    if (!::localtime_r(&value, &local) || format.empty()
        || std::strftime(buffer, sizeof buffer, format.c_str(), &local) == 0)
        return {};
    return buffer;
}

// The control's own text with its first "%s" replaced by `value`.
std::string FillPattern(const std::string& pattern, const std::string& value)
{
    // Only the first "%s" is replaced and the value is inserted as it is, so a percent sign inside
    // it has no effect. "Found %s items" with "3" gives "Found 3 items"; a pattern without "%s"
    // comes back unchanged.
    const auto at = pattern.find("%s");
    return at == std::string::npos ? pattern : pattern.substr(0, at) + value + pattern.substr(at + 2);
}

}  // namespace

// The list and the environment are held by reference and used by the worker threads as well, so
// both must outlive the panel. No bar exists until OnInitDialog has run; the update methods and
// Bars() need that first.
CProtectionStatus::CProtectionStatus(
    CSSThreatManager& list, IStatusEnvironment& env, std::shared_ptr<IProtectionStatusSource> source)
    : CVSSkinDialogT<CVSDialog>(kTemplate, nullptr), list_(list), env_(env), source_(std::move(source))
{
}

CProtectionStatus::~CProtectionStatus()
{
    // The order matters. Disconnecting first stops new change signals from reaching a panel that
    // is being taken down, the workers are joined while the members they use still exist, and only
    // then does the bar list go, whose callback points back at this object.
    connection_.disconnect();
    JoinWorkers();
    bars_.reset();
}

bool CProtectionStatus::CreatePage(CWnd* parent)
{
    if (!Create(kTemplate, parent))
        return false;
    ShowWindow(SW_HIDE);
    return true;
}

unsigned CProtectionStatus::AddBody(unsigned bar, int state, UINT templateId)
{
    const unsigned key = bars_->AddBody(bar, state, templateId);
    // Bodies are recorded in the order they are added, and BodyKey relies on that order to tell
    // two bodies of the same template apart.
    bodies_.push_back({bar, templateId, key});
    return key;
}

unsigned CProtectionStatus::BodyKey(unsigned bar, UINT templateId, bool second) const
{
    bool skipped = false;
    for (const Body& body : bodies_) {
        if (body.bar != bar || body.templateId != templateId)
            continue;
        // The first match is passed over once when the second is asked for. The bases bar holds
        // template 9345 twice, so `second` gives the later one; for a template that occurs once it
        // gives 0, the same as for an unknown template.
        if (second && !skipped) {
            skipped = true;
            continue;
        }
        return body.key;
    }
    return 0;
}

void CProtectionStatus::Select(unsigned bar, UINT templateId, bool second)
{
    bars_->SelectBody(bar, BodyKey(bar, templateId, second));
}

void CProtectionStatus::CreateBars()
{
    int y = kFirstBarY;
    const auto next = [&](const char* title) {
        const unsigned bar = bars_->AddBar(kFirstBarX, y, title);
        y += kBarPitch;
        return bar;
    };
    basesBar_ = next("Virus Bases");
    // Each pair is a template and the icon state its header takes when that body is selected: 0
    // where all is well, 1 where something needs attention. The repeated 9345 is intended, since
    // UpdateVirusBases chooses between the two by whether base updates are enabled.
    for (const auto& [templateId, state] : {std::pair<UINT, int> {9340, 0}, {9341, 0}, {9342, 0}, {9344, 0},
             {9343, 1}, {9345, 1}, {9347, 1}, {9348, 1}, {9345, 1}})
        AddBody(basesBar_, state, templateId);
    levelBar_ = next("Protection Level");
    for (const UINT templateId : {9362u, 9361u, 9360u})
        AddBody(levelBar_, 0, templateId);
    componentsBar_ = next("Protection Components");
    for (const auto& [templateId, state] :
        {std::pair<UINT, int> {9373, 0}, {9370, 1}, {9371, 1}, {9372, 1}})
        AddBody(componentsBar_, state, templateId);
    threatsBar_ = next("Threats");
    for (const auto& [templateId, state] : {std::pair<UINT, int> {9380, 0}, {9381, 1}, {9382, 1}})
        AddBody(threatsBar_, state, templateId);
    statisticsBar_ = next("Statistics");
    AddBody(statisticsBar_, 0, 9330);
}

BOOL CProtectionStatus::OnInitDialog()
{
    // The base class goes first, because the labels, images and bars below are looked up in or
    // attached to a dialog that must already be set up.
    const BOOL result = CVSSkinDialogT<CVSDialog>::OnInitDialog();
    // Each banner's label lies on its image.
    for (const auto& [labelId, imageId] : {std::pair {9301, 9302}, {9304, 9303}}) {
        // Once the label is a child of its image, it appears and disappears with it. That is why
        // RefreshSummary shows and hides just the two images.
        CWnd* label = GetDlgItem(labelId);
        CWnd* image = GetDlgItem(imageId);
        if (label && image) {
            ::SetParent(label->GetSafeHwnd(), image->GetSafeHwnd());
            ::SetWindowPos(label->GetSafeHwnd(), nullptr, 4, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // The list must be stored before CreateBars runs, as both CreateBars and AddBody work through
    // this member, and the body keys looked up below exist only after it.
    bars_ = std::make_unique<CProtectionStatusBarList>(
        this, [this](unsigned bar, int control) { OnBarCommand(bar, control); });
    CreateBars();
    const unsigned statistics = BodyKey(statisticsBar_, 9330);
    bars_->CenterBodyText(statisticsBar_, statistics, 9331);
    bars_->CenterBodyText(statisticsBar_, statistics, 9340);
    bars_->ExpandNow(statisticsBar_);
    if (CWnd* starting = bars_->GetBodyWindow(componentsBar_, BodyKey(componentsBar_, 9371))) {
        // The animated picture lives inside body 9371 and is shown only if both its window and its
        // resource are available; otherwise the body simply appears without it.
        picture_ = std::make_unique<Controls::CPictureEx>();
        if (picture_->CreatePictureWindow(80, 45, 32, 32, 0, starting->GetSafeHwnd(), nullptr)
            && picture_->LoadFromResource(MAKEINTRESOURCE(7134), "GIF")) {
            ::ShowWindow(picture_->Window(), SW_SHOW);
            picture_->Draw();
        }
    }
    // The three result flags start out true, so this first summary shows the fine banner until a
    // status change says otherwise.
    RefreshSummary();
    UpdateVirusBasesInfo();
    SetTimer(kTimer, kPeriod);
    // Connected last, since the handler uses the bars and body keys built above.
    connection_ = list_.CurrentThreatChanged.connect([this](ISystemStatusThreat*) { OnCurrentThreatChanged(); });
    return result;
}

LRESULT CProtectionStatus::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == kTimer) {
            // The exchange returns the earlier value, so a tick that finds a refresh in progress
            // is dropped without waiting; the next one comes 20 seconds later.
            if (!refreshBusy_.exchange(true)) {
                RefreshSummary();
                refreshBusy_ = false;
            }
            return 0;
        }
        break;
    case kUpdateAgainMessage:
        // Works from the flags saved by the latest call, so the repeated run needs no new walk
        // through the list.
        UpdateComponents(fileOff_, mailOff_, scanOff_, coreDown_);
        return 0;
    case kStartEndedMessage:
        if (wParam != 0) {
            // The flag is set before the items are read again, so that UpdateComponents picks the
            // failed-start body 9372 instead of 9370. It is set here, on the window's thread, and
            // not by the worker.
            coreStartFailed_ = true;
            OnCurrentThreatChanged();
        }
        return 0;
    case WM_DESTROY:
        // The timer and the picture are stopped while the window still exists; the message then
        // goes on to the base class.
        KillTimer(kTimer);
        if (picture_)
            picture_->Stop();
        break;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

void CProtectionStatus::UpdateVirusBasesInfo()
{
    const unsigned fine = BodyKey(basesBar_, 9340);
    // A time of 0 means there is no date to show, and the control keeps the text it already has.
    if (const std::int64_t bases = SystemTimeToTime(source_->LastBasesUpdate()); bases != 0)
        bars_->SetBodyText(basesBar_, fine, 9344, FormatDate(bases));
    bars_->SetBodyText(basesBar_, fine, 9345, source_->BasesVersion());
    const bool on = source_->VirusbaseUpdatesEnabled();
    // One of the two links is visible at a time: 9346, which turns base updates on, or 9347, which
    // turns them off.
    bars_->ShowBodyControl(basesBar_, fine, 9346, !on);
    bars_->ShowBodyControl(basesBar_, fine, 9347, on);
}

void CProtectionStatus::OnCurrentThreatChanged()
{
    // Everything starts as "no problem" and is rebuilt from the whole list on each change, so an
    // item missing from the list counts as inactive. For these items active means trouble: an
    // active file monitor item says that the monitor is off.
    bool fileOff = false, mailOff = false, scanOff = false, basesOld = false, coreDown = false, auxDown = false;
    int threats = 0;
    for (ISystemStatusThreat* item = list_.First(); item; item = list_.Next()) {
        const bool active = item->IsActive();
        switch (item->GetId()) {
        case kFileMonitorItem:
            fileOff = active;
            break;
        case kMailMonitorItem:
            mailOff = active;
            break;
        case kDeviceScanItem:
            scanOff = active;
            break;
        case kUpdateItem:
            basesOld = active;
            break;
        case kActiveThreatItem:
            // The count is taken only from an active item of the expected type; in other cases it
            // stays 0 and the threats bar shows its clear state.
            if (auto* counted = dynamic_cast<CSSThreatActiveThreat*>(item); counted && active)
                threats = counted->Count();
            break;
        case kCoreServiceItem:
            coreDown = active;
            break;
        case kAuxServiceItem:
            auxDown = active;
            break;
        default:
            break;
        }
    }
    UpdateComponents(fileOff, mailOff, scanOff, coreDown);
    UpdateThreats(threats);
    UpdateVirusBases(basesOld, auxDown);
    // Comes last because it combines the three results that the calls above have just stored.
    RefreshSummary();
}

void CProtectionStatus::UpdateComponents(bool fileOff, bool mailOff, bool scanOff, bool coreDown)
{
    // Saved before the busy check, so a run that has to be posted again finds these values and not
    // older ones.
    fileOff_ = fileOff;
    mailOff_ = mailOff;
    scanOff_ = scanOff;
    coreDown_ = coreDown;
    if (refreshBusy_.exchange(true)) {
        // Taken by the summary's tick: run again from the queue rather than stay stale.
        PostMessage(kUpdateAgainMessage, 0, 0);
        return;
    }
    const unsigned bar = componentsBar_;
    if (coreDown) {
        // Body 9370 is shown for a stopped core service, and 9372 once an attempt to start it from
        // here has failed.
        Select(bar, coreStartFailed_ ? 9372 : 9370);
    } else {
        Select(bar, 9373);
        const unsigned body = BodyKey(bar, 9373);
        // The controls form pairs, one for "on" and one for "off". With the file monitor off, 9377
        // is hidden and 9380 shown, and clicking 9380 turns it back on in OnBarCommand.
        const std::pair<int, bool> shown[] = {
            {9377, !fileOff}, {9378, !mailOff}, {9379, !scanOff}, {9380, fileOff}, {9381, mailOff}, {9382, scanOff}};
        for (const auto& [control, show] : shown)
            bars_->ShowBodyControl(bar, body, control, show);
    }
    // The core service is not part of this count but still prevents the fine result. With file and
    // mail off and scanning on, the count is 2 and the title is text 9370 followed by text 9372
    // formatted with 2.
    const int off = (fileOff ? 1 : 0) + (mailOff ? 1 : 0) + (scanOff ? 1 : 0);
    componentsFine_ = off == 0 && !coreDown;
    bars_->SetTitle(bar, Text(9370) + (componentsFine_ ? Text(9371) : Shell::FormatCount(Text(9372), off)));
    // Needed after Select, which set the icon from the body's own state: body 9373 carries 0 even
    // when one of its components is off.
    bars_->SetState(bar, componentsFine_ ? 0 : 1);
    refreshBusy_ = false;
}

void CProtectionStatus::UpdateThreats(int count)
{
    const unsigned bar = threatsBar_;
    if (count > 0) {
        const std::string counted = Shell::FormatThreatCount(static_cast<std::uint32_t>(count));
        const int page = source_->CurrentPage();
        // The body depends on whether the user is already on the threats page: 9382 there, 9381
        // elsewhere. The count sits in a different control in each, so the control id alone is
        // enough as a key for the saved patterns.
        const bool onThreatsPage = page == 1 || page == 2;
        const UINT templateId = onThreatsPage ? 9382 : 9381;
        const int control = onThreatsPage ? 9383 : 9382;
        Select(bar, templateId);
        const unsigned body = BodyKey(bar, templateId);
        // The control's own text is kept as the pattern, so a later count fills it anew.
        CWnd* window = bars_->GetBodyWindow(bar, body);
        CWnd* item = window ? window->GetDlgItem(control) : nullptr;
        if (item) {
            // The text has to be read before it is first overwritten, because afterwards the "%s"
            // is gone. With the pattern "%s found", counts of 3 and then 5 give "3 found" and "5
            // found".
            auto pattern = patterns_.find(control);
            if (pattern == patterns_.end())
                pattern = patterns_.emplace(control, bars_->GetBodyText(bar, body, control)).first;
            bars_->SetBodyText(bar, body, control, FillPattern(pattern->second, counted));
        }
        bars_->SetTitle(bar, Text(9380) + counted);
        threatsFine_ = false;
    } else {
        // No separate icon call is needed in this method: Select applies the state given with the
        // body, 0 for 9380 and 1 for the two threat bodies.
        Select(bar, 9380);
        bars_->SetTitle(bar, Text(9380) + Text(9381));
        threatsFine_ = true;
    }
}

void CProtectionStatus::UpdateVirusBases(bool basesOld, bool auxDown)
{
    const unsigned bar = basesBar_;
    // A stopped auxiliary service takes precedence over old bases, so when both are reported only
    // the service problem is shown.
    if (auxDown) {
        Select(bar, auxStartFailed_ ? 9348 : 9347);
        bars_->SetTitle(bar, Text(9340) + Text(9342));
        basesFine_ = false;
    } else if (basesOld) {
        // Chooses the second 9345 body when base updates are enabled and the first when they are
        // turned off.
        Select(bar, 9345, source_->VirusbaseUpdatesEnabled());
        bars_->SetTitle(bar, Text(9340) + Text(9342));
        basesFine_ = false;
        bars_->SetState(bar, 1);
    } else {
        Select(bar, 9340);
        bars_->SetTitle(bar, Text(9340) + Text(9341));
        basesFine_ = true;
        bars_->SetState(bar, 0);
    }
}

void CProtectionStatus::RefreshSummary()
{
    const unsigned bar = statisticsBar_;
    const unsigned body = BodyKey(bar, 9330);
    bars_->SetBodyText(bar, body, 9336, Shell::LoadFormattedString(static_cast<std::uint32_t>(source_->WorkDays())));
    // One bad result is enough to switch the whole summary: the text inside the statistics body,
    // the banner image, the icon and the title all follow this value.
    const bool fine = basesFine_ && componentsFine_ && threatsFine_;
    bars_->ShowBodyControl(bar, body, 9340, fine);
    bars_->ShowBodyControl(bar, body, 9331, !fine);
    if (CWnd* image = GetDlgItem(9302))
        image->ShowWindow(fine ? SW_SHOW : SW_HIDE);
    if (CWnd* image = GetDlgItem(9303))
        image->ShowWindow(fine ? SW_HIDE : SW_SHOW);
    bars_->SetState(bar, fine ? 0 : 1);
    bars_->SetTitle(bar, Text(9330) + Text(fine ? 9331 : 9332));
}

void CProtectionStatus::OnBarCommand(unsigned bar, int control)
{
    // Control ids have a meaning only within their bar: 9380 here would be nothing, but in the
    // components bar it enables a feature. The bar is therefore tested first.
    if (bar == basesBar_) {
        switch (control) {
        case 9345:
        case 9346:
        case 9349:
            source_->SetVirusbaseUpdates(true);
            // Read again at once, so that the visible link changes from "on" to "off" or back.
            UpdateVirusBasesInfo();
            break;
        case 9347:
            source_->SetVirusbaseUpdates(false);
            UpdateVirusBasesInfo();
            break;
        case 9348:
            source_->UpdateBasesNow();
            break;
        case 9350:
            source_->Open(SupportAddress("?from=KVS&state=sserrorauxloading"));
            break;
        case 9373: {
            // This repair runs on the calling thread, unlike the core service's, so its outcome
            // can be asked for right after it.
            list_.FixById(kAuxServiceItem);
            // Whether the auxiliary service came up decides the failed-start body.
            if (!env_.AuxConnected())
                auxStartFailed_ = true;
            // Either item may be absent, which counts as inactive. Only the bases bar and the
            // summary are redone here, not the other bars.
            auto* bases = list_.FindById(kUpdateItem);
            auto* aux = list_.FindById(kAuxServiceItem);
            UpdateVirusBases(bases && bases->IsActive(), aux && aux->IsActive());
            RefreshSummary();
            break;
        }
        default:
            break;
        }
    } else if (bar == levelBar_) {
        env_.PostPage(kFeaturesPage);
    } else if (bar == componentsBar_) {
        switch (control) {
        case 9372:
            StartCoreFromWorker();
            break;
        case 9374:
            source_->Open(SupportAddress("?from=KVS&state=sserrorcoreloading"));
            break;
        case 9377:
        case 9378:
            env_.EnableFeature(control == 9377 ? 1 : 2, false);
            break;
        case 9380:
        case 9381:
            env_.EnableFeature(control == 9380 ? 1 : 2, true);
            break;
        case 9379:
            // Device scanning is switched through a stored setting, whereas the two monitors go
            // through EnableFeature with number 1 or 2.
            SetSettingDword(env_, kDeviceScanOption, kDeviceScanOff);
            break;
        case 9382:
            SetSettingDword(env_, kDeviceScanOption, kDeviceScanOn);
            break;
        default:
            break;
        }
    } else if (bar == threatsBar_) {
        list_.FixById(kActiveThreatItem);
    }
}

void CProtectionStatus::StartCoreFromWorker()
{
    // The window handle is read here so that the worker needs only the plain handle to post its
    // result.
    const HWND self = GetSafeHwnd();
    std::lock_guard lock(workersLock_);
    // Counted before the thread exists, so a wait that begins right after this call cannot see
    // zero too early. The worker lowers the count after posting, so when a wait succeeds the
    // result has already been posted, though perhaps not yet handled.
    ++workersRunning_;
    workers_.emplace_back([this, self] {
        list_.FixById(kCoreServiceItem);
        const bool down = !env_.CoreConnected();
        ::PostMessage(self, kStartEndedMessage, down ? 1 : 0, 0);
        --workersRunning_;
    });
}

bool CProtectionStatus::WaitForStartWorker(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (workersRunning_.load() != 0) {
        // A negative timeout waits without limit, and 0 gives up on the first look if a worker is
        // still running. Peeking without removal lets sent messages be answered while posted ones
        // stay queued.
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
        MSG msg;
        ::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void CProtectionStatus::JoinWorkers()
{
    // Waiting comes before joining: a plain join would block this thread, and a worker whose
    // repair sends a message to one of its windows would never finish.
    WaitForStartWorker(-1);
    std::lock_guard lock(workersLock_);
    for (auto& worker : workers_)
        worker.join();
    workers_.clear();
}

// The program's source

namespace {

// Joins three origins behind one interface: the general status source, the stored settings, and
// the application with its main window. The application is held by reference and must outlive this
// object.
class AppProtectionSource : public IProtectionStatusSource {
public:
    AppProtectionSource(Shell::CVeridanApp& app, std::shared_ptr<IStatusPanelSource> panels)
        : app_(app), panels_(std::move(panels))
    {
    }
    std::string ProgramVersion() override { return panels_->ProgramVersion(); }
    SYSTEMTIME LastBasesUpdate() override { return panels_->LastBasesUpdate(); }
    std::int32_t WorkDays() override { return panels_->WorkDays(); }
    HistoryCounts HistoryStatistics() override { return panels_->HistoryStatistics(); }
    void Open(const std::string& address) override { panels_->Open(address); }
    int CurrentPage() override
    {
        const Shell::CVeridanDlg* window = app_.GetMainDialog();
        // Without a main window the answer is 0, which UpdateThreats treats as not being on the
        // threats page.
        return window ? window->CurrentPageIndex() : 0;
    }
    bool VirusbaseUpdatesEnabled() override { return settings_.GetEnableVirusbaseUpdates(); }
    void SetVirusbaseUpdates(bool on) override { settings_.SetEnableVirusbaseUpdates(on); }
    void UpdateBasesNow() override { Shell::SetUpdateBasesFlag(); }
    std::string BasesVersion() override { return Shell::GetBasesVersionInfo(app_.GetRpcProxy()); }

private:
    Shell::CVeridanApp& app_;
    std::shared_ptr<IStatusPanelSource> panels_;
    Shell::CAppSettings settings_;
};

}  // namespace

std::shared_ptr<IProtectionStatusSource> MakeAppProtectionStatusSource(Shell::CVeridanApp& app)
{
    return std::make_shared<AppProtectionSource>(app, MakeAppStatusPanelSource(app));
}

}  // namespace KorvelAV::Status
