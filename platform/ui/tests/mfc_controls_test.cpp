// The control wrappers: owner draw reaches the control's own object through its parent, and
// members answer with the control's values and refuse what they cannot fill.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/mfc/afxwin.h"
#include "platform/ui/tests/controls_testkit.h"

namespace {

// Logs the state of each draw request and paints the button black, so a test can prove both that
// the override ran and that its pixels reached the window.
class CSwatchButton : public CButton {
public:
    std::vector<UINT> states;
    void DrawItem(LPDRAWITEMSTRUCT d) override
    {
        states.push_back(d->itemState);
        FillRect(d->hDC, &d->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
};

// An owner-drawn list whose items are plain numbers. Its overrides log what the list box asks for,
// and CompareItem supplies the order for LBS_SORT.
class CTallList : public CListBox {
public:
    // Both hold item indexes, while deleted holds item data. After DeleteString(1) the log
    // therefore shows the removed value 2, not the index 1.
    std::vector<UINT> measured, drawn;
    std::vector<ULONG_PTR> deleted;
    void MeasureItem(LPMEASUREITEMSTRUCT m) override
    {
        measured.push_back(m->itemID);
        m->itemHeight = 30;
    }
    void DrawItem(LPDRAWITEMSTRUCT d) override { drawn.push_back(d->itemID); }
    int CompareItem(LPCOMPAREITEMSTRUCT c) override
    {
        // Compares instead of subtracting because the data is unsigned: 1 - 2 would wrap to a huge
        // positive number. For 1 against 3 the result is -1, which puts 1 first.
        return c->itemData1 < c->itemData2 ? -1 : c->itemData1 > c->itemData2 ? 1 : 0;
    }
    void DeleteItem(LPDELETEITEMSTRUCT d) override { deleted.push_back(d->itemData); }
};

class Wrappers : public uitest::ControlTest {
protected:
    void SetUp() override
    {
        // SetUp runs for each test, but a window class name can be registered once per process.
        // The static initializer runs a single time and later tests reuse its result.
        static bool registered = [] {
            WNDCLASSEX wc;
            wc.lpfnWndProc = &DefWindowProc;
            wc.lpszClassName = "WrapperParent";
            return RegisterClassEx(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        ASSERT_TRUE(parent_.CreateEx(0, "WrapperParent", "p", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr));
    }
    // Runs after the test body's control objects have left scope, so the tests destroy their
    // control windows themselves while the wrappers still exist.
    void TearDown() override { parent_.DestroyWindow(); }
    CWnd parent_;
};

TEST_F(Wrappers, OwnerDrawReachesTheControlsOwnObject)
{
    CSwatchButton button;
    // BS_OWNERDRAW makes the button send WM_DRAWITEM to its parent. The parent has to hand the
    // request back to this object for DrawItem to run.
    ASSERT_TRUE(button.Create("b", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 60, 40), &parent_, 3));
    // Sets the pushed look without a mouse, so the next paint must carry ODS_SELECTED. The check
    // below masks that bit because other state bits may be set too.
    SendMessage(button, BM_SETSTATE, TRUE, 0);
    auto picture = uitest::Print(button);
    ASSERT_FALSE(button.states.empty());
    EXPECT_EQ(button.states.back() & ODS_SELECTED, ODS_SELECTED);
    EXPECT_EQ(picture->At(5, 5), RGB(0, 0, 0));

    CTallList list;
    ASSERT_TRUE(
        list.Create("", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_SORT, CRect(10, 50, 200, 250), &parent_, 4));
    // The measure request comes while Create is still running, so the object must already be
    // reachable from its handle by then.
    EXPECT_EQ(list.measured, (std::vector<UINT> {0})) << "a fixed list measures once, as it is made";
    EXPECT_EQ(list.GetItemHeight(0), 30);
    // Without LBS_HASSTRINGS the list box stores the LPARAM itself as item data. Added as 3, 1, 2,
    // the items are sorted by CompareItem to 1, 2, 3.
    for (ULONG_PTR v : {3, 1, 2})
        SendMessage(list, LB_ADDSTRING, 0, static_cast<LPARAM>(v));
    EXPECT_EQ(list.GetItemData(0), 1u);
    EXPECT_EQ(list.GetItemData(2), 3u);
    uitest::Print(list);
    // Three rows of 30 take 90 pixels of the 200 high list, so one print draws them all, in index
    // order.
    EXPECT_EQ(list.drawn, (std::vector<UINT> {0, 1, 2}));
    list.DeleteString(1);
    // Checked before DestroyWindow, since a Win32 list box also reports its remaining items as
    // deleted when it is destroyed.
    EXPECT_EQ(list.deleted, (std::vector<ULONG_PTR> {2}));
    list.DestroyWindow();
    button.DestroyWindow();
}

TEST_F(Wrappers, MembersAnswerWithTheControlsValues)
{
    CComboBox combo;
    ASSERT_TRUE(
        combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT, CRect(10, 10, 150, 150), &parent_, 5));
    combo.AddString("beta");
    combo.AddString("alpha");
    // CBS_SORT puts "alpha" at 0 and "beta" at 1 although "beta" was added first, so index 1
    // selects "beta".
    EXPECT_EQ(combo.SetCurSel(1), 1);
    CString text;
    combo.GetLBText(combo.GetCurSel(), text);
    EXPECT_STREQ(text, "beta");
    // With two items, index 9 is out of range. The string still holds "beta" from the call above,
    // so the empty result shows that a failed read clears it.
    combo.GetLBText(9, text);
    EXPECT_TRUE(text.IsEmpty());
    COMBOBOXINFO info;
    EXPECT_TRUE(combo.GetComboBoxInfo(&info));
    EXPECT_EQ(info.hwndCombo, combo.m_hWnd);

    CEdit edit;
    ASSERT_TRUE(
        edit.Create("first\r\nsecond", WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(10, 50, 150, 150), &parent_, 6));
    char line[16];
    // EM_GETLINE takes the buffer size from the buffer's first WORD and does not terminate the
    // text. The returned count, 6, therefore sets the length of the string compared below.
    EXPECT_EQ(edit.GetLine(1, line, sizeof line), 6);
    EXPECT_EQ(std::string(line, 6), "second");
    EXPECT_EQ(edit.GetLine(1, line, 1), 0) << "a buffer too short for its size word is refused";
    EXPECT_EQ(edit.GetLine(1, nullptr, 16), 0);
    edit.SetSel(0, 5);
    int a = 0, b = 0;
    edit.GetSel(a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 5);

    CProgressCtrl progress;
    ASSERT_TRUE(progress.Create(WS_CHILD | WS_VISIBLE, CRect(10, 160, 150, 180), &parent_, 7));
    progress.SetRange32(0, 10);
    progress.SetPos(4);
    // Starting from -1 makes the check fail if GetRange leaves its outputs untouched, because 0 is
    // a real answer here.
    int low = -1, high = -1;
    progress.GetRange(low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 10);
    // OffsetPos returns the position before the move: 4 comes back, and the bar then stands at 4 +
    // 3 = 7.
    EXPECT_EQ(progress.OffsetPos(3), 4);
    EXPECT_EQ(progress.GetPos(), 7);
    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE, CRect(10, 190, 150, 220), &parent_, 8));
    slider.SetRange(5, 15);
    // 30 lies beyond the range of 5 to 15, so the slider stops at 15.
    slider.SetPos(30);
    EXPECT_EQ(slider.GetPos(), 15);
    slider.SetSelection(6, 9);
    int s0 = 0, s1 = 0;
    slider.GetSelection(s0, s1);
    EXPECT_EQ(s0, 6);
    EXPECT_EQ(s1, 9);

    CScrollBar bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | SBS_HORZ, CRect(10, 230, 150, 247), &parent_, 9));
    bar.SetScrollRange(0, 20);
    // Two results in one call: the return value is the previous position, 0, and the requested 25
    // is cut to the range's end, 20.
    EXPECT_EQ(bar.SetScrollPos(25), 0);
    EXPECT_EQ(bar.GetScrollPos(), 20);
    SCROLLINFO si;
    EXPECT_TRUE(bar.GetScrollInfo(&si, SIF_RANGE));
    EXPECT_EQ(si.nMax, 20);
    EXPECT_FALSE(bar.GetScrollInfo(nullptr));
    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.Create(WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT, CRect(160, 50, 176, 72), &parent_, 10));
    // UDS_SETBUDDYINT writes the spin position into the buddy's text, so the edit's two lines give
    // way to "12" once SetPos32 runs.
    spin.SetBuddy(&edit);
    EXPECT_EQ(spin.GetBuddy()->m_hWnd, edit.m_hWnd);
    spin.SetRange32(0, 50);
    spin.SetPos32(12);
    CString shown;
    edit.GetWindowText(shown);
    EXPECT_STREQ(shown, "12");
    CTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(160, 80, 290, 180), &parent_, 11));
    EXPECT_EQ(tabs.InsertItem(0, "One"), 0);
    EXPECT_EQ(tabs.InsertItem(1, "Two"), 1);
    // The first tab inserted became the current one, so the previous selection returned here is 0.
    EXPECT_EQ(tabs.SetCurSel(1), 0);
    EXPECT_EQ(tabs.GetCurSel(), 1);
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(10, 250, 290, 295), &parent_, 12));
    // Must come before the check calls below, which rely on the state images this style adds.
    list.SetExtendedStyle(LVS_EX_CHECKBOXES);
    EXPECT_EQ(list.InsertColumn(0, "Name", LVCFMT_LEFT, 120), 0);
    EXPECT_EQ(list.InsertItem(0, "first"), 0);
    // Only column 0 was inserted, yet text for subitem 1 is accepted and can be read back.
    EXPECT_TRUE(list.SetItemText(0, 1, "sub"));
    EXPECT_STREQ(list.GetItemText(0, 1), "sub");
    EXPECT_TRUE(list.SetItemData(0, 77));
    EXPECT_EQ(list.GetItemData(0), 77u);
    EXPECT_FALSE(list.GetCheck(0));
    EXPECT_TRUE(list.SetCheck(0));
    EXPECT_TRUE(list.GetCheck(0));
    EXPECT_NE(list.GetHeaderCtrl(), nullptr);
    CImageList* images = new CImageList;
    ASSERT_TRUE(images->Create(16, 16, ILC_COLOR32, 0, 1));
    EXPECT_EQ(list.SetImageList(images, LVSIL_SMALL), nullptr);
    EXPECT_EQ(list.GetImageList(LVSIL_SMALL)->m_hImageList, images->m_hImageList);
    // The CImageList destructor destroys the handle it holds. Deleting the wrapper without
    // detaching would take the images from the list view that still uses them.
    images->Detach();  // the list view owns it now
    delete images;
    CEdit* label = list.EditLabel(0);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(list.GetEditControl()->m_hWnd, label->m_hWnd);
    EXPECT_EQ(list.GetToolTips(), nullptr);
    list.DestroyWindow();
    tabs.DestroyWindow();
    spin.DestroyWindow();
    combo.DestroyWindow();
    edit.DestroyWindow();
    progress.DestroyWindow();
    slider.DestroyWindow();
    bar.DestroyWindow();
}

TEST_F(Wrappers, RichEditToolTipAndWindowOnlyWrappersDriveTheirControls)
{
    CRichEditCtrl rich;
    ASSERT_TRUE(rich.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(10, 10, 200, 80), &parent_, 20));
    rich.SetWindowText("one two");
    EXPECT_EQ(rich.SetEventMask(ENM_LINK), 0u);
    EXPECT_EQ(rich.GetEventMask(), ENM_LINK);
    rich.SetSel(4, 7);
    CHARFORMAT2 bold;
    // The mask names the attributes to apply; without CFM_BOLD the bold effect would be ignored.
    // On reading, the returned mask likewise says which effects are uniform over the selection.
    bold.dwMask = CFM_BOLD;
    bold.dwEffects = CFE_BOLD;
    EXPECT_TRUE(rich.SetSelectionCharFormat(bold));
    CHARFORMAT2 got;
    EXPECT_TRUE(rich.GetSelectionCharFormat(got) & CFM_BOLD);
    EXPECT_TRUE(got.dwEffects & CFE_BOLD);
    EXPECT_STREQ(rich.GetSelText(), "two");
    EXPECT_STREQ(rich.GetTextRange(0, 3), "one");
    long a = 0, b = 0;
    rich.GetSel(a, b);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 7);
    rich.LimitText(100);
    EXPECT_EQ(rich.GetLimitText(), 100);
    EXPECT_EQ(rich.CharFromPos(rich.PosFromChar(4)), 4);

    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&rich));
    // The tip is created for a child window, but an owner must be a top-level window, so ownership
    // moves up to the parent.
    EXPECT_EQ(::GetWindow(tips, GW_OWNER), parent_.m_hWnd);
    EXPECT_TRUE(tips.AddTool(&rich, "tip"));
    EXPECT_EQ(tips.GetToolCount(), 1);
    EXPECT_EQ(tips.SetMaxTipWidth(300), -1);
    EXPECT_EQ(tips.GetMaxTipWidth(), 300);
    TOOLINFO ti;
    ti.hwnd = parent_.m_hWnd;
    // A tool that is a whole window is identified by its parent's handle plus its own handle as
    // the id. A lookup needs both, and TTF_IDISHWND marks this form.
    ti.uId = reinterpret_cast<UINT_PTR>(rich.m_hWnd);
    EXPECT_TRUE(tips.SendMessage(TTM_GETTOOLINFO, 0, reinterpret_cast<LPARAM>(&ti)));
    EXPECT_TRUE(ti.uFlags & TTF_IDISHWND);
    tips.DelTool(&rich);
    EXPECT_EQ(tips.GetToolCount(), 0);

    CComboBoxEx comboEx;
    CLinkCtrl link;
    CAnimateCtrl animate;
    CStatusBarCtrl status;
    CToolBarCtrl toolbar;
    CReBarCtrl rebar;
    const CRect r(10, 100, 100, 120);
    EXPECT_TRUE(comboEx.Create(WS_CHILD | WS_VISIBLE, r, &parent_, 21));
    EXPECT_TRUE(link.Create("<a>link</a>", WS_CHILD | WS_VISIBLE, r, &parent_, 22));
    EXPECT_TRUE(animate.Create(WS_CHILD | WS_VISIBLE, r, &parent_, 23));
    EXPECT_TRUE(status.Create(WS_CHILD | WS_VISIBLE, r, &parent_, 24));
    EXPECT_TRUE(toolbar.Create(WS_CHILD | WS_VISIBLE, r, &parent_, 25));
    EXPECT_TRUE(rebar.Create(WS_CHILD | WS_VISIBLE, r, &parent_, 26));
    EXPECT_EQ(status.SetBkColor(RGB(1, 2, 3)), CLR_DEFAULT);
    EXPECT_EQ(rebar.SetBkColor(RGB(1, 2, 3)), CLR_DEFAULT);
    CString text;
    link.GetWindowText(text);
    EXPECT_STREQ(text, "<a>link</a>");
    // The list type is spelled out because pointers to different classes give no common type to
    // deduce. The tooltip goes before rich, the window it was created for.
    for (CWnd* w : std::initializer_list<CWnd*> {&comboEx, &link, &animate, &status, &toolbar, &rebar, &tips, &rich})
        w->DestroyWindow();
}

// A modal dialog with tooltips: the mouse over a child makes it a tool whose text the dialog
// gives by TTN_NEEDTEXTA, as the class library's own loop would.
class CTipDialog : public CDialog {
public:
    // The driver is borrowed and must outlive the dialog.
    explicit CTipDialog(ui::testing::Driver* driver) : CDialog(100u), driver_(driver) { }
    bool noTools = false;
    std::vector<UINT_PTR> asked;  // control ids of the tools asked for
    std::vector<UINT> flags;
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        EnableToolTips(TRUE);
        ::PostMessage(::GetDlgItem(m_hWnd, 10), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        // Posted after the mouse move, so the modal loop handles the move first and the tooltip is
        // already waiting when WM_APP advances the clock.
        PostMessage(WM_APP);
        return TRUE;
    }
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* ti) const override
    {
        // -1 means that no tool lies at the point.
        return noTools ? -1 : CDialog::OnToolHitTest(point, ti);
    }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        // The header is the structure's first member, so reading its code is valid for other
        // notifications too. The remaining fields are used after the code has matched.
        auto* di = reinterpret_cast<NMTTDISPINFOA*>(lParam);
        if (di->hdr.code != TTN_NEEDTEXTA)
            return CDialog::OnNotify(wParam, lParam, result);
        // With TTF_IDISHWND, idFrom carries the child's window handle, which is turned back into
        // its control id.
        asked.push_back(static_cast<UINT_PTR>(::GetDlgCtrlID(reinterpret_cast<HWND>(di->hdr.idFrom))));
        flags.push_back(di->uFlags);
        std::strcpy(di->szText, "tip");
        return TRUE;
    }
    BOOL OnWndMsg(UINT m, WPARAM w, LPARAM l, LRESULT* r) override
    {
        if (m != WM_APP)
            return CDialog::OnWndMsg(m, w, l, r);
        // Lets the tooltip's delay run out. The text request must arrive before EndDialog, while
        // the dialog can still answer it.
        driver_->Advance(700);
        EndDialog(IDOK);
        return TRUE;
    }

private:
    ui::testing::Driver* driver_;
};

TEST_F(Wrappers, EnableToolTipsAsksTheDialogForTheTextOfTheChildUnderTheMouse)
{
    CTipDialog dialog(&driver_);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(dialog.asked.size(), 1u);
    EXPECT_EQ(dialog.asked[0], 10u);
    EXPECT_TRUE(dialog.flags[0] & TTF_IDISHWND);

    // The same mouse move and wait with the hit test refusing, so the empty log shows that the
    // request depends on OnToolHitTest.
    CTipDialog none(&driver_);
    none.noTools = true;
    EXPECT_EQ(none.DoModal(), IDOK);
    EXPECT_TRUE(none.asked.empty());
}

}  // namespace
