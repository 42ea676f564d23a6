// "tooltips_class32": a pop-up that shows the text of the tool under the mouse after the
// initial delay, hides it after the auto-pop delay or when the mouse leaves the tool, and asks
// the tool's window for text by TTN_GETDISPINFOA when the tool was added with a callback.
// Mouse messages reach it through TTM_RELAYEVENT; delays run on the layer's clock.
#include "platform/ui/controls/tooltips.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ui/controls/control.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

// Decides when a tip appears, what it says and when it goes. Relay finds the tool under each mouse
// message and starts the show timer; Show fetches the text, sizes and places the window and starts
// the pop timer; Pop undoes this. hover_ and shown_ are indexes into tools_, so removing a tool
// has to adjust them. Notifications run the owner's code, which may change the tools or destroy
// the control, so tools are copied or looked up again around them, and Dead is checked before
// going on.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
// Bounds how far a caller's string is read.
constexpr std::size_t kMaxText = 4096;
constexpr int kMargin = 3;

// The fields of TOOLINFO up to lParam: older callers pass no reserved pointer.
constexpr UINT kMinToolInfoSize = static_cast<UINT>(offsetof(TOOLINFOA, lpReserved));

class ToolTips : public Control {
public:
    using Control::Control;

protected:
    // A tool is identified by its hwnd and id together. rect is in client coordinates of hwnd and
    // doesn't matter when TTF_IDISHWND is set, as id is then itself a window handle.
    struct Tool {
        UINT flags = 0;
        HWND hwnd = nullptr;
        UINT_PTR id = 0;
        RECT rect {};
        HINSTANCE hinst = nullptr;
        bool callback = false;
        std::string text;
        LPARAM lParam = 0;
    };

    // Answers null for a missing structure or one too short to hold the fields up to lParam, so
    // callers need a single check. lpReserved must not be read through the result, as it may lie
    // past the end.
    static const TOOLINFOA* Info(LPARAM lParam)
    {
        const auto* ti = reinterpret_cast<const TOOLINFOA*>(lParam);
        return ti && ti->cbSize >= kMinToolInfoSize ? ti : nullptr;
    }

    int Find(HWND hwnd, UINT_PTR id) const
    {
        for (std::size_t i = 0; i < tools_.size(); ++i)
            if (tools_[i].hwnd == hwnd && tools_[i].id == id)
                return static_cast<int>(i);
        return -1;
    }

    static void TakeText(const TOOLINFOA& ti, Tool* tool)
    {
        // lpszText has three forms, and the order of the tests matters: the callback marker and a
        // resource number are not addresses, so both must be ruled out before the pointer is
        // followed.
        tool->callback = ti.lpszText == LPSTR_TEXTCALLBACK;
        tool->text.clear();
        if (tool->callback || !ti.lpszText)
            return;
        if (IS_INTRESOURCE(ti.lpszText)) {
            char buffer[1024];
            const int n = LoadString(ti.hinst, static_cast<UINT>(reinterpret_cast<UINT_PTR>(ti.lpszText)), buffer,
                static_cast<int>(sizeof buffer));
            // A string that can't be loaded leaves the text empty, and Show displays no tip for
            // empty text.
            tool->text.assign(buffer, static_cast<std::size_t>(std::max(0, n)));
            return;
        }
        tool->text.assign(ti.lpszText, strnlen(ti.lpszText, kMaxText));
    }

    void FillInfo(const Tool& t, TOOLINFOA* ti) const
    {
        ti->uFlags = t.flags;
        ti->hwnd = t.hwnd;
        ti->uId = t.id;
        ti->rect = t.rect;
        ti->hinst = t.hinst;
        ti->lParam = t.lParam;
        // On a query lpszText is the caller's buffer, and is written only when it is a real
        // pointer. The structure carries no buffer length, so the caller has to provide room for
        // 80 characters.
        if (ti->lpszText && ti->lpszText != LPSTR_TEXTCALLBACK && !IS_INTRESOURCE(ti->lpszText)) {
            if (t.callback)
                ti->lpszText[0] = 0;
            else
                CopyOut(t.text, ti->lpszText, 80);
        }
    }

    // The tool under a point of `hwnd`'s client area.
    int HitTool(HWND hwnd, POINT p) const
    {
        // The first match wins, so where rectangles overlap the tool added earlier is found.
        for (std::size_t i = 0; i < tools_.size(); ++i) {
            const Tool& t = tools_[i];
            if (t.flags & TTF_IDISHWND) {
                // Such a tool covers its whole window, so the point is not looked at.
                if (reinterpret_cast<HWND>(t.id) == hwnd)
                    return static_cast<int>(i);
            } else if (t.hwnd == hwnd && PtInRect(&t.rect, p)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    LRESULT Notify(const Tool& t, UINT code, NMHDR* hdr)
    {
        hdr->hwndFrom = Hwnd();
        hdr->idFrom = t.id;
        hdr->code = code;
        // Goes to the tool's own window, which may have been destroyed since the tool was added;
        // the answer is then 0.
        return IsWindow(t.hwnd) ? SendMessage(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(hdr)) : 0;
    }

    // The text the tool shows now: its own, or what its window answers.
    std::string TextOf(int index)
    {
        Tool& t = tools_[static_cast<std::size_t>(index)];
        if (!t.callback)
            return t.text;
        NMTTDISPINFOA di;
        di.uFlags = t.flags;
        di.lParam = t.lParam;
        // Copied before the owner is asked, because its handler may add or remove tools and leave
        // t referring to nothing.
        const UINT_PTR id = t.id;
        const HWND owner = t.hwnd;
        Notify(t, TTN_GETDISPINFOA, &di.hdr);
        if (Dead())
            return {};
        // The owner fills this buffer, perhaps to the brim, so the end is marked here.
        di.szText[sizeof di.szText - 1] = 0;
        std::string text;
        if (di.lpszText == nullptr || di.lpszText == LPSTR_TEXTCALLBACK) {
            text.clear();
        } else if (IS_INTRESOURCE(di.lpszText)) {
            char buffer[1024];
            const int n = LoadString(di.hinst, static_cast<UINT>(reinterpret_cast<UINT_PTR>(di.lpszText)), buffer,
                static_cast<int>(sizeof buffer));
            text.assign(buffer, static_cast<std::size_t>(std::max(0, n)));
        } else if (di.lpszText == di.szText) {
            text.assign(di.szText, strnlen(di.szText, sizeof di.szText));
        } else {
            text.assign(di.lpszText, strnlen(di.lpszText, kMaxText));
        }
        // The tool may have gone while its window answered.
        const int again = Find(owner, id);
        // With TTF_DI_SETITEM the answer becomes the tool's fixed text and the owner is not asked
        // again.
        if (again >= 0 && (di.uFlags & TTF_DI_SETITEM)) {
            tools_[static_cast<std::size_t>(again)].callback = false;
            tools_[static_cast<std::size_t>(again)].text = text;
        }
        return text;
    }

    // A negative entry means not set. The initial delay then is the double-click time, and the
    // other two follow from the initial one: 500 ms gives 5000 for auto-pop and 100 for reshow.
    UINT Delay(DWORD which) const
    {
        const UINT initial
            = delays_[TTDT_INITIAL] >= 0 ? static_cast<UINT>(delays_[TTDT_INITIAL]) : GetDoubleClickTime();
        switch (which) {
        case TTDT_AUTOPOP:
            return delays_[TTDT_AUTOPOP] >= 0 ? static_cast<UINT>(delays_[TTDT_AUTOPOP]) : initial * 10;
        case TTDT_RESHOW:
            return delays_[TTDT_RESHOW] >= 0 ? static_cast<UINT>(delays_[TTDT_RESHOW]) : initial / 5;
        default:
            return initial;
        }
    }

    void Show()
    {
        // A window timer repeats until killed, and this one should fire once per hover.
        KillTimer(Hwnd(), kShowTimer);
        if (hover_ < 0 || !active_)
            return;
        const int index = hover_;
        const std::string text = TextOf(index);
        // Fetching the text may have run the owner's code, so the mouse may be over another tool
        // by now, or the window gone.
        if (Dead() || hover_ != index || text.empty())
            return;
        shown_ = index;
        text_ = text;
        // Size from the text; wrapped at the maximum width when one is set.
        HDC dc = GetDC(Hwnd());
        HGDIOBJ old = SelectFont(dc);
        // Without a maximum width the text is measured as one line.
        RECT r {0, 0, maxWidth_ > 0 ? maxWidth_ : 10000, 0};
        const UINT format = DT_CALCRECT | DT_NOPREFIX | (maxWidth_ > 0 ? DT_WORDBREAK : DT_SINGLELINE);
        DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
        SelectObject(dc, old);
        ReleaseDC(Hwnd(), dc);
        // Adds the margin and a one-pixel frame on both sides: text of 50 by 13 makes a window of
        // 58 by 21. Paint insets by the same kMargin + 1, so the two must stay in step.
        const int cx = r.right + 2 * kMargin + 2, cy = r.bottom + 2 * kMargin + 2;
        POINT at;
        GetCursorPos(&at);
        // Moves the tip down so that the pointer doesn't cover its text.
        at.y += 20;
        // Placed before TTN_SHOW goes out, so the owner can still move it while handling that.
        // SWP_NOACTIVATE leaves the focus where the user is typing.
        SetWindowPos(Hwnd(), HWND_TOPMOST, at.x, at.y, cx, cy, SWP_NOACTIVATE);
        NMHDR hdr;
        // A copy, since the handler may change tools_.
        const Tool tool = tools_[static_cast<std::size_t>(index)];
        if (Notify(tool, TTN_SHOW, &hdr) || Dead()) {
            // The owner placed the tip itself.
        }
        if (Dead())
            return;
        ShowWindow(Hwnd(), SW_SHOWNOACTIVATE);
        Redraw();
        SetTimer(Hwnd(), kPopTimer, Delay(TTDT_AUTOPOP), nullptr);
    }

    void Pop()
    {
        // Both timers go even when nothing is shown, which also cancels a tip still waiting for
        // its delay.
        KillTimer(Hwnd(), kShowTimer);
        KillTimer(Hwnd(), kPopTimer);
        if (shown_ < 0)
            return;
        const Tool tool = tools_[static_cast<std::size_t>(shown_)];
        // Cleared before hiding and notifying, so a Pop that arrives from within either finds
        // nothing to do. The notification comes last because the owner may destroy the control in
        // it.
        shown_ = -1;
        ShowWindow(Hwnd(), SW_HIDE);
        NMHDR hdr;
        Notify(tool, TTN_POP, &hdr);
    }

    void Relay(const MSG& m)
    {
        switch (m.message) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            break;
        default:
            return;
        }
        const POINT p {GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
        const int hit = HitTool(m.hwnd, p);
        if (m.message != WM_MOUSEMOVE) {
            // A click hides the tip; it comes back only after the mouse leaves the tool.
            Pop();
            clicked_ = hit;
            // Recording the clicked tool as hovered is what keeps the tip away: later moves over
            // the same tool end at the test below.
            hover_ = hit;
            return;
        }
        // Moves within one tool neither restart the delay nor bring back a tip that has timed out.
        if (hit == hover_)
            return;
        // Read before Pop clears it. Going from one visible tip straight to another tool uses the
        // reshow delay, normally shorter than the initial one.
        const bool wasShown = shown_ >= 0;
        Pop();
        hover_ = hit;
        clicked_ = -1;
        if (hit >= 0 && active_)
            SetTimer(Hwnd(), kShowTimer, wasShown ? Delay(TTDT_RESHOW) : Delay(TTDT_INITIAL), nullptr);
    }

    void Remove(int index)
    {
        // Popped while the tool still exists, because Pop reads it to send TTN_POP.
        if (index == shown_)
            Pop();
        if (Dead())
            return;
        // Later tools move down one place, so with tool 1 removed, a hover on 3 becomes 2. An
        // index naming the removed tool itself becomes -1.
        auto fix = [index](int& i) {
            if (i == index)
                i = -1;
            else if (i > index)
                --i;
        };
        fix(shown_);
        fix(hover_);
        fix(clicked_);
        tools_.erase(tools_.begin() + index);
    }

    void Paint(HDC dc) override
    {
        RECT r = Client();
        FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
        FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        HGDIOBJ old = SelectFont(dc);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
        InflateRect(&r, -(kMargin + 1), -(kMargin + 1));
        // Draws the text saved by Show, so a repaint never asks the owner. The wrapping flags must
        // match those used for measuring, or the text would not fit the window.
        DrawText(dc, text_.c_str(), static_cast<int>(text_.size()), &r,
            DT_NOPREFIX | (maxWidth_ > 0 ? DT_WORDBREAK : DT_SINGLELINE));
        SelectObject(dc, old);
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_CREATE:
            SendMessage(Hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
            return 0;
        case WM_NCHITTEST:
            // The mouse passes through the tip, so it doesn't count as having left the tool
            // beneath.
            return HTTRANSPARENT;
        case WM_TIMER:
            if (wParam == kShowTimer)
                Show();
            else if (wParam == kPopTimer)
                Pop();
            return 0;
        case TTM_ADDTOOLA:
        case TTM_ADDTOOLW: {
            const TOOLINFOA* ti = Info(lParam);
            // Adding the same window and id twice is refused, which keeps Find unambiguous.
            if (!ti || Find(ti->hwnd, ti->uId) >= 0)
                return FALSE;
            Tool t;
            t.flags = ti->uFlags;
            t.hwnd = ti->hwnd;
            t.id = ti->uId;
            t.rect = ti->rect;
            t.hinst = ti->hinst;
            t.lParam = ti->lParam;
            TakeText(*ti, &t);
            tools_.push_back(std::move(t));
            return TRUE;
        }
        case TTM_DELTOOLA:
        case TTM_DELTOOLW: {
            const TOOLINFOA* ti = Info(lParam);
            const int i = ti ? Find(ti->hwnd, ti->uId) : -1;
            if (i >= 0)
                Remove(i);
            return 0;
        }
        case TTM_UPDATETIPTEXTA:
        case TTM_UPDATETIPTEXTW: {
            const TOOLINFOA* ti = Info(lParam);
            const int i = ti ? Find(ti->hwnd, ti->uId) : -1;
            if (i < 0)
                return 0;
            Tool& t = tools_[static_cast<std::size_t>(i)];
            t.hinst = ti->hinst;
            TakeText(*ti, &t);
            if (i == shown_) {
                // Refreshes a visible tip at once; a callback tool's owner is asked again here.
                text_ = TextOf(i);
                Redraw();
            }
            return 0;
        }
        case TTM_NEWTOOLRECTA:
        case TTM_NEWTOOLRECTW: {
            const TOOLINFOA* ti = Info(lParam);
            const int i = ti ? Find(ti->hwnd, ti->uId) : -1;
            // A changed rectangle has no effect until the next relayed mouse message is
            // hit-tested.
            if (i >= 0)
                tools_[static_cast<std::size_t>(i)].rect = ti->rect;
            return 0;
        }
        case TTM_SETTOOLINFOA:
        case TTM_SETTOOLINFOW: {
            const TOOLINFOA* ti = Info(lParam);
            const int i = ti ? Find(ti->hwnd, ti->uId) : -1;
            if (i < 0)
                return 0;
            // hwnd and id are left alone, since they are what the tool was found by.
            Tool& t = tools_[static_cast<std::size_t>(i)];
            t.flags = ti->uFlags;
            t.rect = ti->rect;
            t.hinst = ti->hinst;
            t.lParam = ti->lParam;
            TakeText(*ti, &t);
            return 0;
        }
        case TTM_GETTOOLINFOA:
        case TTM_GETTOOLINFOW: {
            // Info returns a const view for the reading messages; this one writes its answer into
            // the caller's structure.
            auto* ti = const_cast<TOOLINFOA*>(Info(lParam));
            const int i = ti ? Find(ti->hwnd, ti->uId) : -1;
            if (i < 0)
                return FALSE;
            FillInfo(tools_[static_cast<std::size_t>(i)], ti);
            return TRUE;
        }
        case TTM_GETTEXTA:
        case TTM_GETTEXTW: {
            auto* ti = const_cast<TOOLINFOA*>(Info(lParam));
            const int i = ti ? Find(ti->hwnd, ti->uId) : -1;
            if (i < 0 || !ti->lpszText || ti->lpszText == LPSTR_TEXTCALLBACK || IS_INTRESOURCE(ti->lpszText))
                return 0;
            // A callback tool answers with an empty string; its owner is not asked for this query.
            const std::string text = tools_[static_cast<std::size_t>(i)].callback
                ? std::string()
                : tools_[static_cast<std::size_t>(i)].text;
            // wParam gives the buffer's size; 0 falls back to the same 80 as FillInfo.
            return CopyOut(text, ti->lpszText, wParam ? wParam : 80);
        }
        case TTM_GETTOOLCOUNT:
            return static_cast<LRESULT>(tools_.size());
        case TTM_GETCURRENTTOOLA:
        case TTM_GETCURRENTTOOLW: {
            // The current tool is the one whose tip is visible, not the one merely under the
            // mouse. The structure is optional, so a sender can just test for a visible tip.
            if (shown_ < 0)
                return FALSE;
            if (auto* ti = const_cast<TOOLINFOA*>(Info(lParam)))
                FillInfo(tools_[static_cast<std::size_t>(shown_)], ti);
            return TRUE;
        }
        case TTM_HITTESTA:
        case TTM_HITTESTW: {
            auto* h = reinterpret_cast<TTHITTESTINFOA*>(lParam);
            if (!h)
                return FALSE;
            const int i = HitTool(h->hwnd, h->pt);
            if (i < 0)
                return FALSE;
            // A structure that is too small still gets the answer that a tool was hit, but no
            // details.
            if (h->ti.cbSize >= kMinToolInfoSize)
                FillInfo(tools_[static_cast<std::size_t>(i)], &h->ti);
            return TRUE;
        }
        case TTM_RELAYEVENT:
            if (lParam)
                Relay(*reinterpret_cast<const MSG*>(lParam));
            return 0;
        case TTM_ACTIVATE:
            active_ = wParam != 0;
            // Pop also cancels a pending show. Switching back on starts no timer, so a tip waits
            // until the mouse enters another tool.
            if (!active_)
                Pop();
            return 0;
        case TTM_POP:
            Pop();
            return 0;
        case TTM_POPUP:
            // Shows the hovered tool's tip without waiting for the delay.
            if (hover_ >= 0)
                Show();
            return 0;
        case TTM_UPDATE:
            Redraw();
            return 0;
        case TTM_SETMAXTIPWIDTH: {
            const LRESULT old = maxWidth_;
            // A value of 0 or less means one unwrapped line. A visible tip is not measured again
            // until the next Show.
            maxWidth_ = static_cast<int>(static_cast<LONG>(lParam));
            return old;
        }
        case TTM_GETMAXTIPWIDTH:
            return maxWidth_;
        case TTM_SETDELAYTIME: {
            // The low word is read as signed, so 65535 arrives as -1 and restores the derived
            // delay.
            const int ms = static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam)));
            // One value sets all three: 400 ms gives 4000 for auto-pop and 80 for reshow.
            if (wParam == TTDT_AUTOMATIC) {
                delays_[TTDT_INITIAL] = ms;
                delays_[TTDT_AUTOPOP] = ms < 0 ? -1 : ms * 10;
                delays_[TTDT_RESHOW] = ms < 0 ? -1 : ms / 5;
            } else if (wParam <= TTDT_INITIAL) {
                delays_[wParam] = ms;
            }
            return 0;
        }
        case TTM_GETDELAYTIME:
            // Answers the delay in effect, so an unset entry reports its derived value and not -1.
            return wParam <= TTDT_INITIAL && wParam != TTDT_AUTOMATIC
                ? static_cast<LRESULT>(Delay(static_cast<DWORD>(wParam)))
                : 0;
        case TTM_SETTIPBKCOLOR:
        case TTM_SETTIPTEXTCOLOR:
            return 0;
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

private:
    // Order matters: HitTool prefers earlier entries, and hover_ and shown_ hold positions in it.
    std::vector<Tool> tools_;
    // The tool under the last relayed mouse message, or -1. It is kept up to date while the
    // control is inactive too.
    int hover_ = -1;
    int shown_ = -1;
    int clicked_ = -1;
    bool active_ = true;
    int maxWidth_ = -1;
    // Indexed by the TTDT_ values, whose highest is TTDT_INITIAL, 3. The slot for TTDT_AUTOMATIC,
    // 0, stays unused.
    int delays_[4] = {-1, -1, -1, -1};
    // The text on display, kept apart from the tool because a callback tool stores none.
    std::string text_;
};

}  // namespace

// CS_SAVEBITS has the system keep the pixels under the tip, so hiding it need not repaint the
// windows below.
void RegisterToolTips() { RegisterControlClass(TOOLTIPS_CLASS, &Control::Proc<ToolTips>, CS_SAVEBITS, IDC_ARROW); }

}  // namespace ui::controls
