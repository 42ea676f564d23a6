// The firewall's connection question from the sample skin, driven modally: what it shows for the
// notification's fields, its four answers and the rule editor's, the keys, clicks, hover and
// time that must not answer, the close at the program's end, and its reference picture.
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "gui/pages/alerts/tests/scripted_dialog.h"

#include <functional>
#include <thread>
#include <vector>

#include "gui/controls/VSButton.h"
#include "gui/pages/alerts/AlertWindows.h"
#include "gui/pages/alerts/FirewallAlerts.h"
#include "gui/pages/base/SkinLookups.h"
#include "gui/shell/Utilities.h"
#include "gui/skin/SkinScheme.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace skintest;

using alerttest::kStillOpen;
using alerttest::WM_RUN_SCRIPT;

using Question = alerttest::Scripted<CDlgAlertFirewall>;

// Returns a baseline by value, so a test can change one or two fields on its own copy. The other
// fields keep values whose shown form the tests know.
KorvelAV::FwNotification Notification()
{
    KorvelAV::FwNotification n;
    n.id = 5;
    // Direction 0 leaves the fourth mode's link enabled. The cases that set 1 expect it disabled.
    n.direction = 0;
    // Protocol 1 is shown as "TCP/IP"; the case that sets 2 expects "UDP".
    n.protocol = 1;
    n.address = "203.0.113.7";
    n.port = 443;
    n.processId = 4242;
    // The dialog shows the last part of this path as the file name, here "firefox-esr", while the
    // rule editor's request carries the path whole.
    n.processPath = "/usr/lib/firefox-esr/firefox-esr";
    // The signer's line needs both this flag and a name in appSignedBy. With either one gone it
    // reads "-//-".
    n.isExeSigned = true;
    n.appDisplayName = "Web browser";
    n.appSignedBy = "Debian";
    n.appId = 12;
    return n;
}

// Reads a control by its id. A control that doesn't exist gives an empty string, so a wrong id
// shows up as a failed comparison. Text past 255 characters would be cut by the buffer.
std::string Text(HWND dialog, UINT id)
{
    char text[256] = "";
    if (HWND w = ::GetDlgItem(dialog, static_cast<int>(id)))
        ::GetWindowText(w, text, sizeof text);
    return text;
}

// The point is in screen coordinates, as GetWindowRect gives them, and goes to the driver's clicks
// unchanged.
POINT CentreOf(HWND w)
{
    RECT r {};
    ::GetWindowRect(w, &r);
    return POINT {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The main window: answers the rule editor request with `editorAnswer` and keeps the request.
struct MainWindow {
    // Static, because the window procedure below is a lambda without captures and has no instance
    // to ask. Set it before the dialog runs, since the message arrives inside the modal loop.
    static inline LRESULT editorAnswer = IDCANCEL;
    // Static for the same reason, so entries would outlive one MainWindow; the constructor and the
    // case loop both clear it.
    static inline std::vector<FirewallRuleEditRequest> requests;
    HWND hwnd = nullptr;
    MainWindow()
    {
        requests.clear();
        WNDCLASSEX wc {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == WM_MAIN_EDIT_APPLICATION_RULES) {
                // The message carries only a pointer to the sender's request, so the request is
                // copied here to be examined after the dialog has ended.
                requests.push_back(*reinterpret_cast<FirewallRuleEditRequest*>(lp));
                // This is the editor's result as the dialog sees it: IDOK for saved rules,
                // IDCANCEL for dropped ones.
                return editorAnswer;
            }
            return ::DefWindowProc(w, m, wp, lp);
        };
        wc.lpszClassName = "FirewallTestMain";
        ::RegisterClassEx(&wc);
        hwnd = ::CreateWindowEx(0, "FirewallTestMain", "main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // The shell has to know this window before a question opens, because the rule editor's
        // message is expected to arrive here.
        KorvelAV::Shell::SetMainWindow(hwnd);
    }
    ~MainWindow()
    {
        // The shell forgets the handle before the window is destroyed, so it never holds a dead
        // one.
        KorvelAV::Shell::SetMainWindow(nullptr);
        ::DestroyWindow(hwnd);
    }
};

// Gives each test the sample skin, a fixed screen and a pointer parked in the corner, so that
// positions, hover and the reference picture don't depend on the machine or on an earlier test.
class FirewallAlerts : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        // If the skin doesn't load, the assertion ends SetUp and the test body is skipped, so no
        // dialog is built without its skin.
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        ui::SetScreenSize(1280, 1024);
        // The work area is 30 pixels shorter than the 1024-pixel screen, as if a taskbar lay along
        // the bottom edge.
        ui::SetWorkArea(RECT {0, 0, 1280, 994});
        ::SetCursorPos(0, 0);
    }
    void TearDown() override
    {
        // The work area is set back to an empty rectangle before the base fixture tears down, so
        // the value from SetUp doesn't stay behind.
        ui::SetWorkArea(RECT {});
        SkinDialogTest::TearDown();
    }
};

// Every case opens a fresh modal question, reads its controls from the script while the window
// exists, and compares after the loop has ended. None of the scripts answers, so the block default
// is checked for each variation too.
TEST_F(FirewallAlerts, TheQuestionShowsTheNotificationWithItsSafeDefaults)
{
    struct Case {
        const char* name;
        std::function<void(KorvelAV::FwNotification&)> change;
        const char* address;
        const char* signer;
        const char* protocol;
        // Whether the fourth mode's link is enabled; it is false only in the incoming case.
        bool fourthMode;
    };
    // Each row differs from the baseline in one respect, apart from the second, which changes
    // direction and protocol at once. The "%s%n%d" address must appear letter for letter, which
    // fails if the text is ever used as a format string instead of an argument.
    const Case cases[] = {
        {"as it comes", [](KorvelAV::FwNotification&) {}, "Remote address: 203.0.113.7", "Debian", "TCP/IP", true},
        {"no address", [](KorvelAV::FwNotification& n) { n.address.clear(); }, "Remote address: unknown", "Debian",
            "TCP/IP", true},
        {"incoming, UDP", [](KorvelAV::FwNotification& n) { n.direction = 1, n.protocol = 2; },
            "Remote address: 203.0.113.7", "Debian", "UDP", false},
        {"no signer", [](KorvelAV::FwNotification& n) { n.appSignedBy.clear(); }, "Remote address: 203.0.113.7", "-//-",
            "TCP/IP", true},
        {"a signer never checked", [](KorvelAV::FwNotification& n) { n.isExeSigned = false; },
            "Remote address: 203.0.113.7", "-//-", "TCP/IP", true},
        {"an address of format characters", [](KorvelAV::FwNotification& n) { n.address = "%s%n%d"; },
            "Remote address: %s%n%d", "Debian", "TCP/IP", true},
    };
    for (const Case& c : cases) {
        KorvelAV::FwNotification n = Notification();
        c.change(n);
        Question q(n);
        bool fourth = false, iconShown = false;
        std::string address, signer, protocol, file;
        // The controls exist only while the modal loop runs, so the script copies their state into
        // locals that outlive the window.
        q.script = [&](Question& self) {
            address = Text(self.m_hWnd, CDlgAlertFirewall::kAddress);
            signer = Text(self.m_hWnd, CDlgAlertFirewall::kSigner);
            protocol = Text(self.m_hWnd, CDlgAlertFirewall::kProtocol);
            file = Text(self.m_hWnd, CDlgAlertFirewall::kFileName);
            fourth = ::IsWindowEnabled(::GetDlgItem(self.m_hWnd, CDlgAlertFirewall::kFourthMode)) != FALSE;
            // STM_GETICON returns the handle of the static control's icon, or 0 when it has none.
            iconShown = ::SendDlgItemMessage(self.m_hWnd, CDlgAlertFirewall::kDirectionIcon, STM_GETICON, 0, 0) != 0;
        };
        // kStillOpen means that the script came to its end with the question unanswered.
        EXPECT_EQ(q.DoModal(), kStillOpen) << c.name;
        EXPECT_EQ(address, c.address) << c.name;
        EXPECT_EQ(signer, c.signer) << c.name;
        EXPECT_EQ(protocol, c.protocol) << c.name;
        EXPECT_EQ(file, "firefox-esr") << c.name;
        EXPECT_EQ(fourth, c.fourthMode) << c.name;
        EXPECT_TRUE(iconShown) << c.name;
        EXPECT_TRUE(q.AppIconIsBuiltIn()) << c.name << ": no icon bytes, the built-in icon";
        EXPECT_NE(q.AppIcon(), nullptr) << c.name;
        // The modal result and the answer are separate: the loop ended with kStillOpen, yet
        // Answer() already says 2. A question that goes away without a click therefore blocks.
        EXPECT_EQ(q.Answer(), 2) << c.name << ": unanswered is blocked";
    }
    // Bytes that are no icon fall back to the built-in one as well.
    KorvelAV::FwNotification n = Notification();
    n.appIcon = "not an icon at all";
    Question q(n);
    q.DoModal();
    EXPECT_TRUE(q.AppIconIsBuiltIn());
}

// For a link that closes the question, the modal result and Answer() are the same number, such as
// 4 and 4 for the fourth mode. Where the question stays open, the result is kStillOpen and the
// answer stays at 2.
TEST_F(FirewallAlerts, EachLinkAnswersItsModeAndTheRuleEditorOnlyWhenSaved)
{
    // Declared before the loop so that the window is there for every question that may send it the
    // editor's message.
    MainWindow main;
    struct Case {
        const char* name;
        UINT link;
        int direction;
        // What the main window returns for the rule editor. It matters only in the two rules
        // cases; in the others no request may arrive at all.
        LRESULT editor;
        INT_PTR result;
        int answer;
    };
    const Case cases[] = {
        {"allow", CDlgAlertFirewall::kAllow, 0, IDCANCEL, 1, 1},
        {"block", CDlgAlertFirewall::kBlock, 0, IDCANCEL, 2, 2},
        {"fourth mode", CDlgAlertFirewall::kFourthMode, 0, IDCANCEL, 4, 4},
        {"fourth mode, incoming", CDlgAlertFirewall::kFourthMode, 1, IDCANCEL, kStillOpen, 2},
        {"rules saved", CDlgAlertFirewall::kRules, 0, IDOK, 3, 3},
        {"rules cancelled", CDlgAlertFirewall::kRules, 0, IDCANCEL, kStillOpen, 2},
    };
    for (const Case& c : cases) {
        MainWindow::editorAnswer = c.editor;
        // Emptied for each case, so the count of one below can't include a request from the case
        // before.
        MainWindow::requests.clear();
        KorvelAV::FwNotification n = Notification();
        n.direction = c.direction;
        // With no address the rule must carry the word "unknown", the same word the dialog shows,
        // rather than an empty string.
        n.address.clear();
        Question q(n);
        q.script = [&](Question& self) {
            // A real click at the link's centre is used, so a disabled link is tested as the user
            // meets it: the incoming fourth mode gets the click and gives no answer.
            driver.Click(CentreOf(::GetDlgItem(self.m_hWnd, static_cast<int>(c.link))));
        };
        EXPECT_EQ(q.DoModal(), c.result) << c.name;
        EXPECT_EQ(q.Answer(), c.answer) << c.name;
        // Only the rules link may reach the main window. The other cases end here, with proof that
        // nothing was sent.
        if (c.link != CDlgAlertFirewall::kRules) {
            EXPECT_TRUE(MainWindow::requests.empty()) << c.name;
            continue;
        }
        // Must stop the test on failure, because the next line takes the first element.
        ASSERT_EQ(MainWindow::requests.size(), 1u) << c.name;
        const FirewallRuleEditRequest& r = MainWindow::requests[0];
        EXPECT_EQ(r.application.id, 12);
        EXPECT_EQ(r.application.path, "/usr/lib/firefox-esr/firefox-esr");
        // The request proposes mode 3 before the editor has answered, so the cancelled case
        // expects it too. Only IDOK turns it into the question's answer.
        EXPECT_EQ(static_cast<int>(r.application.mode), 3);
        EXPECT_EQ(r.application.friendlyName, "Web browser");
        EXPECT_EQ(r.rule.id, -1);
        // The direction follows the notification, so a rule is proposed for the side the
        // connection came from.
        EXPECT_EQ(r.rule.direction, c.direction);
        EXPECT_EQ(r.rule.protocol, 1);
        EXPECT_EQ(r.rule.addresses, "unknown");
        // The notification's number 443 becomes text, since the rule keeps its ports as a string.
        EXPECT_EQ(r.rule.ports, "443");
        EXPECT_TRUE(r.rule.isEnabled && r.rule.allow);
    }
}

// Tries in one open question everything that might close it, then expects the loop to end with
// kStillOpen and the answer to be 2. The notices of this module close by themselves or on a click;
// a question must not.
TEST_F(FirewallAlerts, NoKeyClickHoverOrWaitAnswersTheQuestion)
{
    Question q(Notification());
    q.script = [&](Question& self) {
        RECT r {};
        ::GetWindowRect(self.m_hWnd, &r);
        // A spot 6 pixels inside the right edge and 36 below the top, meant to hit the dialog
        // itself and none of its links.
        const POINT bare {r.right - 6, r.top + 36};
        driver.MoveTo(bare);
        driver.Click(bare);
        // Thirty seconds pass with the pointer over the window and thirty more after it has left,
        // because a timed close could be held back by the hover.
        driver.Advance(30000);
        driver.MoveTo(POINT {2, 2});
        self.SendMessage(WM_MOUSELEAVE);
        driver.Advance(30000);
        // The keys are routed through the dialog, where a standard dialog would turn Escape and
        // Enter into cancel and OK. Without this step the test might pass only because the keys
        // never got there.
        driver.RouteThrough(self.m_hWnd);
        driver.Key(VK_ESCAPE);
        driver.Key(VK_RETURN);
        driver.RouteThrough(nullptr);
        // WM_CLOSE would end an ordinary dialog, so it has to be ignored as well.
        self.SendMessage(WM_CLOSE);
        // Checked inside the script, as the window's opacity can be read only while it is open;
        // 255 is fully opaque.
        EXPECT_EQ(self.Alpha(), 255) << "it never fades";
        EXPECT_TRUE(::IsWindowVisible(self.m_hWnd));
    };
    EXPECT_EQ(q.DoModal(), kStillOpen);
    EXPECT_EQ(q.Answer(), 2);
}

// AlertFirewall blocks this thread in its modal loop, so the close has to come from a second
// thread. That thread waits until the window is published and then closes it, and the waiting call
// must return 2.
TEST_F(FirewallAlerts, TheProgramsEndClosesTheOpenQuestionAsBlocked)
{
    KorvelAV::Gui::CFirewallAlertWindows windows;
    std::atomic<bool> sawOpen {false};
    // Declared after the two objects it uses, so the jthread is joined before either is destroyed,
    // even if the test leaves early.
    std::jthread closer([&] {
        // Closing before the window exists would test only a refused question, so the thread
        // yields until there is a handle.
        while (!CurrentAlertWindow().load())
            std::this_thread::yield();
        sawOpen = true;
        windows.CloseOpenAlert();
    });
    EXPECT_EQ(static_cast<int>(windows.AlertFirewall(Notification())), 2);
    // Joined before the second call, so CloseOpenAlert has returned by then and no other thread
    // could close a new question.
    closer.join();
    EXPECT_TRUE(sawOpen.load());
    // The close is lasting: the same object now answers 2 by itself. No thread is left to close a
    // window, so the call can return only if it doesn't wait for a user.
    EXPECT_EQ(static_cast<int>(windows.AlertFirewall(Notification())), 2) << "no further question opens";
}

TEST_F(FirewallAlerts, TheQuestionMatchesItsReference)
{
    CDlgAlertFirewall q(Notification());
    // Created modeless, so the test keeps control and can take the picture without running a modal
    // loop.
    ASSERT_TRUE(q.Create(CDlgAlertFirewall::kTemplate));
    q.ShowSkinnedWindow(SW_SHOW);
    // The window is put in its inactive state, so the picture doesn't depend on whether it got the
    // activation when shown.
    q.SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_TRUE(ui::testing::MatchesReference(
        Shot(q.m_hWnd), std::string(KORVELAV_ALERTS_TEST_DIR) + "/reference/firewall_question.png"));
    q.DestroyWindow();
}

// The bytes of an icon resource: a 32 by 32 image of one colour, 24 bits, and an empty mask.
std::string IconResource(COLORREF colour)
{
    BITMAPINFOHEADER h {};
    h.biSize = sizeof h;
    h.biWidth = 32;
    // The header of an icon image counts the colour rows and the mask rows together, so 32 rows of
    // picture are declared as 64.
    h.biHeight = 64;
    h.biPlanes = 1;
    h.biBitCount = 24;
    std::string out(reinterpret_cast<const char*>(&h), sizeof h);
    // A row is 32 * 3 = 96 bytes, already a multiple of four, so the rows need no padding. Another
    // width might need some.
    for (int i = 0; i < 32 * 32; ++i) {
        // A 24-bit bitmap stores blue, green, red, the reverse of the order of RGB().
        out.push_back(static_cast<char>(GetBValue(colour)));
        out.push_back(static_cast<char>(GetGValue(colour)));
        out.push_back(static_cast<char>(GetRValue(colour)));
    }
    // The mask has one bit per pixel, so 4 bytes per row and 128 for 32 rows. Zero bits leave
    // every pixel of the image opaque.
    out.append(32 * 4, '\0');
    return out;
}

// Follows the icon from its bytes, through the application's settings, to the notice and its skin
// label, and checks at each stage whether it is the application's own or the built-in one.
TEST_F(FirewallAlerts, TheNoticeShowsTheApplicationsIconOrTheBuiltInOneOnItsStatesBackground)
{
    // Installed before any settings object is built, since the icons asked for below are expected
    // to come from these resources; taken out again at the end.
    KorvelAV::Gui::SetFirewallResources(std::make_shared<CAlertFirewallResources>());
    struct Case {
        const char* name;
        std::string icon;
        int mode;
        UINT background;
        bool own;
    };
    const Case cases[] = {
        {"its own icon, allowed", IconResource(RGB(200, 40, 40)), 1, CDlgAlertFirewallRule::kAllowedBackground, true},
        {"no icon, blocked", "", 2, CDlgAlertFirewallRule::kBlockedBackground, false},
        {"bytes that are no icon", "not an icon", 1, CDlgAlertFirewallRule::kAllowedBackground, false},
    };
    for (const Case& c : cases) {
        KorvelAV::FwApplication info;
        info.id = 12;
        info.path = "/usr/bin/curl";
        info.friendlyName = "curl";
        info.icon = c.icon;
        info.mode = static_cast<KorvelAV::FwApplicationMode>(c.mode);
        KorvelAV::Gui::CFirewallSettings application(info, false);
        // The cast tells the two kinds of icon apart: it gives null unless the bytes became an
        // icon of the application's own.
        const auto* own = dynamic_cast<const CFirewallHIcon*>(application.GetIcon().get());
        // Has to stop the test on failure, because the handle is read through this pointer when
        // the case expects an own icon.
        ASSERT_EQ(own != nullptr, c.own) << c.name;
        CDlgAlertFirewallRule notice(application);
        ASSERT_TRUE(notice.Create(CDlgAlertFirewallRule::kTemplate));
        EXPECT_NE(notice.Icon(), nullptr) << c.name;
        EXPECT_EQ(notice.IconIsBuiltIn(), !c.own) << c.name;
        if (c.own) {
            // The handles must be equal, so the notice shows the very icon held by the settings
            // and not merely some icon.
            EXPECT_EQ(notice.Icon(), own->Handle()) << c.name;
        }
        CVSLabel* label = nullptr;
        ASSERT_TRUE(GetSkinLabel(&notice, static_cast<int>(CDlgAlertFirewallRule::kIcon), &label));
        // Checked on the label too, because a notice could hold the right icon and never pass it
        // on to the control that draws it.
        EXPECT_EQ(label->Icon(), notice.Icon()) << c.name;
        EXPECT_EQ(notice.FrameBackground(), CSkinScheme::Instance().GetImageBitmap(MAKEINTRESOURCE(c.background)))
            << c.name;
        notice.DestroyWindow();
    }
    KorvelAV::Gui::SetFirewallResources(nullptr);
}

// Modes 1 and 3 read as allowed and only 2 as blocked, so an application with saved rules gets the
// same line as one simply allowed. The notice is modeless here and the driver's clock takes it
// through its whole life.
TEST_F(FirewallAlerts, TheApplicationNoticeTellsAllowedOrBlockedAndFades)
{
    struct Case {
        int mode;
        const char* state;
    };
    for (const Case& c : {Case {1, "The application was allowed to connect"}, Case {3, "The application was allowed to connect"},
             Case {2, "The application was blocked"}}) {
        KorvelAV::FwApplication info;
        info.id = 12;
        info.path = "/usr/bin/curl";
        info.friendlyName = "curl";
        info.mode = static_cast<KorvelAV::FwApplicationMode>(c.mode);
        KorvelAV::Gui::CFirewallSettings application(info, false);
        CDlgAlertFirewallRule notice(application);
        ASSERT_TRUE(notice.Create(CDlgAlertFirewallRule::kTemplate));
        EXPECT_EQ(Text(notice.m_hWnd, CDlgAlertFirewallRule::kState), c.state) << c.mode;
        EXPECT_EQ(Text(notice.m_hWnd, CDlgAlertFirewallRule::kFileName), "curl");
        EXPECT_EQ(Text(notice.m_hWnd, CDlgAlertFirewallRule::kPath), "/usr/bin/curl");
        // After ten seconds the notice must have begun to fade but need not be gone.
        driver.Advance(10000);
        EXPECT_TRUE(notice.Fading()) << c.mode;
        // Another 2200 milliseconds cover the fade, after which the notice reports IDOK as if it
        // had been confirmed.
        driver.Advance(11 * 200);
        EXPECT_EQ(notice.Closed(), IDOK) << c.mode;
        notice.DestroyWindow();
    }
}

}  // namespace
