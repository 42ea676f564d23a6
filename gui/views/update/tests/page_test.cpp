// The updates page from the sample skin in a host that forwards the update events as the main
// window does, on a fake model: links and the progress panel against the events, the panel's
// 36 s on the clock, the texts of a refresh, the check boxes, the links and the pictures.
#include "gui/skin/tests/skin_dialog_fixture.h"

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/testing/testkit.h"
#include "gui/controls/VSButton.h"
#include "gui/controls/VSCheckBox.h"
#include "gui/controls/VSProgress.h"
#include "gui/controls/VSLabel.h"
#include "gui/controls/VSRichLabel.h"
#include "gui/shell/OutsidePrograms.h"
#include "gui/shell/UpdateRequests.h"
#include "gui/shell/UpdateScheduleStore.h"
#include "platform/events/named_event.h"
#include "platform/shell/execute.h"
#include "gui/views/update/PageMainUpdates.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace skintest;
using KorvelAV::Update::CPageMainUpdates;
using KorvelAV::Update::CUpdaterDlg;
using KorvelAV::Update::IUpdatesPageModel;

// Leaves the weekday, seconds and milliseconds at zero and checks no range, so tests can also
// build impossible times such as month 13 or hour 25.
SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute)
{
    SYSTEMTIME t {};
    t.wYear = year, t.wMonth = month, t.wDay = day, t.wHour = hour, t.wMinute = minute;
    return t;
}

// Kept apart from the model because the page takes ownership of the model. The test can still
// change what the model answers and read what it recorded. The first fields are answers, the
// counters and vectors are records.
struct FakeState {
    std::string information = "3";
    std::string appVersion = "4.2.0";
    std::string basesVersion = "2026-12-31.1";
    bool basesOn = true, programOn = false;
    // Index 0 is the program's next run and index 1 that of the bases, matching
    // FakeModel::NextRun: 2027-01-02 03:00 and 2027-01-01 06:30.
    SYSTEMTIME next[2] = {Time(2027, 1, 2, 3, 0), Time(2027, 1, 1, 6, 30)};
    SYSTEMTIME lastBases = Time(2026, 12, 31, 22, 15), lastProgram = {};
    int basesRequests = 0, applicationRequests = 0, offlineOpens = 0, proxyDialogs = 0;
    std::vector<int> resets;
    std::vector<bool> programWrites;
};

// Holds a reference to the state, which therefore has to outlive the page that owns this model.
class FakeModel : public IUpdatesPageModel {
public:
    explicit FakeModel(FakeState& s) : s_(s) { }
    std::string InformationText() override { return s_.information; }
    std::string AppVersion() override { return s_.appVersion; }
    std::string BasesVersion() override { return s_.basesVersion; }
    bool BasesUpdatesOn() override { return s_.basesOn; }
    bool ProgramUpdatesOn() override { return s_.programOn; }
    void SetBasesUpdatesOn(bool on) override { s_.basesOn = on; }
    void SetProgramUpdatesOn(bool on) override
    {
        // Has to compare before the assignment below. A write of the value already held leaves no
        // record, so programWrites lists changes and not calls.
        if (on != s_.programOn)
            s_.programWrites.push_back(on);
        s_.programOn = on;
    }
    void ResetSchedule(int slot) override { s_.resets.push_back(slot); }
    // Any slot other than the bases slot gets the program's time.
    SYSTEMTIME NextRun(int slot) override { return s_.next[slot == kBasesSlot ? 1 : 0]; }
    SYSTEMTIME LastBasesUpdate() override { return s_.lastBases; }
    SYSTEMTIME LastProgramUpdate() override { return s_.lastProgram; }
    void RequestBasesUpdate() override { ++s_.basesRequests; }
    void RequestApplicationUpdate() override { ++s_.applicationRequests; }
    void OpenOfflineBasesDownload() override { ++s_.offlineOpens; }
    void RunProxySettings(CWnd*) override { ++s_.proxyDialogs; }

private:
    FakeState& s_;
};

// Forwards the update client's messages to the page through the main window's forwarding.
class Host : public CVSSkinDialogT<CVSDialog> {
public:
    Host() : CVSSkinDialogT<CVSDialog>(271, nullptr) { }
    // Not owned. It is null while the host's window is being created, since the fixture sets it
    // afterwards, and it stays null in the tests that make their own host.
    KorvelAV::Shell::IMainPage* page = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // A message the forwarding takes is answered with 0 and does not reach the dialog;
        // everything else goes on to the base class.
        if (KorvelAV::Update::ForwardUpdateMessage(page, message, wParam))
            return 0;
        return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
    }
};

// Builds one page on a fake model inside a Host, already shown and with its queue drained. Tests
// drive it through messages to the host or clicks, then read the controls and the state.
class UpdatesPage : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        // The page gets the signal by address and the state through its model. Both are members
        // declared before page, so they are destroyed after it.
        page = std::make_unique<CPageMainUpdates>(std::make_unique<FakeModel>(state), &protectionStatus);
        ASSERT_TRUE(host.Create(271, nullptr));
        // Large enough to hold the whole page where the main window places it.
        host.SetWindowPos(nullptr, 0, 0, 660, 440, SWP_NOZORDER);
        ::SetWindowRgn(host.m_hWnd, nullptr, TRUE);
        host.page = page.get();
        ASSERT_TRUE(page->CreatePage(&host));
        // A window counts as visible when all its parents are visible too, so PanelMode would
        // report 0 for a shown panel unless both host and page are shown here.
        host.ShowWindow(SW_SHOW);
        page->ShowPage();
        driver.Pump();
    }
    void TearDown() override
    {
        // The child window goes before its parent. The page object is freed after the host's
        // window, because Host::WindowProc still passes the page pointer on while that window is
        // being destroyed.
        page->DestroyWindow();
        host.DestroyWindow();
        page.reset();
        SkinDialogTest::TearDown();
    }
    HWND Item(UINT id) const { return ::GetDlgItem(page->m_hWnd, static_cast<int>(id)); }
    // The panel is a dialog of its own inside the page, so its controls have to be looked up from
    // the panel's window and not from the page's.
    HWND PanelItem(UINT id) const { return ::GetDlgItem(page->Panel().m_hWnd, static_cast<int>(id)); }
    std::string Text(UINT id) const
    {
        char text[256] = {};
        ::GetWindowText(Item(id), text, sizeof text);
        return text;
    }
    void ClickItem(UINT id)
    {
        RECT r;
        ::GetWindowRect(Item(id), &r);
        // Six pixels in from the left edge, at half height, in screen coordinates. A link at left
        // 100, top 50, bottom 70 is clicked at (106, 60).
        driver.Click(POINT {r.left + 6, (r.top + r.bottom) / 2});
        driver.Pump();
    }
    // A check box's click as the button reports it to its parent.
    void ToggleBox(UINT id)
    {
        page->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
        driver.Pump();
    }
    std::string MessageText() const
    {
        char text[512] = {};
        ::GetWindowText(PanelItem(CUpdaterDlg::kMessage), text, sizeof text);
        return text;
    }
    // Clicks the middle of the first character of `words` in the panel's message.
    bool ClickMessageText(const std::string& words)
    {
        // Finds the first occurrence in the text as the control returns it, so the offset can
        // serve as a character index below. Words that are not there give false and no click,
        // which callers assert on.
        const std::size_t at = MessageText().find(words);
        if (at == std::string::npos)
            return false;
        HWND label = PanelItem(CUpdaterDlg::kMessage);
        POINTL p {}, next {};
        ::SendMessage(label, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), static_cast<LPARAM>(at));
        ::SendMessage(label, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&next), static_cast<LPARAM>(at + 1));
        // Averages the left edges of this character and the next: edges at 40 and 48 give a click
        // at 44, five pixels below the top of the line. This needs the next character to stand on
        // the same line.
        POINT screen {static_cast<LONG>((p.x + next.x) / 2), static_cast<LONG>(p.y + 5)};
        ::ClientToScreen(label, &screen);
        driver.Click(screen);
        driver.Pump();
        return true;
    }
    // 0 hidden, 1 progress mode, 2 message mode.
    int PanelMode() const
    {
        // Checked first because the panel's controls all count as hidden while the panel is.
        if (!::IsWindowVisible(page->Panel().m_hWnd))
            return 0;
        const bool progress = ::IsWindowVisible(PanelItem(CUpdaterDlg::kProgress));
        const bool caption = ::IsWindowVisible(PanelItem(CUpdaterDlg::kCaption));
        const bool message = ::IsWindowVisible(PanelItem(CUpdaterDlg::kMessage));
        if (progress && caption && !message)
            return 1;
        if (!progress && !caption && message)
            return 2;
        // Any other mix, such as bar and message together, gives a value no test expects, so a
        // half-switched panel fails the comparison.
        return -1;
    }
    // The name selects the picture: "updates_idle" is compared with reference/updates_idle.png in
    // the test folder.
    void Compare(const std::string& name)
    {
        EXPECT_TRUE(ui::testing::MatchesReference(
            Shot(page->m_hWnd), std::string(KORVELAV_UPDATE_TEST_DIR) + "/reference/" + name + ".png"));
    }

    FakeState state;
    boost::signals2::signal<void()> protectionStatus;
    Host host;
    std::unique_ptr<CPageMainUpdates> page;
};

TEST_F(UpdatesPage, TheSampleSkinGivesEveryControlItsClass)
{
    // The second argument is a null pointer used for its type alone, which names the class to cast
    // to. A missing control casts to null as well and so counts as a mismatch.
    auto is = [](CWnd* control, auto* kind) { return dynamic_cast<decltype(kind)>(control) != nullptr; };
    for (UINT id : {CPageMainUpdates::kBasesBox, CPageMainUpdates::kProgramBox})
        EXPECT_TRUE(is(page->GetSkinControl(static_cast<int>(id)), static_cast<CVSCheckBox*>(nullptr))) << id;
    for (UINT id : {CPageMainUpdates::kUpdateBases, CPageMainUpdates::kUpdateApplication, CPageMainUpdates::kOfflineBases})
        EXPECT_TRUE(is(page->GetSkinControl(static_cast<int>(id)), static_cast<CVSLinkButton*>(nullptr))) << id;
    for (UINT id : {CPageMainUpdates::kInformation, CPageMainUpdates::kProgramVersion, CPageMainUpdates::kLastBases,
             CPageMainUpdates::kLastProgram, CPageMainUpdates::kNextBases, CPageMainUpdates::kNextProgram,
             CPageMainUpdates::kBasesVersion})
        EXPECT_TRUE(is(page->GetSkinControl(static_cast<int>(id)), static_cast<CVSLabel*>(nullptr))) << id;
    for (UINT id : {CPageMainUpdates::kBasesPicture, CPageMainUpdates::kProgramPicture}) {
        char name[32] = {};
        ::GetClassName(Item(id), name, sizeof name);
        EXPECT_STREQ(name, "Static") << id;
    }
    // The message returns the handle of the bitmap on show, or 0 when there is none. Comparing the
    // two handles below also catches both pictures showing the same bitmap.
    const LRESULT bases = ::SendMessage(Item(CPageMainUpdates::kBasesPicture), STM_GETIMAGE, IMAGE_BITMAP, 0);
    const LRESULT program = ::SendMessage(Item(CPageMainUpdates::kProgramPicture), STM_GETIMAGE, IMAGE_BITMAP, 0);
    EXPECT_NE(bases, 0) << "picture 311 shows bitmap 1401";
    EXPECT_NE(program, 0) << "picture 312 shows bitmap 1403";
    EXPECT_NE(bases, program);
    CUpdaterDlg& panel = page->Panel();
    EXPECT_EQ(::GetParent(panel.m_hWnd), page->m_hWnd) << "the panel is the page's child";
    EXPECT_FALSE(::IsWindowVisible(panel.m_hWnd)) << "hidden until an update starts";
    EXPECT_TRUE(is(panel.GetSkinControl(static_cast<int>(CUpdaterDlg::kProgress)), static_cast<CVSProgressCtrl*>(nullptr)));
    EXPECT_TRUE(is(panel.GetSkinControl(static_cast<int>(CUpdaterDlg::kCaption)), static_cast<CVSLabel*>(nullptr)));
    EXPECT_TRUE(is(panel.GetSkinControl(static_cast<int>(CUpdaterDlg::kMessage)), static_cast<CVSRichLabel*>(nullptr)));
    HWND progress = ::GetDlgItem(panel.m_hWnd, static_cast<int>(CUpdaterDlg::kProgress));
    // The bar must have no border and must carry the transparent extended style; other style bits
    // are left unchecked.
    EXPECT_EQ(::GetWindowLong(progress, GWL_STYLE) & WS_BORDER, 0);
    EXPECT_NE(::GetWindowLong(progress, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0);
    // With FALSE the message returns the upper limit. A limit of 100 lets the progress values in
    // these tests, such as 40, be used as positions unchanged.
    EXPECT_EQ(::SendMessage(progress, PBM_GETRANGE, FALSE, 0), 100);
}

TEST_F(UpdatesPage, LinksAndThePanelFollowTheEventsOfTheirKind)
{
    // Negative, so they cannot be mistaken for a message number in the same column of the table.
    constexpr int kClick255 = -1, kClick256 = -2;
    struct Step {
        int message;
        int value;
        bool bases, application;
        int mode;
        int position;  // -1: not checked
    };
    // The rows run in order and build on one another. Kind 2 moves the bases link, kind 0 the
    // application link and kind 5 neither, while the panel reacts to every kind. For example, 1490
    // with 0 leaves the bases link disabled in row four, yet enables the application link near the
    // end, after click 256 had disabled it.
    const Step steps[] = {
        {kClick255, 0, false, true, 0, -1},
        {1479, 2, false, true, 1, -1},
        {1501, 40, false, true, 1, 40},
        {1490, 0, false, true, 0, -1},  // another kind's end hides the panel but leaves the link
        {1479, 2, false, true, 1, -1},
        {1512, 0, false, true, 2, -1},
        {1523, 2, true, true, 2, -1},
        {kClick256, 0, true, false, 2, -1},
        {1479, 5, true, false, 1, -1},
        {1501, 100, true, false, 1, 100},
        {1490, 5, true, false, 0, -1},
        {1512, 5, true, false, 0, -1},  // a message with no run showing leaves the panel hidden
        {1490, 0, true, true, 0, -1},
        {1479, 0, true, false, 1, -1},
        {1490, 2, true, false, 0, -1},
    };
    int i = 0;
    for (const Step& s : steps) {
        if (s.message == kClick255)
            ClickItem(CPageMainUpdates::kUpdateBases);
        else if (s.message == kClick256)
            ClickItem(CPageMainUpdates::kUpdateApplication);
        else
            host.SendMessage(static_cast<UINT>(s.message), static_cast<WPARAM>(s.value), 0);
        // The message has been handled when SendMessage returns; the pump delivers whatever the
        // page posted in response.
        driver.Pump();
        EXPECT_EQ(::IsWindowEnabled(Item(CPageMainUpdates::kUpdateBases)) != FALSE, s.bases) << "step " << i;
        EXPECT_EQ(::IsWindowEnabled(Item(CPageMainUpdates::kUpdateApplication)) != FALSE, s.application) << "step " << i;
        EXPECT_EQ(PanelMode(), s.mode) << "step " << i;
        if (s.position >= 0) {
            EXPECT_EQ(page->Panel().Position(), s.position) << "step " << i;
        }
        ++i;
    }
    // Several runs of each kind were announced by message, but each link was clicked once: an
    // announced start changes the display and asks the model for nothing.
    EXPECT_EQ(state.basesRequests, 1);
    EXPECT_EQ(state.applicationRequests, 1);
}

TEST_F(UpdatesPage, TheMessagePanelHides36SecondsLaterOrOnTheNextFinish)
{
    host.SendMessage(1479, 2, 0);
    host.SendMessage(1512, 2, 0);
    // One millisecond short of the limit and then exactly on it, so a timer that is too early or
    // too late by a single step fails.
    driver.Advance(CUpdaterDlg::kHideAfterMs - 1);
    EXPECT_EQ(PanelMode(), 2);
    driver.Advance(1);
    EXPECT_EQ(PanelMode(), 0) << "hidden with no further event";
    driver.Advance(CUpdaterDlg::kHideAfterMs * 2);
    EXPECT_EQ(PanelMode(), 0) << "stays hidden until the next run";

    host.SendMessage(1479, 0, 0);
    host.SendMessage(1523, 0, 0);
    driver.Advance(1000);
    // Ends the message early, one second into its time. A hide timer left running would have 35 s
    // to go and would fire inside the 72 s advanced below, hiding the new run's progress.
    host.SendMessage(1490, 0, 0);
    EXPECT_EQ(PanelMode(), 0);
    // A new run after the early hide is not cut short by the old timer.
    host.SendMessage(1479, 0, 0);
    driver.Advance(CUpdaterDlg::kHideAfterMs * 2);
    EXPECT_EQ(PanelMode(), 1);
}

TEST_F(UpdatesPage, TheRefreshShowsEachValueOrItsStandIn)
{
    struct Case {
        std::string information, appVersion, basesVersion;
        bool basesOn, programOn;
        SYSTEMTIME lastBases;
        const char *info, *app, *bases, *nextBases, *nextProgram, *lastBasesText;
    };
    // The second row has month 13, the third an all-zero time and the fourth hour 25. All three
    // give "-" for the last update, so a time that is no real date is not printed.
    const Case cases[] = {
        {"3", "4.2.0", "2026-12-31.1", true, true, Time(2026, 12, 31, 22, 15), "Update service: 3", "4.2.0",
            "2026-12-31.1", "2027-01-01 06:30", "2027-01-02 03:00", "2026-12-31 22:15"},
        {"", "", "", false, false, Time(2026, 13, 1, 0, 0), "???", " ", " ", "-", "-", "-"},
        {"x", "1", "b", true, false, SYSTEMTIME {}, "Update service: x", "1", "b", "2027-01-01 06:30", "-", "-"},
        {"x", "1", "b", false, true, Time(2026, 2, 3, 25, 0), "Update service: x", "1", "b", "-", "2027-01-02 03:00", "-"},
    };
    for (const Case& c : cases) {
        state.information = c.information, state.appVersion = c.appVersion, state.basesVersion = c.basesVersion;
        state.basesOn = c.basesOn, state.programOn = c.programOn, state.lastBases = c.lastBases;
        // The page does not watch the model: the new answers appear on the labels through this
        // call.
        page->Refresh();
        EXPECT_EQ(Text(CPageMainUpdates::kInformation), c.info);
        EXPECT_EQ(Text(CPageMainUpdates::kProgramVersion), c.app);
        EXPECT_EQ(Text(CPageMainUpdates::kBasesVersion), c.bases);
        EXPECT_EQ(Text(CPageMainUpdates::kNextBases), c.nextBases);
        EXPECT_EQ(Text(CPageMainUpdates::kNextProgram), c.nextProgram);
        EXPECT_EQ(Text(CPageMainUpdates::kLastBases), c.lastBasesText);
        // Holds in every row because lastProgram keeps its all-zero value throughout.
        EXPECT_EQ(Text(CPageMainUpdates::kLastProgram), "-");
        EXPECT_EQ(::SendMessage(Item(CPageMainUpdates::kBasesBox), BM_GETCHECK, 0, 0) == BST_CHECKED, c.basesOn);
        EXPECT_EQ(Text(CPageMainUpdates::kBasesBox), c.basesOn ? "Switched on" : "Switched off");
    }
}

TEST_F(UpdatesPage, ARefreshFiredOffTheInterfaceThreadIsPostedToThePage)
{
    state.information = "";
    // The join finishes the other thread before the label is read, and this thread handles no
    // messages meanwhile. The old text in the next check thus shows that the refresh was queued. A
    // refresh that waited for this thread to answer would block against the join.
    std::thread([&] { page->FullRefresh(); }).join();
    EXPECT_EQ(Text(CPageMainUpdates::kInformation), "Update service: 3") << "nothing ran on the other thread";
    driver.Pump();
    EXPECT_EQ(Text(CPageMainUpdates::kInformation), "???");
}

TEST_F(UpdatesPage, TheBoxesStoreTheirSettingResetTheScheduleAndOnlyTheBasesBoxSignals)
{
    int signals = 0;
    protectionStatus.connect([&] { ++signals; });
    // The program setting starts off and the bases setting on, so the first toggle of this box
    // switches on and the first toggle of the other one switches off.
    ToggleBox(CPageMainUpdates::kProgramBox);
    EXPECT_TRUE(state.programOn);
    EXPECT_EQ(state.resets, std::vector<int>({IUpdatesPageModel::kProgramSlot}));
    EXPECT_EQ(Text(CPageMainUpdates::kNextProgram), "2027-01-02 03:00");
    EXPECT_EQ(Text(CPageMainUpdates::kProgramBox), "Switched on");
    EXPECT_EQ(signals, 0);
    ToggleBox(CPageMainUpdates::kProgramBox);
    EXPECT_FALSE(state.programOn);
    EXPECT_EQ(Text(CPageMainUpdates::kNextProgram), "-");
    // One write for each direction, in order. The fake drops writes of an unchanged value, so this
    // lists the changes.
    EXPECT_EQ(state.programWrites, std::vector<bool>({true, false}));
    EXPECT_EQ(state.resets.size(), 1u) << "switching off resets nothing";

    ToggleBox(CPageMainUpdates::kBasesBox);
    EXPECT_FALSE(state.basesOn);
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(Text(CPageMainUpdates::kNextBases), "-");
    ToggleBox(CPageMainUpdates::kBasesBox);
    EXPECT_TRUE(state.basesOn);
    // Compares the last entry, as the program box left an earlier one in the same list. The signal
    // count of 2 shows that the bases box signals when switched off as well as on.
    EXPECT_EQ(state.resets.back(), IUpdatesPageModel::kBasesSlot);
    EXPECT_EQ(signals, 2);
}

TEST_F(UpdatesPage, TheOfflineLinkOpensTheDownloadAndTheMessageLinkTheProxyDialog)
{
    ClickItem(CPageMainUpdates::kOfflineBases);
    EXPECT_EQ(state.offlineOpens, 1);
    // Unlike the two update links, this one stays enabled after its click, so it can be used again
    // at once.
    EXPECT_NE(::IsWindowEnabled(Item(CPageMainUpdates::kOfflineBases)), FALSE);
    // The start has to come first: a failure message with no run showing leaves the panel hidden,
    // and there would be no text to click.
    host.SendMessage(1479, 2, 0);
    host.SendMessage(1512, 2, 0);
    EXPECT_NE(page->Panel().MessageRtf().find("HYPERLINK"), std::string::npos);
    // The click lands on the "C", ahead of the link in the same message, which shows that the
    // link's own words react and not the whole label.
    ASSERT_TRUE(ClickMessageText("Check the "));
    EXPECT_EQ(state.proxyDialogs, 0) << "a click beside the link";
    ASSERT_TRUE(ClickMessageText("proxy settings"));
    EXPECT_EQ(state.proxyDialogs, 1) << "the link in message 7030";
}

TEST_F(UpdatesPage, ALineBreakInAMessageShowsAsOne)
{
    // The two messages hold their break in different forms, and both must come out as a single
    // line break in the control.
    for (const UINT message : {1512u, 1523u}) {  // "\n" in 7030, "\r\n" in 7031
        SCOPED_TRACE(message);
        host.SendMessage(1479, 2, 0);
        host.SendMessage(message, 2, 0);
        EXPECT_NE(page->Panel().MessageRtf().find("\\line"), std::string::npos);
        const std::string text = MessageText();
        // The first full stop ends the first sentence. In a text like "Failed.\vCheck" it is at 6,
        // the break at 7 and the second sentence at 8, which is why the code looks at end + 1 and
        // end + 2.
        const std::size_t end = text.find('.');
        ASSERT_NE(end, std::string::npos) << text;
        // Guards the reads below: without a second sentence, end + 2 would lie past the text.
        ASSERT_LT(end + 2, text.size());
        EXPECT_EQ(text[end + 1], '\v') << "a line break: " << text;
        EXPECT_NE(text[end + 2], '\v') << "one break, not two: " << text;
        POINTL first {}, second {};
        HWND label = PanelItem(CUpdaterDlg::kMessage);
        ::SendMessage(label, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&first), 0);
        ::SendMessage(label, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&second), static_cast<LPARAM>(end + 2));
        // A greater y with an equal x means the second sentence starts lower down and at the same
        // left edge as the first, so the break is visible and adds no indent.
        EXPECT_GT(second.y, first.y) << "the second sentence starts a line of its own";
        EXPECT_EQ(second.x, first.x);
    }
}

TEST(UpdatesPageVersion, TheVersionFileIsReadToItsFirstLineOfAtMost1023Characters)
{
    korvelav::testing::TempRoot root {"kvr"};
    const std::string path = (root.path() / "app.ver").string();
    struct Case {
        std::string content, expected;
    };
    // The carriage return goes with the line end, and a file without a line end is still read. An
    // empty first line gives "" even though text follows, and 2000 characters are cut to 1023.
    const Case cases[] = {
        {"4.2.0\r\nsecond line\n", "4.2.0"},
        {"4.2.1", "4.2.1"},
        {"\n4.2.2\n", ""},
        {std::string(2000, '7'), std::string(1023, '7')},
    };
    for (const Case& c : cases) {
        // The unnamed stream closes at the end of this statement, so the content is in the file
        // before it is read. Binary mode keeps "\r\n" as written, and truncation removes the
        // previous case.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        EXPECT_EQ(KorvelAV::Update::ReadAppVersion(path), c.expected);
    }
    // A missing file gives the same empty string as an empty first line.
    EXPECT_EQ(KorvelAV::Update::ReadAppVersion((root.path() / "missing.ver").string()), "");
}

// Collects what the command prints to standard output, reading blocks until none is left. A
// command that cannot be started gives an empty string, just as one that prints nothing.
std::string ShellOutput(const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The program's model: box 253 against the user's registry file and the schedule store.
class ProgramUpdatesPage : public SkinDialogTest {
protected:
    // Set before the test body makes a store or a page, so the registry file is created under the
    // temporary root and the user's own settings are not touched.
    ProgramUpdatesPage() { ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1); }
    ~ProgramUpdatesPage() override { ::unsetenv("XDG_CONFIG_HOME"); }
    // "type:data" of "EnableProgramUpdates" in the settings key, "" when it is not stored.
    std::string Stored() const
    {
        // Read by a separate sqlite3 process, so the answer is what has reached the file and not
        // what the program holds in memory. The sqlite3 tool has to be on the path.
        const std::string hive = (root.path() / "config/korvelav/registry.db").string();
        return ShellOutput("sqlite3 '" + hive + "' \"SELECT v.type || ':' || quote(v.data) FROM reg_values v JOIN reg_keys k"
                   " ON v.key_id = k.id WHERE k.name = 'Settings' AND v.name = 'EnableProgramUpdates';\"");
    }
    // Removes the stored value behind the program's back, so that a later write shows up as the
    // row coming back.
    void Forget() const
    {
        const std::string hive = (root.path() / "config/korvelav/registry.db").string();
        ShellOutput("sqlite3 '" + hive + "' \"DELETE FROM reg_values WHERE name = 'EnableProgramUpdates';\"");
    }

    korvelav::testing::TempRoot root {"kvu"};
};

TEST_F(ProgramUpdatesPage, SwitchingTheProgramBoxWritesTheSettingOnChangeAndSavesTheResetSchedule)
{
    ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
    auto store = std::make_unique<KorvelAV::Shell::CUpdateScheduleStore>();
    KorvelAV::Shell::SetUpdateScheduleStore(store.get());
    {
        // The inner block ends the page and the host before the store is unregistered and
        // destroyed, since the page's model works against that store.
        std::unique_ptr<KorvelAV::Shell::IMainPage> made = KorvelAV::Update::MakeUpdatesPage({});
        auto* page = dynamic_cast<CPageMainUpdates*>(made.get());
        ASSERT_NE(page, nullptr);
        Host host;
        ASSERT_TRUE(host.Create(271, nullptr));
        ASSERT_TRUE(page->CreatePage(&host));
        page->ShowPage();
        driver.Pump();
        HWND box = ::GetDlgItem(page->m_hWnd, static_cast<int>(CPageMainUpdates::kProgramBox));
        ASSERT_EQ(::SendMessage(box, BM_GETCHECK, 0, 0), BST_CHECKED) << "on by default";
        auto toggle = [&] {
            page->SendMessage(WM_COMMAND, MAKEWPARAM(CPageMainUpdates::kProgramBox, BN_CLICKED), reinterpret_cast<LPARAM>(box));
            driver.Pump();
        };
        auto text = [&](UINT id) {
            char t[64] = {};
            ::GetDlgItemText(page->m_hWnd, static_cast<int>(id), t, sizeof t);
            return std::string(t);
        };
        EXPECT_EQ(text(CPageMainUpdates::kInformation), "???") << "no core service";
        toggle();
        // Type 4 with data 0; the line end comes from sqlite3, which prints one row per line.
        EXPECT_EQ(Stored(), "4:0\n");
        EXPECT_EQ(text(CPageMainUpdates::kNextProgram), "-");
        // Wipes the next run while the box is off. The time shown after switching on then has to
        // come from the schedule's reset and cannot be one left from before.
        SCHEDULE_DATA cleared = store->GetSchedule(KorvelAV::Shell::CUpdateScheduleStore::kProgramSlot);
        cleared.stNextRun = SYSTEMTIME {};
        store->SetSchedule(KorvelAV::Shell::CUpdateScheduleStore::kProgramSlot, cleared);
        toggle();
        EXPECT_EQ(Stored(), "4:1\n");
        const std::string next = text(CPageMainUpdates::kNextProgram);
        EXPECT_NE(next, "-") << "the reset schedule has a next run";
        // The saved slot, as a new store loads it, is the one shown.
        KorvelAV::Shell::CUpdateScheduleStore reloaded;
        // A second store, built after the toggle, has nothing in memory and takes the slot from
        // what was saved. Equal texts show that the reset was saved and not just displayed.
        EXPECT_EQ(KorvelAV::Update::UpdateTimeText(
                      reloaded.GetSchedule(KorvelAV::Shell::CUpdateScheduleStore::kProgramSlot).stNextRun),
            next);
        // The same value again writes nothing.
        Forget();
        // Reports the box as on while the setting is on already. The row was deleted just before,
        // so an unconditional write would bring back "4:1".
        page->SendMessage(WM_VS_CONTROLNOTIFY, CPageMainUpdates::kProgramBox, 1);
        driver.Pump();
        EXPECT_EQ(Stored(), "");
        page->DestroyWindow();
        host.DestroyWindow();
    }
    KorvelAV::Shell::SetUpdateScheduleStore(nullptr);
}

TEST_F(ProgramUpdatesPage, TheBasesLinkSetsTheUsersEventThatAnotherProcessWaitsOn)
{
    ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
    // The pipe puts the two processes in order: the link must not be clicked before the child has
    // created the event it waits on.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t waiter = ::fork();
    ASSERT_GE(waiter, 0);
    if (waiter == 0) {
        using namespace Platform::Events;
        // Created unset and auto-reset, in the user's scope, so the wait below can end in success
        // only if someone sets the event after this point.
        auto event = NamedEvent::Create(
            KorvelAV::Shell::kUpdateBasesEvent, ResetKind::Auto, false, nullptr, Scope::User);
        // Reports 1 for a created event and 0 for a failure, so the parent can stop before
        // clicking. The child then leaves through _exit, which skips the test framework's and the
        // parent's exit handlers copied by the fork.
        const char byte = event ? 1 : 0;
        [[maybe_unused]] const auto written = ::write(ready[1], &byte, 1);
        ::_exit(event && event->Wait(std::chrono::seconds(20)) ? 0 : 1);
    }
    ::close(ready[1]);
    char held = 0;
    // The parent's write end is closed by now, so if the child dies without writing, this read
    // returns 0 and the assertion fails instead of blocking.
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(held, 1) << "the waiter holds the event";
    {
        std::unique_ptr<KorvelAV::Shell::IMainPage> made = KorvelAV::Update::MakeUpdatesPage({});
        auto* page = dynamic_cast<CPageMainUpdates*>(made.get());
        ASSERT_NE(page, nullptr);
        Host host;
        ASSERT_TRUE(host.Create(271, nullptr));
        ASSERT_TRUE(page->CreatePage(&host));
        // Sends the page the link's own notification directly, so neither the host nor the page
        // has to be shown for a mouse click.
        page->SendMessage(WM_VS_LINKCLICKED, CPageMainUpdates::kUpdateBases, 0);
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page->m_hWnd, static_cast<int>(CPageMainUpdates::kUpdateBases))));
        page->DestroyWindow();
        host.DestroyWindow();
    }
    int status = -1;
    // Collects the child and waits for its verdict. Its wait is limited to 20 s, so an event that
    // is not set ends in exit code 1 and not in a hang.
    ASSERT_EQ(::waitpid(waiter, &status, 0), waiter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the waiter saw the event set";
}

TEST_F(ProgramUpdatesPage, TheOfflineLinkReachesTheOpenerAndAMessageLinkTheProxyDialogHook)
{
    ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
    const auto opener = root.path() / "opener.sh";
    const auto record = root.path() / "record";
    // The script stores its first argument without a line end, so the record can be compared with
    // the address exactly. The stream closes with this statement, before the file is made
    // executable and run.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record.string() << "'\n";
    ::chmod(opener.c_str(), 0755);
    // This setting is shared by the whole process, which is why the test puts the usual opener
    // back at its end.
    SetShellOpenerPath(opener.string());
    std::vector<HWND> proxyParents;
    {
        // The second argument is the hook that stands in for the proxy dialog. It records the
        // parent window it is given, or null, so the test sees both how often it ran and over
        // which window.
        std::unique_ptr<KorvelAV::Shell::IMainPage> made = KorvelAV::Update::MakeUpdatesPage(
            {}, [&](CWnd* parent) { proxyParents.push_back(parent ? parent->m_hWnd : nullptr); });
        auto* page = dynamic_cast<CPageMainUpdates*>(made.get());
        ASSERT_NE(page, nullptr);
        Host host;
        ASSERT_TRUE(host.Create(271, nullptr));
        ASSERT_TRUE(page->CreatePage(&host));
        page->SendMessage(WM_VS_LINKCLICKED, CPageMainUpdates::kOfflineBases, 0);
        // Read straight after the click with no wait between, so the opener has to have finished
        // by the time the page's handler returns.
        std::ifstream in(record);
        std::stringstream recorded;
        recorded << in.rdbuf();
        EXPECT_EQ(recorded.str(), KorvelAV::Shell::OfflineBasesAddress());
        EXPECT_NE(recorded.str().find("/bases2/UlmaraAntivirusBases.exe"), std::string::npos);
        // Sent to the panel and not to the page, since the message label with the link belongs to
        // the panel.
        page->Panel().SendMessage(WM_VS_RICHLINK, 0, 0);
        EXPECT_EQ(proxyParents, std::vector<HWND> {page->Panel().m_hWnd}) << "run once, over the panel";
        page->DestroyWindow();
        host.DestroyWindow();
    }
    SetShellOpenerPath("/usr/bin/xdg-open");
}

// The three pictures follow one run, each state built on the one before: nothing started, a bases
// run at 40, then its failure message. Reordering the messages would change what the later
// pictures show.
TEST_F(UpdatesPage, MatchesItsReferencesIdleInProgressAndWithAMessage)
{
    Compare("updates_idle");
    host.SendMessage(1479, 2, 0);
    host.SendMessage(1501, 40, 0);
    Compare("updates_progress");
    host.SendMessage(1512, 2, 0);
    Compare("updates_message");
}

}  // namespace
