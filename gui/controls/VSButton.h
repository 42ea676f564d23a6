// The kit's push buttons: an owner-drawn face from an image list (one image per state, its left
// and right edges kept and the middle stretched), an optional caption in state colours with a
// halo, hover notifications to the parent, a hover cursor, an optional drop-down menu on the
// right part and a tooltip. The styled button picks its disabled face by style; the icon button
// draws an icon of its own list over each face.
#pragma once

#include <array>
#include <string>

#include "gui/controls/VSControls.h"

class CVSPopupMenu;

// Text colours of a button by state.
struct SkinButtonColors {
    COLORREF normal = kNoColor, selected = kNoColor, over = kNoColor, focus = kNoColor, disabled = kNoColor,
             shadow = kNoColor;
};

class CVSButton : public CVSSkinned<CButton>, public CVSFontKeys {
    DECLARE_DYNAMIC(CVSButton)
public:
    // The button's states and the faces added to the image base index.
    enum : int { kNormal = 1, kPressed = 2, kHot = 3 };
    enum Face : int { kFaceNormal, kFacePressed, kFaceHot, kFaceFocused, kFaceDisabled };
    // WM_COMMAND codes sent to the parent.
    static constexpr WORD kClicked = 0, kDoubleClicked = 5, kEntered = 10, kLeft = 11;
    // DT_CENTER | DT_VCENTER | DT_SINGLELINE.
    static constexpr UINT kDefaultTextFormat = 37;

    CVSButton();
    ~CVSButton() override;

    // Creates the button; with the image flag set the window takes the image's size.
    BOOL Create(const char* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Turns an existing push button into this one.
    BOOL SubclassButton(HWND window);
    // The image list, the index of the normal face and the image flag; with the flag set a
    // window that exists takes the image's size.
    void SetImage(CImageList* images, int first, bool imageFlag);
    // Widths of the face's kept left and right edges; the right edge is also the width of the
    // drop-down part.
    void SetEdges(int left, int right);
    void SetVertMargins(int top, int bottom);
    // A non-zero format replaces the caption's DrawText format and the old one is answered; 0
    // keeps the format and answers 0.
    UINT SetTextFormat(UINT format);
    void SetEllipsis(bool on) { ellipsis_ = on; }
    // The caption colours for normal, pressed, hot, focused, disabled and the halo; custom
    // colours are used from now on.
    void SetColors(COLORREF normal, COLORREF pressed, COLORREF hot, COLORREF focused, COLORREF disabled, COLORREF halo,
        bool redraw);
    // Draws the caption or not; the button font becomes bold.
    void ShowText(bool on, bool redraw);
    // Font setters: each starts from the button's current font and changes one value.
    void SetFont(const LOGFONT& font, bool redraw);
    void SetFontFace(const char* face, bool redraw);
    void SetFontSize(int points, bool redraw);
    void SetBold(bool on, bool redraw);
    void SetItalic(bool on, bool redraw);
    void SetUnderline(bool on, bool redraw);
    // The menu shown from the right part; the caller keeps it.
    void SetDropDownMenu(CVSPopupMenu* menu) { menu_ = menu; }
    // The tooltip over the whole button (at most 80 characters are shown).
    void SetTooltipText(const std::string& text);
    void EnableTooltip(bool on) { tooltip_ = on; }
    // The hover cursor shown over the button (null: the arrow).
    void SetCursor(HCURSOR cursor) { hoverCursor_ = cursor ? cursor : normalCursor_; }
    void SetFlat(bool on) { flat_ = on; }
    // The face offset of one state (Face) in the image list.
    void SetFaceOffset(Face face, int offset) { faceOffsets_[face] = offset; }

    // Process-wide halo mode: 0 never, 1 for bold captions (or disabled ones in scheme 4), 2
    // always.
    static void SetHaloMode(int mode);
    static int HaloMode();

    // The caption shortened until its width in `dc` is at most `width`: spaces trimmed, then
    // characters dropped until it ends in a word's first letter, which is followed by ".".
    static std::string FitCaption(HDC dc, const std::string& caption, int width, UINT format);

    // What the skin functions call.
    void SetTextColors(const SkinButtonColors& c)
    {
        SetColors(c.normal, c.selected, c.over, c.focus, c.disabled, c.shadow, true);
    }
    void ShowWindowText(bool on) { ShowText(on, true); }
    void SetOffsets(UINT left, UINT right) { SetEdges(static_cast<int>(left), static_cast<int>(right)); }

    CImageList* Images() const { return images_; }
    int FirstImage() const { return first_; }
    bool ImageFlag() const { return imageFlag_; }
    const SkinButtonColors& TextColors() const { return colors_; }
    bool CustomColors() const { return customColors_; }
    bool WindowTextShown() const { return drawText_; }
    std::array<UINT, 2> Offsets() const { return {static_cast<UINT>(leftEdge_), static_cast<UINT>(rightEdge_)}; }
    int ButtonState() const { return state_; }
    bool DropDownOpen() const { return menuOpen_; }
    bool DropDownPressed() const { return dropPressed_; }
    bool Flat() const { return flat_; }
    HCURSOR HoverCursor() const { return hoverCursor_; }
    const std::string& TooltipText() const { return tooltipText_; }
    HFONT ButtonFont() const { return buttonFont_; }

    void DrawItem(LPDRAWITEMSTRUCT item) override;
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* ti) const override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // One face piece at `dest` of the composed face; the icon button adds its icon.
    virtual void DrawFace(HDC dc, const RECT& item, int index, bool pressed);
    void FontKeyChanged() override;
    void MakeOwnerDrawn();
    // The button font, made on first use.
    HFONT CurrentFont();
    void ReplaceFont(const LOGFONT& font, bool redraw);
    void RedrawNow();
    void Notify(WORD code);
    bool InDropDownPart(POINT client) const;
    void ToggleDropDown();
    void OnPress(POINT client);
    void OnRelease(POINT client);
    void OnMove(POINT client);
    void OnLeave();
    void ShowHoverCursor();

    HCURSOR normalCursor_ = nullptr, hoverCursor_ = nullptr, savedCursor_ = nullptr;
    int first_ = 0;
    int state_ = kNormal;
    bool keyPressed_ = false;
    bool tooltip_ = false;
    std::string tooltipText_;
    bool imageFlag_ = false;
    bool tracking_ = false;
    bool drawText_ = false;
    int leftEdge_ = 0, rightEdge_ = 0;
    int topMargin_ = 0, bottomMargin_ = 0;
    CVSPopupMenu* menu_ = nullptr;
    bool menuOpen_ = false, dropPressed_ = false, menuShowing_ = false;
    SkinButtonColors colors_;
    bool customColors_ = false;
    bool ellipsis_ = true;
    HFONT buttonFont_ = nullptr;
    CImageList* images_ = nullptr;
    bool captured_ = false;
    std::array<int, 5> faceOffsets_ {0, 1, 2, 3, 4};
    UINT textFormat_ = kDefaultTextFormat;
    bool flat_ = false;
};

// A button whose style picks its disabled face.
class CStyledButton : public CVSButton {
    DECLARE_DYNAMIC(CStyledButton)
public:
    CStyledButton();
    // Styles 0-4 become the disabled face offset; style 4 draws a disabled caption in the saved
    // colour 0xC0C0C0; any other value puts the disabled caption colour saved before back.
    void SetStyle(int style);

private:
    COLORREF saved_ = 0xC0C0C0;
    COLORREF savedDisabled_ = 0;
    bool haveSavedDisabled_ = false;
};

// A button with an icon of its own list, of the face's index, centred over each face.
class CVSIconButton : public CVSButton {
    DECLARE_DYNAMIC(CVSIconButton)
public:
    // Cuts the bitmap resource into `count` icons (0xFF00FF transparent).
    BOOL CreateImageList(UINT bitmapId, int count, bool flag);
    CImageList& Icons() { return icons_; }
    bool IconFlag() const { return iconFlag_; }

protected:
    void DrawFace(HDC dc, const RECT& item, int index, bool pressed) override;

private:
    CImageList icons_;
    bool iconFlag_ = true;
};
