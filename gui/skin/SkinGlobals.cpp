#include "gui/skin/SkinGlobals.h"

#include "gui/skin/SkinDraw.h"
#include "gui/skin/SkinStore.h"
#include <cstring>

#include "platform/ole/ole.h"

namespace {

// The process-wide glyph and Tahoma menu fonts; the notification thread draws menus too.
std::mutex g_fontMutex;
CFont g_glyphFont;
CFont g_menuFont;

int MenuGlyphHeight() { return ::GetSystemMetrics(SM_CYMENUSIZE) - 6; }

void CreateGlyphFont(CFont& font)
{
    font.CreateFont(MenuGlyphHeight(), 0, 0, 0, 100, 0, 0, 0, SYMBOL_CHARSET, 0, 0, 0, 0, "Marlett");
}

void EnsureMenuFontLocked()
{
    if (!g_menuFont.m_hObject)
        g_menuFont.CreateFont(MenuGlyphHeight(), 0, 0, 0, 100, 0, 0, 0, SkinCharset(), 0, 0, 0, 0, "Tahoma");
}

}  // namespace

BYTE SkinCharset() { return CVSVersion::Instance().GetCharSet(); }

CSkinGlobals::CSkinGlobals()
{
    std::lock_guard<std::mutex> guard(g_fontMutex);
    EnsureMenuFontLocked();
}

CSkinGlobals::~CSkinGlobals() { ReleaseAll(); }

CFont* CSkinGlobals::GetFont(int kind)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (kind < 0 || kind > 4)
        return nullptr;
    CFont& font = fonts_[kind];
    if (font.m_hObject)
        return &font;
    if (kind == 0) {
        CreateGlyphFont(font);
        return &font;
    }
    LOGFONT logfont {};
    if (kind == 2) {
        logfont.lfHeight = -11;
        logfont.lfWeight = FW_NORMAL;
        logfont.lfCharSet = SkinCharset();
        std::strcpy(logfont.lfFaceName, "Tahoma");
    } else {
        NONCLIENTMETRICS metrics {};
        metrics.cbSize = 340;
        ::SystemParametersInfo(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0);
        logfont = kind == 1 ? metrics.lfStatusFont : kind == 3 ? metrics.lfMessageFont : metrics.lfCaptionFont;
    }
    MakeFont(font, logfont);
    return &font;
}

BOOL CSkinGlobals::MakeFont(CFont& font, const LOGFONT& logfont)
{
    BYTE charset = logfont.lfCharSet == 0 ? DEFAULT_CHARSET : logfont.lfCharSet;
    const int locale = CVSVersion::Instance().GetLocaleKind();
    if (locale == 1)
        charset = SHIFTJIS_CHARSET;
    if (locale == 2)
        charset = THAI_CHARSET;
    std::string face;
    int height;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        face = faceName_.empty() ? std::string(logfont.lfFaceName) : faceName_;
        height = pointSize_ >= 1 ? -::MulDiv(pointSize_, 96, 72) : pixelHeight_ > 0 ? -pixelHeight_ : logfont.lfHeight;
    }
    return font.CreateFont(height, 0, 0, 0, logfont.lfWeight, 0, 0, 0, charset, 0 /* default output precision */,
        0 /* default clip precision */, ANTIALIASED_QUALITY, 0, face.c_str());
}

bool CSkinGlobals::HasColor(int index) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return colours_.count(index) != 0;
}

COLORREF CSkinGlobals::GetColor(int index)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (auto it = colours_.find(index); it != colours_.end())
        return it->second;
    COLORREF colour = GetSysColorOrFace(index);
    if (colour == 0)
        colour = 1;
    SetColor(index, colour);
    return colour;
}

void CSkinGlobals::SetColor(int index, COLORREF colour)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (colour == 0)
        colour = 1;
    if (auto it = colours_.find(index); it != colours_.end() && it->second != colour) {
        brushes_.erase(colour);
        pens_.erase(colour);
    }
    if (colour == 0xFFFFFFFF)
        colours_.erase(index);
    else
        colours_[index] = colour;
}

CBrush* CSkinGlobals::GetBrush(COLORREF colour)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto& slot = brushes_[colour];
    if (!slot)
        slot = std::make_unique<CBrush>(colour);
    return slot.get();
}

CPen* CSkinGlobals::GetPen(COLORREF colour)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto& slot = pens_[colour];
    if (!slot)
        slot = std::make_unique<CPen>(PS_SOLID, 1, colour);
    return slot.get();
}

void CSkinGlobals::SetBitmap(int index, std::unique_ptr<CBitmap> bitmap)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    bitmaps_[index] = std::move(bitmap);
}

CBitmap* CSkinGlobals::GetBitmap(int index)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = bitmaps_.find(index);
    return it == bitmaps_.end() ? nullptr : it->second.get();
}

void CSkinGlobals::ReleaseBrushesAndPens()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    brushes_.clear();
    pens_.clear();
    colours_.clear();
}

void CSkinGlobals::ReleaseBitmaps()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (int index = 0; index <= 27; ++index)
        bitmaps_.erase(index);
}

void CSkinGlobals::ReleaseAll()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (CFont& font : fonts_)
        font.DeleteObject();
    ReleaseBrushesAndPens();
    ReleaseBitmaps();
}

BOOL CreateDefaultSkinFont(CFont& font)
{
    return font.CreateFont(-::MulDiv(8, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, SkinCharset(),
        0 /* default output precision */, 0 /* default clip precision */, ANTIALIASED_QUALITY, FF_SWISS, "Tahoma");
}

CFont* GetCaptionGlyphFont(int kind)
{
    std::lock_guard<std::mutex> guard(g_fontMutex);
    if (kind == 0) {
        // Made once and kept: menus that were handed this font keep drawing with it.
        if (!g_glyphFont.m_hObject)
            CreateGlyphFont(g_glyphFont);
        return &g_glyphFont;
    }
    if (kind == 2) {
        EnsureMenuFontLocked();
        return &g_menuFont;
    }
    return CFont::FromHandle(static_cast<HFONT>(::GetStockObject(ANSI_VAR_FONT)));
}

COLORREF GetSysColorOrFace(int index) { return ::GetSysColor(index == 255 ? COLOR_BTNFACE : index); }

std::string GetSkinPath(HWND window)
{
    if (!window)
        return {};
    std::string start;
    if (HWND parent = ::GetParent(window)) {
        start = GetSkinPath(parent);
        if (!start.empty() && start[0] == '#')
            start.erase(0, 1);
    }
    const auto* description = reinterpret_cast<const VARIANT*>(::GetWindowLongPtr(window, GWLP_USERDATA));
    if (!description)
        return start;
    std::string name;
    if (description->vt == VT_BSTR) {
        name.assign(description->bstrVal, SysStringLen(description->bstrVal));
    } else {
        VARIANT text;
        VariantInit(&text);
        if (VariantChangeType(&text, description, 0, VT_BSTR) == S_OK)
            name.assign(text.bstrVal, SysStringLen(text.bstrVal));
        VariantClear(&text);
    }
    if (name.empty())
        return start;
    if (name[0] == '#')
        return name.substr(1);
    return start.empty() ? name : start + "." + name;
}
