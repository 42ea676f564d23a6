// The schedule editor on the X11 desktop under a private Xvfb and a window manager, used with
// the real mouse and keyboard through XTEST: the kind box opened by a click and moved with the
// keys, a count typed into its field and stepped with the spin buttons, and the record read out
// afterwards. Skipped where Xvfb or openbox is missing.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/testing/testkit.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSButton.h"
#include "gui/scheduler/SkinScheduler.h"
#include "gui/skin/SkinScheme.h"
#include "platform/ui/screen.h"
#include "platform/ui/x11/desktop.h"
#include "platform/ui/x11/display.h"
#include "platform/ui/x11/testing/windowmanager.h"
#include "platform/ui/x11/testing/xtest.h"
#include "platform/ui/x11/testing/xvfb.h"

namespace {

using korvelav::testing::Eventually;

int g_notices = 0;

LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kSchedChangedMessage) {
        ++g_notices;
        return 0;
    }
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

class X11Editor : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSEX wc {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "X11SchedHost";
        wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
        ::RegisterClassEx(&wc);
        ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
        RegisterControlKit();
    }
    void SetUp() override
    {
        std::string error;
        display_ = ui::x11::Display::Connect(server_.Name().c_str(), &error);
        ASSERT_NE(display_, nullptr) << error;
        ASSERT_TRUE(ui::x11::StartDesktop(display_, &error)) << error;
        input_ = std::make_unique<ui::x11::testing::FakeInput>(server_.Name());
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        g_notices = 0;
    }
    void TearDown() override
    {
        if (host_ && ::IsWindow(host_))
            ::DestroyWindow(host_);
        Pump();
        UnloadSkin();
        ui::x11::StopDesktop();
    }
    void Pump()
    {
        MSG m;
        while (::PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&m);
            ::DispatchMessage(&m);
        }
    }
    bool PumpUntil(const std::function<bool()>& condition)
    {
        return Eventually([&] {
            Pump();
            return condition();
        });
    }
    POINT Centre(HWND control)
    {
        RECT rc {};
        ::GetWindowRect(control, &rc);
        return POINT {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }
    // Clicks the control's centre until `reached` holds. The window manager may still place the
    // host after it took the focus, and the layer hears of the move a moment later; a click
    // that met the old place is made again at the new one.
    bool ClickUntil(HWND control, const std::function<bool()>& reached)
    {
        return Eventually(
            [&] {
                const POINT at = Centre(control);
                input_->Click(at.x, at.y);
                return Eventually(
                    [&] {
                        Pump();
                        return reached();
                    },
                    std::chrono::milliseconds(500));
            },
            std::chrono::seconds(20));
    }
    // The host on the desktop with the editor in it, compact and without kinds 1, 64 and 128,
    // once the window manager has mapped it and it has the focus.
    void Open(CVSSkinScheduler& editor, SCHEDULE_DATA record)
    {
        host_ = ::CreateWindowEx(0, "X11SchedHost", "Schedule", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 200, 200, 440,
            140, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(host_, nullptr);
        editor.SetCompactLayout();
        editor.RemoveKinds(0xC1);
        editor.ExchangeSchedule(&record, FALSE);
        ASSERT_TRUE(editor.Create(CVSSkinScheduler::kTemplateId, CWnd::FromHandle(host_)));
        editor.ShowWindow(SW_SHOW);
        ::ShowWindow(host_, SW_SHOW);
        ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(host_) && ::GetForegroundWindow() == host_; }));
    }
    HWND Item(CVSSkinScheduler& editor, int id) { return ::GetDlgItem(editor.m_hWnd, id); }

    ui::x11::testing::Xvfb server_;
    ui::x11::testing::WindowManager wm_ {server_.Name()};
    std::shared_ptr<ui::x11::Display> display_;
    std::unique_ptr<ui::x11::testing::FakeInput> input_;
    HWND host_ = nullptr;
};

TEST_F(X11Editor, TheMouseAndTheKeysChangeTheKindAndTheCountAndTheRecordFollows)
{
    SCHEDULE_DATA record;
    record.dwKind = SCHED_WEEKLY;
    ::GetLocalTime(&record.stTime);
    record.stStart = record.stTime;
    record.dwHours = record.dwDays = record.dwDayOfMonth = 1;
    record.dwWeeks = 40;
    CVSSkinScheduler editor;
    Open(editor, record);
    HWND kind = Item(editor, CVSSkinScheduler::kKindComboId);
    HWND count = Item(editor, CVSSkinScheduler::kCountEditId);
    HWND spin = Item(editor, CVSSkinScheduler::kCountSpinId);

    // Weekly is the fourth of five entries; one step down with the box open is monthly.
    ASSERT_TRUE(ClickUntil(kind, [&] { return ::GetFocus() == kind; }));
    input_->Key(XKB_KEY_Down);
    input_->Key(XKB_KEY_Return);
    ASSERT_TRUE(PumpUntil([&] { return editor.ShownKind() == SCHED_MONTHLY; })) << editor.ShownKind();
    EXPECT_GE(g_notices, 1) << "the parent heard of the new kind";
    EXPECT_TRUE(::IsWindowVisible(count));

    // A day of month typed over the field's text.
    ASSERT_TRUE(ClickUntil(count, [&] { return ::GetFocus() == count; }));
    input_->Key(XKB_KEY_End);
    for (int i = 0; i < 3; ++i)
        input_->Key(XKB_KEY_BackSpace);
    input_->Key(XKB_KEY_1);
    input_->Key(XKB_KEY_4);
    ASSERT_TRUE(PumpUntil([&] { return editor.WorkingRecord().dwDayOfMonth == 14; }))
        << editor.WorkingRecord().dwDayOfMonth;

    // The spin's upper half steps it on.
    RECT arrows {};
    ::GetWindowRect(spin, &arrows);
    input_->Click((arrows.left + arrows.right) / 2, arrows.top + 3);
    ASSERT_TRUE(PumpUntil([&] { return editor.WorkingRecord().dwDayOfMonth == 15; }))
        << editor.WorkingRecord().dwDayOfMonth;

    // Back to weekly with the keys on the closed box: its 40 weeks are still there.
    ASSERT_TRUE(ClickUntil(kind, [&] { return ::GetFocus() == kind; }));
    input_->Key(XKB_KEY_Up);
    input_->Key(XKB_KEY_Return);
    ASSERT_TRUE(PumpUntil([&] { return editor.ShownKind() == SCHED_WEEKLY; })) << editor.ShownKind();
    char text[16] = {};
    ::GetWindowText(count, text, sizeof text);
    EXPECT_STREQ(text, "40");

    editor.SaveSchedule();
    SCHEDULE_DATA out;
    editor.ExchangeSchedule(&out, TRUE);
    EXPECT_EQ(out.dwKind, SCHED_WEEKLY);
    EXPECT_EQ(out.dwWeeks, 40u);
    EXPECT_EQ(out.dwDayOfMonth, 15u);
    editor.DestroyWindow();
}

}  // namespace
