// The proxy settings dialog from the sample skin against a core service in process: what it
// loads, which fields the two boxes enable, the validation that must accept every value before
// anything is written, and the ways to close it.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/testing/testkit.h"
#include "fake_core.h"
#include "gui/controls/VSButton.h"
#include "gui/pages/alerts/tests/scripted_dialog.h"
#include "gui/pages/settings/ProxySettingsDlg.h"
#include "gui/skin/tests/skin_dialog_fixture.h"

namespace {

using namespace KorvelAV;
using namespace skintest;
using Dlg = CProxySettingsDlg;

// Drives CProxySettingsDlg through window messages and compares what its controls show with the
// option map and the call log of a core in process. A test fills served_.core->options, opens the
// dialog modeless through Open() or modally through Scripted, acts on it by control id and then
// reads Calls(). Reading the log also empties it, so tests read it once to drop the loading calls
// and again to see their own. Option 8 is the proxy box, 10 the address, 11 the port, 12 the user,
// 13 the password and 14 the type.
class ProxySettingsTest : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        CVSCommonPopupDlgResizingTest::InitPopupSkin(
            1705, 1703, 3056, 3055, 1711, 1603, 1602, 2949, 2516, 1707, 12, 9, 7, 0);
    }
    // Makes a modeless dialog, so that a test can call Save() itself and look at Closed()
    // afterwards. The caller destroys the window before it lets the pointer go.
    std::unique_ptr<Dlg> Open()
    {
        auto dialog = std::make_unique<Dlg>(served_.proxy, nullptr);
        EXPECT_TRUE(dialog->Create(Dlg::kTemplate));
        dialog->ShowSkinnedWindow(SW_SHOW);
        driver.Pump();
        // The result is dropped: calls made while loading would otherwise stand in front of the
        // ones a test compares.
        served_.core->Calls();
        return dialog;
    }
    // A check box's click as the button reports it to its parent.
    void Click(Dlg& d, UINT id)
    {
        // The message carries only the notice and sets no mark, so the tick that Checked() finds
        // later has to come from whatever handles the click.
        HWND box = ::GetDlgItem(d.m_hWnd, static_cast<int>(id));
        d.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(box));
        driver.Pump();
    }
    static bool Enabled(Dlg& d, UINT id) { return ::IsWindowEnabled(::GetDlgItem(d.m_hWnd, static_cast<int>(id))); }
    static bool Checked(Dlg& d, UINT id)
    {
        return ::SendDlgItemMessage(d.m_hWnd, static_cast<int>(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    static std::string Text(Dlg& d, UINT id)
    {
        char buffer[256] = {};
        ::GetWindowText(::GetDlgItem(d.m_hWnd, static_cast<int>(id)), buffer, sizeof buffer);
        return buffer;
    }
    static void SetText(Dlg& d, UINT id, const char* text)
    {
        ::SetWindowText(::GetDlgItem(d.m_hWnd, static_cast<int>(id)), text);
    }
    // Gives the value stored as the selected row's item data, not the row number, or -1 when no
    // row is selected.
    static int TypeData(Dlg& d)
    {
        HWND combo = ::GetDlgItem(d.m_hWnd, Dlg::kType);
        const auto at = ::SendMessage(combo, CB_GETCURSEL, 0, 0);
        return at < 0 ? -1 : static_cast<int>(::SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
    }

    // Members are destroyed in reverse order, so the temporary root exists before the service
    // starts and outlasts it.
    korvelav::testing::TempRoot root_ {"kps"};
    settingstest::ServedCore served_ {"settings-proxy"};
};

TEST_F(ProxySettingsTest, LoadsTheOptionsWithTheirDefaults)
{
    struct Case {
        const char* what;
        std::map<std::int32_t, std::string> options;
        std::string address, port, user, password;
        bool proxy, authentication;
        int type;
    };
    // The authentication box has no option of its own: it is expected ticked with user ann and
    // clear without option 12, even though the proxy is on. Type 7 falls back to 0, and a port
    // that isn't stored shows as 0.
    const Case cases[] = {
        {"nothing stored", {}, "", "0", "", "", false, false, 0},
        {"a proxy with a login",
            {{8, "1"}, {10, "proxy.lan"}, {11, "3128"}, {12, "ann"}, {13, "********"}, {14, "1"}}, "proxy.lan", "3128",
            "ann", "********", true, true, 1},
        {"no user and an unknown type", {{8, "1"}, {10, "p"}, {11, "8080"}, {14, "7"}}, "p", "8080", "", "", true, false,
            0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the whole map, so nothing of the case before remains. It has to come before
        // Open(), because the dialog loads its values while it opens.
        served_.core->options = c.options;
        auto d = Open();
        EXPECT_EQ(Text(*d, Dlg::kAddress), c.address);
        EXPECT_EQ(Text(*d, Dlg::kPort), c.port);
        EXPECT_EQ(Text(*d, Dlg::kUser), c.user);
        EXPECT_EQ(Text(*d, Dlg::kPassword), c.password);
        EXPECT_EQ(Checked(*d, Dlg::kUseProxy), c.proxy);
        EXPECT_EQ(Checked(*d, Dlg::kAuthentication), c.authentication);
        EXPECT_EQ(TypeData(*d), c.type);
        // ES_PASSWORD makes the edit control mask what is typed, whatever text the core delivered.
        EXPECT_TRUE(::GetWindowLongPtr(::GetDlgItem(d->m_hWnd, Dlg::kPassword), GWL_STYLE) & ES_PASSWORD);
        d->DestroyWindow();
    }
}

TEST_F(ProxySettingsTest, TheUserFieldsNeedBothBoxes)
{
    // The option map is still empty, so both boxes start clear and the fields start disabled.
    auto d = Open();
    EXPECT_FALSE(Enabled(*d, Dlg::kAddress));
    EXPECT_FALSE(Enabled(*d, Dlg::kUser));

    Click(*d, Dlg::kAuthentication);
    EXPECT_TRUE(Checked(*d, Dlg::kAuthentication));
    for (const UINT id : {Dlg::kUser, Dlg::kPassword, Dlg::kUserLabel, Dlg::kPasswordLabel, Dlg::kAddress})
        EXPECT_FALSE(Enabled(*d, id)) << id << ": authentication without the proxy box";

    Click(*d, Dlg::kUseProxy);
    for (const UINT id : {Dlg::kAddress, Dlg::kPort, Dlg::kType, Dlg::kAddressLabel, Dlg::kPortLabel, Dlg::kTypeLabel,
             Dlg::kUser, Dlg::kPassword, Dlg::kUserLabel, Dlg::kPasswordLabel})
        EXPECT_TRUE(Enabled(*d, id)) << id;

    // Clearing authentication takes back only the login fields; the address depends on the proxy
    // box alone.
    Click(*d, Dlg::kAuthentication);
    EXPECT_FALSE(Enabled(*d, Dlg::kUser));
    EXPECT_FALSE(Enabled(*d, Dlg::kPassword));
    EXPECT_TRUE(Enabled(*d, Dlg::kAddress));
}

TEST_F(ProxySettingsTest, SavingValidatesEveryValueInOrderThenWritesThemAll)
{
    served_.core->options = {{8, "1"}, {10, "proxy.lan"}, {11, "3128"}, {12, "ann"}, {13, "********"}, {14, "0"}};
    {
        SCOPED_TRACE("unchanged: the placeholder goes back for the core to keep the password");
        auto d = Open();
        EXPECT_TRUE(d->Save());
        // Five checks run before the first write, so a refusal can't leave half of the values
        // stored. Option 8 is written last and isn't validated.
        EXPECT_EQ(served_.core->Calls(),
            "ValidateOption(10,proxy.lan) ValidateOption(11,3128) ValidateOption(12,ann) ValidateOption(13,********) "
            "ValidateOption(14,0) SetOption(10,proxy.lan) SetOption(11,3128) SetOption(12,ann) SetOption(13,********) "
            "SetOption(14,0) SetOption(8,1)");
        EXPECT_EQ(d->Closed(), IDOK);
        d->DestroyWindow();
    }
    {
        SCOPED_TRACE("authentication cleared, an empty port, the second type");
        // This dialog loads what the first one saved: user ann ticks the authentication box, and
        // the single click below clears it.
        auto d = Open();
        Click(*d, Dlg::kAuthentication);
        SetText(*d, Dlg::kPort, "");
        ::SendDlgItemMessage(d->m_hWnd, Dlg::kType, CB_SETCURSEL, 1, 0);
        EXPECT_TRUE(d->Save());
        // The empty port goes out as 0 and row 1 of the type list as 1. User and password are
        // still validated and written, but as empty strings.
        EXPECT_EQ(served_.core->Calls(),
            "ValidateOption(10,proxy.lan) ValidateOption(11,0) ValidateOption(12,) ValidateOption(13,) "
            "ValidateOption(14,1) SetOption(10,proxy.lan) SetOption(11,0) SetOption(12,) SetOption(13,) "
            "SetOption(14,1) SetOption(8,1)");
        EXPECT_EQ(served_.core->options[12], "");
        EXPECT_EQ(served_.core->options[13], "") << "the password stays only while authentication is ticked";
        d->DestroyWindow();
    }
}

TEST_F(ProxySettingsTest, ARefusedValueWritesNothingAndKeepsTheDialogOpen)
{
    served_.core->options = {{8, "1"}, {10, "proxy.lan"}, {11, "3128"}};
    served_.core->refused = {11};
    // Scripted runs the script inside DoModal() and returns kStillOpen when the dialog hasn't
    // closed itself by the end.
    alerttest::Scripted<Dlg> d(served_.proxy, nullptr);
    std::string calls;
    d.script = [&](Dlg& dialog) {
        // Loading takes place inside DoModal(), so the log has to be emptied here and not before
        // the call.
        served_.core->Calls();
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(Dlg::kOk, BN_CLICKED), 0);
        calls = served_.core->Calls();
    };
    EXPECT_EQ(d.DoModal(), alerttest::kStillOpen);
    // The address passes, the port is refused, and options 12 to 14 are never asked about.
    EXPECT_EQ(calls, "ValidateOption(10,proxy.lan) ValidateOption(11,3128)") << "the first refusal stops the save";

    served_.core->refused.clear();
    d.script = [&](Dlg& dialog) {
        served_.core->Calls();
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(Dlg::kOk, BN_CLICKED), 0);
        calls = served_.core->Calls();
    };
    // The same dialog object runs modally a second time; with the refusal lifted, OK saves and
    // closes it.
    EXPECT_EQ(d.DoModal(), IDOK);
    // Option 8 is the last write, so finding it shows that the save ran to its end.
    EXPECT_NE(calls.find("SetOption(8,1)"), std::string::npos);

    served_.proxy.Disconnect();
    auto offline = Open();
    EXPECT_FALSE(offline->Save()) << "without the core nothing is accepted";
    // A result of 0 means that the dialog hasn't ended, unlike the IDOK after a successful save.
    EXPECT_EQ(offline->Closed(), 0);
    offline->DestroyWindow();
}

TEST_F(ProxySettingsTest, EveryCancelEndsWithoutWriting)
{
    served_.core->options = {{8, "1"}, {10, "proxy.lan"}};
    struct Case {
        const char* what;
        std::function<void(Dlg&)> close;
    };
    // The two commands are sent and take effect within the script. The caption button and Escape
    // are only posted, so the modal run has to handle them once the script has returned.
    const Case cases[] = {
        {"button 7196", [](Dlg& d) { d.SendMessage(WM_COMMAND, MAKEWPARAM(Dlg::kCancel, BN_CLICKED), 0); }},
        {"command 1917", [](Dlg& d) { d.SendMessage(WM_COMMAND, MAKEWPARAM(Dlg::kCancelCommand, BN_CLICKED), 0); }},
        {"the close caption button", [](Dlg& d) { d.CloseBtn().PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(2, 2)); }},
        {"Escape", [](Dlg& d) { ::PostMessage(::GetDlgItem(d.m_hWnd, Dlg::kAddress), WM_KEYDOWN, VK_ESCAPE, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alerttest::Scripted<Dlg> d(served_.proxy, nullptr);
        d.script = [&](Dlg& dialog) {
            served_.core->Calls();
            // The edit gives the dialog something to lose: a cancel that saved would show up in
            // the log and in option 10.
            SetText(dialog, Dlg::kAddress, "other.lan");
            c.close(dialog);
        };
        EXPECT_EQ(d.DoModal(), IDCANCEL);
        // The script emptied the log before closing, so even a validation call would fail this
        // check.
        EXPECT_EQ(served_.core->Calls(), "");
    }
    EXPECT_EQ(served_.core->options[10], "proxy.lan");
}

}  // namespace
