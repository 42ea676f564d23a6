// The sample skin's dialogs as windows: each builds the window tree its skin describes, with the
// control map, window classes, places and skin paths.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "gui/controls/ControlSkinning.h"
#include "gui/skin/SkinDialog.h"
#include "gui/skin/SkinGlobals.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinStore.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using SampleDialog = CVSSkinDialogT<CVSDialog>;

// Carries a number inside a pointer, as MAKEINTRESOURCE does; the result is an id and must not be
// read as a string.
LPCSTR Id(UINT n) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(n)); }

// A missing attribute and an empty one both give an empty string, so a caller cannot tell them
// apart.
std::string Text(const SkinAttributes& element, const char* key)
{
    _variant_t v;
    return element.Get(key, &v) == S_OK ? static_cast<_bstr_t>(v).str() : std::string();
}

// Missing attributes give -1. No window has a negative width or height, so a size the skin leaves
// out shows up as a failed comparison.
int Number(const SkinAttributes& element, const char* key)
{
    _variant_t v;
    return element.Get(key, &v) == S_OK ? static_cast<int>(v) : -1;
}

// Puts place and size into one string, so that a failed comparison shows all four numbers at once:
// edges 10, 20, 110, 45 give "10,20 100x25".
std::string Rect(const CRect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.Width()) + "x"
        + std::to_string(r.Height());
}

// The window class each skinned class creates.
const std::map<std::string, std::string> kWindowClass = {
    {"CVSLabel", "Static"},
    {"CVSLinkButton", "Static"},
    {"CVSEdit", "Edit"},
    {"CVSButton", "Button"},
    {"CVSCheckBox", "Button"},
    {"CVSRadioButton", "Button"},
    {"CVSListBox", "ListBox"},
    {"CVSComboBox", "ComboBox"},
    {"CVSImgCombo", "ComboBox"},
    {"CVSProgressCtrl", "msctls_progress32"},
    {"CVSSliderCtrl", "msctls_trackbar32"},
    {"CVSTabCtrl", "SysTabControl32"},
    {"CVSTreeCtrl", "SysTreeView32"},
    {"CVSShellTreeCtrl", "SysTreeView32"},
    {"CVSListCtrl", "SysListView32"},
    {"CVSTreeListCtrl", "SysListView32"},
    {"CVSUpDownCtrl", "msctls_updown32"},
    {"CVSDateTimePickerCtrl", "SysDateTimePick32"},
    {"CVSGroupBox", "Static"},
    {"CStatic", "Static"},
};

class SampleSkinWindows : public ::testing::Test {
protected:
    // Runs once, before the first fixture object is made, so the fonts and the control classes are
    // registered before any dialog asks for them.
    static void SetUpTestSuite()
    {
        ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
        RegisterControlKit();
    }
    // The store is cleared first because it outlives a single test. If the load fails, the ASSERT
    // keeps the test body from running, while TearDown still runs.
    void SetUp() override
    {
        ResetSkinStore();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
    }
    void TearDown() override { UnloadSkin(); }

    // Checks the window tree of `dialog` against its skin elements.
    void CheckTree(SampleDialog& dialog, UINT id)
    {
        // The ASSERTs below leave only this helper; the calling test goes on with its next step.
        SCOPED_TRACE("dialog " + std::to_string(id));
        CSkinDialogData* data = CSkinScheme::Instance().LoadDialogData(Id(id));
        ASSERT_NE(data, nullptr);
        // Element 0 is the dialog itself and its controls follow, which is why the loop below
        // starts at 1.
        const SkinAttributes& self = data->elements.front();
        // The description must not be empty: substr(1) of an empty string throws
        // std::out_of_range.
        const std::string path = Text(self, "description").substr(1);  // without the leading '#'
        EXPECT_EQ(GetSkinPath(dialog.m_hWnd), path);
        CRect rect;
        dialog.GetWindowRect(&rect);
        EXPECT_EQ(rect.Width(), Number(self, "width"));
        EXPECT_EQ(rect.Height(), Number(self, "height"));
        for (std::size_t k = 1; k < data->elements.size(); ++k) {
            const SkinAttributes& element = data->elements[k];
            const std::string kind = Text(element, "class");
            SCOPED_TRACE(kind + " " + std::to_string(Number(element, "id")));
            // A class that the table lacks stops here, so the at() further down cannot throw.
            ASSERT_EQ(kWindowClass.count(kind), 1u);
            CWnd* control = dialog.GetSkinControl(Number(element, "id"));
            ASSERT_NE(control, nullptr);
            ASSERT_NE(control->m_hWnd, nullptr);
            EXPECT_STREQ(control->GetRuntimeClass()->m_lpszClassName, kind.c_str());
            char windowClass[40] = {};
            ::GetClassName(control->m_hWnd, windowClass, sizeof windowClass);
            EXPECT_EQ(std::string(windowClass), kWindowClass.at(kind));
            EXPECT_EQ(::GetParent(control->m_hWnd), dialog.m_hWnd);
            EXPECT_EQ(::GetDlgCtrlID(control->m_hWnd), Number(element, "id"));
            // A control's path is the dialog's path, a dot and its own description: a dialog
            // "#main" with a control "ok" gives "main.ok".
            EXPECT_EQ(GetSkinPath(control->m_hWnd), path + "." + Text(element, "description"));
            if (kind != "CVSComboBox" && kind != "CVSImgCombo") {  // a combo box's height holds its list
                CRect place;
                ::GetWindowRect(control->m_hWnd, &place);
                // GetWindowRect answers in screen coordinates, while the skin's left and top count
                // from the dialog's client area.
                dialog.ScreenToClient(&place);
                const int left = Number(element, "left"), top = Number(element, "top");
                // CRect takes edges, not sizes: left 10 with width 80 becomes a right edge of 90.
                EXPECT_EQ(Rect(place),
                    Rect(CRect(left, top, left + Number(element, "width"), top + Number(element, "height"))));
            }
        }
    }

    // Every label, check box, radio button and link of `dialog` shows its text on one line in
    // the font it draws with (the dialog's, DejaVu Sans standing for "Tahoma").
    void CheckLabelsFit(SampleDialog& dialog, UINT id)
    {
        // A memory DC is enough, since text is only measured here and nothing is drawn.
        HDC dc = ::CreateCompatibleDC(nullptr);
        for (HWND c = ::GetWindow(dialog.m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
            char cls[32] = {};
            ::GetClassName(c, cls, sizeof cls);
            const LONG_PTR style = ::GetWindowLongPtr(c, GWL_STYLE);
            // The low four bits of a button's style are its type: 2 and 3 are check boxes, 4 and 9
            // radio buttons. Push buttons fall out here.
            const bool mark = std::string(cls) == "Button"
                && ((style & 0xF) == 3 || (style & 0xF) == 9 || (style & 0xF) == 2 || (style & 0xF) == 4);
            if (std::string(cls) != "Static" && !mark)
                continue;
            char text[256] = {};
            ::GetWindowText(c, text, sizeof text);
            if (!*text || (style & 0x1F) == SS_ICON || (style & 0x1F) == 0xE)  // no text, or an image
                continue;
            HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessage(c, WM_GETFONT, 0, 0));
            // Without a font of its own the control is measured in the DC's default font, and
            // there is nothing to put back afterwards.
            HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
            CRect r;
            ::GetClientRect(c, &r);
            TEXTMETRIC tm {};
            ::GetTextMetrics(dc, &tm);
            // Check boxes and radio buttons lose 17 pixels for their mark, so a control 120 wide
            // leaves 103 for its text. The bottom starts at 0 because DrawText fills in the
            // height.
            RECT need {0, 0, r.Width() - (mark ? 13 + 4 : 0), 0};
            ::DrawText(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
            // The unwrapped width serves only the failure message.
            SIZE extent {};
            ::GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &extent);
            // The control's font must be out of the DC before the DC is deleted.
            if (old)
                ::SelectObject(dc, old);
            // DT_WORDBREAK adds a line when the text is too wide, so a height above one line means
            // that it wrapped.
            EXPECT_LE(need.bottom, tm.tmHeight)
                << "dialog " << id << ": \"" << text << "\" wraps in " << r.Width() << " (" << extent.cx << " wide)";
            // A single word that is too long cannot wrap; DrawText widens the rectangle instead,
            // and this check catches that.
            EXPECT_LE(need.right, r.Width()) << "dialog " << id << ": \"" << text << "\"";
        }
        ::DeleteDC(dc);
    }

    ui::testing::Driver driver;
};

TEST_F(SampleSkinWindows, EveryDialogBuildsTheTreeItsSkinDescribes)
{
    SampleDialog main(30001, nullptr);
    ASSERT_TRUE(main.Create(30001, nullptr));
    // Lets pending window messages run before the tree is examined.
    driver.Pump();
    CheckTree(main, 30001);
    CheckLabelsFit(main, 30001);
    EXPECT_EQ(main.GetWindowTextLength(), 8) << "the caption \"KorvelAV\"";

    // Pages are children of the main window, the others windows of their own.
    for (const auto& [id, parent] :
        {std::pair<UINT, CWnd*> {31313, &main}, {7183, &main}, {9102, &main}, {3542, nullptr}}) {
        SampleDialog dialog(id, parent);
        ASSERT_TRUE(dialog.Create(id, parent)) << "dialog " << id;
        driver.Pump();
        CheckTree(dialog, id);
        CheckLabelsFit(dialog, id);
        if (parent) {
            EXPECT_EQ(::GetParent(dialog.m_hWnd), main.m_hWnd);
        }
        // Each dialog goes before the next is built; the pages must also go before the main
        // window, which would take its children with it.
        dialog.DestroyWindow();
    }
    main.DestroyWindow();
}

}  // namespace
