// The tray icon on an X desktop: under a private Xvfb with a small tray manager of the test's
// own, the icon docks and XTEST clicks on it reach the target thread as thread messages.
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "gui/shell/TrayIcon.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11/testing/tray_manager.h"
#include "platform/ui/x11/testing/xvfb.h"
#include "platform/ui/x11/tray.h"

namespace {

using korvelav::testing::Eventually;
using KorvelAV::Shell::CwapTrayIcon;

using ui::x11::testing::TrayManager;

HICON AnyIcon(UINT) { return CopyIcon(LoadIcon(nullptr, IDI_APPLICATION)); }

TEST(TrayIconDesktop, TheIconDocksAndItsClicksReachTheTargetThread)
{
    ui::x11::testing::Xvfb server;
    std::string error;
    auto display = ui::x11::Display::Connect(server.Name().c_str(), &error);
    ASSERT_NE(display, nullptr) << error;
    auto host = std::make_unique<ui::x11::XEmbedTray>(display);
    Platform::Shell::SetTrayHost(host.get());
    {
        TrayManager manager(server.Name());
        CwapTrayIcon tray(AnyIcon);
        tray.Init();
        tray.SetNotifyTarget(GetCurrentThreadId());
        tray.AddState(0, "KorvelAV");
        ASSERT_TRUE(Eventually([&] { return manager.Docked().size() == 1; }))
            << "the icon asks to dock; docked: " << manager.Docked().size();
        const xcb_window_t window = manager.Docked()[0];
        EXPECT_EQ(window, host->IconWindow(tray.Window(), CwapTrayIcon::kIconId));
        // A click before the icon is mapped lands on the manager's window instead.
        ASSERT_TRUE(Eventually([&] { return manager.Viewable(window); })) << "the docked icon maps itself";

        struct Case {
            const char* what;
            std::uint8_t button;
            int clicks;
            UINT expected;
        } cases[] = {
            {"a double click", 1, 2, CwapTrayIcon::kDoubleClickMessage},
            {"a right-button release", 3, 1, CwapTrayIcon::kRightButtonUpMessage},
        };
        for (const auto& c : cases) {
            manager.Click(window, c.button, c.clicks);
            MSG msg {};
            EXPECT_TRUE(Eventually([&] { return PeekMessage(&msg, nullptr, 0x658, 0x65A, PM_REMOVE) != FALSE; }))
                << c.what;
            EXPECT_EQ(msg.message, c.expected) << c.what;
            EXPECT_EQ(msg.hwnd, nullptr) << c.what;
        }
    }
    Platform::Shell::SetTrayHost(nullptr);
}

}  // namespace
