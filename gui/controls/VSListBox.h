// The kit's list boxes. CVSListBox is a list box with skinned bars and the skin's colours for
// the enabled and disabled states. CVSCheckListBox draws a check image before every item and
// keeps each item's check in a record behind the item data, which every list-box message that
// touches item data hides from its users; a record lives exactly as long as its item.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "gui/controls/VSControls.h"

class CVSListBox : public CVSScrollableControl<CListBox> {
    DECLARE_DYNAMIC(CVSListBox)
public:
    CVSListBox();
    ~CVSListBox() override;

    SkinEditColors& Colors() { return colors_; }
    void SetColors(const SkinEditColors& c) { colors_ = c, Refresh(); }
    void SetBackColor(COLORREF c) { colors_.back = c, Refresh(); }
    void SetTextColor(COLORREF c) { colors_.text = c, Refresh(); }
    void SetDisabledBackColor(COLORREF c) { colors_.disabledBack = c, Refresh(); }
    void SetDisabledTextColor(COLORREF c) { colors_.disabledText = c, Refresh(); }

    // The template's bars; the list keeps its bar, disabled, when everything fits.
    BOOL InitScrollBars() override;
    // The reflected WM_CTLCOLOR: only the list-box kind gets the skin's pair and brush.
    HBRUSH CtlColor(CDC* dc, UINT type);

protected:
    void Refresh();
    SkinEditColors colors_;
    DECLARE_MESSAGE_MAP()

private:
    HBRUSH Brush(HBRUSH& brush, COLORREF& made, COLORREF colour);
    HBRUSH brush_ = nullptr, disabledBrush_ = nullptr;
    COLORREF brushColor_ = kNoColor, disabledBrushColor_ = kNoColor;
};

class CVSCheckListBox : public CVSListBox {
    DECLARE_DYNAMIC(CVSCheckListBox)
public:
    CVSCheckListBox();
    ~CVSCheckListBox() override;

    // Owner-drawn with strings, then the bars.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL SubclassSkinned(HWND hwnd) override;

    int GetCheck(int index);
    void SetCheck(int index, int state);

    void SetHighlightBackColor(COLORREF c) { colors_.highlightBack = c, Refresh(); }
    void SetHighlightTextColor(COLORREF c) { colors_.highlightText = c, Refresh(); }
    void SetCheckImage(CImageList* images) { checks_ = images, Refresh(); }
    void SetFixedHeight(bool on) { fixedHeight_ = on; }
    // The skin's item height: a lower bound, or the height itself with fixed height set.
    void SetItemHeight(int height) { itemHeight_ = height; }
    using CListBox::SetItemHeight;
    CImageList* CheckImage() const { return checks_; }
    bool FixedHeight() const { return fixedHeight_; }
    int ItemHeight() const { return itemHeight_; }
    // Records alive: one per item that has been given one.
    std::size_t RecordCount() const { return records_.size(); }

    void DrawItem(LPDRAWITEMSTRUCT item) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Record {
        std::uint8_t check = 0;
        DWORD_PTR data = 0;
    };
    bool HasStrings() const { return (GetStyle() & LBS_HASSTRINGS) != 0; }
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam)
    {
        return CVSListBox::WindowProc(message, wParam, lParam);
    }
    Record* RecordOf(int index, bool create);
    Record* Own(Record* record);
    void Free(Record* record);
    void FreeAll();
    int FindByData(int start, DWORD_PTR data);
    int MinimumItemHeight();
    void Toggle(int index) { SetCheck(index, GetCheck(index) ? 0 : 1); }

    int itemHeight_ = -1;
    bool fixedHeight_ = false;
    CImageList* checks_ = nullptr;
    std::unordered_set<Record*> records_;
};
