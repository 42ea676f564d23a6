/*
 * Turns bitmaps, colours and variables of the loaded skin into the image lists and settings the
 * kit's painted controls work with. Button faces are composed off screen to the wanted width,
 * touched up with corner pixels or icons, and only then added to an image list; the other lists
 * are cut straight from skin bitmaps. The three start-up routines fill process-wide stores and
 * pass resource ids, or pointers into those stores, on to the dialog and message box code. The
 * pointers are kept, so the stores must stay in place, and the message box set-up uses lists the
 * control set-up fills.
 */
#include "gui/controls/VSStartupImages.h"

#include <array>
#include <mutex>

#include "gui/controls/VSButton.h"
#include "gui/controls/VSCommonPopupDlg.h"
#include "gui/controls/VSImageStores.h"
#include "gui/controls/VSMessageBox.h"
#include "gui/skin/SkinDraw.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinStore.h"

namespace {

constexpr COLORREF kFaceMask = 0x00FF00;

// The five faces composed into a new 5w x h bitmap.
HBITMAP ComposeFaces(HDC screen, HBITMAP strip, int w, int h)
{
    HDC source = ::CreateCompatibleDC(screen);
    HDC dest = ::CreateCompatibleDC(screen);
    HBITMAP faces = ::CreateCompatibleBitmap(screen, 5 * w, h);
    HGDIOBJ oldSource = ::SelectObject(source, strip);
    HGDIOBJ oldDest = ::SelectObject(dest, faces);
    for (int i = 0; i < 5; ++i) {
        // Source faces are 11 pixels apart. With w = 75, face 2 starts at x = 150: its left edge
        // is copied there, source column 27 is stretched over the 65 pixels from 155, and its
        // right edge goes from source column 28 to 220.
        const int x = i * w;
        ::BitBlt(dest, x, 0, 5, h, source, 11 * i, 0, SRCCOPY);
        // At w = 10 or less no middle is left to fill. Below 10 the two edges overlap, and the
        // right one, copied last, wins the shared columns.
        if (w > 10)
            ::StretchBlt(dest, x + 5, 0, w - 10, h, source, 11 * i + 5, 0, 1, h, SRCCOPY);
        ::BitBlt(dest, x + w - 5, 0, 5, h, source, 11 * i + 6, 0, SRCCOPY);
    }
    ::SelectObject(source, oldSource);
    ::SelectObject(dest, oldDest);
    ::DeleteDC(source);
    ::DeleteDC(dest);
    // Both selections are undone by now, which the image list needs to be able to read the bitmap.
    // The caller has to delete it.
    return faces;
}

// Starts the list afresh, so a repeated call replaces the old images instead of appending to them.
// A null bitmap still leaves a created list, just with no images in it.
void AddMasked(CImageList* list, int w, int h, HBITMAP bitmap)
{
    list->DeleteImageList();
    list->Create(w, h, ILC_COLORDDB | ILC_MASK, 5, 0);
    if (bitmap)
        ::ImageList_AddMasked(list->m_hImageList, bitmap, kFaceMask);
}

HBITMAP SkinHandle(UINT id)
{
    // The handle is borrowed from the scheme's bitmap, so callers must not delete it.
    CBitmap* bitmap = CSkinScheme::Instance().GetImageBitmap(MAKEINTRESOURCE(id));
    return bitmap ? static_cast<HBITMAP>(bitmap->m_hObject) : nullptr;
}

// A list of cx x cy images from skin bitmap `id`, masked with `mask`; empty when the skin lacks
// the bitmap.
void SkinList(CImageList& list, UINT id, int cx, int cy, int initial, UINT flags, COLORREF mask)
{
    list.DeleteImageList();
    // `initial` only reserves room. The number of images follows from the bitmap's width divided
    // by cx: 112 pixels at cx = 28 give four.
    list.Create(cx, cy, flags, initial, 0);
    if (HBITMAP bitmap = SkinHandle(id))
        ::ImageList_AddMasked(list.m_hImageList, bitmap, mask);
}

int SkinVariable(const char* name)
{
    const _variant_t value = CSkinScheme::Instance().GetVariant(name);
    if (value.vt == VT_EMPTY || value.vt == VT_NULL)
        return 0;
    // The conversion throws for a value that cannot become a number, such as a text without
    // digits. Such a value counts as 0, the same as a missing one, so it cannot break off the
    // start-up.
    try {
        return static_cast<int>(value);
    } catch (const _com_error&) {
        return 0;
    }
}

}  // namespace

COLORREF ButtonBackColor()
{
    const COLORREF c = CSkinScheme::Instance().GetColor("BUTTON_BACK");
    return c == 0xFFFFFFFF ? 0 : c;
}

void BuildButtonImages(HBITMAP strip, int w, CImageList* out, CImageList* rounded, int h, COLORREF back)
{
    // A missing list or an empty size leaves both lists untouched, while a null strip further down
    // replaces them with empty ones.
    if (!out || w <= 0 || h <= 0)
        return;
    if (!strip) {
        AddMasked(out, w, h, nullptr);
        if (rounded)
            AddMasked(rounded, w, h, nullptr);
        return;
    }
    HDC screen = ::GetDC(nullptr);
    HBITMAP faces = ComposeFaces(screen, strip, w, h);
    AddMasked(out, w, h, faces);
    if (rounded) {
        HDC dc = ::CreateCompatibleDC(screen);
        HGDIOBJ old = ::SelectObject(dc, faces);
        for (int i = 0; i < 5; ++i) {
            const int l = i * w, r = i * w + w - 1;
            // Each point is mirrored to the right side, so a face gets three pixels in `back` at
            // each top corner and one at each bottom corner. With w = 75, face 1 spans x = 75 to
            // 149, and the point (1, 0) sets x = 76 and x = 148.
            for (const POINT p : {POINT {0, 0}, POINT {0, 1}, POINT {1, 0}, POINT {0, h - 1}}) {
                ::SetPixel(dc, l + p.x, p.y, back);
                ::SetPixel(dc, r - p.x, p.y, back);
            }
        }
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
        AddMasked(rounded, w, h, faces);
    }
    ::DeleteObject(faces);
    ::ReleaseDC(nullptr, screen);
}

void BuildButtonImagesWithIcon(HBITMAP strip, HBITMAP icons, int w, CImageList* out, int x, int y, int h)
{
    if (!out || w <= 0 || h <= 0)
        return;
    if (!strip) {
        AddMasked(out, w, h, nullptr);
        return;
    }
    HDC screen = ::GetDC(nullptr);
    HBITMAP faces = ComposeFaces(screen, strip, w, h);
    if (icons) {
        const SIZE size = GetBitmapSize(icons);
        // The cell width comes from the bitmap itself: 80 pixels give cells of 16. A bitmap
        // narrower than five pixels gives 0, and the loop then draws no icon.
        const int cell = size.cx / 5;
        HDC dc = ::CreateCompatibleDC(screen);
        HDC iconDc = ::CreateCompatibleDC(screen);
        HGDIOBJ old = ::SelectObject(dc, faces);
        HGDIOBJ oldIcon = ::SelectObject(iconDc, icons);
        for (int i = 0; i < 5 && cell > 0; ++i) {
            // Face 1 is the pressed one; moving its icon by a pixel makes it appear to sink with
            // the button.
            const int shift = i == 1 ? 1 : 0;
            ::TransparentBlt(dc, i * w + x + shift, y + shift, cell, size.cy, iconDc, i * cell, 0, cell, size.cy,
                kSkinTransparent);
        }
        ::SelectObject(iconDc, oldIcon);
        ::SelectObject(dc, old);
        ::DeleteDC(iconDc);
        ::DeleteDC(dc);
    }
    // The icons are part of the faces by now, so an icon pixel in the mask colour is masked out as
    // well.
    AddMasked(out, w, h, faces);
    ::DeleteObject(faces);
    ::ReleaseDC(nullptr, screen);
}

RECT CalcTextRect(HWND window, const std::string& text)
{
    RECT r {0, 0, 0, 0};
    HDC dc = ::GetDC(window);
    HFONT font = reinterpret_cast<HFONT>(::SendMessage(window, WM_GETFONT, 0, 0));
    // A window that was never given a font answers WM_GETFONT with null. The DC then keeps its
    // default system font, and the text is measured in that.
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT);
    if (old)
        ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return r;
}

void InitControlImages()
{
    CVSButton::SetHaloMode(0);
    ControlImages& c = ControlImageStore();
    BuildButtonImages(SkinHandle(3782), 75, &c.buttonFaces, nullptr, 22);
    SkinList(c.smallA, 123, 28, 15, 5, ILC_COLORDDB, kFaceMask);
    SkinList(c.smallB, 2659, 28, 15, 5, ILC_COLORDDB, kFaceMask);
    SkinList(c.smallC, 2949, 28, 15, 5, ILC_COLORDDB, kFaceMask);
    SkinList(c.arrow1, 118, 17, 17, 4, ILC_COLORDDB, kFaceMask);
    SkinList(c.arrow2, 119, 17, 17, 4, ILC_COLORDDB, kFaceMask);
    SkinList(c.track, 120, 17, 1, 4, ILC_COLORDDB, kFaceMask);
    SkinList(c.thumb, 121, 17, 9, 4, ILC_COLORDDB, kFaceMask);
    SkinList(c.grip, 117, 8, 6, 4, ILC_COLORDDB, kFaceMask);
    // This cell size comes from the skin, unlike the fixed sizes above, so the bitmap and both
    // variables have to change together.
    SkinList(c.comboButton, 1328, SkinVariable("ComboWidth"), SkinVariable("ComboHeight"), 4, ILC_COLORDDB, kFaceMask);
    SetScanSummaryImages({1851, 1853, 2662, 2662, 119, 118, 120, 121, 117}, 4, 27, 20, 123, 7, 7);
}

void InitPopupDialogImages()
{
    const int x = SkinVariable("CommonDlgIconPosX"), y = SkinVariable("CommonDlgIconPosY");
    CVSCommonPopupDlg::SetPopupImages(1705, 1703, 3056, 3055, 1711, 1603, 1602, 2516, 1707, x, y, 25, 15, 0);
    // Takes the same ids as the call above but with 2949 inserted after 1602, so the arguments
    // from there on are one position later.
    InitPopupSkinStore(1705, 1703, 3056, 3055, 1711, 1603, 1602, 2949, 2516, 1707, x, y, 7, 0);
}

MessageBoxImages& MessageBoxImageStore()
{
    // Built on the first call and never moved, which keeps the addresses handed out below valid
    // until the process ends.
    static MessageBoxImages images;
    return images;
}

void InitMessageBoxImages()
{
    // Held until the routine returns, so code that takes the same lock cannot see the settings
    // half written. The mutex is recursive, so taking it again on this thread does not block.
    std::lock_guard<std::recursive_mutex> hold(MessageBoxLock());
    MessageBoxImages& m = MessageBoxImageStore();
    constexpr UINT flags = ILC_COLORDDB | ILC_MASK;
    SkinList(m.a, 1703, 16, 20, 8, flags, kSkinTransparent);
    SkinList(m.b, 1705, 8, 33, 3, flags, kSkinTransparent);
    SkinList(m.c, 2515, 35, 35, 4, flags, kSkinTransparent);
    SkinList(m.d, 3055, 16, 20, 8, flags, kSkinTransparent);
    SkinList(m.e, 3056, 8, 33, 3, flags, kSkinTransparent);
    CSkinScheme& scheme = CSkinScheme::Instance();
    m.background = scheme.GetImageBitmap(MAKEINTRESOURCE(1707));
    m.sysIcon = scheme.GetImageBitmap(MAKEINTRESOURCE(2516));
    m.extra = scheme.GetImageBitmap(MAKEINTRESOURCE(3169));
    // The lists are passed by address, not by content. `smallA` here and `buttonFaces` in the next
    // call belong to the control store and must have been filled before a message box is drawn.
    SetMessageBoxLook(&m.a, &ControlImageStore().smallA, &m.b, &m.c, m.background, m.sysIcon, 7, 7, 0, 0, "Arial", 10,
        true, false, "Arial", 10, false, false, scheme.GetColor("WINDOW_HEADER_TEXT"), 3);
    SetMessageBoxTemplate(&ControlImageStore().buttonFaces, 0);
    SetMessageBoxButtonTextIds({186, 187, 188, 189, 0, 0, 0, 0, 0});
    SetMessageBoxMetrics(640, 12, 12, 12, 0, 4, 10, 10, 10);
    SetMessageBoxIconPlace(SkinVariable("CommonDlgIconPosY"), nullptr);
    SetMessageBoxNaLook(&m.e, &m.d, 3);
}
