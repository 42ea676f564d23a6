// An alert on the X11 desktop under a private Xvfb: while another X client's window is active
// and asks for _NET_WM_STATE_FULLSCREEN, the alert opens without taking the focus and is not kept
// above; once that window leaves full screen, the next alert is topmost again.
#include "gui/skin/tests/skin_dialog_fixture.h"

#include <xcb/xcb.h>

#include <string>

#include "common/testing/testkit.h"
#include "gui/pages/base/DlgAlert.h"
#include "platform/ui/x11/desktop.h"
#include "platform/ui/x11/display.h"
#include "platform/ui/x11/testing/client.h"
#include "platform/ui/x11/testing/xvfb.h"

namespace {

using namespace skintest;
using korvelav::testing::Eventually;

// Serves both as the template ID given to the alert and as the dialog ID in the skin definition
// that SetUp loads, so the two uses have to stay equal.
constexpr UINT kAlert = 2940;

// Keeps what the base returned from OnInitDialog so that a test can read it after Create. The
// start value -1 is neither TRUE nor FALSE, so both expectations fail if OnInitDialog never ran.
class Alert : public CDlgAlertEx {
public:
    Alert() : CDlgAlertEx(kAlert, nullptr) { }
    BOOL initResult = -1;
    BOOL OnInitDialog() override { return initResult = CDlgAlertEx::OnInitDialog(); }
};

class X11Alert : public SkinDialogTest {
protected:
    // The connection goes to the private server by its name, not to whatever display the
    // environment names. The desktop starts on that connection, so Connect has to succeed first.
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        std::string error;
        display_ = ui::x11::Display::Connect(server_.Name().c_str(), &error);
        ASSERT_NE(display_, nullptr) << error;
        ASSERT_TRUE(ui::x11::StartDesktop(display_, &error)) << error;
        ASSERT_EQ(Load(FrameBitmaps() + "<dialogs><d id='" + ResId(kAlert)
                      + "' class='CVSDialog' caption='' style='2415919104' left='0' top='0' width='260' height='130'>"
                        "<controls><c id='1890' class='CVSLabel' left='10' top='40' width='120' height='18'/>"
                        "</controls></d></dialogs>"),
            S_OK);
    }
    // Undoes SetUp in reverse: the desktop stops while the display and the server, both members,
    // still exist.
    void TearDown() override
    {
        ui::x11::StopDesktop();
        SkinDialogTest::TearDown();
    }
    // Pumps before each check, because the condition can depend on messages or events that this
    // thread still has to handle. A false result means that the condition did not come true in the
    // time Eventually allows.
    bool PumpUntil(const std::function<bool()>& condition)
    {
        return Eventually([&] {
            driver.Pump();
            return condition();
        });
    }
    // The other program's window: the whole screen, mapped and named the active window.
    xcb_window_t OtherProgram(ui::x11::testing::Client& other)
    {
        xcb_connection_t* c = other.Connection();
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, other.Root(), 0, 0, 1280, 1024, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            other.Screen()->root_visual, 0, nullptr);
        xcb_map_window(c, w);
        // The test writes the root window's active-window property itself, which is normally a
        // window manager's work. Without it the window would cover the screen but would not be
        // announced as the active one.
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, other.Root(), other.Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &w);
        return w;
    }
    // Replaces the window's whole state list. With on set, the list holds one atom; otherwise its
    // length is 0, which leaves the property in place but empty. The closing Sync comes after the
    // change, and so also after the requests that OtherProgram queued on the same connection.
    void SetFullScreen(ui::x11::testing::Client& other, xcb_window_t w, bool on)
    {
        const xcb_atom_t state = other.Atom("_NET_WM_STATE_FULLSCREEN");
        xcb_change_property(other.Connection(), XCB_PROP_MODE_REPLACE, w, other.Atom("_NET_WM_STATE"), XCB_ATOM_ATOM,
            32, on ? 1 : 0, &state);
        other.Sync();
    }

    // Declared before display_, and so destroyed after it: the server outlives the fixture's
    // reference to the connection.
    ui::x11::testing::Xvfb server_;
    std::shared_ptr<ui::x11::Display> display_;
};

TEST_F(X11Alert, AnotherProgramsFullScreenWindowHoldsTheAlertBack)
{
    ui::x11::testing::Client other(server_.Name());
    const xcb_window_t w = OtherProgram(other);
    SetFullScreen(other, w, true);
    // The property change arrives over another client's connection, so the test waits until this
    // side reports it. An alert created sooner could still see the old state.
    ASSERT_TRUE(PumpUntil([] { return IsFullScreenAppActive(); }));
    HWND foreground = ::GetForegroundWindow();
    ASSERT_NE(foreground, nullptr);

    AlertSavedForeground().store(foreground);
    {
        Alert alert;
        ASSERT_TRUE(alert.Create(kAlert));
        driver.Pump();
        // By the Win32 rule, FALSE from OnInitDialog tells the dialog manager not to give the
        // focus to the first control.
        EXPECT_EQ(alert.initResult, FALSE);
        EXPECT_FALSE(::GetWindowLongPtr(alert.m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
        EXPECT_NE(::GetActiveWindow(), alert.m_hWnd);
        alert.DestroyWindow();
    }

    // Out of full screen the same window no longer holds alerts back.
    SetFullScreen(other, w, false);
    ASSERT_TRUE(PumpUntil([] { return !IsFullScreenAppActive(); }));
    {
        // A new object is needed, since the result under test comes from OnInitDialog, which runs
        // when a dialog is created.
        Alert alert;
        ASSERT_TRUE(alert.Create(kAlert));
        driver.Pump();
        EXPECT_EQ(alert.initResult, TRUE);
        EXPECT_TRUE(::GetWindowLongPtr(alert.m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
        alert.DestroyWindow();
    }
    // Clears the saved handle, which is reached through a free function and would otherwise
    // outlast this test.
    AlertSavedForeground().store(nullptr);
}

}  // namespace
