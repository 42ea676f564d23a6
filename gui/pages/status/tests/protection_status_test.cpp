// The protection status panel from the sample skin over a status list on a scripted environment,
// through the driver: the sections as the items call for them, the start links, the threat count,
// the links of the level and statistics bars, and the panel's picture with Statistics expanded.
// KORVELAV_UPDATE_REFERENCE=1 writes the picture anew.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/pages/status/ProtectionStatus.h"
#include "gui/pages/status/tests/fake_environment.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace KorvelAV::Status;
using namespace skintest;
using statustest::FakeEnvironment;

// Each test scripts the environment and the source, calls Open() to build the list and the panel,
// and reads bars, bodies and controls through the fixture's helpers. Expected titles come from the
// loaded skin's own strings, so they follow the skin instead of repeating its wording. State
// belongs in the environment before Open(), because the items read it while they are constructed.
// Later changes need their signal fired or the current item announced, then Settle() before
// anything is checked.
std::string S(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

// Turns a result of 0 into false, which is how LoadString reports a missing string.
bool SkinText(unsigned id, std::string& text) { return CSkinScheme::Instance().LoadCStringA(id, text) > 0; }

// The fixed values reappear as formatted text in the bodies, for example 24 work days as "24
// days"; requests are kept for the tests to compare.
class FakeSource : public IProtectionStatusSource {
public:
    std::string ProgramVersion() override { return "1.4.2"; }
    // The day of the month is the fourth member, 30; the bases body shows this value as
    // 30.12.2026.
    SYSTEMTIME LastBasesUpdate() override { return SYSTEMTIME {2026, 12, 4, 30, 9, 15, 0, 0}; }
    std::int32_t WorkDays() override { return 24; }
    HistoryCounts HistoryStatistics() override { return {}; }
    void Open(const std::string& address) override { opened.push_back(address); }
    int CurrentPage() override { return page; }
    bool VirusbaseUpdatesEnabled() override { return updates; }
    void SetVirusbaseUpdates(bool on) override { updates = on; }
    void UpdateBasesNow() override { ++updatesNow; }
    std::string BasesVersion() override { return "7.12.30"; }

    // The threats section picks its body by this: 2 is the threats page, where body 9382 replaces
    // 9381.
    int page = 0;
    bool updates = true;
    int updatesNow = 0;
    std::vector<std::string> opened;
};

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

class ProtectionStatusTest : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        // A second registration of the same class name in one process would fail, so the static
        // runs it once and keeps the result for every later test.
        static const bool registered = [] {
            WNDCLASSEX wc {};
            wc.lpfnWndProc = FrameProc;
            wc.lpszClassName = "ProtectionStatusFrame";
            // A class brush given as a system colour is its index plus one, so that index 0 is not
            // taken for a null brush.
            wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
            return ::RegisterClassEx(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        frame_ = ::CreateWindowEx(0, "ProtectionStatusFrame", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 640,
            420, nullptr, nullptr, nullptr, nullptr);
        host_.SubclassWindow(frame_);
        // Must be set before Open(), as the items load title and text once, at construction.
        env.strings = SkinText;
        source = std::make_shared<FakeSource>();
    }
    void TearDown() override
    {
        // The panel goes first, while its host window, the list and the environment still exist.
        panel_.reset();
        // Detach the wrapper before the window it wraps is destroyed.
        host_.UnsubclassWindow();
        ::DestroyWindow(frame_);
        driver.Pump();
        SkinDialogTest::TearDown();
    }
    CProtectionStatus& Open()
    {
        BuildSystemStatusList(list, env);
        panel_ = std::make_unique<CProtectionStatus>(list, env, source);
        EXPECT_TRUE(panel_->CreatePage(&host_));
        ::SetWindowPos(panel_->GetSafeHwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        panel_->ShowPage();
        Settle();
        // Announces the current item, or null when no problem stands, so the panel hears from the
        // list without waiting for an item to change state.
        list.FireCurrent();
        Settle();
        return *panel_;
    }
    // Waits up to 10 seconds for the bars' animations and then handles the queued messages; a
    // check made earlier could read a bar midway through a change.
    void Settle()
    {
        EXPECT_TRUE(panel_->Bars().WaitForAnimations(10000));
        driver.Pump();
    }
    unsigned Current(unsigned bar) { return panel_->Bars().CurrentBody(bar); }
    std::string Title(unsigned bar) { return panel_->Bars().Header(bar)->Title(); }
    int Icon(unsigned bar) { return panel_->Bars().Header(bar)->Icon(); }
    // Reads the control's own WS_VISIBLE bit, so a hidden parent does not matter as it would with
    // IsWindowVisible. A missing body or control also gives false, so an expected false does not
    // prove that the control exists.
    bool BodyControlShown(unsigned bar, UINT templateId, int control)
    {
        CWnd* body = panel_->Bars().GetBodyWindow(bar, panel_->BodyKey(bar, templateId));
        CWnd* item = body ? body->GetDlgItem(control) : nullptr;
        return item && (::GetWindowLongPtr(item->GetSafeHwnd(), GWL_STYLE) & WS_VISIBLE) != 0;
    }
    bool Shown(int id)
    {
        CWnd* item = panel_->GetDlgItem(id);
        return item && (::GetWindowLongPtr(item->GetSafeHwnd(), GWL_STYLE) & WS_VISIBLE) != 0;
    }

    HWND frame_ = nullptr;
    CWnd host_;
    // Declared before `list` so that it is destroyed after it: the items hold a reference to the
    // environment.
    FakeEnvironment env;
    CSSThreatManager list;
    std::shared_ptr<FakeSource> source;
    std::unique_ptr<CProtectionStatus> panel_;
};

TEST_F(ProtectionStatusTest, AllSectionsFine)
{
    auto& panel = Open();
    EXPECT_EQ(Current(panel.BasesBar()), panel.BodyKey(panel.BasesBar(), 9340));
    EXPECT_EQ(Current(panel.ComponentsBar()), panel.BodyKey(panel.ComponentsBar(), 9373));
    EXPECT_EQ(Current(panel.ThreatsBar()), panel.BodyKey(panel.ThreatsBar(), 9380));
    EXPECT_EQ(Title(panel.ComponentsBar()), S(9370) + S(9371));
    EXPECT_EQ(Title(panel.BasesBar()), S(9340) + S(9341));
    EXPECT_EQ(Title(panel.ThreatsBar()), S(9380) + S(9381));
    EXPECT_EQ(Title(panel.StatisticsBar()), S(9330) + S(9331));
    for (const unsigned bar : {panel.BasesBar(), panel.ComponentsBar(), panel.StatisticsBar()})
        EXPECT_EQ(Icon(bar), 0) << "bar " << bar;
    EXPECT_TRUE(BodyControlShown(panel.StatisticsBar(), 9330, 9340));
    EXPECT_FALSE(BodyControlShown(panel.StatisticsBar(), 9330, 9331));
    // Of this pair the panel shows 9302 while no problem stands and 9303 once one does, as the
    // next test checks.
    EXPECT_TRUE(Shown(9302));
    EXPECT_FALSE(Shown(9303));
    EXPECT_TRUE(panel.Bars().IsExpanded(panel.StatisticsBar()));
    EXPECT_EQ(panel.Bars().GetBodyText(panel.BasesBar(), panel.BodyKey(panel.BasesBar(), 9340), 9345), "7.12.30");
    EXPECT_EQ(panel.Bars().GetBodyText(panel.BasesBar(), panel.BodyKey(panel.BasesBar(), 9340), 9344), "30.12.2026");
    EXPECT_EQ(panel.Bars().GetBodyText(panel.StatisticsBar(), panel.BodyKey(panel.StatisticsBar(), 9330), 9336),
        "24 days");
}

TEST_F(ProtectionStatusTest, OnlyTheMailMonitorOff)
{
    // 2 is off; the mail monitor item watches feature 2.
    env.features[2] = 2;
    auto& panel = Open();
    const unsigned bar = panel.ComponentsBar();
    // The same body as with everything on; the state shows in the title, the icon and which of the
    // body's controls are visible.
    EXPECT_EQ(Current(bar), panel.BodyKey(bar, 9373));
    std::string off = S(9372);
    // The skin's string must contain %d: otherwise find() gives npos and replace() throws.
    off.replace(off.find("%d"), 2, "1");
    EXPECT_EQ(Title(bar), S(9370) + off);
    EXPECT_EQ(Icon(bar), 1);
    EXPECT_FALSE(BodyControlShown(bar, 9373, 9378));
    EXPECT_TRUE(BodyControlShown(bar, 9373, 9381));
    EXPECT_TRUE(BodyControlShown(bar, 9373, 9377));
    EXPECT_FALSE(BodyControlShown(bar, 9373, 9380));
    EXPECT_EQ(Title(panel.StatisticsBar()), S(9330) + S(9332));
    EXPECT_FALSE(Shown(9302));
    EXPECT_TRUE(Shown(9303));

    // Its link switches the mail monitor back on through the core service.
    panel.OnBarCommand(bar, 9381);
    // Fix() reads the status again before enabling; it is still 2 here, so one click leaves
    // exactly one request.
    EXPECT_EQ(env.enabled, (std::vector<std::pair<unsigned, bool>> {{2, true}}));
}

TEST_F(ProtectionStatusTest, TheCoreServiceDownBeforeAndAfterAFailedStart)
{
    env.core = false;
    auto& panel = Open();
    const unsigned bar = panel.ComponentsBar();
    EXPECT_EQ(Current(bar), panel.BodyKey(bar, 9370));
    EXPECT_EQ(Icon(bar), 1);
    // 9372 is here a control of body 9370, the start link; further down the same number is the
    // template of the body shown after a failed start.
    panel.OnBarCommand(bar, 9372);
    // `coreComesUp` is false, so the start itself answers false. Stop here if the worker is still
    // busy, since the checks below need its outcome.
    ASSERT_TRUE(panel.WaitForStartWorker(10000));
    driver.Pump();
    Settle();
    EXPECT_TRUE(panel.CoreStartFailed());
    EXPECT_EQ(Current(bar), panel.BodyKey(bar, 9372));
    // One box in all: a start that asks about a repair is not followed by a start-error box.
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].first, S(7377));

    // The item asks CoreConnected() whenever its state is read, so the field changes before the
    // signal; in the other order the slots would see the old state.
    env.core = true;
    env.coreConnected();
    Settle();
    EXPECT_EQ(Current(bar), panel.BodyKey(bar, 9373));
    env.core = false;
    env.coreDisconnected();
    Settle();
    EXPECT_EQ(Current(bar), panel.BodyKey(bar, 9372)) << "a failed start stays failed";

    panel.OnBarCommand(bar, 9374);
    EXPECT_EQ(source->opened, (std::vector<std::string> {S(8416) + "?from=KVS&state=sserrorcoreloading"}));
}

TEST_F(ProtectionStatusTest, TheAuxiliaryStartLinkLooksAtTheAuxiliaryService)
{
    // The core service is down as well: only the auxiliary service decides the failed body.
    env.core = false;
    env.aux = false;
    // Lets the start raise the connection, so the failed flag must stay clear although the core
    // service is still down.
    env.auxComesUp = true;
    auto& panel = Open();
    const unsigned bar = panel.BasesBar();
    EXPECT_EQ(Current(bar), panel.BodyKey(bar, 9347));
    panel.OnBarCommand(bar, 9373);
    Settle();
    EXPECT_FALSE(panel.AuxStartFailed());
    // The fake's start sets `aux` but fires nothing, so the test reports the connection itself.
    env.auxConnected();
    Settle();
    EXPECT_EQ(Current(bar), panel.BodyKey(bar, 9340));

    // The first start left `aux` true, and a start keeps a raised connection; without clearing
    // both fields the second one would succeed too.
    env.aux = false;
    env.auxComesUp = false;
    env.auxDisconnected();
    panel.OnBarCommand(bar, 9373);
    Settle();
    EXPECT_TRUE(panel.AuxStartFailed());
    EXPECT_EQ(Current(bar), panel.BodyKey(bar, 9348));
}

TEST_F(ProtectionStatusTest, ActiveThreatsWhileAnotherPageShows)
{
    // 21 and, below, 3 use different count strings of the skin, 35073 and 35074, so both the
    // choice of string and the number are checked.
    env.threats = 21;
    source->page = 0;
    auto& panel = Open();
    const unsigned bar = panel.ThreatsBar();
    EXPECT_EQ(Current(bar), panel.BodyKey(bar, 9381));
    std::string count = S(35073);
    count.replace(count.find("%d"), 2, "21");
    EXPECT_EQ(Title(bar), S(9380) + count);
    EXPECT_EQ(panel.Bars().GetBodyText(bar, panel.BodyKey(bar, 9381), 9382), "The computer holds " + count);
    // A later count fills the skin's pattern anew.
    env.threats = 3;
    env.threatsChanged();
    Settle();
    std::string three = S(35074);
    three.replace(three.find("%d"), 2, "3");
    EXPECT_EQ(panel.Bars().GetBodyText(bar, panel.BodyKey(bar, 9381), 9382), "The computer holds " + three);
    // On the threats page the other body counts them.
    source->page = 2;
    // A page change has no signal here; announcing the current item makes the panel look at the
    // page again.
    list.FireCurrent();
    Settle();
    EXPECT_EQ(Current(bar), panel.BodyKey(bar, 9382));
}

TEST_F(ProtectionStatusTest, StatisticsClicksDoNothingAndTheLevelBarShowsTheFeaturesTab)
{
    auto& panel = Open();
    // Covers the hidden control 9331, the days text 9336 and the visible 9340 alike; the four
    // empty records below show that none of them led to a request.
    for (const int control : {9331, 9336, 9340, 0})
        panel.OnBarCommand(panel.StatisticsBar(), control);
    EXPECT_TRUE(env.pages.empty());
    EXPECT_TRUE(env.enabled.empty());
    EXPECT_TRUE(env.written.empty());
    EXPECT_TRUE(source->opened.empty());

    // The click further down goes to a screen position, so the bar has to be open and at rest
    // before the control's rectangle is read.
    panel.Bars().ExpandNow(panel.LevelBar());
    Settle();
    CWnd* body = panel.Bars().GetBodyWindow(panel.LevelBar(), panel.BodyKey(panel.LevelBar(), 9362));
    ASSERT_NE(body, nullptr);
    RECT r {};
    ::GetWindowRect(body->GetDlgItem(9364)->GetSafeHwnd(), &r);
    // Ten pixels in from the left edge and halfway down: a control from 100 to 120 is clicked at
    // 110.
    driver.Click(POINT {r.left + 10, (r.top + r.bottom) / 2});
    driver.Pump();
    EXPECT_EQ(env.pages, (std::vector<int> {CProtectionStatus::kFeaturesPage}));
}

TEST_F(ProtectionStatusTest, ThePanelWithStatisticsExpandedMatchesItsReference)
{
    // Puts a standing problem into the picture. Statistics needs no step of its own, being
    // expanded as soon as the panel opens.
    env.features[2] = 2;
    auto& panel = Open();
    EXPECT_TRUE(ui::testing::MatchesReference(
        Shot(panel.GetSafeHwnd()), std::string(KORVELAV_STATUS_TEST_DIR) + "/reference/protection_status.png"));
}

}  // namespace
