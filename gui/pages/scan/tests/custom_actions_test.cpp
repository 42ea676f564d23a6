// The custom actions dialog from the sample skin, its list made by the program's control class
// table: the mode from the selection, the modes set on the selected rows within what each allows,
// the smallest size, the layout on resize and the close codes. KORVELAV_UPDATE_REFERENCE=1 writes
// the picture anew.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/VSButton.h"
#include "gui/pages/scan/CustomActionsDlg.h"
#include "gui/pages/threats/ThreatsListCtrl.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace KorvelAV;
using namespace KorvelAV::Gui;
using namespace skintest;

// RECT has no comparison of its own; as an array, two rectangles can be compared by EXPECT_EQ and
// are printed edge by edge on failure.
std::array<int, 4> Box(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Rows by action mask; the first allowed of disinfect, quarantine and delete is preset.
std::shared_ptr<CThreatsCache> Cache(const std::vector<std::int32_t>& masks)
{
    // Ids count up from 1 in the order of the masks. The presets follow disinfect (1), quarantine
    // (4), delete (2), so masks 7, 6 and 2 start with actions 1, 4 and 2.
    auto cache = std::make_shared<CThreatsCache>(17, true);
    std::int64_t id = 1;
    for (const std::int32_t mask : masks) {
        auto entry = std::make_shared<RThreatEntry>();
        entry->threat.id = id;
        entry->threat.name = "Threat." + std::to_string(id);
        entry->threat.path = "/home/user/Downloads/object" + std::to_string(id) + ".exe";
        entry->threat.actionMask = mask;
        entry->iconKind = 5;
        entry->chosenAction = FirstAllowedAction(mask);
        cache->items[id] = entry;
        // The id is incremented only after it is stored, so order and items hold the same key.
        cache->order.push_back(id++);
    }
    return cache;
}

// Prepares what a dialog needs before it can be created (skin, popup settings, control table) and
// offers helpers that read the dialog through its child windows and the cache through its rows.
// Tests therefore check both what the user sees and what would be carried out.
class CustomActionsTest : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        // A fatal failure here keeps the test body from running, so no dialog is opened without
        // its skin.
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        CVSCommonPopupDlgResizingTest::InitPopupSkin(
            1705, 1703, 3056, 3055, 1711, 1603, 1602, 2949, 2516, 1707, 12, 9, 7, 0);
        // Has to come before the first Create, since the dialog's list control is made through
        // this table.
        Shell::InstallDialogControlTable();
    }
    std::unique_ptr<CCustomActionsDlg> Open(std::shared_ptr<CThreatsCache> cache)
    {
        auto dialog = std::make_unique<CCustomActionsDlg>(std::move(cache), nullptr);
        // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(dialog->Create(CCustomActionsDlg::kTemplate));
        dialog->ShowSkinnedWindow(SW_SHOW);
        driver.Pump();
        return dialog;
    }
    static bool Enabled(CCustomActionsDlg& d, UINT id)
    {
        return ::IsWindowEnabled(::GetDlgItem(d.m_hWnd, static_cast<int>(id)));
    }
    static bool Checked(CCustomActionsDlg& d, UINT id)
    {
        return ::SendDlgItemMessage(d.m_hWnd, static_cast<int>(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    static std::vector<std::int32_t> Actions(const CThreatsCache& cache)
    {
        std::vector<std::int32_t> out;
        for (int n = 0; n < cache.GetCount(); ++n)
            out.push_back(cache.GetAt(n)->chosenAction);
        return out;
    }
};

TEST_F(CustomActionsTest, TheModeFollowsTheSelectionAndGoesToTheSelectedRowsWithinTheirMasks)
{
    // Mask 7 allows all three actions, 6 quarantine and delete, 2 delete only, so each later
    // command meets rows that can and rows that cannot take it.
    auto cache = Cache({7, 6, 2});
    auto dialog = Open(cache);
    CThreatsListCtrl* list = dialog->List();
    ASSERT_NE(list, nullptr) << "the control class table makes the list";
    EXPECT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->ActionColumnMode(), kActionIcon);
    // Row 0 is selected at the start: its action (disinfect) is the mode.
    EXPECT_EQ(dialog->Mode(), 1);
    // The button of the current mode is the disabled one, so these checks read the mode back from
    // the controls.
    EXPECT_FALSE(Enabled(*dialog, CCustomActionsDlg::kDisinfect));
    EXPECT_TRUE(Checked(*dialog, CCustomActionsDlg::kDisinfectOnly));
    EXPECT_TRUE(Enabled(*dialog, CCustomActionsDlg::kIgnore));

    // Two selected rows: mode 0, shown by a disabled 7161.
    list->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    // Called directly, so the check does not depend on a notification from the list having
    // arrived.
    dialog->SyncFromSelection();
    EXPECT_EQ(dialog->Mode(), 0);
    EXPECT_FALSE(Enabled(*dialog, CCustomActionsDlg::kIgnore));
    EXPECT_TRUE(Enabled(*dialog, CCustomActionsDlg::kDisinfect));
    EXPECT_EQ(Actions(*cache), (std::vector<std::int32_t> {1, 4, 2})) << "synchronising writes nothing";

    // Quarantine for both: the row without bit 4 (mask 7 has it; mask 6 has it) takes 4.
    dialog->Command(CCustomActionsDlg::kQuarantine);
    EXPECT_EQ(dialog->Mode(), 4);
    EXPECT_FALSE(Enabled(*dialog, CCustomActionsDlg::kQuarantine));
    EXPECT_TRUE(Enabled(*dialog, CCustomActionsDlg::kIgnore));
    // The third row keeps 2 because it is not selected; its mask plays no part here.
    EXPECT_EQ(Actions(*cache), (std::vector<std::int32_t> {4, 4, 2}));

    // Mode 1 on a row lacking bit 1 leaves it at 0.
    list->SetItemState(-1, 0, LVIS_SELECTED);
    // Index -1 addresses every row, so the line above cleared the selection and only the
    // delete-only row is selected now.
    list->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    dialog->SyncFromSelection();
    EXPECT_EQ(dialog->Mode(), 2);
    dialog->Command(CCustomActionsDlg::kDisinfectOnly);
    EXPECT_EQ(dialog->Mode(), 1);
    // The dialog's mode and the stored action differ here: the mode is 1, but 1 & 2 gives 0 for
    // this row.
    EXPECT_EQ(Actions(*cache), (std::vector<std::int32_t> {4, 4, 0}));

    // The disinfect button takes the checked radio: else delete (3) keeps bit 2 of mask 2.
    ::SendDlgItemMessage(dialog->m_hWnd, CCustomActionsDlg::kDisinfectOnly, BM_SETCHECK, BST_UNCHECKED, 0);
    ::SendDlgItemMessage(dialog->m_hWnd, CCustomActionsDlg::kDisinfectElseDelete, BM_SETCHECK, BST_CHECKED, 0);
    // In mode 1 the disinfect button is disabled, so the test goes through ignore first. Setting
    // the radios by message sends no click, which means the disinfect command itself has to read
    // which one is checked.
    dialog->Command(CCustomActionsDlg::kIgnore);
    dialog->Command(CCustomActionsDlg::kDisinfect);
    EXPECT_EQ(dialog->Mode(), 3);
    // Mode 3 combines bits 1 and 2; against mask 2 only 2 is left, while the unselected rows keep
    // their 4.
    EXPECT_EQ(Actions(*cache), (std::vector<std::int32_t> {4, 4, 2}));

    // Select all: every row, so mode 0.
    dialog->Command(CCustomActionsDlg::kSelectAll);
    EXPECT_EQ(list->GetSelectedCount(), 3u);
    EXPECT_EQ(dialog->Mode(), 0);
    dialog->DestroyWindow();
}

TEST_F(CustomActionsTest, ItNeverShrinksBelowItsFirstSizeAndGrowingMovesTheControls)
{
    auto dialog = Open(Cache({7}));
    RECT first;
    dialog->GetWindowRect(&first);
    MINMAXINFO info {};
    // The structure starts zeroed and the message is sent directly, so the sizes checked below are
    // the ones written while it was handled.
    dialog->SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, first.right - first.left);
    EXPECT_EQ(info.ptMinTrackSize.y, first.bottom - first.top);

    // Client coordinates make the rectangles independent of where the window stands on the screen.
    auto rectOf = [&](UINT id) {
        RECT r;
        ::GetWindowRect(::GetDlgItem(dialog->m_hWnd, static_cast<int>(id)), &r);
        ScreenToClientRect(dialog->m_hWnd, &r);
        return r;
    };
    // Taken before the resize, as every expectation below is an offset from these.
    const RECT list = rectOf(CCustomActionsDlg::kList), ok = rectOf(CCustomActionsDlg::kOk),
               link = rectOf(CCustomActionsDlg::kLink), quarantine = rectOf(CCustomActionsDlg::kQuarantine),
               text = rectOf(CCustomActionsDlg::kText);
    // The width grows by 40 and the height by 30; different amounts make a mix-up of the two axes
    // visible.
    dialog->SetWindowPos(
        nullptr, 0, 0, first.right - first.left + 40, first.bottom - first.top + 30, SWP_NOMOVE | SWP_NOZORDER);
    driver.Pump();
    // The list is tied to all four edges: its top left corner stays and its bottom right corner
    // takes the whole growth.
    EXPECT_EQ(Box(rectOf(CCustomActionsDlg::kList)), Box({list.left, list.top, list.right + 40, list.bottom + 30}));
    // OK keeps its size and follows the bottom right corner.
    EXPECT_EQ(Box(rectOf(CCustomActionsDlg::kOk)), Box({ok.left + 40, ok.top + 30, ok.right + 40, ok.bottom + 30}));
    // The link follows the bottom edge only, so its horizontal position stays.
    EXPECT_EQ(Box(rectOf(CCustomActionsDlg::kLink)), Box({link.left, link.top + 30, link.right, link.bottom + 30}));
    // Quarantine follows the right edge only and keeps its height on the dialog.
    EXPECT_EQ(Box(rectOf(CCustomActionsDlg::kQuarantine)),
        Box({quarantine.left + 40, quarantine.top, quarantine.right + 40, quarantine.bottom}));
    // The text gets wider but not taller.
    EXPECT_EQ(Box(rectOf(CCustomActionsDlg::kText)), Box({text.left, text.top, text.right + 40, text.bottom}));
    RECT max, close = rectOf(CCustomActionsDlg::kCloseButton);
    dialog->MaximizeBtn().GetWindowRect(&max);
    ScreenToClientRect(dialog->m_hWnd, &max);
    // Maximise sits one button width and a gap of 5 left of the close button: with a close button
    // 20 wide at 300, it starts at 275. Both are measured after the resize, so this also shows
    // that they moved together.
    EXPECT_EQ(max.left, close.left - (close.right - close.left) - 5);
    EXPECT_EQ(max.top, close.top);
    dialog->DestroyWindow();
}

TEST_F(CustomActionsTest, OkGivesOneAndCancelAndTheCloseButtonGiveTwo)
{
    const std::pair<UINT, int> cases[]
        = {{CCustomActionsDlg::kOk, 1}, {CCustomActionsDlg::kCancel, 2}, {CCustomActionsDlg::kCloseButton, 2}};
    for (const auto& [button, code] : cases) {
        SCOPED_TRACE(button);
        // A new dialog for each button, so a code left by the previous one cannot satisfy the
        // check.
        auto dialog = Open(Cache({7}));
        // Sent in the form of a real button click, with the control's handle; SendMessage returns
        // after handling, so Closed can be read without pumping messages.
        dialog->SendMessage(WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
            reinterpret_cast<LPARAM>(::GetDlgItem(dialog->m_hWnd, static_cast<int>(button))));
        EXPECT_EQ(dialog->Closed(), code);
        dialog->DestroyWindow();
    }
}

TEST_F(CustomActionsTest, TheDialogMatchesItsReference)
{
    // Mask 0 adds a row that allows none of the actions, so the picture covers that case as well.
    auto dialog = Open(Cache({7, 6, 2, 0}));
    // Sets the activation state explicitly before the picture is taken, rather than leaving it to
    // which window happens to have the focus.
    dialog->SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_TRUE(ui::testing::MatchesReference(
        Shot(dialog->m_hWnd), std::string(KORVELAV_SCAN_TEST_DIR) + "/reference/custom_actions.png"));
    dialog->DestroyWindow();
}

}  // namespace
