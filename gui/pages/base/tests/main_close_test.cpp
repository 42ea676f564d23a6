// The close notice: 2549 with the box checked writes "ShowMainCloseDialog" 0 so that the next
// close shows nothing; cleared, or through 2548, the setting stays; either button hides the owner.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "common/testing/testkit.h"
#include "gui/pages/base/DlgMainClose.h"
#include "gui/shell/AppSettings.h"
#include "platform/registry/registry.h"
#include "platform/ui/driver.h"

namespace {

using KorvelAV::Shell::CAppSettings;

// The settings live in a registry file of a temporary configuration folder.
class ConfigRoot {
public:
    // The member root_ is built before this body runs, so its path is already valid here. An
    // instance has to come before the CAppSettings that should use the folder.
    ConfigRoot() { ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1); }
    // The body of a destructor runs before the members are destroyed, so the variable is gone
    // before root_ is.
    ~ConfigRoot() { ::unsetenv("XDG_CONFIG_HOME"); }

private:
    korvelav::testing::TempRoot root_ {"kmc"};
};

TEST(MainCloseNotice, OnlyTheCheckedBoxThroughOkStopsTheNotice)
{
    struct Case {
        UINT button;
        bool checked;
        bool showAfter;
    };
    // Only the first row combines the right button with a checked box. The other three each miss
    // at least one of the two conditions and must leave the setting true.
    const Case cases[] = {
        {CDlgMainClose::kCloseAndMind, true, false},
        {CDlgMainClose::kCloseAndMind, false, true},
        {CDlgMainClose::kClose, true, true},
        {CDlgMainClose::kClose, false, true},
    };
    for (const Case& c : cases) {
        // A new folder for every row: the first row stores false, and in a shared folder the next
        // row would fail its check of the default.
        ConfigRoot root;
        ui::testing::Driver driver;
        CAppSettings settings;
        ASSERT_TRUE(settings.GetShowMainCloseDialog()) << "shown by default";
        CWnd owner;
        // Created visible, so that finding it hidden later can only be the work of the notice.
        ASSERT_TRUE(owner.CreateEx(0, "Static", "main", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
        CDlgMainClose notice(settings, &owner);
        ASSERT_TRUE(notice.Create(CDlgMainClose::kTemplate, &owner));
        ::SendDlgItemMessage(notice.m_hWnd, static_cast<int>(CDlgMainClose::kDoNotShow), BM_SETCHECK,
            c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
        notice.SendMessage(WM_COMMAND, c.button, 0);
        EXPECT_TRUE(notice.IsClosed());
        EXPECT_FALSE(::IsWindowVisible(owner.m_hWnd)) << "the main window is hidden";
        EXPECT_EQ(settings.GetShowMainCloseDialog(), c.showAfter) << c.button << " checked " << c.checked;
        // What the next start reads.
        CAppSettings again;
        // A second settings object shows that the value was stored and not merely changed in the
        // first object's memory.
        EXPECT_EQ(again.GetShowMainCloseDialog(), c.showAfter) << c.button << " checked " << c.checked;
        notice.DestroyWindow();
        owner.DestroyWindow();
    }
}

TEST(MainCloseNotice, WithoutItsTextTheLabelShowsNothing)
{
    ConfigRoot root;
    ui::testing::Driver driver;
    CAppSettings settings;
    // No owner window is given, so the notice must also be able to open without one.
    CDlgMainClose notice(settings, nullptr);
    ASSERT_TRUE(notice.Create(CDlgMainClose::kTemplate));
    EXPECT_EQ(notice.RichText(), "");
    // Starts as "x", so the comparison with "" passes only if GetWindowText really wrote an empty
    // string.
    char text[16] = {'x'};
    ::GetWindowText(::GetDlgItem(notice.m_hWnd, static_cast<int>(CDlgMainClose::kText)), text, sizeof text);
    EXPECT_STREQ(text, "");
    notice.DestroyWindow();
}

}  // namespace
