// The threat question and the threat notice from the sample skin, driven modally: the links the
// action mask enables, the keys that must not answer, the notice per kind, the escaped path, the
// path cut, the presenter's close from another thread, and the reference pictures.
// KORVELAV_UPDATE_REFERENCE=1 writes the pictures anew.
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "gui/pages/alerts/tests/scripted_dialog.h"

#include <functional>
#include <thread>
#include <vector>

#include "gui/controls/VSButton.h"
#include "gui/pages/alerts/AlertWindows.h"
#include "gui/pages/alerts/ThreatAlerts.h"
#include "gui/pages/base/SkinLookups.h"
#include "gui/pages/base/VSCommonPopupDlgResizingTest.h"
#include "gui/shell/Utilities.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace skintest;

using alerttest::kStillOpen;
using alerttest::Scripted;

// In screen coordinates, as GetWindowRect gives them and the driver's clicks take them.
POINT CentreOf(HWND w)
{
    RECT r {};
    ::GetWindowRect(w, &r);
    return POINT {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A missing control and an empty label both give "", and text beyond 511 bytes is cut, so expected
// texts must be shorter than that.
std::string LabelText(const CVSSkinDialogT<CVSDialog>& dialog, UINT id)
{
    char text[512] = "";
    if (HWND w = ::GetDlgItem(dialog.m_hWnd, static_cast<int>(id)))
        ::GetWindowText(w, text, sizeof text);
    return text;
}

// The mask is a sum of the actions on offer: 1 disinfect, 2 delete, 4 quarantine. The name is
// fixed because the label checks expect it.
KorvelAV::ThreatEntry Threat(const std::string& path, int mask)
{
    KorvelAV::ThreatEntry t;
    t.id = 17;
    t.path = path;
    t.name = "EICAR-Test-File";
    t.actionMask = mask;
    return t;
}

class ThreatAlerts : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        ui::SetScreenSize(1280, 1024);
        // The work area ends 30 pixels above the bottom of the screen, so the two are told apart.
        ui::SetWorkArea(RECT {0, 0, 1280, 994});
        ::SetCursorPos(0, 0);
    }
    void TearDown() override
    {
        // The work area is kept outside the fixture, so it is emptied again for the tests that
        // follow.
        ui::SetWorkArea(RECT {});
        SkinDialogTest::TearDown();
    }
    // The name comes without folder or extension. A mismatch is not fatal, so a test goes on to
    // its next picture.
    void Compare(const ui::Image& shot, const std::string& name)
    {
        EXPECT_TRUE(
            ui::testing::MatchesReference(shot, std::string(KORVELAV_ALERTS_TEST_DIR) + "/reference/" + name + ".png"));
    }
};

// The limit counts characters: "C:/Windows/syste" has 16, "..." makes 19 and "/hosts" makes 25. It
// is no hard bound, since a long file name is kept whole after ".../" even when the result exceeds
// 25. The name is cut only when there is no folder to drop, as in the last case.
TEST(ShortenPath, CutsFoldersBeforeTheFileNameByCharacters)
{
    struct Case {
        const char* path;
        int limit;
        const char* shortened;
    };
    const Case cases[] = {
        {"/home/user/a.txt", 25, "/home/user/a.txt"},  // shorter than the limit: as it stands
        // Exactly the limit, every component fits: whole but for the leading "/".
        {"/home/user/docs/file.txt", 24, "home/user/docs/file.txt"},
        {"C:/Windows/system32/drivers/etc/hosts", 25, "C:/Windows/syste.../hosts"},
        // Two components too long: the length stays, the last three characters become "...".
        {"/downloads/a-very-long-installer-name.exe", 25, "downloads/a-very-long-installer-name...."},
        // The first two with the file name are already too long.
        {"/home/a-rather-long-user-name/x/y/report.pdf", 25, "home/a-rath.../report.pdf"},
        {"/a/b/an-extremely-long-file-name-here.txt", 25, ".../an-extremely-long-file-name-here.txt"},
        // Characters, not bytes: the cut never splits a UTF-8 sequence.
        {"/home/jürgen/Übersicht/März/Bericht/hosts", 25, "home/jürgen/Über.../hosts"},
        {"ein-sehr-langer-dateiname-ohne-ordner.txt", 25, "ein-sehr-langer-datein..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortenPath(c.path, c.limit), c.shortened) << c.path;
}

TEST_F(ThreatAlerts, TheQuestionEnablesTheLinksOfTheMaskAndEndsWithTheirAction)
{
    struct Case {
        int mask;
        bool disinfect, remove, quarantine;
    };
    // Mask 3 is 1 + 2, so disinfect and delete are enabled and quarantine is not; mask 0 leaves
    // only the link for no action.
    const Case cases[] = {{0, false, false, false}, {7, true, true, true}, {4, false, false, true}, {3, true, true, false}};
    for (const Case& c : cases) {
        Scripted<CDlgAlertInfected> question(Threat("/home/user/Downloads/eicar.com", c.mask));
        bool enabled[4] = {};
        question.script = [&](CDlgAlertInfected& q) {
            // The order matters: the checks after DoModal read enabled[0] to enabled[3] as
            // disinfect, delete, quarantine and no action.
            const UINT ids[] = {CDlgAlertInfected::kDisinfect, CDlgAlertInfected::kDelete,
                CDlgAlertInfected::kQuarantine, CDlgAlertInfected::kNoAction};
            for (int k = 0; k < 4; ++k)
                enabled[k] = ::IsWindowEnabled(::GetDlgItem(q.m_hWnd, static_cast<int>(ids[k]))) != FALSE;
            EXPECT_EQ(LabelText(q, CDlgAlertInfected::kFileName), "eicar.com");
            EXPECT_EQ(LabelText(q, CDlgAlertInfected::kFolder), "/home/user/Downloads");
            EXPECT_EQ(LabelText(q, CDlgAlertInfected::kThreatName), "EICAR-Test-File");
        };
        // The script only reads, so any other result would mean that the question closed by
        // itself.
        EXPECT_EQ(question.DoModal(), kStillOpen) << c.mask;
        EXPECT_EQ(enabled[0], c.disinfect) << c.mask;
        EXPECT_EQ(enabled[1], c.remove) << c.mask;
        EXPECT_EQ(enabled[2], c.quarantine) << c.mask;
        // Not part of the table, because no mask may take this link away: the user can decline
        // even when nothing else is on offer.
        EXPECT_TRUE(enabled[3]) << c.mask;
    }

    struct Click {
        UINT link;
        int mask;
        INT_PTR result;
    };
    // The result of a click is the mask bit of its action, and 0 for no action, so 0 is a real
    // answer and differs from an unanswered question.
    const Click clicks[] = {
        {CDlgAlertInfected::kDisinfect, 7, 1},
        {CDlgAlertInfected::kDelete, 7, 2},
        {CDlgAlertInfected::kQuarantine, 7, 4},
        {CDlgAlertInfected::kNoAction, 7, 0},
        {CDlgAlertInfected::kNoAction, 0, 0},
        {CDlgAlertInfected::kQuarantine, 0, kStillOpen},  // a disabled link answers nothing
    };
    for (const Click& c : clicks) {
        Scripted<CDlgAlertInfected> question(Threat("/tmp/x.bin", c.mask));
        question.script = [&](CDlgAlertInfected& q) {
            // A click at the link's place on screen, not a command sent to the dialog, so the
            // link's disabled state takes part in the outcome.
            driver.Click(CentreOf(::GetDlgItem(q.m_hWnd, static_cast<int>(c.link))));
        };
        EXPECT_EQ(question.DoModal(), c.result) << c.link << " mask " << c.mask;
    }
}

// Both keys and both requests are tried on one open question; had any of them ended it, DoModal
// would return that result in place of kStillOpen.
TEST_F(ThreatAlerts, NoKeyAndNoCloseRequestAnswersTheQuestion)
{
    const UINT keys[] = {VK_ESCAPE, VK_RETURN};
    for (UINT key : keys) {
        Scripted<CDlgAlertInfected> question(Threat("/tmp/x.bin", 7));
        question.script = [&](CDlgAlertInfected& q) {
            driver.RouteThrough(q.m_hWnd);
            driver.Key(key);
            // The driver outlives this question, so the routing must not keep pointing to its
            // window.
            driver.RouteThrough(nullptr);
            q.SendMessage(WM_CLOSE);
            // Escape commonly reaches a dialog as this command, so it is also sent directly,
            // without depending on how the key is translated.
            q.SendMessage(WM_COMMAND, IDCANCEL);
            // Handles what the keys and requests may have posted while the question is still open.
            driver.Pump();
        };
        EXPECT_EQ(question.DoModal(), kStillOpen) << "key " << key;
    }
}

TEST_F(ThreatAlerts, TheNoticeShowsWhatWasDoneAndOffersTheThreatsOnlyAfterDisinfection)
{
    struct Case {
        int kind;
        const char* headline;
        const char* explanation;
        bool link;
    };
    // Only kind 1, a disinfected file, offers the link. The last case is 12, and 12 & 7 = 4, so
    // the extra bit changes neither the texts nor Kind().
    const Case cases[] = {
        {1, "The threat was removed from the file", "The file was disinfected and can be used again.", true},
        {2, "The infected file was deleted", "The file could not be disinfected.", false},
        {4, "The infected file was moved to quarantine", "It can be restored from the quarantine.", false},
        {4 | 8, "The infected file was moved to quarantine", "It can be restored from the quarantine.", false},
    };
    for (const Case& c : cases) {
        Scripted<CDlgNotifyVirus> notice("/home/user/eicar.com", "EICAR-Test-File", c.kind);
        bool linkShown = false;
        notice.script = [&](CDlgNotifyVirus& n) {
            EXPECT_EQ(LabelText(n, CDlgNotifyVirus::kHeadline), c.headline);
            EXPECT_EQ(LabelText(n, CDlgNotifyVirus::kExplanation), c.explanation);
            EXPECT_EQ(LabelText(n, CDlgNotifyVirus::kClosingLine), "No further action is needed.");
            EXPECT_EQ(LabelText(n, CDlgNotifyVirus::kThreatName), "EICAR-Test-File");
            // Read while the notice is up, since a control of a closed window is no longer visible
            // whatever its kind.
            linkShown = ::IsWindowVisible(::GetDlgItem(n.m_hWnd, CDlgNotifyVirus::kShowThreats)) != FALSE;
        };
        EXPECT_EQ(notice.DoModal(), kStillOpen) << "the notice waits for the user";
        EXPECT_EQ(notice.Kind(), c.kind & 7);
        EXPECT_EQ(linkShown, c.link) << c.kind;
    }
}

TEST_F(ThreatAlerts, TheNoticesLinkAsksTheMainWindowForTheThreatsAndAClickElsewhereCloses)
{
    // The main window is on this thread, so the modal loop delivers the request: it is recorded.
    static std::vector<WPARAM> requests;
    // The list is static because a window procedure is a plain function pointer, so its lambda can
    // capture nothing. It therefore keeps its content between runs of the test and is cleared
    // first.
    requests.clear();
    WNDCLASSEX wc {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_MAIN_SHOW_PAGE)
            requests.push_back(wp);
        return ::DefWindowProc(w, m, wp, lp);
    };
    wc.lpszClassName = "AlertTestMain";
    ::RegisterClassEx(&wc);
    HWND main = ::CreateWindowEx(0, "AlertTestMain", "main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    // From here on the notice's request finds this window; the setting is global and must be taken
    // back before the window goes.
    KorvelAV::Shell::SetMainWindow(main);
    {
        // Kind 1, because the other kinds do not show the link.
        Scripted<CDlgNotifyVirus> notice("/home/user/eicar.com", "EICAR-Test-File", 1);
        notice.script = [&](CDlgNotifyVirus& n) {
            driver.Click(CentreOf(::GetDlgItem(n.m_hWnd, CDlgNotifyVirus::kShowThreats)));
        };
        EXPECT_EQ(notice.DoModal(), IDOK);
        // The request may still be queued for the main window when DoModal returns; pumping
        // delivers it before the list is read.
        driver.Pump();
        EXPECT_EQ(requests, std::vector<WPARAM> {3});
    }
    {
        Scripted<CDlgNotifyVirus> notice("/home/user/eicar.com", "EICAR-Test-File", 2);
        notice.script = [&](CDlgNotifyVirus& n) {
            RECT r {};
            ::GetWindowRect(n.m_hWnd, &r);
            // Eight pixels inside the lower right corner, well away from the link, so this is a
            // click on the notice itself.
            driver.Click(POINT {r.right - 8, r.bottom - 8});
        };
        EXPECT_EQ(notice.DoModal(), IDOK);
        driver.Pump();
        // The one request left is that of the first notice, as the list is not cleared in between.
        EXPECT_EQ(requests.size(), 1u) << "a click elsewhere asks for nothing";
    }
    // Reset before the window is destroyed, so the shell is not left with the handle of a dead
    // window.
    KorvelAV::Shell::SetMainWindow(nullptr);
    ::DestroyWindow(main);
}

TEST_F(ThreatAlerts, APathOfMarkUpCharactersIsShownAsTextAndTheTipIsTheWholePath)
{
    // Shorter than the cut: shown whole.
    const std::string path = "/tmp/<a href=\"x\">&b</a>";
    Scripted<CDlgNotifyVirus> notice(path, "EICAR-Test-File", 4);
    std::string shown;
    std::string tip;
    notice.script = [&](CDlgNotifyVirus& n) {
        shown = LabelText(n, CDlgNotifyVirus::kPath);
        NMTTDISPINFOA info {};
        // The tip is asked for on the threat's name, yet it must give the file's whole path.
        info.hdr.idFrom = CDlgNotifyVirus::kThreatName;
        info.hdr.code = TTN_NEEDTEXTA;
        n.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        // Copied while the notice is open, since the text may belong to it. The null check is
        // needed because a std::string cannot be made from a null pointer.
        tip = info.lpszText ? info.lpszText : "";
    };
    notice.DoModal();
    // The path goes into the label as markup, so its own <, >, & and quotes must be escaped. The
    // label turns them back, which is why the text it shows equals the path.
    EXPECT_EQ(notice.PathMarkup(),
        "<b><font name=\"Arial\" color=000000>/tmp/&lt;a href=&quot;x&quot;&gt;&amp;b&lt;/a&gt;</font></b>");
    EXPECT_EQ(shown, "/tmp/<a href=\"x\">&b</a>");
    EXPECT_EQ(tip, path);
}

// AlertInfected blocks this thread in its modal loop, so the close has to come from a second
// thread, as it would when the program ends under an open question.
TEST_F(ThreatAlerts, TheProgramsEndClosesTheOpenQuestionUnansweredFromAnotherThread)
{
    KorvelAV::Gui::CAlertWindows windows(1033);
    windows.ApplyThreadLanguage();
    std::jthread closer;
    // A value that is neither an action nor -1, so the result must really come from the call.
    int answer = 99;
    {
        // The question is open when the close request comes.
        std::atomic<bool> open {false};
        closer = std::jthread([&] {
            // Waits until the question has announced its window; a close before that would test
            // only the refusal to open, which is checked further down.
            while (!CurrentAlertWindow().load())
                std::this_thread::yield();
            open = true;
            windows.CloseOpenAlert();
        });
        answer = windows.AlertInfected(Threat("/tmp/x.bin", 7));
        // The thread uses the local flag by reference, so it must be finished before the flag goes
        // out of scope.
        closer.join();
        EXPECT_TRUE(open.load());
    }
    // -1 means unanswered and is not 0, which is the user's choice of no action.
    EXPECT_EQ(answer, -1);
    // Once closing, no further alert opens.
    EXPECT_EQ(windows.AlertInfected(Threat("/tmp/y.bin", 7)), -1);
    EXPECT_EQ(CurrentAlertWindow().load(), nullptr);
}

TEST_F(ThreatAlerts, TheQuestionAndTheNoticeMatchTheirReferences)
{
    {
        // Mask 6 leaves disinfect out, so the picture holds enabled links and a disabled one.
        CDlgAlertInfected question(Threat("/home/user/Downloads/setup-archive/eicar.com", 4 | 2));
        ASSERT_TRUE(question.Create(CDlgAlertInfected::kTemplate));
        question.ShowSkinnedWindow(SW_SHOW);
        // Drawn as inactive in both pictures, so the result does not depend on which window has
        // the focus.
        question.SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
        Compare(Shot(question.m_hWnd), "threat_question");
        question.DestroyWindow();
    }
    {
        // Kind 1 is the one with the link to the threats, so the picture covers that link too.
        CDlgNotifyVirus notice("/home/user/Downloads/setup-archive/eicar.com", "EICAR-Test-File", 1);
        ASSERT_TRUE(notice.Create(CDlgNotifyVirus::kTemplate));
        notice.ShowSkinnedWindow(SW_SHOW);
        notice.SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
        Compare(Shot(notice.m_hWnd), "threat_notice");
        notice.DestroyWindow();
    }
}

}  // namespace
