// The range, page, position and thumb of one scroll bar, with its geometry and drawing along
// a bar of a given length: shared by scroll bar controls and the scroll bars of windows.
#pragma once

#include "platform/ui/controls/controls.h"

namespace ui::controls {

enum class ScrollPart { None, ArrowLess, PageLess, Thumb, PageMore, ArrowMore };

struct ScrollModel {
    int min = 0;
    int max = 100;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
    UINT disabled = 0;  // ESB_DISABLE_LTUP, ESB_DISABLE_RTDN
    bool dragging = false;

    int MaxPos() const;
    // Takes what `si.fMask` names and keeps page and position in range; answers the position.
    int Set(const SCROLLINFO& si);
    void Get(SCROLLINFO* si) const;
    // More to see than the page holds.
    bool Needed() const;

    // Along a bar `length` long with arrows `arrow` long: the thumb's start and size (0 when
    // there is no room or no thumb), the part at offset `at`, and the position a dragged
    // thumb starting at offset `thumbStart` stands for.
    void Thumb(int length, int arrow, bool enabled, int* start, int* size) const;
    ScrollPart PartAt(int at, int length, int arrow, bool enabled) const;
    int PosForThumb(int thumbStart, int length, int arrow, bool enabled) const;
    // The code a click on `part` sends, or -1 (a disabled arrow, the thumb).
    int Code(ScrollPart part) const;

    // Arrows, track and thumb in `r`; the track with `track`.
    void Paint(HDC dc, const RECT& r, bool vertical, ScrollPart pressed, bool enabled, HBRUSH track) const;
};

// The vertical bar of a control that shows rows: told the row count, the rows a page holds
// and the first row on view, only when one of them changes. `keep` is SIF_DISABLENOSCROLL.
class RowBar {
public:
    void Sync(HWND hwnd, int count, int page, int top, bool keep);
    // Where a WM_VSCROLL code puts the first row; -1 for codes that do not move it.
    static int Target(HWND hwnd, UINT code, int count, int page, int top);

private:
    int count_ = -1, page_ = -1, top_ = -1;
    bool syncing_ = false;
};

// Arrows and page areas held down repeat after the first delay, then at the repeat rate.
constexpr UINT kScrollFirstDelayMs = 200;
constexpr UINT kScrollRepeatMs = 50;

// The length of the arrows of a bar `length` long and `thickness` thick.
inline int ArrowLength(int length, int thickness) { return thickness < length / 2 ? thickness : length / 2; }

}  // namespace ui::controls
