// The skin functions' key handling, the dialog frame's keys and defaults, the skin globals and
// fonts, skin paths and the colour-keyed copy.
#include "gui/skin/tests/skin_dialog_fixture.h"

#include <functional>

#include "gui/controls/VSButton.h"
#include "gui/controls/VSCheckBox.h"
#include "gui/controls/VSProgress.h"
#include "gui/controls/VSTab.h"
#include "gui/controls/VSSmallControls.h"
#include "gui/controls/VSLabel.h"
#include "gui/controls/VSControls.h"

namespace {

using namespace skintest;

SkinAttributes Element(std::initializer_list<std::pair<const char*, const char*>> values)
{
    SkinAttributes a;
    for (const auto& [name, value] : values)
        a.Set(name, _variant_t(value));
    return a;
}

// A plain parent window with a font of its own.
class Parent {
public:
    Parent()
    {
        wnd.CreateEx(0, "Static", "parent", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr);
        font.CreatePointFont(100, "DejaVu Sans");
        wnd.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font.m_hObject), FALSE);
    }
    CWnd wnd;
    CFont font;
};

class SkinFunctionTest : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(Load(FrameBitmaps()), S_OK);
    }
    HRESULT Apply(const char* cls, CWnd* object, const SkinAttributes& element)
    {
        return AttachNode(cls, object, &parent.wnd, element);
    }
    Parent parent;
};

TEST_F(SkinFunctionTest, WindowCreationTakesItsPlaceStyleAndTextFromTheElement)
{
    struct {
        const char* name;
        SkinAttributes element;
        std::array<int, 4> rect;  // in the parent's client
    } const cases[] = {
        {"no width or height: edges at 100", Element({{"left", "10"}, {"top", "20"}}), {10, 20, 100, 100}},
        {"width and height", Element({{"left", "10"}, {"top", "20"}, {"width", "30"}, {"height", "5"}}),
            {10, 20, 40, 25}},
        {"nothing: 0 to 100", Element({}), {0, 0, 100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CWnd control;
        ASSERT_EQ(CreateSkinWindow(&control, "Static", &parent.wnd, c.element, false), 0);
        CRect r;
        control.GetWindowRect(&r);
        parent.wnd.ScreenToClient(&r);
        EXPECT_EQ(Box(r), c.rect);
        EXPECT_EQ(control.GetStyle() & 0xFFFF0000u, 0x56010000u) << "the default style";
        EXPECT_EQ(control.SendMessage(WM_GETFONT), reinterpret_cast<LRESULT>(parent.font.m_hObject));
        control.DestroyWindow();
    }

    // A picture static keeps no caption; a text static does.
    for (const auto& [type, text] :
        {std::pair {SS_ICON, ""}, std::pair {SS_BITMAP, ""}, std::pair {SS_LEFT, "hello"}}) {
        CWnd control;
        const std::string style = std::to_string(WS_CHILD | WS_VISIBLE | type);
        ASSERT_EQ(CreateSkinWindow(&control, "Static", &parent.wnd,
                      Element({{"caption", "hello"}, {"style", style.c_str()}}), false),
            0);
        CString caption;
        control.GetWindowText(caption);
        EXPECT_EQ(caption, text) << "static type " << type;
        control.DestroyWindow();
    }

    // The description reaches the user data; a class that does not exist fails as an HRESULT.
    CWnd described;
    SkinAttributes element = Element({{"description", "path"}, {"id", "7"}});
    ASSERT_EQ(CreateSkinWindow(&described, "Static", &parent.wnd, element, false), 0);
    const VARIANT* description = nullptr;
    ASSERT_EQ(element.GetDescription(&description), S_OK);
    EXPECT_EQ(::GetWindowLongPtr(described.m_hWnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(description));
    EXPECT_EQ(described.GetDlgCtrlID(), 7);
    CWnd missing;
    const HRESULT hr = CreateSkinWindow(&missing, "NoSuchWindowClass", &parent.wnd, Element({}), false);
    EXPECT_LT(hr, 0);
    EXPECT_EQ(missing.m_hWnd, nullptr);
    EXPECT_EQ(CreateSkinWindow(nullptr, "Static", &parent.wnd, Element({}), false), 0);
}

TEST_F(SkinFunctionTest, SkinnedScrollBordersReplaceTheWindowBorder)
{
    const std::string bordered = std::to_string(WS_CHILD | WS_VISIBLE | WS_BORDER);
    struct {
        const char* name;
        const char* width;  // scrl_border_width, or null
        const char* colour;  // clr_scrl_border, or null
        bool keepsBorderStyle;
        COLORREF borderColour;
        int borderWidth;
    } const cases[] = {
        {"nothing given", nullptr, nullptr, false, 123, 7},
        {"width 2 alone changes nothing", "2", nullptr, false, 123, 7},
        {"width 0 keeps WS_BORDER", "0", nullptr, true, kNoMaskColor, 2},
        {"width 5 without colour stores 2", "5", nullptr, false, kNoMaskColor, 2},
        {"colour and width", "3", "255", false, 255, 3},
        {"colour alone takes width 2", nullptr, "255", false, 255, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SkinAttributes element = Element({{"class", "CVSEdit"}, {"style", bordered.c_str()}});
        if (c.width)
            element.Set("scrl_border_width", _variant_t(c.width));
        if (c.colour)
            element.Set("clr_scrl_border", _variant_t(c.colour));
        CVSEdit edit;
        edit.SetBorder(123, 7);
        ASSERT_EQ(Apply("CVSEdit", &edit, element), 0);
        ASSERT_NE(edit.m_hWnd, nullptr);
        EXPECT_EQ((edit.GetStyle() & WS_BORDER) != 0, c.keepsBorderStyle);
        EXPECT_EQ(edit.BorderColor(), c.borderColour);
        EXPECT_EQ(edit.BorderWidth(), c.borderWidth);
        EXPECT_EQ(edit.PrepareCount(), 1);
        EXPECT_EQ(edit.SkinInitCount(), 1);
    }
}

TEST_F(SkinFunctionTest, EachClassHandsItsKeysToItsSetters)
{
    SetSkinSysColor(5, 0x0A0A0A);
    SetSkinSysColor(8, 0x0B0B0B);
    SetSkinSysColor(75, 0x757575);
    struct Row {
        const char* name;
        const char* cls;
        std::function<std::unique_ptr<CWnd>()> make;
        SkinAttributes element;
        std::function<void(CWnd*)> check;
    };
    const std::string bounds = ResId(5), header = ResId(2), body = ResId(1);
    const Row rows[] = {
        {"label: weight 400 is normal", "CVSLabel", [] { return std::make_unique<CVSLabel>(); },
            Element(
                {{"caption", "Ready"}, {"font_weight", "400"}, {"font_typeface", "Verdana"}, {"clr_disabled", "9"}}),
            [](CWnd* w) {
                auto* l = static_cast<CVSLabel*>(w);
                EXPECT_EQ(l->LabelText(), "Ready");
                EXPECT_FALSE(l->FontSpec().bold);
                EXPECT_EQ(l->FontSpec().face, "Verdana");
                EXPECT_EQ(l->DisabledTextColor(), 9u);
            }},
        {"label: weight 401 is bold", "CVSLabel", [] { return std::make_unique<CVSLabel>(); },
            Element({{"font_weight", "401"}, {"transparent", "1"}}),
            [](CWnd* w) {
                EXPECT_TRUE(static_cast<CVSLabel*>(w)->FontSpec().bold);
                EXPECT_TRUE(static_cast<CVSLabel*>(w)->Transparent());
            }},
        {"link button reads clr_disabled_text, not clr_disabled", "CVSLinkButton",
            [] { return std::make_unique<CVSLinkButton>(); },
            Element({{"clr_disabled", "1"}, {"clr_disabled_text", "2"}, {"clr_over", "3"}, {"over_weight", "700"}}),
            [](CWnd* w) {
                auto* l = static_cast<CVSLinkButton*>(w);
                EXPECT_EQ(l->DisabledTextColor(), 2u);
                EXPECT_EQ(l->OverColor(), 3u);
                EXPECT_TRUE(l->OverFont().bold);
            }},
        {"button: create_bt false loads a plain image list", "CVSButton", [] { return std::make_unique<CVSButton>(); },
            Element({{"img", header.c_str()}, {"create_bt", "0"}, {"clr_over_text", "4"}}),
            [](CWnd* w) {
                auto* b = static_cast<CVSButton*>(w);
                EXPECT_EQ(b->Images(), CSkinScheme::Instance().LoadCImageList(MAKEINTRESOURCE(2)));
                EXPECT_EQ(b->TextColors().normal, 0x757575u) << "from skin colour 75";
                EXPECT_EQ(b->TextColors().over, 4u);
                EXPECT_EQ(b->Offsets(), (std::array<UINT, 2> {0, 0}));
            }},
        {"button: create_bt absent is the same", "CVSButton", [] { return std::make_unique<CVSButton>(); },
            Element({{"img", header.c_str()}}),
            [](CWnd* w) {
                EXPECT_EQ(
                    static_cast<CVSButton*>(w)->Images(), CSkinScheme::Instance().LoadCImageList(MAKEINTRESOURCE(2)));
            }},
        {"button: create_bt true takes the template list", "CVSButton", [] { return std::make_unique<CVSButton>(); },
            Element({{"img", body.c_str()}, {"create_bt", "1"}, {"width", "60"}, {"height", "20"}}),
            [](CWnd* w) {
                auto* b = static_cast<CVSButton*>(w);
                EXPECT_NE(b->Images(), nullptr);
                EXPECT_NE(b->Images(), CSkinScheme::Instance().LoadCImageList(MAKEINTRESOURCE(1)));
            }},
        {"list view: colours default to skin colours 5 and 8", "CVSListCtrl",
            [] { return std::make_unique<CVSListCtrl>(); },
            Element({{"custom_hdr", "1"}, {"clr_hdr_back", "6"}, {"img_hdr_sort_up", body.c_str()}, {"sort", "1"}}),
            [](CWnd* w) {
                auto* l = static_cast<CVSListCtrl*>(w);
                EXPECT_EQ(l->BackColor(), 0x0A0A0Au);
                EXPECT_EQ(l->TextColor(), 0x0B0B0Bu);
                EXPECT_TRUE(l->CustomHeader());
                EXPECT_EQ(l->SkinHeader().BackColor(), 6u);
                EXPECT_TRUE(l->SkinHeader().HasSortBitmaps());
                EXPECT_TRUE(l->Sorting());
                EXPECT_FALSE(l->RowColors().twoColored);
            }},
        {"combo box: borders and the list's scroll bars", "CVSComboBox", [] { return std::make_unique<CVSComboBox>(); },
            Element({{"clr_border_in", "1"}, {"img_sb_up", bounds.c_str()}, {"img_dropdown", header.c_str()}}),
            [](CWnd* w) {
                auto* c = static_cast<CVSComboBox*>(w);
                EXPECT_EQ(c->BorderColors().in, 1u);
                EXPECT_NE(c->ListScrollBars().images[0], nullptr);
                EXPECT_NE(c->DropDownImages(), nullptr);
            }},
        {"tree view: image lists reach the tree", "CVSTreeCtrl", [] { return std::make_unique<CVSTreeCtrl>(); },
            Element({{"img_normal", header.c_str()}, {"img_tree", bounds.c_str()}, {"clr_highlight_back", "5"}}),
            [](CWnd* w) {
                auto* t = static_cast<CVSTreeCtrl*>(w);
                char cls[32] = {};
                ::GetClassName(t->m_hWnd, cls, sizeof cls);
                EXPECT_STREQ(cls, "SysTreeView32");
                EXPECT_EQ(t->GetImageList(0)->m_hImageList,
                    CSkinScheme::Instance().LoadCImageList(MAKEINTRESOURCE(2))->m_hImageList);
                EXPECT_EQ(t->TreeImages(), CSkinScheme::Instance().LoadCImageList(MAKEINTRESOURCE(5)));
                EXPECT_EQ(t->Colors().highlightBack, 5u);
            }},
        {"an unknown image id sets nothing", "CVSSliderCtrl", [] { return std::make_unique<CVSSliderCtrl>(); },
            Element({{"bkg", ResId(99).c_str()}, {"adjust_h", "3"}}),
            [](CWnd* w) {
                EXPECT_EQ(static_cast<CVSSliderCtrl*>(w)->BackgroundBitmap(), nullptr);
                EXPECT_EQ(static_cast<CVSSliderCtrl*>(w)->Adjust(), (std::array<int, 4> {0, 0, 0, 3}));
            }},
        {"a colour that does not parse is absent", "CVSGroupBox", [] { return std::make_unique<CVSGroupBox>(); },
            Element({{"clr_text", "no colour"}, {"bounds", body.c_str()}, {"anchor", "3"}}),
            [](CWnd* w) {
                auto* g = static_cast<CVSGroupBox*>(w);
                EXPECT_EQ(g->TextColor(), GetSkinSysColor(83));
                EXPECT_NE(g->Bounds(), nullptr);
                EXPECT_EQ(g->Anchor(), 3);
                EXPECT_NE(g->CaptionFont().m_hObject, nullptr);
            }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<CWnd> object = row.make();
        ASSERT_EQ(Apply(row.cls, object.get(), row.element), 0);
        ASSERT_NE(object->m_hWnd, nullptr);
        // Labels, check boxes and radio buttons answer whether their text is clipped instead.
        if (!dynamic_cast<CVSLabel*>(object.get()) && !dynamic_cast<CVSCheckBase*>(object.get())) {
            EXPECT_EQ(object->SendMessage(WM_VS_TESTOUTLINE), 1) << "skinned controls ask for test outlines";
        }
        row.check(object.get());
    }

    // An object of another class is left alone; a number that does not convert raises.
    CVSEdit edit;
    EXPECT_EQ(Apply("CVSLabel", &edit, Element({{"caption", "x"}})), 0);
    EXPECT_EQ(edit.m_hWnd, nullptr);
    CVSLabel label;
    EXPECT_THROW(Apply("CVSLabel", &label, Element({{"left", "west"}})), _com_error);
}

TEST_F(SkinDialogTest, TheFrameKeysReachTheirOperationsWithTheirDefaults)
{
    struct Row {
        const char* name;
        std::string keys;
        std::function<void(TestDialog&)> check;
    };
    const Row rows[] = {
        {"no width: 100 wide from left 0", "left='0' top='0'",
            [](TestDialog& d) {
                CRect r;
                d.GetWindowRect(&r);
                EXPECT_EQ(Box(r), (std::array<int, 4> {0, 0, 100, 100}));
            }},
        {"left 20 and no width: 80 wide", "left='20' top='0'",
            [](TestDialog& d) {
                CRect r;
                d.GetWindowRect(&r);
                EXPECT_EQ(r.Width(), 80);
            }},
        {"inactive caption colour alone", "clr_caption_na='255'",
            [](TestDialog& d) {
                EXPECT_EQ(d.CaptionColor(), 0xFFFFFFu);
                EXPECT_EQ(d.InactiveCaptionColor(), 255u);
                EXPECT_EQ(d.CaptionShadowColor(), kNoColor);
                EXPECT_EQ(d.CaptionLeft(), 30);
                EXPECT_STREQ(d.CaptionText(), "Plain");
            }},
        {"bkg_mask without bkg", "bkg_mask='255'", [](TestDialog& d) { EXPECT_EQ(d.Background(), nullptr); }},
        {"na_header without img_header", "na_header='" + ResId(6) + "'",
            [](TestDialog& d) { EXPECT_EQ(d.InactiveHeader(), nullptr); }},
        {"sizing and close position defaults", "",
            [](TestDialog& d) {
                EXPECT_EQ(d.SizingParams(), (std::array<int, 3> {0, 4, 4}));
                EXPECT_EQ(d.ClosePosition().x, 0);
                EXPECT_EQ(Box(d.SysMenuRect()), (std::array<int, 4> {0, 0, 0, 0}));
                EXPECT_TRUE(d.SysMenuAllowed());
                EXPECT_EQ(d.CaptionHeight(), -1) << "no skinned caption";
            }},
        {"system menu rectangle and sizing", "sys_menu_left='2' sys_menu_top='3' sys_menu_width='10' def_border='6'",
            [](TestDialog& d) {
                EXPECT_EQ(Box(d.SysMenuRect()), (std::array<int, 4> {2, 3, 12, 0}));
                EXPECT_EQ(d.SizingParams(), (std::array<int, 3> {0, 6, 4}));
            }},
        {"inactive caption bitmap sets the caption height", "img_na_caption='" + ResId(4) + "'",
            [](TestDialog& d) {
                EXPECT_TRUE(d.HasInactiveCaption());
                EXPECT_EQ(d.CaptionHeight(), kIconCell);
            }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UnloadSkin();
        ASSERT_EQ(Load(FrameBitmaps() + "<dialogs><d id='" + ResId(100) + "' caption='Plain' style='" + kPopupStyle
                      + "' " + row.keys + "/></dialogs>"),
            S_OK);
        TestDialog dialog;
        ASSERT_TRUE(dialog.Create(100, nullptr));
        row.check(dialog);
        dialog.DestroyWindow();
    }
}

TEST(SkinGlobals, ColoursFontsAndOverrides)
{
    CSkinGlobals globals;
    int black = -1;
    for (int i = 0; i < 31 && black < 0; ++i)
        if (::GetSysColor(i) == 0)
            black = i;
    ASSERT_GE(black, 0) << "some system colour is black";
    EXPECT_EQ(globals.GetColor(black), 1u) << "black is kept as 1";
    EXPECT_TRUE(globals.HasColor(black));
    EXPECT_EQ(globals.GetColor(black), 1u);
    globals.SetColor(black, 0x123456);
    EXPECT_EQ(globals.GetColor(black), 0x123456u);
    globals.SetColor(black, 0xFFFFFFFF);
    EXPECT_FALSE(globals.HasColor(black)) << "-1 removes the index";
    EXPECT_EQ(globals.GetColor(255), ::GetSysColor(COLOR_BTNFACE) ? ::GetSysColor(COLOR_BTNFACE) : 1u);

    EXPECT_EQ(globals.GetFont(5), nullptr);
    EXPECT_EQ(globals.GetFont(-1), nullptr);
    CFont* tahoma = globals.GetFont(2);
    ASSERT_NE(tahoma, nullptr);
    EXPECT_EQ(globals.GetFont(2), tahoma);
    EXPECT_EQ(globals.GetFont(2)->m_hObject, tahoma->m_hObject) << "made once";
    for (int kind = 0; kind <= 4; ++kind)
        EXPECT_NE(globals.GetFont(kind)->m_hObject, nullptr) << kind;

    LOGFONT given {};
    given.lfHeight = -30;
    given.lfWeight = 700;
    std::strcpy(given.lfFaceName, "DejaVu Sans");
    struct {
        int points, pixels;
        const char* face;
        LONG height;
    } const overrides[]
        = {{0, 0, "", -30}, {10, 0, "", -13}, {10, 12, "", -13}, {0, 12, "", -12}, {0, 0, "Tahoma", -30}};
    for (const auto& o : overrides) {
        CSkinGlobals g;
        g.SetPointSize(o.points);
        g.SetPixelHeight(o.pixels);
        g.SetFaceName(o.face);
        CFont font;
        ASSERT_TRUE(g.MakeFont(font, given));
        LOGFONT made {};
        font.GetLogFont(&made);
        EXPECT_EQ(made.lfHeight, o.height) << o.points << "/" << o.pixels;
        EXPECT_EQ(made.lfWeight, 700);
        EXPECT_STREQ(made.lfFaceName, *o.face ? o.face : "DejaVu Sans");
        EXPECT_EQ(made.lfCharSet, DEFAULT_CHARSET) << "character set 0 becomes DEFAULT_CHARSET";
    }
}

TEST(SkinGlobals, TheGlyphFontIsMadeOnceAndStaysValid)
{
    CFont* glyphs = GetCaptionGlyphFont(0);
    ASSERT_NE(glyphs, nullptr);
    const HGDIOBJ handle = glyphs->m_hObject;
    ASSERT_NE(handle, nullptr);
    // A menu that was handed the font keeps drawing with it after the next request.
    EXPECT_EQ(GetCaptionGlyphFont(0)->m_hObject, handle);
    LOGFONT font {};
    EXPECT_GT(::GetObject(handle, sizeof font, &font), 0) << "the handle still names a font";
    EXPECT_STREQ(font.lfFaceName, "Marlett");
    EXPECT_EQ(font.lfHeight, ::GetSystemMetrics(SM_CYMENUSIZE) - 6);
    EXPECT_EQ(font.lfCharSet, SYMBOL_CHARSET);
    EXPECT_NE(GetCaptionGlyphFont(2)->m_hObject, nullptr);
    EXPECT_EQ(GetCaptionGlyphFont(7)->m_hObject, ::GetStockObject(ANSI_VAR_FONT));
    CFont standard;
    ASSERT_TRUE(CreateDefaultSkinFont(standard));
    standard.GetLogFont(&font);
    EXPECT_EQ(font.lfHeight, -11);
    EXPECT_STREQ(font.lfFaceName, "Tahoma");
}

TEST(SkinGlobals, LocalesPickTheCharacterSet)
{
    struct {
        const char* locale;
        const char* country;
        BYTE charset;
    } const cases[] = {
        {"ja_JP.UTF-8", "JP", 128}, {"xx_jp", "JP", 128}, {"th_TH", "TH", 222}, {"en_US.UTF-8", "US", 1}, {"C", "", 1}};
    CVSVersion& version = CVSVersion::Instance();
    for (const auto& c : cases) {
        EXPECT_EQ(LocaleCountry(c.locale), c.country);
        version.SetLocale(c.locale);
        EXPECT_EQ(version.GetCharSet(), c.charset) << c.locale;
    }
    version.SetLocale("C");
    EXPECT_TRUE(version.IsNT5OrLater());
}

TEST(SkinPath, DescriptionsJoinWithDotsAndHashStartsAgain)
{
    auto described = [](const char* text) {
        auto* v = new VARIANT;
        VariantInit(v);
        v->vt = VT_BSTR;
        v->bstrVal = SysAllocString(text);
        return v;
    };
    VARIANT* app = described("App");
    VARIANT* dlg = described("#Dlg");
    VARIANT* btn = described("btn");
    VARIANT* empty = described("");
    CWnd frame, dialog, button, plain, blank;
    frame.CreateEx(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    dialog.CreateEx(0, "Static", "", WS_CHILD, 0, 0, 10, 10, frame.m_hWnd, nullptr);
    button.CreateEx(0, "Static", "", WS_CHILD, 0, 0, 10, 10, dialog.m_hWnd, nullptr);
    plain.CreateEx(0, "Static", "", WS_CHILD, 0, 0, 10, 10, button.m_hWnd, nullptr);
    blank.CreateEx(0, "Static", "", WS_CHILD, 0, 0, 10, 10, dialog.m_hWnd, nullptr);
    EXPECT_EQ(GetSkinPath(frame.m_hWnd), "") << "no description";
    ::SetWindowLongPtr(frame.m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(app));
    ::SetWindowLongPtr(dialog.m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(dlg));
    ::SetWindowLongPtr(button.m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(btn));
    ::SetWindowLongPtr(blank.m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(empty));
    EXPECT_EQ(GetSkinPath(frame.m_hWnd), "App");
    EXPECT_EQ(GetSkinPath(dialog.m_hWnd), "Dlg");
    EXPECT_EQ(GetSkinPath(button.m_hWnd), "Dlg.btn");
    EXPECT_EQ(GetSkinPath(plain.m_hWnd), "Dlg.btn") << "a window without description takes its parent's path";
    EXPECT_EQ(GetSkinPath(blank.m_hWnd), "Dlg") << "an empty description too";
    frame.DestroyWindow();
    for (VARIANT* v : {app, dlg, btn, empty}) {
        VariantClear(v);
        delete v;
    }
}

TEST(SkinDrawing, TheMaskCopyMatchesTheKeyedBlit)
{
    HDC screen = ::GetDC(nullptr);
    auto surface = [&](int w, int h, auto pick) {
        HDC dc = ::CreateCompatibleDC(screen);
        HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
        ::SelectObject(dc, bitmap);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ::SetPixel(dc, x, y, pick(x, y));
        return dc;
    };
    // A source with magenta holes and colours whose channels differ, over a striped background.
    auto source = [](int x, int y) -> COLORREF {
        return (x + y) % 3 == 0 ? RGB(255, 0, 255) : RGB(30 + x * 20, 200 - y * 15, 90 + (x * y) % 100);
    };
    auto back = [](int x, int) -> COLORREF { return x % 2 ? RGB(10, 220, 40) : RGB(250, 240, 5); };
    HDC src = surface(8, 6, source);
    HDC keyed = surface(16, 12, back), masked = surface(16, 12, back);
    ::TransparentBlt(keyed, 0, 0, 16, 12, src, 0, 0, 8, 6, RGB(255, 0, 255));
    MaskTransparentBlt(masked, 0, 0, 16, 12, src, 0, 0, 8, 6, RGB(255, 0, 255));
    int differ = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            differ += ::GetPixel(keyed, x, y) != ::GetPixel(masked, x, y);
    EXPECT_EQ(differ, 0) << "the mask copy keeps every channel of the source";
    EXPECT_EQ(::GetPixel(masked, 0, 0), back(0, 0)) << "a magenta pixel leaves the background";
    EXPECT_EQ(::GetPixel(masked, 2, 0), source(1, 0));
    ::ReleaseDC(nullptr, screen);
}

}  // namespace
