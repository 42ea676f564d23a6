// The skinned column header of a report list: skin colours and font, a divider image at the right
// edge of every column, sort arrows, column images, and a height that HDM_LAYOUT can be held to.
#pragma once

#include <array>
#include <map>
#include <vector>

#include "gui/skin/SkinChild.h"
#include "gui/controls/VSMessages.h"
#include "platform/ui/mfc/afxwin.h"

class CVSHeaderCtrl : public CVSSkinned<CHeaderCtrl> {
    DECLARE_DYNAMIC(CVSHeaderCtrl)
public:
    CVSHeaderCtrl();
    ~CVSHeaderCtrl() override;
    CVSHeaderCtrl(const CVSHeaderCtrl&) = delete;
    CVSHeaderCtrl& operator=(const CVSHeaderCtrl&) = delete;

    // The skin engine's keys. Their bitmaps belong to the skin.
    void SetColors(COLORREF back, COLORREF text) { back_ = back, text_ = text, Redraw(); }
    // Both sort bitmaps are replaced together (up for an ascending mark, down for a descending
    // one) and the arrows are shown from then on.
    void SetSortBitmaps(HBITMAP up, HBITMAP down);
    void SetDivider(HBITMAP bitmap, int indent);
    void SetTextBold(bool bold) { SetBold(bold, true); }

    // The owner's setters. SetDividerBitmap and SetArrowBitmaps take the bitmaps over.
    void SetDividerBitmap(HBITMAP bitmap);
    void SetArrowBitmaps(HBITMAP descending, HBITMAP ascending);
    void SetBold(bool bold, bool redraw);
    void SetSortMark(int column, int direction);
    void ResetSortMarks();
    void SetFixedHeight(int height) { fixedHeight_ = height; }
    void ShowSortArrows(bool on) { showArrows_ = on, Redraw(); }
    void SetStateImageRoom(bool on) { stateRoom_ = on, Redraw(); }
    // A bitmap drawn instead of the column's text; null removes it. The bitmap stays the caller's.
    void SetColumnImage(int column, HBITMAP bitmap);

    COLORREF BackColor() const { return back_; }
    COLORREF TextColor() const { return text_; }
    bool HasSortBitmaps() const { return arrows_[0].handle || arrows_[1].handle; }
    HBITMAP SortUp() const { return arrows_[1].handle; }
    HBITMAP SortDown() const { return arrows_[0].handle; }
    HBITMAP Divider() const { return divider_.handle; }
    int DividerIndent() const { return dividerIndent_; }
    bool TextBold() const { return bold_; }
    bool SortArrowsShown() const { return showArrows_; }
    int FixedHeight() const { return fixedHeight_; }
    int SortMark(int column) const;
    HFONT HeaderFont() const { return font_; }
    int TextMargin() const { return margin_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Held {
        HBITMAP handle = nullptr;
        bool owned = false;
        void Set(HBITMAP bitmap, bool own);
        ~Held() { Set(nullptr, false); }
    };
    void Paint(HDC dc);
    void DrawDividerAndArrow(HDC dc, int column, const RECT& item);
    int StateImageWidth() const;

    int fixedHeight_ = -1;
    COLORREF back_, text_;
    Held divider_;
    std::array<Held, 2> arrows_;  // direction 1, direction 2
    bool showArrows_ = false, stateRoom_ = false;
    HFONT font_ = nullptr;
    int margin_ = 5;
    bool bold_ = true;
    int dividerIndent_ = 0;
    std::vector<int> marks_;
    std::map<int, HBITMAP> columnImages_;
};
