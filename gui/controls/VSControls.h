// The control kit's classes that the skin creates. Each derives from the class library's wrapper
// of its standard control and keeps what its setters are given; setters that change the look
// redraw a window that exists. Skinned controls answer WM_VS_TESTOUTLINE, so a dialog in test
// mode outlines them, and copy the dialog's background through WM_VS_DRAWPARENTBKG where they
// are transparent. The skin engine reaches them only through the class registry.
#pragma once

#include <array>
#include <string>

#include "gui/controls/VSScrollableControl.h"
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
    virtual ~CVSFontKeys() = default;
    void SetFontName(const std::string& face) { font_.face = face, FontKeyChanged(); }
    void SetFontSize(int points) { font_.pointSize = points, FontKeyChanged(); }
    void SetFontBold(bool bold) { font_.bold = bold, FontKeyChanged(); }
    void SetFontUnderline(bool underline) { font_.underline = underline, FontKeyChanged(); }
    void SetFontItalic(bool italic) { font_.italic = italic, FontKeyChanged(); }
    const SkinFontSpec& FontSpec() const { return font_; }

protected:
    // A control that builds its font from the keys does so here.
    virtual void FontKeyChanged() { }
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

// Colours of the edit-like controls.
struct SkinEditColors {
    COLORREF back = kNoColor, text = kNoColor, disabledBack = kNoColor, disabledText = kNoColor;
    COLORREF highlightBack = kNoColor, highlightText = kNoColor;
};

// The labels are in VSLabel.h.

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

// The hot-key field is in VSSmallControls.h.

// The rich labels are in VSRichLabel.h.

// The push buttons are in VSButton.h.

// The check box and radio button are in VSCheckBox.h.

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

// The progress bar and slider are in VSProgress.h.

// The tab control is in VSTab.h.

class CVSTreeCtrl : public CVSScrollableControl<CTreeCtrl> {
    DECLARE_DYNAMIC(CVSTreeCtrl)
public:
    SkinEditColors& Colors() { return colors_; }
    void SetColors(const SkinEditColors& c) { colors_ = c, Redraw(); }
    void SetImageList(CImageList* images) { treeImages_ = images, Redraw(); }
    CImageList* TreeImages() const { return treeImages_; }

private:
    SkinEditColors colors_;
    CImageList* treeImages_ = nullptr;
};

class CVSHeaderCtrl : public CVSSkinned<CHeaderCtrl> {
    DECLARE_DYNAMIC(CVSHeaderCtrl)
public:
    void SetColors(COLORREF back, COLORREF text) { back_ = back, text_ = text, Redraw(); }
    // Both sort bitmaps are replaced together; the header has sort bitmaps from then on.
    void SetSortBitmaps(HBITMAP up, HBITMAP down) { sortUp_ = up, sortDown_ = down, hasSort_ = true, Redraw(); }
    void SetDivider(HBITMAP bitmap, int indent) { divider_ = bitmap, dividerIndent_ = indent, Redraw(); }
    void SetTextBold(bool bold) { bold_ = bold, Redraw(); }
    COLORREF BackColor() const { return back_; }
    COLORREF TextColor() const { return text_; }
    bool HasSortBitmaps() const { return hasSort_; }
    HBITMAP SortUp() const { return sortUp_; }
    HBITMAP SortDown() const { return sortDown_; }
    HBITMAP Divider() const { return divider_; }
    int DividerIndent() const { return dividerIndent_; }
    bool TextBold() const { return bold_; }

private:
    COLORREF back_ = kNoColor, text_ = kNoColor;
    HBITMAP sortUp_ = nullptr, sortDown_ = nullptr, divider_ = nullptr;
    bool hasSort_ = false, bold_ = false;
    int dividerIndent_ = 0;
};

struct SkinRowColors {
    bool twoColored = false;
    COLORREF first = 0, second = 0, selection = kNoColor, selectedText = kNoColor;
};

class CVSListCtrl : public CVSScrollableControl<CListCtrl> {
    DECLARE_DYNAMIC(CVSListCtrl)
public:
    void EnableSkinnedHeader(bool on) { customHeader_ = on, Redraw(); }
    CVSHeaderCtrl& SkinHeader() { return header_; }
    void SetBackColor(COLORREF c) { back_ = c, Redraw(); }
    void SetTextColor(COLORREF c) { text_ = c, Redraw(); }
    void SetRowColors(const SkinRowColors& rows) { rows_ = rows, Redraw(); }
    void EnableSorting(bool on) { sorting_ = on; }
    void EnableMultiColumnSort(bool on) { multiSort_ = on; }
    void SetBoldFont4Header(int bold) { boldHeader_ = bold, Redraw(); }
    bool CustomHeader() const { return customHeader_; }
    COLORREF BackColor() const { return back_; }
    COLORREF TextColor() const { return text_; }
    const SkinRowColors& RowColors() const { return rows_; }
    bool Sorting() const { return sorting_; }
    bool MultySort() const { return multiSort_; }
    int BoldFont4Header() const { return boldHeader_; }

protected:
    CVSHeaderCtrl header_;
    bool customHeader_ = false, sorting_ = false, multiSort_ = false;
    COLORREF back_ = kNoColor, text_ = kNoColor;
    SkinRowColors rows_;
    int boldHeader_ = 0;
};

class CVSTreeListCtrl : public CVSListCtrl {
    DECLARE_DYNAMIC(CVSTreeListCtrl)
public:
    void SetCheckImage(CImageList* images) { checks_ = images, Redraw(); }
    void SetExpandImage(HBITMAP bitmap) { expand_ = bitmap, Redraw(); }
    void SetCollapseImage(HBITMAP bitmap) { collapse_ = bitmap, Redraw(); }
    CImageList* CheckBox() const { return checks_; }
    HBITMAP BtnExpand() const { return expand_; }
    HBITMAP BtnCollapse() const { return collapse_; }

private:
    CImageList* checks_ = nullptr;
    HBITMAP expand_ = nullptr, collapse_ = nullptr;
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

// The group box is in VSSmallControls.h.
