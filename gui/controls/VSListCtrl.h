// The skinned report list: skin colours, owner-drawn rows with whole-row selection and
// alternating colours, a flicker-free paint, the skinned header, sorting by header clicks (one
// key or several with Ctrl), per-column width limits and a header check box that sets or clears
// every item.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/controls/VSHeaderCtrl.h"
#include "gui/controls/VSScrollableControl.h"

class CVSCheckBox;

struct SkinRowColors {
    bool twoColored = false;
    COLORREF first = 0, second = 0, selection = kNoColor, selectedText = kNoColor;
};

class CVSListCtrl : public CVSScrollableControl<CListCtrl> {
    DECLARE_DYNAMIC(CVSListCtrl)
public:
    // Sort directions of a key.
    static constexpr int kSortNone = 0, kSortDescending = 1, kSortAscending = 2;
    // Column flags.
    static constexpr int kColumnFixed = 1, kColumnMinWidth = 2;

    CVSListCtrl();
    ~CVSListCtrl() override;

    BOOL SubclassSkinned(HWND hwnd) override;
    BOOL InitScrollBars() override;

    void EnableSkinnedHeader(bool on);
    CVSHeaderCtrl& SkinHeader() { return header_; }
    // The check box in the header, made by the owner on this list's header window.
    CVSCheckBox& HeaderCheckBox();

    void SetBackColor(COLORREF c);
    void SetBackgroundColor(COLORREF c) { SetBackColor(c); }
    void SetTextColor(COLORREF c);
    // The skin engine's row keys: two colours and the owner-drawn rows when `twoColored`.
    void SetRowColors(const SkinRowColors& rows);
    void SetOwnerDrawColors(bool enable, COLORREF even, COLORREF odd, COLORREF selectionBack, COLORREF selectionText);
    void SetHeaderBold(bool bold, bool redraw) { header_.SetBold(bold, redraw); }
    void SetBoldFont4Header(int bold) { boldHeader_ = bold, header_.SetBold(bold != 0, true); }
    void SetColumnFlags(int column, int flags) { columnFlags_[column] = flags; }
    void SetColumnMinWidth(int column, int pixels) { columnMinWidths_[column] = pixels; }
    void EnableSorting(bool on) { sorting_ = on; }
    void EnableMultiColumnSort(bool on) { multiSort_ = on; }
    // Columns 0 to count - 1 sortable; -1 means every column the header has.
    void SetSortableColumns(int count);

    bool CustomHeader() const { return customHeader_; }
    COLORREF BackColor() const { return back_; }
    COLORREF TextColor() const { return text_; }
    const SkinRowColors& RowColors() const { return rows_; }
    bool Sorting() const { return sorting_; }
    bool MultySort() const { return multiSort_; }
    int BoldFont4Header() const { return boldHeader_; }
    bool OwnerDrawing() const { return ownerDraw_; }
    // The sort keys in the order their columns were first clicked.
    const std::vector<std::pair<int, int>>& SortKeys() const { return sortKeys_; }

    // Owner-drawn rows (LVS_OWNERDRAWFIXED in report view).
    void DrawItem(LPDRAWITEMSTRUCT item) override;

    // The comparison of two items by their data under the current sort keys, while a sort runs:
    // negative when the first goes before the second, positive when after, 0 when every key ties.
    int CompareByKeys(LPARAM first, LPARAM second) const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual void HeaderClick(int column);
    void SortByKeys();
    // The buffered paint. `rowsInSkinColours`: the rows draw their own colours, so only the
    // window colour below the last row takes the skin's, and the selection passes are left out.
    void FlickerFreePaint(bool rowsInSkinColours = false);
    HWND HeaderWindow() const;

    std::unique_ptr<CVSCheckBox> headerCheck_;
    bool multiSort_ = false, sorting_ = false;
    std::vector<std::pair<int, int>> sortKeys_;
    std::vector<bool> sortable_;
    std::unordered_map<int, int> columnFlags_, columnMinWidths_;
    CVSHeaderCtrl header_;
    bool customHeader_ = false;
    bool ownerDraw_ = false;
    COLORREF even_ = 0, odd_ = 0;
    COLORREF text_ = kNoColor;
    COLORREF selectionBack_, selectionText_;
    COLORREF back_;
    SkinRowColors rows_;
    int boldHeader_ = 0;
    CFont font_;

private:
    static int Compare(LPARAM first, LPARAM second, LPARAM self);
    // Row of each item's data, built once per sort; the comparison reads the texts through it.
    std::unordered_map<LPARAM, int> rowOfData_;
    std::vector<std::vector<std::string>> keyTexts_;  // by row, one text per sort key
};
