// The control kit's skin functions: each hands a skin element's keys to its class's setters in
// a fixed order with fixed defaults, after creating the window the element describes.
#include "gui/controls/ControlSkinning.h"

#include <mutex>

#include "gui/controls/SkinMenuMgr.h"
#include "gui/controls/VSButton.h"
#include "gui/controls/VSComboBox.h"
#include "gui/controls/VSCheckBox.h"
#include "gui/controls/VSProgress.h"
#include "gui/controls/VSTab.h"
#include "gui/controls/VSSmallControls.h"
#include "gui/controls/VSLabel.h"
#include "gui/controls/VSRichLabel.h"
#include "gui/controls/VSControls.h"
#include "gui/controls/VSListBox.h"
#include "gui/controls/VSPicker.h"
#include "gui/controls/VSEdit.h"
#include "gui/skin/SkinKeys.h"
#include "gui/skin/SkinDraw.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinStore.h"

// The shell folder tree's object (made in its own file, which speaks to the shell layer).
std::unique_ptr<CWnd> MakeShellTreeCtrl();

namespace {

// Window classes of the standard controls the kit classes wrap.
constexpr char kHeaderClass[] = "SysHeader32";
constexpr char kListViewClass[] = "SysListView32";
constexpr char kTreeViewClass[] = "SysTreeView32";
constexpr char kTabClass[] = "SysTabControl32";
constexpr char kTrackbarClass[] = "msctls_trackbar32";
constexpr char kUpDownClass[] = "msctls_updown32";
constexpr char kProgressClass[] = "msctls_progress32";
constexpr char kHotKeyClass[] = "msctls_hotkey32";
constexpr char kDateTimeClass[] = "SysDateTimePick32";
// RichEdit20A is registered by Riched20.dll, so that library has to be loaded before
// CreateSkinWindow can make a window of this class.
constexpr char kRichEditClass[] = "RichEdit20A";

// The five font keys of `prefix`, in order; bold from weight 401.
void ApplyFontKeys(const SkinKeys& keys, CVSFontKeys& control, const std::string& prefix = "font")
{
    std::string face;
    // Each attribute is set on its own, so a skin that names only a point size changes the size
    // and leaves the control's face, weight and the rest as they were.
    if (keys.Text((prefix + "_typeface").c_str(), &face))
        control.SetFontName(face);
    // The temporary string behind c_str() lives to the end of the full statement, so the pointer
    // is valid while the key is looked up and the setter runs. With the prefix "font" the key is
    // "font_pointsize".
    IfInt(keys, (prefix + "_pointsize").c_str(), [&](int v) { control.SetFontSize(v); });
    // The controls take bold as a yes or no, so the weight is cut at 401: 400 gives false, while
    // 600 and 700 both give true.
    IfInt(keys, (prefix + "_weight").c_str(), [&](int v) { control.SetFontBold(v >= 401); });
    IfBool(keys, (prefix + "_underline").c_str(), [&](bool v) { control.SetFontUnderline(v); });
    IfBool(keys, (prefix + "_italic").c_str(), [&](bool v) { control.SetFontItalic(v); });
}

// ---- Shared steps ----------------------------------------------------------------------------

struct ScrollImages {
    // The order is up, down, span, thumb, thumb icon. It matches the argument order of
    // SetScrollBarImages, and the callers pass the entries on by index, so a change of order here
    // must be made there too.
    CImageList* list[5];
};

// Collects the five scroll bar lists for both image helpers below. An entry may be null when its
// key gives no image, and nulls are passed on as they are, so a skin may supply just some of the
// five.
ScrollImages ReadScrollBarImages(const SkinKeys& keys)
{
    return {{keys.ImageList("img_sb_up"), keys.ImageList("img_sb_down"), keys.ImageList("img_sb_span"),
        keys.ImageList("img_sb_thumb"), keys.ImageList("img_sb_thumb_icon")}};
}

// Works for any control type that has a SetScrollBarImages taking five lists; the types need no
// common base. The setter runs even when all five entries are null.
template <class Control>
void ApplyScrollBarImages(Control* control, const SkinKeys& keys)
{
    const ScrollImages images = ReadScrollBarImages(keys);
    control->SetScrollBarImages(images.list[0], images.list[1], images.list[2], images.list[3], images.list[4]);
}

// The combo boxes get the scroll bar images alone: unlike ApplyScrollBorder, this neither calls
// PrepareScrollBars nor reads the border keys.
void ApplyListScrollBarImages(CVSComboBox* combo, const SkinKeys& keys)
{
    const ScrollImages images = ReadScrollBarImages(keys);
    combo->SetScrollBarImages(images.list[0], images.list[1], images.list[2], images.list[3], images.list[4]);
}

// The common first step of the scrollable controls: it prepares the scroll bars, gives them their
// images and then sets the border. The bars are prepared before the images are handed over, so
// keep these two calls in this order.
template <class Control>
void ApplyScrollBorder(Control* control, const SkinKeys& keys)
{
    control->PrepareScrollBars();
    ApplyScrollBarImages(control, keys);
    COLORREF colour = kNoMaskColor;
    // A key that spells out kNoMaskColor counts as no colour, the same as a missing key.
    const bool hasColour = keys.Color("clr_scrl_border", &colour) && colour != kNoMaskColor;
    // The width starts at 2 so that a missing key and an explicit 2 are treated alike in the test
    // below.
    int width = 2;
    keys.Int("scrl_border_width", &width);
    // With no colour and the standard width there is nothing to change, so the border and the
    // window frame are left alone.
    if (!hasColour && width == 2)
        return;
    // The key's width counts only together with a colour: a colour with width 5 gives
    // SetBorder(colour, 5), a colour alone gives width 2, and width 5 without a colour is passed
    // on as 2.
    control->SetBorder(colour, hasColour ? width : 2);
    // The border lies in the non-client area, which Windows measures again only when told to.
    // SWP_FRAMECHANGED forces that now; the other flags keep position, size and z-order, so the
    // zeros are ignored.
    if (control->m_hWnd)
        ::SetWindowPos(control->m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

// Sends the "style_ext" value with the message the caller names, since list views and tab controls
// each have their own. It does nothing without the key or before the window exists.
void ApplyControlStyleEx(CWnd* control, const SkinKeys& keys, UINT message)
{
    UINT style;
    // The mask in wParam is 0, which makes the control take the whole value: extended styles whose
    // bits are not in the key are switched off, not kept. The style variable is read only after
    // UInt has filled it.
    if (keys.UInt("style_ext", &style) && control->m_hWnd)
        ::SendMessage(control->m_hWnd, message, 0, style);
}

// Used both for a header control of its own and for the header inside a list, which is why it
// takes a reference and the "hdr" keys are named apart from the list's own colours.
void ApplyHeaderSkin(CVSHeaderCtrl& header, const SkinKeys& keys)
{
    // SetColors is called in any case, so a missing key reaches the header as kNoColor and
    // replaces a colour set earlier.
    COLORREF back = kNoColor, text = kNoColor;
    ColorOr(keys, "clr_hdr_back", &back);
    ColorOr(keys, "clr_hdr_text", &text);
    header.SetColors(back, text);
    HBITMAP up = keys.BitmapHandle("img_hdr_sort_up"), down = keys.BitmapHandle("img_hdr_sort_down");
    // One bitmap is enough to make the call; the missing one is then passed as null.
    if (up || down)
        header.SetSortBitmaps(up, down);
    // The indent goes along with the divider bitmap. Without "img_hdr_div" the "hdr_div_indent"
    // key has no effect.
    int indent = 0;
    keys.Int("hdr_div_indent", &indent);
    if (HBITMAP divider = keys.BitmapHandle("img_hdr_div"))
        header.SetDivider(divider, indent);
    IfInt(keys, "hdr_text_bold", [&](int v) { header.SetTextBold(v != 0); });
}

// Reads the colour keys over the control's present set and writes the set back in one call, so a
// colour without a key keeps its present value. Call it after any step that sets default colours,
// or those defaults would replace the skin's.
template <class Control>
void ApplyEditColors(Control* control, const SkinKeys& keys, bool highlight)
{
    SkinEditColors c = control->Colors();
    ColorOr(keys, "clr_back", &c.back);
    ColorOr(keys, "clr_text", &c.text);
    ColorOr(keys, "clr_disabled_back", &c.disabledBack);
    ColorOr(keys, "clr_disabled_text", &c.disabledText);
    // Callers that pass false leave both highlight colours as they stand, even if the element has
    // those keys. The check list box reads them itself afterwards.
    if (highlight) {
        ColorOr(keys, "clr_highlight_back", &c.highlightBack);
        ColorOr(keys, "clr_highlight_text", &c.highlightText);
    }
    control->SetColors(c);
}

// Hands an image list to a list view or tree view by message. A null list is skipped, so a missing
// key does not take away an image list already set.
void SetListImage(CWnd* control, UINT message, int kind, CImageList* list)
{
    // Just the raw handle is handed over, so the CImageList has to keep it alive for as long as
    // the control draws with it. The previous list, which the message returns, is dropped.
    if (list && control->m_hWnd)
        ::SendMessage(
            control->m_hWnd, message, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list->m_hImageList));
}

// ---- Skin functions --------------------------------------------------------------------------

// Narrows to the class, creates the window, then reads the class's keys.
template <class Control>
HRESULT Skin(CWnd* object, const char* windowClass, CWnd* parent, const SkinAttributes& element, bool scrollable,
    void (*apply)(Control*, const SkinKeys&))
{
    // An object of another class is no error here: the function returns 0, which counts as
    // success, with no window created and no key read.
    auto* control = dynamic_cast<Control*>(object);
    if (!control)
        return 0;
    // The window has to exist before the keys are applied: several steps send messages to m_hWnd
    // and skip silently when it is null, and the button measures its client area to load its
    // image.
    const HRESULT hr = CreateSkinWindow(control, windowClass, parent, element, scrollable);
    if (FAILED(hr))
        return hr;
    // The SkinKeys object is a temporary that ends with this statement, so an apply function must
    // not keep a pointer or reference to it. Apply functions return nothing, so a missing or
    // unusable key never makes the skinning fail.
    apply(control, SkinKeys(element));
    return 0;
}

// Shared by the label and the link button, which name the disabled text colour differently; the
// caller passes the key to read.
void LabelKeys(CVSLabel* label, const SkinKeys& keys, const char* disabledKey)
{
    std::string caption;
    if (keys.Text("caption", &caption))
        label->SetLabelText(caption);
    IfColor(keys, "clr_back", [&](COLORREF c) { label->SetBackColor(c); });
    IfColor(keys, "clr_text", [&](COLORREF c) { label->SetTextColor(c); });
    IfColor(keys, disabledKey, [&](COLORREF c) { label->SetDisabledTextColor(c); });
    ApplyFontKeys(keys, *label);
    IfBool(keys, "transparent", [&](bool v) { label->SetTransparent(v); });
}

void ApplyLabel(CVSLabel* label, const SkinKeys& keys) { LabelKeys(label, keys, "clr_disabled"); }

// The link button first takes the label keys for its normal look, then the "over" keys for the
// look under the mouse. Both sets are optional, key by key.
void ApplyLinkButton(CVSLinkButton* link, const SkinKeys& keys)
{
    LabelKeys(link, keys, "clr_disabled_text");
    IfColor(keys, "clr_over", [&](COLORREF c) { link->SetOverColor(c); });
    std::string face;
    // These five keys have the same endings and the same bold limit of 401 as the ones in
    // ApplyFontKeys. That helper does not fit here, as the hover setters have other names and take
    // a second argument.
    if (keys.Text("over_typeface", &face))
        link->SetHoverFontFace(face.c_str(), false);
    IfInt(keys, "over_pointsize", [&](int v) { link->SetHoverFontSize(v, false); });
    IfInt(keys, "over_weight", [&](int v) { link->SetHoverBold(v >= 401, false); });
    IfBool(keys, "over_underline", [&](bool v) { link->SetHoverUnderline(v, false); });
    IfBool(keys, "over_italic", [&](bool v) { link->SetHoverItalic(v, false); });
}

// One body for the edit box and the hot key control, which offer the same setters. The colours
// come after InitSkin because ApplyEditColors starts from what Colors() returns, so any defaults
// set by InitSkin become the base for the keys.
template <class Control>
void ApplyEditLike(Control* edit, const SkinKeys& keys)
{
    ApplyScrollBorder(edit, keys);
    edit->InitSkin();
    ApplyEditColors(edit, keys, true);
    IfBool(keys, "context_menu", [&](bool v) { edit->EnableContextMenu(v); });
}

// Skinned scroll bars are switched on before ApplyScrollBorder prepares them, and the layout is
// worked out last, when the bars and the border are in place.
void ApplyRichLabel(CVSRichLabel* label, const SkinKeys& keys)
{
    label->SetSkinnedScrollBars(true);
    ApplyScrollBorder(label, keys);
    label->RecalcLayout();
}

void ApplyButton(CVSButton* button, const SkinKeys& keys)
{
    UINT id;
    // Without an "img" key the whole image step is skipped, and "create_bt" is not read at all.
    if (keys.Id("img", &id)) {
        bool templateImage = false;
        keys.Bool("create_bt", &templateImage);
        CSkinScheme& scheme = CSkinScheme::Instance();
        // The template loader needs the button's width, which is why the client area is measured
        // after the window has been created. A button 120 pixels wide passes 120; the plain loader
        // takes the image as it is.
        CRect client;
        button->GetClientRect(&client);
        CImageList* list = templateImage ? scheme.LoadTplCImageList(MAKEINTRESOURCE(id), client.Width())
                                         : scheme.LoadCImageList(MAKEINTRESOURCE(id));
        // If loading fails the button keeps the image it had, and the remaining keys are still
        // applied.
        if (list)
            button->SetImage(list, 0, true);
    }
    // The text colours start from fixed system colours, not from the button's present ones.
    // Applying a skin that lacks a key therefore sets that colour back to its default, unlike
    // ApplyEditColors, which keeps it.
    SkinButtonColors c {GetSkinSysColor(75), GetSkinSysColor(76), GetSkinSysColor(77), GetSkinSysColor(78),
        GetSkinSysColor(79), GetSkinSysColor(80)};
    ColorOr(keys, "clr_normal_text", &c.normal);
    ColorOr(keys, "clr_selected_text", &c.selected);
    ColorOr(keys, "clr_over_text", &c.over);
    ColorOr(keys, "clr_focus_text", &c.focus);
    ColorOr(keys, "clr_disabled_text", &c.disabled);
    ColorOr(keys, "clr_shadow_text", &c.shadow);
    button->SetTextColors(c);
    IfBool(keys, "show_text", [&](bool v) { button->ShowWindowText(v); });
    // Offsets are set even when both keys are missing, in which case they become 0. With just
    // "ofs_left" at 6 the call is SetOffsets(6, 0).
    UINT left = 0, right = 0;
    keys.UInt("ofs_left", &left);
    keys.UInt("ofs_right", &right);
    button->SetOffsets(left, right);
    ApplyFontKeys(keys, *button);
}

// Check boxes and radio buttons share these keys; the radio flag opens the extra ones for disabled
// colours and the focus border.
void CheckBoxKeys(CVSCheckBase* box, const SkinKeys& keys, bool radio)
{
    box->InitSkin();
    if (CImageList* list = keys.ImageList("image"))
        box->SetImageList(list);
    IfColor(keys, "clr_back", [&](COLORREF c) { box->SetBackColor(c); });
    IfColor(keys, "clr_text", [&](COLORREF c) { box->SetTextColor(c); });
    // The cast is unchecked and rests on the flag: true may be passed only with a CVSRadioButton,
    // as ApplyRadioButton does. With another box the calls through this pointer would be
    // undefined.
    auto* radioButton = radio ? static_cast<CVSRadioButton*>(box) : nullptr;
    if (radioButton) {
        IfColor(keys, "clr_disabled_back", [&](COLORREF c) { radioButton->SetDisabledBackColor(c); });
        IfColor(keys, "clr_disabled_text", [&](COLORREF c) { radioButton->SetDisabledTextColor(c); });
    }
    ApplyFontKeys(keys, *box);
    // The number is passed on unchanged and not narrowed to a yes or no, so values other than 0
    // and 1 reach SetSkinCheck.
    IfInt(keys, "check", [&](int v) { box->SetSkinCheck(v); });
    IfBool(keys, "hot", [&](bool v) { box->SetHot(v); });
    IfBool(keys, "transparent", [&](bool v) { box->SetTransparent(v); });
    UINT id;
    // Width and height 0 together with LR_DEFAULTSIZE ask for the system's cursor size. If the
    // cursor cannot be loaded, the hover cursor stays as it was.
    if (keys.Id("cursor", &id))
        if (HCURSOR cursor = CSkinScheme::Instance().LoadCursor(MAKEINTRESOURCE(id), 0, 0, LR_DEFAULTSIZE))
            box->SetHoverCursor(cursor);
    if (radioButton) {
        IfBool(keys, "focus_border", [&](bool v) { radioButton->SetFocusBorder(v); });
        IfColor(keys, "clr_focus_border", [&](COLORREF c) { radioButton->SetFocusBorderColor(c); });
    }
}

void ApplyCheckBox(CVSCheckBox* box, const SkinKeys& keys) { CheckBoxKeys(box, keys, false); }
void ApplyRadioButton(CVSRadioButton* box, const SkinKeys& keys) { CheckBoxKeys(box, keys, true); }

// The highlight keys are left out for the plain list box, so its highlight colours stay at what
// Colors() gives.
void ApplyListBox(CVSListBox* list, const SkinKeys& keys)
{
    ApplyScrollBorder(list, keys);
    ApplyEditColors(list, keys, false);
}

// Builds on the plain list box, which skips the highlight keys, and reads those in a second pass.
// Colors() is fetched again after ApplyListBox so that writing the set back does not undo the
// colours just applied.
void ApplyCheckListBox(CVSCheckListBox* list, const SkinKeys& keys)
{
    ApplyListBox(list, keys);
    SkinEditColors c = list->Colors();
    ColorOr(keys, "clr_highlight_back", &c.highlightBack);
    ColorOr(keys, "clr_highlight_text", &c.highlightText);
    list->SetColors(c);
    if (CImageList* checks = keys.ImageList("img_check"))
        list->SetCheckImage(checks);
    IfBool(keys, "fixed_h", [&](bool v) { list->SetFixedHeight(v); });
    IfInt(keys, "min_h", [&](int v) { list->SetItemHeight(v); });
}

// The three frame colours always go to the combo together, so a missing key brings back its
// default from SkinComboBorders and does not keep an earlier frame colour.
void ComboBorders(CVSComboBox* combo, const SkinKeys& keys)
{
    SkinComboBorders b;  // missing keys: the system 3D colours inside, no frame outside
    ColorOr(keys, "clr_border_in", &b.in);
    ColorOr(keys, "clr_border_out", &b.out);
    ColorOr(keys, "clr_border_dropdown", &b.dropDown);
    combo->SetFrameColors(b.in, b.out, b.dropDown);
    if (CImageList* drop = keys.ImageList("img_dropdown"))
        combo->SetButtonImage(drop);
}

// The order used for the combo boxes: InitSkin first, then colours read over the present set, then
// borders, and the scroll bar images last if the caller wants them.
void ComboKeys(CVSComboBox* combo, const SkinKeys& keys, bool listScrollBars)
{
    combo->InitSkin();
    ApplyEditColors(combo, keys, false);
    ComboBorders(combo, keys);
    if (listScrollBars)
        ApplyListScrollBarImages(combo, keys);
}

void ApplyComboBox(CVSComboBox* combo, const SkinKeys& keys) { ComboKeys(combo, keys, true); }
// The image combo takes no scroll bar images: their keys are ignored for it.
void ApplyImgCombo(CVSImgCombo* combo, const SkinKeys& keys) { ComboKeys(combo, keys, false); }

// This follows the steps of ComboKeys but does not call it, because its colours start from fixed
// system colours and not from the control's present set, and because the highlight keys are read
// as well.
void ApplyCheckComboBox(CVSCheckComboBox* combo, const SkinKeys& keys)
{
    combo->InitSkin();
    SkinEditColors c {GetSkinSysColor(5), GetSkinSysColor(8), GetSkinSysColor(16), GetSkinSysColor(17),
        GetSkinSysColor(13), GetSkinSysColor(14)};
    ColorOr(keys, "clr_back", &c.back);
    ColorOr(keys, "clr_text", &c.text);
    ColorOr(keys, "clr_disabled_back", &c.disabledBack);
    ColorOr(keys, "clr_disabled_text", &c.disabledText);
    ColorOr(keys, "clr_highlight_back", &c.highlightBack);
    ColorOr(keys, "clr_highlight_text", &c.highlightText);
    combo->SetColors(c);
    ComboBorders(combo, keys);
    ApplyListScrollBarImages(combo, keys);
    IfBool(keys, "hint", [&](bool v) { combo->SetHintOption(v); });
    std::string divider;
    // The setter runs only when the key yields text, so without "divider" the combo keeps its own
    // separator.
    if (keys.Text("divider", &divider))
        combo->SetSeparator(divider);
    if (CImageList* checks = keys.ImageList("img_check"))
        combo->SetCheckImage(checks);
}

void ApplyProgress(CVSProgressCtrl* progress, const SkinKeys& keys)
{
    CImageList* background = keys.ImageList("bkg");
    HBITMAP bar = keys.BitmapHandle("bar_bkg"), round = keys.BitmapHandle("bar_round");
    // The two bar bitmaps are passed only along with a background. "bar_bkg" or "bar_round"
    // without "bkg" changes nothing.
    if (background)
        progress->SetImages(background, bar, round);
    IfColor(keys, "clr_bar", [&](COLORREF c) { progress->SetBarColor(c); });
    int x = 0, y = 0, xx = 0;
    // All three keys are read into their own flags before the test. Putting the calls straight
    // into the || below would stop at the first key found and leave the others at 0. With just
    // "bar_x" at 4 the call is SetSegmentMetrics(4, 0, 0).
    const bool hx = keys.Int("bar_x", &x), hy = keys.Int("bar_y", &y), hxx = keys.Int("bar_xx", &xx);
    if (hx || hy || hxx)
        progress->SetSegmentMetrics(x, y, xx);
    IfInt(keys, "bar_count", [&](int v) { progress->SetMaxSegments(v); });
    IfBool(keys, "show_text", [&](bool v) { progress->SetShowText(v); });
    IfInt(keys, "text_align", [&](int v) { progress->SetTextAlign(v); });
    UINT step;
    if (keys.UInt("text_step", &step))
        progress->SetTextStep(step);
    IfInt(keys, "space", [&](int v) { progress->SetMargin(v); });
}

// Every slider key is optional, and with none present no setter runs. The four "adjust" keys count
// as one rectangle, so they are gathered first and set in one call.
void ApplySlider(CVSSliderCtrl* slider, const SkinKeys& keys)
{
    if (HBITMAP background = keys.BitmapHandle("bkg"))
        slider->SetBackground(background);
    if (CImageList* list = keys.ImageList("img_slider"))
        slider->SetThumbImage(list);
    int a[4] = {0, 0, 0, 0};
    bool any = false;
    const char* names[4] = {"adjust_x", "adjust_y", "adjust_w", "adjust_h"};
    // The |= evaluates its right side each time, so all four keys are read; an || would stop
    // reading after the first hit. With just "adjust_w" at 100 the call is SetBackgroundRect(0, 0,
    // 100, 0).
    for (int i = 0; i < 4; ++i)
        any |= keys.Int(names[i], &a[i]);
    if (any)
        slider->SetBackgroundRect(a[0], a[1], a[2], a[3]);
}

// The extended style goes in first, ahead of the images, item size and text settings.
void ApplyTab(CVSTabCtrl* tab, const SkinKeys& keys)
{
    ApplyControlStyleEx(tab, keys, SkinCtl::TCM_SETEXTENDEDSTYLE);
    {
        // The background is set even without any key: the bitmap may then be null, and the colour
        // is this magenta.
        COLORREF colour = RGB(255, 0, 255);
        ColorOr(keys, "clr_bkg", &colour);
        tab->SetBackground(keys.BitmapHandle("bkg"), colour);
    }
    CImageList* normal = keys.ImageList("img_normal");
    CImageList* selected = keys.ImageList("img_selected");
    CImageList* hot = keys.ImageList("img_hot");
    if (normal || selected || hot) {
        tab->SetImages(normal, selected, hot);
        // The item size comes from the first list present, tried in the order normal, selected,
        // hot; the test above makes sure that one exists. Images of 80 by 24 give each tab item a
        // width of 80 and a height of 24, so the three lists should share one icon size.
        const SIZE size = ImageListGetIconSize(normal ? normal : selected ? selected : hot);
        if (tab->m_hWnd)
            tab->SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(size.cx, size.cy));
    }
    IfColor(keys, "clr_normal", [&](COLORREF c) { tab->SetNormalTextColor(c); });
    IfColor(keys, "clr_selected", [&](COLORREF c) { tab->SetSelectedTextColor(c); });
    IfColor(keys, "clr_hot", [&](COLORREF c) { tab->SetHotTextColor(c); });
    IfInt(keys, "align", [&](int v) { tab->SetTextAlign(v); });
    int o[4] = {0, 0, 0, 0};
    bool any = false;
    // The order of the names is the argument order of SetTextOffsets. As soon as one key is
    // present all four offsets are set, the missing ones to 0.
    const char* names[4] = {"left_offset", "right_offset", "top_offset", "bottom_offset"};
    for (int i = 0; i < 4; ++i)
        any |= keys.Int(names[i], &o[i]);
    if (any)
        tab->SetTextOffsets(o[0], o[1], o[2], o[3]);
    IfBool(keys, "show_text", [&](bool v) { tab->SetShowText(v); });
    ApplyFontKeys(keys, *tab);
}

// The tree takes image lists by two routes: "img_tree" through the class's own setter, then the
// normal and state lists by message to the control. A missing key leaves its list alone.
void ApplyTree(CVSTreeCtrl* tree, const SkinKeys& keys)
{
    ApplyScrollBorder(tree, keys);
    ApplyEditColors(tree, keys, true);
    if (CImageList* list = keys.ImageList("img_tree"))
        tree->SetImageList(list);
    SetListImage(tree, SkinCtl::TVM_SETIMAGELIST, SkinCtl::TVSIL_NORMAL, keys.ImageList("img_normal"));
    SetListImage(tree, SkinCtl::TVM_SETIMAGELIST, SkinCtl::TVSIL_STATE, keys.ImageList("img_state"));
}

// Shared by the list and the tree list. The bold header key is read only when the caller asks for
// it, which the tree list does not.
void ListKeys(CVSListCtrl* list, const SkinKeys& keys, bool boldHeader)
{
    ApplyControlStyleEx(list, keys, LVM_SETEXTENDEDLISTVIEWSTYLE);
    ApplyScrollBorder(list, keys);
    bool custom;
    // There are three cases. Without the key the header is left as it is; with false, skinning is
    // switched off; with true it is switched on first and then given its keys. In the first two
    // cases the "hdr" keys are not read.
    if (keys.Bool("custom_hdr", &custom)) {
        list->EnableSkinnedHeader(custom);
        if (custom)
            ApplyHeaderSkin(list->SkinHeader(), keys);
    }
    // Both colours are set in any case, so a missing key brings back the system colour and does
    // not keep one set earlier.
    COLORREF back = GetSkinSysColor(5), text = GetSkinSysColor(8);
    ColorOr(keys, "clr_back", &back);
    ColorOr(keys, "clr_text", &text);
    list->SetBackColor(back);
    list->SetTextColor(text);
    // The row colours travel as one struct, so each call replaces them all. The alternating
    // colours start from the struct's own defaults, while the selection pair starts from system
    // colours.
    SkinRowColors rows;
    rows.selection = GetSkinSysColor(13);
    rows.selectedText = GetSkinSysColor(14);
    keys.Bool("two_colored", &rows.twoColored);
    ColorOr(keys, "clr_1", &rows.first);
    ColorOr(keys, "clr_2", &rows.second);
    ColorOr(keys, "clr_selection", &rows.selection);
    ColorOr(keys, "clr_selected_text", &rows.selectedText);
    list->SetRowColors(rows);
    IfBool(keys, "sort", [&](bool v) { list->EnableSorting(v); });
    IfBool(keys, "multy_sort", [&](bool v) { list->EnableMultiColumnSort(v); });
    if (boldHeader)
        IfInt(keys, "bold_hdr", [&](int v) { list->SetBoldFont4Header(v); });
    // The image lists go in by message at the end, and a list whose key is missing is not touched.
    SetListImage(list, SkinCtl::LVM_SETIMAGELIST, SkinCtl::LVSIL_NORMAL, keys.ImageList("img_normal"));
    SetListImage(list, SkinCtl::LVM_SETIMAGELIST, SkinCtl::LVSIL_SMALL, keys.ImageList("img_small"));
    SetListImage(list, SkinCtl::LVM_SETIMAGELIST, SkinCtl::LVSIL_STATE, keys.ImageList("img_state"));
}

void ApplyList(CVSListCtrl* list, const SkinKeys& keys) { ListKeys(list, keys, true); }

// The tree list takes the list keys first and then adds its own check, expand and collapse images,
// each of them optional.
void ApplyTreeList(CVSTreeListCtrl* list, const SkinKeys& keys)
{
    ListKeys(list, keys, false);
    if (CImageList* checks = keys.ImageList("img_check"))
        list->SetCheckImage(checks);
    if (HBITMAP expand = keys.BitmapHandle("img_expand"))
        list->SetExpandImage(expand);
    if (HBITMAP collapse = keys.BitmapHandle("img_collapse"))
        list->SetCollapseImage(collapse);
}

void ApplyHeader(CVSHeaderCtrl* header, const SkinKeys& keys) { ApplyHeaderSkin(*header, keys); }

// One arrow image is enough to make the call; the other is passed as null. Without either, the
// control keeps its arrows.
void ApplyUpDown(CVSUpDownCtrl* updown, const SkinKeys& keys)
{
    CImageList* up = keys.ImageList("img_updown_up");
    CImageList* down = keys.ImageList("img_updown_down");
    if (up || down)
        updown->SetArrowImages(up, down);
}

// InitSkin runs before Colors() is read, so any defaults it sets serve as the base for the keys.
// Colours without a key keep that base, and the whole set is written back in one call.
void ApplyDatePicker(CVSDateTimePickerCtrl* picker, const SkinKeys& keys)
{
    picker->InitSkin();
    CImageList* up = keys.ImageList("img_updown_up");
    CImageList* down = keys.ImageList("img_updown_down");
    if (up || down)
        picker->SetSpinImages(up, down);
    if (CImageList* drop = keys.ImageList("img_dropdown"))
        picker->SetDropButtonImages(drop);
    SkinPickerColors c = picker->Colors();
    ColorOr(keys, "clr_back", &c.back);
    ColorOr(keys, "clr_text", &c.text);
    ColorOr(keys, "clr_disabled_back", &c.disabledBack);
    ColorOr(keys, "clr_disabled_text", &c.disabledText);
    ColorOr(keys, "clr_selected_back", &c.selectedBack);
    ColorOr(keys, "clr_selected_text", &c.selectedText);
    ColorOr(keys, "clr_border", &c.border);
    ColorOr(keys, "clr_border_disabled", &c.borderDisabled);
    picker->SetColors(c);
}

void ApplyGroupBox(CVSGroupBox* box, const SkinKeys& keys)
{
    // The anchor matters only with a bounds bitmap and defaults to 0. The two offsets below are
    // applied even without one.
    if (HBITMAP bounds = keys.BitmapHandle("bounds")) {
        int anchor = 0;
        keys.Int("anchor", &anchor);
        box->SetBounds(bounds, anchor);
    }
    IfInt(keys, "bnd_ofs_x", [&](int v) { box->SetBoundsOffsetX(v); });
    IfInt(keys, "bnd_ofs_y", [&](int v) { box->SetBoundsOffsetY(v); });
    COLORREF back = GetSkinSysColor(84), text = GetSkinSysColor(83);
    ColorOr(keys, "clr_back", &back);
    ColorOr(keys, "clr_text", &text);
    box->SetBackColor(back);
    box->SetTextColor(text);
    // The caption font starts from the font in use, and the keys change single fields of it. With
    // just "font_italic" the face, height and weight therefore carry over.
    LOGFONT font {};
    // WM_GETFONT returns null when the window uses the system font, so null stands for that case
    // as well as for a missing window. Either way the stock GUI font is the base.
    HGDIOBJ current = box->m_hWnd ? reinterpret_cast<HGDIOBJ>(box->SendMessage(WM_GETFONT)) : nullptr;
    ::GetObject(current ? current : ::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    std::string face;
    if (keys.Text("font_typeface", &face)) {
        // A LOGFONT face holds 31 characters and a terminator. The function strncpy writes no
        // terminator when the source fills the count, so the next line sets it; a longer name is
        // cut.
        std::strncpy(font.lfFaceName, face.c_str(), LF_FACESIZE - 1);
        font.lfFaceName[LF_FACESIZE - 1] = '\0';
    }
    // A negative height asks for a character height without internal leading, which is what point
    // sizes mean. The reckoning uses a fixed 96 dots per inch: 9 points give 9 * 96 / 72 = 12, so
    // lfHeight is -12.
    IfInt(keys, "font_pointsize", [&](int v) { font.lfHeight = -::MulDiv(v, 96, 72); });
    // The full weight is kept here, not reduced to bold or not as in ApplyFontKeys, so 600 stays
    // 600.
    IfInt(keys, "font_weight", [&](int v) { font.lfWeight = v; });
    IfBool(keys, "font_underline", [&](bool v) { font.lfUnderline = v ? 1 : 0; });
    IfBool(keys, "font_italic", [&](bool v) { font.lfItalic = v ? 1 : 0; });
    // The finished font is set once at the end, even when no font key was present; the caption
    // then gets the base font.
    box->SetCaptionFont(font);
}

// ---- Registration ----------------------------------------------------------------------------

#define SCROLL_ROWS                                                                                                    \
    {"img_sb_up", SkinPropImage, "SetScrollBarImages(arg, , , , )"},                                                   \
        {"img_sb_down", SkinPropImage, "SetScrollBarImages(, arg, , , )"},                                             \
        {"img_sb_span", SkinPropImage, "SetScrollBarImages(, , arg, , )"},                                             \
        {"img_sb_thumb", SkinPropImage, "SetScrollBarImages(, , , arg, )"},                                            \
        {"img_sb_thumb_icon", SkinPropImage, "SetScrollBarImages(, , , , arg)"},                                       \
        {"clr_scrl_border", SkinPropColor, "SetBorder(arg, )"},                                                        \
    {                                                                                                                  \
        "scrl_border_width", SkinPropInt, "SetBorder(, arg)"                                                           \
    }
// The scroll bar images without the two border rows, for the combo boxes, whose skin functions
// read no scroll border keys. Like the other row macros it ends without a comma, so the table that
// uses it has to add one.
#define SB_IMAGE_ROWS                                                                                                  \
    {"img_sb_up", SkinPropImage, "SetScrollBarImages(arg, , , , )"},                                                   \
        {"img_sb_down", SkinPropImage, "SetScrollBarImages(, arg, , , )"},                                             \
        {"img_sb_span", SkinPropImage, "SetScrollBarImages(, , arg, , )"},                                             \
        {"img_sb_thumb", SkinPropImage, "SetScrollBarImages(, , , arg, )"},                                            \
    {                                                                                                                  \
        "img_sb_thumb_icon", SkinPropImage, "SetScrollBarImages(, , , , arg)"                                          \
    }
// Belongs in the tables of the classes whose skin function calls ApplyControlStyleEx: the tab
// control and both lists.
#define STYLE_EXT_ROW                                                                                                  \
    {                                                                                                                  \
        "style_ext", SkinPropControlStyleEx, "ListView, TreeView, TabCtrl extended style"                              \
    }
// The seven keys that ApplyHeaderSkin reads, shared by the header's own table and the list tables.
// A key added to that function belongs here too.
#define HEADER_ROWS                                                                                                    \
    {"clr_hdr_back", SkinPropColor, nullptr}, {"clr_hdr_text", SkinPropColor, nullptr},                                \
        {"img_hdr_sort_up", SkinPropImage, nullptr}, {"img_hdr_sort_down", SkinPropImage, nullptr},                    \
        {"img_hdr_div", SkinPropImage, nullptr}, {"hdr_div_indent", SkinPropInt, nullptr},                             \
    {                                                                                                                  \
        "hdr_text_bold", SkinPropInt, nullptr                                                                          \
    }
// The four colours that ApplyEditColors reads in any case. Tables of classes that also take
// highlight colours add those two rows themselves.
#define EDIT_COLOUR_ROWS                                                                                               \
    {"clr_back", SkinPropColor, nullptr}, {"clr_text", SkinPropColor, nullptr},                                        \
        {"clr_disabled_back", SkinPropColor, nullptr},                                                                 \
    {                                                                                                                  \
        "clr_disabled_text", SkinPropColor, nullptr                                                                    \
    }

// These tables describe the keys of each class and are handed over at registration. The skin
// functions above look keys up by their own string literals and never consult a table, so adding
// or renaming a key means changing both. A "font" row stands for the whole group of keys that
// ApplyFontKeys builds from that prefix.
const SkinPropertyInfo kLabel[] = {SKIN_COMMON_ROWS, {"clr_back", SkinPropColor, nullptr},
    {"clr_text", SkinPropColor, nullptr}, {"clr_disabled", SkinPropColor, nullptr},
    {"transparent", SkinPropBool, nullptr}, {"font", SkinPropFont, nullptr}};
// The "over" row is a font group as well: it covers the keys from "over_typeface" to
// "over_italic".
const SkinPropertyInfo kLinkButton[]
    = {SKIN_COMMON_ROWS, {"clr_back", SkinPropColor, nullptr}, {"clr_text", SkinPropColor, nullptr},
        {"clr_disabled", SkinPropColor, nullptr}, {"clr_over", SkinPropColor, nullptr},
        {"transparent", SkinPropBool, nullptr}, {"font", SkinPropFont, nullptr}, {"over", SkinPropFont, nullptr}};
// Serves the edit box and the hot key control alike, since both are skinned by ApplyEditLike.
const SkinPropertyInfo kEdit[]
    = {SKIN_COMMON_ROWS, SCROLL_ROWS, EDIT_COLOUR_ROWS, {"clr_highlight_text", SkinPropColor, nullptr},
        {"clr_highlight_back", SkinPropColor, nullptr}, {"context_menu", SkinPropBool, nullptr}};
const SkinPropertyInfo kRichLabel[] = {SKIN_COMMON_ROWS, SCROLL_ROWS};
const SkinPropertyInfo kButton[] = {SKIN_COMMON_ROWS,
    {"img", SkinPropImage, "if true -> img is template for button; else -> img is background image"},
    {"create_bt", SkinPropBool, nullptr}, {"clr_normal_text", SkinPropColor, nullptr},
    {"clr_selected_text", SkinPropColor, nullptr}, {"clr_over_text", SkinPropColor, nullptr},
    {"clr_focus_text", SkinPropColor, nullptr}, {"clr_disabled_text", SkinPropColor, nullptr},
    {"clr_shadow_text", SkinPropColor, nullptr}, {"ofs_left", SkinPropInt, "SetOffsets(arg, )"},
    {"ofs_right", SkinPropInt, "SetOffsets(, arg)"}, {"show_text", SkinPropBool, nullptr},
    {"font", SkinPropFont, nullptr}};
#define CHECK_ROWS                                                                                                     \
    {"image", SkinPropImage, nullptr}, {"clr_back", SkinPropColor, nullptr}, {"clr_text", SkinPropColor, nullptr},     \
        {"font", SkinPropFont, nullptr}, {"check", SkinPropBool, nullptr}, {"hot", SkinPropBool, nullptr},             \
        {"transparent", SkinPropBool, nullptr},                                                                        \
    {                                                                                                                  \
        "cursor", SkinPropCursor, nullptr                                                                              \
    }
const SkinPropertyInfo kCheckBox[] = {SKIN_COMMON_ROWS, CHECK_ROWS};
const SkinPropertyInfo kRadioButton[] = {SKIN_COMMON_ROWS, CHECK_ROWS, {"clr_disabled_back", SkinPropColor, nullptr},
    {"clr_disabled_text", SkinPropColor, nullptr}, {"focus_border", SkinPropBool, "SetFocusBorder(arg)"},
    {"clr_focus_border", SkinPropColor, "SetFocusBorderColor(arg)"}};
const SkinPropertyInfo kListBox[] = {SKIN_COMMON_ROWS, SCROLL_ROWS, EDIT_COLOUR_ROWS};
const SkinPropertyInfo kCheckListBox[]
    = {SKIN_COMMON_ROWS, SCROLL_ROWS, EDIT_COLOUR_ROWS, {"clr_highlight_back", SkinPropColor, nullptr},
        {"clr_highlight_text", SkinPropColor, nullptr}, {"img_check", SkinPropImage, nullptr},
        {"fixed_h", SkinPropBool, "SetFixedHeight(arg)"}, {"min_h", SkinPropInt, "SetItemHeight(arg)"}};
// The rows common to the combo box tables, built from the edit colours, the frame colours, the
// drop-down image and the scroll bar images.
#define COMBO_ROWS                                                                                                     \
    EDIT_COLOUR_ROWS, {"clr_border_in", SkinPropColor, nullptr}, {"clr_border_out", SkinPropColor, nullptr},           \
        {"clr_border_dropdown", SkinPropColor, nullptr}, {"img_dropdown", SkinPropImage, nullptr}, SB_IMAGE_ROWS
const SkinPropertyInfo kComboBox[] = {SKIN_COMMON_ROWS, COMBO_ROWS};
const SkinPropertyInfo kCheckComboBox[] = {SKIN_COMMON_ROWS, COMBO_ROWS, {"clr_highlight_back", SkinPropColor, nullptr},
    {"clr_highlight_text", SkinPropColor, nullptr}, {"hint", SkinPropBool, "IncludeHint(arg)"},
    {"divider", SkinPropString, "SetDividerString(arg)"}, {"img_check", SkinPropImage, nullptr}};
// The quoted notes are plain strings and need not match a method called here: the note of
// "bar_count" says SetCountRect, while ApplyProgress calls SetMaxSegments.
const SkinPropertyInfo kProgress[] = {SKIN_COMMON_ROWS, {"bkg", SkinPropImage, nullptr},
    {"bar_bkg", SkinPropImage, nullptr}, {"bar_round", SkinPropImage, nullptr}, {"clr_bar", SkinPropColor, nullptr},
    {"bar_x", SkinPropInt, nullptr}, {"bar_y", SkinPropInt, nullptr}, {"bar_xx", SkinPropInt, nullptr},
    {"bar_count", SkinPropInt, "SetCountRect(arg)"}, {"show_text", SkinPropBool, "VisibleText(arg)"},
    {"text_align", SkinPropInt, "SetTextAlign(arg)"}, {"text_step", SkinPropInt, "SetTextStep(arg)"},
    {"space", SkinPropInt, "SetTextSpace(arg)"}};
const SkinPropertyInfo kSlider[] = {SKIN_COMMON_ROWS, {"bkg", SkinPropImage, "SetBackgroundBitmap(arg)"},
    {"img_slider", SkinPropImage, "SetImageList(arg)"}, {"adjust_x", SkinPropInt, nullptr},
    {"adjust_y", SkinPropInt, nullptr}, {"adjust_w", SkinPropInt, nullptr}, {"adjust_h", SkinPropInt, nullptr}};
const SkinPropertyInfo kTab[] = {SKIN_COMMON_ROWS, STYLE_EXT_ROW, {"bkg", SkinPropImage, nullptr},
    {"clr_bkg", SkinPropColor, nullptr}, {"img_normal", SkinPropImage, nullptr},
    {"img_selected", SkinPropImage, nullptr}, {"img_hot", SkinPropImage, nullptr},
    {"clr_normal", SkinPropColor, nullptr}, {"clr_selected", SkinPropColor, nullptr},
    {"clr_hot", SkinPropColor, nullptr}, {"align", SkinPropInt, "SetAlignsText(arg)"},
    {"left_offset", SkinPropInt, nullptr}, {"right_offset", SkinPropInt, nullptr}, {"top_offset", SkinPropInt, nullptr},
    {"bottom_offset", SkinPropInt, nullptr}, {"show_text", SkinPropBool, "SetTabWithText(arg)"},
    {"font", SkinPropFont, nullptr}};
const SkinPropertyInfo kTree[]
    = {SKIN_COMMON_ROWS, SCROLL_ROWS, EDIT_COLOUR_ROWS, {"clr_highlight_text", SkinPropColor, nullptr},
        {"clr_highlight_back", SkinPropColor, nullptr}, {"img_tree", SkinPropImage, "SetImageList(arg)"},
        {"img_normal", SkinPropImage, nullptr}, {"img_state", SkinPropImage, nullptr}};
// The keys both lists have in common. The bold header row stays out because only the plain list
// reads it, and the image rows are a macro of their own so that each table can place its extra
// rows around them.
#define LIST_ROWS                                                                                                      \
    STYLE_EXT_ROW, SCROLL_ROWS, {"custom_hdr", SkinPropBool, nullptr}, HEADER_ROWS,                                    \
        {"clr_back", SkinPropColor, nullptr}, {"clr_text", SkinPropColor, nullptr},                                    \
        {"two_colored", SkinPropBool, nullptr}, {"clr_1", SkinPropColor, nullptr}, {"clr_2", SkinPropColor, nullptr},  \
        {"clr_selection", SkinPropColor, nullptr}, {"clr_selected_text", SkinPropColor, nullptr},                      \
        {"sort", SkinPropBool, "SetSorting(arg)"},                                                                     \
    {                                                                                                                  \
        "multy_sort", SkinPropBool, "SetMultySort(arg)"                                                                \
    }
#define LIST_IMAGE_ROWS                                                                                                \
    {"img_normal", SkinPropImage, nullptr}, {"img_small", SkinPropImage, nullptr},                                     \
    {                                                                                                                  \
        "img_state", SkinPropImage, nullptr                                                                            \
    }
// The "bold_hdr" row appears only here, matching the true that ApplyList passes to ListKeys.
const SkinPropertyInfo kList[]
    = {SKIN_COMMON_ROWS, LIST_ROWS, {"bold_hdr", SkinPropInt, "SetBoldFont4Header(arg)"}, LIST_IMAGE_ROWS};
const SkinPropertyInfo kTreeList[]
    = {SKIN_COMMON_ROWS, LIST_ROWS, LIST_IMAGE_ROWS, {"img_check", SkinPropImage, "SetCheckBox(arg)"},
        {"img_expand", SkinPropImage, "SetBtnExpand(arg)"}, {"img_collapse", SkinPropImage, "SetBtnCollapse(arg)"}};
const SkinPropertyInfo kHeader[] = {SKIN_COMMON_ROWS, HEADER_ROWS};
const SkinPropertyInfo kUpDown[]
    = {SKIN_COMMON_ROWS, {"img_updown_up", SkinPropImage, nullptr}, {"img_updown_down", SkinPropImage, nullptr}};
const SkinPropertyInfo kDatePicker[] = {SKIN_COMMON_ROWS, {"img_updown_up", SkinPropImage, nullptr},
    {"img_updown_down", SkinPropImage, nullptr}, {"img_dropdown", SkinPropImage, "SetDropDownImages(arg)"},
    {"clr_back", SkinPropColor, nullptr}, {"clr_text", SkinPropColor, nullptr},
    {"clr_disabled_back", SkinPropColor, nullptr}, {"clr_disabled_text", SkinPropColor, nullptr},
    {"clr_selected_back", SkinPropColor, nullptr}, {"clr_selected_text", SkinPropColor, nullptr},
    {"clr_border", SkinPropColor, nullptr}, {"clr_border_disabled", SkinPropColor, nullptr}};
const SkinPropertyInfo kGroupBox[]
    = {SKIN_COMMON_ROWS, {"bounds", SkinPropImage, nullptr}, {"anchor", SkinPropInt, nullptr},
        {"bnd_ofs_x", SkinPropInt, "SetBoundsOffsetX(arg)"}, {"bnd_ofs_y", SkinPropInt, "SetBoundsOffsetY(arg)"},
        {"clr_back", SkinPropColor, nullptr}, {"clr_text", SkinPropColor, nullptr}, {"font", SkinPropFont, nullptr}};

// Makes one plain function per class with the signature that registration takes, fixing the window
// class, the scroll flag and the apply function that Skin needs. Macro arguments split at commas,
// so a template argument list with a comma in it could not be passed here.
#define SKIN_FUNCTION(name, Class, windowClass, scrollable, apply)                                                     \
    HRESULT name(CWnd* object, CWnd* parent, const SkinAttributes& element)                                            \
    {                                                                                                                  \
        return Skin<Class>(object, windowClass, parent, element, scrollable, apply);                                   \
    }
// In these rows the scroll flag is true exactly for the classes whose apply function goes through
// ApplyScrollBorder. A new scrollable class needs both.
SKIN_FUNCTION(SkinLabel, CVSLabel, "Static", false, ApplyLabel)
SKIN_FUNCTION(SkinLinkButton, CVSLinkButton, "Static", false, ApplyLinkButton)
SKIN_FUNCTION(SkinEdit, CVSEdit, "Edit", true, ApplyEditLike<CVSEdit>)
SKIN_FUNCTION(SkinHotKey, CVSHotKeyCtrl, kHotKeyClass, true, ApplyEditLike<CVSHotKeyCtrl>)
SKIN_FUNCTION(SkinRichLabel, CVSRichLabel, kRichEditClass, true, ApplyRichLabel)
SKIN_FUNCTION(SkinButton, CVSButton, "Button", false, ApplyButton)
SKIN_FUNCTION(SkinCheckBox, CVSCheckBox, "Button", false, ApplyCheckBox)
SKIN_FUNCTION(SkinRadioButton, CVSRadioButton, "Button", false, ApplyRadioButton)
SKIN_FUNCTION(SkinListBox, CVSListBox, "ListBox", true, ApplyListBox)
SKIN_FUNCTION(SkinCheckListBox, CVSCheckListBox, "ListBox", true, ApplyCheckListBox)
SKIN_FUNCTION(SkinComboBox, CVSComboBox, "ComboBox", false, ApplyComboBox)
SKIN_FUNCTION(SkinImgCombo, CVSImgCombo, "ComboBox", false, ApplyImgCombo)
SKIN_FUNCTION(SkinCheckComboBox, CVSCheckComboBox, "ComboBox", false, ApplyCheckComboBox)
SKIN_FUNCTION(SkinProgress, CVSProgressCtrl, kProgressClass, false, ApplyProgress)
SKIN_FUNCTION(SkinSlider, CVSSliderCtrl, kTrackbarClass, false, ApplySlider)
SKIN_FUNCTION(SkinTab, CVSTabCtrl, kTabClass, false, ApplyTab)
SKIN_FUNCTION(SkinTree, CVSTreeCtrl, kTreeViewClass, true, ApplyTree)
// The shell folder tree is a tree to the skin; its object comes from its own file.
SKIN_FUNCTION(SkinShellTree, CVSTreeCtrl, kTreeViewClass, true, ApplyTree)
SKIN_FUNCTION(SkinList, CVSListCtrl, kListViewClass, true, ApplyList)
SKIN_FUNCTION(SkinTreeList, CVSTreeListCtrl, kListViewClass, true, ApplyTreeList)
SKIN_FUNCTION(SkinHeader, CVSHeaderCtrl, kHeaderClass, false, ApplyHeader)
SKIN_FUNCTION(SkinUpDown, CVSUpDownCtrl, kUpDownClass, false, ApplyUpDown)
SKIN_FUNCTION(SkinDatePicker, CVSDateTimePickerCtrl, kDateTimeClass, false, ApplyDatePicker)
SKIN_FUNCTION(SkinGroupBox, CVSGroupBox, "Static", false, ApplyGroupBox)
#undef SKIN_FUNCTION

std::unique_ptr<CSkinPopupItems> SystemMenuPopup() { return std::make_unique<CVSPopupMenu>(nullptr, 0, 0); }

// Wraps the call in a function without arguments, which is the form handed to
// SetMenuSkinningInstaller. The menus are installed when that function is called, not at
// registration.
void InstallSkinMenus() { GetSkinMenuMgr().Install(0, 0); }

// Runs once, through RegisterControlKit. The general skin classes are registered first, then the
// menu hooks are set, then each kit class is entered.
void RegisterKit()
{
    RegisterSkinClasses();
    SetSkinPopupFactory(SystemMenuPopup);
    SetMenuSkinningInstaller(InstallSkinMenus);
    // Each entry ties a class name to the function that makes the object, the one that skins it
    // and its key table. The maker and the skin function must agree on the class: if the object
    // fails the dynamic_cast in Skin, it gets no window and no error is reported.
    EnterSkinClass("CVSLabel", MakeSkinObject<CVSLabel>, SkinLabel, kLabel);
    EnterSkinClass("CVSLinkButton", MakeSkinObject<CVSLinkButton>, SkinLinkButton, kLinkButton);
    EnterSkinClass("CVSEdit", MakeSkinObject<CVSEdit>, SkinEdit, kEdit);
    // The hot key control has its own skin function for its window class but shares the edit box's
    // key table.
    EnterSkinClass("CVSHotKeyCtrl", MakeSkinObject<CVSHotKeyCtrl>, SkinHotKey, kEdit);
    EnterSkinClass("CVSRichLabel", MakeSkinObject<CVSRichLabel>, SkinRichLabel, kRichLabel);
    EnterSkinClass("CVSButton", MakeSkinObject<CVSButton>, SkinButton, kButton);
    EnterSkinClass("CVSCheckBox", MakeSkinObject<CVSCheckBox>, SkinCheckBox, kCheckBox);
    EnterSkinClass("CVSRadioButton", MakeSkinObject<CVSRadioButton>, SkinRadioButton, kRadioButton);
    EnterSkinClass("CVSListBox", MakeSkinObject<CVSListBox>, SkinListBox, kListBox);
    EnterSkinClass("CVSCheckListBox", MakeSkinObject<CVSCheckListBox>, SkinCheckListBox, kCheckListBox);
    EnterSkinClass("CVSComboBox", MakeSkinObject<CVSComboBox>, SkinComboBox, kComboBox);
    EnterSkinClass("CVSImgCombo", MakeSkinObject<CVSImgCombo>, SkinImgCombo, kComboBox);
    EnterSkinClass("CVSCheckComboBox", MakeSkinObject<CVSCheckComboBox>, SkinCheckComboBox, kCheckComboBox);
    EnterSkinClass("CVSProgressCtrl", MakeSkinObject<CVSProgressCtrl>, SkinProgress, kProgress);
    EnterSkinClass("CVSSliderCtrl", MakeSkinObject<CVSSliderCtrl>, SkinSlider, kSlider);
    EnterSkinClass("CVSTabCtrl", MakeSkinObject<CVSTabCtrl>, SkinTab, kTab);
    EnterSkinClass("CVSTreeCtrl", MakeSkinObject<CVSTreeCtrl>, SkinTree, kTree);
    // The maker returns a plain CWnd pointer, so the compiler cannot check the match: the object
    // has to derive from CVSTreeCtrl for SkinShellTree to create and skin it.
    EnterSkinClass("CVSShellTreeCtrl", MakeShellTreeCtrl, SkinShellTree, kTree);
    EnterSkinClass("CVSListCtrl", MakeSkinObject<CVSListCtrl>, SkinList, kList);
    EnterSkinClass("CVSTreeListCtrl", MakeSkinObject<CVSTreeListCtrl>, SkinTreeList, kTreeList);
    EnterSkinClass("CVSHeaderCtrl", MakeSkinObject<CVSHeaderCtrl>, SkinHeader, kHeader);
    EnterSkinClass("CVSUpDownCtrl", MakeSkinObject<CVSUpDownCtrl>, SkinUpDown, kUpDown);
    EnterSkinClass("CVSDateTimePickerCtrl", MakeSkinObject<CVSDateTimePickerCtrl>, SkinDatePicker, kDatePicker);
    EnterSkinClass("CVSGroupBox", MakeSkinObject<CVSGroupBox>, SkinGroupBox, kGroupBox);
}

}  // namespace

// May be called repeatedly and from several threads. The first call registers the kit, calls
// arriving meanwhile wait until it is done, and later ones return at once. If RegisterKit throws,
// the flag stays unset and the next call runs it again from the start.
void RegisterControlKit()
{
    static std::once_flag once;
    std::call_once(once, RegisterKit);
}
