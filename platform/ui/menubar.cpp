// The menu bar of a top-level window: its layout in the non-client strip above the client area,
// its painting, and the keys that start it (Alt alone, F10).
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/internal.h"
#include "platform/ui/menu.h"
#include "platform/ui/menu_internal.h"

namespace ui::detail {

namespace {

constexpr int kBarPad = 7;  // text inset at each side of an item

bool BarItems(HMENU menu, std::vector<MenuItem>* out)
{
    MenuLock lock(Menus().mutex);
    Menu* m = FindMenu(menu);
    if (!m)
        return false;
    *out = m->items;
    return true;
}

int Selection(HWND hwnd)
{
    auto& t = Menus();
    MenuLock lock(t.mutex);
    auto it = t.barSelection.find(hwnd);
    return it == t.barSelection.end() ? -1 : it->second;
}

}  // namespace

bool LayoutMenuBar(HWND hwnd, MenuBar* out)
{
    RECT client;
    {
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        if (!w || !w->menu || (w->style & WS_CHILD))
            return false;
        out->menu = w->menu;
        client = w->client;
        if (w->style & WS_VSCROLL)
            client.right += GetSystemMetrics(SM_CXVSCROLL);
    }
    const int height = GetSystemMetrics(SM_CYMENU);
    out->bar = RECT {client.left, client.top - height, client.right, client.top};
    std::vector<MenuItem> items;
    if (!BarItems(out->menu, &items))
        return false;
    out->items.assign(items.size(), RECT {});
    HDC dc = GetWindowDC(hwnd);
    HGDIOBJ old = SelectObject(dc, MenuFont(false));
    int x = out->bar.left;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& it = items[i];
        int width = 0;
        if (it.type & MFT_SEPARATOR) {
            width = 6;
        } else if (it.type & MFT_OWNERDRAW) {
            MEASUREITEMSTRUCT mis;
            mis.CtlType = ODT_MENU;
            mis.itemID = it.id;
            mis.itemData = it.data;
            mis.itemHeight = static_cast<UINT>(height);
            SendMessage(hwnd, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
            width = static_cast<int>(std::min<UINT>(mis.itemWidth, 4096));
        } else if ((it.type & MFT_BITMAP) && it.bitmap) {
            BITMAP bm {};
            GetObject(it.bitmap, sizeof bm, &bm);
            width = bm.bmWidth + 2 * kBarPad;
        } else {
            const std::string label = Label(it.text);
            RECT r {0, 0, 0, 0};
            DrawText(dc, label.c_str(), static_cast<int>(label.size()), &r, DT_SINGLELINE | DT_CALCRECT);
            width = (r.right - r.left) + 2 * kBarPad;
        }
        out->items[i] = RECT {x, out->bar.top, x + width, out->bar.bottom};
        x += width;
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return true;
}

void PaintMenuBar(HWND hwnd, HDC dc)
{
    MenuBar bar;
    std::vector<MenuItem> items;
    if (!LayoutMenuBar(hwnd, &bar) || !BarItems(bar.menu, &items))
        return;
    const int selected = Selection(hwnd);
    FillRect(dc, &bar.bar, GetSysColorBrush(COLOR_MENU));
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, bar.bar.left, bar.bar.top, bar.bar.right, bar.bar.bottom);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old = SelectObject(dc, MenuFont(false));
    for (std::size_t i = 0; i < items.size() && i < bar.items.size(); ++i) {
        const MenuItem& it = items[i];
        const RECT r = bar.items[i];
        const bool hot = static_cast<int>(i) == selected;
        if (it.type & MFT_SEPARATOR)
            continue;
        if (it.type & MFT_OWNERDRAW) {
            DRAWITEMSTRUCT dis;
            dis.CtlType = ODT_MENU;
            dis.itemID = it.id;
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = (hot ? ODS_SELECTED : 0) | ((it.state & MF_GRAYED) ? ODS_GRAYED : 0)
                | ((it.state & MF_DISABLED) ? ODS_DISABLED : 0);
            dis.hwndItem = reinterpret_cast<HWND>(bar.menu);
            dis.hDC = dc;
            dis.rcItem = r;
            dis.itemData = it.data;
            SendMessage(hwnd, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
            continue;
        }
        if (hot)
            FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        if ((it.type & MFT_BITMAP) && it.bitmap) {
            BITMAP bm {};
            GetObject(it.bitmap, sizeof bm, &bm);
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ was = SelectObject(mem, it.bitmap);
            BitBlt(dc, r.left + kBarPad, r.top + (r.bottom - r.top - bm.bmHeight) / 2, bm.bmWidth, bm.bmHeight, mem, 0,
                0, SRCCOPY);
            SelectObject(mem, was);
            DeleteDC(mem);
            continue;
        }
        SetTextColor(dc,
            (it.state & MFS_GRAYED) ? GetSysColor(COLOR_GRAYTEXT)
                                    : GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
        RECT text = r;
        const std::string label = Label(it.text);
        DrawText(dc, label.c_str(), static_cast<int>(label.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    SelectObject(dc, old);
    RestoreDC(dc, saved);
}

int MenuBarItemAt(HWND hwnd, POINT screen)
{
    MenuBar bar;
    RECT window;
    if (!LayoutMenuBar(hwnd, &bar) || !GetWindowRect(hwnd, &window))
        return -1;
    const POINT pt {screen.x - window.left, screen.y - window.top};
    for (std::size_t i = 0; i < bar.items.size(); ++i)
        if (PtInRect(&bar.items[i], pt))
            return static_cast<int>(i);
    return -1;
}

void NoteMenuKey(HWND hwnd, UINT msg, WPARAM vk, LPARAM lParam)
{
    // The key that may start the bar when it comes up with no other key pressed in between.
    thread_local WPARAM pending = 0;
    const bool repeat = (lParam & (1 << 30)) != 0;
    if (msg == WM_SYSKEYDOWN || msg == WM_KEYDOWN) {
        if ((vk == VK_MENU || vk == VK_F10) && msg == WM_SYSKEYDOWN) {
            if (!repeat)
                pending = vk;
        } else {
            pending = 0;
        }
        return;
    }
    if (msg == WM_SYSKEYUP || msg == WM_KEYUP) {
        const bool start = pending != 0 && pending == vk;
        pending = 0;
        if (start)
            SendMessage(TopLevelOf(hwnd), WM_SYSCOMMAND, SC_KEYMENU, 0);
    }
}

}  // namespace ui::detail

using namespace ui::detail;

BOOL DrawMenuBar(HWND hwnd)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only the frame is painted again, on the window's next paint.
    w->paintFrame = true;
    NotePaint(*w);
    if (w->queue)
        w->queue->Wake();
    return TRUE;
}
