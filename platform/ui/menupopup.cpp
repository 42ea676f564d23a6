// Popup menus on screen: the "#32768" window class, its layout and painting, and the modal
// loop of TrackPopupMenu with keys and mouse.
#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/menu.h"
#include "platform/ui/menu_internal.h"

namespace {

using namespace ui::detail;

constexpr int kPad = 2;  // inside the one-pixel border
constexpr UINT kNcLastMouse = 0x00A9;  // WM_NCMBUTTONDBLCLK

struct Tracking;

struct Popup {
    Tracking* tracking = nullptr;
    HMENU menu = nullptr;
    HWND hwnd = nullptr;
    int selected = -1;
    std::vector<RECT> items;  // client coordinates
};

struct Tracking {
    HWND owner = nullptr;
    UINT flags = 0;
    bool system = false;
    bool notify = true;
    bool done = false;
    bool chosen = false;
    UINT command = 0;
    std::vector<std::unique_ptr<Popup>> stack;  // the top popup first
    // A tracked menu bar: the window that has it, its menu and highlighted item.
    HWND bar = nullptr;
    HMENU barMenu = nullptr;
    int barSelected = -1;
    HWND captured = nullptr;
};

thread_local Tracking* current = nullptr;

Popup* PopupOf(HWND hwnd) { return reinterpret_cast<Popup*>(GetWindowLongPtr(hwnd, 0)); }

// A copy of the item, so that no lock is held while the owner is called.
bool ItemAt(HMENU menu, int position, MenuItem* out)
{
    MenuLock lock(Menus().mutex);
    MenuItem* it = position < 0 ? nullptr : FindItem(menu, static_cast<UINT>(position), true);
    if (!it)
        return false;
    *out = *it;
    return true;
}

int ItemCount(HMENU menu)
{
    MenuLock lock(Menus().mutex);
    Menu* m = FindMenu(menu);
    return m ? static_cast<int>(m->items.size()) : 0;
}

}  // namespace

namespace ui::detail {

HFONT MenuFont(bool bold)
{
    static HFONT fonts[2] = {nullptr, nullptr};
    static std::once_flag once;
    std::call_once(once, [] {
        NONCLIENTMETRICS ncm;
        SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
        fonts[0] = CreateFontIndirect(&ncm.lfMenuFont);
        LOGFONT heavy = ncm.lfMenuFont;
        heavy.lfWeight = FW_BOLD;
        fonts[1] = CreateFontIndirect(&heavy);
    });
    return fonts[bold ? 1 : 0];
}

int Mnemonic(const std::string& text)
{
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '&') {
            if (text[i + 1] != '&')
                return std::tolower(static_cast<unsigned char>(text[i + 1]));
            ++i;
        }
    return -1;
}

}  // namespace ui::detail

namespace {

HFONT GlyphFont()
{
    static HFONT font = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 2, 0, 0, 0, 0, "Marlett");
    return font;
}

bool Separator(const MenuItem& it) { return (it.type & MFT_SEPARATOR) != 0; }
bool Disabled(const MenuItem& it) { return (it.state & MFS_GRAYED) != 0; }
std::string Accelerator(const std::string& text)
{
    const auto tab = text.find('\t');
    return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

SIZE Extent(HDC dc, const std::string& text)
{
    RECT r {0, 0, 0, 0};
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_CALCRECT);
    return SIZE {r.right - r.left, r.bottom - r.top};
}

// Item rectangles from the texts, bitmaps and the owner's answers to WM_MEASUREITEM.
SIZE Layout(Popup& p)
{
    Tracking& t = *p.tracking;
    const int check = GetSystemMetrics(SM_CXMENUCHECK) + 4;
    const int count = ItemCount(p.menu);
    std::vector<SIZE> sizes(static_cast<std::size_t>(count), SIZE {0, 0});
    HDC dc = GetDC(p.hwnd);
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        MenuItem it;
        if (!ItemAt(p.menu, i, &it))
            continue;
        SIZE s {0, 0};
        if (Separator(it)) {
            s = SIZE {0, 8};
        } else if (it.type & MFT_OWNERDRAW) {
            MEASUREITEMSTRUCT mis;
            mis.CtlType = ODT_MENU;
            mis.itemID = it.id;
            mis.itemData = it.data;
            SendMessage(t.owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
            s = SIZE {static_cast<LONG>(std::min<UINT>(mis.itemWidth, 4096)),
                static_cast<LONG>(std::min<UINT>(mis.itemHeight, 1024))};
        } else if ((it.type & MFT_BITMAP) && it.bitmap) {
            BITMAP bm {};
            GetObject(it.bitmap, sizeof bm, &bm);
            s = SIZE {check + bm.bmWidth + 8, bm.bmHeight + 2};
        } else {
            HGDIOBJ old = SelectObject(dc, MenuFont((it.state & MFS_DEFAULT) != 0));
            const SIZE label = Extent(dc, Label(it.text));
            const std::string accel = Accelerator(it.text);
            const SIZE keys = accel.empty() ? SIZE {0, 0} : Extent(dc, accel);
            SelectObject(dc, old);
            s.cx = check + label.cx + (keys.cx ? 24 + keys.cx : 0) + 20;
            s.cy = std::max<LONG>(label.cy + 6, GetSystemMetrics(SM_CYMENUCHECK) + 6);
        }
        sizes[static_cast<std::size_t>(i)] = s;
        widest = std::max<int>(widest, s.cx);
    }
    ReleaseDC(p.hwnd, dc);
    p.items.assign(static_cast<std::size_t>(count), RECT {});
    int y = kPad;
    for (int i = 0; i < count; ++i) {
        const SIZE s = sizes[static_cast<std::size_t>(i)];
        p.items[static_cast<std::size_t>(i)] = RECT {kPad, y, kPad + widest, y + s.cy};
        y += s.cy;
    }
    return SIZE {widest + 2 * kPad + 2, y + kPad + 2};
}

void DrawGlyph(HDC dc, const RECT& r, const char* glyph, COLORREF colour)
{
    HGDIOBJ old = SelectObject(dc, GlyphFont());
    SetTextColor(dc, colour);
    RECT box = r;
    DrawText(dc, glyph, 1, &box, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    SelectObject(dc, old);
}

void PaintItem(Popup& p, HDC dc, int i)
{
    MenuItem it;
    if (!ItemAt(p.menu, i, &it))
        return;
    const RECT r = p.items[static_cast<std::size_t>(i)];
    const bool selected = i == p.selected;
    if (Separator(it)) {
        FillRect(dc, &r, GetSysColorBrush(COLOR_MENU));
        RECT line {r.left + 1, (r.top + r.bottom) / 2 - 1, r.right - 1, (r.top + r.bottom) / 2 + 1};
        DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
        return;
    }
    if (it.type & MFT_OWNERDRAW) {
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_MENU;
        dis.itemID = it.id;
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (selected ? ODS_SELECTED : 0) | ((it.state & MF_GRAYED) ? ODS_GRAYED : 0)
            | ((it.state & MF_DISABLED) ? ODS_DISABLED : 0) | ((it.state & MFS_CHECKED) ? ODS_CHECKED : 0)
            | ((it.state & MFS_DEFAULT) ? ODS_DEFAULT : 0);
        dis.hwndItem = reinterpret_cast<HWND>(p.menu);
        dis.hDC = dc;
        dis.rcItem = r;
        dis.itemData = it.data;
        SendMessage(p.tracking->owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    FillRect(dc, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
    const COLORREF text
        = Disabled(it) ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    SetBkMode(dc, TRANSPARENT);
    const int check = GetSystemMetrics(SM_CXMENUCHECK) + 4;
    RECT mark {r.left, r.top, r.left + check, r.bottom};
    HBITMAP own = (it.state & MFS_CHECKED) ? it.checked : it.unchecked;
    if (own) {
        BITMAP bm {};
        GetObject(own, sizeof bm, &bm);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, own);
        BitBlt(dc, mark.left + (check - bm.bmWidth) / 2, r.top + (r.bottom - r.top - bm.bmHeight) / 2, bm.bmWidth,
            bm.bmHeight, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    } else if (it.state & MFS_CHECKED) {
        DrawGlyph(dc, mark, (it.type & MFT_RADIOCHECK) ? "h" : "a", text);
    }
    if ((it.type & MFT_BITMAP) && it.bitmap) {
        BITMAP bm {};
        GetObject(it.bitmap, sizeof bm, &bm);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, it.bitmap);
        BitBlt(dc, r.left + check, r.top + 1, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    } else {
        HGDIOBJ old = SelectObject(dc, MenuFont((it.state & MFS_DEFAULT) != 0));
        SetTextColor(dc, text);
        RECT label {r.left + check, r.top, r.right - 16, r.bottom};
        const std::string l = Label(it.text), a = Accelerator(it.text);
        DrawText(dc, l.c_str(), static_cast<int>(l.size()), &label, DT_SINGLELINE | DT_VCENTER);
        if (!a.empty())
            DrawText(dc, a.c_str(), static_cast<int>(a.size()), &label, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
        SelectObject(dc, old);
    }
    if (it.sub)
        DrawGlyph(dc, RECT {r.right - 16, r.top, r.right, r.bottom}, "8", text);
}

void Notify(Tracking& t, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (t.notify && IsWindow(t.owner))
        SendMessage(t.owner, msg, wParam, lParam);
}

void Select(Popup& p, int position)
{
    if (position == p.selected)
        return;
    const int previous = p.selected;
    p.selected = position;
    for (int i : {previous, position})
        if (i >= 0 && i < static_cast<int>(p.items.size()))
            InvalidateRect(p.hwnd, &p.items[static_cast<std::size_t>(i)], FALSE);
    MenuItem it;
    if (!ItemAt(p.menu, position, &it))
        return;
    bool system = p.tracking->system;
    UINT flags = MF_HILITE | (it.state & (MF_CHECKED | MF_GRAYED | MF_DISABLED)) | (it.type & MF_OWNERDRAW)
        | (it.sub ? MF_POPUP : 0) | (system ? MF_SYSMENU : 0) | (Separator(it) ? MF_SEPARATOR : 0);
    const UINT id = it.sub ? static_cast<UINT>(position) : it.id;
    Notify(*p.tracking, WM_MENUSELECT, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(flags)),
        reinterpret_cast<LPARAM>(p.menu));
}

LRESULT MenuWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    Popup* p = PopupOf(hwnd);
    switch (msg) {
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case MN_GETHMENU:
        return reinterpret_cast<LRESULT>(p ? p->menu : nullptr);
    case MN_SIZEWINDOW: {
        if (!p)
            return 0;
        const SIZE s = Layout(*p);
        SetWindowPos(hwnd, nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return MAKELRESULT(static_cast<WORD>(s.cx), static_cast<WORD>(s.cy));
    }
    case MN_SELECTITEM:
        if (p)
            Select(*p, static_cast<int>(wParam) < static_cast<int>(p->items.size()) ? static_cast<int>(wParam) : -1);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        SendMessage(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
        // Only the items the update reaches are drawn, so moving the selection redraws two.
        RECT clip;
        const bool clipped = GetClipBox(dc, &clip) != 0;
        if (p)
            for (int i = 0; i < static_cast<int>(p->items.size()); ++i) {
                RECT both;
                if (!clipped || IntersectRect(&both, &clip, &p->items[static_cast<std::size_t>(i)]))
                    PaintItem(*p, dc, i);
            }
        return 0;
    }
    case WM_NCDESTROY:
        if (p && p->hwnd == hwnd)
            p->hwnd = nullptr;
        SetWindowLongPtr(hwnd, 0, 0);
        return DefWindowProc(hwnd, msg, wParam, lParam);
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

void RegisterMenuClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterSystemClasses();
        WNDCLASSEX wc;
        wc.style = CS_SAVEBITS | CS_DBLCLKS;
        wc.lpfnWndProc = MenuWindowProc;
        wc.cbWndExtra = sizeof(void*);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENU + 1));
        wc.lpszClassName = MENU_CLASS;
        RegisterSystemClass(wc, 0x8000);
    });
}

// Places a popup of `size` at the point with the alignment flags, kept on the screen.
POINT Place(POINT at, SIZE size, UINT flags)
{
    if (flags & TPM_RIGHTALIGN)
        at.x -= size.cx;
    else if (flags & TPM_CENTERALIGN)
        at.x -= size.cx / 2;
    if (flags & TPM_BOTTOMALIGN)
        at.y -= size.cy;
    else if (flags & TPM_VCENTERALIGN)
        at.y -= size.cy / 2;
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    at.x = std::max<LONG>(0, std::min<LONG>(at.x, w - size.cx));
    at.y = std::max<LONG>(0, std::min<LONG>(at.y, h - size.cy));
    return at;
}

void Open(Tracking& t, HMENU menu, POINT at, UINT align, int parentPosition)
{
    Notify(t, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
        MAKELPARAM(static_cast<WORD>(parentPosition), t.system ? 1 : 0));
    auto p = std::make_unique<Popup>();
    p->tracking = &t;
    p->menu = menu;
    Popup* raw = p.get();
    t.stack.push_back(std::move(p));
    HWND hwnd = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, MENU_CLASS, "", WS_POPUP | WS_BORDER, at.x, at.y, 1, 1,
        nullptr, nullptr, nullptr, raw);
    if (!hwnd) {
        t.stack.pop_back();
        return;
    }
    raw->hwnd = hwnd;
    SendMessage(hwnd, MN_SIZEWINDOW, 1, 0);
    RECT r;
    GetWindowRect(hwnd, &r);
    const SIZE size {r.right - r.left, r.bottom - r.top};
    POINT place = Place(at, size, align);
    if (t.stack.size() > 1 && place.x < at.x) {
        // A submenu that does not fit at the right opens at the left of its parent.
        RECT parent;
        GetWindowRect(t.stack[t.stack.size() - 2]->hwnd, &parent);
        place.x = std::max<LONG>(0, parent.left - size.cx + 3);
    }
    SetWindowPos(hwnd, HWND_TOPMOST, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(hwnd, SW_SHOWNA);
    UpdateWindow(hwnd);
}

void CloseFrom(Tracking& t, std::size_t level)
{
    while (t.stack.size() > level) {
        std::unique_ptr<Popup> p = std::move(t.stack.back());
        t.stack.pop_back();
        if (p->hwnd && IsWindow(p->hwnd)) {
            ShowWindow(p->hwnd, SW_HIDE);
            DestroyWindow(p->hwnd);
        }
        if (!t.stack.empty())
            InvalidateRect(t.stack.back()->hwnd, nullptr, FALSE);
    }
}

void OpenSubmenu(Tracking& t, std::size_t level, bool selectFirst);
void SelectFirst(Popup& p);

// Acts on an item as Enter or a click does: opens its submenu or ends the loop with its command.
void Activate(Tracking& t, std::size_t level, int position)
{
    Popup& p = *t.stack[level];
    MenuItem it;
    if (!ItemAt(p.menu, position, &it) || Separator(it))
        return;
    SendMessage(p.hwnd, MN_SELECTITEM, static_cast<WPARAM>(position), 0);
    if (it.sub) {
        if (!Disabled(it) && (t.stack.size() == level + 1))
            OpenSubmenu(t, level, true);
        return;
    }
    t.done = true;
    t.chosen = !Disabled(it);
    t.command = it.id;
}

void OpenSubmenu(Tracking& t, std::size_t level, bool selectFirst)
{
    Popup& p = *t.stack[level];
    MenuItem it;
    if (!ItemAt(p.menu, p.selected, &it) || !it.sub || Disabled(it) || !IsMenu(it.sub))
        return;
    CloseFrom(t, level + 1);
    RECT r = p.items[static_cast<std::size_t>(p.selected)];
    POINT at {r.right, r.top - kPad - 1};
    ClientToScreen(p.hwnd, &at);
    Open(t, it.sub, at, TPM_LEFTALIGN | TPM_TOPALIGN, p.selected);
    if (selectFirst && t.stack.size() == level + 2)
        SelectFirst(*t.stack.back());
}

void Step(Popup& p, int direction)
{
    const int n = static_cast<int>(p.items.size());
    if (n == 0)
        return;
    int i = p.selected;
    for (int tries = 0; tries < n; ++tries) {
        i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
        MenuItem it;
        if (ItemAt(p.menu, i, &it) && !Separator(it)) {
            SendMessage(p.hwnd, MN_SELECTITEM, static_cast<WPARAM>(i), 0);
            return;
        }
    }
}

// The menu bar's part of the loop: highlighting a bar item, opening its popup below it and
// moving along the bar.
void BarSelect(Tracking& t, int position)
{
    if (!t.bar || position == t.barSelected)
        return;
    t.barSelected = position;
    {
        MenuLock lock(Menus().mutex);
        Menus().barSelection[t.bar] = position;
    }
    if (HDC dc = GetWindowDC(t.bar)) {
        PaintMenuBar(t.bar, dc);
        ReleaseDC(t.bar, dc);
    }
    MenuItem it;
    if (!ItemAt(t.barMenu, position, &it))
        return;
    const UINT flags
        = MF_HILITE | (it.state & (MF_GRAYED | MF_DISABLED)) | (it.type & MF_OWNERDRAW) | (it.sub ? MF_POPUP : 0);
    const UINT id = it.sub ? static_cast<UINT>(position) : it.id;
    Notify(t, WM_MENUSELECT, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(flags)),
        reinterpret_cast<LPARAM>(t.barMenu));
}

void SelectFirst(Popup& p)
{
    for (int i = 0; i < static_cast<int>(p.items.size()); ++i) {
        MenuItem s;
        if (ItemAt(p.menu, i, &s) && !Separator(s)) {
            SendMessage(p.hwnd, MN_SELECTITEM, static_cast<WPARAM>(i), 0);
            return;
        }
    }
}

void BarOpen(Tracking& t, bool selectFirst)
{
    CloseFrom(t, 0);
    MenuItem it;
    MenuBar bar;
    RECT window;
    if (!ItemAt(t.barMenu, t.barSelected, &it) || !it.sub || Disabled(it) || !IsMenu(it.sub)
        || !LayoutMenuBar(t.bar, &bar) || static_cast<std::size_t>(t.barSelected) >= bar.items.size()
        || !GetWindowRect(t.bar, &window))
        return;
    const RECT& r = bar.items[static_cast<std::size_t>(t.barSelected)];
    Open(t, it.sub, POINT {window.left + r.left, window.top + r.bottom}, TPM_LEFTALIGN | TPM_TOPALIGN, t.barSelected);
    if (selectFirst && !t.stack.empty())
        SelectFirst(*t.stack.back());
}

// Acts on a bar item as Enter, a mnemonic or a click does.
void BarActivate(Tracking& t, int position)
{
    MenuItem it;
    if (!ItemAt(t.barMenu, position, &it) || Separator(it))
        return;
    BarSelect(t, position);
    if (it.sub) {
        BarOpen(t, true);
        return;
    }
    if (Disabled(it))
        return;
    t.done = true;
    t.chosen = true;
    t.command = it.id;
}

void BarStep(Tracking& t, int direction, bool open)
{
    const int n = ItemCount(t.barMenu);
    int i = t.barSelected;
    for (int tries = 0; tries < n; ++tries) {
        i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
        MenuItem it;
        if (ItemAt(t.barMenu, i, &it) && !Separator(it)) {
            BarSelect(t, i);
            if (open)
                BarOpen(t, true);
            return;
        }
    }
}

// Keys while only the bar is highlighted, no popup open.
void OnBarKey(Tracking& t, const MSG& msg)
{
    switch (msg.wParam) {
    case VK_LEFT:
        BarStep(t, -1, false);
        break;
    case VK_RIGHT:
        BarStep(t, 1, false);
        break;
    case VK_DOWN:
    case VK_UP:
    case VK_RETURN: {
        MenuItem it;
        if (!ItemAt(t.barMenu, t.barSelected, &it))
            break;
        if (it.sub)
            BarOpen(t, true);
        else if (msg.wParam == VK_RETURN)
            BarActivate(t, t.barSelected);
        break;
    }
    case VK_ESCAPE:
    case VK_MENU:
    case VK_F10:
        t.done = true;
        break;
    default:
        break;
    }
}

void OnKey(Tracking& t, const MSG& msg)
{
    if (t.stack.empty()) {
        OnBarKey(t, msg);
        return;
    }
    const std::size_t level = t.stack.size() - 1;
    Popup& p = *t.stack[level];
    switch (msg.wParam) {
    case VK_DOWN:
        Step(p, 1);
        break;
    case VK_UP:
        Step(p, -1);
        break;
    case VK_HOME:
        p.selected = -1;
        Step(p, 1);
        break;
    case VK_END:
        p.selected = -1;
        Step(p, -1);
        break;
    case VK_RIGHT: {
        const std::size_t before = t.stack.size();
        OpenSubmenu(t, level, true);
        // An item without a submenu moves on to the next popup of the bar.
        if (t.stack.size() == before && t.bar)
            BarStep(t, 1, true);
        break;
    }
    case VK_LEFT:
        if (level > 0)
            CloseFrom(t, level);
        else if (t.bar)
            BarStep(t, -1, true);
        break;
    case VK_ESCAPE:
        // Escape closes one level; from the bar's popup it goes back to the bar alone.
        if (level > 0 || t.bar)
            CloseFrom(t, level);
        else
            t.done = true;
        break;
    case VK_RETURN:
        if (p.selected >= 0)
            Activate(t, level, p.selected);
        break;
    case VK_MENU:
    case VK_F10:
        t.done = true;
        break;
    default:
        break;
    }
}

void OnBarChar(Tracking& t, const MSG& msg)
{
    const int wanted = std::tolower(static_cast<int>(msg.wParam & 0xFF));
    for (int i = 0; i < ItemCount(t.barMenu); ++i) {
        MenuItem it;
        if (ItemAt(t.barMenu, i, &it) && !Separator(it) && !(it.type & MFT_OWNERDRAW) && Mnemonic(it.text) == wanted) {
            BarActivate(t, i);
            return;
        }
    }
}

void OnChar(Tracking& t, const MSG& msg)
{
    if (t.stack.empty()) {
        OnBarChar(t, msg);
        return;
    }
    const std::size_t level = t.stack.size() - 1;
    Popup& p = *t.stack[level];
    const int wanted = std::tolower(static_cast<int>(msg.wParam & 0xFF));
    std::vector<int> matches;
    for (int i = 0; i < static_cast<int>(p.items.size()); ++i) {
        MenuItem it;
        if (ItemAt(p.menu, i, &it) && !Separator(it) && !(it.type & MFT_OWNERDRAW) && Mnemonic(it.text) == wanted)
            matches.push_back(i);
    }
    if (matches.size() == 1) {
        MenuItem it;
        if (ItemAt(p.menu, matches[0], &it) && Disabled(it) && !it.sub)
            SendMessage(p.hwnd, MN_SELECTITEM, static_cast<WPARAM>(matches[0]), 0);
        else
            Activate(t, level, matches[0]);
        return;
    }
    if (matches.size() > 1) {
        auto next = std::upper_bound(matches.begin(), matches.end(), p.selected);
        SendMessage(p.hwnd, MN_SELECTITEM, static_cast<WPARAM>(next == matches.end() ? matches[0] : *next), 0);
        return;
    }
    const LRESULT answer = SendMessage(t.owner, WM_MENUCHAR,
        MAKEWPARAM(static_cast<WORD>(msg.wParam), t.system ? MF_SYSMENU : MF_POPUP), reinterpret_cast<LPARAM>(p.menu));
    const int position = LOWORD(answer);
    if (HIWORD(answer) == MNC_EXECUTE)
        Activate(t, level, position);
    else if (HIWORD(answer) == MNC_SELECT && position < static_cast<int>(p.items.size()))
        SendMessage(p.hwnd, MN_SELECTITEM, static_cast<WPARAM>(position), 0);
    else if (HIWORD(answer) == MNC_CLOSE)
        t.done = true;
}

// The popup (deepest first) and item under a screen point; false when it is on no popup.
bool HitPopup(Tracking& t, POINT pt, std::size_t* level, int* position)
{
    for (std::size_t l = t.stack.size(); l-- > 0;) {
        Popup& p = *t.stack[l];
        RECT r;
        if (!p.hwnd || !GetWindowRect(p.hwnd, &r) || !PtInRect(&r, pt))
            continue;
        *level = l;
        *position = -1;
        POINT c = pt;
        ScreenToClient(p.hwnd, &c);
        for (int i = 0; i < static_cast<int>(p.items.size()); ++i)
            if (PtInRect(&p.items[static_cast<std::size_t>(i)], c))
                *position = i;
        return true;
    }
    return false;
}

bool IsMouse(UINT m)
{
    return (m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK) || (m >= WM_NCMOUSEMOVE && m <= kNcLastMouse);
}

// The pointer on the bar: pointing at another item moves the open popup there, a press on the
// open item closes the menu, a release on an item without a popup chooses it.
void OnBarMouse(Tracking& t, UINT m, bool down, bool up, int position)
{
    MenuItem it;
    if (!ItemAt(t.barMenu, position, &it) || Separator(it))
        return;
    const bool held = (GetKeyState(VK_LBUTTON) & 0x8000) != 0;
    if (down && position == t.barSelected && !t.stack.empty()) {
        t.done = true;
        return;
    }
    if (m == WM_MOUSEMOVE || down) {
        if (position == t.barSelected && !down)
            return;
        const bool open = down || held || !t.stack.empty();
        BarSelect(t, position);
        if (open)
            BarOpen(t, false);
        else
            CloseFrom(t, 0);
        return;
    }
    if (up && position == t.barSelected && !it.sub && !Disabled(it))
        BarActivate(t, position);
}

void OnMouse(Tracking& t, const MSG& msg)
{
    UINT m = msg.message;
    if (m >= WM_NCMOUSEMOVE && m <= kNcLastMouse)
        m = m - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
    const bool right = (t.flags & TPM_RIGHTBUTTON) != 0;
    const bool down = m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK || m == WM_MBUTTONDOWN
        || ((m == WM_RBUTTONDOWN || m == WM_RBUTTONDBLCLK));
    const bool up = m == WM_LBUTTONUP || (right && m == WM_RBUTTONUP);
    std::size_t level = 0;
    int position = -1;
    const bool onMenu = HitPopup(t, msg.pt, &level, &position);
    if (!onMenu) {
        const int barItem = t.bar ? MenuBarItemAt(t.bar, msg.pt) : -1;
        if (barItem >= 0)
            OnBarMouse(t, m, down, up, barItem);
        else if (down)
            t.done = true;  // a click elsewhere dismisses the menu
        return;
    }
    if (position < 0)
        return;
    Popup& p = *t.stack[level];
    MenuItem it;
    if (!ItemAt(p.menu, position, &it))
        return;
    if (m == WM_MOUSEMOVE || down) {
        if (position != p.selected || t.stack.size() > level + 1) {
            MenuItem open;
            const bool keep = t.stack.size() > level + 1 && position == p.selected;
            if (!keep)
                CloseFrom(t, level + 1);
            SendMessage(p.hwnd, MN_SELECTITEM, static_cast<WPARAM>(position), 0);
            if (it.sub && !keep)
                OpenSubmenu(t, level, false);
        }
        return;
    }
    // A click on a disabled item or a separator leaves the menu open.
    if (up && !it.sub && !Separator(it) && !Disabled(it))
        Activate(t, level, position);
}

// The modal loop shared by popup menus and the menu bar: it owns the keyboard and the pointer
// until a command is chosen or the menu is dismissed.
void RunLoop(Tracking& t)
{
    t.captured = t.bar ? t.bar : (t.stack.empty() ? nullptr : t.stack[0]->hwnd);
    if (t.captured)
        SetCapture(t.captured);
    while (!t.done && (!t.stack.empty() || t.bar) && IsWindow(t.owner)) {
        MSG msg;
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The owner may run idle work (and tests drive the menu from here).
            HWND shown = t.stack.empty() ? nullptr : t.stack[0]->hwnd;
            SendMessage(t.owner, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(shown));
            if (!t.done && !PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE))
                WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (CallHooks(WH_MSGFILTER, static_cast<int>(MSGF_MENU), 0, reinterpret_cast<LPARAM>(&msg)) != 0)
            continue;
        if (IsMouse(msg.message)) {
            OnMouse(t, msg);
        } else if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
            TranslateMessage(&msg);
            OnKey(t, msg);
        } else if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
            OnChar(t, msg);
        } else if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) {
            // The menu owns the keyboard while it is open.
        } else {
            DispatchMessage(&msg);
        }
    }
    if (t.captured && GetCapture() == t.captured)
        ReleaseCapture();
    CloseFrom(t, 0);
}

UINT Track(HMENU menu, UINT flags, POINT at, HWND owner, bool system)
{
    Tracking t;
    t.owner = owner;
    t.flags = flags;
    t.system = system;
    t.notify = !(flags & TPM_NONOTIFY);
    current = &t;
    Notify(t, WM_ENTERMENULOOP, TRUE, 0);
    Notify(t, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    Open(t, menu, at, flags, 0);
    RunLoop(t);
    Notify(t, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    Notify(t, WM_EXITMENULOOP, TRUE, 0);
    current = nullptr;
    return t.chosen ? t.command : 0;
}

}  // namespace

namespace ui::detail {

void TrackSystemMenu(HWND hwnd)
{
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    if (!menu)
        return;
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    const bool min = IsIconic(hwnd) != FALSE, max = IsZoomed(hwnd) != FALSE;
    auto enable = [&](UINT cmd, bool on) { EnableMenuItem(menu, cmd, on ? MF_ENABLED : MF_GRAYED); };
    enable(SC_RESTORE, min || max);
    enable(SC_MOVE, !max);
    enable(SC_SIZE, (style & WS_THICKFRAME) && !min && !max);
    enable(SC_MINIMIZE, (style & WS_MINIMIZEBOX) && !min);
    enable(SC_MAXIMIZE, (style & WS_MAXIMIZEBOX) && !max);
    RECT r;
    GetWindowRect(hwnd, &r);
    POINT client {0, 0};
    ClientToScreen(hwnd, &client);
    POINT at {r.left + (client.x - r.left), client.y - (GetMenu(hwnd) ? GetSystemMetrics(SM_CYMENU) : 0)};
    if (current) {
        SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
        return;
    }
    RegisterMenuClass();
    const UINT command = Track(menu, TPM_LEFTALIGN | TPM_TOPALIGN, at, hwnd, true);
    if (command)
        PostMessage(hwnd, WM_SYSCOMMAND, command, 0);
}

void TrackMenuBar(HWND hwnd, int key, POINT at)
{
    HMENU menu = GetMenu(hwnd);
    MenuBar bar;
    if (!menu || current || !IsWindowVisible(hwnd) || !LayoutMenuBar(hwnd, &bar) || bar.items.empty())
        return;
    int start = -1;
    if (key > 0) {
        const int wanted = std::tolower(key & 0xFF);
        for (int i = 0; i < static_cast<int>(bar.items.size()) && start < 0; ++i) {
            MenuItem it;
            if (ItemAt(menu, i, &it) && !Separator(it) && !(it.type & MFT_OWNERDRAW) && Mnemonic(it.text) == wanted)
                start = i;
        }
        if (start < 0)
            return;
    } else if (key < 0 && (start = MenuBarItemAt(hwnd, at)) < 0) {
        return;
    }
    RegisterMenuClass();
    Tracking t;
    t.owner = hwnd;
    t.bar = hwnd;
    t.barMenu = menu;
    current = &t;
    Notify(t, WM_ENTERMENULOOP, FALSE, 0);
    Notify(t, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    if (key == 0) {
        BarStep(t, 1, false);
    } else if (key > 0) {
        BarActivate(t, start);
    } else {
        BarSelect(t, start);
        BarOpen(t, false);
    }
    if (!t.done)
        RunLoop(t);
    {
        MenuLock lock(Menus().mutex);
        Menus().barSelection.erase(hwnd);
    }
    if (IsWindow(hwnd))
        if (HDC dc = GetWindowDC(hwnd)) {
            PaintMenuBar(hwnd, dc);
            ReleaseDC(hwnd, dc);
        }
    Notify(t, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    Notify(t, WM_EXITMENULOOP, FALSE, 0);
    current = nullptr;
    if (t.chosen)
        PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(t.command), 0), 0);
}

}  // namespace ui::detail

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (current) {
        SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
        return FALSE;
    }
    bool system;
    {
        MenuLock lock(Menus().mutex);
        system = FindMenu(menu)->system;
    }
    RegisterMenuClass();
    const UINT command = Track(menu, flags, POINT {x, y}, owner, system);
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(command);
    if (command)
        PostMessage(owner, system ? WM_SYSCOMMAND : WM_COMMAND,
            system ? command : MAKEWPARAM(static_cast<WORD>(command), 0), 0);
    return TRUE;
}

BOOL EndMenu()
{
    if (!current)
        return FALSE;
    current->done = true;
    return TRUE;
}

BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT position, RECT* rect)
{
    if (!rect)
        return FALSE;
    MenuBar bar;
    RECT window;
    if (hwnd && menu && GetMenu(hwnd) == menu && LayoutMenuBar(hwnd, &bar) && position < bar.items.size()
        && GetWindowRect(hwnd, &window)) {
        *rect = bar.items[position];
        OffsetRect(rect, window.left, window.top);
        return TRUE;
    }
    if (!current)
        return FALSE;
    for (auto& p : current->stack)
        if (p->menu == menu && p->hwnd && position < p->items.size()) {
            RECT r = p->items[position];
            POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
            MapWindowPoints(p->hwnd, nullptr, corners, 2);
            *rect = RECT {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
            return TRUE;
        }
    return FALSE;
}
