// The default window procedure: text, hit testing over the frame and the window region, the
// caption move loop, system commands, activation, printing and the default paint cycle.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ui/controls/control.h"
#include "platform/ui/internal.h"
#include "platform/ui/menu_internal.h"

namespace ui::detail {

LRESULT DefaultHitTest(HWND hwnd, POINT pt)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w)
        return HTERROR;
    const RECT r = ScreenRect(*w);
    if (!PtInRect(&r, pt))
        return HTNOWHERE;
    if (w->windowRegion && !w->windowRegion->Contains(pt.x - r.left, pt.y - r.top))
        return HTNOWHERE;
    const POINT origin = ClientOrigin(*w);
    const RECT client {origin.x, origin.y, origin.x + (w->client.right - w->client.left),
        origin.y + (w->client.bottom - w->client.top)};
    if (PtInRect(&client, pt))
        return HTCLIENT;
    const DWORD style = w->style;
    // Sizing border of a thick frame.
    if (style & WS_THICKFRAME) {
        const int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
        const bool left = pt.x < r.left + fx, right = pt.x >= r.right - fx;
        const bool top = pt.y < r.top + fy, bottom = pt.y >= r.bottom - fy;
        if (top && left)
            return HTTOPLEFT;
        if (top && right)
            return HTTOPRIGHT;
        if (bottom && left)
            return HTBOTTOMLEFT;
        if (bottom && right)
            return HTBOTTOMRIGHT;
        if (left)
            return HTLEFT;
        if (right)
            return HTRIGHT;
        if (top)
            return HTTOP;
        if (bottom)
            return HTBOTTOM;
    }
    if ((style & WS_CAPTION) == WS_CAPTION) {
        const int captionTop
            = client.top - GetSystemMetrics(SM_CYCAPTION) - (w->menu ? GetSystemMetrics(SM_CYMENU) : 0);
        const int captionBottom = captionTop + GetSystemMetrics(SM_CYCAPTION);
        if (pt.y >= captionTop && pt.y < captionBottom) {
            const int button = GetSystemMetrics(SM_CYCAPTION) - 2;
            if ((style & WS_SYSMENU) && pt.x >= client.right - button)
                return HTCLOSE;
            if ((style & WS_SYSMENU) && pt.x < client.left + button)
                return HTSYSMENU;
            return HTCAPTION;
        }
    }
    if (w->menu && !(style & WS_CHILD) && pt.y >= client.top - GetSystemMetrics(SM_CYMENU) && pt.y < client.top
        && pt.x >= client.left)
        return HTMENU;
    if ((style & WS_VSCROLL) && pt.x >= client.right && pt.y >= client.top && pt.y < client.bottom)
        return HTVSCROLL;
    if ((style & WS_HSCROLL) && pt.y >= client.bottom && pt.x >= client.left && pt.x < client.right)
        return HTHSCROLL;
    return HTBORDER;
}

void RunMoveLoop(HWND hwnd, WPARAM command, POINT start)
{
    if (CallHooks(WH_CBT, HCBT_MOVESIZE, reinterpret_cast<WPARAM>(hwnd), 0) != 0)
        return;
    // A top-level window dragged with the mouse is moved by the desktop's window manager where
    // there is one, so the drag follows the desktop's rules (edges, work area, other screens).
    if (!(GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) && (GetAsyncKeyState(VK_LBUTTON) & 0x8000))
        if (auto backend = ui::GetDesktopBackend(); backend && backend->BeginMoveSize(hwnd, command, start))
            return;
    RECT startRect;
    GetWindowRect(hwnd, &startRect);
    HWND parent = GetAncestor(hwnd, GA_PARENT);
    const bool child = (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) != 0;
    SetCapture(hwnd);
    SendMessage(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    const bool sizing = (command & 0xFFF0) == SC_SIZE;
    const int edge = static_cast<int>(command & 0x000F);
    MSG msg;
    while (IsWindow(hwnd) && GetCapture() == hwnd) {
        if (!GetMessage(&msg, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            SetWindowPos(hwnd, nullptr, startRect.left, startRect.top, startRect.right - startRect.left,
                startRect.bottom - startRect.top, SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
        if (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP)
            break;
        if (msg.message != WM_MOUSEMOVE && msg.message != WM_NCMOUSEMOVE) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
            continue;
        }
        const int dx = msg.pt.x - start.x, dy = msg.pt.y - start.y;
        RECT r = startRect;
        if (!sizing) {
            OffsetRect(&r, dx, dy);
            SendMessage(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
        } else {
            // Edge codes follow the WMSZ_ numbering: 1 left, 2 right, 3 top, 6 bottom and sums.
            if (edge == 1 || edge == 4 || edge == 7)
                r.left += dx;
            if (edge == 2 || edge == 5 || edge == 8)
                r.right += dx;
            if (edge == 3 || edge == 4 || edge == 5)
                r.top += dy;
            if (edge == 6 || edge == 7 || edge == 8)
                r.bottom += dy;
            SendMessage(hwnd, WM_SIZING, static_cast<WPARAM>(edge), reinterpret_cast<LPARAM>(&r));
        }
        POINT topLeft {r.left, r.top};
        if (child && parent)
            ScreenToClient(parent, &topLeft);
        SetWindowPos(hwnd, nullptr, topLeft.x, topLeft.y, r.right - r.left, r.bottom - r.top,
            SWP_NOZORDER | SWP_NOACTIVATE | (sizing ? 0 : SWP_NOSIZE));
    }
    if (GetCapture() == hwnd)
        ReleaseCapture();
    SendMessage(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

namespace {

// A caption button: a raised box with its Marlett symbol.
void PaintCaptionButton(HDC dc, RECT box, char symbol)
{
    FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &box, EDGE_RAISED, BF_RECT);
    static HFONT glyphs
        = CreateFont(-(box.bottom - box.top - 6), 0, 0, 0, FW_NORMAL, 0, 0, 0, 2, 0, 0, 0, 0, "Marlett");
    HGDIOBJ old = SelectObject(dc, glyphs);
    const int mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF colour = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    const char text[2] = {symbol, 0};
    DrawText(dc, text, 1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetTextColor(dc, colour);
    SetBkMode(dc, mode);
    SelectObject(dc, old);
}

}  // namespace

// The frame as the window's styles ask: the outer frame (WS_BORDER, WS_DLGFRAME, WS_THICKFRAME),
// the caption with its icon, title and buttons in the active or inactive colours, and the edges
// around the client area (WS_EX_CLIENTEDGE sunken, WS_EX_STATICEDGE thin), in the system colours.
// The menu bar and the scroll bars are drawn by their own code.
void PaintNonClient(HWND hwnd)
{
    DWORD style, exStyle;
    RECT client, window;
    bool active, hasMenu;
    std::string title;
    {
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        if (!w)
            return;
        style = w->style;
        exStyle = w->exStyle;
        client = w->client;
        window = RECT {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        active = w->ncActive;
        hasMenu = w->menu != nullptr && !(style & WS_CHILD);
        title = w->text;
    }
    const bool caption = (style & WS_CAPTION) == WS_CAPTION;
    const bool dialogFrame = (style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME);
    if (!caption && !dialogFrame && !(style & (WS_BORDER | WS_THICKFRAME))
        && !(exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)))
        return;
    HDC dc = GetWindowDC(hwnd);
    if (!dc)
        return;
    // What lies inside the edges: the client area and its scroll bars.
    RECT inner = client;
    if (style & WS_VSCROLL)
        inner.right += GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL)
        inner.bottom += GetSystemMetrics(SM_CYHSCROLL);
    RECT outer = window;
    const int saved = SaveDC(dc);
    ExcludeClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
    if (style & WS_THICKFRAME || dialogFrame) {
        DrawEdge(dc, &outer, EDGE_RAISED, BF_RECT | BF_ADJUST);
        const int n = GetSystemMetrics((style & WS_THICKFRAME) ? SM_CXFRAME : SM_CXDLGFRAME) - 2;
        const int border
            = (style & WS_THICKFRAME) ? (active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER) : COLOR_BTNFACE;
        FillRect(dc, &outer, GetSysColorBrush(border));
        InflateRect(&outer, -n, -n);
    } else if (style & WS_BORDER) {
        FrameRect(dc, &outer, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&outer, -1, -1);
    }
    // Between the frame and the edges (the caption's and the menu's rows are drawn over).
    FillRect(dc, &outer, GetSysColorBrush(COLOR_BTNFACE));
    if (caption) {
        const bool tool = (exStyle & WS_EX_TOOLWINDOW) != 0;
        const int height = GetSystemMetrics(tool ? SM_CYSMCAPTION : SM_CYCAPTION);
        const int top = client.top - height - (hasMenu ? GetSystemMetrics(SM_CYMENU) : 0);
        RECT bar {outer.left, top, outer.right, top + height};
        FillRect(dc, &bar, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        int textLeft = bar.left + 4;
        int textRight = bar.right - 2;
        if (style & WS_SYSMENU) {
            const int size = height - 4;
            RECT box {bar.right - 2 - size, bar.top + 2, bar.right - 2, bar.top + 2 + size};
            PaintCaptionButton(dc, box, 'r');
            textRight = box.left - 2;
            if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
                OffsetRect(&box, -(size + 2), 0);
                PaintCaptionButton(dc, box, IsZoomed(hwnd) ? '2' : '1');
                OffsetRect(&box, -size, 0);
                PaintCaptionButton(dc, box, '0');
                textRight = box.left - 2;
            }
            if (!tool) {
                // The icons WM_SETICON keeps, then the class icon.
                HICON icon = static_cast<HICON>(GetProp(hwnd, "korvelav.icon.small"));
                if (!icon)
                    icon = static_cast<HICON>(GetProp(hwnd, "korvelav.icon.big"));
                if (!icon)
                    icon = reinterpret_cast<HICON>(GetClassLongPtr(hwnd, GCLP_HICON));
                if (icon) {
                    const int s = std::min(16, height - 4);
                    DrawIconEx(dc, bar.left + 2, bar.top + (height - s) / 2, icon, s, s, 0, nullptr, DI_NORMAL);
                    textLeft = bar.left + 2 + s + 4;
                }
            }
        }
        NONCLIENTMETRICS metrics {};
        SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        HFONT font = CreateFontIndirect(tool ? &metrics.lfSmCaptionFont : &metrics.lfCaptionFont);
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        RECT text {textLeft, bar.top, std::max(textLeft, textRight), bar.bottom};
        DrawText(dc, title.c_str(), static_cast<int>(title.size()), &text,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
    RestoreDC(dc, saved);
    // The edges, from the inside out.
    RECT edge = inner;
    if (exStyle & WS_EX_CLIENTEDGE) {
        InflateRect(&edge, GetSystemMetrics(SM_CXEDGE), GetSystemMetrics(SM_CYEDGE));
        DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    }
    if (exStyle & WS_EX_STATICEDGE) {
        InflateRect(&edge, 1, 1);
        DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
    }
    ReleaseDC(hwnd, dc);
}

}  // namespace ui::detail

using namespace ui::detail;

namespace {

int SizeCommandEdge(LRESULT hit)
{
    switch (hit) {
    case HTLEFT:
        return 1;
    case HTRIGHT:
        return 2;
    case HTTOP:
        return 3;
    case HTTOPLEFT:
        return 4;
    case HTTOPRIGHT:
        return 5;
    case HTBOTTOM:
        return 6;
    case HTBOTTOMLEFT:
        return 7;
    case HTBOTTOMRIGHT:
        return 8;
    default:
        return 0;
    }
}

bool IsChildWindow(HWND hwnd) { return (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) != 0; }

constexpr UINT kContextMenu = 0x007B;  // WM_CONTEXTMENU

}  // namespace

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Desktop& d = D();
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
            Lock lock(d.mutex);
            if (Window* w = Find(hwnd))
                w->text = cs->lpszName;
        }
        return TRUE;
    }
    case WM_NCCALCSIZE: {
        Lock lock(d.mutex);
        Window* w = Find(hwnd);
        if (!w || !lParam)
            return 0;
        RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
        const RECT window = *r;
        const RECT c = DefaultClientRect(w->style, w->exStyle, window, w->menu != nullptr);
        *r = RECT {window.left + c.left, window.top + c.top, window.left + c.right, window.top + c.bottom};
        return 0;
    }
    case WM_NCHITTEST:
        return DefaultHitTest(hwnd, POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_SETTEXT: {
        Lock lock(d.mutex);
        Window* w = Find(hwnd);
        if (!w)
            return FALSE;
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        w->paintFrame = true;
        NotePaint(*w);
        return TRUE;
    }
    case WM_GETTEXT: {
        Lock lock(d.mutex);
        Window* w = Find(hwnd);
        auto* out = reinterpret_cast<char*>(lParam);
        if (!w || !out || wParam == 0)
            return 0;
        std::size_t n = std::min(w->text.size(), static_cast<std::size_t>(wParam - 1));
        // Never cut a UTF-8 sequence in half.
        while (n > 0 && n < w->text.size() && (static_cast<unsigned char>(w->text[n]) & 0xC0) == 0x80)
            --n;
        std::memcpy(out, w->text.data(), n);
        out[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        Lock lock(d.mutex);
        Window* w = Find(hwnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        constexpr UINT kNoClientSize = 0x0800, kNoClientMove = 0x1000;
        if (!pos)
            return 0;
        if (!(pos->flags & kNoClientMove)) {
            POINT origin;
            {
                Lock lock(d.mutex);
                Window* w = Find(hwnd);
                if (!w)
                    return 0;
                origin = POINT {w->rect.left + w->client.left, w->rect.top + w->client.top};
            }
            SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
        }
        if (!(pos->flags & kNoClientSize)) {
            RECT c;
            GetClientRect(hwnd, &c);
            const WPARAM kind = IsIconic(hwnd) ? SIZE_MINIMIZED : IsZoomed(hwnd) ? SIZE_MAXIMIZED : SIZE_RESTORED;
            SendMessage(hwnd, WM_SIZE, kind, MAKELPARAM(static_cast<WORD>(c.right), static_cast<WORD>(c.bottom)));
        }
        return 0;
    }
    case WM_MOUSEACTIVATE: {
        if (IsChildWindow(hwnd)) {
            if (HWND parent = GetParent(hwnd)) {
                const LRESULT r = SendMessage(parent, WM_MOUSEACTIVATE, wParam, lParam);
                if (r)
                    return r;
            }
        }
        return (GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE) ? MA_NOACTIVATE : MA_ACTIVATE;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
            HWND focus = GetFocus();
            if (!focus || (focus != hwnd && !IsChild(hwnd, focus)))
                SetFocus(hwnd);
        }
        return 0;
    case WM_NCACTIVATE: {
        // The frame shows the new state at the next paint (WM_NCPAINT, which a window drawing
        // its own frame answers itself).
        Lock lock(d.mutex);
        if (Window* w = Find(hwnd)) {
            if (w->ncActive != (wParam != 0) && ((w->style & WS_CAPTION) == WS_CAPTION || (w->style & WS_THICKFRAME))) {
                w->paintFrame = true;
                NotePaint(*w);
            }
            w->ncActive = wParam != 0;
        }
        return TRUE;
    }
    case WM_SETCURSOR:
        if (IsChildWindow(hwnd))
            if (HWND parent = GetParent(hwnd); parent && SendMessage(parent, WM_SETCURSOR, wParam, lParam))
                return TRUE;
        if (LOWORD(lParam) == HTCLIENT) {
            if (HCURSOR c = reinterpret_cast<HCURSOR>(GetClassLongPtr(hwnd, GCLP_HCURSOR)))
                SetCursor(c);
        }
        return FALSE;
    case WM_NCLBUTTONDOWN: {
        const LRESULT hit = static_cast<LRESULT>(wParam);
        const POINT pt {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (hit == HTVSCROLL || hit == HTHSCROLL)
            ui::controls::TrackWindowScrollBar(hwnd, hit, pt);
        else if (hit == HTCAPTION)
            SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
        else if (int edge = SizeCommandEdge(hit))
            SendMessage(hwnd, WM_SYSCOMMAND, SC_SIZE | static_cast<WPARAM>(edge), lParam);
        else if (hit == HTMENU)
            SendMessage(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU | HTMENU, lParam);
        else if (hit == HTCLOSE) {
            (void)pt;
            SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
        }
        return 0;
    }
    case WM_NCLBUTTONDBLCLK:
        if (static_cast<LRESULT>(wParam) == HTVSCROLL || static_cast<LRESULT>(wParam) == HTHSCROLL)
            ui::controls::TrackWindowScrollBar(
                hwnd, static_cast<LRESULT>(wParam), POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        else if (static_cast<LRESULT>(wParam) == HTCAPTION && (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX))
            SendMessage(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
        return 0;
    case WM_SYSCOMMAND: {
        if (CallHooks(WH_CBT, HCBT_SYSCOMMAND, wParam, lParam) != 0)
            return 0;
        switch (wParam & 0xFFF0) {
        case SC_MOVE:
        case SC_SIZE:
            RunMoveLoop(hwnd, wParam, POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case SC_CLOSE:
            if (GetClassLongPtr(hwnd, GCL_STYLE) & CS_NOCLOSE)
                return 0;
            SendMessage(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case SC_MINIMIZE:
            if (CallHooks(WH_CBT, HCBT_MINMAX, reinterpret_cast<WPARAM>(hwnd), SW_MINIMIZE) == 0)
                ShowWindow(hwnd, SW_MINIMIZE);
            return 0;
        case SC_MAXIMIZE:
            if (CallHooks(WH_CBT, HCBT_MINMAX, reinterpret_cast<WPARAM>(hwnd), SW_MAXIMIZE) == 0)
                ShowWindow(hwnd, SW_MAXIMIZE);
            return 0;
        case SC_RESTORE:
            if (CallHooks(WH_CBT, HCBT_MINMAX, reinterpret_cast<WPARAM>(hwnd), SW_RESTORE) == 0)
                ShowWindow(hwnd, SW_RESTORE);
            return 0;
        case SC_KEYMENU:
            // Alt+Space opens the system menu of a window that has one; Alt or F10 alone and
            // Alt+mnemonic go to the menu bar.
            if (lParam == ' ') {
                if (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_SYSMENU)
                    TrackSystemMenu(hwnd);
            } else {
                TrackMenuBar(hwnd, static_cast<int>(lParam & 0xFFFF), POINT {0, 0});
            }
            return 0;
        case SC_MOUSEMENU:
            TrackMenuBar(hwnd, -1, POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        default:
            return 0;
        }
    }
    case WM_SYSKEYDOWN:
        NoteMenuKey(hwnd, msg, wParam, lParam);
        if (wParam == VK_F4 && (HIWORD(lParam) & 0x2000))  // Alt+F4
            SendMessage(TopLevelOf(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCHAR:
        if (HIWORD(lParam) & 0x2000)  // Alt+Space, Alt+mnemonic
            SendMessage(TopLevelOf(hwnd), WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
        NoteMenuKey(hwnd, msg, wParam, lParam);
        return 0;
    case WM_CHAR:
        return 0;
    case WM_MOUSEWHEEL:
    case kContextMenu:
        if (IsChildWindow(hwnd))
            if (HWND parent = GetParent(hwnd))
                return SendMessage(parent, msg, wParam, lParam);
        return 0;
    case WM_RBUTTONUP: {
        // A right click asks the window for its context menu, at the screen point.
        POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &p);
        SendMessage(hwnd, kContextMenu, reinterpret_cast<WPARAM>(hwnd),
            MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
        return 0;
    }
    case WM_PARENTNOTIFY:
    case WM_ENABLE:
    case WM_SHOWWINDOW:
    case WM_SIZE:
    case WM_MOVE:
    case WM_CREATE:
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_CAPTURECHANGED:
    case WM_WINDOWPOSCHANGING:
    case WM_GETMINMAXINFO:
        return 0;
    case WM_SETREDRAW: {
        Lock lock(d.mutex);
        if (Window* w = Find(hwnd))
            w->redraw = wParam != 0;
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_NCPAINT:
        PaintNonClient(hwnd);
        if (GetMenu(hwnd))
            if (HDC dc = GetWindowDC(hwnd)) {
                PaintMenuBar(hwnd, dc);
                ReleaseDC(hwnd, dc);
            }
        return 0;
    case WM_ERASEBKGND: {
        auto brush = reinterpret_cast<HBRUSH>(GetClassLongPtr(hwnd, GCLP_HBRBACKGROUND));
        if (!brush)
            return 0;
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        return 1;
    }
    case WM_PRINT: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        if ((lParam & PRF_CHECKVISIBLE) && !IsWindowVisible(hwnd))
            return 0;
        if (lParam & PRF_NONCLIENT)
            SendMessage(hwnd, WM_NCPAINT, 1, 0);
        if (lParam & PRF_ERASEBKGND)
            SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        if (lParam & PRF_CLIENT)
            SendMessage(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), lParam);
        if (lParam & PRF_CHILDREN) {
            std::vector<HWND> children;
            for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                children.push_back(c);
            // Lowest first, so that the top child is printed last.
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (IsWindowVisible(*it))
                    SendMessage(*it, WM_PRINT, wParam, (lParam & ~PRF_CHECKVISIBLE) | PRF_NONCLIENT);
        }
        return 0;
    }
    case WM_PRINTCLIENT:
        return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return 0;
    case WM_GETDLGCODE:
        return 0;
    case WM_QUERYUISTATE:
        return 0;
    case WM_CHANGEUISTATE:
    case WM_UPDATEUISTATE:
        return 0;
    case WM_GETFONT:
        return 0;
    case WM_SETICON: {
        // The window keeps its big and small icon without owning them; the old one is answered.
        const char* slot = wParam == ICON_BIG ? "korvelav.icon.big" : "korvelav.icon.small";
        HANDLE old = GetProp(hwnd, slot);
        if (lParam)
            SetProp(hwnd, slot, reinterpret_cast<HANDLE>(lParam));
        else
            RemoveProp(hwnd, slot);
        ui::detail::NotifyBackend(hwnd, ui::kChangeIcon);  // the window manager shows the new one
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(
            GetProp(hwnd, wParam == ICON_BIG ? "korvelav.icon.big" : "korvelav.icon.small"));
    default:
        return 0;
    }
}
