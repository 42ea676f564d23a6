// The skinned dialog base: a dialog that draws its own frame (a background bitmap, or a frame
// composed from skin images once and cached), a caption with shadow, a caption close button, a
// system icon, rounded or mask-shaped outlines and layered transparency; and the template that
// takes a dialog's template and controls from the skin.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/skin/SkinChild.h"
#include "gui/skin/SkinDraw.h"
#include "platform/ui/mfc/afxwin.h"

class CVSDialog : public CDialog {
    DECLARE_DYNAMIC(CVSDialog)
public:
    CVSDialog();
    CVSDialog(UINT templateId, CWnd* parent);
    ~CVSDialog() override;

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    virtual void AttachSystemMenu();
    // Copies the background under `rc` (client coordinates) to the origin of `dc`.
    virtual BOOL DrawBackground(HDC dc, const RECT* rc);
    virtual void DrawFrameExtras(CDC*) { }
    virtual void OnSkinControlNotify(UINT, LPARAM) { }
    virtual BOOL OnShellPath(CString) { return TRUE; }
    virtual void PaintSkin(CDC* dc);
    virtual void DrawOverSkin(CDC*) { }

    // Frame operations. Colours: -1 is no colour.
    void SetEdgesRounds(int leftTop, int rightTop, int rightBottom, int leftBottom);
    void SetCaption(const char* text, int captionLeft, COLORREF colour, COLORREF inactiveColour, COLORREF shadow);
    void SetCaptionTextAndFont(
        bool show, const char* text, const char* face, int pointSize, COLORREF colour, BYTE bold, BYTE italic);
    void SetCaptionHeight(int height) { captionHeight_ = height; }
    void SetCaptionOffset(int offset) { captionOffset_ = offset; }
    void SetSysMenuRect(int left, int top, int right, int bottom) { sysMenuRect_ = RECT {left, top, right, bottom}; }
    void SetSystemBtnClosePos(POINT position) { closePosition_ = position; }
    void ShowSysMenu(bool allowed) { sysMenuAllowed_ = allowed; }
    void SetSizingParams(int headerDown, int border, int clientBorder);
    void SetCustomRepresentation(CBitmap* frameBackground, CImageList* header, CImageList* closeImages,
        CBitmap* systemIcon, CImageList* bounds, bool takeCaptionHeight);
    void SetMBInactiveHeader(CImageList* header, CImageList* bounds, COLORREF captionColour);
    BOOL LoadBkg(UINT imageId, bool resize, COLORREF mask);
    BOOL SetBkg(HBITMAP bitmap, bool resize, COLORREF mask, BOOL owned, UINT imageId);
    BOOL SetInactiveBackground(HBITMAP bitmap, bool resize, COLORREF mask, BOOL owned);
    BOOL LoadInactiveBackground(UINT bitmapId, bool resize, COLORREF mask);
    BOOL LoadInactiveCaption(HBITMAP bitmap);
    void LayeredWindow(bool on);
    void LayeredWindowSetAlpha(BYTE alpha);
    void LayeredWindowSetTransparentColor(COLORREF key);

    void ShowSkinnedWindow(int showCommand);
    void MinimizeSkinnedWindow();
    // The kit popup that holds the system menu once AttachSystemMenu ran; null without the kit.
    CSkinPopupItems* GetSystemMenuSkin() { return sysMenuSkinner_.get(); }
    int GetClientInsetLeft() const;
    int GetClientInsetTop() const;
    int GetClientInsetRight() const;
    int GetClientInsetBottom() const;
    void ReleaseBackground();
    BOOL EnsureBackground();
    void BuildFrameBitmap();

    // What the frame holds, for the dialogs built on it and for tests.
    int CaptionHeight() const { return captionHeight_; }
    int CaptionOffset() const { return captionOffset_; }
    const RECT& SysMenuRect() const { return sysMenuRect_; }
    POINT ClosePosition() const { return closePosition_; }
    bool SysMenuAllowed() const { return sysMenuAllowed_; }
    bool CaptionShown() const { return captionShown_; }
    // At most 255 characters of the text given.
    const char* CaptionText() const { return captionText_.c_str(); }
    int CaptionLeft() const { return captionLeft_; }
    COLORREF CaptionColor() const { return captionColor_; }
    COLORREF InactiveCaptionColor() const { return inactiveCaptionColor_; }
    COLORREF CaptionShadowColor() const { return captionShadow_; }
    // Left-top, right-top, right-bottom, left-bottom.
    std::array<int, 4> CornerRadii() const { return {radii_[0], radii_[3], radii_[2], radii_[1]}; }
    std::array<int, 4> RequestedRadii() const { return requested_; }
    std::array<int, 3> SizingParams() const { return {headerDown_, border_, clientBorder_}; }
    HBITMAP Background() const { return static_cast<HBITMAP>(background_.m_hObject); }
    bool OwnsBackground() const { return ownsBackground_ != FALSE; }
    bool BackgroundReleased() const { return backgroundReleased_ != FALSE; }
    UINT BackgroundId() const { return backgroundId_; }
    HBITMAP InactiveBackground() const { return static_cast<HBITMAP>(inactiveBackground_.m_hObject); }
    bool HasInactiveCaption() const { return hasInactiveCaption_; }
    bool IsActiveSkin() const { return active_; }
    CBitmap* FrameBackground() const { return frameBackground_; }
    CImageList* Header() const { return header_; }
    CImageList* CloseImages() const { return closeImages_; }
    CImageList* Bounds() const { return bounds_; }
    CImageList* InactiveHeader() const { return inactiveHeader_; }
    CImageList* InactiveBounds() const { return inactiveBounds_; }
    CBitmap* SystemIcon() const { return systemIcon_; }
    CVSCaptionButton& CloseButton() { return closeButton_; }
    bool LayeredEntryKnown() const { return layeredEntry_ != nullptr; }
    void SetCaptionInFrame(bool on) { captionInFrame_ = on; }
    HFONT CaptionFont() const { return static_cast<HFONT>(captionFont_.m_hObject); }

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void LetGo(CBitmap& bitmap, BOOL owned);
    void ApplyMaskRegion(HBITMAP bitmap, COLORREF mask);
    void PlaceCloseButton();
    void BuildCaptionFont(const char* face, int pointSize, bool bold, bool italic);
    LRESULT HitTest(POINT screen);
    bool SwallowTabClick();
    void DrawCaptionText(CDC* dc);
    void DrawTestOutlines(CDC* dc);

    using LayeredProc = BOOL (*)(HWND, COLORREF, BYTE, DWORD);
    LayeredProc layeredEntry_ = nullptr;
    CBitmap background_;
    BOOL ownsBackground_ = FALSE;
    BOOL ownsInactiveBackground_ = FALSE;
    BOOL backgroundReleased_ = FALSE;
    UINT backgroundId_ = 0;
    bool hasInactiveCaption_ = false;
    CBitmap inactiveCaption_;
    int captionHeight_ = -1;
    RECT sysMenuRect_ {0, 0, 0, 0};
    int radii_[4] = {0, 0, 0, 0};  // left-top, left-bottom, right-bottom, right-top
    bool captionShown_ = false;
    bool active_ = false;
    bool captionInFrame_ = false;
    bool frameCaption_ = false;  // the composed frame holds the caption's text
    static constexpr std::size_t kCaptionCharacters = 255;
    std::string captionText_;
    char captionFace_[64] = {};
    int captionPointSize_ = 0;
    COLORREF captionColor_ = 0xFFFFFF;
    COLORREF inactiveCaptionColor_ = kNoColor;
    COLORREF captionShadow_ = kNoColor;
    BYTE captionBold_ = 0, captionItalic_ = 0;
    bool sysMenuAllowed_ = true;
    std::array<int, 4> requested_ {-1, -1, -1, -1};  // argument order of SetEdgesRounds
    CFont captionFont_;
    CBitmap* frameBackground_ = nullptr;
    CBitmap* systemIcon_ = nullptr;
    CImageList* header_ = nullptr;
    CImageList* closeImages_ = nullptr;
    CImageList* bounds_ = nullptr;
    CImageList* inactiveHeader_ = nullptr;
    CImageList* inactiveBounds_ = nullptr;
    CVSCaptionButton closeButton_;
    std::unique_ptr<CSkinPopupItems> sysMenuSkinner_;
    int captionLeft_ = 0;
    int headerDown_ = 0;
    int border_ = 4;
    int clientBorder_ = 4;
    int captionOffset_ = 0;
    POINT closePosition_ {0, 0};
    CBitmap inactiveBackground_;
    bool hasInactiveBackground_ = false;
};

// The default caption font every SetCaption builds from.
void SetDefaultCaptionFont(const char* face, int pointSize, bool bold, bool italic);
// The window region of a 32-bit bottom-up DIB: every row's runs of pixels that are not the mask
// colour (a COLORREF, red lowest), each trimmed by one pixel at both ends. Null when empty.
HRGN CreateRegionFromMask(const DWORD* pixels, int width, int height, COLORREF mask);
// Test mode: on when a file named like the program with ".vstest" appended exists. Read again
// at each call; dialogs call it once per process.
void CheckTestMarker();
bool IsSkinTestMode();

// The control map and skin-driven creation shared by every CVSSkinDialogT.
class CVSSkinControlMap {
public:
    CWnd* Find(int controlId) const;
    // Keeps the first object of an id; the others stay alive with the dialog.
    void Insert(int controlId, std::unique_ptr<CWnd> control);
    void DestroyWindows();
    void Clear();
    std::size_t Size() const { return byId_.size(); }

private:
    std::map<int, std::unique_ptr<CWnd>> byId_;
    std::vector<std::unique_ptr<CWnd>> duplicates_;
};

// Creates the controls of `templateId` from the skin into `dialog`'s map, after applying
// element 0 to the dialog itself.
void SkinControls(CDialog* dialog, UINT templateId, CVSSkinControlMap& map);
// WM_DESTROY: the window icons (each distinct one once), then the control windows.
void DestroyDialogIcons(HWND dialog);
// The skin's template of `templateId`, or null.
const DLGTEMPLATE* SkinDialogTemplate(UINT templateId);

template <class Base>
class CVSSkinDialogT : public Base {
public:
    CVSSkinDialogT() = default;
    CVSSkinDialogT(UINT templateId, CWnd* parent) : Base(templateId & 0xFFFF, parent), templateId_(templateId & 0xFFFF)
    { }
    ~CVSSkinDialogT() override { controls_.Clear(); }

    INT_PTR DoModal() override
    {
        controls_.Clear();
        if (const DLGTEMPLATE* tmpl = SkinDialogTemplate(templateId_)) {
            this->m_lpszTemplateName = nullptr;
            this->m_lpDialogTemplate = nullptr;
            if (!this->InitModalIndirect(tmpl, this->m_pParentWnd))
                return -1;
        }
        return Base::DoModal();
    }
    BOOL Create(UINT templateId, CWnd* parent = nullptr) override
    {
        controls_.Clear();
        templateId_ = templateId & 0xFFFF;
        this->m_lpszTemplateName = MAKEINTRESOURCE(templateId_);
        this->m_pParentWnd = parent;
        if (const DLGTEMPLATE* tmpl = SkinDialogTemplate(templateId_))
            return this->CreateIndirect(tmpl, parent);
        return Base::Create(templateId_, parent);
    }
    BOOL OnInitDialog() override
    {
        SkinControls(this, templateId_, controls_);
        return Base::OnInitDialog();
    }
    CWnd* GetSkinControl(int controlId) const { return controls_.Find(controlId); }
    UINT TemplateId() const { return templateId_; }
    std::size_t ControlCount() const { return controls_.Size(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        const LRESULT result = Base::WindowProc(message, wParam, lParam);
        if (message == WM_DESTROY) {
            DestroyDialogIcons(this->m_hWnd);
            controls_.DestroyWindows();
        }
        return result;
    }

private:
    UINT templateId_ = 0;
    CVSSkinControlMap controls_;
};
