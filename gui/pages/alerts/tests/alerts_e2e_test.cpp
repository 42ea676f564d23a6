// The threat question against the real core service, for the end-to-end test of the on-access
// monitor (tests/e2e/test_gui_alerts.py), which starts the service, opens an infected file in the
// service's mount namespace and runs this case with E2E_ALERTS_FILE naming that file and
// E2E_ALERTS_ROOT the service's machine root. The notification thread shows the question through
// the program's alert windows; a click on its quarantine link must take the file away. Without
// the variable the case is skipped.
#include "gui/skin/tests/skin_dialog_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/testing/testkit.h"
#include "gui/connections/NotificationManager.h"
#include "gui/pages/alerts/AlertWindows.h"
#include "gui/pages/alerts/ThreatAlerts.h"
#include "platform/ui/resources.h"

namespace {

using namespace KorvelAV;
using korvelav::testing::Eventually;

// The program's alert windows for the file under test; any other finding of the service (it also
// checks the programs running on the machine) is let be, never acted on.
class OnlyTheFile : public Gui::AlertPresenter {
public:
    OnlyTheFile(Gui::AlertPresenter& windows, std::string file) : windows_(windows), file_(std::move(file)) { }
    void ApplyThreadLanguage() override { windows_.ApplyThreadLanguage(); }
    void NotifyVirus(const std::string& path, const std::string& name, int kind) override
    {
        if (path == file_)
            windows_.NotifyVirus(path, name, kind);
    }
    int AlertInfected(const ThreatEntry& threat) override
    {
        if (threat.path != file_)
            return 0;
        asked = true;
        return windows_.AlertInfected(threat);
    }
    void NotifyInfectedMail(const MailNotification&) override { }
    void ShowAutorun(const DevChangeInfo&) override { }
    void CloseOpenAlert() override { windows_.CloseOpenAlert(); }

    std::atomic<bool> asked {false};

private:
    Gui::AlertPresenter& windows_;
    const std::string file_;
};

class AlertsAgainstTheRealCore : public skintest::SkinDialogTest {
protected:
    void SetUp() override
    {
        const char* file = std::getenv("E2E_ALERTS_FILE");
        const char* root = std::getenv("E2E_ALERTS_ROOT");
        if (!file || !*file || !root || !*root)
            GTEST_SKIP() << "run by tests/e2e/test_gui_alerts.py against a running core service";
        file_ = file;
        root_ = root;
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        ui::SetScreenSize(1280, 1024);
        // The skin fixture made a machine root of its own; the core service's pipe is in the
        // service's (the fixture's teardown lets the variable go).
        ::setenv("KORVELAV_ROOT", root, 1);
    }
    std::string file_, root_;
};

TEST_F(AlertsAgainstTheRealCore, AQuarantineClickOnTheQuestionTakesTheOpenedFileAway)
{
    ASSERT_TRUE(std::filesystem::exists(file_)) << file_;
    Gui::CRpcProxy core;
    core.TryConnect();
    ASSERT_TRUE(core.IsConnected()) << "no core service under " << root_;
    Gui::CAlertWindows windows {1033};
    OnlyTheFile presenter(windows, file_);
    Gui::CNotificationManager manager(core, presenter, std::chrono::milliseconds(50));
    manager.Start();
    HWND question = nullptr;
    ASSERT_TRUE(Eventually([&] { return presenter.asked && (question = CurrentAlertWindow().load()) != nullptr; },
        std::chrono::seconds(60)))
        << "no question about " << file_;
    char shown[256] = "";
    ::GetDlgItemText(question, CDlgAlertInfected::kFileName, shown, sizeof shown);
    EXPECT_NE(std::string(shown).find(std::filesystem::path(file_).filename().string()), std::string::npos) << shown;
    ::PostMessage(question, WM_COMMAND, MAKEWPARAM(CDlgAlertInfected::kQuarantine, BN_CLICKED), 0);
    EXPECT_TRUE(Eventually([&] { return CurrentAlertWindow().load() == nullptr; }, std::chrono::seconds(30)));
    EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(file_); }, std::chrono::seconds(60)))
        << "the file is still in place";
}

}  // namespace
