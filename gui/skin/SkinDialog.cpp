#include "gui/skin/SkinDialog.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "gui/skin/SkinClassRegistry.h"
#include "gui/skin/SkinGlobals.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinStore.h"
#include "platform/ui/chars.h"
#include "platform/ui/menu.h"

IMPLEMENT_DYNAMIC(CVSDialog, CDialog)

namespace {

constexpr DWORD kLayeredColorKey = 1;  // LWA_COLORKEY
constexpr DWORD kLayeredAlpha = 2;  // LWA_ALPHA
constexpr std::size_t kMaxPath = 260;

// The default caption font record and the dialog font are set once and read by the
// user-interface and notification threads.
std::mutex g_captionFontMutex;
SkinFontRecord g_captionFont {"Tahoma", 8, true, false};

CFont& DialogFont()
{
    static CFont font;
    static std::once_flag once;
    std::call_once(once, [] {
        LOGFONT logfont {};
        if (::GetObject(::GetStockObject(DEFAULT_GUI_FONT), sizeof logfont, &logfont)) {
            logfont.lfHeight = -::MulDiv(8, 96, 72);
            font.CreateFontIndirect(&logfont);
        }
    });
    return font;
}

std::atomic<bool> g_testMode {false};
std::once_flag g_markerOnce;

// The process-wide empty description the close button carries, so skin paths skip it.
const VARIANT* EmptyDescription()
{
    static VARIANT empty = [] {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString("");
        return v;
    }();
    return &empty;
}

CSize ImageSize(CImageList* list)
{
    const SIZE s = ImageListGetIconSize(list);
    return CSize(s.cx, s.cy);
}

}  // namespace

void SetDefaultCaptionFont(const char* face, int pointSize, bool bold, bool italic)
{
    std::lock_guard<std::mutex> guard(g_captionFontMutex);
    g_captionFont.face = std::string(face ? face : "").substr(0, 31);
    g_captionFont.pointSize = pointSize;
    g_captionFont.bold = bold;
    g_captionFont.italic = italic;
}

void CheckTestMarker()
{
    char path[4096] = {};
    const DWORD n = ::GetModuleFileName(nullptr, path, sizeof path);
    const std::string marker = std::string(path, n) + ".vstest";
    if (n == 0 || marker.size() > kMaxPath) {
        g_testMode = false;
        return;
    }
    FILE* file = std::fopen(marker.c_str(), "rb");
    g_testMode = file != nullptr;
    if (file)
        std::fclose(file);
}

bool IsSkinTestMode() { return g_testMode; }

HRGN CreateRegionFromMask(const DWORD* pixels, int width, int height, COLORREF mask)
{
    if (!pixels || width <= 0 || height <= 0)
        return nullptr;
    mask &= 0xFFFFFF;
    std::vector<RECT> runs;
    for (int row = height - 1; row >= 0; --row) {
        const int y = height - 1 - row;  // bottom-up: the first stored row is the picture's last line
        const DWORD* line = pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        int x = 0;
        while (x < width) {
            // The DIB keeps blue lowest; the mask is a COLORREF with red lowest.
            auto colour = [&](int at) {
                const DWORD p = line[at];
                return static_cast<COLORREF>(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16));
            };
            if (colour(x) == mask) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && colour(x) != mask)
                ++x;
            const int n = x - start;
            if (n > 2)
                runs.push_back(RECT {start + 1, y, start + n - 1, y + 1});
        }
    }
    if (runs.empty())
        return nullptr;
    std::vector<char> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
    auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
    *header = RGNDATAHEADER {};
    header->nCount = static_cast<DWORD>(runs.size());
    header->nRgnSize = static_cast<DWORD>(runs.size() * sizeof(RECT));
    header->rcBound = RECT {0, 0, width, height};
    std::memcpy(data.data() + sizeof(RGNDATAHEADER), runs.data(), runs.size() * sizeof(RECT));
    return ::ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<const RGNDATA*>(data.data()));
}

// ---- Construction ----------------------------------------------------------------------------

CVSDialog::CVSDialog() = default;

CVSDialog::CVSDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) { }

CVSDialog::~CVSDialog()
{
    LetGo(background_, ownsBackground_);
    LetGo(inactiveBackground_, ownsInactiveBackground_);
    inactiveCaption_.DeleteObject();
    captionFont_.DeleteObject();
    if (sysMenuSkinner_)
        sysMenuSkinner_->ReleaseMenu();
    closeButton_.DestroyWindow();
}

void CVSDialog::LetGo(CBitmap& bitmap, BOOL owned)
{
    if (owned)
        bitmap.DeleteObject();
    else
        bitmap.Detach();
}

BOOL CVSDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    std::call_once(g_markerOnce, CheckTestMarker);
    ModifyStyle(0, WS_CLIPCHILDREN);
    OSVERSIONINFOEX version {};
    version.dwOSVersionInfoSize = sizeof version;
    if (::GetVersionEx(&version) && version.dwMajorVersion >= 5) {
        if (HMODULE theme = ::LoadLibrary("uxtheme.dll")) {
            using ThemeProc = void (*)(DWORD);
            if (auto proc = reinterpret_cast<ThemeProc>(::GetProcAddress(theme, "SetThemeAppProperties")))
                proc(0);
            ::FreeLibrary(theme);
        }
    }
    const DWORD style = closeImages_ ? (WS_CHILD | WS_VISIBLE | BS_OWNERDRAW) : (WS_CHILD | WS_DISABLED | BS_OWNERDRAW);
    if (closeButton_.Create("", style, CRect(0, 0, 0, 0), this, IDCANCEL)) {
        ::SetWindowLongPtr(closeButton_.m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(EmptyDescription()));
        closeButton_.ModifyStyle(WS_TABSTOP, 0);
        if (closeImages_) {
            closeButton_.SetImage(closeImages_, 0, true);
            PlaceCloseButton();
        }
    }
    AttachSystemMenu();
    return TRUE;
}

BOOL CVSDialog::PreTranslateMessage(MSG* msg) { return CDialog::PreTranslateMessage(msg); }

void CVSDialog::AttachSystemMenu()
{
    HMENU menu = ::GetSystemMenu(m_hWnd, FALSE);
    if (!menu)
        return;
    if (!sysMenuSkinner_)
        sysMenuSkinner_ = CreateSkinPopup();
    if (sysMenuSkinner_) {
        sysMenuSkinner_->ReleaseMenu();
        sysMenuSkinner_->AttachMenu(menu);
    }
}

// ---- Frame operations ------------------------------------------------------------------------

void CVSDialog::SetEdgesRounds(int leftTop, int rightTop, int rightBottom, int leftBottom)
{
    requested_ = {leftTop, rightTop, rightBottom, leftBottom};
    if (!m_hWnd)
        return;
    if (leftTop != -1)
        radii_[0] = leftTop;
    if (leftBottom != -1)
        radii_[1] = leftBottom;
    if (rightBottom != -1)
        radii_[2] = rightBottom;
    if (rightTop != -1)
        radii_[3] = rightTop;
    CRect client;
    GetClientRect(&client);
    const int w = client.Width(), h = client.Height();
    HRGN region = ::CreateRectRgn(0, 0, w, h);
    auto cut = [&](int r, RECT square, RECT ellipse) {
        if (r <= 0)
            return;
        HRGN corner = ::CreateRectRgn(square.left, square.top, square.right, square.bottom);
        HRGN round = ::CreateEllipticRgn(ellipse.left, ellipse.top, ellipse.right, ellipse.bottom);
        ::CombineRgn(corner, corner, round, RGN_DIFF);
        ::CombineRgn(region, region, corner, RGN_DIFF);
        ::DeleteObject(corner);
        ::DeleteObject(round);
    };
    const int lt = radii_[0], lb = radii_[1], rb = radii_[2], rt = radii_[3];
    cut(lt, RECT {0, 0, lt, lt}, RECT {0, 0, 2 * lt, 2 * lt});
    cut(rt, RECT {w - rt, 0, w + 1, rt}, RECT {w - 2 * rt, 0, w + 1, 2 * rt});
    cut(lb, RECT {0, h - lb, lb, h + 1}, RECT {0, h - 2 * lb, 2 * lb, h + 1});
    cut(rb, RECT {w - rb, h - rb, w + 1, h + 1}, RECT {w - 2 * rb, h - 2 * rb, w + 1, h + 1});
    ::SetWindowRgn(m_hWnd, region, FALSE);
}

void CVSDialog::BuildCaptionFont(const char* face, int pointSize, bool bold, bool italic)
{
    LOGFONT logfont {};
    if (HFONT dialogFont = reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0)); m_hWnd && dialogFont)
        ::GetObject(dialogFont, sizeof logfont, &logfont);
    else
        ::GetObject(DialogFont().m_hObject, sizeof logfont, &logfont);
    std::strncpy(logfont.lfFaceName, face ? face : "", LF_FACESIZE - 1);
    logfont.lfFaceName[LF_FACESIZE - 1] = '\0';
    logfont.lfWeight = bold ? 700 : 400;
    logfont.lfItalic = italic ? 1 : 0;
    logfont.lfCharSet = SkinCharset();
    logfont.lfHeight = -::MulDiv(pointSize, 96, 72);
    captionFont_.DeleteObject();
    captionFont_.CreateFontIndirect(&logfont);
}

void CVSDialog::SetCaption(const char* text, int captionLeft, COLORREF colour, COLORREF inactiveColour, COLORREF shadow)
{
    captionShown_ = true;
    captionText_ = ui::chars::Cut(text ? text : "", kCaptionCharacters);
    captionLeft_ = captionLeft;
    captionColor_ = colour;
    inactiveCaptionColor_ = inactiveColour;
    captionShadow_ = shadow;
    SkinFontRecord record;
    {
        std::lock_guard<std::mutex> guard(g_captionFontMutex);
        record = g_captionFont;
    }
    BuildCaptionFont(record.face.c_str(), record.pointSize, record.bold, record.italic);
}

void CVSDialog::SetCaptionTextAndFont(
    bool show, const char* text, const char* face, int pointSize, COLORREF colour, BYTE bold, BYTE italic)
{
    captionShown_ = show;
    if (text) {
        captionText_ = ui::chars::Cut(text, kCaptionCharacters);
    }
    std::strncpy(captionFace_, face ? face : "", sizeof captionFace_ - 1);
    captionPointSize_ = pointSize;
    captionColor_ = colour;
    captionBold_ = bold;
    captionItalic_ = italic;
    BuildCaptionFont(captionFace_, pointSize, bold != 0, italic != 0);
    if (text && m_hWnd)
        SetWindowText(text);
}

void CVSDialog::SetSizingParams(int headerDown, int border, int clientBorder)
{
    headerDown_ = headerDown;
    border_ = border;
    clientBorder_ = clientBorder;
    if (frameBackground_ && header_ && bounds_ && m_hWnd)
        BuildFrameBitmap();
}

void CVSDialog::SetCustomRepresentation(CBitmap* frameBackground, CImageList* header, CImageList* closeImages,
    CBitmap* systemIcon, CImageList* bounds, bool takeCaptionHeight)
{
    frameBackground_ = frameBackground;
    header_ = header;
    closeImages_ = closeImages;
    systemIcon_ = systemIcon;
    bounds_ = bounds;
    const CSize h = header ? ImageSize(header) : CSize(0, 0);
    captionHeight_ = header && takeCaptionHeight ? h.cy : 0;
    if (closeButton_.m_hWnd)
        closeButton_.ShowWindow(closeImages ? SW_SHOW : SW_HIDE);
    if (closeImages && closeButton_.m_hWnd) {
        closeButton_.EnableWindow(TRUE);
        closeButton_.SetImage(closeImages, 0, true);
        PlaceCloseButton();
    }
    if (systemIcon && takeCaptionHeight) {
        const SIZE icon = GetBitmapSize(*systemIcon);
        const int top = (h.cy - icon.cy) / 2;
        sysMenuRect_ = RECT {h.cx, top, h.cx + icon.cx, top + icon.cy};
    }
}

void CVSDialog::SetMBInactiveHeader(CImageList* header, CImageList* bounds, COLORREF captionColour)
{
    inactiveHeader_ = header;
    inactiveBounds_ = bounds;
    inactiveCaptionColor_ = captionColour;
}

void CVSDialog::PlaceCloseButton()
{
    if (!closeImages_ || !closeButton_.m_hWnd)
        return;
    CRect client;
    GetClientRect(&client);
    const CSize b = ImageSize(closeImages_);
    int x, y;
    if (closePosition_.x != 0 && closePosition_.y != 0) {
        x = client.right - closePosition_.x;
        y = closePosition_.y;
    } else {
        const CSize h = header_ ? ImageSize(header_) : CSize(0, 0);
        x = client.right - h.cx - b.cx;
        y = (h.cy - b.cy) / 2 + headerDown_;
    }
    closeButton_.SetWindowPos(nullptr, x, y, b.cx, b.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- Backgrounds -----------------------------------------------------------------------------

void CVSDialog::ApplyMaskRegion(HBITMAP bitmap, COLORREF mask)
{
    const SIZE size = GetBitmapSize(bitmap);
    if (size.cx <= 0 || size.cy <= 0)
        return;
    std::vector<DWORD> pixels(static_cast<std::size_t>(size.cx) * static_cast<std::size_t>(size.cy));
    BITMAPINFO info {};
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = size.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = ::GetDC(m_hWnd);
    const int lines = ::GetDIBits(dc, bitmap, 0, static_cast<UINT>(size.cy), pixels.data(), &info, DIB_RGB_COLORS);
    ::ReleaseDC(m_hWnd, dc);
    if (lines <= 0)
        return;
    if (HRGN region = CreateRegionFromMask(pixels.data(), size.cx, size.cy, mask))
        ::SetWindowRgn(m_hWnd, region, FALSE);
}

BOOL CVSDialog::SetBkg(HBITMAP bitmap, bool resize, COLORREF mask, BOOL owned, UINT imageId)
{
    if (!m_hWnd)
        return FALSE;
    ReleaseBackground();
    backgroundReleased_ = FALSE;
    background_.Attach(bitmap);
    ownsBackground_ = owned;
    backgroundId_ = imageId & 0xFFFF;
    if (resize) {
        const SIZE size = GetBitmapSize(bitmap);
        SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetEdgesRounds(requested_[0], requested_[1], requested_[2], requested_[3]);
    }
    if (mask != kNoMaskColor)
        ApplyMaskRegion(bitmap, mask);
    return TRUE;
}

BOOL CVSDialog::LoadBkg(UINT imageId, bool resize, COLORREF mask)
{
    if (!m_hWnd)
        return FALSE;
    const UINT id = imageId & 0xFFFF;
    if (CBitmap* skin = CSkinScheme::Instance().GetImageBitmap(MAKEINTRESOURCE(id)))
        return SetBkg(static_cast<HBITMAP>(skin->m_hObject), resize, mask, FALSE, id);
    HINSTANCE module = AfxGetResourceHandle();
    if (::FindResource(module, MAKEINTRESOURCE(id), RT_BITMAP))
        if (HBITMAP bitmap = ::LoadBitmap(module, MAKEINTRESOURCE(id)))
            return SetBkg(bitmap, resize, mask, TRUE, id);
    return FALSE;
}

BOOL CVSDialog::SetInactiveBackground(HBITMAP bitmap, bool resize, COLORREF mask, BOOL owned)
{
    if (!m_hWnd)
        return FALSE;
    LetGo(inactiveBackground_, ownsInactiveBackground_);
    inactiveBackground_.Attach(bitmap);
    ownsInactiveBackground_ = owned;
    hasInactiveBackground_ = true;
    if (resize) {
        const SIZE size = GetBitmapSize(bitmap);
        SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetEdgesRounds(requested_[0], requested_[1], requested_[2], requested_[3]);
    }
    if (mask != kNoMaskColor)
        ApplyMaskRegion(bitmap, mask);
    return TRUE;
}

BOOL CVSDialog::LoadInactiveBackground(UINT bitmapId, bool resize, COLORREF mask)
{
    if (!m_hWnd)
        return FALSE;
    HBITMAP bitmap = ::LoadBitmap(AfxGetResourceHandle(), MAKEINTRESOURCE(bitmapId & 0xFFFF));
    return bitmap ? SetInactiveBackground(bitmap, resize, mask, TRUE) : FALSE;
}

BOOL CVSDialog::LoadInactiveCaption(HBITMAP bitmap)
{
    if (!m_hWnd)
        return FALSE;
    inactiveCaption_.DeleteObject();
    inactiveCaption_.Attach(bitmap);
    captionHeight_ = GetBitmapSize(bitmap).cy;
    hasInactiveCaption_ = true;
    return TRUE;
}

void CVSDialog::ReleaseBackground()
{
    LetGo(background_, ownsBackground_);
    CSkinScheme& scheme = CSkinScheme::Instance();
    if (scheme.OnDemand() && !ownsBackground_ && backgroundId_ != 0 && !backgroundReleased_) {
        scheme.ReleaseImageUse(MAKEINTRESOURCE(backgroundId_));
        backgroundReleased_ = TRUE;
    }
}

BOOL CVSDialog::EnsureBackground()
{
    if (frameBackground_ || (background_.m_hObject && !backgroundReleased_))
        return TRUE;
    if (!background_.m_hObject && !backgroundReleased_)
        return FALSE;
    LetGo(background_, ownsBackground_);
    CBitmap* skin = CSkinScheme::Instance().GetImageBitmap(MAKEINTRESOURCE(backgroundId_));
    if (!skin)
        return FALSE;
    background_.Attach(skin->m_hObject);
    ownsBackground_ = FALSE;
    backgroundReleased_ = FALSE;
    return TRUE;
}

// ---- Layered window --------------------------------------------------------------------------

void CVSDialog::LayeredWindow(bool on)
{
    if (!IsWindows2000OrLater())
        return;
    if (HMODULE user = ::LoadLibrary("user32.dll"))
        layeredEntry_ = reinterpret_cast<LayeredProc>(::GetProcAddress(user, "SetLayeredWindowAttributes"));
    if (m_hWnd)
        ModifyStyleEx(on ? 0 : WS_EX_LAYERED, on ? WS_EX_LAYERED : 0);
}

void CVSDialog::LayeredWindowSetAlpha(BYTE alpha)
{
    if (layeredEntry_ && m_hWnd && (GetExStyle() & WS_EX_LAYERED))
        layeredEntry_(m_hWnd, 0, alpha, kLayeredAlpha);
}

void CVSDialog::LayeredWindowSetTransparentColor(COLORREF key)
{
    if (layeredEntry_ && m_hWnd && (GetExStyle() & WS_EX_LAYERED))
        layeredEntry_(m_hWnd, key, 0, kLayeredColorKey);
}

// ---- Showing and hiding ----------------------------------------------------------------------

void CVSDialog::ShowSkinnedWindow(int showCommand)
{
    if (showCommand == SW_SHOW) {
        ReportSkinEvent(GetSkinPath(m_hWnd), 0);
        CWnd::ShowWindow(SW_SHOW);
        return;
    }
    if (showCommand == SW_HIDE) {
        if (backgroundId_ != 0 && CSkinScheme::Instance().OnDemand()) {
            ReleaseBackground();
            SendMessageToDescendants(WM_VS_RELEASESKIN, 0, 0, TRUE);
        }
        CWnd::ShowWindow(SW_HIDE);
        return;
    }
    CWnd::ShowWindow(showCommand);
}

void CVSDialog::MinimizeSkinnedWindow()
{
    if (backgroundId_ != 0 && CSkinScheme::Instance().OnDemand()) {
        ReleaseBackground();
        SendMessageToDescendants(WM_VS_RELEASESKIN, 0, 0, TRUE);
    }
    CWnd::ShowWindow(SW_MINIMIZE);
}

// ---- Client insets ---------------------------------------------------------------------------

int CVSDialog::GetClientInsetLeft() const { return bounds_ ? ImageSize(bounds_).cx + clientBorder_ : clientBorder_; }
int CVSDialog::GetClientInsetRight() const { return bounds_ ? ImageSize(bounds_).cx + clientBorder_ : border_; }
int CVSDialog::GetClientInsetBottom() const { return bounds_ ? ImageSize(bounds_).cy + clientBorder_ : clientBorder_; }

int CVSDialog::GetClientInsetTop() const
{
    if (!header_ && !bounds_)
        return clientBorder_;
    int top = clientBorder_ - 4;
    if (header_)
        top += ImageSize(header_).cy;
    if (bounds_)
        top += ImageSize(bounds_).cy;
    return top;
}

// ---- Frame composition and painting ----------------------------------------------------------

void CVSDialog::BuildFrameBitmap()
{
    if (!m_hWnd || !frameBackground_)
        return;
    LetGo(background_, ownsBackground_);
    CRect client;
    GetClientRect(&client);
    const int width = client.Width(), height = client.Height();
    CClientDC windowDc(this);
    background_.CreateCompatibleBitmap(&windowDc, width, height);
    ownsBackground_ = TRUE;
    backgroundReleased_ = FALSE;
    CDC memory;
    memory.CreateCompatibleDC(&windowDc);
    CBitmap* oldBitmap = memory.SelectObject(&background_);

    CImageList* header = !active_ && inactiveHeader_ ? inactiveHeader_ : header_;
    CImageList* bounds = !active_ && inactiveBounds_ ? inactiveBounds_ : bounds_;
    const CSize h = header ? ImageSize(header) : CSize(0, 0);
    DrawSkinBitmapPart(&memory, RECT {0, h.cy, client.right, client.bottom}, *frameBackground_, nullptr);
    if (header) {
        DrawImageListIcon(header, 0, &memory, POINT {0, 0});
        DrawImageListIconTransparent(header, 1, &memory, RECT {h.cx, 0, width - h.cx, h.cy});
        DrawImageListIcon(header, 2, &memory, POINT {width - h.cx, 0});
    }
    if (bounds) {
        const CSize c = ImageSize(bounds);
        const int top = h.cy, right = client.right, bottom = client.bottom;
        DrawImageListIcon(bounds, 0, &memory, POINT {0, top});
        DrawImageListIcon(bounds, 2, &memory, POINT {right - c.cx, top});
        DrawImageListIcon(bounds, 4, &memory, POINT {right - c.cx, bottom - c.cy});
        DrawImageListIcon(bounds, 6, &memory, POINT {0, bottom - c.cy});
        DrawImageListIconTransparent(bounds, 1, &memory, RECT {c.cx, top, right - c.cx, top + c.cy});
        DrawImageListIconTransparent(bounds, 3, &memory, RECT {right - c.cx, top + c.cy, right, bottom - c.cy});
        DrawImageListIconTransparent(bounds, 5, &memory, RECT {c.cx, bottom - c.cy, right - c.cx, bottom});
        DrawImageListIconTransparent(bounds, 7, &memory, RECT {0, top + c.cy, c.cx, bottom - c.cy});
    }
    SIZE icon {0, 0};
    if (systemIcon_ && header) {
        icon = GetBitmapSize(*systemIcon_);
        const int x = captionOffset_ != 0 ? captionOffset_ : h.cx;
        DrawSkinBitmap(&memory, x, (h.cy - icon.cy) / 2 + headerDown_, *systemIcon_, nullptr, true);
    }
    frameCaption_ = captionShown_ && !captionText_.empty();
    if (captionShown_) {
        const COLORREF colour = inactiveCaptionColor_ != kNoColor && !active_ ? inactiveCaptionColor_ : captionColor_;
        CFont* oldFont = captionFont_.m_hObject ? memory.SelectObject(&captionFont_) : nullptr;
        const CSize text = memory.GetTextExtent(captionText_.c_str(), static_cast<int>(captionText_.size()));
        const int base = header ? (captionOffset_ != 0 ? captionOffset_ : h.cx) : border_;
        const int x = border_ + base + (systemIcon_ ? icon.cx : 0);
        const int strip = header ? h.cy : border_;
        memory.SetTextColor(colour);
        memory.SetBkMode(TRANSPARENT);
        memory.TextOut(
            x, (strip - text.cy) / 2 + headerDown_, captionText_.c_str(), static_cast<int>(captionText_.size()));
        if (oldFont)
            memory.SelectObject(oldFont);
    }
    DrawFrameExtras(&memory);
    PlaceCloseButton();
    memory.SelectObject(oldBitmap);
    memory.DeleteDC();
}

void CVSDialog::DrawCaptionText(CDC* dc)
{
    const int length = static_cast<int>(captionText_.size());
    const CSize text = dc->GetTextExtent(captionText_.c_str(), length);  // in the DC's font, before the caption font
    CFont* oldFont = captionFont_.m_hObject ? dc->SelectObject(&captionFont_) : nullptr;
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    if (captionShadow_ != kNoColor) {
        dc->SetTextColor(captionShadow_);
        dc->TextOut(captionLeft_ + 1, (captionHeight_ - text.cy) / 2 + 1, captionText_.c_str(), length);
    }
    dc->SetTextColor(inactiveCaptionColor_ != kNoColor && !active_ ? inactiveCaptionColor_ : captionColor_);
    dc->TextOut(captionLeft_, (captionHeight_ - text.cy) / 2 + 2, captionText_.c_str(), length);
    dc->SetBkMode(oldMode);
    if (oldFont)
        dc->SelectObject(oldFont);
}

void CVSDialog::DrawTestOutlines(CDC* dc)
{
    HPEN pen;
    if (IsWindows2000OrLater()) {
        LOGBRUSH brush {};
        brush.lbStyle = BS_SOLID;
        brush.lbColor = RGB(255, 0, 0);
        pen = ::ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &brush, 0, nullptr);
    } else {
        pen = ::CreatePen(PS_DOT, 1, RGB(255, 0, 0));
    }
    HGDIOBJ oldPen = ::SelectObject(dc->m_hDC, pen);
    HGDIOBJ oldBrush = ::SelectObject(dc->m_hDC, ::GetStockObject(HOLLOW_BRUSH));
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!::SendMessage(child, WM_VS_TESTOUTLINE, 0, 0))
            continue;
        CRect r;
        ::GetWindowRect(child, &r);
        ScreenToClient(&r);
        ::Rectangle(dc->m_hDC, r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
    }
    ::SelectObject(dc->m_hDC, oldBrush);
    ::SelectObject(dc->m_hDC, oldPen);
    ::DeleteObject(pen);
}

void CVSDialog::PaintSkin(CDC* dc)
{
    if (!EnsureBackground())
        return;
    bool justBuilt = false;
    if (frameBackground_ && !background_.m_hObject) {
        BuildFrameBitmap();
        justBuilt = true;
    }
    if (background_.m_hObject) {
        if (!active_ && hasInactiveBackground_ && inactiveBackground_.m_hObject) {
            ::DrawState(dc->m_hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(inactiveBackground_.m_hObject), 0, 0, 0,
                0, 0, DST_BITMAP);
        } else {
            ::DrawState(dc->m_hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(background_.m_hObject), 0, 0, 0, 0, 0,
                DST_BITMAP);
            if (!justBuilt && !active_ && hasInactiveCaption_)
                ::DrawState(dc->m_hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(inactiveCaption_.m_hObject), 0, 0, 0,
                    0, 0, DST_BITMAP);
        }
    }
    // The caption is drawn once: by the composed frame where it has one, else here.
    if (captionShown_ && !captionInFrame_ && !(frameCaption_ && frameBackground_))
        DrawCaptionText(dc);
    DrawOverSkin(dc);
    DrawFrameExtras(dc);
    char className[16];
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (::GetClassName(child, className, sizeof className) && std::strcmp(className, "Button") == 0)
            ::RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    if (IsSkinTestMode())
        DrawTestOutlines(dc);
}

BOOL CVSDialog::DrawBackground(HDC dc, const RECT* rc)
{
    if (!rc || !EnsureBackground())
        return TRUE;
    if (frameBackground_ && !background_.m_hObject)
        BuildFrameBitmap();
    HGDIOBJ bitmap = !active_ && hasInactiveBackground_ && inactiveBackground_.m_hObject ? inactiveBackground_.m_hObject
                                                                                         : background_.m_hObject;
    if (!bitmap)
        return TRUE;
    HDC memory = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    const int w = rc->right - rc->left;
    ::BitBlt(dc, 0, 0, w < 0 ? -w : w, rc->bottom - rc->top, memory, rc->left, rc->top, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    return TRUE;
}

// ---- Messages --------------------------------------------------------------------------------

LRESULT CVSDialog::HitTest(POINT screen)
{
    POINT p = screen;
    ScreenToClient(&p);
    if (p.y >= captionHeight_)
        return HTCLIENT;
    if (::PtInRect(&sysMenuRect_, p))
        return HTSYSMENU;
    return HTCAPTION;
}

bool CVSDialog::SwallowTabClick()
{
    POINT pt;
    ::GetCursorPos(&pt);
    char className[32];
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT r;
        ::GetWindowRect(child, &r);
        if (!::PtInRect(&r, pt) || !::GetClassName(child, className, sizeof className)
            || std::strcmp(className, "SysTabControl32") != 0)
            continue;
        const int count = static_cast<int>(::SendMessage(child, TCM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            RECT tab {};
            if (!::SendMessage(child, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&tab)))
                continue;
            POINT a {tab.left, tab.top}, b {tab.right, tab.bottom};
            ::ClientToScreen(child, &a);
            ::ClientToScreen(child, &b);
            const RECT onScreen {a.x, a.y, b.x, b.y};
            if (::PtInRect(&onScreen, pt)) {
                if (::IsWindowEnabled(child))
                    ::SendMessage(child, TCM_SETCURSEL, static_cast<WPARAM>(i), 0);
                break;
            }
        }
        return true;
    }
    return false;
}

BOOL CVSDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_WINDOWPOSCHANGING:
        if (HWND menu = GetLastMenuWindow(); menu && ::IsWindow(menu))
            ::ShowWindow(menu, SW_HIDE);
        return FALSE;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_KEYMENU && lParam == 0x20 && !(sysMenuAllowed_ && captionHeight_ > 0)) {
            *result = 0;
            return TRUE;
        }
        return CDialog::OnWndMsg(message, wParam, lParam, result);
    case WM_LBUTTONDOWN:
        if (SwallowTabClick()) {
            *result = 0;
            return TRUE;
        }
        return CDialog::OnWndMsg(message, wParam, lParam, result);
    case WM_PAINT: {
        CPaintDC dc(this);
        PaintSkin(&dc);
        *result = 0;
        return TRUE;
    }
    case WM_PRINTCLIENT: {
        CDC dc;
        dc.Attach(reinterpret_cast<HDC>(wParam));
        PaintSkin(&dc);
        dc.Detach();
        *result = 0;
        return TRUE;
    }
    case WM_NCHITTEST:
        if (captionHeight_ < 0)
            return FALSE;
        *result = HitTest(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return TRUE;
    case WM_ERASEBKGND:
        *result = 1;
        return TRUE;
    case WM_SIZE:
        PlaceCloseButton();
        return CDialog::OnWndMsg(message, wParam, lParam, result);
    case WM_VS_ISSKINNED:
        *result = 1;
        return TRUE;
    case WM_VS_DRAWPARENTBKG:
        *result = DrawBackground(reinterpret_cast<HDC>(wParam), reinterpret_cast<const RECT*>(lParam));
        return TRUE;
    case WM_VS_CONTROLNOTIFY:
        OnSkinControlNotify(static_cast<UINT>(wParam), lParam);
        *result = 0;
        return TRUE;
    case WM_VS_RELEASESKIN:
        ReleaseBackground();
        *result = 0;
        return TRUE;
    case WM_INITMENUPOPUP:
        *result = 0;
        return TRUE;
    case WM_ACTIVATE:
        *result = Default();
        active_ = LOWORD(wParam) != WA_INACTIVE;
        if (frameBackground_)
            BuildFrameBitmap();
        Invalidate(FALSE);
        return TRUE;
    case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (!item || item->CtlType != ODT_MENU)
            return CDialog::OnWndMsg(message, wParam, lParam, result);
        MeasureCurrentPopupItem(item);
        *result = TRUE;
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (!item || item->CtlType != ODT_MENU)
            return CDialog::OnWndMsg(message, wParam, lParam, result);
        DrawCurrentPopupItem(item);
        *result = TRUE;
        return TRUE;
    }
    case WM_NCDESTROY:
        if (sysMenuSkinner_)
            sysMenuSkinner_->ReleaseMenu();
        return CDialog::OnWndMsg(message, wParam, lParam, result);
    case WM_GETFONT:
        *result = reinterpret_cast<LRESULT>(DialogFont().m_hObject);
        return TRUE;
    default:
        return CDialog::OnWndMsg(message, wParam, lParam, result);
    }
}

// ---- The skin-driven template ----------------------------------------------------------------

CWnd* CVSSkinControlMap::Find(int controlId) const
{
    auto it = byId_.find(controlId);
    return it == byId_.end() ? nullptr : it->second.get();
}

void CVSSkinControlMap::Insert(int controlId, std::unique_ptr<CWnd> control)
{
    if (byId_.count(controlId))
        duplicates_.push_back(std::move(control));
    else
        byId_.emplace(controlId, std::move(control));
}

void CVSSkinControlMap::DestroyWindows()
{
    for (auto& [id, control] : byId_)
        if (control->m_hWnd && ::IsWindow(control->m_hWnd))
            control->DestroyWindow();
    for (auto& control : duplicates_)
        if (control->m_hWnd && ::IsWindow(control->m_hWnd))
            control->DestroyWindow();
}

void CVSSkinControlMap::Clear()
{
    DestroyWindows();
    byId_.clear();
    duplicates_.clear();
}

const DLGTEMPLATE* SkinDialogTemplate(UINT templateId)
{
    return reinterpret_cast<const DLGTEMPLATE*>(
        CSkinScheme::Instance().LoadDialog(MAKEINTRESOURCE(templateId & 0xFFFF)));
}

void SkinControls(CDialog* dialog, UINT templateId, CVSSkinControlMap& map)
{
    map.DestroyWindows();
    CSkinDialogData* data = CSkinScheme::Instance().LoadDialogData(MAKEINTRESOURCE(templateId & 0xFFFF));
    if (!data || data->elements.empty())
        return;
    // A value that does not convert ends that element only: the error must not leave through
    // the window procedure.
    try {
        AttachNode("CVSDialog", dialog, nullptr, data->elements[0]);
    } catch (const _com_error& e) {
        std::fprintf(stderr, "skin dialog %u: element 0: %s\n", templateId, e.what());
    }
    for (std::size_t i = 1; i < data->elements.size(); ++i) {
        std::unique_ptr<CWnd> control;
        try {
            control = CreateFromNode(templateId, dialog, data->elements[i]);
        } catch (const _com_error& e) {
            std::fprintf(stderr, "skin dialog %u: element %zu: %s\n", templateId, i, e.what());
            continue;
        }
        if (!control)
            continue;
        const int id = control->m_hWnd ? static_cast<int>(::GetWindowLongPtr(control->m_hWnd, GWLP_ID)) : -1;
        map.Insert(id, std::move(control));
    }
}

void DestroyDialogIcons(HWND dialog)
{
    HICON small = reinterpret_cast<HICON>(::SendMessage(dialog, WM_GETICON, ICON_SMALL, 0));
    HICON big = reinterpret_cast<HICON>(::SendMessage(dialog, WM_GETICON, ICON_BIG, 0));
    if (small)
        ::DestroyIcon(small);
    if (big && big != small)
        ::DestroyIcon(big);
}
