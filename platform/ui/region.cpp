#include "platform/ui/region.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "platform/ui/ui.h"

namespace ui {
namespace {

using Spans = std::vector<std::pair<LONG, LONG>>;  // sorted, disjoint [left, right)

// The spans a region covers in the band [top, bottom), where no rectangle edge lies inside.
Spans SpansAt(const std::vector<RECT>& rects, LONG top, LONG bottom)
{
    Spans spans;
    for (const RECT& r : rects)
        if (r.top <= top && r.bottom >= bottom)
            spans.emplace_back(r.left, r.right);
    std::sort(spans.begin(), spans.end());
    Spans merged;
    for (const auto& s : spans) {
        if (!merged.empty() && s.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    return merged;
}

bool Inside(const Spans& spans, LONG x)
{
    for (const auto& s : spans)
        if (x >= s.first && x < s.second)
            return true;
    return false;
}

bool Apply(bool a, bool b, int mode)
{
    switch (mode) {
    case RGN_AND:
        return a && b;
    case RGN_OR:
        return a || b;
    case RGN_XOR:
        return a != b;
    case RGN_DIFF:
        return a && !b;
    default:
        return a;
    }
}

// Rebuilds the canonical band list from any rectangles combined by a pixel rule.
std::vector<RECT> Sweep(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode)
{
    std::vector<LONG> ys;
    for (const auto* list : {&a, &b})
        for (const RECT& r : *list) {
            ys.push_back(r.top);
            ys.push_back(r.bottom);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    std::vector<RECT> out;
    std::vector<RECT> previousBand;
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        const LONG top = ys[i], bottom = ys[i + 1];
        const Spans sa = SpansAt(a, top, bottom), sb = SpansAt(b, top, bottom);
        std::vector<LONG> xs;
        for (const auto* spans : {&sa, &sb})
            for (const auto& s : *spans) {
                xs.push_back(s.first);
                xs.push_back(s.second);
            }
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        std::vector<RECT> band;
        for (std::size_t j = 0; j + 1 < xs.size(); ++j) {
            if (!Apply(Inside(sa, xs[j]), Inside(sb, xs[j]), mode))
                continue;
            if (!band.empty() && band.back().right == xs[j])
                band.back().right = xs[j + 1];
            else
                band.push_back(RECT{xs[j], top, xs[j + 1], bottom});
        }
        // A band with the same spans as the one just above and touching it extends that one.
        bool same = !band.empty() && band.size() == previousBand.size() && previousBand.front().bottom == top;
        for (std::size_t k = 0; same && k < band.size(); ++k)
            same = band[k].left == previousBand[k].left && band[k].right == previousBand[k].right;
        if (same) {
            for (std::size_t k = 0; k < band.size(); ++k)
                out[out.size() - band.size() + k].bottom = bottom;
            for (RECT& r : previousBand)
                r.bottom = bottom;
        } else {
            out.insert(out.end(), band.begin(), band.end());
            previousBand = band;
        }
    }
    return out;
}

struct RegionObject {
    Region region;
};

std::mutex& HandlesMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::unordered_set<RegionObject*>& Handles()
{
    static auto* handles = new std::unordered_set<RegionObject*>;
    return *handles;
}

}  // namespace

Region::Region(const RECT& rect)
{
    if (rect.right > rect.left && rect.bottom > rect.top)
        rects_.push_back(rect);
}

Region Region::Combine(const Region& a, const Region& b, int mode)
{
    Region r;
    r.rects_ = Sweep(a.rects_, b.rects_, mode);
    return r;
}

bool Region::Contains(int x, int y) const
{
    for (const RECT& r : rects_)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    return false;
}

bool Region::Intersects(const RECT& rect) const
{
    for (const RECT& r : rects_)
        if (r.left < rect.right && rect.left < r.right && r.top < rect.bottom && rect.top < r.bottom)
            return true;
    return false;
}

RECT Region::Bounds() const
{
    if (rects_.empty())
        return RECT{};
    RECT b = rects_.front();
    for (const RECT& r : rects_) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

void Region::Offset(int dx, int dy)
{
    for (RECT& r : rects_) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
}

int Region::Kind() const
{
    return rects_.empty() ? NULLREGION : rects_.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

Region& Region::operator|=(const Region& other)
{
    if (other.Empty())
        return *this;
    rects_ = Sweep(rects_, other.rects_, RGN_OR);
    return *this;
}

Region& Region::operator&=(const Region& other)
{
    rects_ = Sweep(rects_, other.rects_, RGN_AND);
    return *this;
}

Region& Region::operator-=(const Region& other)
{
    if (other.Empty() || Empty())
        return *this;
    rects_ = Sweep(rects_, other.rects_, RGN_DIFF);
    return *this;
}

bool Region::operator==(const Region& other) const
{
    if (rects_.size() != other.rects_.size())
        return false;
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        const RECT &a = rects_[i], &b = other.rects_[i];
        if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom)
            return false;
    }
    return true;
}

Region* RegionFromHandle(HRGN handle)
{
    auto* object = reinterpret_cast<RegionObject*>(handle);
    std::lock_guard lock(HandlesMutex());
    return Handles().count(object) ? &object->region : nullptr;
}

HRGN NewRegionHandle(const Region& region)
{
    auto* object = new RegionObject{region};
    std::lock_guard lock(HandlesMutex());
    Handles().insert(object);
    return reinterpret_cast<HRGN>(object);
}

}  // namespace ui

using ui::Region;
using ui::RegionFromHandle;

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    return ui::NewRegionHandle(Region(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                                           std::max(top, bottom)}));
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

BOOL DeleteObject(HRGN region)
{
    auto* object = reinterpret_cast<ui::RegionObject*>(region);
    std::lock_guard lock(ui::HandlesMutex());
    if (ui::Handles().erase(object) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete object;
    return TRUE;
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode)
{
    Region* d = RegionFromHandle(dest);
    Region* ra = RegionFromHandle(a);
    if (!d || !ra)
        return RGN_ERROR;
    if (mode == RGN_COPY) {
        *d = *ra;
        return d->Kind();
    }
    Region* rb = RegionFromHandle(b);
    if (!rb || mode < RGN_AND || mode > RGN_DIFF)
        return RGN_ERROR;
    *d = Region::Combine(*ra, *rb, mode);
    return d->Kind();
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom)
{
    Region* r = RegionFromHandle(region);
    if (!r)
        return FALSE;
    *r = Region(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
    return TRUE;
}

int OffsetRgn(HRGN region, int dx, int dy)
{
    Region* r = RegionFromHandle(region);
    if (!r)
        return RGN_ERROR;
    r->Offset(dx, dy);
    return r->Kind();
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    Region* r = RegionFromHandle(region);
    return r && r->Contains(x, y);
}

BOOL RectInRegion(HRGN region, const RECT* rect)
{
    Region* r = RegionFromHandle(region);
    return r && rect && r->Intersects(*rect);
}

int GetRgnBox(HRGN region, RECT* rect)
{
    Region* r = RegionFromHandle(region);
    if (!r || !rect)
        return RGN_ERROR;
    *rect = r->Bounds();
    return r->Kind();
}

BOOL EqualRgn(HRGN a, HRGN b)
{
    Region* ra = RegionFromHandle(a);
    Region* rb = RegionFromHandle(b);
    return ra && rb && *ra == *rb;
}
