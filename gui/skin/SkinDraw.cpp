#include "gui/skin/SkinDraw.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "gui/skin/SkinGlobals.h"
#include "platform/ui/menu.h"

// ---- Version record ------------------------------------------------------------------------

CVSVersion& CVSVersion::Instance()
{
    static CVSVersion version;
    return version;
}

CVSVersion::CVSVersion()
{
    version_.dwOSVersionInfoSize = sizeof version_;
    ::GetVersionEx(&version_);
    const char* names[] = {std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")};
    for (const char* name : names)
        if (name && *name) {
            SetLocale(name);
            break;
        }
}

std::string LocaleCountry(const std::string& localeName)
{
    const auto underscore = localeName.find('_');
    if (underscore == std::string::npos)
        return {};
    std::string country;
    for (std::size_t i = underscore + 1;
         i < localeName.size() && std::isalpha(static_cast<unsigned char>(localeName[i])); ++i)
        country += static_cast<char>(std::toupper(static_cast<unsigned char>(localeName[i])));
    return country;
}

void CVSVersion::SetLocale(const std::string& localeName)
{
    const std::string country = LocaleCountry(localeName);
    localeKind_ = country == "JP" ? 1 : country == "TH" ? 2 : 0;
    charset_ = localeKind_ == 1 ? SHIFTJIS_CHARSET : localeKind_ == 2 ? THAI_CHARSET : DEFAULT_CHARSET;
}

bool IsWindows2000OrLater() { return CVSVersion::Instance().IsNT5OrLater(); }

// ---- Colour-keyed copies -------------------------------------------------------------------

namespace {

TransparentBltBinding Bind()
{
    TransparentBltBinding binding;
    binding.usable = IsWindows2000OrLater();
    if (binding.usable)
        if (HMODULE module = ::LoadLibrary("msimg32.dll"))
            binding.proc = reinterpret_cast<TransparentBltProc>(::GetProcAddress(module, "TransparentBlt"));
    return binding;
}

TransparentBltBinding& Binding()
{
    static TransparentBltBinding binding = Bind();
    return binding;
}

TransparentBltProc SystemTransparentBlt() { return Binding().proc; }

}  // namespace

const TransparentBltBinding& GetTransparentBltBinding() { return Binding(); }

void RebindTransparentBlt() { Binding() = Bind(); }

int ObjectStretchMode() { return Binding().usable ? COLORONCOLOR : BLACKONWHITE; }
int IconStretchMode() { return Binding().usable ? HALFTONE : COLORONCOLOR; }

namespace {

// A memory DC with a bitmap selected, both freed at the end.
class MemoryBitmap {
public:
    MemoryBitmap(HDC like, int cx, int cy, bool mono)
    {
        dc_ = ::CreateCompatibleDC(like);
        bitmap_ = mono ? ::CreateBitmap(cx, cy, 1, 1, nullptr) : ::CreateCompatibleBitmap(like, cx, cy);
        old_ = ::SelectObject(dc_, bitmap_);
    }
    ~MemoryBitmap()
    {
        ::SelectObject(dc_, old_);
        ::DeleteObject(bitmap_);
        ::DeleteDC(dc_);
    }
    MemoryBitmap(const MemoryBitmap&) = delete;
    MemoryBitmap& operator=(const MemoryBitmap&) = delete;
    HDC dc() const { return dc_; }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

}  // namespace

BOOL MaskTransparentBlt(
    HDC dest, int x, int y, int cx, int cy, HDC source, int sx, int sy, int sw, int sh, COLORREF key)
{
    if (cx == 0 || cy == 0)
        return TRUE;
    POINT size {cx, cy};
    ::DPtoLP(source, &size, 1);
    cx = size.x;
    cy = size.y;
    MemoryBitmap picture(dest, cx, cy, false), back(dest, cx, cy, false);
    MemoryBitmap mask(dest, cx, cy, true), inverse(dest, cx, cy, true);
    ::SetMapMode(source, ::GetMapMode(dest));
    ::StretchBlt(picture.dc(), 0, 0, cx, cy, source, sx, sy, sw, sh, SRCCOPY);
    // Pixels of the key colour become white in the mask.
    ::SetBkColor(picture.dc(), key);
    ::BitBlt(mask.dc(), 0, 0, cx, cy, picture.dc(), 0, 0, SRCCOPY);
    ::BitBlt(inverse.dc(), 0, 0, cx, cy, mask.dc(), 0, 0, NOTSRCCOPY);
    // A mono source is expanded through the colours of the DC it is copied onto: with the key
    // still as background its zero bits would become the key, not white, and the AND below
    // would strip channels off the picture.
    ::SetBkColor(picture.dc(), RGB(255, 255, 255));
    ::SetTextColor(picture.dc(), RGB(0, 0, 0));
    ::SetBkColor(back.dc(), RGB(255, 255, 255));
    ::SetTextColor(back.dc(), RGB(0, 0, 0));
    ::BitBlt(back.dc(), 0, 0, cx, cy, dest, x, y, SRCCOPY);
    ::BitBlt(back.dc(), 0, 0, cx, cy, mask.dc(), 0, 0, SRCAND);
    ::BitBlt(picture.dc(), 0, 0, cx, cy, inverse.dc(), 0, 0, SRCAND);
    ::BitBlt(back.dc(), 0, 0, cx, cy, picture.dc(), 0, 0, SRCPAINT);
    ::BitBlt(dest, x, y, cx, cy, back.dc(), 0, 0, SRCCOPY);
    return TRUE;
}

BOOL TransparentBltEx(HDC dest, int x, int y, int cx, int cy, HDC source, int sx, int sy, int sw, int sh, COLORREF key)
{
    if (TransparentBltProc proc = SystemTransparentBlt()) {
        proc(dest, x, y, cx, cy, source, sx, sy, sw, sh, key);
        return TRUE;
    }
    return MaskTransparentBlt(dest, x, y, cx, cy, source, sx, sy, sw, sh, key);
}

// ---- Skin bitmaps and images ---------------------------------------------------------------

SIZE GetBitmapSize(HBITMAP bitmap)
{
    BITMAP info {};
    if (!bitmap || !::GetObject(bitmap, sizeof info, &info))
        return SIZE {0, 0};
    return SIZE {info.bmWidth, info.bmHeight};
}

SIZE ImageListGetIconSize(CImageList* list)
{
    int cx = 0, cy = 0;
    if (list && list->m_hImageList)
        ImageList_GetIconSize(list->m_hImageList, &cx, &cy);
    return SIZE {cx, cy};
}

namespace {

RECT SourceRect(HBITMAP bitmap, const RECT* source)
{
    if (source)
        return *source;
    const SIZE size = GetBitmapSize(bitmap);
    return RECT {0, 0, size.cx, size.cy};
}

}  // namespace

void DrawSkinBitmap(CDC* dc, int x, int y, HBITMAP bitmap, const RECT* source, bool transparent)
{
    if (!dc || !bitmap)
        return;
    const RECT src = SourceRect(bitmap, source);
    const int w = src.right - src.left, h = src.bottom - src.top;
    HDC memory = ::CreateCompatibleDC(dc->m_hDC);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    if (transparent) {
        SkinStretchMode mode(dc->m_hDC, ObjectStretchMode());
        TransparentBltEx(dc->m_hDC, x, y, w, h, memory, src.left, src.top, w, h, kSkinTransparent);
    } else {
        ::BitBlt(dc->m_hDC, x, y, w, h, memory, src.left, src.top, SRCCOPY);
    }
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
}

namespace {

void StretchBitmap(CDC* dc, const RECT& dest, HBITMAP bitmap, const RECT* source, bool transparent)
{
    if (!dc || !bitmap)
        return;
    const RECT src = SourceRect(bitmap, source);
    HDC memory = ::CreateCompatibleDC(dc->m_hDC);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    {
        SkinStretchMode mode(dc->m_hDC, ObjectStretchMode());
        const int w = dest.right - dest.left, h = dest.bottom - dest.top;
        const int sw = src.right - src.left, sh = src.bottom - src.top;
        if (transparent)
            TransparentBltEx(dc->m_hDC, dest.left, dest.top, w, h, memory, src.left, src.top, sw, sh, kSkinTransparent);
        else
            ::StretchBlt(dc->m_hDC, dest.left, dest.top, w, h, memory, src.left, src.top, sw, sh, SRCCOPY);
    }
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
}

}  // namespace

void DrawSkinBitmapPart(CDC* dc, const RECT& dest, HBITMAP bitmap, const RECT* source)
{
    StretchBitmap(dc, dest, bitmap, source, false);
}

void DrawSkinBitmapRect(CDC* dc, const RECT& dest, HBITMAP bitmap, const RECT* source)
{
    StretchBitmap(dc, dest, bitmap, source, true);
}

void DrawImageListIcon(CImageList* list, int index, CDC* dc, POINT at)
{
    if (list && dc)
        ImageList_Draw(list->m_hImageList, index, dc->m_hDC, at.x, at.y, ILD_NORMAL);
}

void DrawImageListIconTransparent(CImageList* list, int index, CDC* dc, const RECT& dest)
{
    if (!list || !list->m_hImageList || !dc)
        return;
    const SIZE size = ImageListGetIconSize(list);
    if (size.cx <= 0 || size.cy <= 0)
        return;
    MemoryBitmap field(dc->m_hDC, size.cx, size.cy, false);
    HBRUSH magenta = ::CreateSolidBrush(kSkinTransparent);
    const RECT all {0, 0, size.cx, size.cy};
    ::FillRect(field.dc(), &all, magenta);
    ::DeleteObject(magenta);
    ImageList_Draw(list->m_hImageList, index, field.dc(), 0, 0, ILD_NORMAL);
    SkinStretchMode mode(dc->m_hDC, IconStretchMode());
    TransparentBltEx(dc->m_hDC, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, field.dc(), 0, 0,
        size.cx, size.cy, kSkinTransparent);
}

// ---- Test event report -----------------------------------------------------------------------

namespace {

std::mutex g_eventMutex;
HWND g_eventHook = nullptr;

}  // namespace

void SetSkinEventHook(HWND window)
{
    std::lock_guard<std::mutex> lock(g_eventMutex);
    g_eventHook = window;
}

void ReportSkinEvent(const std::string& skinPath, int eventIndex)
{
    HWND hook;
    {
        std::lock_guard<std::mutex> lock(g_eventMutex);
        hook = g_eventHook;
    }
    if (!hook || skinPath.empty())
        return;
    std::string text = skinPath;
    if (eventIndex != 999) {
        text += '.';
        text += eventIndex == 0 ? "Window showed" : std::to_string(eventIndex);
        text += ';';
    }
    char* buffer = new char[text.size() + 1];
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    if (!::PostMessage(hook, WM_VS_SKINEVENT, 0, reinterpret_cast<LPARAM>(buffer)))
        delete[] buffer;
}

// ---- Menu-skinning state ----------------------------------------------------------------------

namespace {

struct MenuState {
    std::mutex mutex;
    bool skinning = false;
    CSkinPopupItems* current = nullptr;
    CSkinPopupItems* top = nullptr;
    HWND lastMenuWindow = nullptr;
    SkinPopupFactory factory = nullptr;
    MenuSkinningInstaller installer = nullptr;
};

MenuState& Menus()
{
    static auto* state = new MenuState;
    return *state;
}

}  // namespace

bool IsMenuSkinningEnabled()
{
    std::lock_guard<std::mutex> lock(Menus().mutex);
    return Menus().skinning;
}

void EnableMenuSkinning(bool on)
{
    std::lock_guard<std::mutex> lock(Menus().mutex);
    Menus().skinning = on;
}

void SetCurrentPopup(CSkinPopupItems* popup)
{
    std::lock_guard<std::mutex> lock(Menus().mutex);
    Menus().current = popup;
}

CSkinPopupItems* GetCurrentPopup()
{
    std::lock_guard<std::mutex> lock(Menus().mutex);
    return Menus().current;
}

void SetTopPopup(CSkinPopupItems* popup)
{
    std::lock_guard<std::mutex> lock(Menus().mutex);
    Menus().top = popup;
}

CSkinPopupItems* GetTopPopup()
{
    std::lock_guard<std::mutex> lock(Menus().mutex);
    return Menus().top;
}

namespace {

CSkinPopupItems* DispatchTarget()
{
    std::lock_guard<std::mutex> lock(Menus().mutex);
    return Menus().current ? Menus().current : Menus().top;
}

}  // namespace

void MeasureCurrentPopupItem(MEASUREITEMSTRUCT* item)
{
    if (CSkinPopupItems* popup = DispatchTarget())
        popup->MeasureItem(item);
}

void DrawCurrentPopupItem(const DRAWITEMSTRUCT* item)
{
    if (CSkinPopupItems* popup = DispatchTarget())
        popup->DrawItem(item);
}

HWND GetLastMenuWindow()
{
    std::lock_guard<std::mutex> lock(Menus().mutex);
    return Menus().lastMenuWindow;
}

void SetLastMenuWindow(HWND window)
{
    std::lock_guard<std::mutex> lock(Menus().mutex);
    Menus().lastMenuWindow = window;
}

void ForgetMenuWindow(HWND window)
{
    std::lock_guard<std::mutex> lock(Menus().mutex);
    if (Menus().lastMenuWindow == window)
        Menus().lastMenuWindow = nullptr;
}

void SetSkinPopupFactory(SkinPopupFactory factory)
{
    std::lock_guard<std::mutex> lock(Menus().mutex);
    Menus().factory = factory;
}

std::unique_ptr<CSkinPopupItems> CreateSkinPopup()
{
    SkinPopupFactory factory;
    {
        std::lock_guard<std::mutex> lock(Menus().mutex);
        factory = Menus().factory;
    }
    return factory ? factory() : nullptr;
}

void SetMenuSkinningInstaller(MenuSkinningInstaller installer)
{
    std::lock_guard<std::mutex> lock(Menus().mutex);
    Menus().installer = installer;
}

void InstallMenuSkinning()
{
    MenuSkinningInstaller installer;
    {
        std::lock_guard<std::mutex> lock(Menus().mutex);
        installer = Menus().installer;
    }
    if (installer)
        installer();
    else
        EnableMenuSkinning(true);
}
