// "msctls_progress32": a range, a position, a step, bar and background colours, smooth or
// block drawing, horizontal or vertical.
#include <algorithm>

#include "platform/ui/controls/control.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

class Progress : public Control {
public:
    using Control::Control;

protected:
    // Moves to `pos` kept inside the range; answers the position before.
    LRESULT MoveTo(long long pos)
    {
        const int old = pos_;
        pos_ = static_cast<int>(std::clamp<long long>(pos, low_, high_));
        if (pos_ != old)
            Redraw();
        return old;
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case PBM_SETRANGE: {
            const LRESULT old = MAKELRESULT(static_cast<WORD>(low_), static_cast<WORD>(high_));
            SetRange(static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam))));
            return old;
        }
        case PBM_SETRANGE32: {
            const LRESULT old = MAKELRESULT(static_cast<WORD>(low_), static_cast<WORD>(high_));
            SetRange(static_cast<int>(static_cast<LONG>(wParam)), static_cast<int>(static_cast<LONG>(lParam)));
            return old;
        }
        case PBM_GETRANGE:
            if (lParam) {
                auto* r = reinterpret_cast<PBRANGE*>(lParam);
                r->iLow = low_;
                r->iHigh = high_;
            }
            return wParam ? low_ : high_;
        case PBM_SETPOS:
            return MoveTo(static_cast<int>(static_cast<LONG>(wParam)));
        case PBM_GETPOS:
            return pos_;
        case PBM_DELTAPOS:
            return MoveTo(static_cast<long long>(pos_) + static_cast<int>(static_cast<LONG>(wParam)));
        case PBM_SETSTEP: {
            const LRESULT old = step_;
            step_ = static_cast<int>(static_cast<LONG>(wParam));
            return old;
        }
        case PBM_GETSTEP:
            return step_;
        case PBM_STEPIT: {
            // Stepping past the end wraps to the start, as the Windows control does.
            const int old = pos_;
            long long next = static_cast<long long>(pos_) + step_;
            if (next > high_)
                next = low_ + (next - high_) % std::max(1LL, static_cast<long long>(high_) - low_);
            else if (next < low_)
                next = high_ - (low_ - next) % std::max(1LL, static_cast<long long>(high_) - low_);
            pos_ = static_cast<int>(next);
            Redraw();
            return old;
        }
        case PBM_SETBARCOLOR: {
            const LRESULT old = bar_;
            bar_ = static_cast<COLORREF>(lParam);
            Redraw();
            return old;
        }
        case PBM_GETBARCOLOR:
            return bar_;
        case PBM_SETBKCOLOR: {
            const LRESULT old = back_;
            back_ = static_cast<COLORREF>(lParam);
            Redraw();
            return old;
        }
        case PBM_GETBKCOLOR:
            return back_;
        case PBM_SETMARQUEE:
            return TRUE;
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

    void SetRange(int low, int high)
    {
        low_ = low;
        high_ = high;
        if (high_ < low_)
            std::swap(low_, high_);
        pos_ = std::clamp(pos_, low_, high_);
        Redraw();
    }

    void Paint(HDC dc) override
    {
        RECT r = Client();
        HBRUSH back = back_ == CLR_DEFAULT ? GetSysColorBrush(COLOR_BTNFACE) : CreateSolidBrush(back_);
        FillRect(dc, &r, back);
        if (back_ != CLR_DEFAULT)
            DeleteObject(back);
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
        const bool vertical = Style() & PBS_VERTICAL;
        const long long span = std::max(1LL, static_cast<long long>(high_) - low_);
        const int length = vertical ? r.bottom - r.top : r.right - r.left;
        const int filled = static_cast<int>((static_cast<long long>(pos_ - low_) * length) / span);
        RECT bar = r;
        if (vertical)
            bar.top = r.bottom - filled;
        else
            bar.right = r.left + filled;
        HBRUSH brush = bar_ == CLR_DEFAULT ? GetSysColorBrush(COLOR_HIGHLIGHT) : CreateSolidBrush(bar_);
        if (Style() & PBS_SMOOTH) {
            FillRect(dc, &bar, brush);
        } else {
            // Blocks two thirds of the height wide with a two-pixel gap.
            const int thick = vertical ? r.right - r.left : r.bottom - r.top;
            const int block = std::max(2, thick * 2 / 3);
            for (int at = 0; at < filled; at += block + 2) {
                RECT b = bar;
                if (vertical) {
                    b.bottom = r.bottom - at;
                    b.top = std::max(bar.top, static_cast<LONG>(b.bottom - block));
                } else {
                    b.left = r.left + at;
                    b.right = std::min(bar.right, static_cast<LONG>(b.left + block));
                }
                FillRect(dc, &b, brush);
            }
        }
        if (bar_ != CLR_DEFAULT)
            DeleteObject(brush);
    }

private:
    int low_ = 0;
    int high_ = 100;
    int pos_ = 0;
    int step_ = 10;
    COLORREF bar_ = CLR_DEFAULT;
    COLORREF back_ = CLR_DEFAULT;
};

}  // namespace

void RegisterProgress()
{
    RegisterControlClass(PROGRESS_CLASS, &Control::Proc<Progress>, CS_HREDRAW | CS_VREDRAW, IDC_ARROW);
}

}  // namespace ui::controls
