// The kit's tab control: every tab is image i of one of three image lists (normal, hot,
// selected), optionally with its text in one of three colours, over a background bitmap, a colour
// or the dialog's background. The tab under the mouse is reported to the parent once per change,
// and double clicks on tabs are reported. Selection and keyboard handling stay the standard
// control's.
#pragma once

#include <array>

#include "gui/controls/VSControls.h"

// The hot-tab notification's code and record.
constexpr UINT kTabHotChanged = 0xFFFFFDBD;  // -579
struct NMVSTABHOT {
    NMHDR hdr;
    int tab;  // -1 for none
};

class CVSTabCtrl : public CVSSkinned<CTabCtrl>, public CVSFontKeys {
    DECLARE_DYNAMIC(CVSTabCtrl)
public:
    CVSTabCtrl();
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetImages(CImageList* normal, CImageList* selected, CImageList* hot) { images_ = {normal, selected, hot}; }
    // 0xFF00FF: no colour.
    void SetBackground(HBITMAP bitmap, COLORREF colour) { background_ = bitmap, backColor_ = colour; }
    void SetTextAlign(UINT format) { format_ = format; }
    void SetTextColors(COLORREF normal, COLORREF selected, COLORREF hot) { textColors_ = {normal, selected, hot}; }
    void SetTextOffsets(int left, int right, int top, int bottom) { offsets_ = {left, right, top, bottom}; }
    void SetShowText(bool on) { showText_ = on; }
    void SetFont(const LOGFONT& font, bool redraw);
    void SetFontFace(const char* face, bool redraw);
    void SetFontSize(int points, bool redraw);
    void SetFontBold(bool on, bool redraw);
    void SetFontUnderline(bool on, bool redraw);
    void SetFontItalic(bool on, bool redraw);

    // What the skin functions call.
    void SetNormalTextColor(COLORREF c) { textColors_[0] = c; }
    void SetSelectedTextColor(COLORREF c) { textColors_[1] = c; }
    void SetHotTextColor(COLORREF c) { textColors_[2] = c; }

    HBITMAP Background() const { return background_; }
    COLORREF BackColor() const { return backColor_; }
    std::array<CImageList*, 3> Images() const { return images_; }
    std::array<COLORREF, 3> TextColors() const { return textColors_; }
    int AlignsText() const { return static_cast<int>(format_); }
    std::array<int, 4> TextOffsets() const { return offsets_; }
    bool TabWithText() const { return showText_; }
    int HotTab() const { return hot_; }
    HFONT TabFont() const { return static_cast<HFONT>(font_.m_hObject); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void FontKeyChanged() override;

private:
    void Paint();
    LOGFONT CurrentLogFont();
    void ReplaceFont(const LOGFONT& font, bool redraw);
    int TabAt(POINT client) const;
    void Report(int tab);
    void OnMouseMove(POINT client);
    void OnMouseLeave();

    std::array<CImageList*, 3> images_ {};  // normal, selected, hot
    HBITMAP background_ = nullptr;
    int hot_ = -1, reported_ = -1;
    bool tracking_ = false;
    COLORREF backColor_;
    CFont font_;
    UINT format_ = 0;
    std::array<COLORREF, 3> textColors_ {0, 0, 0};
    std::array<int, 4> offsets_ {0, 0, 0, 0};
    bool showText_ = false;
};
