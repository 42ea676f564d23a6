// The kit's combo boxes through the driver: dropping by click and F4, the open list's wheel
// remainder, the button image by state, the frame over the dialog's background, the swallowed
// capture change and the image combo's item height.
#include <string>

#include "gui/controls/VSComboBox.h"
#include "gui/controls/tests/control_host.h"
#include "gui/controls/tests/control_test_kit.h"
#include "gui/skin/SkinStore.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;

const std::vector<COLORREF> kButton {RGB(90, 90, 90), RGB(0, 120, 0), RGB(0, 0, 160), RGB(200, 100, 0)};

class ComboTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        ResetSkinStore();
        frame = Frame(100, 100, 320, 260, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
        ASSERT_TRUE(host.SubclassWindow(frame));
        SolidList(button, 17, 17, kButton);
    }
    void TearDown() override
    {
        host.UnsubclassWindow();
        ::DestroyWindow(frame);
        driver.Pump();
    }
    void Make(CVSComboBox& combo, int items, DWORD style = CBS_DROPDOWNLIST | WS_VSCROLL)
    {
        ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | style, RECT {20, 20, 180, 140}, &host, 7));
        combo.SetButtonImage(&button);
        for (int i = 0; i < items; ++i)
            combo.AddString(("entry " + std::to_string(i)).c_str());
        driver.Pump();
    }
    POINT Screen(CWnd& w, int x, int y)
    {
        POINT p {x, y};
        ::ClientToScreen(w.m_hWnd, &p);
        return p;
    }
    ui::Image Shot(CWnd& w)
    {
        w.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        driver.Pump();
        ui::Image image;
        EXPECT_TRUE(ui::CaptureWindow(w.m_hWnd, &image));
        return image;
    }
    static COLORREF At(const ui::Image& i, int x, int y)
    {
        const std::uint32_t p = i.At(x, y);
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    bool Dropped(CVSComboBox& combo) { return combo.SendMessage(CB_GETDROPPEDSTATE) != 0; }

    ui::testing::Driver driver;
    HWND frame = nullptr;
    DialogHost host;
    CImageList button;
};

TEST_F(ComboTest, AClickAndF4DropTheSubclassedList)
{
    CVSComboBox combo;
    Make(combo, 5);
    ASSERT_NE(combo.DropList().m_hWnd, nullptr) << "the drop-down list is subclassed";
    RECT client;
    combo.GetClientRect(&client);
    driver.Click(Screen(combo, client.right - 8, client.bottom / 2));
    EXPECT_TRUE(Dropped(combo)) << "a click on the button drops the list";
    EXPECT_TRUE(combo.DropList().Bar().IsWindowVisible()) << "the list shows the skinned bar";
    driver.Key(VK_ESCAPE);
    EXPECT_FALSE(Dropped(combo));
    combo.SetFocus();
    driver.Key(VK_F4);
    EXPECT_TRUE(Dropped(combo)) << "F4 drops it";
    driver.Key(VK_F4);
    EXPECT_FALSE(Dropped(combo));
    combo.DestroyWindow();
}

TEST_F(ComboTest, TheOpenListScrollsByWholeWheelNotches)
{
    CVSComboBox combo;
    Make(combo, 40);
    combo.SetFocus();  // the wheel goes to the focus, the combo, which hands it to its open list
    combo.ShowDropDown(TRUE);
    driver.Pump();
    ASSERT_TRUE(Dropped(combo));
    CVSComboLBox& list = combo.DropList();
    list.SetTopIndex(10);
    driver.Pump();
    RECT r;
    list.GetWindowRect(&r);
    const POINT inList {r.left + 20, r.top + 20};
    struct {
        int delta;
        int top;
        int remainder;
    } const steps[] = {{60, 10, 60}, {60, 9, 0}, {-240, 11, 0}, {-100, 11, -100}, {-20, 12, 0}};
    for (const auto& s : steps) {
        ui::InjectWheel(s.delta, inList);
        driver.Pump();
        EXPECT_EQ(list.GetTopIndex(), s.top) << "after " << s.delta;
        EXPECT_EQ(list.WheelRemainder(), s.remainder) << "after " << s.delta;
    }
    combo.ShowDropDown(FALSE);
    combo.DestroyWindow();
}

TEST_F(ComboTest, TheButtonImageFollowsTheState)
{
    CVSComboBox combo;
    Make(combo, 3);
    struct {
        const char* name;
        bool enabled;
        COLORREF expected;
    } const cases[] = {{"enabled: image 1", true, kButton[1]}, {"disabled: image 0", false, kButton[0]}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        combo.EnableWindow(c.enabled ? TRUE : FALSE);
        const ui::Image shot = Shot(combo);
        EXPECT_EQ(At(shot, shot.width - 8, shot.height / 2), c.expected);
    }
    combo.DestroyWindow();
}

TEST_F(ComboTest, WithoutAFrameTheOuterPixelsShowTheDialog)
{
    CVSComboBox combo;
    Make(combo, 3);
    combo.SetBackColor(RGB(255, 255, 255));
    struct {
        const char* name;
        COLORREF in, out;
        COLORREF corner, inner;
    } const cases[] = {
        {"no frames", kNoFrame, kNoFrame, kDialogBack, kDialogBack},
        {"one colour outside", kNoFrame, RGB(200, 0, 0), RGB(200, 0, 0), kDialogBack},
        {"system colours", kNoMaskColor, kNoMaskColor, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_3DDKSHADOW)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        combo.SetFrameColors(c.in, c.out, 0);
        const ui::Image shot = Shot(combo);
        EXPECT_EQ(At(shot, 0, 0), c.corner);
        EXPECT_EQ(At(shot, 1, 1), c.inner);
        EXPECT_EQ(At(shot, 2, shot.height / 2), RGB(255, 255, 255)) << "the field starts inside";
    }
    combo.DestroyWindow();
}

TEST_F(ComboTest, ACaptureChangeNeverReachesTheOpenListsDefault)
{
    CVSComboBox combo;
    Make(combo, 5);
    combo.ShowDropDown(TRUE);
    driver.Pump();
    CVSComboLBox& list = combo.DropList();
    list.SendMessage(WM_CAPTURECHANGED, 0, 0);
    ::SetCapture(host.m_hWnd);  // another window takes the capture
    driver.Pump();
    ::ReleaseCapture();
    EXPECT_EQ(list.DefaultCaptureChanges(), 0);
    EXPECT_TRUE(Dropped(combo));
    combo.ShowDropDown(FALSE);
    combo.DestroyWindow();
}

TEST_F(ComboTest, SixteenPixelImagesGiveTwentyPixelItems)
{
    CVSImgCombo combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
        RECT {20, 20, 180, 140}, &host, 7));
    CImageList icons;
    SolidList(icons, 16, 16, {RGB(1, 2, 3), RGB(4, 5, 6)});
    combo.SetImageList(&icons);
    combo.AddString("first");
    EXPECT_EQ(combo.SendMessage(CB_GETITEMHEIGHT, 0), 20);
    EXPECT_EQ(combo.DropList().m_hWnd, nullptr) << "the image combo keeps its own list";
    combo.DestroyWindow();
}

class CheckComboTest : public ComboTest {
public:
    void MakeCheck(CVSCheckComboBox& combo, const std::vector<const char*>& items, int width = 160)
    {
        ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
            RECT {20, 20, 20 + width, 140}, &host, 7));
        SolidList(checks, 13, 13, {RGB(250, 0, 0), RGB(0, 200, 0)});
        combo.SetCheckImage(&checks);
        for (const char* item : items)
            combo.AddString(item);
        driver.Pump();
    }
    POINT InList(CVSCheckComboBox& combo, int index, int x)
    {
        RECT r;
        combo.CheckList().GetItemRect(index, &r);
        POINT p {r.left + x, (r.top + r.bottom) / 2};
        ::ClientToScreen(combo.CheckList().m_hWnd, &p);
        return p;
    }
    LRESULT Data(CVSCheckComboBox& combo, int index) { return combo.SendMessage(CB_GETITEMDATA, index); }
    CImageList checks;
};

TEST_F(CheckComboTest, TheFieldJoinsTheCheckedTexts)
{
    CVSCheckComboBox combo;
    MakeCheck(combo, {"a", "b", "c"});
    struct {
        std::vector<int> checked;
        const char* divider;
        const char* shown;
    } const cases[] = {
        {{}, nullptr, ""},
        {{0, 2}, nullptr, "a; c"},
        {{1}, nullptr, "b"},
        {{0, 1, 2}, " | ", "a | b | c"},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i)
            combo.SendMessage(CB_SETITEMDATA, i, 0);
        for (int i : c.checked)
            combo.SendMessage(CB_SETITEMDATA, i, 1);
        if (c.divider)
            combo.SetSeparator(c.divider);
        Shot(combo);
        EXPECT_EQ(combo.DisplayText(), c.shown);
    }
    combo.DestroyWindow();
}

TEST_F(CheckComboTest, ChecksToggleWithTheListLeftOpen)
{
    CVSCheckComboBox combo;
    MakeCheck(combo, {"first", "second", "third"});
    RECT client;
    combo.GetClientRect(&client);
    driver.Click(Screen(combo, client.right - 8, client.bottom / 2));
    ASSERT_TRUE(Dropped(combo));
    driver.Click(InList(combo, 0, 4));
    EXPECT_EQ(Data(combo, 0), 1) << "a click on the check box toggles";
    EXPECT_TRUE(Dropped(combo)) << "and the list stays open";
    driver.Advance(1000);
    driver.Click(InList(combo, 1, 60));
    EXPECT_EQ(Data(combo, 1), 0) << "a click right of the check column toggles nothing";
    EXPECT_TRUE(Dropped(combo));
    driver.Advance(1000);
    driver.DoubleClick(InList(combo, 2, 60));
    EXPECT_EQ(Data(combo, 2) == 1, true) << "a double click anywhere in the row toggles";
    EXPECT_EQ(combo.CheckedText(), "first; third");

    combo.CheckList().SendMessage(WM_ACTIVATEAPP, FALSE, 0);
    driver.Pump();
    EXPECT_FALSE(combo.CheckList().IsWindowVisible()) << "another application coming forward hides the list";
    EXPECT_FALSE(Dropped(combo));
    combo.DestroyWindow();
}

TEST_F(CheckComboTest, KeysOnTheClosedComboDoNothing)
{
    CVSCheckComboBox combo;
    MakeCheck(combo, {"a", "b", "c"});
    combo.SetCurSel(0);
    combo.SetFocus();
    driver.Pump();
    for (UINT vk : {UINT(VK_DOWN), UINT(VK_F4), UINT(VK_END), UINT(VK_SPACE)})
        driver.Key(vk);
    EXPECT_FALSE(Dropped(combo));
    EXPECT_EQ(combo.GetCurSel(), 0);
    combo.DestroyWindow();
}

TEST_F(CheckComboTest, TheHintShowsTheWholeTextOnlyWhenItIsCut)
{
    struct {
        const char* name;
        bool option;
        bool longText;
        bool hint;
    } const cases[] = {
        {"cut text with the hint option", true, true, true},
        {"cut text without it", false, true, false},
        {"text that fits", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVSCheckComboBox combo;
        MakeCheck(combo, {"alpha beta gamma", "delta epsilon zeta", "eta"}, 120);
        combo.SetHintOption(c.option);
        combo.SendMessage(CB_SETITEMDATA, 2, 1);
        if (c.longText)
            for (int i : {0, 1})
                combo.SendMessage(CB_SETITEMDATA, i, 1);
        Shot(combo);
        driver.MoveTo(Screen(combo, 20, 8));
        EXPECT_EQ(combo.Hint().m_hWnd && combo.Hint().IsWindowVisible(), c.hint);
        if (c.hint) {
            RECT w, h;
            combo.GetWindowRect(&w);
            combo.Hint().GetWindowRect(&h);
            EXPECT_EQ(h.left, w.left - 1);
            EXPECT_EQ(h.top, w.top + 1) << "just over the combo's top-left corner";
            char text[256] = {};
            ::GetWindowText(combo.Hint().m_hWnd, text, sizeof text);
            EXPECT_STREQ(text, "alpha beta gamma; delta epsilon zeta; eta");
        }
        driver.MoveTo(POINT {5, 5});
        driver.Pump();
        EXPECT_FALSE(combo.Hint().m_hWnd && combo.Hint().IsWindowVisible()) << "leaving hides it";
        combo.DestroyWindow();
    }
}

TEST_F(CheckComboTest, ADisabledComboDrawsTheSkinsDisabledPair)
{
    SetSkinSysColor(72, RGB(100, 110, 120));
    SetSkinSysColor(17, RGB(230, 230, 230));
    CVSCheckComboBox combo;
    MakeCheck(combo, {"a"});
    SkinEditColors c = combo.Colors();
    c.disabledBack = RGB(255, 0, 255);
    combo.SetColors(c);
    combo.EnableWindow(FALSE);
    const ui::Image shot = Shot(combo);
    EXPECT_EQ(At(shot, shot.width / 2, shot.height / 2), RGB(100, 110, 120));
    combo.DestroyWindow();
}

}  // namespace
