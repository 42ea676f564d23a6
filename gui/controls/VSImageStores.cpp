/*
 * Holds the shared image sets that skinned windows draw from, each in a function-local static
 * built at first use. InitPopupSkinStore fills the popup set from skin bitmap ids, while the scan
 * summary values are replaced and read as a whole under one mutex. The other two stores are handed
 * out by reference, without a lock.
 */
#include "gui/controls/VSImageStores.h"

#include <mutex>

#include "gui/skin/SkinScheme.h"

namespace {

CBitmap* SkinBitmap(UINT id) { return id ? CSkinScheme::Instance().GetImageBitmap(MAKEINTRESOURCE(id)) : nullptr; }

// The list is emptied first, so a missing bitmap leaves it empty rather than with its old images.
// `count` only reserves room; Add cuts the strip by width, so 24 pixels at a `cx` of 8 give 3
// images. With `masked`, magenta becomes transparent.
void BuildList(CImageList& list, UINT id, int cx, int cy, int count, bool masked)
{
    list.DeleteImageList();
    CBitmap* bitmap = SkinBitmap(id);
    if (!bitmap || !bitmap->m_hObject)
        return;
    list.Create(cx, cy, ILC_COLOR24 | (masked ? ILC_MASK : 0), count, 1);
    if (masked)
        list.Add(bitmap, static_cast<COLORREF>(0xFF00FF));
    else
        list.Add(bitmap, static_cast<CBitmap*>(nullptr));
}

std::mutex& ScanSummaryLock()
{
    static std::mutex lock;
    return lock;
}

ScanSummaryImages& ScanSummaryStore()
{
    static ScanSummaryImages values;
    return values;
}

}  // namespace

PopupSkin& PopupSkinStore()
{
    static PopupSkin skin;
    return skin;
}

void InitPopupSkinStore(UINT header, UINT frame, UINT inactiveHeader, UINT inactiveFrame, UINT captionButtons,
    UINT closeId, UINT minimizeId, UINT maximizeId, UINT icon, UINT background, int iconX, int iconY, int topRadius,
    int bottomRadius)
{
    PopupSkin& s = PopupSkinStore();
    BuildList(s.header, header, 8, 33, 3, true);
    BuildList(s.frame, frame, 16, 20, 8, false);
    BuildList(s.inactiveHeader, inactiveHeader, 8, 33, 3, true);
    BuildList(s.inactiveFrame, inactiveFrame, 16, 20, 8, false);
    BuildList(s.captionButtons, captionButtons, 28, 15, 10, false);
    // The maximize and restore strips have fixed ids; `maximizeId` is only stored and does not
    // choose them.
    BuildList(s.maximize, 2659, 28, 15, 5, false);
    BuildList(s.restore, 2949, 28, 15, 5, false);
    s.closeId = closeId;
    s.minimizeId = minimizeId;
    s.maximizeId = maximizeId;
    s.icon = SkinBitmap(icon);
    s.background = SkinBitmap(background);
    s.iconPosition = POINT {iconX, iconY};
    s.topRadius = topRadius;
    s.bottomRadius = bottomRadius;
}

void SetScanSummaryImages(const std::array<UINT, 9>& bitmaps, int count, int captionHeight, int margin,
    UINT extraBitmap, int closeRight, int closeTop)
{
    std::lock_guard<std::mutex> hold(ScanSummaryLock());
    ScanSummaryStore() = ScanSummaryImages {bitmaps, count, captionHeight, margin, extraBitmap, closeRight, closeTop};
}

// The copy is made before the lock is released, so a reader never sees half of a new set, and
// later changes do not reach it.
ScanSummaryImages GetScanSummaryImages()
{
    std::lock_guard<std::mutex> hold(ScanSummaryLock());
    return ScanSummaryStore();
}

ControlImages& ControlImageStore()
{
    static ControlImages images;
    return images;
}
