// The control kit's classes that the skin creates. Each derives from the class library's wrapper
// of its standard control and keeps what its setters are given; setters that change the look
// redraw a window that exists. Skinned controls answer WM_VS_TESTOUTLINE, so a dialog in test
// mode outlines them, and copy the dialog's background through WM_VS_DRAWPARENTBKG where they
// are transparent. The skin engine reaches them only through the class registry.
#pragma once

#include <array>
#include <string>

#include "gui/controls/VSColors.h"
#include "gui/controls/VSListCtrl.h"
#include "gui/controls/VSScrollableControl.h"
#include "gui/controls/VSTreeCtrl.h"
#include "gui/controls/VSTreeListCtrl.h"
#include "gui/skin/SkinChild.h"
#include "platform/ui/mfc/afxwin.h"

// Messages of the common controls whose wrappers do not send them.
namespace SkinCtl {
constexpr UINT LVM_SETIMAGELIST = 0x1000 + 3;
constexpr UINT TVM_SETIMAGELIST = 0x1100 + 9;
constexpr UINT TCM_SETEXTENDEDSTYLE = 0x1300 + 52;
constexpr int LVSIL_NORMAL = 0;
constexpr int LVSIL_SMALL = 1;
constexpr int LVSIL_STATE = 2;
constexpr int TVSIL_NORMAL = 0;
constexpr int TVSIL_STATE = 2;
}  // namespace SkinCtl

// The font a control is given by its skin element's font keys.
struct SkinFontSpec {
    std::string face;
    int pointSize = 0;
    bool bold = false;
    bool underline = false;
    bool italic = false;
};

// Font setters shared by the controls that take the skin's font keys.
class CVSFontKeys {
public:
    void SetFontName(const std::string& face) { font_.face = face; }
    void SetFontSize(int points) { font_.pointSize = points; }
    void SetFontBold(bool bold) { font_.bold = bold; }
    void SetFontUnderline(bool underline) { font_.underline = underline; }
    void SetFontItalic(bool italic) { font_.italic = italic; }
    const SkinFontSpec& FontSpec() const { return font_; }

protected:
    SkinFontSpec font_;
};

// The five image lists (up, down, span, thumb, thumb icon) a combo box keeps for its list.
struct CVSSkinScrollBar {
    std::array<CImageList*, 5> images {};
    void SetImages(CImageList* up, CImageList* down, CImageList* span, CImageList* thumb, CImageList* thumbIcon)
    {
        images = {up, down, span, thumb, thumbIcon};
    }
};

// The skin initialisation a few classes run before their keys.
class CVSSkinInit {
public:
    void InitSkin() { ++skinInits_; }
    int SkinInitCount() const { return skinInits_; }

private:
    int skinInits_ = 0;
};


class CVSLabel : public CVSSkinned<CStatic>, public CVSFontKeys {
    DECLARE_DYNAMIC(CVSLabel)
public:
    void SetLabelText(const std::string& text);
    void SetBackColor(COLORREF c) { back_ = c, Redraw(); }
    void SetTextColor(COLORREF c) { text_ = c, Redraw(); }
    void SetDisabledTextColor(COLORREF c) { disabledText_ = c, Redraw(); }
    void SetTransparent(bool on) { transparent_ = on, Redraw(); }
    const std::string& LabelText() const { return label_; }
    COLORREF BackColor() const { return back_; }
    COLORREF TextColor() const { return text_; }
    COLORREF DisabledTextColor() const { return disabledText_; }
    bool Transparent() const { return transparent_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Paint(HDC dc);
    std::string label_;
    COLORREF back_ = kNoColor, text_ = kNoColor, disabledText_ = kNoColor;
    bool transparent_ = false;
};

class CVSLinkButton : public CVSLabel {
    DECLARE_DYNAMIC(CVSLinkButton)
public:
    void SetOverColor(COLORREF c) { over_ = c; }
    SkinFontSpec& OverFont() { return overFont_; }
    COLORREF OverColor() const { return over_; }

private:
    COLORREF over_ = kNoColor;
    SkinFontSpec overFont_;
};

// What the edit-like controls keep of their skin: colours and the context-menu switch.
template <class Base>
class CVSEditLike : public CVSScrollableControl<Base>, public CVSSkinInit {
public:
    SkinEditColors& Colors() { return colors_; }
    void SetColors(const SkinEditColors& c) { colors_ = c, this->Redraw(); }
    void EnableContextMenu(bool on) { contextMenu_ = on; }
    bool ContextMenuEnabled() const { return contextMenu_; }

private:
    SkinEditColors colors_;
    bool contextMenu_ = false;
};

class CVSEdit : public CVSEditLike<CEdit> {
    DECLARE_DYNAMIC(CVSEdit)
};

class CVSHotKeyCtrl : public CVSEditLike<CHotKeyCtrl> {
    DECLARE_DYNAMIC(CVSHotKeyCtrl)
};

class CVSRichLabel : public CVSScrollableControl<CRichEditCtrl> {
    DECLARE_DYNAMIC(CVSRichLabel)
public:
    void SetSkinnedScrollBars(bool on) { skinnedScrollBars_ = on; }
    void RecalcLayout() { ++layouts_; }
    bool SkinnedScrollBars() const { return skinnedScrollBars_; }
    int LayoutCount() const { return layouts_; }

private:
    bool skinnedScrollBars_ = false;
    int layouts_ = 0;
};

// Text colours of a button by state.
struct SkinButtonColors {
    COLORREF normal = kNoColor, selected = kNoColor, over = kNoColor, focus = kNoColor, disabled = kNoColor,
             shadow = kNoColor;
};

class CVSButton : public CVSSkinned<CButton>, public CVSFontKeys {
    DECLARE_DYNAMIC(CVSButton)
public:
    // The image list and the index of the button's first image; with `relayout` the button is
    // sized to one image.
    void SetImage(CImageList* images, int first, bool relayout);
    void SetTextColors(const SkinButtonColors& c) { colors_ = c, Redraw(); }
    void ShowWindowText(bool on) { showText_ = on, Redraw(); }
    void SetOffsets(UINT left, UINT right) { offsets_ = {left, right}; }
    CImageList* Images() const { return images_; }
    int FirstImage() const { return first_; }
    const SkinButtonColors& TextColors() const { return colors_; }
    bool WindowTextShown() const { return showText_; }
    std::array<UINT, 2> Offsets() const { return offsets_; }
    // Owner-drawn: the dialog's background under the button, then its image by state.
    void DrawItem(LPDRAWITEMSTRUCT item) override;

private:
    CImageList* images_ = nullptr;
    int first_ = 0;
    SkinButtonColors colors_;
    bool showText_ = false;
    std::array<UINT, 2> offsets_ {0, 0};
};

class CVSCheckBox : public CVSSkinned<CButton>, public CVSFontKeys, public CVSSkinInit {
    DECLARE_DYNAMIC(CVSCheckBox)
public:
    void SetImageList(CImageList* images) { images_ = images, Redraw(); }
    void SetBackColor(COLORREF c) { back_ = c, Redraw(); }
    void SetTextColor(COLORREF c) { text_ = c, Redraw(); }
    virtual void SetSkinCheck(int state);
    void SetHot(bool on) { hot_ = on; }
    void SetTransparent(bool on) { transparent_ = on, Redraw(); }
    void SetHoverCursor(HCURSOR cursor) { cursor_ = cursor; }
    CImageList* Images() const { return images_; }
    COLORREF BackColor() const { return back_; }
    COLORREF TextColor() const { return text_; }
    int CheckState() const { return check_; }
    bool Hot() const { return hot_; }
    bool Transparent() const { return transparent_; }
    HCURSOR HoverCursor() const { return cursor_; }

protected:
    CImageList* images_ = nullptr;
    COLORREF back_ = kNoColor, text_ = kNoColor;
    int check_ = 0;
    bool hot_ = false, transparent_ = false;
    HCURSOR cursor_ = nullptr;
};

class CVSRadioButton : public CVSCheckBox {
    DECLARE_DYNAMIC(CVSRadioButton)
public:
    void SetDisabledBackColor(COLORREF c) { disabledBack_ = c, Redraw(); }
    void SetDisabledTextColor(COLORREF c) { disabledText_ = c, Redraw(); }
    void SetFocusBorder(bool on) { focusBorder_ = on; }
    void SetFocusBorderColor(COLORREF c) { focusBorderColor_ = c; }
    COLORREF DisabledBackColor() const { return disabledBack_; }
    COLORREF DisabledTextColor() const { return disabledText_; }
    bool FocusBorder() const { return focusBorder_; }
    COLORREF FocusBorderColor() const { return focusBorderColor_; }

private:
    COLORREF disabledBack_ = kNoColor, disabledText_ = kNoColor, focusBorderColor_ = kNoColor;
    bool focusBorder_ = false;
};

class CVSListBox : public CVSScrollableControl<CListBox> {
    DECLARE_DYNAMIC(CVSListBox)
public:
    SkinEditColors& Colors() { return colors_; }
    void SetColors(const SkinEditColors& c) { colors_ = c, Redraw(); }

protected:
    SkinEditColors colors_;
};

class CVSCheckListBox : public CVSListBox {
    DECLARE_DYNAMIC(CVSCheckListBox)
public:
    void SetCheckImage(CImageList* images) { checks_ = images, Redraw(); }
    void SetFixedHeight(bool on) { fixedHeight_ = on; }
    void SetItemHeight(int height) { minHeight_ = height; }
    CImageList* CheckImages() const { return checks_; }
    bool FixedHeight() const { return fixedHeight_; }
    int MinHeight() const { return minHeight_; }

private:
    CImageList* checks_ = nullptr;
    bool fixedHeight_ = false;
    int minHeight_ = 0;
};

struct SkinComboBorders {
    COLORREF in = kNoColor, out = kNoColor, dropDown = kNoColor;
};

class CVSComboBox : public CVSSkinned<CComboBox>, public CVSSkinInit {
    DECLARE_DYNAMIC(CVSComboBox)
public:
    SkinEditColors& Colors() { return colors_; }
    void SetColors(const SkinEditColors& c) { colors_ = c, Redraw(); }
    void SetFrameColors(COLORREF in, COLORREF out, COLORREF dropDown) { borders_ = {in, out, dropDown}, Redraw(); }
    void SetButtonImage(CImageList* images) { dropDown_ = images, Redraw(); }
    CVSSkinScrollBar& ListScrollBars() { return listBars_; }
    const SkinComboBorders& BorderColors() const { return borders_; }
    CImageList* DropDownImages() const { return dropDown_; }

protected:
    SkinEditColors colors_;
    SkinComboBorders borders_;
    CImageList* dropDown_ = nullptr;
    CVSSkinScrollBar listBars_;
};

class CVSImgCombo : public CVSComboBox {
    DECLARE_DYNAMIC(CVSImgCombo)
};

class CVSCheckComboBox : public CVSComboBox {
    DECLARE_DYNAMIC(CVSCheckComboBox)
public:
    void SetHintOption(bool on) { hint_ = on; }
    void SetSeparator(const std::string& divider) { divider_ = divider, Redraw(); }
    void SetCheckImage(CImageList* images) { checks_ = images, Redraw(); }
    bool HintIncluded() const { return hint_; }
    const std::string& DividerString() const { return divider_; }
    CImageList* CheckImages() const { return checks_; }

private:
    bool hint_ = false;
    std::string divider_;
    CImageList* checks_ = nullptr;
};

class CVSProgressCtrl : public CVSSkinned<CProgressCtrl> {
    DECLARE_DYNAMIC(CVSProgressCtrl)
public:
    void SetImages(CImageList* background, HBITMAP bar, HBITMAP barRound);
    void SetBarColor(COLORREF c) { barColor_ = c, Redraw(); }
    void SetSegmentMetrics(int x, int y, int xx) { bar_ = {x, y, xx}, Redraw(); }
    void SetMaxSegments(int count) { countRect_ = count; }
    void SetShowText(bool on) { showText_ = on, Redraw(); }
    void SetTextAlign(int align) { textAlign_ = align, Redraw(); }
    void SetTextStep(UINT step) { textStep_ = step; }
    void SetMargin(int space) { textSpace_ = space; }
    CImageList* Background() const { return background_; }
    HBITMAP Bar() const { return barBitmap_; }
    HBITMAP BarRound() const { return barRound_; }
    COLORREF SkinBarColor() const { return barColor_; }
    std::array<int, 3> BarParams() const { return bar_; }
    int CountRect() const { return countRect_; }
    bool TextVisible() const { return showText_; }
    int TextAlign() const { return textAlign_; }
    UINT TextStep() const { return textStep_; }
    int TextSpace() const { return textSpace_; }

private:
    CImageList* background_ = nullptr;
    HBITMAP barBitmap_ = nullptr, barRound_ = nullptr;
    COLORREF barColor_ = kNoColor;
    std::array<int, 3> bar_ {0, 0, 0};
    int countRect_ = 0, textAlign_ = 0, textSpace_ = 0;
    bool showText_ = false;
    UINT textStep_ = 0;
};

class CVSSliderCtrl : public CVSSkinned<CSliderCtrl> {
    DECLARE_DYNAMIC(CVSSliderCtrl)
public:
    void SetBackground(HBITMAP bitmap) { background_ = bitmap, Redraw(); }
    void SetThumbImage(CImageList* images) { images_ = images, Redraw(); }
    void SetBackgroundRect(int x, int y, int w, int h) { adjust_ = {x, y, w, h}, Redraw(); }
    HBITMAP BackgroundBitmap() const { return background_; }
    CImageList* Images() const { return images_; }
    std::array<int, 4> Adjust() const { return adjust_; }

private:
    HBITMAP background_ = nullptr;
    CImageList* images_ = nullptr;
    std::array<int, 4> adjust_ {0, 0, 0, 0};
};

class CVSTabCtrl : public CVSSkinned<CTabCtrl>, public CVSFontKeys {
    DECLARE_DYNAMIC(CVSTabCtrl)
public:
    void SetBackground(HBITMAP bitmap, COLORREF colour) { background_ = bitmap, backColor_ = colour, Redraw(); }
    void SetImages(CImageList* normal, CImageList* selected, CImageList* hot)
    {
        images_ = {normal, selected, hot}, Redraw();
    }
    void SetNormalTextColor(COLORREF c) { textColors_[0] = c, Redraw(); }
    void SetSelectedTextColor(COLORREF c) { textColors_[1] = c, Redraw(); }
    void SetHotTextColor(COLORREF c) { textColors_[2] = c, Redraw(); }
    void SetTextAlign(int align) { align_ = align, Redraw(); }
    void SetTextOffsets(int left, int right, int top, int bottom) { offsets_ = {left, right, top, bottom}, Redraw(); }
    void SetShowText(bool on) { withText_ = on, Redraw(); }
    HBITMAP Background() const { return background_; }
    COLORREF BackColor() const { return backColor_; }
    std::array<CImageList*, 3> Images() const { return images_; }
    std::array<COLORREF, 3> TextColors() const { return textColors_; }
    int AlignsText() const { return align_; }
    std::array<int, 4> TextOffsets() const { return offsets_; }
    bool TabWithText() const { return withText_; }

private:
    HBITMAP background_ = nullptr;
    COLORREF backColor_ = kNoColor;
    std::array<CImageList*, 3> images_ {};
    std::array<COLORREF, 3> textColors_ {kNoColor, kNoColor, kNoColor};
    int align_ = 0;
    std::array<int, 4> offsets_ {0, 0, 0, 0};
    bool withText_ = true;
};



class CVSUpDownCtrl : public CVSSkinned<CSpinButtonCtrl> {
    DECLARE_DYNAMIC(CVSUpDownCtrl)
public:
    void SetArrowImages(CImageList* up, CImageList* down) { up_ = up, down_ = down, Redraw(); }
    CImageList* UpImages() const { return up_; }
    CImageList* DownImages() const { return down_; }

private:
    CImageList *up_ = nullptr, *down_ = nullptr;
};

struct SkinPickerColors {
    COLORREF back = kNoColor, text = kNoColor, disabledBack = kNoColor, disabledText = kNoColor;
    COLORREF selectedBack = kNoColor, selectedText = kNoColor, border = kNoColor, borderDisabled = kNoColor;
};

class CVSDateTimePickerCtrl : public CVSSkinned<CDateTimeCtrl>, public CVSSkinInit {
    DECLARE_DYNAMIC(CVSDateTimePickerCtrl)
public:
    void SetSpinImages(CImageList* up, CImageList* down) { up_ = up, down_ = down, Redraw(); }
    void SetDropButtonImages(CImageList* images) { dropDown_ = images, Redraw(); }
    SkinPickerColors& Colors() { return colors_; }
    void SetColors(const SkinPickerColors& c) { colors_ = c, Redraw(); }
    CImageList* UpImages() const { return up_; }
    CImageList* DownImages() const { return down_; }
    CImageList* DropDownImages() const { return dropDown_; }

private:
    CImageList *up_ = nullptr, *down_ = nullptr, *dropDown_ = nullptr;
    SkinPickerColors colors_;
};

class CVSGroupBox : public CVSSkinned<CStatic> {
    DECLARE_DYNAMIC(CVSGroupBox)
public:
    void SetBounds(HBITMAP bitmap, int anchor) { bounds_ = bitmap, anchor_ = anchor, Redraw(); }
    void SetBoundsOffsetX(int x) { offsetX_ = x, Redraw(); }
    void SetBoundsOffsetY(int y) { offsetY_ = y, Redraw(); }
    void SetBackColor(COLORREF c) { back_ = c, Redraw(); }
    void SetTextColor(COLORREF c) { text_ = c, Redraw(); }
    // Takes a font made from the font keys; the group box owns it.
    void SetCaptionFont(const LOGFONT& font);
    HBITMAP Bounds() const { return bounds_; }
    int Anchor() const { return anchor_; }
    int BoundsOffsetX() const { return offsetX_; }
    int BoundsOffsetY() const { return offsetY_; }
    COLORREF BackColor() const { return back_; }
    COLORREF TextColor() const { return text_; }
    const CFont& CaptionFont() const { return captionFont_; }

private:
    HBITMAP bounds_ = nullptr;
    int anchor_ = 0, offsetX_ = 0, offsetY_ = 0;
    COLORREF back_ = kNoColor, text_ = kNoColor;
    CFont captionFont_;
};
