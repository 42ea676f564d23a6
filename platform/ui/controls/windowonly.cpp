// The window-only classes: created, shown, given a text and a font, painted with their
// background and text; nothing more is asked of them.
#include "platform/ui/controls/windowonly.h"

#include "platform/ui/controls/control.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

class WindowOnly : public Control {
public:
    using Control::Control;

protected:
    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_SETTEXT: {
            const LRESULT r = Control::Handle(msg, wParam, lParam);
            Redraw();
            return r;
        }
        case CCM_SETBKCOLOR: {
            const LRESULT old = back_;
            back_ = static_cast<COLORREF>(lParam);
            Redraw();
            return old;
        }
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

    void Paint(HDC dc) override
    {
        RECT r = Client();
        HBRUSH brush = CtlColor(dc, WM_CTLCOLORSTATIC);
        if (back_ != CLR_DEFAULT) {
            HBRUSH own = CreateSolidBrush(back_);
            FillRect(dc, &r, own);
            DeleteObject(own);
            SetBkColor(dc, back_);
        } else {
            FillRect(dc, &r, brush);
        }
        const std::string text = Text();
        if (text.empty())
            return;
        HGDIOBJ old = SelectFont(dc);
        SetBkMode(dc, TRANSPARENT);
        RECT t = r;
        InflateRect(&t, -2, 0);
        DrawText(
            dc, text.c_str(), static_cast<int>(text.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
    }

private:
    COLORREF back_ = CLR_DEFAULT;
};

}  // namespace

void RegisterWindowOnly()
{
    for (const char* name : {WC_COMBOBOXEX, WC_LINK, ANIMATE_CLASS, STATUSCLASSNAME, TOOLBARCLASSNAME, REBARCLASSNAME})
        RegisterControlClass(name, &Control::Proc<WindowOnly>, CS_HREDRAW | CS_VREDRAW, IDC_ARROW);
}

}  // namespace ui::controls
