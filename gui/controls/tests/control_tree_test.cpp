// The skinned tree through the driver: three-state checks spreading down (sparing the
// placeholder of an unloaded folder) and up, Space toggling, the two mouse callbacks, and the
// disabled colours by pixels.
#include <string>
#include <vector>

#include "gui/controls/VSControls.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;

// Short names that keep the expected states below readable as rows.
constexpr UINT U = CVSTreeCtrl::kUnchecked, C = CVSTreeCtrl::kChecked, P = CVSTreeCtrl::kPartial;

class TreeTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        ResetSkinStore();
        frame = Frame(50, 50, 400, 300);
        host.SubclassWindow(frame);
        ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT
                | TVS_SHOWSELALWAYS,
            RECT {10, 10, 380, 280}, &host, 5));
        tree.CreateCheckImages();
        // Root > Folder > {A > placeholder, B > B1, C}
        root = Add("Root", TVI_ROOT);
        folder = Add("Folder", root);
        a = Add("A", folder);
        // Inserted without Add, so it gets no check state. That is why its CheckState is expected
        // to stay 0.
        placeholder = tree.InsertItem(CVSTreeCtrl::kPlaceholderText, a);
        tree.SetItemData(placeholder, CVSTreeCtrl::kPlaceholderData);
        b = Add("B", folder);
        b1 = Add("B1", b);
        c = Add("C", folder);
        // A stays closed, so the placeholder has no visible row; every other item must be visible,
        // because Click takes its position from the item's rectangle.
        for (HTREEITEM open : {root, folder, b})
            tree.Expand(open, TVE_EXPAND);
        driver.Pump();
    }
    void TearDown() override
    {
        tree.DestroyWindow();
        host.UnsubclassWindow();
        ::DestroyWindow(frame);
        driver.Pump();
    }
    HTREEITEM Add(const char* text, HTREEITEM parent)
    {
        HTREEITEM item = tree.InsertItem(text, parent);
        // The mask limits the change to the state image, leaving bits such as expanded and
        // selected alone.
        tree.SetItemState(item, U, TVIS_STATEIMAGEMASK);
        return item;
    }
    // The item's check box on the screen.
    POINT Box(HTREEITEM item)
    {
        // TRUE asks for the label's rectangle only. The check box lies just left of it, so 10
        // pixels left and 5 down from the label's corner hits the box.
        RECT label;
        tree.GetItemRect(item, &label, TRUE);
        POINT p {label.left - 10, label.top + 5};
        ::ClientToScreen(tree.m_hWnd, &p);
        return p;
    }
    void Click(HTREEITEM item)
    {
        driver.Click(Box(item));
        // Moves the clock on by a second, so that the next click is a new single click and not the
        // second half of a double click.
        driver.Advance(1000);
        driver.Pump();
    }
    std::vector<UINT> States(const std::vector<HTREEITEM>& items)
    {
        std::vector<UINT> out;
        for (HTREEITEM item : items)
            out.push_back(tree.CheckState(item));
        return out;
    }

    ui::testing::Driver driver;
    HWND frame = nullptr;
    CWnd host;
    CVSTreeCtrl tree;
    HTREEITEM root {}, folder {}, a {}, placeholder {}, b {}, b1 {}, c {};
};

TEST_F(TreeTest, ChecksSpreadDownSparingThePlaceholderAndUpAsPartial)
{
    struct {
        const char* name;
        // Pointers to members name the items to click; each is resolved on the fixture when the
        // case runs.
        std::vector<HTREEITEM TreeTest::*> clicks;
        std::vector<UINT> expected;  // root, folder, a, b, b1, c
    } cases[] = {
        {"checking a folder checks its loaded descendants", {&TreeTest::folder}, {C, C, C, C, C, C}},
        {"unchecking one of three checked children makes every ancestor partial",
            {&TreeTest::folder, &TreeTest::c}, {P, P, C, C, C, U}},
        {"a click on a partial item clears its subtree", {&TreeTest::folder, &TreeTest::c, &TreeTest::folder},
            {U, U, U, U, U, U}},
        {"checking a leaf of a pair leaves its parent partial", {&TreeTest::b1}, {P, P, U, C, C, U}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Every case starts from an unchecked tree; the states left by the previous clicks would
        // otherwise carry over. The placeholder must stay at 0 through this call too.
        tree.SetSubtreeState(root, U);
        for (auto member : k.clicks)
            Click(this->*member);
        // In the last case B1 is B's only child, so B becomes fully checked; Folder, with A and C
        // still unchecked, is the first partial one, and Root follows it. In the second case C's
        // uncheck leaves two of Folder's three children checked, with the same result above.
        EXPECT_EQ(States({root, folder, a, b, b1, c}), k.expected);
        EXPECT_EQ(tree.CheckState(placeholder), 0u) << "the placeholder is never touched";
        EXPECT_EQ(tree.GetSelectedItem(), nullptr) << "a check click selects nothing";
    }
}

TEST_F(TreeTest, SpaceTogglesTheSelectedItemAndTheCallbacksSeeTheItem)
{
    std::vector<std::pair<HTREEITEM, UINT>> downs, ups;
    tree.SetButtonDownCallback([&](HTREEITEM item, UINT flags) { downs.emplace_back(item, flags); });
    tree.SetButtonUpCallback([&](HTREEITEM item, UINT flags) { ups.emplace_back(item, flags); });
    // Space acts on the selected item and needs the focus on the tree, so both are set before the
    // key.
    tree.Select(b, TVGN_CARET);
    tree.SetFocus();
    driver.Key(VK_SPACE);
    driver.Pump();
    // B takes its child along, while Folder has one checked child of three and becomes partial.
    // The second Space undoes all of it.
    EXPECT_EQ(States({b, b1, folder}), (std::vector<UINT> {C, C, P}));
    driver.Key(VK_SPACE);
    driver.Pump();
    EXPECT_EQ(States({b, b1, folder}), (std::vector<UINT> {U, U, U}));
    // Each Space press reaches the button-down callback once, flagged as a hit on the check box
    // although no mouse was used.
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].first, b);
    EXPECT_TRUE(downs[0].second & TVHT_ONITEMSTATEICON);

    Click(c);
    // The only entry is from the mouse click, so the two Space presses did not call the button-up
    // callback.
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].first, c);
}

TEST_F(TreeTest, ADisabledTreeShowsTheDisabledColours)
{
    // Starts from the tree's current colours, so the fields not set here keep their values.
    SkinEditColors colours = tree.Colors();
    colours.back = RGB(255, 255, 255);
    colours.text = RGB(0, 0, 0);
    colours.disabledBack = RGB(220, 200, 180);
    colours.disabledText = RGB(120, 30, 30);
    tree.SetColors(colours);
    tree.EnableWindow(FALSE);
    ::RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    driver.Pump();
    ui::Image image;
    ASSERT_TRUE(ui::CaptureWindow(tree.m_hWnd, &image));
    // Swaps red and blue from the captured pixel into a COLORREF: 0x00DCC8B4 becomes RGB(220, 200,
    // 180), the disabled background.
    auto at = [&](int x, int y) {
        const std::uint32_t p = image.At(x, y);
        return static_cast<COLORREF>(((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF));
    };
    // A point near the bottom right corner, below the six visible rows, so only the background is
    // there.
    EXPECT_EQ(at(image.width - 30, image.height - 10), colours.disabledBack);
    RECT label;
    tree.GetItemRect(root, &label, TRUE);
    int text = 0, black = 0;
    for (int x = label.left; x < label.right; ++x)
        for (int y = label.top; y < label.bottom; ++y) {
            // A comparison adds 0 or 1. Smoothed glyph edges have mixed colours, so one pixel of
            // the pure text colour is enough, while a single black one would show the enabled
            // colour in use.
            text += at(x + 2, y + 2) == colours.disabledText;
            black += at(x + 2, y + 2) == RGB(0, 0, 0);
        }
    EXPECT_GT(text, 0) << "the label is in the disabled text colour";
    EXPECT_EQ(black, 0);
}

}  // namespace
