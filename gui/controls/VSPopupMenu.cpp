#include "gui/controls/VSPopupMenu.h"

#include <algorithm>
#include <cstring>

#include "gui/controls/VSDraw.h"
#include "gui/skin/SkinGlobals.h"
#include "gui/skin/SkinStore.h"
#include "platform/ui/ownerdraw.h"

namespace {

// Serialises tracking and the current/top popup pair.
std::recursive_mutex& TrackLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// A skin colour-table slot; a slot never set (0) or one the table lacks gives the system colour.
COLORREF SlotOr(int slot, int systemIndex)
{
    const COLORREF c = GetSkinSysColor(slot);
    return c == 0 || c == 0xFFFFFFFF ? ::GetSysColor(systemIndex) : c;
}

// A 32-bit DIB section in a memory DC, its pixels reachable, freed at the end.
class Canvas {
public:
    Canvas(int w, int h) : w_(std::max(w, 1)), h_(std::max(h, 1))
    {
        dc_ = ::CreateCompatibleDC(nullptr);
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w_;
        info.bmiHeader.biHeight = -h_;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<DWORD*>(bits);
        old_ = ::SelectObject(dc_, bitmap_);
    }
    ~Canvas()
    {
        ::SelectObject(dc_, old_);
        ::DeleteObject(bitmap_);
        ::DeleteDC(dc_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    HDC dc() const { return dc_; }
    DWORD* bits() const { return bits_; }
    int width() const { return w_; }
    int height() const { return h_; }
    // Straight into the pixels, as a solid fill would leave them.
    void Fill(COLORREF colour)
    {
        if (bits_)
            std::fill(bits_, bits_ + static_cast<std::size_t>(w_) * h_,
                static_cast<DWORD>((GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour)));
    }

private:
    int w_, h_;
    HDC dc_;
    HBITMAP bitmap_;
    DWORD* bits_ = nullptr;
    HGDIOBJ old_;
};

DWORD PixelOf(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
COLORREF ColourOf(DWORD p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

COLORREF Darken(COLORREF c, double factor)
{
    auto part = [&](int v) { return static_cast<BYTE>(std::min(255.0, v * factor)); };
    return RGB(part(GetRValue(c)), part(GetGValue(c)), part(GetBValue(c)));
}

void AlphaFill(HDC dc, const RECT& r, COLORREF colour, BYTE alpha, COLORREF frame, bool framed)
{
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return;
    Canvas fill(w, h);
    fill.Fill(colour);
    if (framed) {
        HBRUSH b = ::CreateSolidBrush(frame);
        const RECT all {0, 0, w, h};
        ::FrameRect(fill.dc(), &all, b);
        ::DeleteObject(b);
    }
    BLENDFUNCTION blend {AC_SRC_OVER, 0, alpha, 0};
    ::AlphaBlend(dc, r.left, r.top, w, h, fill.dc(), 0, 0, w, h, blend);
}

}  // namespace

int GetWindowsGeneration()
{
    static const int generation = [] {
        OSVERSIONINFOEX v {};
        v.dwOSVersionInfoSize = sizeof v;
        if (!::GetVersionEx(&v))
            return -1;
        if (v.dwPlatformId == 1)  // VER_PLATFORM_WIN32_WINDOWS
            return v.dwMinorVersion < 10 ? 0 : v.dwMinorVersion < 90 ? 1 : 2;
        if (v.dwPlatformId != 2)
            return -1;
        if (v.dwMajorVersion == 4)
            return 3;
        if (v.dwMajorVersion == 5)
            return v.dwMinorVersion == 0 ? 4 : 5;
        return v.dwMajorVersion > 5 ? 6 : -1;
    }();
    return generation;
}

bool MenuRecolouringOn()
{
    const int g = GetWindowsGeneration();
    return g != 0 && g != 3;
}

CVSPopupMenu::CVSPopupMenu(CSkinGlobals* skinSource, DWORD flags, int bandWidth)
    : flags_(flags), bandWidth_(bandWidth), skin_(skinSource)
{
    ::SystemParametersInfo(SPI_GETMENUANIMATION, 0, &animation_, 0);
    ids_.reserve(128);
    colours_ = {SlotOr(4, COLOR_MENU), SlotOr(70, COLOR_HIGHLIGHT), SlotOr(70, COLOR_HIGHLIGHT),
        SlotOr(7, COLOR_MENUTEXT), SlotOr(71, COLOR_HIGHLIGHTTEXT), SlotOr(17, COLOR_GRAYTEXT)};
}

CVSPopupMenu::~CVSPopupMenu()
{
    HookWindow(nullptr);
    {
        std::lock_guard<std::recursive_mutex> lock(TrackLock());
        if (GetCurrentPopup() == this)
            SetCurrentPopup(nullptr);
        if (GetTopPopup() == this)
            SetTopPopup(nullptr);
    }
    if (m_hMenu) {
        DestroyItems(m_hMenu);
        if (ownsMenu_)
            DestroyMenu();
        else
            Detach();
    }
    for (auto& [owned, popup] : submenus_)
        if (owned)
            delete popup;
    if (boldFont_)
        ::DeleteObject(boldFont_);
}

BOOL CVSPopupMenu::AttachWindow(HWND hwnd)
{
    char name[128] = {};
    if (!hwnd || !::GetClassName(hwnd, name, sizeof name) || std::strcmp(name, "#32768") != 0)
        return FALSE;
    return HookWindow(hwnd);
}

BOOL CVSPopupMenu::AttachMenu(HMENU menu, CVSPopupMenu* parentPopup)
{
    if (m_hMenu || !::IsMenu(menu))
        return FALSE;
    parent_ = parentPopup;
    ownsMenu_ = false;
    return Attach(menu);
}

void CVSPopupMenu::ReleaseMenu()
{
    if (m_hMenu && !ownsMenu_)
        Detach();
}

namespace {

void EnsureMenu(CVSPopupMenu& popup, bool* owns)
{
    if (!popup.m_hMenu) {
        popup.CreatePopupMenu();
        *owns = true;
    }
}

}  // namespace

BOOL CVSPopupMenu::InsertSkinItem(UINT position, UINT id, const char* text, HBITMAP itemBitmap, HBITMAP checkedBitmap,
    HBITMAP uncheckedBitmap, HBITMAP wholeImage)
{
    EnsureMenu(*this, &ownsMenu_);
    MENUITEMINFO info {};
    info.wID = id;
    std::string plainText = text ? text : "";
    auto* record = new SkinMenuItem {plainText, itemBitmap, wholeImage, checkedBitmap, uncheckedBitmap};
    if (plain_) {
        info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_ID | MIIM_DATA;
        info.fType = MFT_STRING;
        info.dwTypeData = plainText.data();
        info.cch = static_cast<UINT>(plainText.size());
        if (itemBitmap) {
            // Magenta in the first 1000 bytes of the bits becomes white, as the system shows
            // item bitmaps without a key colour.
            BITMAP bm {};
            ::GetObject(itemBitmap, sizeof bm, &bm);
            if (bm.bmBitsPixel == 32 && bm.bmWidth > 0 && bm.bmHeight > 0) {
                std::vector<DWORD> pixels(static_cast<std::size_t>(bm.bmWidth) * bm.bmHeight);
                BITMAPINFO bi {};
                bi.bmiHeader.biSize = sizeof bi.bmiHeader;
                bi.bmiHeader.biWidth = bm.bmWidth;
                bi.bmiHeader.biHeight = bm.bmHeight;
                bi.bmiHeader.biPlanes = 1;
                bi.bmiHeader.biBitCount = 32;
                HDC dc = ::CreateCompatibleDC(nullptr);
                if (::GetDIBits(
                        dc, itemBitmap, 0, static_cast<UINT>(bm.bmHeight), pixels.data(), &bi, DIB_RGB_COLORS)) {
                    const std::size_t n = std::min<std::size_t>(pixels.size(), 1000 / sizeof(DWORD));
                    for (std::size_t i = 0; i < n; ++i)
                        if ((pixels[i] & 0xFFFFFF) == 0xFF00FF)
                            pixels[i] = 0x00FFFFFF;
                    ::SetDIBits(dc, itemBitmap, 0, static_cast<UINT>(bm.bmHeight), pixels.data(), &bi, DIB_RGB_COLORS);
                }
                ::DeleteDC(dc);
            }
            info.fMask |= MIIM_BITMAP | MIIM_CHECKMARKS;
            info.hbmpItem = itemBitmap;
            info.hbmpChecked = itemBitmap;
            info.hbmpUnchecked = itemBitmap;
        }
    } else {
        info.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_ID;
        info.fType = MFT_OWNERDRAW;
    }
    info.dwItemData = reinterpret_cast<ULONG_PTR>(record);
    if (checkedBitmap && uncheckedBitmap && !(plain_ && itemBitmap)) {
        info.fMask |= MIIM_CHECKMARKS;
        info.hbmpChecked = checkedBitmap;
        info.hbmpUnchecked = uncheckedBitmap;
    }
    const BOOL inserted = ::InsertMenuItem(m_hMenu, position, TRUE, &info);
    if (inserted)
        records_.insert(record);
    else
        delete record;
    return inserted;
}

BOOL CVSPopupMenu::InsertSkinItemRes(
    UINT position, UINT id, const char* text, UINT itemBitmapId, UINT checkedId, UINT uncheckedId, UINT wholeImageId)
{
    auto load = [](UINT resource) {
        return resource ? ::LoadBitmap(nullptr, MAKEINTRESOURCE(resource)) : static_cast<HBITMAP>(nullptr);
    };
    ids_.push_back(static_cast<WORD>(id));
    return InsertSkinItem(
        position, id, text, load(itemBitmapId), load(checkedId), load(uncheckedId), load(wholeImageId));
}

BOOL CVSPopupMenu::InsertSeparator(UINT position)
{
    EnsureMenu(*this, &ownsMenu_);
    MENUITEMINFO info {};
    info.fMask = MIIM_FTYPE;
    info.fType = MFT_SEPARATOR;
    return ::InsertMenuItem(m_hMenu, position, TRUE, &info);
}

BOOL CVSPopupMenu::AttachSubMenu(UINT position, CVSPopupMenu* popup)
{
    if (!popup || !m_hMenu)
        return FALSE;
    MENUITEMINFO info {};
    info.fMask = MIIM_SUBMENU;
    const bool known = std::any_of(
        submenus_.begin(), submenus_.end(), [&](const std::pair<bool, CVSPopupMenu*>& s) { return s.second == popup; });
    info.hSubMenu = known ? nullptr : popup->m_hMenu;
    ::SetMenuItemInfo(m_hMenu, position, TRUE, &info);
    if (known)
        return FALSE;
    popup->parent_ = this;
    submenus_.emplace_back(false, popup);
    return TRUE;
}

void CVSPopupMenu::DestroyItems(HMENU menu)
{
    if (!menu || !::IsMenu(menu))
        return;
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFO info {};
        info.fMask = MIIM_SUBMENU | MIIM_DATA;
        if (!::GetMenuItemInfo(menu, static_cast<UINT>(i), TRUE, &info))
            continue;
        if (info.hSubMenu) {
            auto it = std::find_if(submenus_.begin(), submenus_.end(),
                [&](const std::pair<bool, CVSPopupMenu*>& s) { return s.second->m_hMenu == info.hSubMenu; });
            if (it == submenus_.end())
                DestroyItems(info.hSubMenu);
            else if (!it->first)
                it->second->DestroyItems(info.hSubMenu);
        }
        auto* record = reinterpret_cast<SkinMenuItem*>(info.dwItemData);
        if (record && records_.erase(record)) {
            for (HBITMAP b : {record->bitmap, record->image, record->checked, record->unchecked})
                if (b)
                    ::DeleteObject(b);
            delete record;
            info.fMask = MIIM_DATA;
            info.dwItemData = 0;
            ::SetMenuItemInfo(menu, static_cast<UINT>(i), TRUE, &info);
        }
    }
}

BOOL CVSPopupMenu::TrackPopup(UINT flags, int x, int y, HWND owner, const RECT* rect)
{
    std::lock_guard<std::recursive_mutex> lock(TrackLock());
    CSkinPopupItems* previousCurrent = GetCurrentPopup();
    CSkinPopupItems* previousTop = GetTopPopup();
    SetCurrentPopup(this);
    SetTopPopup(this);
    const BOOL result = ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner, rect);
    SetCurrentPopup(previousCurrent == this ? nullptr : previousCurrent);
    SetTopPopup(previousTop == this ? nullptr : previousTop);
    return result;
}

const SkinMenuItem* CVSPopupMenu::RecordOf(ULONG_PTR data) const
{
    const auto* record = reinterpret_cast<const SkinMenuItem*>(data);
    if (records_.count(record))
        return record;
    for (const auto& [owned, popup] : submenus_)
        if (const SkinMenuItem* found = popup->RecordOf(data))
            return found;
    return nullptr;
}

COLORREF CVSPopupMenu::SkinOrSystem(int index) const { return skin_ ? skin_->GetColor(index) : ::GetSysColor(index); }

HFONT CVSPopupMenu::ItemFont(bool bold)
{
    CFont* font = skin_ ? skin_->GetFont(2) : GetCaptionGlyphFont(2);
    HFONT base = font ? static_cast<HFONT>(font->m_hObject) : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    if (!bold)
        return base;
    if (!boldFont_) {
        LOGFONT lf {};
        ::GetObject(base, sizeof lf, &lf);
        lf.lfWeight = FW_BOLD;
        boldFont_ = ::CreateFontIndirect(&lf);
    }
    return boldFont_ ? boldFont_ : base;
}

void CVSPopupMenu::MeasureItem(MEASUREITEMSTRUCT* item)
{
    if (!item || item->CtlType != ODT_MENU)
        return;
    const SkinMenuItem* record = RecordOf(item->itemData);
    if (!record)
        return;
    if (record->measured.cx >= 0) {
        item->itemWidth = static_cast<UINT>(record->measured.cx);
        item->itemHeight = static_cast<UINT>(record->measured.cy);
        return;
    }
    auto keep = [&] {
        const_cast<SkinMenuItem*>(record)->measured
            = SIZE {static_cast<LONG>(item->itemWidth), static_cast<LONG>(item->itemHeight)};
    };
    int width = 0, height = 0;
    SIZE text {0, 0};
    if (!record->text.empty()) {
        HDC dc = ::CreateCompatibleDC(nullptr);
        HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
        ::GetTextExtentPoint32(dc, record->text.c_str(), static_cast<int>(record->text.size()), &text);
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
        width = std::max<int>(width, text.cx);
        height = std::max<int>(height, text.cy);
    }
    if (text.cx == 0 && text.cy == 0 && record->image) {
        const SIZE image = GetBitmapSize(record->image);
        item->itemWidth = static_cast<UINT>(image.cx);
        item->itemHeight = static_cast<UINT>(image.cy);
        keep();
        return;
    }
    height = std::max(height, minHeight_);
    if (record->checked) {
        const SIZE s = GetBitmapSize(record->checked);
        height = std::max<int>(height, s.cy);
        width += s.cx;
        checkColumn_ = std::max<int>(checkColumn_, spacing_ + s.cx);
    }
    if (record->bitmap) {
        const SIZE s = GetBitmapSize(record->bitmap);
        height = std::max<int>(height, s.cy);
        width += s.cx;
        imageColumn_ = std::max<int>(imageColumn_, spacing_ + s.cx);
    }
    width += iconColumn_ + leftGap_;
    if (fixedHeight_)
        height = minHeight_;
    if (noCheckColumn_)
        checkColumn_ = 0;
    item->itemWidth = static_cast<UINT>(width);
    item->itemHeight = static_cast<UINT>(height);
    keep();
}

void CVSPopupMenu::DrawBitmapOver(HDC dc, HBITMAP bitmap, int x, const RECT& item, bool tint)
{
    const SIZE s = GetBitmapSize(bitmap);
    const int itemHeight = item.bottom - item.top;
    const int y = s.cy > itemHeight ? item.top : item.top + (itemHeight - s.cy) / 2;
    const int h = std::min<int>(s.cy, itemHeight);
    if (s.cx <= 0 || h <= 0)
        return;
    if (tint)
        AlphaFill(dc, RECT {x, y, x + s.cx, y + h}, colours_[1], 0x40, 0, false);
    const RECT part {0, 0, s.cx, h};
    CDC* target = CDC::FromHandle(dc);
    DrawSkinBitmap(target, x, y, bitmap, &part, true);
}

void CVSPopupMenu::DrawItem(const DRAWITEMSTRUCT* item)
{
    if (!item || item->CtlType != ODT_MENU)
        return;
    const SkinMenuItem* record = RecordOf(item->itemData);
    if (!record)
        return;
    HDC dc = item->hDC;
    const RECT& r = item->rcItem;
    HMENU menu = reinterpret_cast<HMENU>(item->hwndItem);
    MENUITEMINFO info {};
    info.fMask = MIIM_FTYPE | MIIM_SUBMENU;
    ::GetMenuItemInfo(menu, item->itemID, FALSE, &info);
    if (info.fType & MFT_SEPARATOR) {
        FillSolidRectDC(dc, r, colours_[0]);
        const int y = r.top + (r.bottom - r.top) / 2;
        FillSolidRectDC(dc, RECT {r.left + 4, y, r.right - 4, y + 1}, separator_[0]);
        FillSolidRectDC(dc, RECT {r.left + 4, y + 1, r.right - 4, y + 2}, separator_[1]);
        return;
    }
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const bool disabled = (item->itemState & (ODS_DISABLED | ODS_GRAYED)) != 0;
    // Background: the tiled whole-item image with the selection blended over it, or a fill.
    if (record->image) {
        const SIZE s = GetBitmapSize(record->image);
        CDC* target = CDC::FromHandle(dc);
        if (s.cx > 0 && s.cy > 0)
            for (int y = r.top; y < r.bottom; y += s.cy)
                for (int x = r.left; x < r.right; x += s.cx) {
                    const RECT part {0, 0, std::min<int>(s.cx, r.right - x), std::min<int>(s.cy, r.bottom - y)};
                    DrawSkinBitmap(target, x, y, record->image, &part, false);
                }
        if (selected)
            AlphaFill(dc, r, colours_[1], alpha_, colours_[2], true);
    } else if (selected) {
        FillSolidRectDC(dc, r, colours_[1]);
        HBRUSH frame = ::CreateSolidBrush(colours_[2]);
        ::FrameRect(dc, &r, frame);
        ::DeleteObject(frame);
    } else {
        FillSolidRectDC(dc, r, colours_[0]);
    }
    if (record->bitmap)
        DrawBitmapOver(dc, record->bitmap, r.left + leftGap_ + checkColumn_, r, selected);
    if (record->checked && record->unchecked)
        DrawBitmapOver(
            dc, (item->itemState & ODS_CHECKED) ? record->checked : record->unchecked, r.left + leftGap_, r, selected);
    if (record->text.empty())
        return;
    const UINT defaultId = ::GetMenuDefaultItem(menu, FALSE, 0);
    const bool bold = defaultId != static_cast<UINT>(-1) && defaultId == item->itemID;
    HGDIOBJ oldFont = ::SelectObject(dc, ItemFont(bold));
    ::SetTextColor(dc, selected ? colours_[4] : disabled ? colours_[5] : colours_[3]);
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    RECT text = r;
    // The check bitmaps share the left gap with the text when the menu keeps no check column;
    // the text then starts after them rather than under them.
    int checks = checkColumn_;
    if (checks == 0 && record->checked && record->unchecked)
        checks = GetBitmapSize(record->checked).cx + spacing_;
    text.left += leftGap_ + checks + (record->bitmap ? imageColumn_ : 0);
    ::DrawText(dc, record->text.c_str(), static_cast<int>(record->text.size()), &text, DT_SINGLELINE | DT_VCENTER);
    ::SetBkMode(dc, oldMode);
    ::SelectObject(dc, oldFont);
}

void CVSPopupMenu::DrawBorder3D(HDC dc, const RECT& rect)
{
    for (int i = 0; i < 3; ++i) {
        HPEN topLeft = ::CreatePen(PS_SOLID, 1, topLeft_[static_cast<std::size_t>(i)]);
        HPEN bottomRight = ::CreatePen(PS_SOLID, 1, bottomRight_[static_cast<std::size_t>(i)]);
        HGDIOBJ old = ::SelectObject(dc, topLeft);
        ::MoveToEx(dc, rect.left + i, rect.bottom - 1 - i, nullptr);
        ::LineTo(dc, rect.left + i, rect.top + i);
        ::LineTo(dc, rect.right - 1 - i, rect.top + i);
        ::SelectObject(dc, bottomRight);
        ::LineTo(dc, rect.right - 1 - i, rect.bottom - 1 - i);
        ::LineTo(dc, rect.left + i, rect.bottom - 1 - i);
        ::SelectObject(dc, old);
        ::DeleteObject(topLeft);
        ::DeleteObject(bottomRight);
    }
}

void CVSPopupMenu::DrawFrame(HDC dc)
{
    if (!m_hWnd || !dc)
        return;
    bandWidth_ = 30;
    RECT window;
    ::GetWindowRect(m_hWnd, &window);
    const int w = window.right - window.left, h = window.bottom - window.top;
    if (w <= 0 || h <= 0)
        return;
    Canvas frame(w, h);
    frame.Fill(skin_ ? skin_->GetColor(COLOR_MENU) : ::GetSysColor(COLOR_MENU));
    const COLORREF band = Darken(SkinOrSystem(COLOR_BTNSHADOW), 0.9);
    FillSolidRectDC(frame.dc(), RECT {3, 3, std::min(3 + bandWidth_, w - 3), h - 3}, band);
    HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(100, 100, 100));
    HGDIOBJ oldPen = ::SelectObject(frame.dc(), pen);
    HGDIOBJ oldBrush = ::SelectObject(frame.dc(), ::GetStockObject(NULL_BRUSH));
    ::Rectangle(frame.dc(), 0, 0, w, h);
    ::SelectObject(frame.dc(), oldBrush);
    ::SelectObject(frame.dc(), oldPen);
    ::DeleteObject(pen);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    POINT origin {0, 0};
    ::ClientToScreen(m_hWnd, &origin);
    const int cx = origin.x - window.left, cy = origin.y - window.top;
    const int saved = ::SaveDC(dc);
    ::ExcludeClipRect(dc, cx, cy, cx + client.right, cy + client.bottom);
    ::BitBlt(dc, 0, 0, w, h, frame.dc(), 0, 0, SRCCOPY);
    ::RestoreDC(dc, saved);
}

void CVSPopupMenu::DrawClient(HDC target)
{
    if (!m_hWnd || !target || !MenuRecolouringOn())
        return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    Canvas canvas(client.right, client.bottom);
    const COLORREF menuColour = skin_ ? skin_->GetColor(COLOR_MENU) : ::GetSysColor(COLOR_MENU);
    canvas.Fill(SlotOr(4, COLOR_MENU));
    // Only what the target's update reaches is painted by the system's procedure.
    RECT clip;
    if (::GetClipBox(target, &clip) != NULLREGION)
        ::IntersectClipRect(canvas.dc(), clip.left, clip.top, clip.right, clip.bottom);
    HGDIOBJ oldFont = ::SelectObject(canvas.dc(), ItemFont(false));
    CSubclassWnd::WindowProc(m_hWnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_CLIENT);
    ::SelectObject(canvas.dc(), oldFont);
    // The replacements, made in one pass so that a new colour is never replaced again.
    std::vector<std::pair<DWORD, DWORD>> map;
    auto add = [&](COLORREF from, COLORREF to) {
        const DWORD f = PixelOf(from);
        if (std::none_of(map.begin(), map.end(), [&](const std::pair<DWORD, DWORD>& m) { return m.first == f; }))
            map.emplace_back(f, PixelOf(to));
    };
    const int w = canvas.width(), h = canvas.height();
    const int probeRow = selected_ == 0 ? h - 1 : 0;
    add(ColourOf(canvas.bits()[static_cast<std::size_t>(probeRow) * w + (w - 1)]), menuColour);
    for (int index : {COLOR_BTNFACE, COLOR_BTNSHADOW, COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT, COLOR_MENU, COLOR_GRAYTEXT,
             COLOR_WINDOWTEXT, COLOR_HIGHLIGHT}) {
        COLORREF skin = GetSkinSysColor(index);
        if (skin == 0 || skin == 0xFFFFFFFF)
            skin = SkinOrSystem(index);
        add(::GetSysColor(index), skin);
    }
    map.erase(
        std::remove_if(map.begin(), map.end(), [](const std::pair<DWORD, DWORD>& m) { return m.first == m.second; }),
        map.end());
    DWORD* pixels = canvas.bits();
    const std::size_t count = static_cast<std::size_t>(w) * h;
    // Menus are runs of few colours: the last lookup is kept.
    DWORD lastIn = 0xFFFFFFFF, lastOut = 0;
    bool lastHit = false;
    for (std::size_t i = 0; i < count && !map.empty(); ++i) {
        const DWORD p = pixels[i] & 0xFFFFFF;
        if (p != lastIn) {
            lastIn = p;
            lastHit = false;
            for (const auto& [from, to] : map)
                if (p == from) {
                    lastHit = true;
                    lastOut = to;
                    break;
                }
        }
        if (lastHit)
            pixels[i] = (pixels[i] & 0xFF000000) | lastOut;
    }
    ::BitBlt(target, 0, 0, w, h, canvas.dc(), 0, 0, SRCCOPY);
}

HMENU CVSPopupMenu::MenuHandle(HWND hwnd) const
{
    // A popup of the manager holds no menu handle; the menu window tells which menu it shows.
    return m_hMenu ? m_hMenu : reinterpret_cast<HMENU>(::SendMessage(hwnd, MN_GETHMENU, 0, 0));
}

bool CVSPopupMenu::ItemRect(HWND hwnd, int position, RECT* rect) const
{
    HMENU menu = MenuHandle(hwnd);
    if (position < 0 || !menu || !::GetMenuItemRect(hwnd, menu, static_cast<UINT>(position), rect))
        return false;
    POINT a {rect->left, rect->top}, b {rect->right, rect->bottom};
    ::ScreenToClient(hwnd, &a);
    ::ScreenToClient(hwnd, &b);
    *rect = RECT {a.x, a.y, b.x, b.y};
    return true;
}

void CVSPopupMenu::InvalidateItems(HWND hwnd, int before, int after)
{
    RECT a {}, b {}, both {};
    const bool hasA = ItemRect(hwnd, before, &a), hasB = ItemRect(hwnd, after, &b);
    if (!MenuHandle(hwnd)) {
        ::InvalidateRect(hwnd, nullptr, FALSE);
        return;
    }
    if (hasA && hasB)
        ::UnionRect(&both, &a, &b);
    else
        both = hasA ? a : b;
    if (hasA && hasB) {
        // Two separate rectangles, so items between them stay as they are.
        ::InvalidateRect(hwnd, &a, FALSE);
        ::InvalidateRect(hwnd, &b, FALSE);
    } else if (hasA || hasB) {
        ::InvalidateRect(hwnd, &both, FALSE);
    }
}

LRESULT CVSPopupMenu::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    SetLastMenuWindow(hwnd);
    const bool recolour = MenuRecolouringOn();
    switch (msg) {
    case WM_DESTROY:
    case WM_NCDESTROY:
        ForgetMenuWindow(hwnd);
        break;
    case WM_NCPAINT:
        if (!animation_ || !firstPaint_) {
            HDC dc = ::GetWindowDC(hwnd);
            DrawFrame(dc);
            ::ReleaseDC(hwnd, dc);
            return 0;
        }
        break;
    case WM_PAINT:
        if (recolour) {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(hwnd, &ps);
            ::SendMessage(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_CHECKVISIBLE);
            ::EndPaint(hwnd, &ps);
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        if (recolour)
            return 1;
        break;
    case WM_WINDOWPOSCHANGING:
        if ((flags_ & kBandFlag) && lParam) {
            auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
            if (!(pos->flags & SWP_NOSIZE))
                pos->cx += bandWidth_;
            if (parent_ && parent_->m_hWnd && !(pos->flags & SWP_NOMOVE)) {
                RECT parentWindow;
                ::GetWindowRect(parent_->m_hWnd, &parentWindow);
                if (pos->x > parentWindow.left) {
                    RECT parentClient;
                    ::GetClientRect(parent_->m_hWnd, &parentClient);
                    POINT right {parentClient.right, 0};
                    ::ClientToScreen(parent_->m_hWnd, &right);
                    pos->x = right.x;
                }
            }
        }
        break;
    case WM_NCCALCSIZE:
        if (flags_ & kBandFlag) {
            const LRESULT result = CSubclassWnd::WindowProc(hwnd, msg, wParam, lParam);
            if (lParam)
                reinterpret_cast<RECT*>(lParam)->left += bandWidth_;
            return result;
        }
        break;
    case WM_PRINT:
        if (recolour) {
            const LRESULT result = CSubclassWnd::WindowProc(hwnd, msg, wParam, lParam);
            DrawFrame(reinterpret_cast<HDC>(wParam));
            return result;
        }
        break;
    case WM_PRINTCLIENT:
        if (recolour) {
            DrawClient(reinterpret_cast<HDC>(wParam));
            return 0;
        }
        break;
    case MN_SELECTITEM:
        if (recolour) {
            const int position = static_cast<int>(wParam);
            LRESULT result = 0;
            if (position != selected_) {
                CSubclassWnd::WindowProc(hwnd, WM_SETREDRAW, FALSE, 0);
                result = CSubclassWnd::WindowProc(hwnd, msg, wParam, lParam);
                CSubclassWnd::WindowProc(hwnd, WM_SETREDRAW, TRUE, 0);
                InvalidateItems(hwnd, selected_, position);
                selected_ = position;
                if (!firstPaint_)
                    ::UpdateWindow(hwnd);
            } else {
                result = CSubclassWnd::WindowProc(hwnd, msg, wParam, lParam);
            }
            if (animation_ && firstPaint_) {
                HDC dc = ::GetWindowDC(hwnd);
                DrawFrame(dc);
                ::ReleaseDC(hwnd, dc);
            }
            firstPaint_ = false;
            return result;
        }
        break;
    case WM_KEYDOWN:
        if (recolour && (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_LEFT || wParam == VK_RIGHT)) {
            HMENU menu = MenuHandle(hwnd);
            auto highlighted = [&]() {
                if (!menu)
                    return -1;
                for (int i = ::GetMenuItemCount(menu) - 1; i >= 0; --i)
                    if (::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE)
                        return i;
                return -1;
            };
            const int before = highlighted();
            const bool quiet = wParam != VK_LEFT;
            if (quiet)
                CSubclassWnd::WindowProc(hwnd, WM_SETREDRAW, FALSE, 0);
            const LRESULT result = CSubclassWnd::WindowProc(hwnd, msg, wParam, lParam);
            if (quiet)
                CSubclassWnd::WindowProc(hwnd, WM_SETREDRAW, TRUE, 0);
            InvalidateItems(hwnd, before, highlighted());
            ::UpdateWindow(hwnd);
            firstPaint_ = false;
            return result;
        }
        break;
    default:
        break;
    }
    return CSubclassWnd::WindowProc(hwnd, msg, wParam, lParam);
}
