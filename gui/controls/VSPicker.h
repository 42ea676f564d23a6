// The kit's spin buttons and date-time picker. CVSUpDownCtrl paints its two halves from two
// image lists by state; a horizontal pair turns the vertical arrow images by a quarter. The
// picker paints its face off screen and recolours it with the skin's colours inside a one-pixel
// frame, and in place of the system's arrow carries a skinned drop-down button, or in time
// format skins its own spin buttons.
#pragma once

#include "gui/controls/VSButton.h"
#include "gui/controls/VSControls.h"

class CVSUpDownCtrl : public CVSSkinned<CSpinButtonCtrl> {
    DECLARE_DYNAMIC(CVSUpDownCtrl)
public:
    // Images by state: 0 disabled, 1 normal, 2 pressed, 3 under the pointer. Both lists are
    // taken together or not at all.
    void SetImages(CImageList* up, CImageList* down);
    void SetArrowImages(CImageList* up, CImageList* down) { SetImages(up, down); }
    void SetVertical(bool on) { vertical_ = on; }
    CImageList* UpImages() const { return up_; }
    CImageList* DownImages() const { return down_; }
    bool Vertical() const { return vertical_; }
    void Paint(HDC dc);

protected:
    // The picker's own spin buttons are a pixel narrower and the lower half a pixel shorter.
    virtual bool Inset() const { return false; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DrawHalf(HDC dc, CImageList* list, int state, const RECT& half);
    bool vertical_ = true;
    CImageList *up_ = nullptr, *down_ = nullptr;
};

class CVSDateTimeSpinButton : public CVSUpDownCtrl {
protected:
    bool Inset() const override { return true; }
};

// The picker's drop-down button: a press opens the picker's calendar.
class CVSDropDownButton : public CVSButton {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

struct SkinPickerColors {
    COLORREF back = kNoColor, text = kNoColor, disabledBack = kNoColor, disabledText = kNoColor;
    COLORREF selectedBack = kNoColor, selectedText = kNoColor, border = kNoColor, borderDisabled = kNoColor;
};

class CVSDateTimePickerCtrl : public CVSSkinned<CDateTimeCtrl>, public CVSSkinInit {
    DECLARE_DYNAMIC(CVSDateTimePickerCtrl)
public:
    CVSDateTimePickerCtrl();
    ~CVSDateTimePickerCtrl() override;

    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL SubclassPicker(HWND hwnd);
    // Finds the picker's own spin buttons (time format) or makes the drop-down button.
    void InitSkin();

    void SetSpinImages(CImageList* up, CImageList* down);
    void SetDropButtonImages(CImageList* images);
    SkinPickerColors& Colors() { return colors_; }
    void SetColors(const SkinPickerColors& c) { colors_ = c, Refresh(); }
    CImageList* UpImages() const { return spin_.UpImages(); }
    CImageList* DownImages() const { return spin_.DownImages(); }
    CImageList* DropDownImages() const { return dropImages_; }

    bool SpinMode() const { return spinMode_; }
    CVSDateTimeSpinButton& Spin() { return spin_; }
    CVSDropDownButton& DropButton() { return drop_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Refresh();
    void Paint();
    void MakeOffscreen();

    bool spinMode_ = false;
    CVSDateTimeSpinButton spin_;
    CVSDropDownButton drop_;
    CImageList* dropImages_ = nullptr;
    RECT dropRect_ {};
    int frameWidth_ = 1;
    SkinPickerColors colors_;
    HDC offscreen_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    SIZE size_ {};
    CFont font_;
};
