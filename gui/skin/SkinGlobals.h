// The caches the skinned menus draw with (colours by system colour index, brushes and pens by
// colour, five fonts by kind, skin bitmaps by index), the default skin fonts, and the dotted
// skin path of a window built from the "description" values of its skin elements.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/mfc/afxwin.h"

class CSkinGlobals {
public:
    CSkinGlobals();
    virtual ~CSkinGlobals();
    CSkinGlobals(const CSkinGlobals&) = delete;
    CSkinGlobals& operator=(const CSkinGlobals&) = delete;

    // Kinds 0 (glyphs), 1 (status font), 2 (Tahoma), 3 (message font), 4 (caption font), made on
    // first request and kept; null for any other kind.
    CFont* GetFont(int kind);
    // Creates into `font` from `logfont` with the face, point-size and pixel-height overrides.
    BOOL MakeFont(CFont& font, const LOGFONT& logfont);
    // A colour is never 0: black is kept and answered as 1.
    COLORREF GetColor(int index);
    // 0xFFFFFFFF removes the index.
    void SetColor(int index, COLORREF colour);
    // Brushes and pens of a colour, made once and owned here.
    CBrush* GetBrush(COLORREF colour);
    CPen* GetPen(COLORREF colour);
    void SetBitmap(int index, std::unique_ptr<CBitmap> bitmap);
    CBitmap* GetBitmap(int index);
    void ReleaseBrushesAndPens();
    void ReleaseBitmaps();
    void ReleaseAll();

    void SetFaceName(const std::string& face) { faceName_ = face; }
    void SetPointSize(int points) { pointSize_ = points; }
    void SetPixelHeight(int pixels) { pixelHeight_ = pixels; }
    bool HasColor(int index) const;
    std::size_t BrushCount() const { return brushes_.size(); }
    std::size_t PenCount() const { return pens_.size(); }

private:
    mutable std::recursive_mutex lock_;
    std::map<int, COLORREF> colours_;
    std::map<COLORREF, std::unique_ptr<CBrush>> brushes_;
    std::map<COLORREF, std::unique_ptr<CPen>> pens_;
    CFont fonts_[5];
    std::string faceName_;
    int pointSize_ = 0;
    int pixelHeight_ = 0;
    std::map<int, std::unique_ptr<CBitmap>> bitmaps_;
};

// The character set of skin fonts (the version record's, Shift-JIS or Thai by locale kind).
BYTE SkinCharset();
// Attaches the 8-point Tahoma font skinned controls start with.
BOOL CreateDefaultSkinFont(CFont& font);
// Kind 0: the process-wide glyph font, made once; kind 2: the process-wide Tahoma menu font;
// others: the stock ANSI_VAR_FONT.
CFont* GetCaptionGlyphFont(int kind);
COLORREF GetSysColorOrFace(int index);
// "Dlg.btn": the descriptions of the window and its ancestors joined by dots; a description
// starting with '#' starts a new path.
std::string GetSkinPath(HWND window);
