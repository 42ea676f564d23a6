// Injected input and the test driver.
#include <sstream>

#include "platform/ui/driver.h"
#include "platform/ui/internal.h"

namespace ui {

using namespace detail;

namespace {

void Enqueue(HWND target, InputEvent ev)
{
    Desktop& d = D();
    Lock lock(d.mutex);
    Window* w = Find(target);
    if (!w || !w->queue || !w->queue->alive)
        return;
    auto& q = w->queue->input;
    // Moves that nobody has seen yet collapse into the newest one, as pointer motion does.
    if (ev.message == WM_MOUSEMOVE && !q.empty() && q.back().message == WM_MOUSEMOVE && !q.back().converted
        && q.back().hwnd == target)
        q.back() = ev;
    else
        q.push_back(ev);
    w->queue->Wake();
}

WPARAM ButtonState()
{
    Desktop& d = D();
    WPARAM s = 0;
    if (d.asyncKeys[VK_LBUTTON] & 0x80)
        s |= MK_LBUTTON;
    if (d.asyncKeys[VK_RBUTTON] & 0x80)
        s |= MK_RBUTTON;
    if (d.asyncKeys[VK_MBUTTON] & 0x80)
        s |= MK_MBUTTON;
    if (d.asyncKeys[VK_SHIFT] & 0x80)
        s |= MK_SHIFT;
    if (d.asyncKeys[VK_CONTROL] & 0x80)
        s |= MK_CONTROL;
    return s;
}

void Mouse(UINT message, POINT pt, WPARAM extra)
{
    Desktop& d = D();
    HWND target;
    InputEvent ev;
    {
        Lock lock(d.mutex);
        d.cursor = pt;
        switch (message) {
        case WM_LBUTTONDOWN:
            d.asyncKeys[VK_LBUTTON] |= 0x80;
            break;
        case WM_LBUTTONUP:
            d.asyncKeys[VK_LBUTTON] &= 0x7F;
            break;
        case WM_RBUTTONDOWN:
            d.asyncKeys[VK_RBUTTON] |= 0x80;
            break;
        case WM_RBUTTONUP:
            d.asyncKeys[VK_RBUTTON] &= 0x7F;
            break;
        case WM_MBUTTONDOWN:
            d.asyncKeys[VK_MBUTTON] |= 0x80;
            break;
        case WM_MBUTTONUP:
            d.asyncKeys[VK_MBUTTON] &= 0x7F;
            break;
        default:
            break;
        }
        target = Find(d.capture) ? d.capture : nullptr;
        ev.mouse = true;
        ev.message = message;
        ev.pt = pt;
        ev.wParam = ButtonState() | extra;
        ev.time = GetTickCount();
    }
    if (!target)
        target = HitWindow(pt);
    if (!target) {
        // Over no window: a tracked window still learns that the pointer left.
        Lock lock(d.mutex);
        if (d.trackWindow && (d.trackFlags & TME_LEAVE)) {
            HWND leave = d.trackWindow;
            const UINT m = (d.trackFlags & TME_NONCLIENT) ? WM_NCMOUSELEAVE : WM_MOUSELEAVE;
            d.trackFlags &= ~TME_LEAVE;
            if (!(d.trackFlags & TME_HOVER))
                d.trackWindow = nullptr;
            lock.unlock();
            PostMessage(leave, m, 0, 0);
        }
        d.hoverWindow = nullptr;
        return;
    }
    ev.hwnd = target;
    Enqueue(target, ev);
}

}  // namespace

void InjectMouseMove(POINT screen) { Mouse(WM_MOUSEMOVE, screen, 0); }

void InjectMouseButton(UINT message, POINT screen) { Mouse(message, screen, 0); }

void InjectWheel(int delta, POINT screen)
{
    Mouse(WM_MOUSEWHEEL, screen, static_cast<WPARAM>(MAKELONG(0, static_cast<WORD>(static_cast<short>(delta)))));
}

void InjectKey(UINT vk, bool down)
{
    Desktop& d = D();
    HWND target;
    InputEvent ev;
    {
        Lock lock(d.mutex);
        const bool wasDown = (d.asyncKeys[vk & 0xFF] & 0x80) != 0;
        const auto set = [&](UINT k) {
            if (down)
                d.asyncKeys[k] |= 0x80;
            else
                d.asyncKeys[k] &= 0x7F;
        };
        set(vk & 0xFF);
        if (vk == VK_LSHIFT || vk == VK_RSHIFT)
            set(VK_SHIFT);
        if (vk == VK_LCONTROL || vk == VK_RCONTROL)
            set(VK_CONTROL);
        if (vk == VK_LMENU || vk == VK_RMENU)
            set(VK_MENU);
        const bool alt = (d.asyncKeys[VK_MENU] & 0x80) != 0;
        const bool ctrl = (d.asyncKeys[VK_CONTROL] & 0x80) != 0;
        const bool sys = vk == VK_F10 || vk == VK_MENU || (alt && !ctrl);
        ev.mouse = false;
        ev.message = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
        ev.wParam = vk;
        // Keystroke bits: repeat count 1, scan code, context (Alt held), previous state, transition.
        DWORD bits = 1 | (MapVirtualKey(vk, 0) << 16);
        if (alt && vk != VK_MENU)
            bits |= 1u << 29;
        if (wasDown || !down)
            bits |= 1u << 30;
        if (!down)
            bits |= 1u << 31;
        ev.lParam = static_cast<LPARAM>(static_cast<std::int32_t>(bits));
        ev.pt = d.cursor;
        ev.time = GetTickCount();
        target = Find(d.focus) ? d.focus : (Find(d.active) ? d.active : nullptr);
    }
    if (!target)
        return;
    ev.hwnd = target;
    Enqueue(target, ev);
}

namespace testing {

Driver::Driver() : clock_(std::make_shared<VirtualClock>()) { previous_ = SetClock(clock_); }

Driver::~Driver() { SetClock(previous_); }

void Driver::Advance(std::uint64_t ms)
{
    // Step in small increments, so that timers with short periods fire as often as they would.
    while (ms > 0) {
        const std::uint64_t step = ms < 10 ? ms : 10;
        clock_->Advance(step);
        ms -= step;
        Pump();
    }
}

void Driver::MoveTo(POINT screen)
{
    InjectMouseMove(screen);
    Pump();
}

void Driver::Press(POINT screen, UINT down)
{
    InjectMouseMove(screen);
    InjectMouseButton(down, screen);
    Pump();
}

void Driver::Release(POINT screen, UINT up)
{
    InjectMouseMove(screen);
    InjectMouseButton(up, screen);
    Pump();
}

void Driver::Click(POINT screen)
{
    Press(screen);
    Release(screen);
}

void Driver::DoubleClick(POINT screen)
{
    Click(screen);
    clock_->Advance(50);
    Click(screen);
}

void Driver::Drag(POINT from, POINT to)
{
    // Press, move and release are queued together: a modal move loop started by the press
    // finds the rest of the gesture in its queue.
    InjectMouseMove(from);
    InjectMouseButton(WM_LBUTTONDOWN, from);
    InjectMouseMove(POINT {(from.x + to.x) / 2, (from.y + to.y) / 2});
    InjectMouseMove(to);
    InjectMouseButton(WM_LBUTTONUP, to);
    Pump();
}

void Driver::KeyDown(UINT vk)
{
    InjectKey(vk, true);
    Pump();
}

void Driver::KeyUp(UINT vk)
{
    InjectKey(vk, false);
    Pump();
}

void Driver::Key(UINT vk)
{
    KeyDown(vk);
    KeyUp(vk);
}

void Driver::AltKey(UINT vk)
{
    InjectKey(VK_MENU, true);
    InjectKey(vk, true);
    InjectKey(vk, false);
    InjectKey(VK_MENU, false);
    Pump();
}

void Driver::Pump()
{
    HWND dialog = dialog_;
    MSG msg;
    for (int guard = 0; guard < 100000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++guard) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (dialog && IsWindow(dialog) && IsDialogMessage(dialog, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

namespace {
void TreeLines(HWND hwnd, int depth, std::ostringstream& out)
{
    char cls[128], text[256];
    GetClassName(hwnd, cls, sizeof cls);
    GetWindowText(hwnd, text, sizeof text);
    RECT r;
    GetWindowRect(hwnd, &r);
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << cls << " \"" << text << "\"";
    if (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)
        out << " id=" << GetDlgCtrlID(hwnd);
    out << " (" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
    if (IsWindowVisible(hwnd))
        out << " visible";
    if (!IsWindowEnabled(hwnd))
        out << " disabled";
    out << "\n";
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        TreeLines(c, depth + 1, out);
}
}  // namespace

std::string Driver::Tree(HWND root)
{
    std::ostringstream out;
    if (IsWindow(root))
        TreeLines(root, 0, out);
    return out.str();
}

}  // namespace testing
}  // namespace ui

void keybd_event(BYTE vk, BYTE, DWORD flags, ULONG_PTR) { ui::InjectKey(vk, (flags & KEYEVENTF_KEYUP) == 0); }
