// Four small members of the kit: the yellow hint window, the skinned hot-key field, the group box
// drawn from a skin frame bitmap with its caption cut into the top edge, and the thin border that
// surrounds a popup dialog while it is resized.
#pragma once

#include <string>

#include "gui/controls/VSControls.h"
#include "gui/skin/SkinDialog.h"

// Sent by a skinned hot-key field to its parent on every key press.
constexpr UINT WM_VS_HOTKEYCHANGED = WM_USER + 2050;

class CVSHint : public CWnd {
public:
    static constexpr int kMargin = 5;
    // Creation goes through CreateHint only.
    BOOL Create(LPCTSTR, LPCTSTR, DWORD, const RECT&, CWnd*, UINT, void* = nullptr) override { return FALSE; }
    // A topmost tool window of class "Static" at `topLeft`, sized to the text and the margins.
    BOOL CreateHint(const char* text, POINT topLeft, DWORD extraStyle);
    // Hides a shown hint, sets the text and resizes in place; 0 when the text cannot be measured.
    BOOL SetText(const char* text);
    void SetFrameColor(COLORREF colour) { frame_ = colour; }
    virtual void Paint();
    BOOL PreTranslateMessage(MSG* msg) override;
    // The text's extent in DEFAULT_GUI_FONT; false when it cannot be measured.
    static bool Measure(const char* text, SIZE* size);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    COLORREF frame_ = 0, back_ = 0x0080FFFF, text_ = 0;
};

class CVSHotKeyCtrl : public CVSEditLike<CHotKeyCtrl> {
    DECLARE_DYNAMIC(CVSHotKeyCtrl)
public:
    CVSHotKeyCtrl();
    ~CVSHotKeyCtrl() override;
    void SetBackColor(COLORREF colour);
    void SetDisabledTextColor(COLORREF colour);
    void SetSelectedTextColor(COLORREF colour) { selectedText_ = colour; }
    void SetSelectionColor(COLORREF colour) { selection_ = colour; }
    COLORREF BackColor() const { return back_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    HBRUSH backBrush_ = nullptr, disabledBrush_ = nullptr;
    COLORREF back_, text_, disabledBack_, disabledText_, selectedText_, selection_;
};

class CVSGroupBox : public CVSSkinned<CStatic> {
    DECLARE_DYNAMIC(CVSGroupBox)
public:
    CVSGroupBox();
    ~CVSGroupBox() override;
    // The group box owns the bitmap from now on: a (2c + 3)-pixel square, c the corner size.
    void SetFrameBitmap(HBITMAP bitmap, int corner);
    void SetCaptionMargin(int pixels) { margin_ = pixels; }
    void SetFrameTop(int pixels) { top_ = pixels; }
    // The character set of the version record is written into the description.
    void SetCaptionFont(const LOGFONT& font);
    COLORREF background, caption;

    // What the skin functions call: a copy of the skin's bitmap is taken.
    void SetBounds(HBITMAP bitmap, int anchor);
    void SetBoundsOffsetX(int x) { SetCaptionMargin(x); }
    void SetBoundsOffsetY(int y) { SetFrameTop(y); }
    void SetBackColor(COLORREF c) { background = c; }
    void SetTextColor(COLORREF c) { caption = c; }
    HBITMAP Bounds() const { return frame_; }
    int Anchor() const { return corner_; }
    int BoundsOffsetX() const { return margin_; }
    int BoundsOffsetY() const { return top_; }
    COLORREF BackColor() const { return background; }
    COLORREF TextColor() const { return caption; }
    const CFont& CaptionFont() const { return font_; }
    // The caption block's left and width for a window `width` wide.
    void CaptionBlock(HDC dc, int width, int* left, int* blockWidth);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    HBITMAP frame_ = nullptr;
    int corner_ = 0, top_ = 7, margin_ = 2;
    CFont font_;
};

// The 2-pixel frame around a popup dialog being resized (skin template 2936). Full-window
// dragging is off while it exists.
class CResizingBorderDlg : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 2936;
    explicit CResizingBorderDlg(CWnd* surrounded);
    ~CResizingBorderDlg() override;
    void SetFollow(bool on) { follow_ = on; }
    void SetMinSize(int width, int height) { minWidth_ = width, minHeight_ = height; }
    void SetMaxWidth(int width) { maxWidth_ = width; }
    BOOL PreTranslateMessage(MSG* msg) override;
    // The rectangle dragged along `edge` (WMSZ_*) kept within the size limits.
    void LimitSizing(UINT edge, RECT* rect) const;

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    BOOL savedDrag_ = FALSE;
    bool firstSize_ = true, follow_ = false;
    CWnd* surrounded_ = nullptr;
    int minWidth_ = 0, minHeight_ = 0, maxWidth_ = 0x7FFFFFFF;
};
