// The kit's progress bar, drawn as a row of separate segments over a skin frame image with an
// optional percentage, and its slider, drawn as a piece of a skin background with a thumb image.
// Position, range and notifications stay those of the standard controls.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "gui/controls/VSControls.h"

// Where a progress bar's segments and head go.
struct ProgressLayout {
    int first = 0, count = 0;
    bool cut = false;  // the row ended before `count` segments
    std::vector<RECT> segments;  // segments first .. count - 1 as drawn
    bool head = false;
    RECT headRect {};
    int headIndex = 0;
};

class CVSProgressCtrl : public CVSSkinned<CProgressCtrl> {
    DECLARE_DYNAMIC(CVSProgressCtrl)
public:
    ~CVSProgressCtrl() override;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetImages(CImageList* frame, HBITMAP segment, HBITMAP endCap);
    void SetBarColor(COLORREF c) { barColor_ = c, Redraw(); }
    void SetSegmentMetrics(int width, int height, int gap) { bar_ = {width, height, gap}, Redraw(); }
    void SetMaxSegments(int count) { visible_ = count, Redraw(); }
    void SetShowText(bool on) { showText_ = on, Redraw(); }
    void SetTextAlign(int align) { textAlign_ = align, Redraw(); }
    // Ignored when above the upper bound of the range.
    void SetTextStep(UINT step);
    void SetMargin(int pixels) { margin_ = pixels, Redraw(); }

    // The segments of a W x H bar at `pos` of `upper`.
    static ProgressLayout Layout(int width, int height, int pos, int upper, int margin, int segmentWidth,
        int segmentHeight, int gap, int visible);
    // The text shown at `pos`: the position rounded down to the step, and "%".
    static std::string Text(int pos, UINT step);

    CImageList* Background() const { return frame_; }
    HBITMAP Bar() const { return segment_; }
    HBITMAP BarRound() const { return endCap_; }
    COLORREF SkinBarColor() const { return barColor_; }
    std::array<int, 3> BarParams() const { return bar_; }
    int CountRect() const { return visible_; }
    bool TextVisible() const { return showText_; }
    int TextAlign() const { return textAlign_; }
    UINT TextStep() const { return textStep_; }
    int TextSpace() const { return margin_; }
    // The text rectangle of the last paint.
    RECT LastTextRect() const { return textRect_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    void DrawFrame(HDC dc, int width, int height);
    CImageList* frame_ = nullptr;
    HBITMAP frameCache_ = nullptr;
    CImageList* cacheList_ = nullptr;
    SIZE cacheSize_ {0, 0};
    HBITMAP segment_ = nullptr, endCap_ = nullptr;
    COLORREF barColor_ = 0xFF0000;
    int margin_ = 2;
    std::array<int, 3> bar_ {10, 0, 1};
    int visible_ = -1;
    bool showText_ = false;
    int textAlign_ = 0;
    UINT textStep_ = 1;
    bool firstPaint_ = true;
    RECT textRect_ {};
};

class CVSSliderCtrl : public CVSSkinned<CSliderCtrl> {
    DECLARE_DYNAMIC(CVSSliderCtrl)
public:
    void SetBackground(HBITMAP bitmap) { background_ = bitmap, Redraw(); }
    void SetThumbImage(CImageList* images) { images_ = images, Redraw(); }
    // The background's rectangle in the parent's client coordinates.
    void SetBackgroundRect(int x, int y, int w, int h) { adjust_ = {x, y, w, h}, Redraw(); }
    HBITMAP BackgroundBitmap() const { return background_; }
    CImageList* Images() const { return images_; }
    std::array<int, 4> Adjust() const { return adjust_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    HBITMAP background_ = nullptr;
    CImageList* images_ = nullptr;
    std::array<int, 4> adjust_ {0, 0, 0, 0};
};

// A skinned progress bar's position and range.
void ProgressCtrlSetPos(CVSProgressCtrl* progress, int pos);
void ProgressCtrlSetRange(CVSProgressCtrl* progress, int low, int high);
