// The kit's labels: a static control that keeps its own text, colours and font, paints itself
// opaque or over its dialog's background, can show an icon instead of text and answers whether
// its text is clipped; and the link button, a label with a hand cursor, a hover colour and font,
// that tells its parent of every left-button release.
#pragma once

#include <string>

#include "gui/controls/VSControls.h"

// Sent by a link button to its parent on a left-button release: wParam the control id.
constexpr UINT WM_VS_LINKCLICKED = WM_USER + 140;

class CVSLabel : public CVSSkinned<CStatic>, public CVSFontKeys {
    DECLARE_DYNAMIC(CVSLabel)
public:
    CVSLabel();
    ~CVSLabel() override;

    // Takes the window's text, subclasses it and moves WS_EX_TRANSPARENT into the label.
    BOOL SubclassLabel(HWND window);
    void SetText(const std::string& text, bool redraw);
    std::string GetText() const { return label_; }
    void SetTextColor(COLORREF colour, bool redraw);
    // Invalidates only when the colour changes.
    void SetTextColor(COLORREF colour);
    void SetDisabledTextColor(COLORREF colour, bool redraw);
    // Both background colours, enabled and disabled.
    void SetBackColor(COLORREF colour, bool redraw);
    void SetTransparent(bool on, bool redraw);
    // Answers the previous icon.
    HICON SetIcon(HICON icon);
    // OR-ed into every DrawText format; answers the value.
    UINT SetDrawTextFlags(UINT flags);
    // One stored option value; its meaning is the caller's.
    void SetOption(int value) { option_ = value; }
    int Option() const { return option_; }
    // A text colour with a draw mode the caller names; redraws.
    void SetControlColor(COLORREF colour, int mode);
    int ColorMode() const { return colorMode_; }

    void SetFont(const LOGFONT& font, bool redraw);
    void SetFontFace(const char* face, bool redraw);
    void SetFontSize(int points, bool redraw);
    void SetBold(bool on, bool redraw);
    void SetUnderline(bool on, bool redraw);
    void SetItalic(bool on, bool redraw);

    // The own font, else the parent's, else DEFAULT_GUI_FONT.
    virtual HFONT GetFont();
    virtual COLORREF GetTextColor();

    // What the skin functions call.
    void SetLabelText(const std::string& text) { SetText(text, true); }
    void SetBackColor(COLORREF c) { SetBackColor(c, true); }
    void SetDisabledTextColor(COLORREF c) { SetDisabledTextColor(c, true); }
    void SetTransparent(bool on) { SetTransparent(on, true); }

    const std::string& LabelText() const { return label_; }
    COLORREF BackColor() const { return back_; }
    COLORREF TextColor() const { return text_; }
    COLORREF DisabledTextColor() const { return disabledText_; }
    bool Transparent() const { return transparent_; }
    HICON Icon() const { return icon_; }
    // The DrawText format from the style, without the extra flags.
    static UINT FormatOf(DWORD style);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void FontKeyChanged() override;
    void Paint(HDC dc);
    // Draws background and text into `dc` for `client`; answers whether the text was clipped.
    void DrawContent(HDC dc, const RECT& client);
    LOGFONT CurrentLogFont();
    void ReplaceFont(const LOGFONT& font, bool redraw);
    void RedrawNow();
    bool Clipped();

    bool transparent_ = false;
    COLORREF text_, disabledText_, back_, disabledBack_;
    bool bold_ = false;
    std::string label_;
    HICON icon_ = nullptr;
    HFONT ownFont_ = nullptr;
    UINT drawFlags_ = 0;
    int option_ = 0;
    int colorMode_ = 0;
};

class CVSLinkButton : public CVSLabel {
    DECLARE_DYNAMIC(CVSLinkButton)
public:
    CVSLinkButton();
    ~CVSLinkButton() override;

    BOOL Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetHoverColor(COLORREF colour) { hover_ = colour; }
    void SetHoverFont(const LOGFONT& font, bool redraw);
    void SetHoverFontFace(const char* face, bool redraw);
    void SetHoverFontSize(int points, bool redraw);
    void SetHoverBold(bool on, bool redraw);
    void SetHoverUnderline(bool on, bool redraw);
    void SetHoverItalic(bool on, bool redraw);

    HFONT GetFont() override;
    COLORREF GetTextColor() override;

    // What the skin functions call and read.
    void SetOverColor(COLORREF c) { SetHoverColor(c); }
    SkinFontSpec& OverFont() { return overFont_; }
    COLORREF OverColor() const { return hover_; }
    bool Hot() const { return hot_; }
    HFONT HoverFont() const { return hoverFont_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The hover font's description, built from the label's font the first time.
    bool HoverLogFont(LOGFONT* out);
    void ReplaceHoverFont(const LOGFONT& font, bool redraw);

    HFONT hoverFont_ = nullptr;
    COLORREF hover_;
    bool tracking_ = false, hot_ = false;
    HCURSOR hand_ = nullptr;
    SkinFontSpec overFont_;
};

// A skinned control's colour and draw mode (labels and link buttons keep them; CLR_DEFAULT
// always takes mode 2); redraws and refreshes the frame of a window that exists.
void SetControlColor(CWnd* control, COLORREF colour, int mode);
// Gives a skinned label an icon (the application's) and redraws it.
void SkinControlSetColorRedraw(CWnd* control, HICON icon);
