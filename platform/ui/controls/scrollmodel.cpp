// Scroll bar state and geometry shared by the scroll bar control and window scroll bars.
#include "platform/ui/controls/scrollmodel.h"

#include <algorithm>

#include "platform/ui/controls/control.h"

namespace ui::controls {

namespace {
// Keeps one scroll bar's numbers consistent and turns them into pixels and back. ScrollModel takes
// changes through Set, which clamps them, and the geometry methods then work from the clamped
// fields. Thumb is the one source of the thumb's place, so drawing, hit testing and dragging agree
// on it. RowBar works on a window's own vertical bar instead: Sync pushes row counts out to it,
// and Target turns its scroll codes into a new first row.
constexpr int kMinThumb = 8;
}

// The last position at which a full page still fits: range 0 to 99 with page 10 gives 90. A page
// of 0 or 1 gives max itself, and the result never falls below min.
int ScrollModel::MaxPos() const { return std::max(min, max - std::max(static_cast<int>(page) - 1, 0)); }

int ScrollModel::Set(const SCROLLINFO& si)
{
    if (si.fMask & SIF_RANGE) {
        min = si.nMin;
        max = std::max(si.nMin, si.nMax);
    }
    if (si.fMask & SIF_PAGE)
        page = si.nPage;
    // The page is cut to the number of positions before the position is clamped, because MaxPos
    // depends on it. Range 0 to 9 with page 20 gives page 10, which leaves 0 as the one valid
    // position. Both limits apply whatever the mask names, since a new range can strand the old
    // page and position.
    page = std::min<UINT>(page, static_cast<UINT>(std::max(0LL, static_cast<long long>(max) - min + 1)));
    if (si.fMask & SIF_POS)
        pos = si.nPos;
    pos = std::clamp(pos, min, MaxPos());
    return pos;
}

void ScrollModel::Get(SCROLLINFO* si) const
{
    if (si->fMask & SIF_RANGE) {
        si->nMin = min;
        si->nMax = max;
    }
    if (si->fMask & SIF_PAGE)
        si->nPage = page;
    if (si->fMask & SIF_POS)
        si->nPos = pos;
    // Outside a drag trackPos may be left over from an earlier one, so the settled position is
    // answered instead.
    if (si->fMask & SIF_TRACKPOS)
        si->nTrackPos = dragging ? trackPos : pos;
}

bool ScrollModel::Needed() const
{
    const long long span = static_cast<long long>(max) - min + 1;
    return page ? span > static_cast<long long>(page) : max > min;
}

void ScrollModel::Thumb(int length, int arrow, bool enabled, int* start, int* size) const
{
    const int track = length - 2 * arrow;
    // Widened first, because max - min + 1 can overflow an int.
    const long long span = static_cast<long long>(max) - min + 1;
    // The thumb takes the page's share of the track. Length 120 with arrows of 16 leaves a track
    // of 88, so page 25 of 100 positions gives 22 pixels. Without a page it is as long as an
    // arrow, if the track allows.
    int s
        = page ? static_cast<int>(track * static_cast<long long>(page) / std::max(1LL, span)) : std::min(arrow, track);
    // Keeps a tiny share large enough to grab. Both bounds are floored at 0 so that they stay in
    // order when the arrows use up the whole bar.
    s = std::clamp(s, std::min(kMinThumb, std::max(track, 0)), std::max(track, 0));
    if (track < kMinThumb || span <= 0 || !enabled) {
        *start = arrow;
        *size = 0;
        return;
    }
    const int at = dragging ? trackPos : pos;
    const long long range = static_cast<long long>(MaxPos()) - min;
    *start = arrow + (range > 0 ? static_cast<int>((track - s) * (static_cast<long long>(at) - min) / range) : 0);
    *size = s;
}

ScrollPart ScrollModel::PartAt(int at, int length, int arrow, bool enabled) const
{
    if (at < 0 || at >= length)
        return ScrollPart::None;
    int start = 0, size = 0;
    Thumb(length, arrow, enabled, &start, &size);
    // The arrows are tested before the empty thumb, so they still answer on a bar that is too
    // short or disabled to have one.
    if (at < arrow)
        return ScrollPart::ArrowLess;
    if (at >= length - arrow)
        return ScrollPart::ArrowMore;
    if (size == 0)
        return ScrollPart::None;
    if (at < start)
        return ScrollPart::PageLess;
    if (at >= start + size)
        return ScrollPart::PageMore;
    return ScrollPart::Thumb;
}

int ScrollModel::PosForThumb(int thumbStart, int length, int arrow, bool enabled) const
{
    int start = 0, size = 0;
    Thumb(length, arrow, enabled, &start, &size);
    const int track = length - 2 * arrow - size;
    const long long range = static_cast<long long>(MaxPos()) - min;
    if (track <= 0)
        return min;
    // The inverse of Thumb, rounded to the nearest position by adding half the divisor. With the
    // 66 free pixels of an 88-pixel track, range 75 and arrow 16, a start of 42 gives (26 * 75 +
    // 33) / 66 = 30. Dragging past either end is clamped.
    return min
        + static_cast<int>(
            std::clamp<long long>((static_cast<long long>(thumbStart - arrow) * range + track / 2) / track, 0, range));
}

int ScrollModel::Code(ScrollPart part) const
{
    switch (part) {
    case ScrollPart::ArrowLess:
        return (disabled & ESB_DISABLE_LTUP) ? -1 : static_cast<int>(SB_LINEUP);
    case ScrollPart::ArrowMore:
        return (disabled & ESB_DISABLE_RTDN) ? -1 : static_cast<int>(SB_LINEDOWN);
    case ScrollPart::PageLess:
        return SB_PAGEUP;
    case ScrollPart::PageMore:
        return SB_PAGEDOWN;
    default:
        return -1;
    }
}

void ScrollModel::Paint(HDC dc, const RECT& r, bool vertical, ScrollPart pressed, bool enabled, HBRUSH track) const
{
    FillRect(dc, &r, track);
    const int length = vertical ? r.bottom - r.top : r.right - r.left;
    const int arrow = ArrowLength(length, vertical ? r.right - r.left : r.bottom - r.top);
    const auto box = [&](int from, int to) {
        return vertical ? RECT {r.left, r.top + from, r.right, r.top + to}
                        : RECT {r.left + from, r.top, r.left + to, r.bottom};
    };
    const auto drawArrow = [&](RECT b, bool less, bool down, bool off) {
        FillRect(dc, &b, GetSysColorBrush(COLOR_BTNFACE));
        RECT edge = b;
        DrawEdge(dc, &edge, down ? BDR_SUNKENOUTER : EDGE_RAISED, BF_RECT);
        const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
        // The sign of d turns the triangle: negative puts the tip towards the start of the bar,
        // positive towards its end.
        const int d = less ? -2 : 2;
        POINT tri[3];
        if (vertical) {
            tri[0] = {cx - 4, cy - d};
            tri[1] = {cx + 4, cy - d};
            tri[2] = {cx, cy + d};
        } else {
            tri[0] = {cx - d, cy - 4};
            tri[1] = {cx - d, cy + 4};
            tri[2] = {cx + d, cy};
        }
        FillTriangle(dc, tri, enabled && !off ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    };
    drawArrow(box(0, arrow), true, pressed == ScrollPart::ArrowLess, disabled & ESB_DISABLE_LTUP);
    drawArrow(box(length - arrow, length), false, pressed == ScrollPart::ArrowMore, disabled & ESB_DISABLE_RTDN);
    int start = 0, size = 0;
    Thumb(length, arrow, enabled, &start, &size);
    if (size > 0) {
        RECT t = box(start, start + size);
        FillRect(dc, &t, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &t, EDGE_RAISED, BF_RECT);
    }
}

void RowBar::Sync(HWND hwnd, int count, int page, int top, bool keep)
{
    // Showing or hiding the bar resizes the window, which may come back here.
    if (syncing_ || (count == count_ && page == page_ && top == top_))
        return;
    syncing_ = true;
    count_ = count;
    page_ = page;
    top_ = top;
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | (keep ? SIF_DISABLENOSCROLL : 0);
    si.nMin = 0;
    // The range includes its last value, so 50 rows run from 0 to 49. No rows gives 0 to 0.
    si.nMax = std::max(0, count - 1);
    si.nPage = static_cast<UINT>(std::max(0, page));
    si.nPos = top;
    SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
    syncing_ = false;
}

int RowBar::Target(HWND hwnd, UINT code, int count, int page, int top)
{
    page = std::max(1, page);
    int next = top;
    switch (code) {
    case SB_LINEUP:
        --next;
        break;
    case SB_LINEDOWN:
        ++next;
        break;
    case SB_PAGEUP:
        next -= page;
        break;
    case SB_PAGEDOWN:
        next += page;
        break;
    case SB_TOP:
        next = 0;
        break;
    case SB_BOTTOM:
        // Deliberately too far; the clamp at the end brings it back to the last full page.
        next = count;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        SCROLLINFO si;
        si.fMask = SIF_TRACKPOS;
        if (!GetScrollInfo(hwnd, SB_VERT, &si))
            return -1;
        // Read from the bar because the scroll message itself carries just 16 bits of position.
        next = si.nTrackPos;
        break;
    }
    default:
        return -1;
    }
    // With 50 rows, page 10 and top 38, a page down aims at 48 and lands on 40. The result is
    // never negative, so it can't be mistaken for the -1 of an ignored code.
    return std::clamp(next, 0, std::max(0, count - page));
}

}  // namespace ui::controls
