// Window classes, the window table, creation and destruction, window data, relations and
// geometry.
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/ui/internal.h"

namespace ui::detail {

namespace {

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

constexpr UINT SWP_NOCLIENTSIZE = 0x0800;
constexpr UINT SWP_NOCLIENTMOVE = 0x1000;

HWND MakeHandle(std::size_t slot, std::uint16_t generation)
{
    return reinterpret_cast<HWND>((static_cast<std::uintptr_t>(generation) << 16) | (slot + 1));
}

std::shared_ptr<WindowClass> FindClass(LPCSTR name)
{
    Desktop& d = D();
    if (name == nullptr)
        return nullptr;
    if (IS_INTRESOURCE(name)) {
        auto it = d.classAtoms.find(static_cast<ATOM>(reinterpret_cast<UINT_PTR>(name)));
        return it == d.classAtoms.end() ? nullptr : it->second;
    }
    auto it = d.classes.find(Upper(name));
    return it == d.classes.end() ? nullptr : it->second;
}

void RemoveFromSiblings(Window& w)
{
    if (Window* p = Find(w.parent)) {
        auto& list = p->children;
        list.erase(std::remove(list.begin(), list.end(), w.handle), list.end());
    }
}

bool Topmost(HWND h)
{
    Window* w = Find(h);
    return w && (w->exStyle & WS_EX_TOPMOST);
}

// Places a window among its siblings: HWND_TOP, HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST or
// after a sibling. Top-level windows keep the topmost ones above the rest.
void PlaceInZOrder(Window& w, HWND after)
{
    Window* p = Find(w.parent);
    if (!p)
        return;
    const bool topLevel = w.parent == D().desktop;
    if (after == HWND_TOPMOST && topLevel)
        w.exStyle |= WS_EX_TOPMOST;
    if (after == HWND_NOTOPMOST && topLevel)
        w.exStyle &= ~WS_EX_TOPMOST;
    auto& list = p->children;
    list.erase(std::remove(list.begin(), list.end(), w.handle), list.end());
    auto groupStart = list.begin();
    auto groupEnd = list.end();
    if (topLevel) {
        auto firstNormal = std::find_if(list.begin(), list.end(), [](HWND h) { return !Topmost(h); });
        if (w.exStyle & WS_EX_TOPMOST)
            groupEnd = firstNormal;
        else
            groupStart = firstNormal;
    }
    if (after == HWND_BOTTOM) {
        list.insert(groupEnd, w.handle);
        return;
    }
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST || after == nullptr) {
        list.insert(groupStart, w.handle);
        return;
    }
    auto it = std::find(list.begin(), list.end(), after);
    if (it == list.end())
        list.insert(groupStart, w.handle);
    else
        list.insert(std::clamp(it + 1, groupStart, groupEnd), w.handle);
}

void FreeSlot(Window& w)
{
    Desktop& d = D();
    const std::size_t slot = (reinterpret_cast<std::uintptr_t>(w.handle) & 0xFFFF) - 1;
    if (w.cls)
        --w.cls->windows;
    const std::uint16_t generation = w.generation;
    w = Window {};
    w.generation = generation;
    d.freeSlots.push_back(static_cast<std::uint16_t>(slot));
}

int FrameWidth(DWORD style, DWORD exStyle, bool vertical)
{
    int n = 0;
    if (style & WS_THICKFRAME)
        n = GetSystemMetrics(vertical ? SM_CYFRAME : SM_CXFRAME);
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        n = GetSystemMetrics(vertical ? SM_CYDLGFRAME : SM_CXDLGFRAME);
    else if (style & WS_BORDER)
        n = GetSystemMetrics(vertical ? SM_CYBORDER : SM_CXBORDER);
    if (exStyle & WS_EX_CLIENTEDGE)
        n += GetSystemMetrics(vertical ? SM_CYEDGE : SM_CXEDGE);
    if (exStyle & WS_EX_STATICEDGE)
        n += GetSystemMetrics(vertical ? SM_CYBORDER : SM_CXBORDER);
    return n;
}

}  // namespace

Desktop& D()
{
    static Desktop* desktop = [] {
        auto* d = new Desktop;
        auto w = std::make_unique<Window>();
        w->generation = 1;
        w->used = true;
        w->handle = MakeHandle(0, 1);
        w->style = WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
        w->rect = RECT {0, 0, d->screenWidth, d->screenHeight};
        w->client = w->rect;
        w->text = "";
        d->desktop = w->handle;
        d->slots.push_back(std::move(w));
        return d;
    }();
    return *desktop;
}

Window* Find(HWND hwnd)
{
    Desktop& d = D();
    const auto value = reinterpret_cast<std::uintptr_t>(hwnd);
    const std::size_t slot = (value & 0xFFFF);
    const auto generation = static_cast<std::uint16_t>((value >> 16) & 0xFFFF);
    if (slot == 0 || slot > d.slots.size() || (value >> 32) != 0)
        return nullptr;
    Window* w = d.slots[slot - 1].get();
    if (!w->used || w->generation != generation)
        return nullptr;
    return w;
}

RECT ScreenRect(const Window& w)
{
    RECT r = w.rect;
    if (w.parent && w.parent != D().desktop) {
        if (Window* p = Find(w.parent)) {
            const POINT o = ClientOrigin(*p);
            OffsetRect(&r, o.x, o.y);
        }
    }
    return r;
}

POINT ClientOrigin(const Window& w)
{
    const RECT r = ScreenRect(w);
    return POINT {r.left + w.client.left, r.top + w.client.top};
}

HWND TopLevelOf(HWND hwnd)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    while (w && (w->style & WS_CHILD)) {
        Window* p = Find(w->parent);
        if (!p || p->handle == D().desktop)
            break;
        w = p;
    }
    return w ? w->handle : nullptr;
}

bool IsDescendant(HWND ancestor, HWND hwnd)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    while (w && w->parent) {
        if (w->parent == ancestor)
            return true;
        if (!(w->style & WS_CHILD))
            return false;
        w = Find(w->parent);
    }
    return false;
}

RECT DefaultClientRect(DWORD style, DWORD exStyle, const RECT& window, bool hasMenu)
{
    RECT c {0, 0, window.right - window.left, window.bottom - window.top};
    const int fx = FrameWidth(style, exStyle, false);
    const int fy = FrameWidth(style, exStyle, true);
    c.left += fx;
    c.right -= fx;
    c.top += fy;
    c.bottom -= fy;
    if ((style & WS_CAPTION) == WS_CAPTION)
        c.top += GetSystemMetrics((exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
    if (hasMenu && !(style & WS_CHILD))
        c.top += GetSystemMetrics(SM_CYMENU);
    if (style & WS_VSCROLL)
        c.right -= GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL)
        c.bottom -= GetSystemMetrics(SM_CYHSCROLL);
    c.right = std::max(c.right, c.left);
    c.bottom = std::max(c.bottom, c.top);
    return c;
}

void RegisterSystemClasses()
{
    static std::once_flag once;
    std::call_once(once, [] { RegisterDialogClass(); });
}

}  // namespace ui::detail

using namespace ui::detail;

ATOM RegisterClassEx(const WNDCLASSEX* wc)
{
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0 || wc->cbClsExtra < 0
        || wc->cbWndExtra > 40000 || wc->cbClsExtra > 40000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Desktop& d = D();
    Lock lock(d.mutex);
    const std::string key = [&] {
        std::string s = wc->lpszClassName;
        for (char& c : s)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return s;
    }();
    auto existing = d.classes.find(key);
    if (existing != d.classes.end()) {
        if (!existing->second->system) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    auto cls = std::make_shared<WindowClass>();
    cls->name = wc->lpszClassName;
    cls->atom = d.nextAtom++;
    cls->style = wc->style;
    cls->proc = wc->lpfnWndProc;
    cls->clsExtra = wc->cbClsExtra;
    cls->wndExtra = wc->cbWndExtra;
    cls->instance = wc->hInstance;
    cls->icon = wc->hIcon;
    cls->cursor = wc->hCursor;
    cls->background = wc->hbrBackground;
    cls->menuName = (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) ? wc->lpszMenuName : "";
    cls->extra.assign(static_cast<std::size_t>(wc->cbClsExtra), 0);
    d.classes[key] = cls;
    d.classAtoms[cls->atom] = cls;
    return cls->atom;
}

// Built-in classes are registered through the same call, then marked so that a program may
// register its own class of that name in their place.
namespace ui::detail {
ATOM RegisterSystemClass(const WNDCLASSEX& wc, ATOM fixedAtom)
{
    Desktop& d = D();
    Lock lock(d.mutex);
    const ATOM atom = RegisterClassEx(&wc);
    if (!atom)
        return 0;
    auto cls = d.classAtoms[atom];
    cls->system = true;
    if (fixedAtom) {
        d.classAtoms.erase(atom);
        cls->atom = fixedAtom;
        d.classAtoms[fixedAtom] = cls;
    }
    return cls->atom;
}
}  // namespace ui::detail

BOOL UnregisterClass(LPCSTR className, HINSTANCE)
{
    Desktop& d = D();
    Lock lock(d.mutex);
    auto cls = FindClass(className);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (cls->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    for (auto it = d.classes.begin(); it != d.classes.end(); ++it)
        if (it->second == cls) {
            d.classes.erase(it);
            break;
        }
    d.classAtoms.erase(cls->atom);
    return TRUE;
}

BOOL GetClassInfoEx(HINSTANCE, LPCSTR className, WNDCLASSEX* out)
{
    RegisterSystemClasses();
    Lock lock(D().mutex);
    auto cls = FindClass(className);
    if (!cls || !out) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    out->style = cls->style;
    out->lpfnWndProc = cls->proc;
    out->cbClsExtra = cls->clsExtra;
    out->cbWndExtra = cls->wndExtra;
    out->hInstance = cls->instance;
    out->hIcon = cls->icon;
    out->hCursor = cls->cursor;
    out->hbrBackground = cls->background;
    out->lpszClassName = cls->name.c_str();
    return TRUE;
}

int GetClassName(HWND hwnd, LPSTR buffer, int size)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w || !buffer || size <= 0) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const std::string& name = w->cls ? w->cls->name : std::string("#32769");
    const std::size_t n = std::min(name.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

ULONG_PTR GetClassLongPtr(HWND hwnd, int index)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w || !w->cls) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GCL_STYLE:
        return w->cls->style;
    case GCLP_WNDPROC:
        return reinterpret_cast<ULONG_PTR>(w->cls->proc);
    case GCLP_HBRBACKGROUND:
        return reinterpret_cast<ULONG_PTR>(w->cls->background);
    case GCLP_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(w->cls->cursor);
    case GCLP_HICON:
    case GCLP_HICONSM:
        return reinterpret_cast<ULONG_PTR>(w->cls->icon);
    default:
        if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->cls->extra.size()) {
            ULONG_PTR v = 0;
            std::memcpy(&v, w->cls->extra.data() + index, sizeof v);
            return v;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

ULONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w || !w->cls) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const ULONG_PTR old = GetClassLongPtr(hwnd, index);
    switch (index) {
    case GCL_STYLE:
        w->cls->style = static_cast<UINT>(value);
        break;
    case GCLP_WNDPROC:
        w->cls->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GCLP_HBRBACKGROUND:
        w->cls->background = reinterpret_cast<HBRUSH>(value);
        break;
    default:
        if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->cls->extra.size())
            std::memcpy(w->cls->extra.data() + index, &value, sizeof value);
        else
            SetLastError(ERROR_INVALID_PARAMETER);
    }
    return old;
}

namespace {

// Sends WM_PARENTNOTIFY up the chain of parents, as creation and destruction of a child do.
void NotifyParents(HWND hwnd, UINT event)
{
    HWND child = hwnd;
    for (;;) {
        HWND parent = nullptr;
        UINT_PTR id = 0;
        {
            Lock lock(D().mutex);
            Window* w = Find(child);
            if (!w || !(w->style & WS_CHILD) || (w->exStyle & WS_EX_NOPARENTNOTIFY))
                return;
            parent = w->parent;
            id = w->id;
            if (!Find(parent) || parent == D().desktop)
                return;
        }
        SendMessage(parent, WM_PARENTNOTIFY, MAKEWPARAM(static_cast<WORD>(event), static_cast<WORD>(id)),
            reinterpret_cast<LPARAM>(hwnd));
        child = parent;
    }
}

void DestroyTreeMessages(HWND hwnd)
{
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        Lock lock(D().mutex);
        if (Window* w = Find(hwnd))
            children = w->children;
    }
    for (HWND c : children)
        DestroyTreeMessages(c);
}

void FreeTree(HWND hwnd)
{
    std::vector<HWND> children;
    {
        Lock lock(D().mutex);
        if (Window* w = Find(hwnd))
            children = w->children;
    }
    for (HWND c : children)
        FreeTree(c);
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    Desktop& d = D();
    Lock lock(d.mutex);
    Window* w = Find(hwnd);
    if (!w)
        return;
    d.timers.erase(std::remove_if(d.timers.begin(), d.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
        d.timers.end());
    if (d.capture == hwnd)
        d.capture = nullptr;
    if (d.focus == hwnd)
        d.focus = nullptr;
    if (d.active == hwnd)
        d.active = nullptr;
    if (d.trackWindow == hwnd)
        d.trackWindow = nullptr;
    if (d.hoverWindow == hwnd)
        d.hoverWindow = nullptr;
    RemoveFromSiblings(*w);
    FreeSlot(*w);
}

}  // namespace

namespace ui::detail {
void FreeWindowSilently(HWND hwnd)
{
    Desktop& d = D();
    Lock lock(d.mutex);
    Window* w = Find(hwnd);
    if (!w)
        return;
    const auto children = w->children;
    for (HWND c : children)
        FreeWindowSilently(c);
    w = Find(hwnd);
    if (!w)
        return;
    d.timers.erase(std::remove_if(d.timers.begin(), d.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
        d.timers.end());
    for (HWND* h : {&d.capture, &d.focus, &d.active, &d.trackWindow, &d.hoverWindow, &d.lastClickWindow})
        if (*h == hwnd)
            *h = nullptr;
    RemoveFromSiblings(*w);
    FreeSlot(*w);
}
}  // namespace ui::detail

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    RegisterSystemClasses();
    Desktop& d = D();
    auto queue = CurrentQueue();
    HWND hwnd = nullptr;
    CREATESTRUCT cs;
    {
        Lock lock(d.mutex);
        auto cls = FindClass(className);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        bool messageOnly = parent == HWND_MESSAGE;
        if (messageOnly)
            parent = nullptr;
        Window* p = parent ? Find(parent) : nullptr;
        if (parent && !p) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if ((style & WS_CHILD) && !p) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        HWND owner = nullptr;
        if (!(style & WS_CHILD) && p) {
            // The owner of a top-level window is the top-level window of the one named.
            owner = parent;
            while (Window* o = Find(owner)) {
                if (!(o->style & WS_CHILD))
                    break;
                owner = o->parent;
            }
            p = nullptr;
        }
        if (!(style & (WS_CHILD | WS_POPUP)))
            style |= WS_CLIPSIBLINGS | WS_CAPTION;
        if (!(style & WS_CHILD) || messageOnly) {
            if (x == CW_USEDEFAULT) {
                x = 26;
                y = 26;
            }
            if (width == CW_USEDEFAULT) {
                width = d.screenWidth * 3 / 4;
                height = d.screenHeight * 3 / 4;
            }
        } else {
            if (x == CW_USEDEFAULT)
                x = y = 0;
            if (width == CW_USEDEFAULT)
                width = height = 0;
        }

        std::size_t slot;
        if (!d.freeSlots.empty()) {
            slot = d.freeSlots.back();
            d.freeSlots.pop_back();
        } else {
            if (d.slots.size() >= 0xFFFE) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            slot = d.slots.size();
            d.slots.push_back(std::make_unique<Window>());
        }
        Window& w = *d.slots[slot];
        w.generation = static_cast<std::uint16_t>(w.generation == 0xFFFF ? 1 : w.generation + 1);
        w.used = true;
        w.handle = MakeHandle(slot, w.generation);
        w.cls = cls;
        ++cls->windows;
        w.queue = queue;
        w.style = style & ~WS_VISIBLE;
        w.exStyle = exStyle;
        if ((w.exStyle & WS_EX_DLGMODALFRAME) || ((style & WS_DLGFRAME) && !(style & WS_THICKFRAME)))
            w.exStyle |= WS_EX_WINDOWEDGE;
        w.id = (style & WS_CHILD) ? reinterpret_cast<UINT_PTR>(menu) : 0;
        w.menu = (style & WS_CHILD) ? nullptr : menu;
        w.proc = cls->proc;
        w.instance = instance;
        w.extra.assign(static_cast<std::size_t>(cls->wndExtra), 0);
        w.parent = p ? parent : d.desktop;
        w.owner = owner;
        w.messageOnly = messageOnly;
        w.rect = RECT {x, y, x + width, y + height};
        w.client = DefaultClientRect(w.style, w.exStyle, w.rect, w.menu != nullptr);
        hwnd = w.handle;
        if (Window* pw = Find(w.parent)) {
            // A new child goes below its siblings, so that creation order is tab order; a new
            // top-level window goes on top.
            if (w.parent == d.desktop)
                PlaceInZOrder(w, HWND_TOP);
            else
                pw->children.push_back(hwnd);
        }
        cs.lpCreateParams = param;
        cs.hInstance = instance;
        cs.hMenu = menu;
        cs.hwndParent = parent ? parent : owner;
        cs.cx = width;
        cs.cy = height;
        cs.x = x;
        cs.y = y;
        cs.style = static_cast<LONG>(style);
        cs.lpszName = windowName;
        cs.lpszClass = className;
        cs.dwExStyle = exStyle;
    }

    auto abandon = [&](bool sendDestroy) {
        if (sendDestroy)
            SendMessage(hwnd, WM_DESTROY, 0, 0);
        FreeTree(hwnd);
        return nullptr;
    };

    CBT_CREATEWND cbt {&cs, HWND_TOP};
    if (CallHooks(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt)) != 0) {
        Lock lock(d.mutex);
        if (Window* w = Find(hwnd)) {
            RemoveFromSiblings(*w);
            FreeSlot(*w);
        }
        return nullptr;
    }
    if (!(style & WS_CHILD) && (style & (WS_THICKFRAME | WS_CAPTION))) {
        MINMAXINFO mmi;
        mmi.ptMaxSize = POINT {d.screenWidth, d.screenHeight};
        mmi.ptMaxTrackSize = mmi.ptMaxSize;
        mmi.ptMinTrackSize = POINT {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
        SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    }
    if (!SendMessage(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)))
        return abandon(false);
    {
        RECT r;
        {
            Lock lock(d.mutex);
            Window* w = Find(hwnd);
            if (!w)
                return nullptr;
            r = w->rect;
        }
        RECT calc = r;
        SendMessage(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc));
        Lock lock(d.mutex);
        if (Window* w = Find(hwnd))
            w->client = RECT {calc.left - r.left, calc.top - r.top, calc.right - r.left, calc.bottom - r.top};
    }
    if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1)
        return abandon(true);
    if (!IsWindow(hwnd))
        return nullptr;
    RECT client;
    GetClientRect(hwnd, &client);
    SendMessage(
        hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
    {
        POINT origin {0, 0};
        {
            Lock lock(d.mutex);
            Window* w = Find(hwnd);
            if (!w)
                return nullptr;
            origin = POINT {w->rect.left + w->client.left, w->rect.top + w->client.top};
        }
        SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
    }
    NotifyParents(hwnd, WM_CREATE);
    NotifyBackend(hwnd, ui::kChangeCreated);
    if (style & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd)
{
    Desktop& d = D();
    std::vector<HWND> owned;
    bool visible = false;
    bool child = false;
    {
        Lock lock(d.mutex);
        Window* w = Find(hwnd);
        if (!w || hwnd == d.desktop) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->queue != CurrentQueue()) {
            SetLastError(5);  // ERROR_ACCESS_DENIED: only the owning thread destroys a window
            return FALSE;
        }
        if (w->destroying)
            return TRUE;
        visible = (w->style & WS_VISIBLE) != 0;
        child = (w->style & WS_CHILD) != 0;
    }
    if (CallHooks(WH_CBT, HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hwnd), 0) != 0)
        return FALSE;
    {
        Lock lock(d.mutex);
        Window* w = Find(hwnd);
        if (!w || w->destroying)
            return TRUE;
        w->destroying = true;
        for (auto& slot : d.slots)
            if (slot->used && slot->owner == hwnd)
                owned.push_back(slot->handle);
    }
    if (child)
        NotifyParents(hwnd, WM_DESTROY);
    if (visible)
        SetWindowPos(
            hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (HWND o : owned)
        DestroyWindow(o);
    {
        HWND focusLost = nullptr;
        {
            Lock lock(d.mutex);
            if (d.focus && (d.focus == hwnd || IsDescendant(hwnd, d.focus)))
                focusLost = d.focus;
        }
        if (focusLost) {
            HWND parent = child ? GetParent(hwnd) : nullptr;
            SetFocus(parent);
        }
        bool wasActive;
        {
            Lock lock(d.mutex);
            wasActive = d.active == hwnd;
            if (d.capture && (d.capture == hwnd || IsDescendant(hwnd, d.capture)))
                d.capture = nullptr;
        }
        if (wasActive) {
            HWND next = nullptr;
            {
                Lock lock(d.mutex);
                Window* w = Find(hwnd);
                if (w && w->owner && IsWindowVisible(w->owner))
                    next = w->owner;
            }
            SetActiveWindow(next);
            Lock lock(d.mutex);
            if (d.active == hwnd)
                d.active = nullptr;
        }
    }
    DestroyTreeMessages(hwnd);
    if (!child)
        if (auto backend = ui::GetDesktopBackend())
            backend->WindowDestroyed(hwnd);
    FreeTree(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    Lock lock(D().mutex);
    return Find(hwnd) != nullptr;
}

BOOL IsWindowVisible(HWND hwnd)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    while (w) {
        if (!(w->style & WS_VISIBLE))
            return FALSE;
        if (!(w->style & WS_CHILD) || w->parent == D().desktop)
            return TRUE;
        w = Find(w->parent);
    }
    return FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    return w && !(w->style & WS_DISABLED);
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    bool wasDisabled;
    {
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (wasDisabled == !enable)
            return wasDisabled;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    if (!enable) {
        HWND focus = GetFocus();
        if (focus == hwnd || IsDescendant(hwnd, focus))
            SetFocus(nullptr);
        Lock lock(D().mutex);
        if (D().capture == hwnd)
            D().capture = nullptr;
    }
    SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsIconic(HWND hwnd)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    return w && w->minimized;
}

BOOL IsZoomed(HWND hwnd)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    return w && w->maximized;
}

BOOL IsChild(HWND parent, HWND hwnd) { return IsDescendant(parent, hwnd) ? TRUE : FALSE; }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (processId)
        *processId = static_cast<DWORD>(::getpid());
    return w && w->queue ? w->queue->threadId : 0;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    case GWLP_ID:
        return static_cast<LONG_PTR>(w->id);
    case GWL_STYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA:
        return w->userData;
    default:
        if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
            LONG_PTR v = 0;
            std::memcpy(&v, w->extra.data() + index, sizeof v);
            return v;
        }
        if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG) <= w->extra.size()) {
            LONG v = 0;
            std::memcpy(&v, w->extra.data() + index, sizeof v);
            return v;
        }
        SetLastError(1413);  // ERROR_INVALID_INDEX
        return 0;
    }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value)
{
    LONG_PTR old = 0;
    bool styleChange = false;
    {
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        old = GetWindowLongPtr(hwnd, index);
        switch (index) {
        case GWLP_WNDPROC:
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_HINSTANCE:
            w->instance = reinterpret_cast<HINSTANCE>(value);
            break;
        case GWLP_HWNDPARENT:
            if (!(w->style & WS_CHILD))
                w->owner = reinterpret_cast<HWND>(value);
            break;
        case GWLP_ID:
            w->id = static_cast<UINT_PTR>(value);
            break;
        case GWL_STYLE: {
            // WS_VISIBLE is kept: visibility changes go through ShowWindow.
            const DWORD keep = w->style & WS_VISIBLE;
            w->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | keep;
            styleChange = true;
            break;
        }
        case GWL_EXSTYLE:
            w->exStyle = static_cast<DWORD>(value);
            styleChange = true;
            break;
        case GWLP_USERDATA:
            w->userData = value;
            break;
        default:
            if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->extra.size())
                std::memcpy(w->extra.data() + index, &value, sizeof value);
            else if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG) <= w->extra.size()) {
                const LONG v = static_cast<LONG>(value);
                std::memcpy(w->extra.data() + index, &v, sizeof v);
            } else {
                SetLastError(1413);
                return 0;
            }
        }
    }
    if (styleChange)
        NotifyBackend(hwnd, ui::kChangeStyle | ui::kChangeLayered);
    return old;
}

int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID)); }

BOOL SetWindowText(HWND hwnd, LPCSTR text)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const BOOL done = SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
    NotifyBackend(hwnd, ui::kChangeText);
    return done;
}

int GetWindowText(HWND hwnd, LPSTR buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

namespace {
std::string PropKey(LPCSTR name)
{
    if (IS_INTRESOURCE(name))
        return "#" + std::to_string(reinterpret_cast<UINT_PTR>(name));
    std::string s = name;
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}
}  // namespace

BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE data)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w || !name) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->props[PropKey(name)] = data;
    return TRUE;
}

HANDLE GetProp(HWND hwnd, LPCSTR name)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w || !name)
        return nullptr;
    auto it = w->props.find(PropKey(name));
    return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemoveProp(HWND hwnd, LPCSTR name)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w || !name)
        return nullptr;
    auto it = w->props.find(PropKey(name));
    if (it == w->props.end())
        return nullptr;
    HANDLE h = it->second;
    w->props.erase(it);
    return h;
}

HWND GetParent(HWND hwnd)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (w->style & WS_CHILD)
        return w->parent == D().desktop ? nullptr : w->parent;
    if (w->style & WS_POPUP)
        return w->owner;
    return nullptr;
}

HWND SetParent(HWND hwnd, HWND newParent)
{
    Desktop& d = D();
    Lock lock(d.mutex);
    Window* w = Find(hwnd);
    Window* p = newParent ? Find(newParent) : Find(d.desktop);
    if (!w || !p || hwnd == newParent || IsDescendant(hwnd, newParent)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HWND old = w->parent;
    const RECT screen = ScreenRect(*w);
    RemoveFromSiblings(*w);
    w->parent = p->handle;
    const POINT origin = p->handle == d.desktop ? POINT {0, 0} : ClientOrigin(*p);
    w->rect = screen;
    OffsetRect(&w->rect, -origin.x, -origin.y);
    p->children.insert(p->children.begin(), hwnd);
    return old == d.desktop ? d.desktop : old;
}

HWND GetAncestor(HWND hwnd, UINT flags)
{
    Desktop& d = D();
    Lock lock(d.mutex);
    Window* w = Find(hwnd);
    if (!w || hwnd == d.desktop)
        return nullptr;
    switch (flags) {
    case GA_PARENT:
        return w->parent;
    case GA_ROOT:
        return TopLevelOf(hwnd);
    case GA_ROOTOWNER: {
        HWND h = TopLevelOf(hwnd);
        while (Window* t = Find(h)) {
            if (!t->owner)
                break;
            h = TopLevelOf(t->owner);
        }
        return h;
    }
    default:
        return nullptr;
    }
}

HWND GetWindow(HWND hwnd, UINT relation)
{
    Desktop& d = D();
    Lock lock(d.mutex);
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (relation == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    if (relation == GW_OWNER)
        return (w->style & WS_CHILD) ? nullptr : w->owner;
    Window* p = Find(w->parent);
    if (!p)
        return nullptr;
    const auto& list = p->children;
    auto it = std::find(list.begin(), list.end(), hwnd);
    switch (relation) {
    case GW_HWNDFIRST:
        return list.empty() ? nullptr : list.front();
    case GW_HWNDLAST:
        return list.empty() ? nullptr : list.back();
    case GW_HWNDNEXT:
        return (it == list.end() || it + 1 == list.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return (it == list.begin() || it == list.end()) ? nullptr : *(it - 1);
    default:
        return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) { return GetWindow(hwnd ? hwnd : GetDesktopWindow(), GW_CHILD); }

HWND GetDesktopWindow() { return D().desktop; }

HWND GetDlgItem(HWND dialog, int id)
{
    Lock lock(D().mutex);
    Window* w = Find(dialog);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    for (HWND c : w->children)
        if (Window* cw = Find(c); cw && static_cast<int>(cw->id) == id)
            return c;
    SetLastError(1421);  // ERROR_CONTROL_ID_NOT_FOUND
    return nullptr;
}

HWND FindWindowEx(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName)
{
    RegisterSystemClasses();
    Desktop& d = D();
    Lock lock(d.mutex);
    Window* p = Find(parent ? parent : d.desktop);
    if (!p)
        return nullptr;
    std::shared_ptr<WindowClass> cls;
    if (className) {
        cls = FindClass(className);
        if (!cls)
            return nullptr;
    }
    bool started = childAfter == nullptr;
    for (HWND c : p->children) {
        if (!started) {
            started = c == childAfter;
            continue;
        }
        Window* w = Find(c);
        if (!w || w->messageOnly)
            continue;
        if (cls && w->cls != cls)
            continue;
        if (windowName && w->text != windowName)
            continue;
        return c;
    }
    return nullptr;
}

HWND FindWindow(LPCSTR className, LPCSTR windowName)
{
    if (HWND found = FindWindowEx(nullptr, nullptr, className, windowName))
        return found;
    // The taskbar is the desktop's: its notification area stands for it.
    if (className && !IS_INTRESOURCE(className) && ::strcasecmp(className, "Shell_traywnd") == 0 && !windowName) {
        ui::ForeignWindow taskbar;
        if (auto backend = ui::GetDesktopBackend(); backend && backend->ForeignTaskbar(&taskbar))
            return ui::ForeignWindowHandle(taskbar);
    }
    return nullptr;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement)
{
    if (!placement) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    placement->flags = 0;
    placement->showCmd = !(w->style & WS_VISIBLE) ? SW_HIDE
        : w->minimized                            ? SW_SHOWMINIMIZED
        : w->maximized                            ? SW_SHOWMAXIMIZED
                                                  : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT {-1, -1};
    placement->ptMaxPosition = POINT {-1, -1};
    placement->rcNormalPosition = w->rect;
    return TRUE;
}

namespace {
void CollectDescendants(HWND parent, std::vector<HWND>& out)
{
    Window* w = Find(parent);
    if (!w)
        return;
    for (HWND c : w->children) {
        out.push_back(c);
        CollectDescendants(c, out);
    }
}
}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param)
{
    std::vector<HWND> list;
    {
        Lock lock(D().mutex);
        CollectDescendants(parent ? parent : D().desktop, list);
    }
    for (HWND h : list)
        if (IsWindow(h) && !proc(h, param))
            return FALSE;
    return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param)
{
    std::vector<HWND> list;
    {
        Lock lock(D().mutex);
        if (Window* w = Find(D().desktop))
            list = w->children;
    }
    for (HWND h : list)
        if (IsWindow(h) && !proc(h, param))
            return FALSE;
    return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM param)
{
    std::vector<HWND> list;
    {
        Lock lock(D().mutex);
        if (Window* desk = Find(D().desktop))
            for (HWND h : desk->children)
                if (Window* w = Find(h); w && w->queue && w->queue->threadId == threadId)
                    list.push_back(h);
    }
    for (HWND h : list)
        if (IsWindow(h) && !proc(h, param))
            return FALSE;
    return TRUE;
}

namespace {

bool ContainsScreenPoint(const Window& w, POINT pt)
{
    const RECT r = ScreenRect(w);
    if (!PtInRect(&r, pt))
        return false;
    if (w.windowRegion && !w.windowRegion->Contains(pt.x - r.left, pt.y - r.top))
        return false;
    return true;
}

// The deepest visible window under a screen point, without messages: the geometry the
// input path uses to pick the thread that gets the event.
HWND GeometricHit(HWND parent, POINT pt, bool skipDisabledChildren)
{
    Window* p = Find(parent);
    if (!p)
        return nullptr;
    const auto hit = [&](HWND c, Window* w) -> HWND {
        if ((w->style & WS_DISABLED) && (w->style & WS_CHILD) && skipDisabledChildren)
            return parent == D().desktop ? nullptr : parent;
        if (w->style & WS_DISABLED)
            return c;
        const POINT origin = ClientOrigin(*w);
        const RECT client {origin.x, origin.y, origin.x + w->client.right - w->client.left,
            origin.y + w->client.bottom - w->client.top};
        if (PtInRect(&client, pt)) {
            if (HWND inner = GeometricHit(c, pt, skipDisabledChildren))
                return inner;
        }
        return c;
    };
    // A see-through child gives way to a sibling below it at the point, and takes the point
    // itself when none is there (a see-through top-level window never does).
    HWND seeThrough = nullptr;
    for (HWND c : p->children) {
        Window* w = Find(c);
        if (!w || !(w->style & WS_VISIBLE) || w->messageOnly || !ContainsScreenPoint(*w, pt))
            continue;
        if (w->exStyle & WS_EX_TRANSPARENT) {
            if (!seeThrough && parent != D().desktop)
                seeThrough = c;
            continue;
        }
        return hit(c, w);
    }
    if (seeThrough)
        return hit(seeThrough, Find(seeThrough));
    return nullptr;
}

}  // namespace

namespace ui::detail {
HWND HitWindow(POINT screen)
{
    Lock lock(D().mutex);
    return GeometricHit(D().desktop, screen, true);
}
// The next window below `hwnd` that contains the point, for hit tests answered HTTRANSPARENT:
// a sibling further down, else the parent.
HWND HitWindowBelow(HWND hwnd, POINT screen)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w)
        return nullptr;
    Window* p = Find(w->parent);
    if (!p)
        return nullptr;
    auto it = std::find(p->children.begin(), p->children.end(), hwnd);
    for (++it; it != p->children.end(); ++it) {
        Window* s = Find(*it);
        if (s && (s->style & WS_VISIBLE) && ContainsScreenPoint(*s, screen))
            return *it;
    }
    return w->parent == D().desktop ? nullptr : w->parent;
}
}  // namespace ui::detail

HWND WindowFromPoint(POINT screen)
{
    HWND h = HitWindow(screen);
    // Windows answering HTTRANSPARENT pass the point to what lies below them, within the
    // calling thread's windows.
    for (int guard = 0; h && guard < 64; ++guard) {
        {
            Lock lock(D().mutex);
            Window* w = Find(h);
            if (!w || w->queue != CurrentQueue())
                return h;
        }
        if (SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)))
            != HTTRANSPARENT)
            return h;
        h = HitWindowBelow(h, screen);
    }
    return h;
}

HWND ChildWindowFromPointEx(HWND parent, POINT client, UINT flags)
{
    Lock lock(D().mutex);
    Window* p = Find(parent);
    if (!p)
        return nullptr;
    const RECT pc {0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
    if (!PtInRect(&pc, client))
        return nullptr;
    for (HWND c : p->children) {
        Window* w = Find(c);
        if (!w)
            continue;
        if ((flags & CWP_SKIPINVISIBLE) && !(w->style & WS_VISIBLE))
            continue;
        if ((flags & CWP_SKIPDISABLED) && (w->style & WS_DISABLED))
            continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (w->exStyle & WS_EX_TRANSPARENT))
            continue;
        if (PtInRect(&w->rect, client)
            && (!w->windowRegion || w->windowRegion->Contains(client.x - w->rect.left, client.y - w->rect.top)))
            return c;
    }
    return parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT client) { return ChildWindowFromPointEx(parent, client, CWP_ALL); }

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = ScreenRect(*w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w || !point)
        return FALSE;
    const POINT o = ClientOrigin(*w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w || !point)
        return FALSE;
    const POINT o = ClientOrigin(*w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    Lock lock(D().mutex);
    POINT a {0, 0}, b {0, 0};
    if (from && from != D().desktop) {
        Window* w = Find(from);
        if (!w)
            return 0;
        a = ClientOrigin(*w);
    }
    if (to && to != D().desktop) {
        Window* w = Find(to);
        if (!w)
            return 0;
        b = ClientOrigin(*w);
    }
    const int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle)
{
    if (!rect)
        return FALSE;
    const RECT probe {0, 0, 1000, 1000};
    const RECT c = DefaultClientRect(style & ~(WS_VSCROLL | WS_HSCROLL), exStyle, probe, menu != FALSE);
    rect->left -= c.left;
    rect->top -= c.top;
    rect->right += probe.right - c.right;
    rect->bottom += probe.bottom - c.bottom;
    return TRUE;
}

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw)
{
    {
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        if (!w)
            return 0;
        if (region) {
            ui::Region* r = ui::RegionFromHandle(region);
            if (!r)
                return 0;
            w->windowRegion = std::make_unique<ui::Region>(*r);
            // The window owns the region from now on.
            DeleteObject(region);
        } else {
            w->windowRegion.reset();
        }
    }
    NotifyBackend(hwnd, ui::kChangeShape);
    if (redraw)
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    return 1;
}

int GetWindowRgn(HWND hwnd, HRGN region)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    ui::Region* out = ui::RegionFromHandle(region);
    if (!w || !out || !w->windowRegion)
        return RGN_ERROR;
    *out = *w->windowRegion;
    return out->Kind();
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    Desktop& d = D();
    WINDOWPOS pos;
    RECT oldRect;
    bool wasVisible, topLevel;
    {
        Lock lock(d.mutex);
        Window* w = Find(hwnd);
        if (!w || hwnd == d.desktop) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        oldRect = w->rect;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        topLevel = !(w->style & WS_CHILD);
        if (flags & SWP_NOMOVE) {
            x = w->rect.left;
            y = w->rect.top;
        }
        if (flags & SWP_NOSIZE) {
            cx = w->rect.right - w->rect.left;
            cy = w->rect.bottom - w->rect.top;
        }
        if ((flags & SWP_SHOWWINDOW) && wasVisible)
            flags &= ~SWP_SHOWWINDOW;
        if ((flags & SWP_HIDEWINDOW) && !wasVisible)
            flags &= ~SWP_HIDEWINDOW;
        if (!topLevel)
            flags |= SWP_NOACTIVATE;
        pos = WINDOWPOS {hwnd, insertAfter, x, y, std::max(cx, 0), std::max(cy, 0), flags};
    }
    if (!(flags & SWP_NOSENDCHANGING))
        SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));

    RECT oldClient, newClient;
    bool moved, sized, zChanged = false;
    {
        Lock lock(d.mutex);
        Window* w = Find(hwnd);
        if (!w)
            return FALSE;
        oldClient = w->client;
        const RECT target {pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
        moved = target.left != oldRect.left || target.top != oldRect.top;
        sized = (target.right - target.left) != (oldRect.right - oldRect.left)
            || (target.bottom - target.top) != (oldRect.bottom - oldRect.top);
        w->rect = target;
        if (!(pos.flags & SWP_NOZORDER)) {
            Window* p = Find(w->parent);
            const auto before = p ? p->children : std::vector<HWND> {};
            PlaceInZOrder(*w, pos.hwndInsertAfter);
            zChanged = p && p->children != before;
        }
        if (pos.flags & SWP_SHOWWINDOW)
            w->style |= WS_VISIBLE;
        if (pos.flags & SWP_HIDEWINDOW)
            w->style &= ~WS_VISIBLE;
    }
    if (sized || moved || (pos.flags & SWP_FRAMECHANGED)) {
        NCCALCSIZE_PARAMS params;
        {
            Lock lock(d.mutex);
            Window* w = Find(hwnd);
            if (!w)
                return FALSE;
            params.rgrc[0] = w->rect;
            params.rgrc[1] = oldRect;
            params.rgrc[2] = RECT {oldRect.left + oldClient.left, oldRect.top + oldClient.top,
                oldRect.left + oldClient.right, oldRect.top + oldClient.bottom};
        }
        WINDOWPOS copy = pos;
        params.lppos = &copy;
        SendMessage(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
        Lock lock(d.mutex);
        if (Window* w = Find(hwnd))
            w->client = RECT {params.rgrc[0].left - w->rect.left, params.rgrc[0].top - w->rect.top,
                params.rgrc[0].right - w->rect.left, params.rgrc[0].bottom - w->rect.top};
    }
    {
        Lock lock(d.mutex);
        Window* w = Find(hwnd);
        if (!w)
            return FALSE;
        newClient = w->client;
    }
    UINT changed = pos.flags;
    if (!moved)
        changed |= SWP_NOMOVE;
    if (!sized)
        changed |= SWP_NOSIZE;
    if (!zChanged)
        changed |= SWP_NOZORDER;
    const bool clientMoved = moved || newClient.left != oldClient.left || newClient.top != oldClient.top;
    const bool clientSized = (newClient.right - newClient.left) != (oldClient.right - oldClient.left)
        || (newClient.bottom - newClient.top) != (oldClient.bottom - oldClient.top);
    if (!clientMoved)
        changed |= SWP_NOCLIENTMOVE;
    if (!clientSized)
        changed |= SWP_NOCLIENTSIZE;

    // Repaint what the change uncovered and what it exposed of the window itself.
    if (!(pos.flags & SWP_NOREDRAW)) {
        HWND parent = nullptr;
        RECT oldInParent = oldRect, newInParent;
        {
            Lock lock(d.mutex);
            Window* w = Find(hwnd);
            if (!w)
                return FALSE;
            newInParent = w->rect;
            parent = w->parent;
        }
        const bool nowVisible = IsWindowVisible(hwnd);
        if (wasVisible && (moved || sized || (pos.flags & SWP_HIDEWINDOW)) && parent && parent != d.desktop)
            InvalidateRect(parent, &oldInParent, TRUE);
        if (nowVisible && (moved || sized || (pos.flags & (SWP_SHOWWINDOW | SWP_FRAMECHANGED)) || zChanged))
            RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        (void)newInParent;
    }
    WINDOWPOS done = pos;
    done.flags = changed;
    {
        Lock lock(d.mutex);
        if (Window* w = Find(hwnd)) {
            done.x = w->rect.left;
            done.y = w->rect.top;
            done.cx = w->rect.right - w->rect.left;
            done.cy = w->rect.bottom - w->rect.top;
        }
    }
    if (topLevel) {
        unsigned changes = 0;
        if (moved || sized)
            changes |= ui::kChangePlace;
        if (pos.flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))
            changes |= ui::kChangeShown;
        if (zChanged)
            changes |= ui::kChangeZOrder;
        if (pos.flags & SWP_FRAMECHANGED)
            changes |= ui::kChangeStyle;
        if (changes)
            NotifyBackend(hwnd, changes);
    }
    // A top-level window shown or raised without SWP_NOACTIVATE is activated before it hears
    // that its position changed.
    if (topLevel && !(pos.flags & SWP_NOACTIVATE) && IsWindowVisible(hwnd)
        && ((pos.flags & SWP_SHOWWINDOW) || !(pos.flags & SWP_NOZORDER)))
        SetActiveWindow(hwnd);
    if ((changed & (SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER)) != (SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER)
        || (changed & (SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_FRAMECHANGED)))
        SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(
        hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL ShowWindow(HWND hwnd, int command)
{
    bool wasVisible, child;
    {
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = (w->style & WS_VISIBLE) != 0;
        child = (w->style & WS_CHILD) != 0;
    }
    UINT swp = SWP_NOMOVE | SWP_NOSIZE;
    bool show = true;
    switch (command) {
    case SW_HIDE:
        show = false;
        swp |= SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER;
        break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
    case SW_SHOWMINNOACTIVE:
        swp |= SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER;
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_MAXIMIZE:
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOW:
    case SW_SHOWDEFAULT:
    default:
        swp |= SWP_SHOWWINDOW;
        if (child)
            swp |= SWP_NOACTIVATE | SWP_NOZORDER;
        break;
    }
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE || command == SW_MAXIMIZE
        || command == SW_RESTORE || command == SW_SHOWNORMAL) {
        Lock lock(D().mutex);
        if (Window* w = Find(hwnd)) {
            w->minimized = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE;
            w->maximized = command == SW_MAXIMIZE;
        }
        NotifyBackend(hwnd, ui::kChangeShown);
    }
    if (show != wasVisible)
        SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (show == wasVisible && !(swp & SWP_SHOWWINDOW && !(swp & SWP_NOACTIVATE)))
        return wasVisible;
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, swp);
    if (!show) {
        bool wasActive;
        HWND owner = nullptr;
        {
            Lock lock(D().mutex);
            wasActive = D().active == hwnd;
            if (Window* w = Find(hwnd))
                owner = w->owner;
        }
        if (wasActive)
            SetActiveWindow(owner && IsWindowVisible(owner) ? owner : nullptr);
        HWND focus = GetFocus();
        if (focus == hwnd || IsChild(hwnd, focus))
            SetFocus(child ? GetParent(hwnd) : nullptr);
    }
    return wasVisible;
}

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom)
{
    if (!rect)
        return FALSE;
    *rect = RECT {left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(RECT* rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL IsRectEmpty(const RECT* rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }

BOOL PtInRect(const RECT* rect, POINT point)
{
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}

BOOL OffsetRect(RECT* rect, int dx, int dy)
{
    if (!rect)
        return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL InflateRect(RECT* rect, int dx, int dy)
{
    if (!rect)
        return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b)
{
    if (!out || !a || !b)
        return FALSE;
    RECT r {std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
        std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *out = RECT {};
        return FALSE;
    }
    *out = r;
    return TRUE;
}

BOOL UnionRect(RECT* out, const RECT* a, const RECT* b)
{
    if (!out || !a || !b)
        return FALSE;
    if (IsRectEmpty(a)) {
        *out = IsRectEmpty(b) ? RECT {} : *b;
        return !IsRectEmpty(out);
    }
    if (IsRectEmpty(b)) {
        *out = *a;
        return TRUE;
    }
    *out = RECT {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
        std::max(a->bottom, b->bottom)};
    return TRUE;
}

BOOL EqualRect(const RECT* a, const RECT* b)
{
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL CopyRect(RECT* out, const RECT* in)
{
    if (!out || !in)
        return FALSE;
    *out = *in;
    return TRUE;
}

namespace {

thread_local std::vector<std::pair<HWND, std::size_t>> tSubclassCalls;  // (window, index) being run

LRESULT CallSubclass(HWND hwnd, std::size_t index, UINT msg, WPARAM wParam, LPARAM lParam)
{
    SUBCLASSPROC proc = nullptr;
    UINT_PTR id = 0;
    DWORD_PTR data = 0;
    WNDPROC original = nullptr;
    {
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        if (!w)
            return 0;
        if (index < w->subclasses.size()) {
            const auto& s = w->subclasses[w->subclasses.size() - 1 - index];  // outermost first
            proc = reinterpret_cast<SUBCLASSPROC>(s.proc);
            id = s.id;
            data = s.data;
        } else {
            original = w->subclassOriginal;
        }
    }
    if (!proc)
        return original ? original(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
    tSubclassCalls.emplace_back(hwnd, index);
    const LRESULT r = proc(hwnd, msg, wParam, lParam, id, data);
    tSubclassCalls.pop_back();
    return r;
}

LRESULT SubclassDispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const LRESULT r = CallSubclass(hwnd, 0, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        Lock lock(D().mutex);
        if (Window* w = Find(hwnd)) {
            w->subclasses.clear();
            if (w->proc == &SubclassDispatch)
                w->proc = w->subclassOriginal;
        }
    }
    return r;
}

}  // namespace

BOOL SetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR data)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w || !proc || w->queue != CurrentQueue())
        return FALSE;
    for (auto& s : w->subclasses)
        if (s.proc == reinterpret_cast<void*>(proc) && s.id == id) {
            s.data = data;
            return TRUE;
        }
    if (w->subclasses.empty()) {
        w->subclassOriginal = w->proc;
        w->proc = &SubclassDispatch;
    }
    w->subclasses.push_back(Window::Subclass {reinterpret_cast<void*>(proc), id, data});
    return TRUE;
}

BOOL GetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR* data)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w)
        return FALSE;
    for (auto& s : w->subclasses)
        if (s.proc == reinterpret_cast<void*>(proc) && s.id == id) {
            if (data)
                *data = s.data;
            return TRUE;
        }
    return FALSE;
}

BOOL RemoveWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w)
        return FALSE;
    auto& list = w->subclasses;
    auto it = std::find_if(list.begin(), list.end(),
        [&](const Window::Subclass& s) { return s.proc == reinterpret_cast<void*>(proc) && s.id == id; });
    if (it == list.end())
        return FALSE;
    const std::size_t removed = static_cast<std::size_t>(list.end() - it) - 1;  // its outermost-first index
    list.erase(it);
    // Calls in progress further in keep their place in the chain.
    for (auto& call : tSubclassCalls)
        if (call.first == hwnd && call.second > removed)
            --call.second;
    if (list.empty() && w->proc == &SubclassDispatch)
        w->proc = w->subclassOriginal;
    return TRUE;
}

LRESULT DefSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::size_t next = 0;
    for (auto it = tSubclassCalls.rbegin(); it != tSubclassCalls.rend(); ++it)
        if (it->first == hwnd) {
            next = it->second + 1;
            break;
        }
    return CallSubclass(hwnd, next, msg, wParam, lParam);
}
