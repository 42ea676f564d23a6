// The frame every standard control is built on: its state object, kept in the window's first
// extra slot from WM_NCCREATE to WM_NCDESTROY, its font, notifications to the parent, the
// parent's WM_CTLCOLOR* answer, and painting for WM_PAINT and WM_PRINTCLIENT alike.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "platform/ui/controls/controls.h"

namespace ui::controls {

class Control {
public:
    explicit Control(HWND hwnd) : hwnd_(hwnd) { }
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // The window procedure of class `T`: makes the state on WM_NCCREATE and frees it after
    // WM_NCDESTROY, once no call on it is still running (a notification may destroy the window).
    template <class T>
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<Control*>(GetWindowLongPtr(hwnd, 0));
        if (!self) {
            if (msg != WM_NCCREATE)
                return DefWindowProc(hwnd, msg, wParam, lParam);
            self = new T(hwnd);
            SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(self));
        }
        ++self->busy_;
        const LRESULT result = self->Handle(msg, wParam, lParam);
        if (msg == WM_NCDESTROY) {
            SetWindowLongPtr(hwnd, 0, 0);
            self->dead_ = true;
        }
        if (--self->busy_ == 0 && self->dead_)
            delete self;
        return result;
    }

    static constexpr int kExtraBytes = static_cast<int>(2 * sizeof(LONG_PTR));

protected:
    // Messages every control answers the same way, then the default window procedure.
    virtual LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
    // Draws the whole client area into `dc` (a paint DC or the one WM_PRINTCLIENT brings).
    virtual void Paint(HDC) { }

    HWND Hwnd() const { return hwnd_; }
    bool Dead() const { return dead_; }
    DWORD Style() const { return static_cast<DWORD>(GetWindowLongPtr(hwnd_, GWL_STYLE)); }
    int Id() const { return GetDlgCtrlID(hwnd_); }
    // The window notifications go to: the parent of a child, else the owner.
    HWND NotifyTarget() const;
    void Command(UINT code) const;
    // Fills in the header and sends WM_NOTIFY to the notify target; answers its result.
    LRESULT Notify(UINT code, NMHDR* hdr) const;
    // Asks the parent for the brush (and the DC's colours) of `ctlColorMsg`; a parent that
    // answers nothing gets the system's: the window colour for edits and lists, else the face.
    HBRUSH CtlColor(HDC dc, UINT ctlColorMsg) const;
    // Selects the control's font (the system font when none was set) and returns the old one.
    HGDIOBJ SelectFont(HDC dc) const;
    HFONT Font() const { return font_; }
    RECT Client() const;
    std::string Text() const;
    void Redraw() const { InvalidateRect(hwnd_, nullptr, TRUE); }

private:
    HWND hwnd_;
    HFONT font_ = nullptr;
    int busy_ = 0;
    bool dead_ = false;
};

// UTF-8 <-> code points.
std::u32string Decode(const std::string& text);
std::string Encode(const std::u32string& text);
// Copies `text` into a caller's buffer of `size` bytes, cut at a character boundary; answers
// the bytes copied without the terminator.
int CopyOut(const std::string& text, char* buffer, std::size_t size);
// Puts each (format, text) on the clipboard in one opening, in place of what it held. Text
// is UTF-8 with one ending zero.
void PutClipboardText(HWND owner, std::initializer_list<std::pair<UINT, std::string>> items);
// The text of the first of `formats` the clipboard holds (its format in *which); false when
// it holds none of them.
bool GetClipboardText(HWND owner, std::initializer_list<UINT> formats, std::string* text, UINT* which = nullptr);

// Upper-case form for case-blind matching (ASCII and Latin-1 letters).
std::u32string Fold(const std::u32string& text);

// A solid triangle in a system colour, without an outline: the arrows of scroll bars,
// up-downs and combo boxes.
void FillTriangle(HDC dc, const POINT (&corners)[3], int colourIndex);

// The scroll bars of windows (SB_HORZ, SB_VERT): drawn in the non-client area, a press on
// one (HTHSCROLL, HTVSCROLL) tracked until the button is let go.
void PaintWindowScrollBars(HWND hwnd);
bool TrackWindowScrollBar(HWND hwnd, LRESULT hit, POINT screen);
int SetWindowScrollInfo(HWND hwnd, int which, const SCROLLINFO& info, BOOL redraw);
BOOL GetWindowScrollInfo(HWND hwnd, int which, SCROLLINFO* info);
BOOL EnableWindowScrollBar(HWND hwnd, int which, UINT arrows);

// Registers one built-in control class whose windows keep a Control object.
void RegisterControlClass(const char* name, WNDPROC proc, UINT style, LPCSTR cursor);

// Registration of every standard control class with the windowing layer.
void RegisterClasses();
void RegisterButton();
void RegisterStatic();
void RegisterEdit();
void RegisterListBox();
void RegisterComboBox();
void RegisterProgress();
void RegisterScrollBar();
void RegisterTrackbar();
void RegisterUpDown();
void RegisterTab();
void RegisterHeader();
void RegisterListView();
void RegisterRichEdit();
void RegisterToolTips();
void RegisterWindowOnly();
void RegisterTreeView();
void RegisterDateTime();
void RegisterMonthCal();
void RegisterHotKey();
void RegisterIPAddress();

}  // namespace ui::controls
