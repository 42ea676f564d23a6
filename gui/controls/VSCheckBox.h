// The kit's check box and radio button: owner-drawn buttons that keep their own check state,
// draw a box or circle from an image list beside a caption, show hover feedback and tell their
// parent of changes with the kit's notification messages. The check box keeps its caption's
// "&" markers for drawing and for its Alt+letter shortcut.
#pragma once

#include <string>

#include "gui/controls/VSControls.h"

constexpr UINT WM_VS_CHECKCHANGED = WM_USER + 1000;  // MAKEWPARAM(id, state), the control
constexpr UINT WM_VS_RADIOCHANGED = WM_USER + 1100;  // MAKEWPARAM(id, 1), the control

// What the check box and the radio button share.
class CVSCheckBase : public CVSSkinned<CButton>, public CVSFontKeys, public CVSSkinInit {
public:
    // Images: 0 unchecked, 1 checked; +2 pressed, +4 hot, +6 disabled; the check box's
    // indeterminate state 8, 9 pressed, 10 hot, 11 disabled.
    virtual void SetImageList(CImageList* images);
    virtual void SetCheck(int state);
    virtual int GetCheck() const { return check_; }

    // Turns an existing button into this control.
    BOOL SubclassButton(HWND window);

    void SetTextColor(COLORREF colour, bool redraw);
    void SetBackColor(COLORREF colour, bool redraw);
    void SetDisabledTextColor(COLORREF colour) { disabledText_ = colour; }
    void SetFourthColor(COLORREF colour) { fourth_ = colour; }
    void SetTransparent(bool on, bool redraw);
    void SetUnderlineOnHover(bool on, bool redraw);
    void SetFontFace(const char* face, bool redraw);
    void SetFontSize(int points, bool redraw);
    void SetBold(bool on, bool redraw);
    void SetUnderline(bool on, bool redraw);
    void SetItalic(bool on, bool redraw);

    // What the skin functions call.
    void SetBackColor(COLORREF c) { SetBackColor(c, true); }
    void SetTextColor(COLORREF c) { SetTextColor(c, true); }
    void SetSkinCheck(int state) { SetCheck(state); }
    void SetHot(bool on) { hot_ = on; }
    void SetTransparent(bool on) { SetTransparent(on, true); }
    void SetHoverCursor(HCURSOR cursor) { hoverCursor_ = cursor ? cursor : normalCursor_; }

    CImageList* Images() const { return images_; }
    COLORREF BackColor() const { return back_; }
    COLORREF TextColor() const { return text_; }
    COLORREF DisabledTextColor() const { return disabledText_; }
    int CheckState() const { return check_; }
    bool Hot() const { return hot_; }
    bool Transparent() const { return transparent_; }
    HCURSOR HoverCursor() const { return hoverCursor_; }
    const RECT& FocusRect() const { return focus_; }

    void DrawItem(LPDRAWITEMSTRUCT item) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    CVSCheckBase();
    ~CVSCheckBase() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void FontKeyChanged() override;
    // Keeps the style and makes the button owner-drawn.
    virtual void Convert();
    virtual void OnClicked() = 0;
    // The caption as drawn (the check box keeps its markers).
    virtual std::string DrawnCaption() const;
    virtual bool IsRadio() const { return false; }
    // Draws everything into `dc` for `rc`; sets the clipped flag.
    void DrawControl(HDC dc, const RECT& rc, UINT itemState);
    LRESULT ClippedAnswer();
    HFONT ControlFont();
    LOGFONT CurrentLogFont();
    void ReplaceFont(const LOGFONT& font, bool redraw);
    void RedrawNow();
    void Notify(WORD code);

    DWORD style_ = 0;
    CImageList* images_ = nullptr;
    int check_ = 0;
    bool hot_ = false, tracking_ = false;
    HCURSOR normalCursor_ = nullptr, hoverCursor_ = nullptr, savedCursor_ = nullptr;
    RECT focus_ {};
    bool transparent_ = false, underlineOnHover_ = true;
    COLORREF text_, back_, disabledText_, fourth_;
    HFONT ownFont_ = nullptr;
    int clipped_ = -1;
    bool converted_ = false;
};

class CVSCheckBox : public CVSCheckBase {
    DECLARE_DYNAMIC(CVSCheckBox)
public:
    // Three-state styles cycle 0, 1, 2; the others 0, 1.
    void SetCheck(int state) override;
    const std::string& Caption() const { return caption_; }
    // A single "&" is removed, a doubled "&&" stays.
    static std::string StripMarkers(const std::string& caption);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Convert() override;
    void OnClicked() override;
    std::string DrawnCaption() const override { return caption_; }
    void TakeCaption(const std::string& caption);

private:
    std::string caption_;
    bool inSetText_ = false;
};

class CVSRadioButton : public CVSCheckBase {
    DECLARE_DYNAMIC(CVSRadioButton)
public:
    CVSRadioButton();
    // 1 or 2 checks, anything else clears.
    void SetCheck(int state) override;
    // Checks this one and clears the others of its group.
    void Choose();
    void SetFocusBorder(bool on) { focusBorder_ = on; }
    void SetFocusBorderColor(COLORREF c) { focusColor_ = c; }
    void SetDisabledBackColor(COLORREF c) { disabledBack_ = c, Redraw(); }
    void SetDisabledTextColor(COLORREF c) { CVSCheckBase::SetDisabledTextColor(c), Redraw(); }
    bool FocusBorder() const { return focusBorder_; }
    COLORREF FocusBorderColor() const { return focusColor_; }
    COLORREF DisabledBackColor() const { return disabledBack_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnClicked() override;
    bool IsRadio() const override { return true; }

private:
    friend class CVSCheckBase;
    COLORREF focusColor_ = 0x808080;
    COLORREF disabledBack_ = kNoColor;
    bool focusBorder_ = false;
};
