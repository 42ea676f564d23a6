/*
 * Moves option values between the core service and a dialog's check boxes and combos. OnInitDialog
 * fills the combos once; Load then runs each time the window is shown and again when the core
 * reconnects, so showing the page replaces edits that were not applied. Edits reach WindowProc or
 * OnSkinControlNotify, which only enable the Apply button. That button's enabled state is the
 * page's one record of pending changes: Load, Apply and a confirmed Reset clear it, and the
 * reconnect handler reads it before reloading.
 */
#include "gui/pages/settings/SettingsPage.h"

#include "gui/controls/VSMessageBox.h"
#include "gui/pages/settings/ProxySettingsDlg.h"
#include "gui/shell/AppSettings.h"
#include "gui/shell/OptionMirror.h"
#include "gui/shell/Utilities.h"
#include "gui/skin/SkinScheme.h"

using namespace KorvelAV;

namespace {

std::string SkinString(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

// The yes/no options of the page's check boxes, in the order Apply writes them after 502.
struct Box {
    UINT id;
    OptionID option;
};
constexpr Box kMiddleBoxes[] = {{CPageMainSettings::kOption7, StoredFlag7}, {CPageMainSettings::kOption9, DeepScan},
    {CPageMainSettings::kOption3, ScanAllFlags}, {CPageMainSettings::kOption503, StoredFlag503},
    {CPageMainSettings::kOption504, StoredFlag504}};

// Combo 2544's items: caption string and the value of option 16.
constexpr std::pair<UINT, int> kDefaultActions[]
    = {{3234, 128}, {3232, 129}, {3233, 132}, {3235, 130}, {138, 4}, {3237, 2}, {3238, 0}};
// Combo 2545's items: caption string and the value of option 19.
constexpr std::pair<UINT, int> kFirewallModes[] = {{35021, 0}, {35022, 1}};

// The options a reset gives their defaults, in its order.
constexpr OptionID kResetOrder[] = {StoredFlag502, StoredFlag7, DeepScan, ScanAllFlags, StoredFlag503, StoredFlag504,
    FileMonitorDefaultAction, FirewallMode, CoreLoaderFlag};

std::string YesNo(bool on) { return on ? "1" : "0"; }

}  // namespace

// Empty callbacks are replaced here, so WindowProc and Reset call both without testing them. The
// default proxy callback keeps its own copy of the core pointer, and with a null one the link does
// nothing.
CPageMainSettings::CPageMainSettings(Services services)
    : CVSSkinDialogT<CVSDialog>(kTemplate, nullptr), services_(std::move(services))
{
    if (!services_.proxySettings)
        services_.proxySettings = [core = services_.core](HWND owner) {
            if (core)
                Settings::RunProxySettingsDialog(owner, *core);
        };
    if (!services_.messageBox)
        services_.messageBox = [](HWND owner, const std::string& text, UINT type) {
            return VSMessageBoxHwnd(owner, text.c_str(), Shell::LoadProductName().c_str(), type);
        };
}

bool CPageMainSettings::CreatePage(CWnd* parent)
{
    if (!Create(kTemplate, parent))
        return false;
    // The page starts hidden; ShowPage makes it visible later, and that is what triggers the first
    // Load.
    ShowWindow(SW_HIDE);
    return true;
}

BOOL CPageMainSettings::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    // The item arrays decay to pointers in this table and lose their lengths, so the loop below
    // picks the count again from the combo's id.
    const std::pair<UINT, const std::pair<UINT, int>*> combos[] = {{kDefaultAction, kDefaultActions}, {kFirewallMode, kFirewallModes}};
    for (const auto& [id, items] : combos)
        if (HWND combo = Item(id)) {
            ::SendMessage(combo, CB_RESETCONTENT, 0, 0);
            const std::size_t count = id == kDefaultAction ? std::size(kDefaultActions) : std::size(kFirewallModes);
            for (std::size_t n = 0; n < count; ++n) {
                // The returned index is used for the item data rather than n, because a sorting
                // combo may insert the string elsewhere. A negative result means that nothing was
                // added.
                const auto at
                    = ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(SkinString(items[n].first).c_str()));
                if (at >= 0)
                    ::SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), items[n].second);
            }
        }
    EnableApply(false);
    return TRUE;
}

void CPageMainSettings::Load()
{
    Gui::CRpcProxy* core = services_.core;
    // Without a connected core every option reads as false, so the boxes show unchecked instead of
    // keeping earlier marks.
    auto option = [core](OptionID id) { return core && core->IsConnected() && Gui::GetSettingBool(*core, id, false); };
    SetChecked(kStartWithComputer, option(StoredFlag502));
    SetChecked(kNoSplash, services_.settings && services_.settings->GetDisableSplashScreen());
    for (const Box& box : kMiddleBoxes)
        SetChecked(box.id, option(box.option));
    SetChecked(kOption21, option(CoreLoaderFlag));
    const bool connected = core && core->IsConnected();
    // The 0 used without a connection is itself an item's value: it selects caption 3238, not the
    // first entry.
    SelectByData(Item(kDefaultAction), connected ? Gui::GetSettingDword(*core, FileMonitorDefaultAction, 0) : 0);
    // Any nonzero mode counts as 1, so a stored 2 also selects the item with value 1.
    SelectByData(Item(kFirewallMode), connected && Gui::GetSettingDword(*core, FirewallMode, 0) != 0 ? 1 : 0);
    EnableApply(false);
}

void CPageMainSettings::Apply()
{
    Gui::CRpcProxy* core = services_.core;
    // With no core the option writes are skipped, while the splash setting and the autorun call
    // still go through.
    auto set = [core](OptionID id, const std::string& value) {
        if (core)
            Shell::SetOptionString(*core, id, value);
    };
    // Read once because the same answer goes to option 502 here and to AutoRunEnable further down.
    const bool start = Checked(kStartWithComputer);
    set(StoredFlag502, YesNo(start));
    // The setter writes the value at once, and only when it changes.
    if (services_.settings)
        services_.settings->SetDisableSplashScreen(Checked(kNoSplash));
    for (const Box& box : kMiddleBoxes)
        set(box.option, YesNo(Checked(box.id)));
    if (HWND combo = Item(kDefaultAction)) {
        const auto at = ::SendMessage(combo, CB_GETCURSEL, 0, 0);
        // With nothing selected the stored action is left as it is; there is no item data to
        // write.
        if (at != CB_ERR)
            set(FileMonitorDefaultAction,
                std::to_string(::SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0)));
    }
    if (services_.aux)
        services_.aux->AutoRunEnable(start);
    HWND mode = Item(kFirewallMode);
    // The index itself stands for the mode, as kFirewallModes lists 0 before 1. Index 1 writes
    // "1"; index 0, no selection and a missing combo all write "0". Reordering that table would
    // break this.
    const auto modeAt = mode ? ::SendMessage(mode, CB_GETCURSEL, 0, 0) : 0;
    set(FirewallMode, modeAt != 0 && modeAt != CB_ERR ? "1" : "0");
    set(CoreLoaderFlag, YesNo(Checked(kOption21)));
    EnableApply(false);
}

void CPageMainSettings::Reset()
{
    // Any answer but Yes, including a closed box, leaves options and pending edits untouched.
    if (services_.messageBox(m_hWnd, SkinString(kResetQuestion), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (services_.core && services_.core->IsConnected())
        for (const OptionID id : kResetOrder)
            Shell::ResetOptionValue(*services_.core, id);
    if (services_.settings)
        services_.settings->SetDisableSplashScreen(false);
    EnableApply(false);
    // The defaults are known only to the service, so the page reads them back after the reset.
    Load();
    services_.messageBox(m_hWnd, SkinString(kResetDone), MB_ICONINFORMATION);
}

// A missing button counts as no pending changes, which lets a reconnect reload the page.
bool CPageMainSettings::ApplyEnabled() const
{
    HWND apply = Item(kApply);
    return apply && ::IsWindowEnabled(apply);
}

// The control's id does not matter: any skinned control that reports a change makes the page
// pending.
void CPageMainSettings::OnSkinControlNotify(UINT, LPARAM) { EnableApply(true); }

LRESULT CPageMainSettings::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // The message still goes on to the base class after loading, hence break and not return.
    case WM_SHOWWINDOW:
        if (wParam)
            Load();
        break;
    case WM_COMMAND:
        // This notification comes from the user's choice only. CB_SETCURSEL does not send it, so
        // Load can set the combos without enabling Apply.
        if (HIWORD(wParam) == CBN_SELENDOK && (LOWORD(wParam) == kDefaultAction || LOWORD(wParam) == kFirewallMode)) {
            EnableApply(true);
            return 0;
        }
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kApply) {
            Apply();
            return 0;
        }
        break;
    case WM_USER + 140:  // a link button's click, wParam its id
        if (wParam == kProxy)
            services_.proxySettings(m_hWnd);
        else if (wParam == kReset)
            Reset();
        return 0;
    case kCoreConnectionMessage:
        // A page first shown while the core was down holds the defaults: it takes the service's
        // values once the core is back, unless the user has changes waiting for Apply.
        if (wParam == 0 && !ApplyEnabled())
            Load();
        return 0;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

bool CPageMainSettings::Checked(UINT id) const
{
    HWND box = Item(id);
    return box && ::SendMessage(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CPageMainSettings::SetChecked(UINT id, bool on)
{
    if (HWND box = Item(id))
        ::SendMessage(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CPageMainSettings::EnableApply(bool on)
{
    if (HWND apply = Item(kApply))
        ::EnableWindow(apply, on ? TRUE : FALSE);
}

// Selects the first item whose data equals the value, or item 0 when none does. For the default
// actions in table order, 129 is found at n = 1 and selects the second item, while 7 matches
// nothing and selects the first.
void CPageMainSettings::SelectByData(HWND combo, LRESULT data)
{
    if (!combo)
        return;
    const auto count = ::SendMessage(combo, CB_GETCOUNT, 0, 0);
    LRESULT select = 0;
    for (LRESULT n = 0; n < count; ++n)
        if (::SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(n), 0) == data) {
            select = n;
            break;
        }
    ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
}
