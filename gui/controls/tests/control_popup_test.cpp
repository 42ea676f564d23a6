// The common popup dialog base through the windowing layer: no icon without an icon bitmap, and
// Escape ending the popup through its own OnCancel.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "gui/controls/VSCommonPopupDlg.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;

// A popup on an in-memory template: it answers Escape through its own OnCancel, takes a picture
// of itself once shown, and is asked to press Escape by a message it posts to itself.
class TestPopup : public CVSCommonPopupDlg {
public:
    TestPopup() : CVSCommonPopupDlg(4711, nullptr)
    {
        DLGTEMPLATE t {};
        t.style = WS_POPUP | WS_VISIBLE;
        t.cx = 200;
        t.cy = 100;
        std::memcpy(words_.data(), &t, sizeof t);
        InitModalIndirect(reinterpret_cast<const DLGTEMPLATE*>(words_.data()), nullptr);
    }
    int cancels = 0;
    ui::Image shot;

    BOOL OnInitDialog() override
    {
        const BOOL r = CVSCommonPopupDlg::OnInitDialog();
        PostMessage(WM_APP + 7, 0, 0);
        return r;
    }
    void OnCancel() override
    {
        ++cancels;
        EndDialog(IDCANCEL);
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP + 7) {
            ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            ui::CaptureWindow(m_hWnd, &shot);
            PostMessage(WM_KEYDOWN, VK_ESCAPE, 0);
            return 0;
        }
        return CVSCommonPopupDlg::WindowProc(message, wParam, lParam);
    }

private:
    std::array<WORD, 12> words_ {};
};

TEST(CommonPopup, WithoutAnIconBitmapNoIconIsDrawnAndEscapeRunsOnCancel)
{
    ui::testing::Driver driver;
    CVSCommonPopupDlg::SetPopupImages(0, 0, 0, 0, 0, 1603, 1602, 0, 0, 10, 10, 25, 15, 0);
    EXPECT_FALSE(CVSCommonPopupDlg::Images().hasIcon);
    TestPopup popup;
    popup.SetCaptionText("Missed task");
    EXPECT_EQ(popup.DoModal(), IDCANCEL);
    EXPECT_EQ(popup.cancels, 1) << "Escape runs the popup's own OnCancel once";
    ASSERT_GT(popup.shot.width, 20);
    // The icon place shows what is around it: the same pixel as next to it.
    const std::uint32_t at = popup.shot.At(12, 12) & 0xFFFFFF;
    const std::uint32_t beside = popup.shot.At(40, 12) & 0xFFFFFF;
    EXPECT_EQ(at, beside);
}

}  // namespace
