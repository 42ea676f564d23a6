// The base of the free-standing skinned popups that draw their own caption, frame and caption
// buttons: sizing borders by hit testing, maximise to the work area and restore, rounded
// corners, Alt+F4 and Escape as Cancel, and a cached frame image.
#pragma once

#include "gui/controls/VSButton.h"
#include "gui/controls/VSImageStores.h"
#include "gui/skin/SkinDialog.h"

// Posted by a popup to itself after each size change: wParam the window width, lParam its height.
constexpr UINT WM_POPUP_RESIZED = WM_USER + 1103;
// The command of the popup's Alt+F4 accelerator (table 3152).
constexpr UINT ID_POPUP_CLOSE = 32771;
constexpr UINT IDR_POPUP_ACCELERATORS = 3152;

// The application's popup skin set from the loaded skin: the popup bitmaps, the icon at the skin
// values "CommonDlgIconPosX" and "CommonDlgIconPosY" (0 where missing), corner radii 7 and 0.
void SetUpPopupSkins();

class CVSCommonPopupDlgResizingTest : public CVSSkinDialogT<CVSDialog> {
public:
    enum ButtonKind { kClose = 0, kMinimize = 1, kMaximize = 2 };

    CVSCommonPopupDlgResizingTest();
    CVSCommonPopupDlgResizingTest(UINT templateId, CWnd* parent);
    CVSCommonPopupDlgResizingTest(UINT templateId, BOOL resizable, CWnd* parent);
    ~CVSCommonPopupDlgResizingTest() override;

    // The popup skin set of the kit's store (InitPopupSkinStore).
    static void InitPopupSkin(UINT header, UINT frame, UINT inactiveHeader, UINT inactiveFrame, UINT captionButtons,
        UINT closeId, UINT minimizeId, UINT maximizeId, UINT icon, UINT background, int iconX, int iconY,
        int topRadius, int bottomRadius);
    static PopupSkin& Skin();

    void SetResizable(BOOL on) { resizable_ = on; }
    void SetMinTrackSize(int width, int height)
    {
        minTrack_[0] = width;
        minTrack_[1] = height;
    }
    void SetMaxTrackWidth(int width);
    void SetPopupIcon(CBitmap* bitmap) { popupIcon_ = bitmap; }
    void AddCaptionButton(int kind);
    void ToggleMaximize();
    // Each radius -1 keeps the stored one.
    void ApplyRoundCorners(int topLeft, int topRight, int bottomRight, int bottomLeft);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // The hit test in client coordinates of a window `size` large.
    static LRESULT HitTestPoint(POINT p, SIZE size, bool resizable, bool maximized, int captionHeight,
        const RECT& sysMenu);

    bool IsMaximized() const { return maximized_ != FALSE; }
    bool IsResizable() const { return resizable_ != FALSE; }
    bool FrameStale() const { return frameStale_ != FALSE; }
    const RECT& NormalRect() const { return normalRect_; }
    CVSButton& CloseBtn() { return closeButton_; }
    CVSButton& MinimizeBtn() { return minimizeButton_; }
    CVSButton& MaximizeBtn() { return maximizeButton_; }
    HACCEL Accelerators() const { return accelerators_; }

protected:
    // Called at the end of WM_PAINT.
    virtual void OnAfterPaint(CDC*) { }
    virtual void OnPopupReserved() { }
    // Derived dialogs call it from their OnInitDialog to place their controls.
    virtual void OnPlaceControls() { }

    void DrawFrame(CDC* dc);
    void RenderFrameCache();
    void PaintNonClient();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Resized();
    SIZE WindowSize() const;

    CVSButton closeButton_, minimizeButton_, maximizeButton_;
    BOOL resizable_ = FALSE;
    BOOL maximized_ = FALSE;
    RECT normalRect_ {0, 0, 0, 0};
    CBitmap* popupIcon_ = nullptr;
    HACCEL accelerators_ = nullptr;
    int minTrack_[2] = {-1, -1};
    int maxTrack_[2] = {-1, -1};
    BOOL frameStale_ = TRUE;
    CBitmap frameCache_;
    bool cacheInactive_ = false;
};
