// The frame shared by the standard controls and their registration.
#include "platform/ui/controls/control.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/ui/clipboard.h"
#include "platform/ui/internal.h"

namespace ui::controls {

LRESULT Control::Handle(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(static_cast<DWORD_PTR>(lParam)))
            Redraw();
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
    case WM_ERASEBKGND:
        return 1;  // Paint fills the whole client area
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd_, &ps);
        if (dc)
            Paint(dc);
        EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        if (wParam)
            Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ENABLE:
        Redraw();
        return 0;
    default:
        return DefWindowProc(hwnd_, msg, wParam, lParam);
    }
}

HWND Control::NotifyTarget() const
{
    if (Style() & WS_CHILD)
        return GetParent(hwnd_);
    return GetWindow(hwnd_, GW_OWNER);
}

void Control::Command(UINT code) const
{
    if (HWND target = NotifyTarget())
        SendMessage(target, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(Id()), static_cast<WORD>(code)),
            reinterpret_cast<LPARAM>(hwnd_));
}

LRESULT Control::Notify(UINT code, NMHDR* hdr) const
{
    hdr->hwndFrom = hwnd_;
    hdr->idFrom = static_cast<UINT_PTR>(Id());
    hdr->code = code;
    HWND target = NotifyTarget();
    return target ? SendMessage(target, WM_NOTIFY, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(hdr)) : 0;
}

void PutClipboardText(HWND owner, std::initializer_list<std::pair<UINT, std::string>> items)
{
    if (!OpenClipboard(owner))
        return;
    EmptyClipboard();
    for (const auto& [format, text] : items) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
        if (!block)
            continue;
        auto* p = static_cast<char*>(GlobalLock(block));
        if (!p) {
            GlobalFree(block);
            continue;
        }
        std::memcpy(p, text.c_str(), text.size() + 1);
        GlobalUnlock(block);
        if (!SetClipboardData(format, block))
            GlobalFree(block);
    }
    CloseClipboard();
}

bool GetClipboardText(HWND owner, std::initializer_list<UINT> formats, std::string* text, UINT* which)
{
    if (!OpenClipboard(owner))
        return false;
    bool got = false;
    for (UINT format : formats) {
        HANDLE data = GetClipboardData(format);
        const auto* p = data ? static_cast<const char*>(GlobalLock(data)) : nullptr;
        if (!p)
            continue;
        *text = std::string(p, strnlen(p, GlobalSize(data)));
        GlobalUnlock(data);
        if (which)
            *which = format;
        got = true;
        break;
    }
    CloseClipboard();
    return got;
}

HBRUSH Control::CtlColor(HDC dc, UINT ctlColorMsg) const
{
    const bool window = ctlColorMsg == WM_CTLCOLOREDIT || ctlColorMsg == WM_CTLCOLORLISTBOX;
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd_) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
    SetBkMode(dc, OPAQUE);
    HWND target = NotifyTarget();
    const LRESULT answer
        = target ? SendMessage(target, ctlColorMsg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd_)) : 0;
    if (answer && GetObjectType(reinterpret_cast<HGDIOBJ>(answer)) == OBJ_BRUSH)
        return reinterpret_cast<HBRUSH>(answer);
    return GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE);
}

HGDIOBJ Control::SelectFont(HDC dc) const
{
    return SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(SYSTEM_FONT));
}

RECT Control::Client() const
{
    RECT r;
    GetClientRect(hwnd_, &r);
    return r;
}

std::string Control::Text() const
{
    const int length = GetWindowTextLength(hwnd_);
    std::string s(static_cast<std::size_t>(length) + 1, '\0');
    s.resize(static_cast<std::size_t>(GetWindowText(hwnd_, s.data(), length + 1)));
    return s;
}

std::u32string Decode(const std::string& text)
{
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((n & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (n & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::string Encode(const std::u32string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

int CopyOut(const std::string& text, char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return 0;
    std::size_t n = std::min(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

std::u32string Fold(const std::u32string& text)
{
    std::u32string out = text;
    for (char32_t& c : out)
        if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            c -= 0x20;
    return out;
}

void FillTriangle(HDC dc, const POINT (&corners)[3], int colourIndex)
{
    HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(colourIndex));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, corners, 3);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

void RegisterControlClass(const char* name, WNDPROC proc, UINT style, LPCSTR cursor)
{
    WNDCLASSEX wc;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = Control::kExtraBytes;
    wc.hCursor = LoadCursor(nullptr, cursor);
    wc.lpszClassName = name;
    ui::detail::RegisterSystemClass(wc, 0);
}

void RegisterClasses()
{
    RegisterButton();
    RegisterStatic();
    RegisterEdit();
    RegisterListBox();
    RegisterComboBox();
    RegisterProgress();
    RegisterScrollBar();
    RegisterTrackbar();
    RegisterUpDown();
    RegisterTab();
    RegisterHeader();
    RegisterListView();
    RegisterRichEdit();
    RegisterToolTips();
    RegisterWindowOnly();
    RegisterTreeView();
    RegisterDateTime();
    RegisterMonthCal();
    RegisterHotKey();
    RegisterIPAddress();
}

}  // namespace ui::controls
