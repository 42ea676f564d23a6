// The rule lists through the driver over the sample skin: records and check boxes, swaps, the
// in-place selector's placement, the cell texts and the messages to the parent.
#include <array>
#include <memory>
#include <vector>

#include "gui/controls/tests/control_test_kit.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "gui/views/firewall/RuleListCtrl.h"

namespace {

using namespace skintest;
using KorvelAV::FwRule;

// Records the list's private messages.
class Host : public CWnd {
public:
    // Each entry holds message, wParam and lParam in that order, all widened to LPARAM so that a
    // whole message compares with one EXPECT_EQ.
    std::vector<std::array<LPARAM, 3>> messages;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The tests read 3191 as row and record of an insertion, 3192 as row and record of a
        // deletion, and 3193 as a notification with its code in wParam. They are answered here and
        // do not reach CWnd.
        if (message >= 3191 && message <= 3193) {
            messages.push_back({static_cast<LPARAM>(message), static_cast<LPARAM>(wParam), lParam});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// The using-declaration makes CellText callable from the tests. Make always builds an Exposed<T>,
// which is what makes the static_cast from its plain T& valid.
template <class Base>
class Exposed : public Base {
public:
    using Base::CellText;
};

// Nothing in the tests deletes the returned record: it is meant for a list that owns its rows. A
// test that turns ownership off uses local records instead.
FwRule* NewRule(bool enabled, const std::string& addresses = "", const std::string& ports = "", int protocol = 1,
    int direction = 1, bool allow = true, int id = 0)
{
    auto* rule = new FwRule;
    rule->id = id;
    rule->isEnabled = enabled;
    rule->addresses = addresses;
    rule->ports = ports;
    rule->protocol = protocol;
    rule->direction = direction;
    rule->allow = allow;
    return rule;
}

class RuleList : public SkinDialogTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first and the skin before any list is made. Subclassing the frame
        // routes messages sent to it through Host::WindowProc, where they are recorded.
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        frame = kittest::Frame(40, 40, 640, 300);
        host.SubclassWindow(frame);
    }
    void TearDown() override
    {
        // The children go first, while the host is still attached to their parent window. The
        // frame is destroyed only after it is detached, and the pump handles what is left before
        // the base fixture shuts down.
        list.reset();
        combo.reset();
        host.UnsubclassWindow();
        ::DestroyWindow(frame);
        driver.Pump();
        SkinDialogTest::TearDown();
    }
    // Builds the list with its selector on the last column and returns a reference that lives
    // until TearDown. Six columns take 30 + 5 * 110 = 580 of the 600 pixels, so all of them are in
    // view for clicks and captures.
    template <class T = CAppRuleListCtrl>
    T& Make(int columns = 6)
    {
        auto made = std::make_unique<Exposed<T>>();
        T& l = *made;
        // Moving the pointer leaves the object in place, so l stays valid. The conversion also
        // requires T to be CAppRuleListCtrl or a class derived from it.
        list = std::move(made);
        EXPECT_TRUE(l.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS,
            RECT {10, 10, 610, 280}, &host, 31067));
        for (int c = 0; c < columns; ++c)
            l.InsertColumn(c, "", LVCFMT_LEFT, c == 0 ? 30 : 110);
        l.SetDrawCheckBoxes(true);
        l.SetOwnerDrawColors(true, RGB(250, 250, 250), RGB(235, 240, 248), RGB(40, 90, 160), RGB(255, 255, 255));
        combo = std::make_unique<CComboBox>();
        EXPECT_TRUE(combo->Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, RECT {0, 0, 80, 24}, &host, 32542));
        combo->AddString("Allow");
        combo->AddString("Block");
        l.AttachCombo(combo.get(), columns - 1);
        driver.Pump();
        return l;
    }
    // The driver clicks at screen positions, while the list's rectangles are in its client
    // coordinates.
    POINT ScreenPoint(int x, int y)
    {
        POINT p {x, y};
        ::ClientToScreen(list->m_hWnd, &p);
        return p;
    }
    // Forces the repaint before the capture, so the image shows the list's present state and not
    // an earlier frame.
    ui::Image Shot()
    {
        ::RedrawWindow(list->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        driver.Pump();
        ui::Image image;
        EXPECT_TRUE(ui::CaptureWindow(list->m_hWnd, &image));
        return image;
    }
    // The dark pixels of a row's check cell: the box's outline, and its tick when checked.
    int CheckInk(const ui::Image& image, int row)
    {
        const RECT cell = list->CellRect(row, 0);
        int ink = 0;
        for (int y = cell.top; y < cell.bottom; ++y)
            for (int x = cell.left; x < cell.right; ++x) {
                const std::uint32_t p = image.At(x, y);
                // A pixel counts as ink when its three channels add up to less than 300 of 765.
                // The light fill RGB(250, 250, 250) gives 750 and is skipped, while RGB(40, 90,
                // 160) gives 290 and would count.
                ink += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 300 ? 1 : 0;
            }
        return ink;
    }

    HWND frame = nullptr;
    Host host;
    std::unique_ptr<CAppRuleListCtrl> list;
    std::unique_ptr<CComboBox> combo;
};

TEST_F(RuleList, RowsKeepTheirRecordsAndCheckBoxesThroughSwaps)
{
    auto& l = Make();
    FwRule* a = NewRule(true, "10.0.0.1");
    FwRule* b = NewRule(false, "10.0.0.2");
    FwRule* c = NewRule(true, "10.0.0.3");
    EXPECT_EQ(l.InsertRule(a), 0);
    EXPECT_EQ(l.InsertRule(c), 1);
    EXPECT_EQ(l.InsertRule(b, 1), 1) << "inserted between the two";
    ASSERT_EQ(host.messages.size(), 3u);
    EXPECT_EQ(host.messages[2], (std::array<LPARAM, 3> {3191, 1, reinterpret_cast<LPARAM>(b)}));
    RECT row {};
    l.GetItemRect(0, &row, LVIR_BOUNDS);
    EXPECT_EQ(row.bottom - row.top, CAppRuleListCtrl::kRowHeight);

    const ui::Image before = Shot();
    const int checked = CheckInk(before, 0), unchecked = CheckInk(before, 1);
    EXPECT_GT(unchecked, 0) << "the box is drawn";
    // The tick must add more than ten dark pixels to the outline, so a small drawing difference
    // cannot pass for a tick.
    EXPECT_GT(checked, unchecked + 10) << "an unchecked rule shows an empty box";
    EXPECT_EQ(CheckInk(before, 2), checked);

    // The first row cannot go up, the last cannot go down and -1 is no row. The order checked
    // after the next move also shows that these refusals changed nothing.
    EXPECT_FALSE(l.MoveUp(0));
    EXPECT_FALSE(l.MoveDown(2));
    EXPECT_FALSE(l.MoveDown(-1));
    ASSERT_TRUE(l.MoveUp(1));
    EXPECT_EQ(l.CollectRules(), (std::vector<FwRule*> {b, a, c}));
    EXPECT_FALSE(l.GetCheck(0));
    EXPECT_TRUE(l.GetCheck(1));
    EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 0) << "the moved row is selected";
    // Clears the selection left by the move, because a dark row fill would be counted by CheckInk
    // and spoil the exact comparison with the first capture.
    l.SetItemState(0, 0, LVIS_SELECTED | LVIS_FOCUSED);
    const ui::Image after = Shot();
    EXPECT_EQ(CheckInk(after, 0), unchecked) << "the box moved with its rule";
    EXPECT_EQ(CheckInk(after, 1), checked);
    ASSERT_TRUE(l.MoveDown(0));
    EXPECT_EQ(l.CollectRules(), (std::vector<FwRule*> {a, b, c}));
    EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 1);
}

TEST_F(RuleList, DeletingARowTellsTheParentAndFreesOnlyOwnedRecords)
{
    auto& l = Make();
    // The records are elements of a local array, so the list must never delete them. This has to
    // be set before a row can be removed.
    l.SetOwnsRecords(false);
    FwRule kept[2];
    kept[0].addresses = "a";
    kept[1].addresses = "b";
    l.InsertRule(&kept[0]);
    l.InsertRule(&kept[1]);
    // Drops the two insertion messages, so that the count below is that of the deletion alone.
    host.messages.clear();
    ASSERT_TRUE(l.DeleteItem(0));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], (std::array<LPARAM, 3> {3192, 0, reinterpret_cast<LPARAM>(&kept[0])}));
    EXPECT_EQ(kept[0].addresses, "a") << "a record the list does not own survives";
    EXPECT_FALSE(l.DeleteItem(5));
    EXPECT_EQ(host.messages.size(), 1u) << "a refused delete reports nothing";
    // The list outlives this test body, so the row that still points into the local array is
    // removed here.
    l.DeleteAllItems();
    EXPECT_EQ(l.GetItemCount(), 0);
    EXPECT_EQ(kept[1].addresses, "b");
}

TEST_F(RuleList, TheSelectorOpensOnlyInsideTheCentredRectOfTheActionCellOfARuleRow)
{
    auto& l = Make();
    l.InsertRule(NewRule(true, "", "", 1, 1, true));
    l.InsertRule(NewRule(true, "", "", 1, 1, false));
    const RECT r = l.ComboRect(1, 5);
    const RECT cell = l.CellRect(1, 5);
    RECT own;
    combo->GetWindowRect(&own);
    // The rectangle takes its size from the selector and its place from the cell. An 80 pixel
    // selector centred in a 110 pixel column leaves 15 pixels on each side, so the case at
    // cell.left + 2 hits the cell but misses the rectangle.
    EXPECT_EQ(r.right - r.left, own.right - own.left);
    EXPECT_EQ(r.bottom - r.top, own.bottom - own.top);
    EXPECT_LE(cell.left, r.left);
    EXPECT_GE(cell.right, r.right);

    struct Case {
        const char* name;
        POINT at;  // client point of the list
        // The row expected from ComboRow after the click, or -1 when the selector must stay
        // closed.
        int comboRow;
    } const cases[] = {
        {"inside the rectangle of row 1", {(r.left + r.right) / 2, (r.top + r.bottom) / 2}, 1},
        {"in the cell left of the rectangle", {cell.left + 2, (r.top + r.bottom) / 2}, -1},
        {"another column of the row", {cell.left - 40, (r.top + r.bottom) / 2}, -1},
        {"below the rows", {(r.left + r.right) / 2, cell.bottom + 100}, -1},
    };
    for (const auto& c : cases) {
        host.messages.clear();
        driver.Click(ScreenPoint(c.at.x, c.at.y));
        // A second passes before the checks, so a selector that opens with a delay is seen, also
        // where it must not open.
        driver.Advance(1000);
        driver.Pump();
        EXPECT_EQ(l.ComboRow(), c.comboRow) << c.name;
        EXPECT_EQ(combo->IsWindowVisible() != FALSE, c.comboRow >= 0) << c.name;
        if (c.comboRow >= 0) {
            // Row 1 was made with allow false, and Make adds "Block" as the second entry, index 1.
            EXPECT_EQ(combo->GetCurSel(), 1) << "the selector shows the rule's action";
            RECT placed;
            combo->GetWindowRect(&placed);
            ScreenToClientRect(l.m_hWnd, &placed);
            EXPECT_EQ(Box(placed), Box(r)) << c.name;
            // The first hide answers the open row and the second -1, as nothing is open any more.
            // It also leaves the selector closed for the following cases.
            EXPECT_EQ(l.SendMessage(CAppRuleListCtrl::kMsgHideCombo), 1) << "hiding answers the row";
            EXPECT_FALSE(combo->IsWindowVisible());
            EXPECT_EQ(l.SendMessage(CAppRuleListCtrl::kMsgHideCombo), -1);
        }
        bool clicked = false;
        for (const auto& m : host.messages)
            clicked = clicked || (m[0] == 3193 && m[1] == NM_CLICK);
        EXPECT_TRUE(clicked) << "every click reaches the parent: " << c.name;
    }
}

TEST_F(RuleList, CellTextsFallBackToTheirStrings)
{
    auto& l = static_cast<Exposed<CAppRuleListCtrl>&>(Make());
    // The record is passed straight to CellText and never becomes a row, so it may live on the
    // stack.
    FwRule rule;
    rule.protocol = 3;
    rule.direction = 3;
    EXPECT_EQ(l.CellText(1, &rule), FirewallString(31024));
    EXPECT_EQ(l.CellText(2, &rule), FirewallString(31025));
    EXPECT_EQ(l.CellText(3, &rule), FirewallString(31027));
    EXPECT_EQ(l.CellText(4, &rule), FirewallString(31008));
    // Without this, two empty strings would compare equal above and the fallbacks would pass
    // untested.
    EXPECT_FALSE(FirewallString(31024).empty()) << "the sample skin has the strings";
    rule.addresses = "10.0.0.1-10.0.0.9";
    rule.ports = "80,443";
    rule.protocol = 2;
    rule.direction = 1;
    EXPECT_EQ(l.CellText(1, &rule), "10.0.0.1-10.0.0.9");
    EXPECT_EQ(l.CellText(2, &rule), "80,443");
    EXPECT_EQ(l.CellText(3, &rule), "UDP");
    EXPECT_EQ(l.CellText(4, &rule), FirewallString(31006));
    rule.protocol = 1;
    EXPECT_EQ(l.CellText(3, &rule), "TCP/IP");
}

TEST_F(RuleList, AnUnnamedSystemGroupShowsItsId)
{
    auto& l = static_cast<Exposed<CSystemRulesListCtrl>&>(Make<CSystemRulesListCtrl>(2));
    FwRule group;
    group.id = 912;
    // The fallback is reached only if the skin has no string for 37000 + 912 = 37912, so a skin
    // that gains one must stop the test here.
    ASSERT_TRUE(FirewallString(37000 + 912).empty());
    EXPECT_EQ(l.CellText(0, &group), "System group 912");
}


TEST(RuleListClasses, TheDialogControlTableMakesTheRuleLists)
{
    auto app = KorvelAV::Shell::CreateDialogControl(31060, 31067);
    auto system = KorvelAV::Shell::CreateDialogControl(30018, 30019);
    EXPECT_NE(dynamic_cast<CAppRuleListCtrl*>(app.get()), nullptr);
    EXPECT_NE(dynamic_cast<CSystemRulesListCtrl*>(system.get()), nullptr);
    // CSystemRulesListCtrl is itself a CAppRuleListCtrl, so the first check alone could not tell
    // the two apart.
    EXPECT_EQ(dynamic_cast<CSystemRulesListCtrl*>(app.get()), nullptr);
}

}  // namespace
