// The kit's text fields. CVSEdit paints its text flicker-free over a memory bitmap in the
// skin's colours (the disabled pair for a read-only or disabled field), with the scrollable
// template's frame: one pixel of the skin's edit-frame colour, or two sunken pixels when the
// skin has none. Its context menu shows only when the skin allows it. CMaskEdit judges its whole
// text against a regular expression; CDigitEdit takes typed digits only, up to a limit.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "gui/controls/VSControls.h"

class CVSEdit : public CVSEditLike<CEdit> {
    DECLARE_DYNAMIC(CVSEdit)
public:
    CVSEdit();
    ~CVSEdit() override;

    void SetBackColor(COLORREF colour);
    void SetTextColor(COLORREF colour);
    void SetDisabledBackColor(COLORREF colour);
    void SetDisabledTextColor(COLORREF colour);
    // Kept only: the field's own drawing leaves the selection to the control.
    void SetHighlightTextColor(COLORREF colour) { Colors().highlightText = colour; }
    void SetHighlightBackColor(COLORREF colour) { Colors().highlightBack = colour; }

    // The template's subclassing, then both bars empty and disabled rather than hidden.
    BOOL SubclassSkinned(HWND hwnd) override;

    // The reflected WM_CTLCOLOR: the enabled pair for CTLCOLOR_EDIT, the disabled pair for any
    // other type (a read-only or disabled field asks as a static).
    HBRUSH CtlColor(CDC* dc, UINT type);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The client area drawn by the control into a memory bitmap over the background colour,
    // then copied to `dc` in one piece.
    void PaintBuffered(HDC dc);
    DECLARE_MESSAGE_MAP()

private:
    void Refresh();
    HBRUSH Brush(HBRUSH& brush, COLORREF& made, COLORREF colour);

    HBRUSH brush_ = nullptr, disabledBrush_ = nullptr;
    COLORREF brushColor_ = kNoColor, disabledBrushColor_ = kNoColor;
};

// A mask that PCRE2 does not compile: its message and the offset in the mask.
class CMaskError : public std::runtime_error {
public:
    CMaskError(const std::string& message, std::size_t offset);
    std::size_t Offset() const { return offset_; }

private:
    std::size_t offset_;
};

class CMaskEdit : public CVSEdit {
public:
    CMaskEdit();
    ~CMaskEdit() override;

    // The mask is a Perl-syntax expression; it is compiled once, at the first check.
    void SetMask(const char* mask);
    void SetAllowEmpty(bool on) { allowEmpty_ = on; }
    const std::string& Mask() const { return mask_; }
    bool AllowEmpty() const { return allowEmpty_; }

    // The window text: empty with allow-empty set, or any text under an empty mask, is valid;
    // otherwise the whole text must match the mask, letter case ignored. Throws CMaskError for
    // a mask that does not compile.
    bool IsValid();
    // The same check of a given text.
    bool Accepts(const std::string& text);

private:
    struct Compiled;
    bool allowEmpty_ = true;
    std::string mask_;
    std::unique_ptr<Compiled> compiled_;
};

class CDigitEdit : public CVSEdit {
    DECLARE_DYNAMIC(CDigitEdit)
public:
    CDigitEdit();
    ~CDigitEdit() override;

    // 0 or less: no limit.
    void SetDigitLimit(int limit) { limit_ = limit; }
    int DigitLimit() const { return limit_; }
    // A font of the face and size (points on the screen's DPI), set on the field with redraw.
    BOOL SetDigitFont(const char* face, int points, bool bold, BYTE italic, BYTE underline);
    HFONT DigitFont() const { return static_cast<HFONT>(font_.GetSafeHandle()); }

protected:
    // Backspace always; other characters only when they are digits within the limit. Pasted
    // text does not pass here and is kept as it is.
    void OnChar(UINT ch, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()

private:
    int limit_ = 8;
    CFont font_;
};
