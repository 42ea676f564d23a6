/*
 * Shows the protection features as the core service reports them and sends the user's switches
 * back to it. RefreshNow does all the reading and must run on the window's thread; Refresh is the
 * entry for the two change signals and posts a message when called from elsewhere. A feature
 * switch is followed at once by a fresh read, while a mail or device option is only written.
 * Option numbers outside the known range leave the mail controls as they were.
 */
#include "gui/pages/settings/FeaturesPage.h"

#include <charconv>
#include <optional>

#include "gui/controls/VSCheckBox.h"
#include "gui/shell/OptionMirror.h"
#include "gui/skin/SkinScheme.h"

using namespace KorvelAV;

namespace {

// The device protection mode's items: caption string and item data.
constexpr std::pair<UINT, int> kDeviceModes[] = {{3370, 0}, {3371, 1}, {3372, 2}, {3373, 9}};

// A feature is on unless the service answers none (0) or off (2).
bool IsOn(FeatureStatus status) { return status != 0 && status != 2; }

// The returned string is a temporary at the call sites; its c_str() lasts until the end of the
// full expression, which is long enough for a SendMessage or SetWindowText call.
std::string SkinString(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

// The option as a whole decimal number; nothing when it cannot be read.
std::optional<long long> ReadNumber(Gui::CRpcProxy& core, OptionID id)
{
    const std::string text = Shell::GetOptionString(core, id);
    long long value = 0;
    // from_chars stops at the first character it cannot use without reporting an error, hence the
    // check of the end pointer: "12a" parses as 12 but ends at the "a" and is refused. A value too
    // large for long long comes back as an error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

CFeaturesPage::CFeaturesPage(Gui::CRpcProxy& core, boost::signals2::signal<void()>* featuresChanged,
    boost::signals2::signal<void()>* optionsChanged, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), core_(core), optionsChanged_(optionsChanged)
{
    // This signal can fire before the dialog has a window; Refresh then returns without doing
    // anything, and OnInitDialog makes the first full read.
    if (featuresChanged)
        features_ = featuresChanged->connect([this] { Refresh(); });
}

CFeaturesPage::~CFeaturesPage()
{
    features_.disconnect();
    options_.disconnect();
}

BOOL CFeaturesPage::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    // Until this is set uiThread_ is 0, which is no thread's id, so a Refresh arriving early is
    // posted instead of touching the controls directly.
    uiThread_ = ::GetCurrentThreadId();
    if (HWND combo = Item(kDeviceMode)) {
        ::SendMessage(combo, CB_RESETCONTENT, 0, 0);
        for (const auto& [caption, data] : kDeviceModes) {
            // The stored mode travels as item data because it is not the position: the fourth
            // entry stands for 9, not 3. Both combo box error codes are negative, so a failed
            // insertion gets no data.
            const auto at = ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(SkinString(caption).c_str()));
            if (at >= 0)
                ::SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
        }
    }
    if (optionsChanged_)
        options_ = optionsChanged_->connect([this] { Refresh(); });
    RefreshNow();
    return TRUE;
}

void CFeaturesPage::Refresh()
{
    if (!m_hWnd)
        return;
    // Posting lets the signalling thread go on without waiting for the window; WindowProc then
    // runs RefreshNow on the page's own thread.
    if (::GetCurrentThreadId() != uiThread_) {
        ::PostMessage(m_hWnd, kRefreshMessage, 0, 0);
        return;
    }
    RefreshNow();
}

void CFeaturesPage::RefreshNow()
{
    const FeatureStatus file = core_.GetFeatureStatus(FEATURE_FILE_MONITOR);
    const FeatureStatus mail = core_.GetFeatureStatus(FEATURE_MAIL_MONITOR);
    const FeatureStatus firewall = core_.GetFeatureStatus(FEATURE_FIREWALL);
    const FeatureStatus web = core_.GetFeatureStatus(FEATURE_WEB_FILTER);

    SetFeatureLook(kFileMonitor, IsOn(file));
    SetFeatureLook(kFirewall, IsOn(firewall));
    SetChecked(kWebFilter, IsOn(web));
    // The web filter can be switched only while the firewall is on, yet its box keeps showing its
    // own status: with the firewall at 2 and the filter at 1 it is ticked but disabled.
    Enable(kWebFilter, IsOn(firewall));

    // An unreadable mode or one outside 1 to 3 leaves the radio buttons untouched. Mode 2 clears
    // the first, ticks the second (n is 1, n + 1 is 2) and clears the third.
    if (const auto mode = ReadNumber(core_, MailCheckMode); mode && *mode >= 1 && *mode <= 3) {
        const UINT radios[] = {kMailMode1, kMailMode2, kMailMode3};
        for (int n = 0; n < 3; ++n)
            SetChecked(radios[n], *mode == n + 1);
    }
    const bool mailOn = IsOn(mail);
    for (const UINT id : {kMailMode1, kMailMode2, kMailMode3, kMarkClean})
        Enable(id, mailOn);
    SetFeatureLook(kMailMonitor, mailOn);
    if (const auto mark = ReadNumber(core_, MailMarkClean); mark && (*mark == 0 || *mark == 1))
        SetChecked(kMarkClean, *mark == 1);
    // Both 0 and 2 count as off and disable the mail options, but only 0 also disables the switch
    // itself. With 2 the switch must stay usable, or the user could not turn the monitor on again.
    if (mail == 0)
        for (const UINT id : {kMailMode1, kMailMode2, kMailMode3, kMarkClean, kMailMonitor})
            Enable(id, false);
    else
        Enable(kMailMonitor, true);

    // An unreadable option counts as mode 0, and a mode found in no item falls back to the first
    // entry.
    const long long device = ReadNumber(core_, DeviceProtectionMode).value_or(0);
    if (HWND combo = Item(kDeviceMode)) {
        const auto count = ::SendMessage(combo, CB_GETCOUNT, 0, 0);
        LRESULT select = 0;
        for (LRESULT n = 0; n < count; ++n)
            if (::SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(n), 0) == device) {
                select = n;
                break;
            }
        ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
    }
}

// The box has already changed when this arrives, so Checked gives the wanted state. Reading back
// after EnableFeature returns the box to the service's real status if the switch did not take
// effect.
void CFeaturesPage::OnSkinControlNotify(UINT id, LPARAM)
{
    switch (id) {
    case kFileMonitor:
        core_.EnableFeature(FEATURE_FILE_MONITOR, Checked(id));
        RefreshNow();
        break;
    case kFirewall:
        core_.EnableFeature(FEATURE_FIREWALL, Checked(id));
        RefreshNow();
        break;
    case kWebFilter:
        core_.EnableFeature(FEATURE_WEB_FILTER, Checked(id));
        RefreshNow();
        break;
    case kMailMonitor:
        core_.EnableFeature(FEATURE_MAIL_MONITOR, Checked(id));
        RefreshNow();
        break;
    case kMailMode1:
    case kMailMode2:
    case kMailMode3:
        // A radio button reporting that it was cleared must not write its mode, so only a ticked
        // one counts. The ids are consecutive: 1986 - 1985 + 1 stores "2".
        if (Checked(id))
            Shell::SetOptionString(core_, MailCheckMode, std::to_string(id - kMailMode1 + 1));
        break;
    case kMarkClean:
        Shell::SetOptionString(core_, MailMarkClean, Checked(id) ? "1" : "0");
        break;
    default:
        break;
    }
}

LRESULT CFeaturesPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kRefreshMessage) {
        RefreshNow();
        return 0;
    }
    // Writes the item data of the chosen entry, not its index, matching the lookup in RefreshNow.
    // The message ends here and does not reach the base class.
    if (message == WM_COMMAND && LOWORD(wParam) == kDeviceMode && HIWORD(wParam) == CBN_SELENDOK) {
        HWND combo = Item(kDeviceMode);
        const auto at = combo ? ::SendMessage(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
        if (at != CB_ERR) {
            const auto data = ::SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
            Shell::SetOptionString(core_, DeviceProtectionMode, std::to_string(data));
        }
        return 0;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

void CFeaturesPage::SetFeatureLook(UINT id, bool on)
{
    // Caption, colour and tick are changed together so that they cannot disagree. If the id has no
    // skinned check box, nothing happens.
    auto* box = dynamic_cast<CVSCheckBox*>(GetSkinControl(static_cast<int>(id)));
    if (!box)
        return;
    ::SetWindowText(box->m_hWnd, SkinString(on ? kOnText : kOffText).c_str());
    box->SetTextColor(CSkinScheme::Instance().GetColor(on ? "TEXT_GREEN" : "TEXT_RED"), false);
    box->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
    ::InvalidateRect(box->m_hWnd, nullptr, TRUE);
}

bool CFeaturesPage::Checked(UINT id) const
{
    // A missing control reads as unticked.
    HWND box = Item(id);
    return box && ::SendMessage(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CFeaturesPage::SetChecked(UINT id, bool on)
{
    if (HWND box = Item(id))
        ::SendMessage(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CFeaturesPage::Enable(UINT id, bool on)
{
    if (HWND control = Item(id))
        ::EnableWindow(control, on ? TRUE : FALSE);
}
