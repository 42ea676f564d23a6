// What the skinned dialogs and controls share for drawing: the version and character-set
// record, colour-keyed copies, skin bitmaps and image-list images drawn whole or stretched, the
// test event report, and the process-wide menu-skinning state the dialog base reads.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/mfc/afxwin.h"

// The process-wide record of the system's version and of the character set skin fonts use.
class CVSVersion {
public:
    static CVSVersion& Instance();
    virtual ~CVSVersion() = default;

    bool IsNT5OrLater() const { return version_.dwPlatformId == 2 && version_.dwMajorVersion >= 5; }
    // 0 other, 1 the user's country is Japan, 2 Thailand.
    int GetLocaleKind() const { return localeKind_; }
    BYTE GetCharSet() const { return charset_; }
    void SetCharSet(BYTE charset) { charset_ = charset; }
    // Reads the locale kind from a locale name such as "ja_JP.UTF-8" and sets the character set
    // that follows from it.
    void SetLocale(const std::string& localeName);

private:
    CVSVersion();
    OSVERSIONINFOEX version_ {};
    int localeKind_ = 0;
    BYTE charset_ = DEFAULT_CHARSET;
};

// The country of a locale name ("ja_JP.UTF-8" -> "JP"); empty when it has none.
std::string LocaleCountry(const std::string& localeName);

// The system's TransparentBlt as the program binds it at its first use: usable on NT 5 or later,
// and then the entry of "msimg32.dll" (null when the system lacks it).
using TransparentBltProc = BOOL (*)(HDC, int, int, int, int, HDC, int, int, int, int, UINT);
struct TransparentBltBinding {
    bool usable = false;
    TransparentBltProc proc = nullptr;
};
const TransparentBltBinding& GetTransparentBltBinding();
// Binds again; tests withdraw the layer's entry first to reach the mask copy. Not for use while
// other threads draw.
void RebindTransparentBlt();
// The stretch modes of the skin's bitmap routines: on device context objects COLORONCOLOR when
// the binding is usable, else BLACKONWHITE; on raw handles and icons HALFTONE, else COLORONCOLOR.
int ObjectStretchMode();
int IconStretchMode();
// Sets a stretch mode, tries once more when that fails, and puts the old one back at the end.
class SkinStretchMode {
public:
    SkinStretchMode(HDC dc, int mode) : dc_(dc)
    {
        old_ = ::SetStretchBltMode(dc, mode);
        if (!old_)
            old_ = ::SetStretchBltMode(dc, mode);
    }
    ~SkinStretchMode()
    {
        if (old_)
            ::SetStretchBltMode(dc_, old_);
    }
    SkinStretchMode(const SkinStretchMode&) = delete;
    SkinStretchMode& operator=(const SkinStretchMode&) = delete;

private:
    HDC dc_;
    int old_;
};

// A stretched copy of the source that leaves pixels of `key` out: the layer's TransparentBlt
// when the system binding is usable, else the mask copy below. Answers 1.
BOOL TransparentBltEx(HDC dest, int x, int y, int cx, int cy, HDC source, int sx, int sy, int sw, int sh, COLORREF key);
// The mask copy: monochrome masks from the key colour, SRCAND and SRCPAINT.
BOOL MaskTransparentBlt(
    HDC dest, int x, int y, int cx, int cy, HDC source, int sx, int sy, int sw, int sh, COLORREF key);

constexpr COLORREF kSkinTransparent = 0xFF00FF;

SIZE GetBitmapSize(HBITMAP bitmap);
SIZE ImageListGetIconSize(CImageList* list);
// The source part (or the whole bitmap) at (x, y), its own size; with `transparent` magenta is
// left out.
void DrawSkinBitmap(CDC* dc, int x, int y, HBITMAP bitmap, const RECT* source, bool transparent);
// The source part (or the whole bitmap) stretched opaque into `dest`.
void DrawSkinBitmapPart(CDC* dc, const RECT& dest, HBITMAP bitmap, const RECT* source);
// The same stretched copy with magenta left out.
void DrawSkinBitmapRect(CDC* dc, const RECT& dest, HBITMAP bitmap, const RECT* source);
void DrawImageListIcon(CImageList* list, int index, CDC* dc, POINT at);
// The image drawn on a magenta field of its own size, then stretched into `dest` with magenta
// left out.
void DrawImageListIconTransparent(CImageList* list, int index, CDC* dc, const RECT& dest);
bool IsWindows2000OrLater();

// The test event report: while a hook window is set, ReportSkinEvent posts message 0x0437 with
// a new[] text "path.event;" (lParam) whose ownership passes to the receiver.
constexpr UINT WM_VS_SKINEVENT = 0x0437;
void SetSkinEventHook(HWND window);
void ReportSkinEvent(const std::string& skinPath, int eventIndex);

// What the dialog base asks of a skinned popup menu: the control kit's popup class gives it.
class CSkinPopupItems {
public:
    virtual ~CSkinPopupItems() = default;
    virtual void MeasureItem(MEASUREITEMSTRUCT* item) = 0;
    virtual void DrawItem(const DRAWITEMSTRUCT* item) = 0;
    // Takes a menu handle it does not own (a window's system menu) and lets it go again.
    virtual BOOL AttachMenu(HMENU menu) = 0;
    virtual void ReleaseMenu() = 0;
};

// The process-wide menu-skinning state the dialog base reads, under one lock: the switch that
// installing the menu skinning manager sets, the popup being tracked (current) and the one
// that started the tracking (top), and the menu window the popups' window procedure saw last.
bool IsMenuSkinningEnabled();
void EnableMenuSkinning(bool on);
void SetCurrentPopup(CSkinPopupItems* popup);
CSkinPopupItems* GetCurrentPopup();
void SetTopPopup(CSkinPopupItems* popup);
CSkinPopupItems* GetTopPopup();
// Hands the item to the current popup, else the top popup, else does nothing.
void MeasureCurrentPopupItem(MEASUREITEMSTRUCT* item);
void DrawCurrentPopupItem(const DRAWITEMSTRUCT* item);
HWND GetLastMenuWindow();
void SetLastMenuWindow(HWND window);
// Forgets the last menu window when it is `window` (the window is being destroyed), so that a
// later window given the same handle slot is never mistaken for it.
void ForgetMenuWindow(HWND window);
// What the control kit supplies when it registers: the popup a dialog keeps for its system
// menu, and the installer of the menu skinning manager that a loaded skin runs.
using SkinPopupFactory = std::unique_ptr<CSkinPopupItems> (*)();
void SetSkinPopupFactory(SkinPopupFactory factory);
std::unique_ptr<CSkinPopupItems> CreateSkinPopup();
using MenuSkinningInstaller = void (*)();
void SetMenuSkinningInstaller(MenuSkinningInstaller installer);
// Runs the kit's installer; without one, only switches menu skinning on.
void InstallMenuSkinning();
