// "SysIPAddress32": four number fields of an IPv4 address, each with a range. Digits fill the
// field with the caret and move on after the third; "." or space moves on; a field that is
// left is brought into its range and reported (IPN_FIELDCHANGED), every change of the text
// with EN_CHANGE.
#include <algorithm>
#include <array>

#include "platform/ui/controls/control.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

constexpr int kFields = 4;

// Typed digits, keys and clicks change `fields_` or `current_`. Moving the caret through MoveTo
// hands the field it leaves to Commit, and so does losing the focus. Commit applies the range and
// asks the parent. Changed and Commit send messages to the parent, which may destroy the control
// while it handles them, so code that goes on afterwards tests Dead() before it touches a member.
class IPAddress : public Control {
public:
    using Control::Control;

protected:
    struct Field {
        std::string digits;
        BYTE low = 0;
        BYTE high = 255;
        // A blank field gives -1, which keeps it apart from a typed 0. Char lets in only decimal
        // digits and at most three of them, so std::stoi gets a number it can read.
        int Value() const { return digits.empty() ? -1 : std::stoi(digits); }
    };

    int Filled() const
    {
        return static_cast<int>(
            std::count_if(fields_.begin(), fields_.end(), [](const Field& f) { return !f.digits.empty(); }));
    }
    DWORD Address() const
    {
        // Shifts the fields in from the left, so 192, 168, 0, 1 becomes 0xC0A80001. A blank field
        // counts as 0 here; only Filled tells it from a real zero.
        DWORD a = 0;
        for (const Field& f : fields_)
            a = (a << 8) | static_cast<DWORD>(std::max(0, f.Value()) & 0xFF);
        return a;
    }
    void Changed()
    {
        Redraw();
        Command(EN_CHANGE);
    }
    // Leaves field `i`: its number is brought into range and reported; the parent may set another.
    void Commit(int i)
    {
        Field& f = fields_[static_cast<std::size_t>(i)];
        int value = f.Value();
        if (value >= 0) {
            // With the default range 0 to 255, a typed 300 becomes 255. The corrected text is
            // announced with EN_CHANGE before the field itself is reported.
            const int clamped = std::clamp(value, static_cast<int>(f.low), static_cast<int>(f.high));
            if (clamped != value) {
                f.digits = std::to_string(clamped);
                value = clamped;
                Changed();
                if (Dead())
                    return;
            }
        }
        NMIPADDRESS nm;
        nm.iField = i;
        // The parent gets the number after clamping, or -1 for a blank field, and may write
        // another one into the record.
        nm.iValue = value;
        Notify(IPN_FIELDCHANGED, &nm.hdr);
        if (Dead())
            return;
        Field& g = fields_[static_cast<std::size_t>(i)];
        // The answer counts only if it differs and lies within the range as it stands after the
        // notification. With a range of 10 to 20, an answer of 25 is ignored.
        if (nm.iValue != value && nm.iValue >= g.low && nm.iValue <= g.high) {
            g.digits = std::to_string(nm.iValue);
            Changed();
        }
    }
    void MoveTo(int next)
    {
        // Left from the first field or right from the last one clamps back to `current_`, so
        // nothing is redrawn or reported.
        next = std::clamp(next, 0, kFields - 1);
        if (next == current_)
            return;
        const int left = current_;
        // The caret moves before the old field is committed, so a parent that handles the
        // notification already finds the new field current. Commit comes last because the control
        // may be gone after it.
        current_ = next;
        Redraw();
        Commit(left);
    }
    void Char(char32_t c)
    {
        Field& f = fields_[static_cast<std::size_t>(current_)];
        if (c >= U'0' && c <= U'9') {
            // The field with the caret can be full already, for instance after going back to it
            // with an arrow key. The digit then goes to the next field by the recursive call, and
            // in the last field it is dropped.
            if (f.digits.size() >= 3) {
                if (current_ == kFields - 1)
                    return;
                MoveTo(current_ + 1);
                if (Dead())
                    return;
                Char(c);
                return;
            }
            Field& g = fields_[static_cast<std::size_t>(current_)];
            g.digits.push_back(static_cast<char>(c));
            // Drops a leading zero as soon as another digit follows: "0" then "5" gives "5", and
            // "0" then "0" stays "0".
            if (g.digits.size() > 1 && g.digits[0] == '0')
                g.digits.erase(0, 1);
            Changed();
            // The length is read again because the parent may have changed the text during
            // EN_CHANGE. Typing "192" in the first field therefore ends with the caret in the
            // second.
            if (!Dead() && fields_[static_cast<std::size_t>(current_)].digits.size() == 3 && current_ < kFields - 1)
                MoveTo(current_ + 1);
        } else if (c == U'.' || c == U' ') {
            // A separator in a blank field does nothing, so two dots in a row do not skip a field.
            if (!f.digits.empty() && current_ < kFields - 1)
                MoveTo(current_ + 1);
        } else if (c == U'\b') {
            // In a blank field backspace only steps back; it takes a further press to remove a
            // digit there.
            if (!f.digits.empty()) {
                f.digits.pop_back();
                Changed();
            } else if (current_ > 0) {
                MoveTo(current_ - 1);
            }
        }
    }
    void KeyDown(UINT vk)
    {
        switch (vk) {
        case VK_LEFT:
            MoveTo(current_ - 1);
            break;
        case VK_RIGHT:
            MoveTo(current_ + 1);
            break;
        case VK_HOME:
            MoveTo(0);
            break;
        case VK_END:
            MoveTo(kFields - 1);
            break;
        case VK_DELETE:
            if (!fields_[static_cast<std::size_t>(current_)].digits.empty()) {
                fields_[static_cast<std::size_t>(current_)].digits.clear();
                Changed();
            }
            break;
        default:
            break;
        }
    }
    RECT FieldRect(int i) const
    {
        const RECT c = Client();
        // The last field takes the rest of the division. A width of 103 gives three fields of 25
        // and a last one from 75 to 103, so no strip on the right is left without a field.
        const int w = c.right / kFields;
        return RECT {i * w, 0, i == kFields - 1 ? c.right : (i + 1) * w, c.bottom};
    }
    void Paint(HDC dc) override
    {
        const RECT c = Client();
        const bool enabled = IsWindowEnabled(Hwnd());
        FillRect(dc, &c, CtlColor(dc, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC));
        HGDIOBJ old = SelectFont(dc);
        SetBkMode(dc, TRANSPARENT);
        const bool focused = GetFocus() == Hwnd() && enabled;
        for (int i = 0; i < kFields; ++i) {
            RECT r = FieldRect(i);
            const std::string& text = fields_[static_cast<std::size_t>(i)].digits;
            DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            if (i < kFields - 1) {
                // The dot is centred on the border between two fields, in a box reaching three
                // pixels to either side.
                RECT dot {r.right - 3, r.top, r.right + 3, r.bottom};
                DrawText(dc, ".", 1, &dot, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            }
            if (focused && i == current_) {
                SIZE s {0, 0};
                GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &s);
                TEXTMETRIC tm;
                GetTextMetrics(dc, &tm);
                // The text is centred, so its right end lies half its width past the middle. For a
                // field from 25 to 50 and a text 15 wide, the caret is at (25 + 50 + 15) / 2 = 45.
                const int x = (r.left + r.right + static_cast<int>(s.cx)) / 2;
                const int top = (c.bottom - static_cast<int>(tm.tmHeight)) / 2;
                const RECT caret {x, top, x + 1, top + static_cast<int>(tm.tmHeight)};
                FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
            }
        }
        SelectObject(dc, old);
    }
    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_GETDLGCODE:
            return DLGC_WANTCHARS | DLGC_WANTARROWS;
        case IPM_CLEARADDRESS:
            for (Field& f : fields_)
                f.digits.clear();
            Changed();
            return 0;
        case IPM_SETADDRESS: {
            const DWORD a = static_cast<DWORD>(lParam);
            // The first field takes the top byte, with a shift of 24, and the last one a shift of
            // 0. The numbers are stored without regard to the ranges, which apply when a field is
            // left.
            for (int i = 0; i < kFields; ++i)
                fields_[static_cast<std::size_t>(i)].digits = std::to_string((a >> (8 * (kFields - 1 - i))) & 0xFF);
            Changed();
            return 0;
        }
        case IPM_GETADDRESS: {
            auto* out = reinterpret_cast<DWORD*>(lParam);
            if (!out)
                return 0;
            *out = Address();
            // The answer is the number of fields that are not blank, 0 to 4, while the address
            // goes out through the pointer.
            return Filled();
        }
        case IPM_SETRANGE: {
            if (wParam >= static_cast<WPARAM>(kFields))
                return FALSE;
            const BYTE low = LOBYTE(static_cast<DWORD_PTR>(lParam)), high = HIBYTE(static_cast<DWORD_PTR>(lParam));
            Field& f = fields_[wParam];
            // The two bounds may come in either order. Commit needs low <= high, since std::clamp
            // is undefined otherwise.
            f.low = std::min(low, high);
            f.high = std::max(low, high);
            return TRUE;
        }
        case IPM_SETFOCUS: {
            int field = static_cast<int>(wParam);
            // An index past the last field asks for the first blank one, or for field 0 if none is
            // blank.
            if (wParam >= static_cast<WPARAM>(kFields)) {
                field = 0;
                for (int i = 0; i < kFields; ++i)
                    if (fields_[static_cast<std::size_t>(i)].digits.empty()) {
                        field = i;
                        break;
                    }
            }
            current_ = field;
            SetFocus(Hwnd());
            Redraw();
            return 0;
        }
        case IPM_ISBLANK:
            return Filled() == 0;
        case WM_CHAR:
            Char(static_cast<char32_t>(wParam));
            return 0;
        case WM_KEYDOWN:
            KeyDown(static_cast<UINT>(wParam));
            return 0;
        case WM_LBUTTONDOWN: {
            SetFocus(Hwnd());
            if (Dead())
                return 0;
            const int x = GET_X_LPARAM(lParam);
            for (int i = 0; i < kFields; ++i) {
                const RECT r = FieldRect(i);
                if (x >= r.left && x < r.right)
                    MoveTo(i);
            }
            return 0;
        }
        case WM_SETFOCUS:
            Redraw();
            Command(EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            Redraw();
            // The number is settled before EN_KILLFOCUS goes out, so a parent that reads the
            // address then gets the value in range.
            Commit(current_);
            if (!Dead())
                Command(EN_KILLFOCUS);
            return 0;
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

private:
    std::array<Field, kFields> fields_;
    // Stays within 0 to kFields - 1, which the unchecked indexing of `fields_` relies on: MoveTo
    // clamps it and IPM_SETFOCUS checks it.
    int current_ = 0;
};

}  // namespace

void RegisterIPAddress() { RegisterControlClass(WC_IPADDRESS, &Control::Proc<IPAddress>, CS_DBLCLKS, IDC_IBEAM); }

}  // namespace ui::controls
