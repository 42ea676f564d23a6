// The main window in process with the real services: ovrcorp and ovraux run with /debug in a
// temporary machine root. The window follows the core's connection as it goes and comes back.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/testing/testkit.h"
#include "engine/tests/testkit.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSButton.h"
#include "gui/shell/KorvelAntivirus.h"
#include "gui/shell/KorvelAntivirusDlg.h"
#include "gui/skin/SkinStore.h"
#include "gui/ulmara/tests/program_run.h"
#include "ovrcorp/settings/Settings.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace KorvelAV::Shell;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvelav::testing::Eventually;
using ulmaratest::ProgramRun;

TEST(MainWindowWithServices, StoppingTheCoreDisablesItsButtonsAndRestartingItEnablesThem)
{
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    RegisterControlKit();
    korvelav::testing::TempRoot root("umws");
    testkit::MakeBasesFolder(root.path() / "opt/korvelav/Bases/base-1", testkit::EicarSignature());
    // The on-access monitor would check the opens of every other test on this machine.
    fs::create_directories(root.data());
    CSettings(CSettings::DefaultDatabasePath()).SetOption(15, "0");
    const auto coreUp = [&] {
        return fs::exists(root.runtime() / "KorvelAV-Core-780863D5-5ABD-4b1a-AAF3-427AF74D4ECE");
    };
    auto core = std::make_unique<ProgramRun>(root.path(), std::vector<std::string> {"/debug"}, OVRCORP_PATH);
    ProgramRun aux(root.path(), {"/debug"}, OVRAUX_PATH);
    ASSERT_TRUE(Eventually(coreUp, 90s, 20ms));

    ResetSkinStore();
    ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
    {
        ui::testing::Driver driver;
        AppOptions options;
        options.args = {"/usr/bin/ulmara"};
        CVeridanApp app(std::move(options));
        MainWindowParts parts;
        // Not registered under the temporary root: the service layer's state is left out.
        parts.serviceState = [](const std::string&) { return 4u; };
        CVeridanDlg window(app, std::move(parts));
        ASSERT_TRUE(window.Create(kMainDialogTemplate, nullptr));
        const auto enabled = [&](int id) { return window.MenuButton(id)->IsWindowEnabled() != FALSE; };
        // The pulse (200 ms of the window's clock) keeps the proxies calling.
        const auto pulsesUntil = [&](auto condition) {
            return Eventually(
                [&] {
                    driver.Advance(CVeridanDlg::kPulsePeriod);
                    return condition();
                },
                90s, 20ms);
        };
        ASSERT_TRUE(pulsesUntil([&] { return app.GetRpcProxy().IsConnected(); }));
        window.SelectPage(14);
        EXPECT_TRUE(enabled(CVeridanDlg::kThreatsButton));
        EXPECT_TRUE(enabled(CVeridanDlg::kToolsButton));

        core->Signal(SIGINT);
        EXPECT_EQ(core->Wait(60s), 0);
        ASSERT_TRUE(pulsesUntil([&] { return !enabled(CVeridanDlg::kThreatsButton); }));
        EXPECT_FALSE(enabled(CVeridanDlg::kToolsButton));
        EXPECT_FALSE(enabled(CVeridanDlg::kSettingsButton));
        EXPECT_EQ(window.CurrentPageIndex(), 0) << "back to the first page";

        core = std::make_unique<ProgramRun>(root.path(), std::vector<std::string> {"/debug"}, OVRCORP_PATH);
        ASSERT_TRUE(pulsesUntil([&] { return enabled(CVeridanDlg::kThreatsButton); }));
        EXPECT_TRUE(enabled(CVeridanDlg::kToolsButton));
        EXPECT_TRUE(enabled(CVeridanDlg::kSettingsButton));
        window.DestroyWindow();
        driver.Pump();
    }
    UnloadSkin();
    aux.Signal(SIGINT);
    EXPECT_EQ(aux.Wait(60s), 0);
    core->Signal(SIGINT);
    EXPECT_EQ(core->Wait(60s), 0);
}

}  // namespace
