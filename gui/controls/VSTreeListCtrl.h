// A report list whose rows form a two-level tree: group rows that expand and collapse and child
// rows with dotted connectors, each with a three-state check box. The host (the list's parent)
// owns the rows' records and answers for them; the list draws them, takes each cell's text
// colour from the host and reports expand, collapse and check requests back to it.
#pragma once

#include <cstdint>

#include "gui/controls/VSListCtrl.h"

// What the host keeps for each row.
struct TreeListItem {
    std::uint16_t check = 0;  // 0 unchecked, 1 partly checked, 2 checked
    std::uint8_t group = 0;
    std::uint8_t expanded = 0;
    std::uint8_t wholeRow = 0;  // the first column's text spans the row
    std::uint8_t hasChildren = 0;
    std::uint8_t lastChild = 0;
};

// Host protocol: the record of (row, column) as a TreeListItem*; the text colour of a cell; a
// request (kind 3: expand 1 / collapse 0; kind 4: check 1 / uncheck 0 / toggle by key 2).
constexpr UINT WM_TL_GETITEM = WM_USER + 0x79;
constexpr UINT WM_TL_GETTEXTCOLOR = WM_USER + 0x7A;
constexpr UINT WM_TL_REQUEST = WM_USER + 0x7B;
constexpr WPARAM kTreeListExpand = 3, kTreeListCheck = 4;

class CVSTreeListCtrl : public CVSListCtrl {
    DECLARE_DYNAMIC(CVSTreeListCtrl)
public:
    CVSTreeListCtrl();

    void SetCustomHeader(bool on) { EnableSkinnedHeader(on); }
    void SetCheckImage(CImageList* images) { checks_ = images, Redraw(); }
    // Also sets the tree geometry from the image's width.
    void SetExpandImage(HBITMAP bitmap);
    void SetCollapseImage(HBITMAP bitmap) { collapse_ = bitmap, Redraw(); }
    CImageList* CheckBox() const { return checks_; }
    HBITMAP BtnExpand() const { return expand_; }
    HBITMAP BtnCollapse() const { return collapse_; }
    int ExpandLeft() const { return expandLeft_; }
    int ExpandRight() const { return expandRight_; }
    int CheckLeft() const { return checkLeft_; }
    int CheckRight() const { return checkRight_; }
    // How many paints met a row whose host gave no record (each such paint logs once).
    int NullRecordPaints() const { return nullRecordPaints_; }

    void DrawItem(LPDRAWITEMSTRUCT item) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    const TreeListItem* Record(int row, int column) const;
    void Click(POINT p);
    void Geometry(int expandWidth);

    int expandLeft_ = 5, expandRight_ = 5, checkLeft_ = 10, checkRight_ = 23, expandWidth_ = 0;
    CImageList* checks_ = nullptr;
    HBITMAP expand_ = nullptr, collapse_ = nullptr;
    int paintSerial_ = 0, nullLoggedIn_ = -1, nullRecordPaints_ = 0;
};
