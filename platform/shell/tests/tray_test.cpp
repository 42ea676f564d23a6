// The headless tray: icons added, changed and removed, clicks and balloon clicks delivered as
// the icon's notify message, and icons added again when the tray host restarts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/shell/tray.h"
#include "platform/ui/driver.h"

using Platform::Shell::testing::TrayIcons;

namespace {

// WM_APP and the values above it are free for a program's own messages, so the number cannot clash
// with a system message that DefWindowProc handles.
constexpr UINT kNotify = WM_APP + 7;
constexpr UINT kId = 5148;

// Points at the running fixture's received_ and is null between tests, when TrayOwner records
// nothing.
std::vector<std::pair<WPARAM, LPARAM>>* gReceived = nullptr;
// Zero until the first SetUp registers the message. TrayOwner checks for that, because 0 is itself
// a message number (WM_NULL).
UINT gTaskbarCreated = 0;

// cbSize keeps its default, the full record, so a case that needs a shorter one sets it
// afterwards. The copy stops one byte before the end of szTip, which starts zeroed, so a long tip
// is still terminated.
NOTIFYICONDATA Data(HWND hwnd, UINT flags, const char* tip = "")
{
    NOTIFYICONDATA d;
    d.hWnd = hwnd;
    d.uID = kId;
    d.uFlags = flags;
    d.uCallbackMessage = kNotify;
    d.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    std::strncpy(d.szTip, tip, sizeof d.szTip - 1);
    return d;
}

LRESULT TrayOwner(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kNotify && gReceived)
        gReceived->emplace_back(wParam, lParam);
    if (msg == gTaskbarCreated && gTaskbarCreated) {
        // The dropped icon took its callback with it, so NIF_MESSAGE is needed again; without it
        // later clicks would have no message to post.
        NOTIFYICONDATA d = Data(hwnd, NIF_MESSAGE | NIF_ICON | NIF_TIP, "again");
        Shell_NotifyIcon(NIM_ADD, &d);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class Tray : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A window class outlives the fixture, so only the first test registers it; registering
        // the same name twice fails.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEX wc;
            wc.lpfnWndProc = TrayOwner;
            wc.lpszClassName = "TrayOwner";
            RegisterClassEx(&wc);
            registered = true;
        }
        gTaskbarCreated = RegisterWindowMessage("TaskbarCreated");
        gReceived = &received_;
        hwnd_ = CreateWindowEx(0, "TrayOwner", "tray", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        // The icon goes before its window: Shell_NotifyIcon refuses a window that no longer
        // exists, and the entry would stay for the next test. Where the test has already removed
        // the icon, the call returns FALSE and that is ignored.
        NOTIFYICONDATA d = Data(hwnd_, 0);
        Shell_NotifyIcon(NIM_DELETE, &d);
        DestroyWindow(hwnd_);
        // Cleared before the last Pump, so a message dispatched late is not added to received_.
        gReceived = nullptr;
        driver_.Pump();
    }
    ui::testing::Driver driver_;
    HWND hwnd_ = nullptr;
    std::vector<std::pair<WPARAM, LPARAM>> received_;
};

TEST_F(Tray, IconsAreAddedChangedAndRemoved)
{
    NOTIFYICONDATA add = Data(hwnd_, NIF_MESSAGE | NIF_ICON | NIF_TIP, "Protection on");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &add));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &add));  // one icon per window and id
    auto icons = TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, "Protection on");
    EXPECT_NE(icons[0].icon, nullptr);
    EXPECT_NE(icons[0].icon, add.hIcon);  // the tray keeps a copy of its own

    // Data also fills in uCallbackMessage and hIcon, but without NIF_MESSAGE and NIF_ICON they are
    // not read.
    NOTIFYICONDATA change = Data(hwnd_, NIF_TIP | NIF_INFO, "Updating");
    std::strcpy(change.szInfoTitle, "Update");
    std::strcpy(change.szInfo, "Bases updated");
    change.dwInfoFlags = NIIF_INFO;
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &change));
    icons = TrayIcons();
    EXPECT_EQ(icons[0].tip, "Updating");
    EXPECT_EQ(icons[0].balloonTitle, "Update");
    EXPECT_EQ(icons[0].balloonText, "Bases updated");
    EXPECT_EQ(icons[0].callback, kNotify);  // fields not named keep their values

    // A record too short for the balloon fields changes no balloon.
    NOTIFYICONDATA shortRecord = Data(hwnd_, NIF_INFO | NIF_TIP, "Short");
    // The smallest size accepted: the record ends just before szInfo, so the tip still changes
    // while NIF_INFO is skipped.
    shortRecord.cbSize = static_cast<DWORD>(offsetof(NOTIFYICONDATA, szInfo));
    std::strcpy(shortRecord.szInfo, "ignored");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &shortRecord));
    EXPECT_EQ(TrayIcons()[0].balloonText, "Bases updated");

    struct Refused {
        const char* what;
        DWORD message;
        NOTIFYICONDATA data;
    } refused[] = {
        {"modify of an unknown id", NIM_MODIFY,
            [&] {
                auto d = Data(hwnd_, NIF_TIP);
                d.uID = 9;
                return d;
            }()},
        {"delete of an unknown id", NIM_DELETE,
            [&] {
                auto d = Data(hwnd_, 0);
                d.uID = 9;
                return d;
            }()},
        {"a window that is gone", NIM_ADD, Data(reinterpret_cast<HWND>(0x4321), NIF_TIP)},
        {"a record too short", NIM_ADD,
            [&] {
                auto d = Data(hwnd_, NIF_TIP);
                // Less than the offset of szInfo, so the call returns before it looks at the id or
                // the flags.
                d.cbSize = 8;
                return d;
            }()},
    };
    for (auto& r : refused)
        EXPECT_FALSE(Shell_NotifyIcon(r.message, &r.data)) << r.what;

    NOTIFYICONDATA del = Data(hwnd_, 0);
    ASSERT_TRUE(Shell_NotifyIcon(NIM_DELETE, &del));
    EXPECT_TRUE(TrayIcons().empty());
}

TEST_F(Tray, ClicksAndBalloonClicksArriveAsTheNotifyMessage)
{
    NOTIFYICONDATA add = Data(hwnd_, NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO, "tip");
    std::strcpy(add.szInfo, "A threat was found");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &add));
    using Platform::Shell::testing::ClickBalloon;
    using Platform::Shell::testing::ClickTrayIcon;
    EXPECT_TRUE(ClickTrayIcon(hwnd_, kId, WM_LBUTTONDBLCLK));
    EXPECT_TRUE(ClickTrayIcon(hwnd_, kId, WM_RBUTTONUP));
    EXPECT_TRUE(ClickBalloon(hwnd_, kId));
    EXPECT_FALSE(ClickBalloon(hwnd_, kId));  // the balloon closed with the click
    EXPECT_FALSE(ClickTrayIcon(hwnd_, kId + 1, WM_RBUTTONUP));
    // Clicks are only posted, so received_ stays empty until the pump runs TrayOwner. The refused
    // clicks posted nothing, which leaves three entries in posting order.
    driver_.Pump();
    const std::vector<std::pair<WPARAM, LPARAM>> expected
        = {{kId, WM_LBUTTONDBLCLK}, {kId, WM_RBUTTONUP}, {kId, NIN_BALLOONUSERCLICK}};
    EXPECT_EQ(received_, expected);

    // A hidden icon takes no clicks.
    NOTIFYICONDATA hide = Data(hwnd_, NIF_STATE);
    // A state bit takes effect only when the mask has it too, so both fields are set.
    hide.dwState = hide.dwStateMask = NIS_HIDDEN;
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &hide));
    EXPECT_FALSE(ClickTrayIcon(hwnd_, kId, WM_RBUTTONUP));
}

TEST_F(Tray, ARestartedTrayHostGetsTheIconsAgain)
{
    NOTIFYICONDATA add = Data(hwnd_, NIF_MESSAGE | NIF_ICON | NIF_TIP, "first");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &add));
    Platform::Shell::testing::RestartTray();
    // The broadcast is still waiting in the queue here, so nothing has been added back yet.
    EXPECT_TRUE(TrayIcons().empty());
    driver_.Pump();  // "TaskbarCreated" reaches the window, which adds its icon again
    auto icons = TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    // TrayOwner uses the tip "again", which proves that this icon came from the broadcast and not
    // from the add above.
    EXPECT_EQ(icons[0].tip, "again");
    EXPECT_TRUE(Platform::Shell::testing::ClickTrayIcon(hwnd_, kId, WM_RBUTTONUP));
}

}  // namespace
