/*
 * Paints a list's column header in the skin's colours, with every item composed on an off-screen
 * bitmap and copied to the window at once. Setters only store state and ask for a redraw; Paint
 * reads that state for each column and leaves the divider and sort arrow to DrawDividerAndArrow.
 * Bitmaps come in borrowed or owned, and Held remembers which, so only owned ones are deleted.
 * WindowProc also adjusts the layout the control computes and passes check box changes up to the
 * parent.
 */
#include "gui/controls/VSHeaderCtrl.h"

#include <algorithm>

#include "gui/controls/VSColors.h"
#include "gui/controls/VSDraw.h"
#include "gui/skin/SkinStore.h"

IMPLEMENT_DYNAMIC(CVSHeaderCtrl, CHeaderCtrl)

namespace {

// Resolved at each paint, so an unset colour follows a change of the system colours.
COLORREF OrSystem(COLORREF colour, int system) { return colour == kNoColor ? ::GetSysColor(system) : colour; }

}  // namespace

// An owned bitmap is deleted when another replaces it. Setting the same handle again deletes
// nothing and only changes the ownership, and the destructor releases through here by setting
// null.
void CVSHeaderCtrl::Held::Set(HBITMAP bitmap, bool own)
{
    if (handle && owned && handle != bitmap)
        ::DeleteObject(handle);
    handle = bitmap;
    owned = own;
}

CVSHeaderCtrl::CVSHeaderCtrl()
    : back_(SkinSlotOrNone(73))
    , text_(SkinSlotOrNone(74))
    , font_(CreateFontFromDefault("Tahoma", FW_BOLD, FALSE))
{
}

CVSHeaderCtrl::~CVSHeaderCtrl()
{
    if (font_)
        ::DeleteObject(font_);
}

void CVSHeaderCtrl::SetSortBitmaps(HBITMAP up, HBITMAP down)
{
    // Slot n holds the arrow for mark n + 1, so `up` is shown for mark 2 and `down` for mark 1.
    arrows_[1].Set(up, false);
    arrows_[0].Set(down, false);
    showArrows_ = true;
    Redraw();
}

void CVSHeaderCtrl::SetDivider(HBITMAP bitmap, int indent)
{
    divider_.Set(bitmap, false);
    dividerIndent_ = indent;
    Redraw();
}

void CVSHeaderCtrl::SetDividerBitmap(HBITMAP bitmap)
{
    divider_.Set(bitmap, true);
    Redraw();
}

void CVSHeaderCtrl::SetArrowBitmaps(HBITMAP descending, HBITMAP ascending)
{
    arrows_[0].Set(descending, true);
    arrows_[1].Set(ascending, true);
    Redraw();
}

void CVSHeaderCtrl::SetBold(bool bold, bool redraw)
{
    // An unchanged weight returns before the font is touched, so handles given out by HeaderFont
    // stay valid; a real change deletes the old font.
    if (bold == bold_)
        return;
    bold_ = bold;
    if (font_)
        ::DeleteObject(font_);
    font_ = CreateFontFromDefault("Tahoma", bold ? FW_BOLD : FW_NORMAL, FALSE);
    if (redraw && m_hWnd)
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Marks of other columns are left alone, so a caller that wants a single arrow calls
// ResetSortMarks first. The vector grows on demand: column 4 with two entries resizes it to 5, the
// new ones 0. Values other than 1 and 2 are stored but draw no arrow.
void CVSHeaderCtrl::SetSortMark(int column, int direction)
{
    if (column < 0)
        return;
    if (static_cast<std::size_t>(column) >= marks_.size())
        marks_.resize(static_cast<std::size_t>(column) + 1, 0);
    marks_[static_cast<std::size_t>(column)] = direction;
    Redraw();
}

void CVSHeaderCtrl::ResetSortMarks()
{
    // GetItemCount answers -1 on failure, which the lower bound turns into an empty vector.
    marks_.assign(m_hWnd ? static_cast<std::size_t>(std::max(0, GetItemCount())) : 0, 0);
    Redraw();
}

int CVSHeaderCtrl::SortMark(int column) const
{
    return column >= 0 && static_cast<std::size_t>(column) < marks_.size() ? marks_[static_cast<std::size_t>(column)]
                                                                          : 0;
}

// Only the handle is kept, so the bitmap must outlive its entry here. Entries go by column index
// and do not move when columns are inserted or deleted.
void CVSHeaderCtrl::SetColumnImage(int column, HBITMAP bitmap)
{
    if (bitmap)
        columnImages_[column] = bitmap;
    else
        columnImages_.erase(column);
    Redraw();
}

// The header's parent is taken to be the list view; with no state image list there the width is 0
// and nothing is reserved.
int CVSHeaderCtrl::StateImageWidth() const
{
    HWND list = ::GetParent(m_hWnd);
    if (!list)
        return 0;
    auto images = reinterpret_cast<HIMAGELIST>(::SendMessage(list, LVM_GETIMAGELIST, LVSIL_STATE, 0));
    int cx = 0, cy = 0;
    if (!images || !ImageList_GetIconSize(images, &cx, &cy))
        return 0;
    return cx;
}

LRESULT CVSHeaderCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        // Claims the background as erased, since Paint covers the whole client area and a separate
        // erase would flicker.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        Paint(dc);
        ::EndPaint(m_hWnd, &ps);
        // The header check box and any other child paint over the items.
        for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            ::InvalidateRect(child, nullptr, TRUE);
            ::UpdateWindow(child);
        }
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    case HDM_LAYOUT: {
        const LRESULT result = CVSSkinned<CHeaderCtrl>::WindowProc(message, wParam, lParam);
        auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
        // The control works out the layout first and only the height is replaced. With a fixed
        // height of 24 the header becomes 24 high and the list's rows start at 24; -1 keeps the
        // control's own height.
        if (result && layout && fixedHeight_ != -1) {
            layout->pwpos->cy = fixedHeight_;
            layout->prc->top = fixedHeight_;
        }
        return result;
    }
    case WM_VS_CHECKCHANGED:
        if (HWND parent = ::GetParent(m_hWnd))
            ::SendMessage(parent, WM_VS_CHECKCHANGED, wParam, lParam);
        return 0;
    default:
        return CVSSkinned<CHeaderCtrl>::WindowProc(message, wParam, lParam);
    }
}

void CVSHeaderCtrl::DrawDividerAndArrow(HDC dc, int column, const RECT& item)
{
    const int itemWidth = item.right - item.left;
    int dividerWidth = 0;
    if (divider_.handle) {
        const SIZE d = GetBitmapSize(divider_.handle);
        dividerWidth = d.cx;
        DrawSkinBitmapRaw(dc, item.right - d.cx, item.top, divider_.handle, nullptr, false);
    }
    const int mark = SortMark(column);
    if (!showArrows_ || (mark != 1 && mark != 2))
        return;
    HBITMAP arrow = arrows_[static_cast<std::size_t>(mark - 1)].handle;
    if (!arrow)
        return;
    const SIZE a = GetBitmapSize(arrow);
    // For an item from 100 to 120 with an 8-pixel arrow and a 2-pixel divider, x is 120 - 8 - 2 =
    // 110. If the item ends at 106, x is first 96, and the correction of 10 - 6 = 4 moves it to
    // 100, the item's left edge.
    int x = item.right - a.cx - dividerWidth;
    // A column narrower than arrow and divider still shows the whole arrow, pushed right.
    if (a.cx + dividerWidth > itemWidth)
        x += a.cx + dividerWidth - itemWidth;
    DrawSkinBitmapRaw(dc, x, item.top, arrow, nullptr, true);
}

void CVSHeaderCtrl::Paint(HDC target)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    if (client.right <= 0 || client.bottom <= 0)
        return;
    // Drawn off screen and copied in one piece, so the header does not flicker.
    HDC dc = ::CreateCompatibleDC(target);
    // Made from `target`, because the new memory DC would only give a monochrome bitmap.
    HBITMAP canvas = ::CreateCompatibleBitmap(target, client.right, client.bottom);
    HGDIOBJ oldBitmap = ::SelectObject(dc, canvas);
    const COLORREF back = OrSystem(back_, COLOR_BTNFACE);
    const COLORREF text = OrSystem(text_, COLOR_BTNTEXT);
    HGDIOBJ oldFont = ::SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, text);
    ::SetBkColor(dc, back);
    const int count = GetItemCount();
    int lastRight = 0;
    for (int i = 0; i < count; ++i) {
        RECT item;
        if (!GetItemRect(i, &item))
            continue;
        // The maximum, not the last item's edge, because columns can be displayed in an order
        // other than their index order.
        lastRight = std::max(lastRight, static_cast<int>(item.right));
        char buffer[256] = {};
        HDITEM hd;
        hd.mask = HDI_TEXT | HDI_FORMAT;
        hd.pszText = buffer;
        // One less than the zeroed buffer, so the text stays terminated; longer captions are cut.
        hd.cchTextMax = 255;
        GetItem(i, &hd);
        FillSolidRectDC(dc, item, back);
        // Room for state images is kept in column 0 only, and moves both a column image and the
        // text to the right.
        const int stateWidth = i == 0 && stateRoom_ ? StateImageWidth() : 0;
        auto image = columnImages_.find(i);
        if (image != columnImages_.end()) {
            const SIZE s = GetBitmapSize(image->second);
            const int x = item.left + stateWidth;
            // Clips the image to its column: 40 pixels wide in a column from 100 to 130 with a
            // state width of 16, x is 116 and 14 pixels are drawn. A state width beyond the column
            // gives a negative width and no drawing.
            const RECT part {0, 0, std::min(static_cast<int>(s.cx), static_cast<int>(item.right - x)), s.cy};
            if (part.right > 0)
                DrawSkinBitmapRaw(dc, x, item.top, image->second, &part, false);
        } else {
            RECT textRect = item;
            textRect.left += stateWidth + margin_;
            UINT format = DT_SINGLELINE | DT_VCENTER;
            if (hd.fmt & HDF_CENTER)
                format |= DT_CENTER;
            else if (hd.fmt & HDF_RIGHT)
                format |= DT_RIGHT;
            ::DrawText(dc, buffer, -1, &textRect, format);
        }
        // Comes after the text or image so that the divider and arrow lie on top.
        DrawDividerAndArrow(dc, i, item);
    }
    // Fills what lies right of the columns, which is the whole header when there are none. Without
    // it the new bitmap's undefined pixels would be copied to the window.
    if (lastRight < client.right)
        FillSolidRectDC(dc, RECT {lastRight, 0, client.right, client.bottom}, back);
    ::BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(canvas);
    ::DeleteDC(dc);
}
