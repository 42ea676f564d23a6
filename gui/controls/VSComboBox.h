// The kit's combo boxes. CVSComboBox paints its closed face itself (frames, the drop button from
// a skin image list, the current text in the skin's colours), tracks the pointer over the drop
// button, colours its edit and list through WM_CTLCOLOR and subclasses its drop-down list with
// CVSComboLBox, which carries a skinned bar and repaints off screen in skin colours.
// CVSImgCombo is an owner-drawn combo that shows an image before each item's text.
#pragma once

#include <string>

#include "gui/controls/VSControls.h"
#include "gui/controls/VSScrollBar.h"
#include "gui/controls/VSSmallControls.h"

// Frame colours: kNoMaskColor draws the system 3D colours, kNoFrame nothing.
constexpr COLORREF kNoFrame = 0xFE000000;

struct SkinComboBorders {
    COLORREF in = kNoMaskColor, out = kNoFrame, dropDown = 0;
};

class CVSComboLBox : public CListBox {
    DECLARE_DYNAMIC(CVSComboLBox)
public:
    CVSComboLBox();
    ~CVSComboLBox() override;

    BOOL SubclassList(HWND hwnd);
    void SetOwnerCombo(HWND combo) { combo_ = combo; }
    void SetFrameColor(COLORREF colour) { frame_ = colour; }
    CVSScrollBar& Bar() { return bar_; }
    int WheelRemainder() const { return wheel_; }
    // How often WM_CAPTURECHANGED reached the list's own procedure.
    int DefaultCaptureChanges() const { return defaultCaptureChanges_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
protected:
    void PositionScrollBar();
    // Answers whether the bar changed.
    bool SyncScrollBar();
    void Paint();
    bool ForwardToBar(UINT message, WPARAM keys, POINT p);
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);

private:
    HDC Canvas(HDC like, const RECT& client);
    void FreeCanvas();
    HDC canvas_ = nullptr;
    HBITMAP canvasBitmap_ = nullptr;
    HGDIOBJ canvasOld_ = nullptr;
    SIZE canvasSize_ {};
    HWND combo_ = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7FFFFFFF));
    bool subclassed_ = false;
    bool painting_ = true;
    int wheel_ = 0;
    COLORREF frame_ = 0;
    CVSScrollBar bar_;
    CFont font_;
    int defaultCaptureChanges_ = 0;
};

class CVSComboBox : public CVSSkinned<CComboBox>, public CVSSkinInit {
    DECLARE_DYNAMIC(CVSComboBox)
public:
    CVSComboBox();
    ~CVSComboBox() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL SubclassCombo(HWND hwnd);
    // Reads the combo's parts and, for the plain combo, subclasses its drop-down list.
    virtual void InitSkin();

    SkinEditColors& Colors() { return colors_; }
    void SetColors(const SkinEditColors& c) { colors_ = c, Refresh(); }
    void SetBackColor(COLORREF c) { colors_.back = c, Refresh(); }
    void SetTextColor(COLORREF c) { colors_.text = c, Refresh(); }
    void SetDisabledBackColor(COLORREF c) { colors_.disabledBack = c, Refresh(); }
    void SetDisabledTextColor(COLORREF c) { colors_.disabledText = c, Refresh(); }
    void SetFrameColors(COLORREF in, COLORREF out, COLORREF dropDown);
    // Drop-button images by state: 0 disabled, 1 normal, 2 pressed, 3 hot.
    void SetButtonImage(CImageList* images) { button_ = images, Refresh(); }
    void SetScrollBarImages(CImageList* up, CImageList* down, CImageList* span, CImageList* thumb, CImageList* grip);
    CVSSkinScrollBar& ListScrollBars() { return listBars_; }

    const SkinComboBorders& BorderColors() const { return frames_; }
    CImageList* DropDownImages() const { return button_; }
    CVSComboLBox& DropList() { return *listPtr_; }
    bool Hot() const { return hot_; }
    const std::string& LastText() const { return lastText_; }

    HBRUSH CtlColor(CDC* dc, UINT type);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Refresh();
    void DrawFace(HDC dc);
    virtual void DrawFrame(HDC dc);
    void DrawButton(HDC dc);
    virtual void DrawField(HDC dc);
    RECT ButtonRect();
    void TrackHot(POINT p);
    HBRUSH Brush(bool enabled);
    DECLARE_MESSAGE_MAP()

    bool subclassesList_ = true;
    SkinEditColors colors_;
    SkinComboBorders frames_;
    CImageList* button_ = nullptr;
    CVSComboLBox list_;
    CVSComboLBox* listPtr_ = &list_;  // the list subclassed: list_ or a derived class's own
    CVSSkinScrollBar listBars_;
    bool hot_ = false;
    bool tracking_ = false;
    std::string lastText_;

private:
    HBRUSH brush_ = nullptr, disabledBrush_ = nullptr;
    COLORREF brushColor_ = kNoColor, disabledBrushColor_ = kNoColor;
};

class CVSImgCombo : public CVSComboBox {
    DECLARE_DYNAMIC(CVSImgCombo)
public:
    CVSImgCombo();
    // Item images by item index; the items become the icon height + 4 pixels high.
    void SetImageList(CImageList* images);
    CImageList* ImageList() const { return images_; }
    void DrawItem(LPDRAWITEMSTRUCT item) override;
    void MeasureItem(LPMEASUREITEMSTRUCT) override { }

protected:
    void DrawFrame(HDC dc) override;
    void DrawField(HDC dc) override;

private:
    CImageList* images_ = nullptr;
};

class CVSCheckComboBox;

// The check combo's drop-down list: check items toggled with the list left open.
class CVSCheckComboLBox : public CVSComboLBox {
public:
    void SetCheckImage(CImageList* images);
    void SetColors(COLORREF text, COLORREF back, COLORREF highlightText, COLORREF highlightBack);
    void SetOwner(CVSCheckComboBox* owner) { owner_ = owner; }
    void DrawCheckItem(const DRAWITEMSTRUCT* item);
    // Item data 1 becomes 0 and anything else 1; the list and its combo are redrawn at once.
    void Toggle(int index);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int ItemAt(POINT p);
    CImageList* checks_ = nullptr;
    int checkWidth_ = 0;
    COLORREF text_ = 0, back_ = 0, highlightText_ = 0, highlightBack_ = 0;
    CVSCheckComboBox* owner_ = nullptr;
};

class CVSCheckComboBox : public CVSComboBox {
    DECLARE_DYNAMIC(CVSCheckComboBox)
public:
    CVSCheckComboBox();
    ~CVSCheckComboBox() override;

    // The list subclassed as a check list and the hint made; the skin engine calls it first.
    void InitSkin() override;
    void SetColors(const SkinEditColors& c);
    void SetCheckImage(CImageList* images);
    void SetSeparator(const std::string& divider) { divider_ = divider, Refresh(); }
    void SetHintOption(bool on) { hint_ = on; }
    bool HintIncluded() const { return hint_; }
    const std::string& DividerString() const { return divider_; }
    CImageList* CheckImages() const { return checks_; }

    // The checked items' texts joined by the separator, as the field shows them.
    std::string CheckedText();
    const std::string& DisplayText() const { return display_; }
    bool Truncated() const { return truncated_; }
    bool HintShown() const { return hintShown_; }
    CVSHint& Hint() { return hintWindow_; }
    CVSCheckComboLBox& CheckList() { return checkList_; }

    void DrawItem(LPDRAWITEMSTRUCT item) override;
    void MeasureItem(LPMEASUREITEMSTRUCT item) override { item->itemHeight = 15; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void DrawField(HDC dc) override;

private:
    void ShowHint(bool on);

    bool hint_ = false, truncated_ = false, hintShown_ = false;
    std::string divider_ = "; ";
    std::string display_;
    CImageList* checks_ = nullptr;
    CVSCheckComboLBox checkList_;
    CVSHint hintWindow_;
};
