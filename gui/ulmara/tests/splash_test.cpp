// The splash window over the sample skin: its version line from "app.ver", its centred title,
// its picture, a click that closes it, and closing it from the starting thread.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/testing/testkit.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSLabel.h"
#include "gui/shell/Splash.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinStore.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace KorvelAV::Shell;
using korvelav::testing::Eventually;

constexpr auto kLimit = std::chrono::seconds(20);

class Splash : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
        RegisterControlKit();
    }
    void SetUp() override
    {
        ResetSkinStore();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
    }
    void TearDown() override { UnloadSkin(); }
    std::string VersionFile(const char* text)
    {
        const std::string path = (root_.path() / "app.ver").string();
        std::ofstream(path) << text;
        return path;
    }
    static std::string Text(CWnd* window)
    {
        CString text;
        window->GetWindowText(text);
        return std::string(text);
    }

    korvelav::testing::TempRoot root_ {"usp"};
    ui::testing::Driver driver_;
};

TEST_F(Splash, TheVersionLineEndsWithTheFirstLineOfTheVersionFile)
{
    const struct {
        const char* name;
        const char* contents;  // null: no file
        const char* expected;
    } cases[] = {
        {"no file", nullptr, "Version "},
        {"two lines", "1.4.2\r\nbuilt today\n", "Version 1.4.2"},
        {"empty file", "", "Version "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.contents ? VersionFile(c.contents) : (root_.path() / "none.ver").string();
        CDLgSplash splash(nullptr, file);
        ASSERT_TRUE(splash.Create(CDLgSplash::kTemplate, nullptr));
        ASSERT_NE(splash.VersionLabel(), nullptr);
        ASSERT_NE(splash.TitleLabel(), nullptr);
        EXPECT_EQ(Text(splash.VersionLabel()), c.expected);
        const DWORD style = splash.TitleLabel()->GetStyle();
        EXPECT_EQ(style & (SS_RIGHT | SS_CENTER), static_cast<DWORD>(SS_CENTER)) << "the title is centred";
        EXPECT_EQ(splash.TitleLabel()->Option(), 0x11);
        splash.DestroyWindow();
    }
}

TEST_F(Splash, MatchesItsReference)
{
    CDLgSplash splash(nullptr, VersionFile("1.4.2\n"));
    ASSERT_TRUE(splash.Create(CDLgSplash::kTemplate, nullptr));
    splash.ShowSkinnedWindow(SW_SHOW);
    ::RedrawWindow(splash.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    driver_.Pump();
    ui::Image shot;
    ASSERT_TRUE(ui::CaptureWindow(splash.m_hWnd, &shot));
    EXPECT_TRUE(ui::testing::MatchesReference(shot, std::string(ULMARA_TEST_DIR) + "/reference/splash.png"));
    splash.DestroyWindow();
}

// The splash runs on a thread of its own; a click on it ends that thread and start-up goes on.
TEST_F(Splash, AClickClosesItAndEndsItsThread)
{
    CSplashThread thread;
    thread.Start(VersionFile("2.0\n"));
    ASSERT_TRUE(Eventually([] { return SplashWindow() != nullptr; }, kLimit));
    EXPECT_TRUE(SplashShown());
    EXPECT_TRUE(::IsWindowVisible(SplashWindow()));
    ::PostMessage(SplashWindow(), WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_TRUE(Eventually([] { return !SplashShown(); }, kLimit));
    EXPECT_EQ(SplashWindow(), nullptr);
    thread.Close();
    EXPECT_FALSE(thread.Started());
}

TEST_F(Splash, CloseEndsItEvenBeforeItsWindowExistsAndDoesNothingWithoutOne)
{
    // No splash: nothing to close, and a later splash is not closed by it.
    CloseSplash();
    for (const bool waitForWindow : {true, false}) {
        SCOPED_TRACE(waitForWindow ? "window up" : "closed at once");
        CSplashThread thread;
        thread.Start(VersionFile("2.0\n"));
        EXPECT_TRUE(thread.Started());
        if (waitForWindow) {
            ASSERT_TRUE(Eventually([] { return SplashWindow() != nullptr; }, kLimit));
        }
        thread.Close();  // returns once the thread has ended
        EXPECT_FALSE(SplashShown());
        EXPECT_EQ(SplashWindow(), nullptr);
    }
}

}  // namespace
