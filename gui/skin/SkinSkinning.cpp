#include "gui/skin/SkinSkinning.h"

#include <cstring>
#include <mutex>

#include "gui/skin/SkinDialog.h"
#include "gui/skin/SkinKeys.h"
#include "gui/skin/SkinStore.h"

namespace {

// The process-wide switch that lets skinned scroll borders replace WS_BORDER; on from start.
bool g_skinnedScrollBorder = true;

}  // namespace

// ---- Window creation -------------------------------------------------------------------------

HRESULT CreateSkinWindow(
    CWnd* control, const char* windowClass, CWnd* parent, const SkinAttributes& element, bool scrollable)
{
    if (!control)
        return 0;
    const SkinKeys keys(element);
    UINT style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP, exStyle = 0;
    keys.UInt("style", &style);
    keys.UInt("style_ex", &exStyle);
    std::string caption;
    const UINT type = style & 0x1F;
    const bool pictureStatic
        = std::strcmp(windowClass, "Static") == 0 && (type == SS_ICON || type == SS_BITMAP || type == 15);
    if (!pictureStatic)
        keys.Text("caption", &caption);
    int left = 0, top = 0, width = 0, height = 0;
    keys.Int("left", &left);
    keys.Int("top", &top);
    int right = 100, bottom = 100;
    if (keys.Int("width", &width))
        right = left + width;
    if (keys.Int("height", &height))
        bottom = top + height;
    UINT id = 0xFFFFFFFF;
    keys.UInt("id", &id);
    UINT scrollBorder = 1;
    keys.UInt("scrl_border_width", &scrollBorder);
    if (scrollable && scrollBorder != 0 && g_skinnedScrollBorder)
        style &= ~WS_BORDER;
    ::SetLastError(0);
    if (!control->CreateEx(exStyle, windowClass, caption.c_str(), style, left, top, right - left, bottom - top,
            parent ? parent->m_hWnd : nullptr, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)))) {
        const auto error = static_cast<HRESULT>(::GetLastError());
        return error > 0 ? static_cast<HRESULT>(0x80070000u | (static_cast<UINT>(error) & 0xFFFF)) : error;
    }
    const VARIANT* description = nullptr;
    if (element.GetDescription(&description) == S_OK)
        ::SetWindowLongPtr(control->m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(description));
    if (parent && parent->m_hWnd)
        ::SendMessage(
            control->m_hWnd, WM_SETFONT, static_cast<WPARAM>(::SendMessage(parent->m_hWnd, WM_GETFONT, 0, 0)), FALSE);
    return 0;
}

namespace {

template <const char* WindowClass>
HRESULT WindowOnly(CWnd* object, CWnd* parent, const SkinAttributes& element)
{
    return CreateSkinWindow(object, WindowClass, parent, element, false);
}

HRESULT SkinStatic(CWnd* object, CWnd* parent, const SkinAttributes& element)
{
    auto* control = DYNAMIC_DOWNCAST(CStatic, object);
    if (!control)
        return 0;
    const HRESULT hr = CreateSkinWindow(control, "Static", parent, element, false);
    if (FAILED(hr))
        return hr;
    const SkinKeys keys(element);
    std::string caption;
    keys.Text("caption", &caption);
    const UINT type = control->GetStyle() & 0x1F;
    CSkinScheme& scheme = CSkinScheme::Instance();
    if (type == SS_BITMAP || type == 15) {
        if (HBITMAP bitmap = keys.BitmapHandle("bitmap"))
            control->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    } else if (type == SS_ICON) {
        UINT id;
        if (keys.Id("icon", &id) || keys.Id("cursor", &id)) {
            if (HICON icon = scheme.LoadIcon(MAKEINTRESOURCE(id), 0, 0, LR_DEFAULTSIZE))
                control->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon));
            else if (HCURSOR cursor = scheme.LoadCursor(MAKEINTRESOURCE(id), 0, 0, LR_DEFAULTSIZE))
                control->SendMessage(STM_SETIMAGE, IMAGE_CURSOR, reinterpret_cast<LPARAM>(cursor));
        }
    }
    return 0;
}

// ---- Dialog frames ---------------------------------------------------------------------------

void ApplyWindowIcons(CWnd* dialog, const SkinKeys& keys)
{
    UINT large = 0, small = 0;
    const bool hasLarge = keys.Id("icon_large", &large), hasSmall = keys.Id("icon_small", &small);
    if (!hasLarge && !hasSmall)
        return;
    if (!hasLarge)
        large = small;
    if (!hasSmall)
        small = large;
    CSkinScheme& scheme = CSkinScheme::Instance();
    HICON big = scheme.LoadIcon(
        MAKEINTRESOURCE(large), ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), LR_DEFAULTSIZE);
    HICON little = scheme.LoadIcon(
        MAKEINTRESOURCE(small), ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTSIZE);
    if (!big && !little)
        return;
    dialog->SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big ? big : little));
    dialog->SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(little ? little : big));
}

void ApplyPosition(CWnd* dialog, const SkinKeys& keys)
{
    int left = 0, top = 0, width = 0, height = 0;
    keys.Int("left", &left);
    keys.Int("top", &top);
    const int right = keys.Int("width", &width) ? left + width : 100;
    const int bottom = keys.Int("height", &height) ? top + height : 100;
    dialog->MoveWindow(left, top, right - left, bottom - top, TRUE);
}

void CenterWhenAsked(CWnd* dialog)
{
    if (dialog->GetStyle() & DS_CENTER)
        dialog->CenterWindow();
}

}  // namespace

HRESULT SkinPlainDialog(CWnd* object, CWnd*, const SkinAttributes& element)
{
    auto* dialog = DYNAMIC_DOWNCAST(CDialog, object);
    if (!dialog || !dialog->m_hWnd)
        return 0;
    const SkinKeys keys(element);
    ApplyWindowIcons(dialog, keys);
    ApplyPosition(dialog, keys);
    CenterWhenAsked(dialog);
    return 0;
}

HRESULT SkinDialogFrame(CWnd* object, CWnd*, const SkinAttributes& element)
{
    auto* dialog = DYNAMIC_DOWNCAST(CVSDialog, object);
    if (!dialog || !dialog->m_hWnd)
        return 0;
    const SkinKeys keys(element);
    ApplyWindowIcons(dialog, keys);
    ApplyPosition(dialog, keys);
    int round[4] = {-1, -1, -1, -1};
    keys.Int("round_lt", &round[0]);
    keys.Int("round_rt", &round[1]);
    keys.Int("round_rb", &round[2]);
    keys.Int("round_lb", &round[3]);
    dialog->SetEdgesRounds(round[0], round[1], round[2], round[3]);
    CString caption;
    dialog->GetWindowText(caption);
    IfInt(keys, "caption_height", [&](int v) { dialog->SetCaptionHeight(v); });
    IfInt(keys, "caption_offset", [&](int v) { dialog->SetCaptionOffset(v); });
    UINT id;
    if (keys.Id("bkg", &id)) {
        COLORREF mask = kNoMaskColor;
        ColorOr(keys, "bkg_mask", &mask);
        if (CBitmap* bitmap = CSkinScheme::Instance().GetImageBitmap(MAKEINTRESOURCE(id)))
            dialog->SetBkg(static_cast<HBITMAP>(bitmap->m_hObject), false, mask, FALSE, id);
    }
    if (HBITMAP inactive = keys.BitmapHandle("bkg_inactive"))
        dialog->SetInactiveBackground(inactive, false, kNoMaskColor, FALSE);
    COLORREF active = 0xFFFFFF, inactiveColour = kNoColor, shadow = kNoColor;
    ColorOr(keys, "clr_caption_act", &active);
    ColorOr(keys, "clr_caption_na", &inactiveColour);
    ColorOr(keys, "clr_caption_shadow", &shadow);
    int captionLeft = 30;
    keys.Int("caption_left", &captionLeft);
    dialog->SetCaption(caption, captionLeft, active, inactiveColour, shadow);
    BYTE alpha;
    if (keys.Byte("layered_alpha", &alpha)) {
        dialog->LayeredWindow(true);
        dialog->LayeredWindowSetAlpha(alpha);
    }
    COLORREF key;
    if (keys.Color("clr_transp_layered", &key)) {
        dialog->LayeredWindow(true);
        dialog->LayeredWindowSetTransparentColor(key);
    }
    IfBool(keys, "sys_menu", [&](bool v) { dialog->ShowSysMenu(v); });
    int left = 0, top = 0, width = 0, height = 0;
    keys.Int("sys_menu_left", &left);
    keys.Int("sys_menu_top", &top);
    const int right = keys.Int("sys_menu_width", &width) ? left + width : 0;
    const int bottom = keys.Int("sys_menu_height", &height) ? top + height : 0;
    dialog->SetSysMenuRect(left, top, right, bottom);
    int closeLeft = 0, closeTop = 0;
    keys.Int("sys_close_left", &closeLeft);
    keys.Int("sys_close_top", &closeTop);
    dialog->SetSystemBtnClosePos(POINT {closeLeft, closeTop});
    int headerDown = 0, border = 4, clientBorder = 4;
    keys.Int("hdr_down", &headerDown);
    keys.Int("def_border", &border);
    keys.Int("def_cli_border", &clientBorder);
    dialog->SetSizingParams(headerDown, border, clientBorder);
    CBitmap* frame = keys.Bitmap("img_bkg");
    CImageList* header = keys.ImageList("img_header");
    CImageList* close = keys.ImageList("img_close_btn");
    CBitmap* icon = keys.Bitmap("img_sys_icon");
    CImageList* bounds = keys.ImageList("img_bounds");
    if (frame)
        dialog->SetCustomRepresentation(frame, header, close, icon, bounds, true);
    if (header) {
        CImageList* naHeader = keys.ImageList("na_header");
        CImageList* naBounds = keys.ImageList("na_bounds");
        COLORREF naText = kNoColor;
        ColorOr(keys, "na_text_color", &naText);
        dialog->SetMBInactiveHeader(naHeader, naBounds, naText);
    }
    if (keys.Id("img_na_caption", &id))
        if (HBITMAP copy = CSkinScheme::Instance().LoadBitmap(MAKEINTRESOURCE(id)))
            dialog->LoadInactiveCaption(copy);
    CenterWhenAsked(dialog);
    return 0;
}

// ---- Registration ----------------------------------------------------------------------------

namespace {

const SkinPropertyInfo kCommon[] = {SKIN_COMMON_ROWS};
const SkinPropertyInfo kPlainDialog[] = {SKIN_COMMON_ROWS, {"icon_small", SkinPropIcon, nullptr},
    {"icon_large", SkinPropIcon, nullptr}, {"font", SkinPropFont, nullptr}};
const SkinPropertyInfo kDialog[] = {
    SKIN_COMMON_ROWS,
    {"icon_small", SkinPropIcon, nullptr},
    {"icon_large", SkinPropIcon, nullptr},
    {"bkg", SkinPropImage, "LoadBkg(arg, FALSE, )"},
    {"bkg_mask", SkinPropColor, "LoadBkg(, FALSE, arg)"},
    {"bkg_inactive", SkinPropImage, "SetInactiveBackground(arg)"},
    {"caption_height", SkinPropInt, "SetCaptionHeight(arg)"},
    {"caption_offset", SkinPropInt, "SetCaptionOffset(arg)"},
    {"clr_caption_act", SkinPropColor, "SetCaption(caption, , arg, , )"},
    {"clr_caption_na", SkinPropColor, "SetCaption(caption, , , arg, )"},
    {"clr_caption_shadow", SkinPropColor, "SetCaption(caption, , , , arg)"},
    {"caption_left", SkinPropInt, "SetCaption(caption, arg, , , )"},
    {"round_lt", SkinPropInt, "SetEdgesRounds(arg, , , )"},
    {"round_rt", SkinPropInt, "SetEdgesRounds(, arg, , )"},
    {"round_rb", SkinPropInt, "SetEdgesRounds(, , arg, )"},
    {"round_lb", SkinPropInt, "SetEdgesRounds(, , , arg)"},
    {"font", SkinPropFont, nullptr},
    {"layered_alpha", SkinPropInt, "LayeredWindow(true); LayeredWindowSetAlpha(arg)"},
    {"clr_transp_layered", SkinPropColor, "LayeredWindow(true); LayeredWindowSetTransparentColor(arg)"},
    {"sys_menu", SkinPropBool, "ShowSysMenu(arg)"},
    {"sys_menu_left", SkinPropInt, "SetSysMenuRect(arg, , , )"},
    {"sys_menu_top", SkinPropInt, "SetSysMenuRect(, arg, , )"},
    {"sys_menu_width", SkinPropInt, "SetSysMenuRect(, , arg, )"},
    {"sys_menu_height", SkinPropInt, "SetSysMenuRect(, , , arg)"},
    {"sys_close_left", SkinPropInt, "SetSystemBtnClosePos(arg, )"},
    {"sys_close_top", SkinPropInt, "SetSystemBtnClosePos(, arg)"},
    {"hdr_down", SkinPropInt, "SetSizingParams(arg, , )"},
    {"def_border", SkinPropInt, "SetSizingParams(, arg, )"},
    {"def_cli_border", SkinPropInt, "SetSizingParams(, , arg)"},
    {"img_bkg", SkinPropImage, "SetCustomRepresentation(arg, , , , , true)"},
    {"img_header", SkinPropImage, "SetCustomRepresentation(, arg, , , , true)"},
    {"img_close_btn", SkinPropImage, "SetCustomRepresentation(, , arg, , , true)"},
    {"img_sys_icon", SkinPropImage, "SetCustomRepresentation(, , , arg, , true)"},
    {"img_bounds", SkinPropImage, "SetCustomRepresentation(, , , , arg, true)"},
    {"na_header", SkinPropImage, "SetMBInactiveHeader(arg, , )"},
    {"na_bounds", SkinPropImage, "SetMBInactiveHeader(, arg, )"},
    {"na_text_color", SkinPropColor, "SetMBInactiveHeader(, , arg)"},
    {"img_na_caption", SkinPropImage, "LoadInactiveCaption(arg)"},
};
const SkinPropertyInfo kStatic[] = {SKIN_COMMON_ROWS, {"bitmap", SkinPropImage, "SetBitmap(arg)"},
    {"icon", SkinPropIcon, "SetIcon(arg)"}, {"cursor", SkinPropCursor, "SetCursor(arg)"}};

// Window classes of the plain controls.
constexpr char kHeaderClass[] = "SysHeader32";
constexpr char kListViewClass[] = "SysListView32";
constexpr char kTreeViewClass[] = "SysTreeView32";
constexpr char kComboExClass[] = "ComboBoxEx32";
constexpr char kTabClass[] = "SysTabControl32";
constexpr char kIpClass[] = "SysIPAddress32";
constexpr char kButtonClass[] = "Button";
constexpr char kEditClass[] = "Edit";
constexpr char kListBoxClass[] = "ListBox";
constexpr char kComboClass[] = "ComboBox";
constexpr char kScrollBarClass[] = "ScrollBar";
constexpr char kLinkClass[] = "SysLink";
constexpr char kTrackbarClass[] = "msctls_trackbar32";
constexpr char kUpDownClass[] = "msctls_updown32";
constexpr char kProgressClass[] = "msctls_progress32";
constexpr char kHotKeyClass[] = "msctls_hotkey32";
constexpr char kAnimateClass[] = "SysAnimate32";
constexpr char kMonthCalClass[] = "SysMonthCal32";
constexpr char kDateTimeClass[] = "SysDateTimePick32";
constexpr char kStatusClass[] = "msctls_statusbar32";
constexpr char kToolbarClass[] = "ToolbarWindow32";
constexpr char kRebarClass[] = "ReBarWindow32";
constexpr char kRichEditClass[] = "RichEdit20A";

void RegisterAll()
{
    EnterSkinClass("CDialog", MakeSkinObject<CDialog>, SkinPlainDialog, kPlainDialog);
    EnterSkinClass("CVSDialog", MakeSkinObject<CVSDialog>, SkinDialogFrame, kDialog);
    // Plain controls: the class library's wrapper and the window.
    EnterSkinClass("CHeaderCtrl", MakeSkinObject<CHeaderCtrl>, WindowOnly<kHeaderClass>, kCommon);
    EnterSkinClass("CListCtrl", MakeSkinObject<CListCtrl>, WindowOnly<kListViewClass>, kCommon);
    EnterSkinClass("CTreeCtrl", MakeSkinObject<CTreeCtrl>, WindowOnly<kTreeViewClass>, kCommon);
    EnterSkinClass("CComboBoxEx", MakeSkinObject<CComboBoxEx>, WindowOnly<kComboExClass>, kCommon);
    EnterSkinClass("CTabCtrl", MakeSkinObject<CTabCtrl>, WindowOnly<kTabClass>, kCommon);
    EnterSkinClass("CIPAddressCtrl", MakeSkinObject<CIPAddressCtrl>, WindowOnly<kIpClass>, kCommon);
    EnterSkinClass("CButton", MakeSkinObject<CButton>, WindowOnly<kButtonClass>, kCommon);
    EnterSkinClass("CEdit", MakeSkinObject<CEdit>, WindowOnly<kEditClass>, kCommon);
    EnterSkinClass("CListBox", MakeSkinObject<CListBox>, WindowOnly<kListBoxClass>, kCommon);
    EnterSkinClass("CComboBox", MakeSkinObject<CComboBox>, WindowOnly<kComboClass>, kCommon);
    EnterSkinClass("CScrollBar", MakeSkinObject<CScrollBar>, WindowOnly<kScrollBarClass>, kCommon);
    EnterSkinClass("CLinkCtrl", MakeSkinObject<CLinkCtrl>, WindowOnly<kLinkClass>, kCommon);
    EnterSkinClass("CSliderCtrl", MakeSkinObject<CSliderCtrl>, WindowOnly<kTrackbarClass>, kCommon);
    EnterSkinClass("CSpinButtonCtrl", MakeSkinObject<CSpinButtonCtrl>, WindowOnly<kUpDownClass>, kCommon);
    EnterSkinClass("CProgressCtrl", MakeSkinObject<CProgressCtrl>, WindowOnly<kProgressClass>, kCommon);
    EnterSkinClass("CHotKeyCtrl", MakeSkinObject<CHotKeyCtrl>, WindowOnly<kHotKeyClass>, kCommon);
    EnterSkinClass("CAnimateCtrl", MakeSkinObject<CAnimateCtrl>, WindowOnly<kAnimateClass>, kCommon);
    EnterSkinClass("CMonthCalCtrl", MakeSkinObject<CMonthCalCtrl>, WindowOnly<kMonthCalClass>, kCommon);
    EnterSkinClass("CDateTimeCtrl", MakeSkinObject<CDateTimeCtrl>, WindowOnly<kDateTimeClass>, kCommon);
    EnterSkinClass("CStatusBarCtrl", MakeSkinObject<CStatusBarCtrl>, WindowOnly<kStatusClass>, kCommon);
    EnterSkinClass("CToolBarCtrl", MakeSkinObject<CToolBarCtrl>, WindowOnly<kToolbarClass>, kCommon);
    EnterSkinClass("CReBarCtrl", MakeSkinObject<CReBarCtrl>, WindowOnly<kRebarClass>, kCommon);
    EnterSkinClass("CRichEditCtrl", MakeSkinObject<CRichEditCtrl>, WindowOnly<kRichEditClass>, kCommon);
    EnterSkinClass("CStatic", MakeSkinObject<CStatic>, SkinStatic, kStatic);
}

}  // namespace

void RegisterSkinClasses()
{
    static std::once_flag once;
    std::call_once(once, RegisterAll);
}
