// The class-library drawing objects: device contexts (CDC and the paint, client and window
// forms) and the GDI objects (CPen, CBrush, CFont, CBitmap, CRgn) with CImageList. Included
// by afxwin.h.
#pragma once

#include "platform/ui/ui.h"

class CWnd;
class CGdiObject;
class CPen;
class CBrush;
class CFont;
class CBitmap;
class CRgn;

// Temporary objects made by FromHandle live until the thread next goes idle.
void AfxDeleteTempGdiObjects();

// Base of the handle owners. A handle set through Attach belongs to the object and is deleted with
// it.
class CGdiObject : public CObject {
    DECLARE_DYNAMIC(CGdiObject)
public:
    CGdiObject() = default;
    // GDI will not delete a pen, brush, font or bitmap that is still selected into a DC, so select
    // the earlier object back before this runs.
    ~CGdiObject() override { DeleteObject(); }
    // A copy would hold the same handle and delete it a second time.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    // Null means the object is empty. Writing it directly bypasses both the map and the release of
    // the old handle, as is done for temporary wrappers; owners go through Attach.
    HGDIOBJ m_hObject = nullptr;
    operator HGDIOBJ() const { return m_hObject; }
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL Attach(HGDIOBJ object);
    // The caller takes over the handle and has to delete it.
    HGDIOBJ Detach();
    BOOL DeleteObject();
    // Returns the number of bytes stored, or 0 on failure.
    int GetObject(int size, LPVOID out) const { return ::GetObject(m_hObject, size, out); }
    // The result may be a temporary, so keep the handle rather than the pointer for later use.
    static CGdiObject* FromHandle(HGDIOBJ object);
};

class CPen : public CGdiObject {
    DECLARE_DYNAMIC(CPen)
public:
    CPen() = default;
    // The constructor cannot report failure; m_hObject stays null if no pen was made.
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    // As with the other create methods, Attach deletes the previous object only once the new
    // handle exists, so one object can be reused for several pens.
    BOOL CreatePen(int style, int width, COLORREF colour) { return Attach(::CreatePen(style, width, colour)); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    static CPen* FromHandle(HPEN pen);
};

class CBrush : public CGdiObject {
    DECLARE_DYNAMIC(CBrush)
public:
    CBrush() = default;
    // Explicit because COLORREF is a plain integer, and any number would otherwise convert
    // silently to a brush.
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    BOOL CreateSolidBrush(COLORREF colour) { return Attach(::CreateSolidBrush(colour)); }
    BOOL CreateHatchBrush(int index, COLORREF colour) { return Attach(::CreateHatchBrush(index, colour)); }
    // A null bitmap gives FALSE and leaves the current brush alone.
    BOOL CreatePatternBrush(CBitmap* bitmap);
    BOOL CreateSysColorBrush(int index) { return Attach(::GetSysColorBrush(index)); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    static CBrush* FromHandle(HBRUSH brush);
};

class CFont : public CGdiObject {
    DECLARE_DYNAMIC(CFont)
public:
    // GDI picks the closest match, so success does not prove that the requested face is installed.
    BOOL CreateFontIndirect(const LOGFONT* font) { return Attach(::CreateFontIndirect(font)); }
    // A negative height means character height, a positive one cell height, and 0 a default size.
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
        BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily,
        LPCTSTR face)
    {
        return Attach(::CreateFont(height, width, escapement, orientation, weight, italic, underline, strikeOut,
            charSet, outPrecision, clipPrecision, quality, pitchAndFamily, face));
    }
    // Tenths of a point at the screen's 96 dpi.
    BOOL CreatePointFont(int pointSize, LPCTSTR face, class CDC* dc = nullptr);
    // Fills `out` with the attributes the font was requested with; returns 0 if there is no font.
    int GetLogFont(LOGFONT* out) const { return ::GetObject(m_hObject, sizeof(LOGFONT), out); }
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT font);
};

class CBitmap : public CGdiObject {
    DECLARE_DYNAMIC(CBitmap)
public:
    // Rows in `data` are padded to 16 bits: a 1-bit image 10 pixels wide takes 2 bytes a row. With
    // null data the pixels start undefined.
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bits, const void* data)
    {
        return Attach(::CreateBitmap(width, height, planes, bits, data));
    }
    BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
    BOOL LoadBitmap(UINT id);
    BOOL LoadBitmap(LPCTSTR name);
    // Gives the dimensions and format; CImageList::Create relies on it to work out how many images
    // a strip holds.
    int GetBitmap(BITMAP* out) const { return ::GetObject(m_hObject, sizeof(BITMAP), out); }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    static CBitmap* FromHandle(HBITMAP bitmap);
};

class CRgn : public CGdiObject {
    DECLARE_DYNAMIC(CRgn)
public:
    // The right and bottom edges are outside the region: (0, 0, 10, 10) contains (9, 9) but not
    // (10, 10).
    BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
    BOOL CreateRectRgnIndirect(LPCRECT r) { return Attach(::CreateRectRgnIndirect(r)); }
    BOOL CreateEllipticRgn(int l, int t, int r, int b) { return Attach(::CreateEllipticRgn(l, t, r, b)); }
    BOOL CreateRoundRectRgn(int l, int t, int r, int b, int w, int h)
    {
        return Attach(::CreateRoundRectRgn(l, t, r, b, w, h));
    }
    // `mode` decides how self-crossing outlines fill: ALTERNATE or WINDING. The polygon is closed
    // automatically.
    BOOL CreatePolygonRgn(const POINT* points, int count, int mode)
    {
        return Attach(::CreatePolygonRgn(points, count, mode));
    }
    // Writes into the region this object already holds, so create one first, even an empty
    // rectangle. The result is the kind of region produced, or ERROR, not a BOOL.
    int CombineRgn(const CRgn* a, const CRgn* b, int mode)
    {
        return ::CombineRgn(
            *this, a ? static_cast<HRGN>(a->m_hObject) : nullptr, b ? static_cast<HRGN>(b->m_hObject) : nullptr, mode);
    }
    // RGN_COPY reads just the first source, so the second can be null. This object still needs a
    // region of its own to receive the copy.
    int CopyRgn(const CRgn* source) { return CombineRgn(source, nullptr, RGN_COPY); }
    int OffsetRgn(int dx, int dy) { return ::OffsetRgn(*this, dx, dy); }
    // Reshapes the existing region in place; the handle stays the same and so does its map entry.
    void SetRectRgn(int l, int t, int r, int b) { ::SetRectRgn(*this, l, t, r, b); }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
    // Null compares as unequal instead of being dereferenced.
    BOOL EqualRgn(const CRgn* other) const { return other && ::EqualRgn(*this, *other); }
    int GetRgnBox(LPRECT r) const { return ::GetRgnBox(*this, r); }
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
    static CRgn* FromHandle(HRGN region);
};

// Holds a device context. A handle still held at destruction goes to DeleteDC, which suits memory
// DCs; the derived forms below hand theirs back by other calls.
class CDC : public CObject {
    DECLARE_DYNAMIC(CDC)
public:
    CDC() = default;
    ~CDC() override;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    HDC m_hDC = nullptr;
    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }
    // A temporary object for a handle, kept until the thread next goes idle.
    static CDC* FromHandle(HDC dc);
    BOOL Attach(HDC dc);
    HDC Detach();
    // Null makes a DC compatible with the screen. The new DC starts with a 1 by 1 monochrome
    // bitmap, so select a real one before drawing.
    BOOL CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }
    BOOL DeleteDC();

    CGdiObject* SelectObject(CGdiObject* object);
    // The cast holds because a pen displaces a pen, which SelectGdi wraps as a CPen. The result
    // may be a temporary, so select it back before AfxDeleteTempGdiObjects runs.
    CPen* SelectObject(CPen* pen) { return static_cast<CPen*>(SelectGdi(pen)); }
    CBrush* SelectObject(CBrush* brush) { return static_cast<CBrush*>(SelectGdi(brush)); }
    CFont* SelectObject(CFont* font) { return static_cast<CFont*>(SelectGdi(font)); }
    CBitmap* SelectObject(CBitmap* bitmap) { return static_cast<CBitmap*>(SelectGdi(bitmap)); }
    // Works on raw handles and makes no wrapper, so the returned handle does not depend on the
    // life of temporaries.
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    CGdiObject* SelectStockObject(int index);
    // Null removes the clip region. GDI keeps its own copy, so the region may be changed or
    // deleted afterwards. Its coordinates are device units.
    int SelectClipRgn(CRgn* region) { return ::SelectClipRgn(m_hDC, region ? static_cast<HRGN>(*region) : nullptr); }
    CFont* GetCurrentFont() const;
    CBitmap* GetCurrentBitmap() const;
    // Returns a level to hand to RestoreDC, or 0 on failure.
    int SaveDC() { return ::SaveDC(m_hDC); }
    // Restoring a level also drops those saved after it; -1 means the most recent one.
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

    // Like the setters that follow, returns the previous value so that the caller can put it back.
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int GetBkMode() const { return ::GetBkMode(m_hDC); }
    int SetROP2(int mode) { return ::SetROP2(m_hDC, mode); }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
    int GetStretchBltMode() const { return ::GetStretchBltMode(m_hDC); }
    UINT SetTextAlign(UINT align) { return ::SetTextAlign(m_hDC, align); }
    int SetMapMode(int mode) { return ::SetMapMode(m_hDC, mode); }
    int GetMapMode() const { return ::GetMapMode(m_hDC); }
    // `old` starts at zero, so a failed call returns (0, 0), which looks the same as a previous
    // origin there.
    CPoint SetViewportOrg(int x, int y)
    {
        POINT old {};
        ::SetViewportOrgEx(m_hDC, x, y, &old);
        return CPoint(old);
    }
    CPoint SetViewportOrg(POINT p) { return SetViewportOrg(p.x, p.y); }
    CPoint OffsetViewportOrg(int dx, int dy)
    {
        POINT old {};
        ::OffsetViewportOrgEx(m_hDC, dx, dy, &old);
        return CPoint(old);
    }
    CPoint GetViewportOrg() const
    {
        POINT p {};
        ::GetViewportOrgEx(m_hDC, &p);
        return CPoint(p);
    }
    // Moves the picture the opposite way to the viewport origin: with MM_TEXT and the viewport at
    // 0, a window origin of (10, 0) puts logical x = 10 at device x = 0.
    CPoint SetWindowOrg(int x, int y)
    {
        POINT old {};
        ::SetWindowOrgEx(m_hDC, x, y, &old);
        return CPoint(old);
    }
    // Shifts where hatch and pattern brushes start, which keeps a pattern aligned between areas
    // painted separately.
    CPoint SetBrushOrg(int x, int y)
    {
        POINT old {};
        ::SetBrushOrgEx(m_hDC, x, y, &old);
        return CPoint(old);
    }
    void DPtoLP(LPPOINT points, int count = 1) const { ::DPtoLP(m_hDC, points, count); }
    // A RECT is four consecutive coordinates, so it is converted as two points: {1, 2, 3, 4}
    // becomes (1, 2) and (3, 4).
    void DPtoLP(LPRECT rect) const { ::DPtoLP(m_hDC, reinterpret_cast<POINT*>(rect), 2); }
    void LPtoDP(LPPOINT points, int count = 1) const { ::LPtoDP(m_hDC, points, count); }
    void LPtoDP(LPRECT rect) const { ::LPtoDP(m_hDC, reinterpret_cast<POINT*>(rect), 2); }

    // Returns the kind of clip area; NULLREGION means nothing can be drawn.
    int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }
    // Can only shrink the clip area. Wrap it in SaveDC and RestoreDC to get the wider area back.
    int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
    int IntersectClipRect(LPCRECT r) { return IntersectClipRect(r->left, r->top, r->right, r->bottom); }
    int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
    int ExcludeClipRect(LPCRECT r) { return ExcludeClipRect(r->left, r->top, r->right, r->bottom); }
    BOOL PtVisible(int x, int y) const { return ::PtVisible(m_hDC, x, y); }
    BOOL RectVisible(LPCRECT r) const { return ::RectVisible(m_hDC, r); }

    // Gives CLR_INVALID for a point outside the clip area, so test for that before using the
    // colour.
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF GetPixel(POINT p) const { return GetPixel(p.x, p.y); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    BOOL SetPixelV(int x, int y, COLORREF c) { return ::SetPixelV(m_hDC, x, y, c); }

    CPoint MoveTo(int x, int y)
    {
        POINT old {};
        ::MoveToEx(m_hDC, x, y, &old);
        return CPoint(old);
    }
    CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
    // The end point is not drawn: from (0, 0) to (10, 0) paints x = 0 to 9, and the current
    // position becomes (10, 0).
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
    // Neither uses nor moves the current position, and leaves the shape open; Polygon closes and
    // fills it.
    BOOL Polyline(const POINT* points, int count) { return ::Polyline(m_hDC, points, count); }
    BOOL Polygon(const POINT* points, int count) { return ::Polygon(m_hDC, points, count); }
    // Outlined with the current pen and filled with the current brush, so select a null brush for
    // an outline alone.
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(LPCRECT r) { return Rectangle(r->left, r->top, r->right, r->bottom); }
    BOOL RoundRect(int l, int t, int r, int b, int w, int h) { return ::RoundRect(m_hDC, l, t, r, b, w, h); }
    // `p` is the width and height of the corner ellipse, not a position.
    BOOL RoundRect(LPCRECT r, POINT p) { return RoundRect(r->left, r->top, r->right, r->bottom, p.x, p.y); }
    BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
    BOOL Ellipse(LPCRECT r) { return Ellipse(r->left, r->top, r->right, r->bottom); }
    BOOL Arc(int l, int t, int r, int b, int x1, int y1, int x2, int y2)
    {
        return ::Arc(m_hDC, l, t, r, b, x1, y1, x2, y2);
    }
    void FillRect(LPCRECT r, CBrush* brush) { ::FillRect(m_hDC, r, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
    void FrameRect(LPCRECT r, CBrush* brush) { ::FrameRect(m_hDC, r, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
    // Applying it twice to the same rectangle restores the pixels.
    void InvertRect(LPCRECT r) { ::InvertRect(m_hDC, r); }
    // Drawn by XOR, so a second call with the same rectangle erases it.
    void DrawFocusRect(LPCRECT r) { ::DrawFocusRect(m_hDC, r); }
    // The rectangle is not const because BF_ADJUST shrinks it to the area inside the edge.
    BOOL DrawEdge(LPRECT r, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, r, edge, flags); }
    // Solid fills in the background colour, as the class library does them (ExtTextOut).
    void FillSolidRect(LPCRECT r, COLORREF c);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF c);
    void Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight);
    void Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);
    // Both pointers are dereferenced, so neither may be null, unlike the brush in FillRect.
    BOOL FillRgn(CRgn* region, CBrush* brush) { return ::FillRgn(m_hDC, *region, *brush); }
    BOOL FrameRgn(CRgn* region, CBrush* brush, int w, int h) { return ::FrameRgn(m_hDC, *region, *brush, w, h); }

    // A null source suits raster operations that read no source, such as BLACKNESS.
    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop)
    {
        return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
    }
    BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop)
    {
        return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, rop);
    }
    BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
    // Source pixels equal to `key` are skipped, leaving the destination visible there.
    BOOL TransparentBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, UINT key)
    {
        return ::TransparentBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, key);
    }
    BOOL AlphaBlend(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, BLENDFUNCTION blend)
    {
        return ::AlphaBlend(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, blend);
    }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }

    BOOL TextOut(int x, int y, LPCTSTR text, int count) { return ::TextOut(m_hDC, x, y, text, count); }
    // The count passed on is the string's length in bytes.
    BOOL TextOut(int x, int y, const CString& text) { return TextOut(x, y, text, text.ByteLength()); }
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT r, LPCTSTR text, UINT count, const int* dx)
    {
        return ::ExtTextOut(m_hDC, x, y, options, r, text, count, dx);
    }
    // With DT_CALCRECT nothing is drawn and `r` is resized to fit the text. A count of -1 takes
    // the text up to its terminator.
    int DrawText(LPCTSTR text, int count, LPRECT r, UINT format) { return ::DrawText(m_hDC, text, count, r, format); }
    int DrawText(const CString& text, LPRECT r, UINT format) { return DrawText(text, text.ByteLength(), r, format); }
    // Measures with the font now selected, so select the drawing font first. A failure gives a
    // size of (0, 0).
    CSize GetTextExtent(LPCTSTR text, int count) const
    {
        SIZE s {};
        ::GetTextExtentPoint32(m_hDC, text, count, &s);
        return CSize(s.cx, s.cy);
    }
    CSize GetTextExtent(const CString& text) const { return GetTextExtent(text, text.ByteLength()); }
    BOOL GetTextMetrics(TEXTMETRIC* tm) const { return ::GetTextMetrics(m_hDC, tm); }

protected:
    // Common path of the object overloads of SelectObject and of SelectStockObject.
    CGdiObject* SelectGdi(CGdiObject* object);
};

// Meant for the WM_PAINT handler: BeginPaint validates the update region, and the destructor ends
// the painting.
class CPaintDC : public CDC {
    DECLARE_DYNAMIC(CPaintDC)
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    // Filled by BeginPaint and needed unchanged by EndPaint; rcPaint in it is the area to redraw.
    PAINTSTRUCT m_ps;

protected:
    HWND m_hWnd;
};

class CClientDC : public CDC {
    DECLARE_DYNAMIC(CClientDC)
public:
    // Null gives a DC for the whole screen.
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

protected:
    // Kept because ReleaseDC needs the same window that GetDC was given.
    HWND m_hWnd;
};

// Covers the whole window including title bar and borders, with the origin at the window's top
// left corner.
class CWindowDC : public CDC {
    DECLARE_DYNAMIC(CWindowDC)
public:
    explicit CWindowDC(CWnd* wnd);
    ~CWindowDC() override;

protected:
    HWND m_hWnd;
};

// Owns an image list in the same way as CGdiObject owns its handle, but with its own map, since
// image lists are not GDI objects.
class CImageList : public CObject {
    DECLARE_DYNAMIC(CImageList)
public:
    CImageList() = default;
    ~CImageList() override { DeleteImageList(); }
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;
    // Set through Attach for an owned list; FromHandle writes it directly in temporary wrappers.
    HIMAGELIST m_hImageList = nullptr;
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    // The program's object that holds `list`, else a temporary one that does not own it.
    static CImageList* FromHandle(HIMAGELIST list);
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    // From a bitmap resource: images `cx` wide, masked by `mask` unless it is CLR_NONE.
    BOOL Create(UINT bitmapId, int cx, int grow, COLORREF mask);
    BOOL Attach(HIMAGELIST list);
    HIMAGELIST Detach();
    BOOL DeleteImageList();
    // Returns the index of the first new image, or -1. The pixels are copied, so the bitmaps can
    // be deleted afterwards; `image` must not be null.
    int Add(CBitmap* image, CBitmap* mask)
    {
        return ImageList_Add(m_hImageList, *image, mask ? static_cast<HBITMAP>(*mask) : nullptr);
    }
    // Pixels of the `mask` colour become transparent, which takes a list created with ILC_MASK.
    int Add(CBitmap* image, COLORREF mask) { return ImageList_AddMasked(m_hImageList, *image, mask); }
    int Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
    BOOL Replace(int index, CBitmap* image, CBitmap* mask)
    {
        return ImageList_Replace(m_hImageList, index, *image, mask ? static_cast<HBITMAP>(*mask) : nullptr);
    }
    int Replace(int index, HICON icon) { return ImageList_ReplaceIcon(m_hImageList, index, icon); }
    // Images after the removed one move down by one index; -1 removes them all.
    BOOL Remove(int index) { return ImageList_Remove(m_hImageList, index); }
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    BOOL GetImageInfo(int index, IMAGEINFO* info) const { return ImageList_GetImageInfo(m_hImageList, index, info); }
    COLORREF SetBkColor(COLORREF c) { return ImageList_SetBkColor(m_hImageList, c); }
    COLORREF GetBkColor() const { return ImageList_GetBkColor(m_hImageList); }
    // Overlay numbers start at 1, and Draw selects one through INDEXTOOVERLAYMASK in its style.
    BOOL SetOverlayImage(int image, int overlay) { return ImageList_SetOverlayImage(m_hImageList, image, overlay); }
    BOOL Draw(CDC* dc, int image, POINT p, UINT style)
    {
        return ImageList_Draw(m_hImageList, image, dc->m_hDC, p.x, p.y, style);
    }
    BOOL DrawEx(CDC* dc, int image, POINT p, SIZE s, COLORREF bk, COLORREF fg, UINT style)
    {
        return ImageList_DrawEx(m_hImageList, image, dc->m_hDC, p.x, p.y, s.cx, s.cy, bk, fg, style);
    }
    // Makes a new icon that the caller must free with DestroyIcon.
    HICON ExtractIcon(int image) { return ImageList_GetIcon(m_hImageList, image, ILD_NORMAL); }
};
