// The sample skin's dialogs drawn and compared with committed reference pictures: the composed
// frame, caption, rounded corners and the children over it, active and inactive.
// KORVELAV_UPDATE_REFERENCE=1 writes the pictures anew instead.
#include "gui/skin/tests/skin_dialog_fixture.h"

#include <algorithm>

#include "gui/controls/VSButton.h"
#include "gui/controls/VSComboBox.h"
#include "gui/controls/VSListBox.h"
#include "gui/controls/VSPicker.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace skintest;

class SampleSkinPicture : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        // Button captions without a halo, as the program's start-up sets it.
        CVSButton::SetHaloMode(0);
    }
    // Pickers show a fixed moment, so the pictures do not follow the calendar.
    static void FixPicker(CWnd* control)
    {
        if (auto* picker = dynamic_cast<CVSDateTimePickerCtrl*>(control)) {
            SYSTEMTIME st {};
            st.wYear = 2026, st.wMonth = 6, st.wDay = 15, st.wHour = 14, st.wMinute = 30;
            picker->SetTime(&st);
        }
    }
    // The screen under the dialog: the dialog with the pop-ups over it.
    ui::Image ScreenShot(HWND dialog)
    {
        ::RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        driver.Pump();
        const ui::Image screen = ui::CaptureScreen();
        RECT r;
        ::GetWindowRect(dialog, &r);
        ui::Image out;
        out.width = r.right - r.left;
        out.height = r.bottom - r.top;
        out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                out.pixels[static_cast<std::size_t>(y) * out.width + x]
                    = screen.At(r.left + x, r.top + y) | 0xFF000000u;
        return out;
    }
    void Compare(const ui::Image& shot, const std::string& name)
    {
        EXPECT_TRUE(
            ui::testing::MatchesReference(shot, std::string(KORVELAV_SKIN_TEST_DIR) + "/reference/" + name + ".png"));
    }
};

TEST_F(SampleSkinPicture, TheFrameDialogsMatchTheirReferencesActiveAndInactive)
{
    for (UINT id : {30001u, 3542u}) {
        SCOPED_TRACE(id);
        CVSSkinDialogT<CVSDialog> dialog(id, nullptr);
        ASSERT_TRUE(dialog.Create(id, nullptr));
        dialog.ShowSkinnedWindow(SW_SHOW);
        ::SetFocus(nullptr);
        dialog.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
        Compare(Shot(dialog.m_hWnd), "sample_" + std::to_string(id) + "_active");
        dialog.SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
        const ui::Image inactive = Shot(dialog.m_hWnd);
        Compare(inactive, "sample_" + std::to_string(id) + "_inactive");
        // Rounded corners leave the corner pixel out of the window.
        if (id != 30001) {
            EXPECT_EQ(inactive.At(0, 0) >> 24, 0u);
        }
        dialog.DestroyWindow();
    }
}

// The main window as a user sees it with each page in it, active and inactive: one caption,
// legible in both states, and the page's background over the whole page.
TEST_F(SampleSkinPicture, TheMainWindowWithEachPageMatchesItsReferencesActiveAndInactive)
{
    for (UINT page : {31313u, 7183u}) {
        SCOPED_TRACE(page);
        CVSSkinDialogT<CVSDialog> main(30001, nullptr);
        ASSERT_TRUE(main.Create(30001, nullptr));
        main.ShowSkinnedWindow(SW_SHOW);
        // The threat list page sits in the threats page, below its selector buttons.
        CVSSkinDialogT<CVSDialog> holder(129, &main);
        CWnd* parent = &main;
        if (page == 7183u) {
            ASSERT_TRUE(holder.Create(129, &main));
            holder.ShowWindow(SW_SHOW);
            parent = &holder;
        }
        CVSSkinDialogT<CVSDialog> child(page, parent);
        ASSERT_TRUE(child.Create(page, parent));
        child.ShowWindow(SW_SHOW);
        ::SetFocus(nullptr);
        main.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
        Compare(Shot(main.m_hWnd), "sample_main_" + std::to_string(page) + "_active");
        main.SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
        const ui::Image inactive = Shot(main.m_hWnd);
        Compare(inactive, "sample_main_" + std::to_string(page) + "_inactive");
        // No pixel of the page's own background is left black (an untiled background).
        CRect place;
        child.GetWindowRect(&place);
        main.ScreenToClient(&place);
        std::vector<CRect> controls;
        for (HWND c = ::GetWindow(child.m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
            CRect r;
            ::GetWindowRect(c, &r);
            main.ScreenToClient(&r);
            controls.push_back(r);
        }
        int black = 0;
        for (int y = place.top; y < place.bottom; ++y)
            for (int x = place.left; x < place.right; ++x) {
                const bool onControl = std::any_of(
                    controls.begin(), controls.end(), [&](const CRect& r) { return r.PtInRect(CPoint(x, y)); });
                black += !onControl && (inactive.At(x, y) & 0xFFFFFF) == 0;
            }
        EXPECT_EQ(black, 0);
        child.DestroyWindow();
        if (holder.m_hWnd)
            holder.DestroyWindow();
        main.DestroyWindow();
    }
}

TEST_F(SampleSkinPicture, TheFieldsDialogMatchesItsReferencesWithAnOpenComboAndAHint)
{
    CVSSkinDialogT<CVSDialog> dialog(9110, nullptr);
    ASSERT_TRUE(dialog.Create(9110, nullptr));
    auto* closed = dynamic_cast<CVSComboBox*>(dialog.GetSkinControl(20001));
    auto* open = dynamic_cast<CVSComboBox*>(dialog.GetSkinControl(20002));
    auto* checks = dynamic_cast<CVSCheckComboBox*>(dialog.GetSkinControl(20003));
    auto* list = dynamic_cast<CVSCheckListBox*>(dialog.GetSkinControl(20008));
    ASSERT_TRUE(closed && open && checks && list);
    for (const char* s : {"Every hour", "Every day", "Every week", "Every month"}) {
        closed->AddString(s);
        open->AddString(s);
    }
    closed->SetCurSel(1);
    open->SetCurSel(2);
    for (const char* s : {"Documents", "Pictures", "Downloads", "Music"})
        checks->AddString(s);
    for (int i : {0, 1, 2})
        checks->SendMessage(CB_SETITEMDATA, i, 1);
    for (const char* s : {"Archives", "Mail databases", "Scripts", "Office documents", "Executables"})
        list->AddString(s);
    list->SetCheck(0, 1);
    list->SetCheck(3, 1);
    list->SetCurSel(1);
    FixPicker(dialog.GetSkinControl(20004));
    FixPicker(dialog.GetSkinControl(20005));
    dialog.ShowSkinnedWindow(SW_SHOW);
    ::SetFocus(nullptr);
    dialog.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    driver.Pump();
    Compare(Shot(dialog.m_hWnd), "sample_9110_closed");

    // The check combo's joined text is cut: hovering its field shows the hint.
    RECT r;
    checks->GetWindowRect(&r);
    driver.MoveTo(POINT {r.left + 20, (r.top + r.bottom) / 2});
    ASSERT_TRUE(checks->Hint().IsWindowVisible());
    Compare(ScreenShot(dialog.m_hWnd), "sample_9110_hint");
    driver.MoveTo(POINT {r.left - 200, r.top - 200});
    EXPECT_FALSE(checks->Hint().IsWindowVisible());

    open->ShowDropDown(TRUE);
    driver.Pump();
    ASSERT_TRUE(open->DropList().IsWindowVisible());
    Compare(ScreenShot(dialog.m_hWnd), "sample_9110_open");
    open->ShowDropDown(FALSE);
    dialog.DestroyWindow();
}

}  // namespace
