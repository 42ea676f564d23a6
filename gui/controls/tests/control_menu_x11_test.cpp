// A skinned popup menu on the X11 desktop under a private Xvfb: a click through XTEST on an
// owner-drawn item of a menu the manager skins ends the menu with that item's command.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/testing/testkit.h"
#include "gui/controls/SkinMenuMgr.h"
#include "gui/controls/VSPopupMenu.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/menu.h"
#include "platform/ui/x11/desktop.h"
#include "platform/ui/x11/display.h"
#include "platform/ui/x11/testing/xtest.h"
#include "platform/ui/x11/testing/xvfb.h"

namespace {

// Clicks the third item the first time the menu loop goes idle; a watchdog timer ends a menu
// the click never reached, so the test fails instead of waiting.
class ClickingOwner : public CSubclassWnd {
public:
    std::function<void()> onIdle;
    bool clicked = false;
    std::size_t popupsWhileOpen = 0;
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_ENTERIDLE:
            if (wParam == MSGF_MENU && !clicked) {
                clicked = true;
                popupsWhileOpen = GetSkinMenuMgr().PopupCount();
                onIdle();
            }
            return 0;
        case WM_TIMER:
            ::EndMenu();
            return 0;
        case WM_MEASUREITEM:
            MeasureCurrentPopupItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_DRAWITEM:
            DrawCurrentPopupItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        default:
            return CSubclassWnd::WindowProc(hwnd, msg, wParam, lParam);
        }
    }
};

TEST(X11SkinnedMenu, AClickThroughXtestReturnsTheItemClicked)
{
    ui::x11::testing::Xvfb server;
    std::string error;
    auto display = ui::x11::Display::Connect(server.Name().c_str(), &error);
    ASSERT_NE(display, nullptr) << error;
    ASSERT_TRUE(ui::x11::StartDesktop(display, &error)) << error;
    ui::x11::testing::FakeInput input(server.Name());
    {
        HWND owner = kittest::Frame(200, 200, 300, 200);
        ClickingOwner watch;
        watch.HookWindow(owner);
        GetSkinMenuMgr().Install(0, 0);
        CVSPopupMenu popup(nullptr, 0, 0);
        for (UINT i = 0; i < 4; ++i)
            popup.InsertSkinItem(
                i, 101 + i, ("Command " + std::to_string(i + 1)).c_str(), nullptr, nullptr, nullptr, nullptr);
        watch.onIdle = [&] {
            RECT item {};
            ASSERT_TRUE(::GetMenuItemRect(owner, popup.m_hMenu, 2, &item));
            input.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
        };
        ::SetTimer(owner, 1, 10000, nullptr);
        const BOOL command = popup.TrackPopup(TPM_RETURNCMD | TPM_NONOTIFY, 260, 240, owner);
        ::KillTimer(owner, 1);
        EXPECT_TRUE(watch.clicked);
        EXPECT_EQ(watch.popupsWhileOpen, 1u) << "the manager skinned the menu window";
        EXPECT_EQ(command, 103);
        EXPECT_EQ(GetSkinMenuMgr().PopupCount(), 0u);
        GetSkinMenuMgr().Uninstall();
        watch.HookWindow(nullptr);
        ::DestroyWindow(owner);
    }
    ui::x11::StopDesktop();
}

}  // namespace
