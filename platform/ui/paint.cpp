// Update regions and the paint cycle. A device context handed out here carries its window,
// its origin in that window and the region it may draw in.
#include <algorithm>

#include "platform/ui/dc.h"
#include "platform/ui/internal.h"

using namespace ui::detail;

namespace {

// The part of a window's client area not covered by its visible children (WS_CLIPCHILDREN)
// and, with WS_CLIPSIBLINGS, by siblings above it; in client coordinates.
ui::Region VisibleClient(Window& w, bool clipChildren)
{
    ui::Region r(RECT {0, 0, w.client.right - w.client.left, w.client.bottom - w.client.top});
    if (clipChildren)
        for (HWND c : w.children)
            if (Window* cw = Find(c); cw && (cw->style & WS_VISIBLE)) {
                ui::Region child(cw->rect);
                if (cw->windowRegion) {
                    child = *cw->windowRegion;
                    child.Offset(cw->rect.left, cw->rect.top);
                }
                r -= child;
            }
    if ((w.style & WS_CLIPSIBLINGS) && (w.style & WS_CHILD)) {
        if (Window* p = Find(w.parent)) {
            for (HWND s : p->children) {
                if (s == w.handle)
                    break;
                Window* sw = Find(s);
                if (!sw || !(sw->style & WS_VISIBLE))
                    continue;
                RECT sr = sw->rect;
                OffsetRect(&sr, -w.rect.left - w.client.left, -w.rect.top - w.client.top);
                r -= ui::Region(sr);
            }
        }
    }
    return r;
}

// Adds to the update regions of a window (and its children) and notes the queues to wake.
void AddUpdate(HWND hwnd, const ui::Region* area, bool erase, bool children, std::vector<Queue*>* queues)
{
    Window* w = Find(hwnd);
    if (!w || !(w->style & WS_VISIBLE))
        return;
    const RECT all {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    ui::Region add = area ? ui::Region::Combine(*area, ui::Region(all), RGN_AND) : ui::Region(all);
    if (add.Empty())
        return;
    w->update |= add;
    w->erase = w->erase || erase;
    NotePaint(*w);
    if (w->queue && std::find(queues->begin(), queues->end(), w->queue.get()) == queues->end())
        queues->push_back(w->queue.get());
    if (!children)
        return;
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (!cw || !(cw->style & WS_VISIBLE))
            continue;
        ui::Region sub = add;
        sub.Offset(-cw->rect.left - cw->client.left, -cw->rect.top - cw->client.top);
        AddUpdate(c, &sub, erase, true, queues);
    }
}

// One wake per queue, once every update region is set, under the same lock.
void Invalidate(HWND hwnd, const ui::Region* area, bool erase, bool children)
{
    Lock lock(D().mutex);
    std::vector<Queue*> queues;
    AddUpdate(hwnd, area, erase, children, &queues);
    for (Queue* q : queues)
        q->Wake();
}

void Validate(HWND hwnd, const ui::Region* area, bool children)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w)
        return;
    if (area)
        w->update -= *area;
    else
        w->update = ui::Region();
    if (w->update.Empty())
        w->erase = false;
    if (children)
        for (HWND c : w->children) {
            ui::Region* sub = nullptr;
            ui::Region shifted;
            if (area) {
                Window* cw = Find(c);
                if (!cw)
                    continue;
                shifted = *area;
                shifted.Offset(-cw->rect.left - cw->client.left, -cw->rect.top - cw->client.top);
                sub = &shifted;
            }
            Validate(c, sub, true);
        }
}

HDC MakeDc(HWND hwnd, bool wholeWindow, const ui::Region* paint)
{
    auto dc = std::make_unique<ui::DeviceContext>();
    dc->window = hwnd;
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w)
        return nullptr;
    if (wholeWindow) {
        dc->origin = POINT {0, 0};
        dc->clip = ui::Region(RECT {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top});
        if (w->windowRegion)
            dc->clip &= *w->windowRegion;
    } else {
        dc->origin = POINT {w->client.left, w->client.top};
        dc->clip = VisibleClient(*w, (w->style & WS_CLIPCHILDREN) != 0);
        if (paint)
            dc->clip &= *paint;
    }
    // Children draw into their top-level window's store, inside every ancestor's client area.
    POINT offset = dc->origin;
    Window* cur = w;
    while ((cur->style & WS_CHILD) && cur->parent && cur->parent != D().desktop) {
        Window* p = Find(cur->parent);
        if (!p)
            break;
        offset.x += cur->rect.left + p->client.left;
        offset.y += cur->rect.top + p->client.top;
        ui::Region parentClient(RECT {p->client.left - offset.x, p->client.top - offset.y, p->client.right - offset.x,
            p->client.bottom - offset.y});
        dc->clip &= parentClient;
        cur = p;
    }
    dc->surfaceOffset = offset;
    dc->windowSurface
        = ui::WindowSurface(cur->handle, cur->rect.right - cur->rect.left, cur->rect.bottom - cur->rect.top);
    return ui::NewDc(std::move(dc));
}

}  // namespace

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    if (!hwnd) {
        // The whole screen: every top-level window.
        for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT))
            InvalidateRect(h, nullptr, erase);
        return TRUE;
    }
    if (!IsWindow(hwnd))
        return FALSE;
    const bool clip = (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CLIPCHILDREN) == 0;
    if (rect) {
        ui::Region r(*rect);
        Invalidate(hwnd, &r, erase != FALSE, clip);
    } else {
        Invalidate(hwnd, nullptr, erase != FALSE, clip);
    }
    return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase)
{
    if (!IsWindow(hwnd))
        return FALSE;
    ui::Region* r = region ? ui::RegionFromHandle(region) : nullptr;
    if (region && !r)
        return FALSE;
    const bool clip = (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CLIPCHILDREN) == 0;
    Invalidate(hwnd, r, erase != FALSE, clip);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect)
{
    if (!IsWindow(hwnd))
        return FALSE;
    if (rect) {
        ui::Region r(*rect);
        Validate(hwnd, &r, false);
    } else {
        Validate(hwnd, nullptr, false);
    }
    return TRUE;
}

BOOL ValidateRgn(HWND hwnd, HRGN region)
{
    if (!IsWindow(hwnd))
        return FALSE;
    ui::Region* r = region ? ui::RegionFromHandle(region) : nullptr;
    Validate(hwnd, r, false);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase)
{
    bool needErase = false;
    RECT bounds {};
    {
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        if (!w)
            return FALSE;
        bounds = w->update.Bounds();
        needErase = erase && w->erase && !w->update.Empty();
    }
    if (rect)
        *rect = bounds;
    if (needErase) {
        HDC dc = GetDC(hwnd);
        if (SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0)) {
            Lock lock(D().mutex);
            if (Window* w = Find(hwnd))
                w->erase = false;
        }
        ReleaseDC(hwnd, dc);
    }
    return !IsRectEmpty(&bounds);
}

int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase)
{
    ui::Region* out = ui::RegionFromHandle(region);
    if (!out)
        return RGN_ERROR;
    {
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        if (!w)
            return RGN_ERROR;
        *out = w->update;
    }
    RECT ignored;
    GetUpdateRect(hwnd, &ignored, erase);
    return out->Kind();
}

BOOL RedrawWindow(HWND hwnd, const RECT* update, HRGN region, UINT flags)
{
    if (!hwnd)
        hwnd = GetDesktopWindow();
    if (!IsWindow(hwnd))
        return FALSE;
    ui::Region area;
    const ui::Region* areaPtr = nullptr;
    if (region) {
        ui::Region* r = ui::RegionFromHandle(region);
        if (!r)
            return FALSE;
        area = *r;
        areaPtr = &area;
    } else if (update) {
        area = ui::Region(*update);
        areaPtr = &area;
    }
    const bool clipChildren = (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CLIPCHILDREN) != 0;
    const bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !clipChildren);
    if (flags & RDW_INVALIDATE)
        Invalidate(hwnd, areaPtr, (flags & RDW_ERASE) != 0, children);
    if (flags & RDW_VALIDATE)
        Validate(hwnd, areaPtr, children);
    {
        Lock lock(D().mutex);
        if (Window* w = Find(hwnd)) {
            if (flags & RDW_INTERNALPAINT)
                w->internalPaint = true;
            if (flags & RDW_NOINTERNALPAINT)
                w->internalPaint = false;
            if (flags & RDW_NOERASE)
                w->erase = false;
            if ((flags & RDW_FRAME) && (flags & RDW_INVALIDATE))
                w->paintFrame = true;
            NotePaint(*w);
            // Only a new paint needs its thread woken (a bare update paints on this thread now).
            if (w->queue && (flags & (RDW_INVALIDATE | RDW_INTERNALPAINT)))
                w->queue->Wake();
        }
    }
    if (flags & RDW_UPDATENOW) {
        UpdateWindow(hwnd);
        if (children) {
            std::vector<HWND> list;
            for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                list.push_back(c);
            for (HWND c : list)
                RedrawWindow(c, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        }
    } else if (flags & RDW_ERASENOW) {
        RECT ignored;
        GetUpdateRect(hwnd, &ignored, TRUE);
    }
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    bool needs;
    {
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        if (!w)
            return FALSE;
        // A window under a hidden ancestor is not on screen and is not painted.
        bool shown = true;
        for (Window* up = w; up; up = (up->style & WS_CHILD) && up->parent != D().desktop ? Find(up->parent) : nullptr)
            if (!(up->style & WS_VISIBLE)) {
                shown = false;
                break;
            }
        needs = shown && (!w->update.Empty() || w->internalPaint || w->paintFrame);
    }
    if (needs)
        SendMessage(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    if (!paint || !IsWindow(hwnd))
        return nullptr;
    ui::Region area;
    bool erase, frame;
    {
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        area = w->update;
        erase = w->erase;
        frame = w->paintFrame;
        w->update = ui::Region();
        w->erase = false;
        w->internalPaint = false;
        w->paintFrame = false;
    }
    if (frame)
        SendMessage(hwnd, WM_NCPAINT, 1, 0);
    HDC dc = MakeDc(hwnd, false, &area);
    *paint = PAINTSTRUCT {};
    paint->hdc = dc;
    paint->rcPaint = area.Bounds();
    paint->fErase = TRUE;
    if (erase && !area.Empty())
        paint->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    else
        paint->fErase = FALSE;
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint)
{
    if (paint && paint->hdc)
        ui::FreeDc(paint->hdc);
    return TRUE;
}

HDC GetDC(HWND hwnd)
{
    if (!hwnd)
        hwnd = GetDesktopWindow();
    return MakeDc(hwnd, false, nullptr);
}

HDC GetWindowDC(HWND hwnd)
{
    if (!hwnd)
        hwnd = GetDesktopWindow();
    return MakeDc(hwnd, true, nullptr);
}

int ReleaseDC(HWND, HDC dc) { return ui::FreeDc(dc) ? 1 : 0; }

HWND WindowFromDC(HDC dc)
{
    ui::DeviceContext* c = ui::DcFromHandle(dc);
    return c ? c->window : nullptr;
}
