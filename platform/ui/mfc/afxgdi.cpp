/*
 * Wraps GDI handles and image lists in objects and maps raw handles back to those objects. Attach
 * records an owning object in a process-wide map under one mutex, and Detach removes it again.
 * FromHandle looks in that map first and otherwise makes a non-owning wrapper in a map private to
 * the calling thread, which AfxDeleteTempGdiObjects empties. Device contexts take no part in the
 * maps; selecting into one uses FromHandle to return the displaced object. The paint, client and
 * window contexts acquire their handle in the constructor and give it back in the destructor.
 */
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ui/mfc/afxwin.h"

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)
IMPLEMENT_DYNAMIC(CImageList, CObject)

namespace {
// Temporary wrappers that do not own their handle.
thread_local std::map<HGDIOBJ, std::unique_ptr<CGdiObject>> tTemp;

// Objects that own their handle, so FromHandle finds the object the program made.
std::mutex& PermanentMutex()
{
    static std::mutex m;
    return m;
}
std::map<HGDIOBJ, CGdiObject*>& Permanent()
{
    // Allocated once and not freed, so a static object destroyed at exit can still take itself out
    // of the map.
    static auto* map = new std::map<HGDIOBJ, CGdiObject*>;
    return *map;
}

thread_local std::map<HIMAGELIST, std::unique_ptr<CImageList>> tTempLists;
std::map<HIMAGELIST, CImageList*>& PermanentLists()
{
    static auto* map = new std::map<HIMAGELIST, CImageList*>;
    return *map;
}

// Finds or makes the T for a handle. The lock covers only the lookup, not the life of the returned
// object. An owner of another type does not match, and the handle then gets a temporary wrapper
// instead.
template <class T>
T* Temp(HGDIOBJ h)
{
    if (!h)
        return nullptr;
    {
        std::lock_guard lock(PermanentMutex());
        auto it = Permanent().find(h);
        if (it != Permanent().end())
            if (auto* t = dynamic_cast<T*>(it->second))
                return t;
    }
    auto& slot = tTemp[h];
    // A wrapper of a derived type satisfies a request for the base: after CPen::FromHandle,
    // CGdiObject::FromHandle returns the same CPen. The reverse replaces the wrapper, which
    // invalidates pointers to the earlier one.
    if (!slot || !dynamic_cast<T*>(slot.get())) {
        // The old wrapper's destructor would delete the handle that the new wrapper is about to
        // hold, so it is emptied first.
        if (slot)
            slot->m_hObject = nullptr;
        slot = std::make_unique<T>();
        slot->m_hObject = h;
    }
    return static_cast<T*>(slot.get());
}
}  // namespace

// Works on the calling thread's maps alone. Pointers that FromHandle took from them dangle
// afterwards; objects registered by Attach are untouched.
void AfxDeleteTempGdiObjects()
{
    for (auto& [h, object] : tTemp)
        object->m_hObject = nullptr;  // temporaries never delete what they wrap
    tTemp.clear();
    for (auto& [h, list] : tTempLists)
        list->m_hImageList = nullptr;
    tTempLists.clear();
}

// A null handle is refused before anything changes, so a failed create call returns FALSE and
// leaves the object's earlier handle in place.
BOOL CGdiObject::Attach(HGDIOBJ object)
{
    if (!object)
        return FALSE;
    // Must come before the lock: DeleteObject goes through Detach, which takes the same
    // non-recursive mutex and would deadlock.
    DeleteObject();
    m_hObject = object;
    std::lock_guard lock(PermanentMutex());
    Permanent()[object] = this;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    if (h) {
        std::lock_guard lock(PermanentMutex());
        auto it = Permanent().find(h);
        // The entry may belong to another object, for instance when this one is a temporary
        // wrapper, and must then stay.
        if (it != Permanent().end() && it->second == this)
            Permanent().erase(it);
    }
    return h;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    // Detach runs first, so the handle is out of the map before GDI frees it and may reuse its
    // value. The object ends up empty even if GDI refuses the deletion.
    return ::DeleteObject(Detach());
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) { return Temp<CGdiObject>(object); }
CPen* CPen::FromHandle(HPEN pen) { return Temp<CPen>(pen); }
CBrush* CBrush::FromHandle(HBRUSH brush) { return Temp<CBrush>(brush); }
CFont* CFont::FromHandle(HFONT font) { return Temp<CFont>(font); }
CBitmap* CBitmap::FromHandle(HBITMAP bitmap) { return Temp<CBitmap>(bitmap); }
CRgn* CRgn::FromHandle(HRGN region) { return Temp<CRgn>(region); }

BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) { return bitmap && Attach(::CreatePatternBrush(*bitmap)); }

BOOL CFont::CreatePointFont(int pointSize, LPCTSTR face, CDC* dc)
{
    LOGFONT lf;
    const int dpi = dc ? dc->GetDeviceCaps(LOGPIXELSY) : 96;
    // Point size is in tenths and an inch has 72 points, hence 720. At 96 dpi a size of 90 gives
    // 90 * 96 / 720 = 12, so lfHeight is -12; the minus sign asks for character height rather than
    // cell height.
    lf.lfHeight = -MulDiv(pointSize, dpi, 720);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    if (face)
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

// The colour format comes from the DC. A new memory DC holds a monochrome bitmap, so passing one
// gives a monochrome result.
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}

BOOL CBitmap::LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCE(id)); }

BOOL CBitmap::LoadBitmap(LPCTSTR name) { return Attach(::LoadBitmap(AfxGetResourceHandle(), name)); }

// The paint, client and window forms have already detached in their own destructors, which run
// first, so m_hDC is null here for them.
CDC::~CDC()
{
    if (m_hDC && !dynamic_cast<CPaintDC*>(this) && !dynamic_cast<CClientDC*>(this) && !dynamic_cast<CWindowDC*>(this))
        DeleteDC();
}

BOOL CDC::Attach(HDC dc)
{
    if (!dc)
        return FALSE;
    // Overwrites the member without releasing a handle held before, so detach or delete that one
    // first.
    m_hDC = dc;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC h = m_hDC;
    m_hDC = nullptr;
    return h;
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    return ::DeleteDC(Detach());
}

// Returns the displaced object, or null when the argument is null or the selection fails.
CGdiObject* CDC::SelectGdi(CGdiObject* object)
{
    if (!object)
        return nullptr;
    HGDIOBJ old = ::SelectObject(m_hDC, object->m_hObject);
    if (!old)
        return nullptr;
    // The wrapper type follows the GDI type because the typed SelectObject overloads cast this
    // result down without a check.
    switch (GetObjectType(old)) {
    case OBJ_PEN:
        return CPen::FromHandle(static_cast<HPEN>(old));
    case OBJ_BRUSH:
        return CBrush::FromHandle(static_cast<HBRUSH>(old));
    case OBJ_FONT:
        return CFont::FromHandle(static_cast<HFONT>(old));
    case OBJ_BITMAP:
        return CBitmap::FromHandle(static_cast<HBITMAP>(old));
    default:
        return CGdiObject::FromHandle(old);
    }
}

CGdiObject* CDC::SelectObject(CGdiObject* object) { return SelectGdi(object); }

CGdiObject* CDC::SelectStockObject(int index)
{
    CGdiObject* stock = CGdiObject::FromHandle(GetStockObject(index));
    return stock ? SelectGdi(stock) : nullptr;
}

CFont* CDC::GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(GetCurrentObject(m_hDC, OBJ_FONT))); }

CBitmap* CDC::GetCurrentBitmap() const
{
    return CBitmap::FromHandle(static_cast<HBITMAP>(GetCurrentObject(m_hDC, OBJ_BITMAP)));
}

void CDC::FillSolidRect(LPCRECT r, COLORREF c)
{
    // An opaque ExtTextOut with no text paints just the rectangle in the background colour, so no
    // brush is needed. The DC's own colour is put back afterwards.
    const COLORREF old = ::SetBkColor(m_hDC, c);
    ::ExtTextOut(m_hDC, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF c)
{
    const RECT r {x, y, x + cx, y + cy};
    FillSolidRect(&r, c);
}

void CDC::Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight)
{
    Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, topLeft, bottomRight);
}

// With x = 10 and cx = 20 the top line covers 10 to 28. The right edge runs from 30 with width -1,
// which is column 29. Both shared corners therefore take the bottomRight colour.
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight)
{
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    FillSolidRect(x + cx, y, -1, cy, bottomRight);
    FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

// Needs a real window, unlike the client and window forms, which accept null and then get a DC for
// the screen.
CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }
CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
    // Clears m_hDC so that the base destructor does not also delete a handle EndPaint has finished
    // with.
    Detach();
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }
// Detach hands over the handle and clears the member in one step, leaving nothing for the base
// destructor to delete.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetWindowDC(m_hWnd)); }
CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow)
{
    return Attach(ImageList_Create(cx, cy, flags, initial, grow));
}

BOOL CImageList::Create(UINT bitmapId, int cx, int grow, COLORREF mask)
{
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(bitmapId))
        return FALSE;
    BITMAP bm;
    bitmap.GetBitmap(&bm);
    // The test on cx comes first because it guards the division. A strip 128 wide with cx = 16
    // starts the list at 8 images.
    if (cx <= 0 || !Create(cx, bm.bmHeight, mask == CLR_NONE ? ILC_COLOR : ILC_COLOR | ILC_MASK, bm.bmWidth / cx, grow))
        return FALSE;
    // Add yields the index of the first new image or -1, so index 0 counts as success. If it
    // fails, the list just created stays attached.
    return (mask == CLR_NONE ? Add(&bitmap, static_cast<CBitmap*>(nullptr)) : Add(&bitmap, mask)) >= 0;
}

BOOL CImageList::Attach(HIMAGELIST list)
{
    if (!list)
        return FALSE;
    // Runs before the lock for the same reason as in CGdiObject::Attach: Detach takes this mutex
    // too.
    DeleteImageList();
    m_hImageList = list;
    std::lock_guard lock(PermanentMutex());
    PermanentLists()[list] = this;
    return TRUE;
}

HIMAGELIST CImageList::Detach()
{
    HIMAGELIST h = m_hImageList;
    m_hImageList = nullptr;
    if (h) {
        std::lock_guard lock(PermanentMutex());
        auto it = PermanentLists().find(h);
        if (it != PermanentLists().end() && it->second == this)
            PermanentLists().erase(it);
    }
    return h;
}

CImageList* CImageList::FromHandle(HIMAGELIST list)
{
    if (!list)
        return nullptr;
    {
        std::lock_guard lock(PermanentMutex());
        auto it = PermanentLists().find(list);
        if (it != PermanentLists().end())
            return it->second;
    }
    // No type test is needed as in Temp, since one class wraps every image list.
    auto& slot = tTempLists[list];
    if (!slot) {
        slot = std::make_unique<CImageList>();
        slot->m_hImageList = list;
    }
    return slot.get();
}

BOOL CImageList::DeleteImageList()
{
    if (!m_hImageList)
        return FALSE;
    return ImageList_Destroy(Detach());
}
