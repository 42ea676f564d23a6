// "msctls_updown32": two arrows over a range (which may run downwards), wrapping or held at
// its ends, with an optional buddy window that shows the value and lends its arrow keys.
// Each step asks the parent first (UDN_DELTAPOS, non-zero refuses), then reports the new
// value by WM_VSCROLL or WM_HSCROLL with SB_THUMBPOSITION.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/ui/controls/control.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

constexpr UINT_PTR kRepeatTimer = 0x5544;
constexpr UINT kFirstDelayMs = 500;
constexpr UINT kRepeatMs = 100;

class UpDown : public Control {
public:
    using Control::Control;

protected:
    bool Horizontal() const { return Style() & UDS_HORZ; }

    // The buddy's number, when it shows one, is the current value.
    void ReadBuddy()
    {
        if (!buddy_ || !(Style() & UDS_SETBUDDYINT) || !IsWindow(buddy_))
            return;
        char text[64];
        GetWindowText(buddy_, text, sizeof text);
        std::string digits;
        for (const char* c = text; *c; ++c)
            if ((*c >= '0' && *c <= '9') || (*c == '-' && digits.empty())
                || (base_ == 16 && ((*c >= 'a' && *c <= 'f') || (*c >= 'A' && *c <= 'F'))))
                digits.push_back(*c);
        if (digits.empty() || digits == "-")
            return;
        const long long v = std::strtoll(digits.c_str(), nullptr, base_);
        if (v >= std::min(low_, high_) && v <= std::max(low_, high_))
            pos_ = static_cast<int>(v);
    }

    void WriteBuddy() const
    {
        if (!buddy_ || !(Style() & UDS_SETBUDDYINT) || !IsWindow(buddy_))
            return;
        std::string text;
        if (base_ == 16) {
            char b[16];
            std::snprintf(b, sizeof b, "0x%04X", static_cast<unsigned>(pos_));
            text = b;
        } else {
            text = std::to_string(std::abs(static_cast<long long>(pos_)));
            if (!(Style() & UDS_NOTHOUSANDS))
                for (int at = static_cast<int>(text.size()) - 3; at > 0; at -= 3)
                    text.insert(static_cast<std::size_t>(at), ",");
            if (pos_ < 0)
                text.insert(0, "-");
        }
        SetWindowText(buddy_, text.c_str());
    }

    // One step towards the upper end (up) or the lower end.
    void Step(bool up)
    {
        ReadBuddy();
        const int towards = up ? (high_ >= low_ ? 1 : -1) : (high_ >= low_ ? -1 : 1);
        NMUPDOWN nm;
        nm.hdr.hwndFrom = Hwnd();
        nm.hdr.idFrom = static_cast<UINT_PTR>(Id());
        nm.hdr.code = UDN_DELTAPOS;
        nm.iPos = pos_;
        nm.iDelta = towards;
        if (HWND target = NotifyTarget())
            if (SendMessage(target, WM_NOTIFY, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(&nm)) != 0)
                return;
        if (Dead())
            return;
        const int lo = std::min(low_, high_), hi = std::max(low_, high_);
        long long next = static_cast<long long>(pos_) + nm.iDelta;
        if (next > hi)
            next = (Style() & UDS_WRAP) ? lo : hi;
        else if (next < lo)
            next = (Style() & UDS_WRAP) ? hi : lo;
        if (next == pos_)
            return;
        pos_ = static_cast<int>(next);
        WriteBuddy();
        if (HWND target = NotifyTarget())
            SendMessage(target, Horizontal() ? WM_HSCROLL : WM_VSCROLL,
                MAKEWPARAM(static_cast<WORD>(SB_THUMBPOSITION), static_cast<WORD>(pos_)),
                reinterpret_cast<LPARAM>(Hwnd()));
    }

    static LRESULT BuddyHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
    {
        auto* self = reinterpret_cast<UpDown*>(data);
        if (msg == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
            self->Step(wParam == VK_UP);
            return 0;
        }
        return DefSubclassProc(hwnd, msg, wParam, lParam);
    }

    HWND SetBuddy(HWND buddy)
    {
        const HWND old = buddy_;
        if (old && IsWindow(old))
            RemoveWindowSubclass(old, &BuddyHook, 1);
        buddy_ = buddy && IsWindow(buddy) ? buddy : nullptr;
        if (!buddy_)
            return old;
        if (Style() & UDS_ARROWKEYS)
            SetWindowSubclass(buddy_, &BuddyHook, 1, reinterpret_cast<DWORD_PTR>(this));
        // Aligned to a side, the arrows stand against the buddy, which gives up that width.
        if (Style() & (UDS_ALIGNLEFT | UDS_ALIGNRIGHT)) {
            RECT b;
            GetWindowRect(buddy_, &b);
            MapWindowPoints(nullptr, GetParent(buddy_), reinterpret_cast<POINT*>(&b), 2);
            RECT me;
            GetWindowRect(Hwnd(), &me);
            const int width = me.right - me.left;
            const int height = b.bottom - b.top;
            if (Style() & UDS_ALIGNRIGHT) {
                MoveWindow(buddy_, b.left, b.top, b.right - b.left - width, height, TRUE);
                MoveWindow(Hwnd(), b.right - width, b.top, width, height, TRUE);
            } else {
                MoveWindow(buddy_, b.left + width, b.top, b.right - b.left - width, height, TRUE);
                MoveWindow(Hwnd(), b.left, b.top, width, height, TRUE);
            }
        }
        return old;
    }

    bool UpperHalf(POINT p) const
    {
        const RECT r = Client();
        return Horizontal() ? p.x >= r.right / 2 : p.y < r.bottom / 2;
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_CREATE:
            if (Style() & UDS_AUTOBUDDY)
                SetBuddy(GetWindow(Hwnd(), GW_HWNDPREV));
            return 0;
        case WM_DESTROY:
            SetBuddy(nullptr);
            return Control::Handle(msg, wParam, lParam);
        case UDM_SETRANGE:
            high_ = static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam)));
            low_ = static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam)));
            return 0;
        case UDM_GETRANGE:
            return MAKELRESULT(static_cast<WORD>(high_), static_cast<WORD>(low_));
        case UDM_SETRANGE32:
            low_ = static_cast<int>(static_cast<LONG>(wParam));
            high_ = static_cast<int>(static_cast<LONG>(lParam));
            return 0;
        case UDM_GETRANGE32:
            if (wParam)
                *reinterpret_cast<int*>(wParam) = low_;
            if (lParam)
                *reinterpret_cast<int*>(lParam) = high_;
            return 0;
        case UDM_SETPOS:
        case UDM_SETPOS32: {
            const int old = pos_;
            const int want = msg == UDM_SETPOS ? static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam)))
                                               : static_cast<int>(static_cast<LONG>(lParam));
            pos_ = std::clamp(want, std::min(low_, high_), std::max(low_, high_));
            WriteBuddy();
            return old;
        }
        case UDM_GETPOS:
            ReadBuddy();
            return MAKELRESULT(static_cast<WORD>(pos_), 0);
        case UDM_GETPOS32:
            ReadBuddy();
            if (lParam)
                *reinterpret_cast<BOOL*>(lParam) = FALSE;
            return pos_;
        case UDM_SETBUDDY:
            return reinterpret_cast<LRESULT>(SetBuddy(reinterpret_cast<HWND>(wParam)));
        case UDM_GETBUDDY:
            return reinterpret_cast<LRESULT>(buddy_);
        case UDM_SETBASE: {
            if (wParam != 10 && wParam != 16)
                return 0;
            const LRESULT old = base_;
            base_ = static_cast<int>(wParam);
            WriteBuddy();
            return old;
        }
        case UDM_GETBASE:
            return base_;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            pressedUp_ = UpperHalf(p);
            pressed_ = true;
            SetCapture(Hwnd());
            Step(pressedUp_);
            if (Dead())
                return 0;
            SetTimer(Hwnd(), kRepeatTimer, kFirstDelayMs, nullptr);
            Redraw();
            return 0;
        }
        case WM_TIMER:
            if (wParam != kRepeatTimer)
                return Control::Handle(msg, wParam, lParam);
            SetTimer(Hwnd(), kRepeatTimer, kRepeatMs, nullptr);
            if (pressed_)
                Step(pressedUp_);
            return 0;
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED:
            if (msg == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lParam) == Hwnd())
                return 0;
            if (pressed_) {
                pressed_ = false;
                KillTimer(Hwnd(), kRepeatTimer);
                if (msg == WM_LBUTTONUP && GetCapture() == Hwnd())
                    ReleaseCapture();
                Redraw();
            }
            return 0;
        case WM_KEYDOWN:
            if ((Style() & UDS_ARROWKEYS) && (wParam == VK_UP || wParam == VK_DOWN))
                Step(wParam == VK_UP);
            return 0;
        case WM_NCDESTROY:
            KillTimer(Hwnd(), kRepeatTimer);
            return Control::Handle(msg, wParam, lParam);
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

    void Paint(HDC dc) override
    {
        const RECT r = Client();
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        const bool enabled = IsWindowEnabled(Hwnd());
        for (int half = 0; half < 2; ++half) {
            const bool up = half == 0;
            RECT b = r;
            if (Horizontal()) {
                (up ? b.left : b.right) = r.right / 2;
            } else {
                (up ? b.bottom : b.top) = r.bottom / 2;
            }
            RECT edge = b;
            DrawEdge(dc, &edge, pressed_ && pressedUp_ == up ? BDR_SUNKENOUTER : EDGE_RAISED, BF_RECT);
            const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
            POINT tri[3];
            if (Horizontal()) {
                const int d = up ? 2 : -2;
                tri[0] = {cx - d, cy - 3};
                tri[1] = {cx - d, cy + 3};
                tri[2] = {cx + d, cy};
            } else {
                const int d = up ? -2 : 2;
                tri[0] = {cx - 3, cy - d};
                tri[1] = {cx + 3, cy - d};
                tri[2] = {cx, cy + d};
            }
            FillTriangle(dc, tri, enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        }
    }

private:
    int low_ = 100;  // the documented default range runs from 100 down to 0
    int high_ = 0;
    int pos_ = 0;
    int base_ = 10;
    HWND buddy_ = nullptr;
    bool pressed_ = false;
    bool pressedUp_ = false;
};

}  // namespace

void RegisterUpDown()
{
    RegisterControlClass(UPDOWN_CLASS, &Control::Proc<UpDown>, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, IDC_ARROW);
}

}  // namespace ui::controls
