// The alert bases through the windowing layer and the virtual clock: placement beside the
// taskbar on each edge, holding back before a full-screen window, the fade of the timed popup
// and its hover and click, the tool tips of the cut texts, the header fit and the control
// look-ups.
#include "gui/skin/tests/skin_dialog_fixture.h"

#include <string>

#include "gui/pages/base/DlgAlert.h"
#include "gui/pages/base/SkinLookups.h"
#include "platform/ui/backend.h"
#include "platform/ui/controls/tooltips.h"
#include "platform/ui/resources.h"

namespace {

using namespace skintest;

constexpr int kScreenW = 1280, kScreenH = 1024;
constexpr UINT kAlert = 2940;

// An alert template: the header, the two cut texts (either may be left out) and a link.
std::string AlertSkin(bool withFirst = true, bool withSecond = true)
{
    std::string controls
        = "<c id='2863' class='CVSLabel' description='header' left='10' top='4' width='120' height='18'/>"
          "<c id='20' class='CVSLinkButton' description='link' caption='Details' left='10' top='100' width='60' "
          "height='16'/>";
    if (withFirst)
        controls += "<c id='1890' class='CVSLabel' description='first' left='10' top='40' width='120' height='18'/>";
    if (withSecond)
        controls += "<c id='7041' class='CVSLabel' description='second' left='10' top='66' width='120' height='18'/>";
    return "<dialogs><d id='" + ResId(kAlert)
        + "' class='CVSDialog' caption='' style='2415919104' left='0' top='0' width='260' height='130' "
          "description='#Alert'><controls>"
        + controls + "</controls></d></dialogs>";
}

template <class Base>
class Recording : public Base {
public:
    Recording() : Base(kAlert, nullptr) { }
    BOOL initResult = -1;
    BOOL OnInitDialog() override { return initResult = Base::OnInitDialog(); }
};
using TestAlert = Recording<CDlgAlertEx>;
using TestNotify = Recording<CDlgNotify>;

RECT WindowRect(HWND w)
{
    RECT r {};
    ::GetWindowRect(w, &r);
    return r;
}

bool Topmost(HWND w) { return (::GetWindowLongPtr(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

BYTE AppliedAlpha(HWND w)
{
    ui::TopLevelState state;
    return ui::GetTopLevelState(w, &state) ? state.layeredAlpha : 0;
}

class Alerts : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ui::SetScreenSize(kScreenW, kScreenH);
        ui::SetWorkArea(RECT {0, 0, kScreenW, kScreenH - 30});
        ::SetCursorPos(0, 0);
        AlertSavedForeground().store(nullptr);
        ASSERT_EQ(Load(FrameBitmaps() + AlertSkin()), S_OK);
    }
    void TearDown() override
    {
        for (HWND w : windows_)
            if (::IsWindow(w))
                ::DestroyWindow(w);
        ui::SetWorkArea(RECT {});
        SkinDialogTest::TearDown();
    }
    // Another program's window, shown and made the foreground window.
    HWND Foreground(RECT r, DWORD exStyle)
    {
        HWND w = ::CreateWindowEx(exStyle, "Static", "other", WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left,
            r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        windows_.push_back(w);
        ::SetForegroundWindow(w);
        driver.Pump();
        return w;
    }
    // A point of the popup that no control covers, in screen coordinates.
    POINT Bare(HWND alert)
    {
        const RECT r = WindowRect(alert);
        return POINT {r.right - 6, r.top + 30};
    }
    std::vector<HWND> windows_;
};

TEST_F(Alerts, TheAlertSitsFivePixelsFromTheTaskbarOnEachEdge)
{
    struct Case {
        const char* name;
        RECT work;
        // The expected corner from the alert's size.
        POINT (*corner)(int w, int h);
    };
    const Case cases[] = {
        {"bottom", {0, 0, kScreenW, kScreenH - 30},
            [](int w, int h) {
                return POINT {kScreenW - w - 5, kScreenH - 30 - h - 5};
            }},
        {"left", {40, 0, kScreenW, kScreenH},
            [](int, int h) {
                return POINT {40 + 5, kScreenH - h - 5};
            }},
        {"top", {0, 30, kScreenW, kScreenH},
            [](int w, int) {
                return POINT {kScreenW - w - 5, 30 + 5};
            }},
        {"right", {0, 0, kScreenW - 40, kScreenH},
            [](int w, int h) {
                return POINT {kScreenW - 40 - w - 5, kScreenH - h - 5};
            }},
        // No panel: the screen's bottom right corner.
        {"none", {0, 0, kScreenW, kScreenH},
            [](int w, int h) {
                return POINT {kScreenW - w - 5, kScreenH - h - 5};
            }},
    };
    for (const Case& c : cases) {
        ui::SetWorkArea(c.work);
        TestAlert alert;
        ASSERT_TRUE(alert.Create(kAlert)) << c.name;
        const RECT r = WindowRect(alert.m_hWnd);
        const POINT want = c.corner(r.right - r.left, r.bottom - r.top);
        EXPECT_EQ(r.left, want.x) << c.name;
        EXPECT_EQ(r.top, want.y) << c.name;
        EXPECT_TRUE(Topmost(alert.m_hWnd)) << c.name;
        EXPECT_EQ(alert.initResult, TRUE) << c.name;
        EXPECT_EQ(CurrentAlertWindow().load(), alert.m_hWnd) << c.name;
        alert.DestroyWindow();
        EXPECT_EQ(CurrentAlertWindow().load(), nullptr) << c.name << ": a closed alert leaves the slot";
    }
}

TEST_F(Alerts, AFullScreenWindowInFrontKeepsTheFocusAndTheAlertBelowIt)
{
    struct Case {
        const char* name;
        RECT rect;
        DWORD exStyle;
        bool holdsBack;
    };
    const Case cases[] = {
        {"topmost and screen-sized", {0, 0, kScreenW, kScreenH}, WS_EX_TOPMOST, true},
        {"screen-sized, not topmost", {0, 0, kScreenW, kScreenH}, 0, false},
        {"topmost, one pixel short", {0, 0, kScreenW, kScreenH - 1}, WS_EX_TOPMOST, false},
        {"an ordinary window", {100, 100, 500, 400}, 0, false},
    };
    for (const Case& c : cases) {
        HWND other = Foreground(c.rect, c.exStyle);
        ASSERT_EQ(::GetForegroundWindow(), other) << c.name;
        EXPECT_EQ(IsFullScreenAppActive(), c.holdsBack) << c.name;
        // As DoModal does before the loop.
        AlertSavedForeground().store(::GetForegroundWindow());
        TestAlert alert;
        ASSERT_TRUE(alert.Create(kAlert)) << c.name;
        driver.Pump();
        EXPECT_EQ(alert.initResult, c.holdsBack ? FALSE : TRUE) << c.name;
        EXPECT_EQ(Topmost(alert.m_hWnd), !c.holdsBack) << c.name;
        // The program the user was in keeps (or gets back) the foreground either way.
        EXPECT_EQ(::GetForegroundWindow(), other) << c.name;
        if (c.holdsBack) {
            HWND focus = ::GetFocus();
            EXPECT_TRUE(focus != alert.m_hWnd && !::IsChild(alert.m_hWnd, focus)) << c.name;
        }
        alert.DestroyWindow();
        ::DestroyWindow(other);
    }
}

TEST_F(Alerts, AFullScreenWindowFurtherDownTheZOrderCountsToo)
{
    HWND full = Foreground(RECT {0, 0, kScreenW, kScreenH}, WS_EX_TOPMOST);
    HWND ordinary = Foreground(RECT {10, 10, 200, 200}, 0);
    ASSERT_EQ(::GetForegroundWindow(), ordinary);
    EXPECT_TRUE(IsFullScreenAppActive());
    ::ShowWindow(full, SW_MINIMIZE);
    EXPECT_FALSE(IsFullScreenAppActive()) << "a minimised window is not shown normally";
}

TEST_F(Alerts, DoModalSavesTheForegroundAndClearsTheSlot)
{
    class Modal : public TestNotify {
    public:
        HWND slotWhileOpen = nullptr;
        HWND savedWhileOpen = nullptr;
        BOOL OnInitDialog() override
        {
            const BOOL r = TestNotify::OnInitDialog();
            PostMessage(WM_APP);
            return r;
        }

    protected:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == WM_APP) {
                slotWhileOpen = CurrentAlertWindow().load();
                savedWhileOpen = AlertSavedForeground().load();
                PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
                return 0;
            }
            return TestNotify::WindowProc(message, wParam, lParam);
        }
    };
    HWND other = Foreground(RECT {100, 100, 400, 300}, 0);
    Modal alert;
    EXPECT_EQ(alert.DoModal(), IDOK);
    EXPECT_NE(alert.slotWhileOpen, nullptr);
    EXPECT_EQ(alert.savedWhileOpen, other);
    EXPECT_EQ(CurrentAlertWindow().load(), nullptr);
}

TEST_F(Alerts, ANotifyPopupShowsTenSecondsThenFadesInTenStepsAndCloses)
{
    TestNotify popup;
    ASSERT_TRUE(popup.Create(kAlert));
    HWND w = popup.m_hWnd;
    EXPECT_TRUE(::GetWindowLongPtr(w, GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_EQ(AppliedAlpha(w), 255);
    driver.Advance(9999);
    EXPECT_FALSE(popup.Fading());
    driver.Advance(1);
    EXPECT_TRUE(popup.Fading());
    EXPECT_EQ(popup.Alpha(), 255);
    for (int alpha = 230; alpha > 0; alpha -= 25) {
        driver.Advance(200);
        ASSERT_EQ(popup.Alpha(), alpha);
        EXPECT_EQ(AppliedAlpha(w), alpha);
        EXPECT_EQ(popup.Closed(), 0) << "open at alpha " << alpha;
    }
    driver.Advance(200);
    EXPECT_EQ(popup.Closed(), IDOK) << "the eleventh step closes it";
    EXPECT_EQ(popup.Alpha(), 0);
    popup.DestroyWindow();
}

TEST_F(Alerts, HoverWhileFadingMakesItOpaqueAndLeavingRestartsTheFullTenSeconds)
{
    TestNotify popup;
    ASSERT_TRUE(popup.Create(kAlert));
    HWND w = popup.m_hWnd;
    driver.Advance(10000 + 3 * 200);
    ASSERT_EQ(popup.Alpha(), 180);
    driver.MoveTo(Bare(w));
    EXPECT_TRUE(popup.Hover());
    EXPECT_FALSE(popup.Fading());
    EXPECT_EQ(popup.Alpha(), 255);
    EXPECT_EQ(AppliedAlpha(w), 255);
    // Still over it: the poll keeps it opaque.
    driver.Advance(5000);
    EXPECT_TRUE(popup.Hover());
    EXPECT_EQ(popup.Alpha(), 255);
    // The mouse goes elsewhere; the next poll ends the hover and restarts the ten seconds.
    driver.MoveTo(POINT {5, 5});
    driver.Advance(1000);
    EXPECT_FALSE(popup.Hover());
    driver.Advance(9999);
    EXPECT_FALSE(popup.Fading());
    EXPECT_EQ(popup.Closed(), 0);
    driver.Advance(1);
    EXPECT_TRUE(popup.Fading());

    // WM_MOUSELEAVE restarts the ten seconds as well.
    driver.MoveTo(Bare(w));
    popup.SendMessage(WM_MOUSELEAVE);
    EXPECT_FALSE(popup.Hover());
    driver.Advance(9999);
    EXPECT_FALSE(popup.Fading());
    driver.Advance(1);
    EXPECT_TRUE(popup.Fading());
    popup.DestroyWindow();
}

TEST_F(Alerts, WithoutTheAlphaFunctionTheNotifyPopupClosesAfterTenSeconds)
{
    HMODULE user = ::LoadLibrary("user32.dll");
    FARPROC entry = ::GetProcAddress(user, "SetLayeredWindowAttributes");
    ASSERT_NE(entry, nullptr);
    ui::WithdrawProc("SetLayeredWindowAttributes");
    TestNotify popup;
    const bool created = popup.Create(kAlert);
    ui::ExportProc("SetLayeredWindowAttributes", entry);
    ASSERT_TRUE(created);
    driver.Advance(9999);
    EXPECT_EQ(popup.Closed(), 0);
    driver.Advance(1);
    EXPECT_EQ(popup.Closed(), IDOK);
    EXPECT_FALSE(popup.Fading());
    EXPECT_EQ(popup.Alpha(), 255);
    popup.DestroyWindow();
}

TEST_F(Alerts, AClickClosesTheNotifyPopupInAnyState)
{
    struct Case {
        const char* name;
        std::uint64_t wait;
    };
    const Case cases[] = {{"shown", 2000}, {"fading", 10000 + 400}};
    for (const Case& c : cases) {
        TestNotify popup;
        ASSERT_TRUE(popup.Create(kAlert)) << c.name;
        driver.Advance(c.wait);
        driver.Click(Bare(popup.m_hWnd));
        EXPECT_EQ(popup.Closed(), IDOK) << c.name;
        popup.DestroyWindow();
        driver.MoveTo(POINT {5, 5});
    }
    // Hovered: the mouse is already over it when the button goes up.
    TestNotify popup;
    ASSERT_TRUE(popup.Create(kAlert));
    driver.MoveTo(Bare(popup.m_hWnd));
    ASSERT_TRUE(popup.Hover());
    driver.Click(Bare(popup.m_hWnd));
    EXPECT_EQ(popup.Closed(), IDOK);
    popup.DestroyWindow();
}

TEST_F(Alerts, TipsShowTheWholeTextOfEitherCutTextAt300Pixels)
{
    TestAlert alert;
    ASSERT_TRUE(alert.Create(kAlert));
    const std::string longPath = "/home/user/Downloads/a folder with a long name/another level/setup-archive.tar.gz";
    HWND first = ::GetDlgItem(alert.m_hWnd, 1890);
    HWND second = ::GetDlgItem(alert.m_hWnd, 7041);
    ASSERT_TRUE(first && second);
    ::SetWindowText(first, longPath.c_str());
    ::SetWindowText(second, "Trojan.Generic.Loader");
    for (HWND text : {first, second})
        EXPECT_TRUE(::GetWindowLongPtr(text, GWL_STYLE) & ALERT_PATH_ELLIPSIS);

    HWND tip = ::CreateWindowEx(0, TOOLTIPS_CLASS, "", WS_POPUP, 0, 0, 0, 0, alert.m_hWnd, nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    windows_.push_back(tip);
    struct Case {
        HWND control;
        std::string text;
    };
    for (const Case& c : {Case {first, longPath}, Case {second, "Trojan.Generic.Loader"}}) {
        RECT r = WindowRect(c.control);
        ::MapWindowPoints(nullptr, alert.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        TOOLINFO ti;
        ASSERT_EQ(alert.OnToolHitTest(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2), &ti), 0);
        EXPECT_EQ(ti.hwnd, alert.m_hWnd);
        EXPECT_EQ(ti.uId, reinterpret_cast<UINT_PTR>(c.control));
        EXPECT_EQ(ti.uFlags & (TTF_IDISHWND | 0x40000000u), TTF_IDISHWND | 0x40000000u);
        EXPECT_EQ(ti.lpszText, LPSTR_TEXTCALLBACK);

        NMTTDISPINFOA info {};
        info.hdr.hwndFrom = tip;
        info.hdr.idFrom = ti.uId;
        info.hdr.code = TTN_NEEDTEXTA;
        info.uFlags = ti.uFlags;
        alert.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        ASSERT_NE(info.lpszText, nullptr);
        EXPECT_EQ(std::string(info.lpszText), c.text) << "the whole text, past the 80 characters of szText";
        EXPECT_EQ(info.hinst, nullptr);
        EXPECT_EQ(::SendMessage(tip, TTM_GETMAXTIPWIDTH, 0, 0), 300);
    }
    TOOLINFO none;
    EXPECT_EQ(alert.OnToolHitTest(CPoint(250, 125), &none), -1) << "outside both texts";
    alert.DestroyWindow();
}

TEST_F(Alerts, ATemplateLackingOneTextStillOpens)
{
    for (bool first : {true, false}) {
        ASSERT_EQ(Load(FrameBitmaps() + AlertSkin(first, !first)), S_OK);
        TestAlert alert;
        ASSERT_TRUE(alert.Create(kAlert)) << first;
        EXPECT_EQ(alert.initResult, TRUE);
        const UINT present = first ? 1890 : 7041;
        HWND text = ::GetDlgItem(alert.m_hWnd, static_cast<int>(present));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(::GetWindowLongPtr(text, GWL_STYLE) & ALERT_PATH_ELLIPSIS);
        // Where the missing text would be, there is no tool.
        const int missingTop = first ? 66 : 40;
        TOOLINFO ti;
        EXPECT_EQ(alert.OnToolHitTest(CPoint(40, missingTop + 9), &ti), -1) << first;
        alert.DestroyWindow();
        UnloadSkin();
    }
}

TEST_F(Alerts, TheHeaderTakesTheProductNameOrItsFirstWordOrNothing)
{
    TestAlert alert;
    ASSERT_TRUE(alert.Create(kAlert));
    CWnd* header = alert.GetSkinControl(ALERT_HEADER_ID);
    ASSERT_NE(header, nullptr);
    struct Case {
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {"KorvelAV", "KorvelAV"},
        {"KorvelAV Antivirus and Personal Firewall Suite", "KorvelAV"},
        {"KorvelAVAntivirusAndPersonalFirewallSuiteEdition", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDlgAlert::FitHeaderText(header, c.name), c.shown) << c.name;
    alert.DestroyWindow();
}

TEST_F(Alerts, LookUpsAnswerOnlyTheNamedClassAndTheDefaultColourTakesModeTwo)
{
    TestAlert alert;
    ASSERT_TRUE(alert.Create(kAlert));
    CVSLabel* label = nullptr;
    CVSLinkButton* link = nullptr;
    CVSButton* button = reinterpret_cast<CVSButton*>(1);
    CVSRichLabel* rich = reinterpret_cast<CVSRichLabel*>(1);
    CVSRadioButton* radio = reinterpret_cast<CVSRadioButton*>(1);
    EXPECT_TRUE(GetSkinLabel(&alert, 1890, &label));
    EXPECT_EQ(label, alert.GetSkinControl(1890));
    EXPECT_TRUE(GetSkinLinkButton(&alert, 20, &link));
    EXPECT_TRUE(GetSkinLabel(&alert, 20, &label)) << "a link button is a label";
    EXPECT_FALSE(GetSkinLinkButton(&alert, 1890, &link));
    EXPECT_EQ(link, nullptr);
    EXPECT_FALSE(GetSkinButton(&alert, 1890, &button));
    EXPECT_EQ(button, nullptr);
    EXPECT_FALSE(GetSkinRichLabel(&alert, 9999, &rich));
    EXPECT_EQ(rich, nullptr) << "an unknown id";
    EXPECT_FALSE(GetSkinRadioButton(&alert, 7041, &radio));
    EXPECT_EQ(radio, nullptr);

    ASSERT_TRUE(GetSkinLabel(&alert, 7041, &label));
    SetControlColor(label, RGB(10, 20, 30), 1);
    EXPECT_EQ(label->ColorMode(), 1);
    EXPECT_EQ(label->TextColor(), RGB(10, 20, 30));
    SetControlColor(label, CLR_DEFAULT, 0);
    EXPECT_EQ(label->ColorMode(), 2);
    alert.DestroyWindow();
}

}  // namespace
