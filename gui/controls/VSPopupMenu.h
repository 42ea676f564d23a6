// The skinned popup menu: an owner-drawn menu the program builds (texts, item bitmaps, whole-item
// images, check bitmaps, separators) and the skin of every other menu window of the thread,
// hooked into the "#32768" window: it paints the frame, repaints only the items a selection
// change touches and turns the system colours of a menu the system draws into skin colours.
#pragma once

#include <array>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui/controls/SubclassWnd.h"
#include "gui/skin/SkinDraw.h"
#include "platform/ui/menu.h"
#include "platform/ui/mfc/afxmenu.h"
#include "platform/ui/mfc/afxwin.h"

class CSkinGlobals;

// What an owner-drawn item carries; the menu owns the record, its text and its bitmaps.
struct SkinMenuItem {
    std::string text;
    HBITMAP bitmap = nullptr;
    HBITMAP image = nullptr;  // whole-item image
    HBITMAP checked = nullptr;
    HBITMAP unchecked = nullptr;
    SIZE measured {-1, -1};  // kept after the first measuring, as the record does not change
};

class CVSPopupMenu : public CMenu, public CSubclassWnd, public CSkinPopupItems {
public:
    // Flag bit 1 (2) reserves a band of `bandWidth` at the left of the menu window.
    static constexpr DWORD kBandFlag = 2;

    CVSPopupMenu(CSkinGlobals* skinSource, DWORD flags, int bandWidth);
    ~CVSPopupMenu() override;

    virtual BOOL AttachWindow(HWND hwnd);
    void DetachWindow() { HookWindow(nullptr); }
    virtual void DrawFrame(HDC dc);
    virtual void DrawClient(HDC dc);
    virtual void PrintClient(HDC dc) { DrawClient(dc); }
    virtual void DrawBorder3D(HDC dc, const RECT& rect);
    virtual void DestroyItems(HMENU menu);
    virtual BOOL InsertSkinItem(UINT position, UINT id, const char* text, HBITMAP itemBitmap, HBITMAP checkedBitmap,
        HBITMAP uncheckedBitmap, HBITMAP wholeImage);
    // The same with bitmap resources of the program (0: none).
    BOOL InsertSkinItemRes(UINT position, UINT id, const char* text, UINT itemBitmapId, UINT checkedId,
        UINT uncheckedId, UINT wholeImageId);
    BOOL InsertSeparator(UINT position);
    // Sets the item's submenu to `popup`'s menu; 0 (and no submenu) when that popup is already
    // a submenu of this one.
    BOOL AttachSubMenu(UINT position, CVSPopupMenu* popup);
    void SetOwnerWindow(HWND hwnd) { owner_ = ::IsWindow(hwnd) ? hwnd : nullptr; }
    // Takes the menu only when none is held and it is a menu.
    BOOL AttachMenu(HMENU menu, CVSPopupMenu* parentPopup);
    void SetPlainItems(bool plain) { plain_ = plain; }
    void SetSeparatorColors(COLORREF first, COLORREF second) { separator_ = {first, second}; }
    // Makes this menu the current and top popup while TrackPopupMenu runs.
    BOOL TrackPopup(UINT flags, int x, int y, HWND owner, const RECT* rect = nullptr);

    void MeasureItem(MEASUREITEMSTRUCT* item) override;
    void DrawItem(const DRAWITEMSTRUCT* item) override;
    void DrawItem(LPDRAWITEMSTRUCT item) override { DrawItem(static_cast<const DRAWITEMSTRUCT*>(item)); }
    BOOL AttachMenu(HMENU menu) override { return AttachMenu(menu, nullptr); }
    void ReleaseMenu() override;
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

    // What tests and owners read.
    int SelectedPosition() const { return selected_; }
    bool FirstPaintPending() const { return firstPaint_; }
    int BandWidth() const { return bandWidth_; }
    COLORREF MenuColor() const { return colours_[0]; }
    const std::vector<WORD>& CommandIds() const { return ids_; }

private:
    const SkinMenuItem* RecordOf(ULONG_PTR data) const;
    HFONT ItemFont(bool bold);
    COLORREF SkinOrSystem(int index) const;
    HMENU MenuHandle(HWND hwnd) const;
    bool ItemRect(HWND hwnd, int position, RECT* rect) const;
    void InvalidateItems(HWND hwnd, int before, int after);
    void DrawBitmapOver(HDC dc, HBITMAP bitmap, int x, const RECT& item, bool tint);

    CVSPopupMenu* parent_ = nullptr;
    DWORD flags_;
    int bandWidth_;
    CSkinGlobals* skin_;
    HWND owner_ = nullptr;
    BOOL animation_ = FALSE;
    std::vector<std::pair<bool, CVSPopupMenu*>> submenus_;
    std::vector<WORD> ids_;
    // Menu background, selection fill, selection frame, text, selected text, disabled text.
    std::array<COLORREF, 6> colours_ {};
    std::array<COLORREF, 3> topLeft_ {0, 0xFFFFFF, 0xFFFFFF};
    std::array<COLORREF, 3> bottomRight_ {0, 0xFFFFFF, 0xFFFFFF};
    std::array<COLORREF, 2> separator_ {0x808080, 0xFFFFFF};
    BYTE alpha_ = 64;
    int selected_ = -2;
    bool firstPaint_ = true;
    int leftGap_ = 8, iconColumn_ = 16, minHeight_ = 16, spacing_ = 4;
    bool fixedHeight_ = true, noCheckColumn_ = true;
    int checkColumn_ = 0, imageColumn_ = 0;
    bool plain_ = false;
    bool ownsMenu_ = false;
    std::set<const SkinMenuItem*> records_;
    HFONT boldFont_ = nullptr;
};

// The Windows generation the menu code goes by, from GetVersionEx and cached: 95 0, 98 1, Me 2,
// NT 4 3, 2000 4, XP 5, any later NT 6; -1 when it cannot be told. Menu recolouring and the
// skin colour copies are skipped for 0 and 3.
int GetWindowsGeneration();
bool MenuRecolouringOn();
