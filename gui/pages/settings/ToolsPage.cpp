/*
 * Hosts four child dialogs behind tab buttons and implements two of them, the tool launcher and
 * the feedback form. The container creates all four in OnInitDialog and afterwards only shows and
 * hides them, so a sub-page keeps its state while another is in front. current_ names the visible
 * one, and its tab button is the disabled one; Select keeps the two in step. Clicks arrive in each
 * dialog's own WindowProc, and the outside work is done through callbacks handed in at
 * construction.
 */
#include "gui/pages/settings/ToolsPage.h"

#include "gui/controls/VSButton.h"
#include "gui/shell/AppSettings.h"
#include "gui/skin/SkinScheme.h"
#include "gui/pages/settings/FileBrowse.h"

using namespace KorvelAV;

namespace {

std::string SkinString(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

// A control that the skin's template lacks is passed over silently.
void EnableItem(HWND dialog, UINT id, bool on)
{
    if (HWND control = ::GetDlgItem(dialog, static_cast<int>(id)))
        ::EnableWindow(control, on ? TRUE : FALSE);
}

}  // namespace

// ---- utilities ----

CUtilsPage::CUtilsPage(Tools tools, CWnd* parent) : CVSSkinDialogT<CVSDialog>(kTemplate, parent), tools_(std::move(tools))
{ }

BOOL CUtilsPage::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    Refresh();
    return TRUE;
}

// The tools are asked for again on each call, so a button follows a tool that appears or goes away
// while the program runs.
void CUtilsPage::Refresh()
{
    // The container may refresh this page when its window was never created.
    if (!m_hWnd)
        return;
    // The callback is tested before the call because calling an empty std::function throws.
    EnableItem(m_hWnd, kTaskManager, tools_.hasTaskManager && tools_.hasTaskManager());
    EnableItem(m_hWnd, kAutorun, tools_.hasAutorun && tools_.hasAutorun());
}

LRESULT CUtilsPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == kTaskManager) {
            // The click counts as handled even when there is no launcher to run.
            if (tools_.launchTaskManager)
                tools_.launchTaskManager();
            return 0;
        }
        if (LOWORD(wParam) == kAutorun) {
            if (tools_.launchAutorun)
                tools_.launchAutorun();
            return 0;
        }
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

// ---- online feedback ----

COnlineFeedbackPage::COnlineFeedbackPage(Services services, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), services_(std::move(services))
{
    // Browse calls this member without a test, so it must not stay empty.
    if (!services_.browse)
        services_.browse = KorvelAV::Settings::BrowseForFileToSend;
}

BOOL COnlineFeedbackPage::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    if (HWND box = Item(kStatistics))
        ::SendMessage(box, BM_SETCHECK,
            services_.settings && services_.settings->GetEnableOnlineStatistics() ? BST_CHECKED : BST_UNCHECKED, 0);
    if (HWND status = Item(kStatus))
        ::ShowWindow(status, SW_HIDE);
    // Depends on the callback alone, not on a path being entered; Send reports an empty path
    // itself.
    EnableItem(m_hWnd, kSend, static_cast<bool>(services_.send));
    return TRUE;
}

// This page has no Apply step: a change of the statistics box is stored as soon as it is reported.
void COnlineFeedbackPage::OnSkinControlNotify(UINT id, LPARAM)
{
    if (id != kStatistics || !services_.settings)
        return;
    HWND box = Item(kStatistics);
    const bool on = box && ::SendMessage(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    // The setter writes the value at once, and only when it changes.
    services_.settings->SetEnableOnlineStatistics(on);
}

void COnlineFeedbackPage::Browse()
{
    const std::string path = services_.browse(m_hWnd, SkinString(kBrowseTitle));
    // An empty path means the user cancelled, and the path already in the edit stays.
    if (!path.empty())
        if (HWND edit = Item(kPath))
            ::SetWindowText(edit, path.c_str());
}

void COnlineFeedbackPage::Send()
{
    HWND edit = Item(kPath);
    std::string path;
    if (edit) {
        const int n = ::GetWindowTextLength(edit);
        // One extra character makes room for the terminator, and the second resize trims to what
        // was really copied. For "a.exe", n is 5, the buffer holds 6, GetWindowText returns 5 and
        // the path ends with 5 characters.
        path.resize(static_cast<std::size_t>(n) + 1);
        path.resize(static_cast<std::size_t>(std::max(0, ::GetWindowText(edit, path.data(), n + 1))));
    }
    if (path.empty()) {
        ShowStatus(kNoFile);
        return;
    }
    if (!services_.send)
        return;
    const bool sent = services_.send(m_hWnd, path);
    ShowStatus(sent ? kSent : kNotSent);
    // The edit is cleared after a failed attempt too, so the user has to pick the file again.
    if (edit)
        ::SetWindowText(edit, "");
}

void COnlineFeedbackPage::ShowStatus(UINT stringId)
{
    if (HWND status = Item(kStatus)) {
        ::SetWindowText(status, SkinString(stringId).c_str());
        ::ShowWindow(status, SW_SHOW);
        ::InvalidateRect(status, nullptr, TRUE);
    }
    // Setting a timer with the same id restarts it, so a second message is shown for its full 6000
    // ms and is not cut short by the first one's timer.
    SetTimer(kStatusTimer, kStatusShownMs, nullptr);
}

LRESULT COnlineFeedbackPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kBrowse) {
            Browse();
            return 0;
        }
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kSend) {
            Send();
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == kStatusTimer) {
            // Window timers repeat until they are killed; this makes it fire once per message.
            KillTimer(kStatusTimer);
            if (HWND status = Item(kStatus))
                ::ShowWindow(status, SW_HIDE);
            return 0;
        }
        break;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

// ---- the container ----

CPageMainAntiSpywareTools::CPageMainAntiSpywareTools(Services services)
    : CVSSkinDialogT<CVSDialog>(kTemplate, nullptr),
      features_(*services.core, services.featuresChanged, services.optionsChanged, this),
      utils_(std::move(services.tools), this),
      feedback_(std::move(services.feedback), this),
      schedule_(std::move(services.schedule), this)
{ }

CPageMainAntiSpywareTools::~CPageMainAntiSpywareTools() = default;

bool CPageMainAntiSpywareTools::CreatePage(CWnd* parent)
{
    if (!Create(kTemplate, parent))
        return false;
    ShowWindow(SW_HIDE);
    return true;
}

BOOL CPageMainAntiSpywareTools::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    // The cast skips a tab whose control is missing or is not an icon button.
    for (int tab = 0; tab < kTabCount; ++tab)
        if (auto* button = dynamic_cast<CVSIconButton*>(GetSkinControl(static_cast<int>(kTabButtons[tab]))))
            button->CreateImageList(kTabBitmaps[tab], kTabImages, true);
    EnableItem(m_hWnd, kTabButtons[0], false);

    features_.Create(CFeaturesPage::kTemplate, this);
    utils_.Create(CUtilsPage::kTemplate, this);
    feedback_.Create(COnlineFeedbackPage::kTemplate, this);
    schedule_.Create(CSchedulePage::kTemplate, this);
    features_.ShowWindow(SW_SHOW);
    // A sub-page whose creation failed has no window and must not be shown or hidden.
    for (CWnd* hidden : {static_cast<CWnd*>(&utils_), static_cast<CWnd*>(&feedback_), static_cast<CWnd*>(&schedule_)})
        if (hidden->m_hWnd)
            hidden->ShowWindow(SW_HIDE);
    current_ = 0;
    // Tab 0 is already current, so this call only refreshes the features and returns before any
    // switching.
    Select(0);
    return TRUE;
}

// Null for an index outside 0 to 3, which makes Select ignore such a tab.
CWnd* CPageMainAntiSpywareTools::SubPage(int tab)
{
    switch (tab) {
    case 0:
        return &features_;
    case 1:
        return &utils_;
    case 2:
        return &feedback_;
    case 3:
        return &schedule_;
    default:
        return nullptr;
    }
}

void CPageMainAntiSpywareTools::Select(int tab)
{
    CWnd* next = SubPage(tab);
    if (!next || !m_hWnd)
        return;
    // Done before the check for the current tab, so that selecting the visible tab again still
    // refreshes it. Feedback and schedule are not refreshed here.
    if (tab == 0)
        features_.Refresh();
    else if (tab == 1)
        utils_.Refresh();
    if (tab == current_)
        return;
    // From tab 0 to tab 2, button 1853 is enabled and the features hidden, then button 1852 is
    // disabled and the feedback shown. current_ changes last because the steps before it still
    // need the old index.
    EnableItem(m_hWnd, kTabButtons[current_], true);
    if (CWnd* previous = SubPage(current_); previous && previous->m_hWnd)
        previous->ShowWindow(SW_HIDE);
    EnableItem(m_hWnd, kTabButtons[tab], false);
    if (next->m_hWnd)
        next->ShowWindow(SW_SHOW);
    current_ = tab;
}

void CPageMainAntiSpywareTools::RefreshCurrent()
{
    if (current_ == 0)
        features_.Refresh();
    else if (current_ == 1)
        utils_.Refresh();
}

void CPageMainAntiSpywareTools::ShowPage() { ShowWindow(SW_SHOW); }

void CPageMainAntiSpywareTools::Refresh() { RefreshCurrent(); }

LRESULT CPageMainAntiSpywareTools::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The buttons are matched by id against kTabButtons, and the position found is the tab index.
    // Other clicks go to the base class.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
        for (int tab = 0; tab < kTabCount; ++tab)
            if (LOWORD(wParam) == kTabButtons[tab]) {
                Select(tab);
                return 0;
            }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}
