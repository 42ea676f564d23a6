// Message queues, sent and posted messages, retrieval, timers, hooks, input, focus and
// activation.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/ui/internal.h"

namespace ui {

namespace {
class RealClock : public Clock {
public:
    std::uint64_t NowMs() override
    {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }
    bool Virtual() const override { return false; }
};

std::shared_ptr<Clock>& ClockSlot()
{
    static auto* clock = new std::shared_ptr<Clock>(std::make_shared<RealClock>());
    return *clock;
}
}  // namespace

std::shared_ptr<Clock> SetClock(std::shared_ptr<Clock> clock)
{
    if (!clock)
        clock = std::make_shared<RealClock>();
    auto previous = std::atomic_exchange(&ClockSlot(), std::move(clock));
    // Waiting threads recompute their deadlines on the new clock.
    detail::Lock lock(detail::D().mutex);
    for (auto& [id, weak] : detail::D().queues)
        if (auto q = weak.lock())
            q->Wake();
    return previous;
}

std::uint64_t VirtualClock::NowMs() { return now_.load(); }

void VirtualClock::Advance(std::uint64_t ms)
{
    now_ += ms;
    detail::Lock lock(detail::D().mutex);
    for (auto& [id, weak] : detail::D().queues)
        if (auto q = weak.lock())
            q->Wake();
}

}  // namespace ui

namespace ui::detail {

namespace {

thread_local DWORD tLastError = 0;
thread_local bool tClickActivation = false;

struct ThreadHolder {
    std::shared_ptr<Queue> queue;
    ~ThreadHolder()
    {
        if (queue)
            OnThreadExit(*queue);
    }
};
thread_local ThreadHolder tThread;

bool InRange(UINT message, UINT min, UINT max)
{
    if (min == 0 && max == 0)
        return true;
    if (min > max)
        return message >= min || message <= max;
    return message >= min && message <= max;
}

bool MatchesWindow(HWND msgWindow, HWND filter)
{
    if (filter == nullptr)
        return true;
    if (filter == reinterpret_cast<HWND>(-1))
        return msgWindow == nullptr;
    return msgWindow == filter || IsDescendant(filter, msgWindow);
}

LPARAM PointParam(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

DWORD PackPos(POINT p) { return MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

bool NeedsPaint(const Window& w) { return !w.update.Empty() || w.internalPaint || w.paintFrame; }

bool IsButtonDown(UINT m) { return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN; }

// Answers every send still waiting on a queue whose thread is gone.
void FailPendingSends(Queue& q)
{
    for (auto& sm : q.sent) {
        sm->done = true;
        sm->result = 0;
        if (sm->sender)
            sm->sender->Wake();
    }
    q.sent.clear();
}

}  // namespace

Queue::Queue() : wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }

Queue::~Queue()
{
    if (wakeFd >= 0)
        ::close(wakeFd);
}

void Queue::Wake()
{
    // Every caller changed the queue's state (under the desktop lock) before it wakes, and the
    // owner drains before it checks that state. A wake already pending but not yet drained leads
    // the owner to the new state too; after the owner's Drain the next Wake writes again.
    if (wakePending.exchange(true))
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
}

void Queue::Drain()
{
    // One read takes the whole count of a (non-semaphore) eventfd.
    std::uint64_t value;
    [[maybe_unused]] ssize_t n = ::read(wakeFd, &value, sizeof value);
    // Cleared after the read, by an exchange: a Wake that found it still set came before this
    // point, and the exchange reads what that Wake's own exchange wrote, so whatever it changed
    // before it is seen by the checks that follow the Drain, lock or no lock. A write still on
    // its way when the read ran leaves the descriptor readable, and the next Drain takes it.
    wakePending.exchange(false);
}

std::shared_ptr<Queue> CurrentQueue()
{
    if (!tThread.queue) {
        auto q = std::make_shared<Queue>();
        q->threadId = static_cast<DWORD>(::syscall(SYS_gettid));
        Lock lock(D().mutex);
        D().queues[q->threadId] = q;
        tThread.queue = q;
    }
    return tThread.queue;
}

std::shared_ptr<Clock> UiClock() { return std::atomic_load(&ClockSlot()); }

void OnThreadExit(Queue& q)
{
    Desktop& d = D();
    std::vector<HWND> windows;
    Lock lock(d.mutex);
    q.alive = false;
    FailPendingSends(q);
    for (auto& slot : d.slots)
        if (slot->used && slot->queue.get() == &q)
            windows.push_back(slot->handle);
    for (HWND h : windows)
        FreeWindowSilently(h);
    d.timers.erase(std::remove_if(d.timers.begin(), d.timers.end(),
                       [&](const Timer& t) {
                           auto owner = t.queue.lock();
                           return !owner || owner.get() == &q;
                       }),
        d.timers.end());
    d.hooks.erase(std::remove_if(d.hooks.begin(), d.hooks.end(), [&](const Hook& h) { return h.thread == q.threadId; }),
        d.hooks.end());
    d.queues.erase(q.threadId);
}

LRESULT CallHooks(int kind, int code, WPARAM wParam, LPARAM lParam, bool* any)
{
    HOOKPROC proc = nullptr;
    {
        Lock lock(D().mutex);
        const DWORD me = CurrentQueue()->threadId;
        for (const Hook& h : D().hooks)
            if (h.kind == kind && (h.thread == 0 || h.thread == me)) {
                proc = h.proc;
                break;
            }
    }
    if (any)
        *any = proc != nullptr;
    return proc ? proc(code, wParam, lParam) : 0;
}

LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc;
    {
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        if (!w)
            return 0;
        proc = w->proc;
    }
    CWPSTRUCT cwp {lParam, wParam, message, hwnd};
    CallHooks(WH_CALLWNDPROC, HC_ACTION, InSendMessage(), reinterpret_cast<LPARAM>(&cwp));
    return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
}

void NotePaint(Window& w)
{
    if (w.paintListed || !w.queue || !NeedsPaint(w))
        return;
    w.paintListed = true;
    w.queue->paintPending.push_back(w.handle);
}

namespace {

// Runs what the desktop backend handed to this thread.
void RunTasks(const std::shared_ptr<Queue>& me)
{
    for (;;) {
        std::function<void()> task;
        {
            Lock lock(D().mutex);
            if (me->tasks.empty())
                return;
            task = std::move(me->tasks.front());
            me->tasks.pop_front();
        }
        task();
    }
}

// Handles every message other threads have sent to this one.
void ProcessSent(const std::shared_ptr<Queue>& me)
{
    for (;;) {
        std::shared_ptr<SentMessage> sm;
        {
            Lock lock(D().mutex);
            while (!me->sent.empty() && me->sent.front()->abandoned)
                me->sent.pop_front();
            if (me->sent.empty())
                return;
            sm = me->sent.front();
            me->sent.pop_front();
            me->receiving.push_back(sm);
        }
        const LRESULT result = Deliver(sm->hwnd, sm->message, sm->wParam, sm->lParam);
        std::shared_ptr<Queue> wake;
        {
            Lock lock(D().mutex);
            me->receiving.pop_back();
            if (!sm->done) {
                sm->result = result;
                sm->done = true;
                wake = sm->sender;
            }
        }
        // Woken after the lock is let go, so the sender does not wake only to wait for it.
        if (wake)
            wake->Wake();
    }
}

// Waits for the queue's descriptor, a timer or hover deadline, or `timeoutMs` (-1: none).
void WaitQueue(const std::shared_ptr<Queue>& me, long long timeoutMs, const int* extra = nullptr, DWORD extraCount = 0)
{
    // What the thread drew goes up before it sleeps.
    if (auto backend = ui::GetDesktopBackend())
        backend->Idle();
    auto clock = UiClock();
    long long next = -1;
    {
        Lock lock(D().mutex);
        const std::uint64_t now = clock->NowMs();
        for (const Timer& t : D().timers)
            if (t.owner == me.get()) {
                const long long wait = t.due > now ? static_cast<long long>(t.due - now) : 0;
                next = next < 0 ? wait : std::min(next, wait);
            }
        if (D().trackWindow && (D().trackFlags & TME_HOVER)) {
            if (Window* w = Find(D().trackWindow); w && w->queue == me) {
                const long long wait = D().hoverDue > now ? static_cast<long long>(D().hoverDue - now) : 0;
                next = next < 0 ? wait : std::min(next, wait);
            }
        }
    }
    if (clock->Virtual() && next > 0)
        next = -1;  // virtual time moves only by Advance, which wakes every queue
    long long timeout = timeoutMs;
    if (next >= 0)
        timeout = timeout < 0 ? next : std::min(timeout, next);
    const int wait = timeout < 0 ? -1 : static_cast<int>(std::min<long long>(timeout, 1 << 30));
    if (extraCount == 0) {
        pollfd p {me->wakeFd, POLLIN, 0};
        ::poll(&p, 1, wait);
        return;
    }
    std::vector<pollfd> fds {pollfd {me->wakeFd, POLLIN, 0}};
    for (DWORD i = 0; i < extraCount; ++i)
        fds.push_back(pollfd {extra[i], POLLIN, 0});
    ::poll(fds.data(), fds.size(), wait);
}

UINT NonClientMessage(UINT client) { return client - WM_MOUSEMOVE + WM_NCMOUSEMOVE; }

// Turns a raw mouse event into the message the thread gets, or returns false to drop it.
bool ConvertMouse(InputEvent& ev)
{
    Desktop& d = D();
    HWND target = ev.hwnd;
    const POINT pt = ev.pt;
    LRESULT hit = HTCLIENT;
    HWND capture;
    {
        Lock lock(d.mutex);
        capture = d.capture;
    }
    if (ev.message == WM_MOUSEWHEEL) {
        HWND focus = GetFocus();
        target = focus ? focus : target;
        ev.msg = MSG {target, WM_MOUSEWHEEL, ev.wParam, PointParam(pt), ev.time, pt};
        ev.converted = true;
        return IsWindow(target);
    }
    if (!capture || capture != target) {
        for (int guard = 0; target && guard < 64; ++guard) {
            hit = SendMessage(target, WM_NCHITTEST, 0, PointParam(pt));
            if (hit != HTTRANSPARENT)
                break;
            HWND below = HitWindowBelow(target, pt);
            {
                Lock lock(d.mutex);
                Window* bw = Find(below);
                if (!bw || bw->queue != CurrentQueue())
                    below = nullptr;
            }
            target = below;
        }
        if (!target)
            return false;
    }
    if (!IsWindowEnabled(target) && ev.message != WM_MOUSEMOVE)
        return false;
    const bool client = hit == HTCLIENT || capture == target;
    UINT message = ev.message;

    // As on the desktop, the cursor is asked for with every move and every button press.
    if (message == WM_MOUSEMOVE || IsButtonDown(message)) {
        SendMessage(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
            MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(message)));
    }
    if (IsButtonDown(message)) {
        const HWND top = TopLevelOf(target);
        if (top && top != GetActiveWindow()) {
            const LRESULT ma = SendMessage(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(message)));
            if (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT || ma == 0) {
                tClickActivation = true;
                SetActiveWindow(top);
                tClickActivation = false;
            }
            if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT)
                return false;
        }
        // Double clicks: same button, same window, within the time and distance limits.
        Lock lock(d.mutex);
        const std::uint64_t now = UiClock()->NowMs();
        Window* w = Find(target);
        const bool wants = !client || (w && w->cls && (w->cls->style & CS_DBLCLKS));
        const bool near = std::abs(pt.x - d.lastClickPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2
            && std::abs(pt.y - d.lastClickPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
        if (wants && d.lastClickWindow == target && d.lastClickMessage == message
            && now - d.lastClickTime <= GetDoubleClickTime() && near) {
            message += 2;  // WM_xBUTTONDOWN + 2 == WM_xBUTTONDBLCLK
            d.lastClickWindow = nullptr;
        } else {
            d.lastClickWindow = target;
            d.lastClickMessage = message;
            d.lastClickTime = now;
            d.lastClickPoint = pt;
        }
    }

    // Leave and hover tracking.
    HWND leaveWindow = nullptr;
    UINT leaveMessage = 0;
    {
        Lock lock(d.mutex);
        if (d.trackWindow && (d.trackFlags & TME_LEAVE)) {
            const bool wantNc = (d.trackFlags & TME_NONCLIENT) != 0;
            if (d.trackWindow != target || client == wantNc) {
                leaveWindow = d.trackWindow;
                leaveMessage = wantNc ? WM_NCMOUSELEAVE : WM_MOUSELEAVE;
                d.trackFlags &= ~TME_LEAVE;
                if (!(d.trackFlags & TME_HOVER))
                    d.trackWindow = nullptr;
            }
        }
        if (d.trackWindow == target && (d.trackFlags & TME_HOVER) && message == WM_MOUSEMOVE
            && (std::abs(pt.x - d.hoverPoint.x) > 2 || std::abs(pt.y - d.hoverPoint.y) > 2)) {
            d.hoverPoint = pt;
            d.hoverDue = UiClock()->NowMs() + d.hoverTime;
        }
        d.hoverWindow = target;
        d.hoverNonClient = !client;
    }
    if (leaveWindow)
        PostMessage(leaveWindow, leaveMessage, 0, 0);

    if (client) {
        POINT local = pt;
        ScreenToClient(target, &local);
        ev.msg = MSG {target, message, ev.wParam, PointParam(local), ev.time, pt};
    } else {
        ev.msg = MSG {target, NonClientMessage(message), static_cast<WPARAM>(hit), PointParam(pt), ev.time, pt};
    }
    ev.converted = true;
    return true;
}

void UpdateKeyState(Queue& q, const MSG& m)
{
    const bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
    const bool up = m.message == WM_KEYUP || m.message == WM_SYSKEYUP;
    if (!down && !up)
        return;
    const auto set = [&](UINT vk) {
        if (down) {
            if (!(q.keys[vk] & 0x80))
                q.keys[vk] ^= 0x01;
            q.keys[vk] |= 0x80;
        } else {
            q.keys[vk] &= static_cast<BYTE>(~0x80);
        }
    };
    const UINT vk = static_cast<UINT>(m.wParam & 0xFF);
    set(vk);
    if (vk == VK_LSHIFT || vk == VK_RSHIFT)
        set(VK_SHIFT);
    if (vk == VK_LCONTROL || vk == VK_RCONTROL)
        set(VK_CONTROL);
    if (vk == VK_LMENU || vk == VK_RMENU)
        set(VK_MENU);
}

void UpdateButtonState(Queue& q, const MSG& m)
{
    UINT vk = 0;
    bool down = false;
    switch (m.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        vk = VK_LBUTTON, down = true;
        break;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
        vk = VK_LBUTTON;
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
        vk = VK_RBUTTON, down = true;
        break;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP:
        vk = VK_RBUTTON;
        break;
    default:
        return;
    }
    if (down)
        q.keys[vk] |= 0x80;
    else
        q.keys[vk] &= static_cast<BYTE>(~0x80);
}

// The window's place in the order the desktop is painted in (parents before children, siblings
// in z-order): the index of each window from the top-level one down among its parent's
// children. False for a window that is not on screen: hidden itself or under a hidden window.
bool PaintPath(HWND hwnd, std::vector<std::size_t>& path)
{
    path.clear();
    const HWND desktop = D().desktop;
    for (HWND h = hwnd; h != desktop;) {
        Window* w = Find(h);
        if (!w || !(w->style & WS_VISIBLE))
            return false;
        Window* p = Find(w->parent);
        if (!p)
            return false;
        const auto it = std::find(p->children.begin(), p->children.end(), h);
        if (it == p->children.end())
            return false;
        path.push_back(static_cast<std::size_t>(it - p->children.begin()));
        h = w->parent;
    }
    std::reverse(path.begin(), path.end());
    return !path.empty();
}

// The first window of this thread, parents before children, that needs painting.
HWND FindPaintWindow(const std::shared_ptr<Queue>& me, HWND filter)
{
    Desktop& d = D();
    if (me->paintHiddenAt != d.shownChanges) {
        me->paintPending.insert(me->paintPending.end(), me->paintHidden.begin(), me->paintHidden.end());
        me->paintHidden.clear();
        me->paintHiddenAt = d.shownChanges;
    }
    HWND best = nullptr;
    std::vector<std::size_t> bestPath, path;
    auto& pending = me->paintPending;
    for (std::size_t i = 0; i < pending.size();) {
        const HWND h = pending[i];
        Window* w = Find(h);
        if (!w || w->queue != me || !w->paintListed || !NeedsPaint(*w)) {
            if (w && w->queue == me)
                w->paintListed = false;
            pending[i] = pending.back();
            pending.pop_back();
            continue;
        }
        if (!PaintPath(h, path)) {
            me->paintHidden.push_back(h);
            pending[i] = pending.back();
            pending.pop_back();
            continue;
        }
        if (MatchesWindow(h, filter) && (!best || path < bestPath)) {
            best = h;
            bestPath.swap(path);
        }
        ++i;
    }
    return best;
}

enum class Got { Message, Quit, Nothing };

Got Retrieve(MSG* out, HWND filter, UINT min, UINT max, UINT flags, bool wait)
{
    auto me = CurrentQueue();
    Desktop& d = D();
    const bool remove = (flags & PM_REMOVE) != 0;
    for (;;) {
        me->Drain();
        ProcessSent(me);
        RunTasks(me);
        MSG m;
        bool got = false, input = false;
        {
            Lock lock(d.mutex);
            for (auto it = me->posted.begin(); it != me->posted.end(); ++it)
                if (InRange(it->message, min, max) && MatchesWindow(it->hwnd, filter)) {
                    m = *it;
                    if (remove)
                        me->posted.erase(it);
                    got = true;
                    break;
                }
        }
        if (!got) {
            // Raw input: converted on this thread, then filtered like posted messages.
            for (;;) {
                InputEvent ev;
                {
                    Lock lock(d.mutex);
                    if (me->input.empty())
                        break;
                    ev = me->input.front();
                }
                bool keep = true;
                if (!ev.converted) {
                    if (ev.mouse) {
                        keep = ConvertMouse(ev);
                    } else {
                        ev.msg = MSG {ev.hwnd, ev.message, ev.wParam, ev.lParam, ev.time, ev.pt};
                        ev.converted = IsWindow(ev.hwnd) != FALSE;
                        keep = ev.converted;
                    }
                    Lock lock(d.mutex);
                    if (!me->input.empty()) {
                        if (keep)
                            me->input.front() = ev;
                        else
                            me->input.pop_front();
                    }
                }
                if (!keep)
                    continue;
                if (!InRange(ev.msg.message, min, max) || !MatchesWindow(ev.msg.hwnd, filter))
                    break;
                {
                    Lock lock(d.mutex);
                    if (remove && !me->input.empty())
                        me->input.pop_front();
                }
                // Keyboard and mouse hooks may throw the message away.
                const int code = remove ? HC_ACTION : HC_NOREMOVE;
                if (ev.msg.message >= WM_KEYFIRST && ev.msg.message <= WM_KEYLAST) {
                    if (CallHooks(WH_KEYBOARD, code, ev.msg.wParam, ev.msg.lParam) != 0) {
                        if (!remove) {
                            Lock lock(d.mutex);
                            if (!me->input.empty())
                                me->input.pop_front();
                        }
                        continue;
                    }
                } else {
                    MOUSEHOOKSTRUCT mh {ev.msg.pt, ev.msg.hwnd,
                        static_cast<UINT>(ev.msg.message >= WM_MOUSEFIRST ? HTCLIENT : ev.msg.wParam), 0};
                    if (CallHooks(WH_MOUSE, code, ev.msg.message, reinterpret_cast<LPARAM>(&mh)) != 0) {
                        if (!remove) {
                            Lock lock(d.mutex);
                            if (!me->input.empty())
                                me->input.pop_front();
                        }
                        continue;
                    }
                }
                if (remove) {
                    Lock lock(d.mutex);
                    UpdateKeyState(*me, ev.msg);
                    UpdateButtonState(*me, ev.msg);
                }
                m = ev.msg;
                got = true;
                input = true;
                break;
            }
        }
        (void)input;
        if (!got) {
            Lock lock(d.mutex);
            if (me->quit) {
                if (remove)
                    me->quit = false;
                *out = MSG {nullptr, WM_QUIT, static_cast<WPARAM>(me->quitCode), 0, GetTickCount(), d.cursor};
                return Got::Quit;
            }
        }
        if (!got && InRange(WM_PAINT, min, max)) {
            Lock lock(d.mutex);
            if (HWND h = FindPaintWindow(me, filter)) {
                m = MSG {h, WM_PAINT, 0, 0, GetTickCount(), d.cursor};
                got = true;
            }
        }
        if (!got) {
            Lock lock(d.mutex);
            const std::uint64_t now = UiClock()->NowMs();
            if (d.trackWindow && (d.trackFlags & TME_HOVER) && d.hoverDue <= now && InRange(WM_MOUSEHOVER, min, max)) {
                Window* w = Find(d.trackWindow);
                if (w && w->queue == me && d.hoverWindow == d.trackWindow && MatchesWindow(d.trackWindow, filter)) {
                    POINT local = d.cursor;
                    const POINT o = ClientOrigin(*w);
                    local.x -= o.x;
                    local.y -= o.y;
                    m = MSG {d.trackWindow, WM_MOUSEHOVER, 0, PointParam(local), static_cast<DWORD>(now), d.cursor};
                    if (remove) {
                        d.trackFlags &= ~TME_HOVER;
                        if (!(d.trackFlags & TME_LEAVE))
                            d.trackWindow = nullptr;
                    }
                    got = true;
                }
            }
        }
        if (!got && InRange(WM_TIMER, min, max)) {
            Lock lock(d.mutex);
            const std::uint64_t now = UiClock()->NowMs();
            Timer* best = nullptr;
            for (Timer& t : d.timers)
                if (t.owner == me.get() && t.due <= now && MatchesWindow(t.hwnd, filter)
                    && (!best || t.due < best->due))
                    best = &t;
            if (best) {
                m = MSG {best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), static_cast<DWORD>(now),
                    d.cursor};
                if (remove)
                    best->due = now + best->elapse;
                got = true;
            }
        }
        if (got) {
            CallHooks(WH_GETMESSAGE, HC_ACTION, remove ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(&m));
            if (remove) {
                me->lastMessagePos = PackPos(m.pt);
                me->lastMessageTime = m.time;
            }
            *out = m;
            return Got::Message;
        }
        if (!wait)
            return Got::Nothing;
        WaitQueue(me, -1);
    }
}

// Waits for the answer to a send, handling what others send to this thread meanwhile.
bool WaitForReply(const std::shared_ptr<SentMessage>& sm, long long timeoutMs)
{
    auto me = CurrentQueue();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        ProcessSent(me);
        {
            Lock lock(D().mutex);
            if (sm->done)
                return true;
        }
        long long left = -1;
        if (timeoutMs >= 0) {
            const long long spent
                = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                      .count();
            left = timeoutMs - spent;
            if (left <= 0) {
                Lock lock(D().mutex);
                if (sm->done)
                    return true;
                sm->abandoned = true;
                return false;
            }
        }
        // The answer and every send to this thread write the queue's descriptor, so nothing
        // that arrived since the checks above is missed.
        pollfd p {me->wakeFd, POLLIN, 0};
        ::poll(&p, 1, left < 0 ? -1 : static_cast<int>(left));
        me->Drain();
    }
}

LRESULT SendToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, long long timeoutMs, bool* ok)
{
    std::shared_ptr<SentMessage> sm;
    std::shared_ptr<Queue> target;
    {
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            if (ok)
                *ok = false;
            return 0;
        }
        auto me = CurrentQueue();
        if (w->queue == me) {
            lock.unlock();
            if (ok)
                *ok = true;
            return Deliver(hwnd, message, wParam, lParam);
        }
        if (!w->queue || !w->queue->alive) {
            if (ok)
                *ok = false;
            return 0;
        }
        sm = std::make_shared<SentMessage>();
        *sm = SentMessage {hwnd, message, wParam, lParam, 0, false, false, false, me};
        w->queue->sent.push_back(sm);
        target = w->queue;
    }
    target->Wake();
    const bool answered = WaitForReply(sm, timeoutMs);
    if (ok)
        *ok = answered;
    if (!answered)
        SetLastError(ERROR_TIMEOUT);
    return answered ? sm->result : 0;
}

std::vector<HWND> TopLevelWindows()
{
    std::vector<HWND> list;
    Lock lock(D().mutex);
    if (Window* desk = Find(D().desktop))
        for (HWND h : desk->children)
            if (Window* w = Find(h); w && !w->messageOnly)
                list.push_back(h);
    return list;
}

}  // namespace

}  // namespace ui::detail

using namespace ui::detail;

DWORD GetLastError() { return tLastError; }
void SetLastError(DWORD code) { tLastError = code; }
DWORD GetCurrentThreadId() { return CurrentQueue()->threadId; }
DWORD GetTickCount() { return static_cast<DWORD>(UiClock()->NowMs()); }

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : TopLevelWindows())
            SendToWindow(h, msg, wParam, lParam, -1, nullptr);
        return 0;
    }
    return SendToWindow(hwnd, msg, wParam, lParam, -1, nullptr);
}

LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs, DWORD_PTR* result)
{
    bool ok = false;
    const LRESULT r = SendToWindow(hwnd, msg, wParam, lParam, timeoutMs, &ok);
    if (ok && result)
        *result = static_cast<DWORD_PTR>(r);
    return ok ? 1 : 0;
}

BOOL SendNotifyMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Lock lock(D().mutex);
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->queue == CurrentQueue()) {
        lock.unlock();
        Deliver(hwnd, msg, wParam, lParam);
        return TRUE;
    }
    if (!w->queue->alive)
        return FALSE;
    auto sm = std::make_shared<SentMessage>();
    *sm = SentMessage {hwnd, msg, wParam, lParam, 0, false, true, false, nullptr};
    w->queue->sent.push_back(sm);
    w->queue->Wake();
    return TRUE;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : TopLevelWindows())
            PostMessage(h, msg, wParam, lParam);
        return TRUE;
    }
    if (hwnd == nullptr)
        return PostThreadMessage(GetCurrentThreadId(), msg, wParam, lParam);
    Desktop& d = D();
    const DWORD now = GetTickCount();
    std::shared_ptr<Queue> target;
    {
        Lock lock(d.mutex);
        Window* w = Find(hwnd);
        if (!w || !w->queue || !w->queue->alive) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        w->queue->posted.push_back(MSG {hwnd, msg, wParam, lParam, now, d.cursor});
        target = w->queue;
    }
    target->Wake();
    return TRUE;
}

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Desktop& d = D();
    Lock lock(d.mutex);
    auto it = d.queues.find(threadId);
    auto q = it == d.queues.end() ? nullptr : it->second.lock();
    if (!q || !q->alive) {
        SetLastError(1444);  // ERROR_INVALID_THREAD_ID
        return FALSE;
    }
    q->posted.push_back(MSG {nullptr, msg, wParam, lParam, GetTickCount(), d.cursor});
    q->Wake();
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    auto me = CurrentQueue();
    Lock lock(D().mutex);
    me->quit = true;
    me->quitCode = exitCode;
    me->Wake();
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (!msg)
        return -1;
    if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    return Retrieve(msg, hwnd, filterMin, filterMax, PM_REMOVE, true) == Got::Message ? TRUE : FALSE;
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (!msg)
        return FALSE;
    return Retrieve(msg, hwnd, filterMin, filterMax, removeFlags, false) != Got::Nothing ? TRUE : FALSE;
}

BOOL WaitMessage()
{
    auto me = CurrentQueue();
    {
        Lock lock(D().mutex);
        if (!me->posted.empty() || !me->input.empty() || !me->sent.empty() || me->quit)
            return TRUE;
    }
    MSG m;
    if (Retrieve(&m, nullptr, 0, 0, PM_NOREMOVE, false) != Got::Nothing)
        return TRUE;
    WaitQueue(me, -1);
    return TRUE;
}

namespace {

bool Readable(int fd)
{
    pollfd p {fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Whether the queue holds a message of the kinds of `wakeMask`.
bool QueueHasInput(DWORD wakeMask)
{
    MSG m;
    if (wakeMask & ~(QS_MOUSE | QS_TIMER))
        return Retrieve(&m, nullptr, 0, 0, PM_NOREMOVE, false) != Got::Nothing;
    if ((wakeMask & QS_MOUSEMOVE) && Retrieve(&m, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE, false) != Got::Nothing)
        return true;
    if ((wakeMask & QS_MOUSEBUTTON)
        && Retrieve(&m, nullptr, WM_MOUSEMOVE + 1, WM_MOUSELAST, PM_NOREMOVE, false) != Got::Nothing)
        return true;
    return (wakeMask & QS_TIMER) && Retrieve(&m, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE, false) != Got::Nothing;
}

}  // namespace

DWORD MsgWaitForMultipleObjects(DWORD count, const int* fds, BOOL waitAll, DWORD timeoutMs, DWORD wakeMask)
{
    if (waitAll || (count > 0 && !fds)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    auto me = CurrentQueue();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Drained before the checks, so a message that arrives after them still wakes the wait.
        me->Drain();
        for (DWORD i = 0; i < count; ++i)
            if (Readable(fds[i]))
                return WAIT_OBJECT_0 + i;
        if (QueueHasInput(wakeMask))
            return WAIT_OBJECT_0 + count;
        long long left = -1;
        if (timeoutMs != INFINITE) {
            const long long spent
                = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                      .count();
            left = static_cast<long long>(timeoutMs) - spent;
            if (left <= 0)
                return WAIT_TIMEOUT;
        }
        WaitQueue(me, left, fds, count);
    }
}

LRESULT DispatchMessage(const MSG* msg)
{
    if (!msg)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only the procedure of a live timer is called, so a posted WM_TIMER cannot make the
        // thread jump to an arbitrary address.
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        bool known = false;
        {
            Lock lock(D().mutex);
            for (const Timer& t : D().timers)
                if (t.proc == proc && t.id == msg->wParam && t.hwnd == msg->hwnd)
                    known = true;
        }
        if (known)
            proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    WNDPROC proc;
    {
        Lock lock(D().mutex);
        Window* w = Find(msg->hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (w->queue != CurrentQueue()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
        proc = w->proc;
    }
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam)
                : DefWindowProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

namespace {
int CharForKey(UINT vk, const BYTE* keys)
{
    const bool shift = (keys[VK_SHIFT] & 0x80) != 0;
    const bool ctrl = (keys[VK_CONTROL] & 0x80) != 0;
    const bool caps = (keys[VK_CAPITAL] & 0x01) != 0;
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl)
            return static_cast<int>(vk - 'A' + 1);
        return (shift != caps) ? static_cast<int>(vk) : static_cast<int>(vk - 'A' + 'a');
    }
    if (vk >= '0' && vk <= '9') {
        static const char shifted[] = ")!@#$%^&*(";
        return shift ? shifted[vk - '0'] : static_cast<int>(vk);
    }
    switch (vk) {
    case VK_SPACE:
        return ' ';
    case VK_RETURN:
        return '\r';
    case VK_TAB:
        return '\t';
    case VK_BACK:
        return '\b';
    case VK_ESCAPE:
        return 0x1B;
    default:
        return -1;
    }
}
}  // namespace

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    auto me = CurrentQueue();
    Lock lock(D().mutex);
    const int ch = CharForKey(static_cast<UINT>(msg->wParam), me->keys);
    if (ch < 0)
        return FALSE;
    const UINT charMessage = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    // The character comes next, before anything else posted.
    me->posted.push_front(MSG {msg->hwnd, charMessage, static_cast<WPARAM>(ch), msg->lParam, msg->time, msg->pt});
    me->Wake();
    return TRUE;
}

BOOL InSendMessage()
{
    auto me = CurrentQueue();
    Lock lock(D().mutex);
    return !me->receiving.empty();
}

BOOL ReplyMessage(LRESULT result)
{
    auto me = CurrentQueue();
    Lock lock(D().mutex);
    if (me->receiving.empty())
        return FALSE;
    auto& sm = me->receiving.back();
    if (sm->done)
        return FALSE;
    sm->result = result;
    sm->done = true;
    if (sm->sender)
        sm->sender->Wake();
    return TRUE;
}

DWORD GetMessagePos() { return CurrentQueue()->lastMessagePos; }
LONG GetMessageTime() { return static_cast<LONG>(CurrentQueue()->lastMessageTime); }

UINT RegisterWindowMessage(LPCSTR name)
{
    if (!name || !*name)
        return 0;
    std::string key = name;
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    Desktop& d = D();
    Lock lock(d.mutex);
    auto it = d.registeredMessages.find(key);
    if (it != d.registeredMessages.end())
        return it->second;
    if (d.nextRegisteredMessage == 0xFFFF)
        return 0;
    return d.registeredMessages[key] = d.nextRegisteredMessage++;
}

int GetQueueWakeFd() { return CurrentQueue()->wakeFd; }

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    Desktop& d = D();
    auto me = CurrentQueue();
    Lock lock(d.mutex);
    std::shared_ptr<Queue> owner = me;
    if (hwnd) {
        Window* w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (w->queue != me) {
            SetLastError(5);
            return 0;
        }
        owner = w->queue;
    }
    elapseMs = std::clamp<UINT>(elapseMs, USER_TIMER_MINIMUM, 0x7FFFFFFF);
    const std::uint64_t due = UiClock()->NowMs() + elapseMs;
    if (!hwnd) {
        // A thread timer's id is chosen here unless it names one of this thread's timers.
        for (Timer& t : d.timers)
            if (!t.hwnd && t.id == id && t.owner == owner.get()) {
                t.elapse = elapseMs;
                t.proc = proc;
                t.due = due;
                return id;
            }
        id = d.nextThreadTimer++;
    } else {
        for (Timer& t : d.timers)
            if (t.hwnd == hwnd && t.id == id) {
                t.elapse = elapseMs;
                t.proc = proc;
                t.due = due;
                owner->Wake();
                return id ? id : 1;
            }
    }
    d.timers.push_back(Timer {owner, owner.get(), hwnd, id, elapseMs, proc, due});
    owner->Wake();
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    Desktop& d = D();
    Lock lock(d.mutex);
    auto me = CurrentQueue();
    for (auto it = d.timers.begin(); it != d.timers.end(); ++it)
        if (it->hwnd == hwnd && it->id == id && (hwnd || it->owner == me.get())) {
            d.timers.erase(it);
            return TRUE;
        }
    SetLastError(1402);  // ERROR_INVALID_TIMER_ID... reported as invalid
    return FALSE;
}

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId)
{
    switch (idHook) {
    case WH_MSGFILTER:
    case WH_KEYBOARD:
    case WH_GETMESSAGE:
    case WH_CALLWNDPROC:
    case WH_CBT:
    case WH_MOUSE:
        break;
    default:
        SetLastError(1426);  // ERROR_INVALID_HOOK_FILTER
        return nullptr;
    }
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Desktop& d = D();
    Lock lock(d.mutex);
    if (threadId && !d.queues.count(threadId)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Hook h {reinterpret_cast<HHOOK>(d.nextHook++), idHook, proc, threadId};
    d.hooks.insert(d.hooks.begin(), h);  // the newest hook is called first
    return h.handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    Desktop& d = D();
    Lock lock(d.mutex);
    auto it = std::find_if(d.hooks.begin(), d.hooks.end(), [&](const Hook& h) { return h.handle == hook; });
    if (it == d.hooks.end()) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    d.hooks.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    HOOKPROC next = nullptr;
    {
        Desktop& d = D();
        Lock lock(d.mutex);
        const DWORD me = CurrentQueue()->threadId;
        auto it = std::find_if(d.hooks.begin(), d.hooks.end(), [&](const Hook& h) { return h.handle == hook; });
        if (it == d.hooks.end())
            return 0;
        const int kind = it->kind;
        for (++it; it != d.hooks.end(); ++it)
            if (it->kind == kind && (it->thread == 0 || it->thread == me)) {
                next = it->proc;
                break;
            }
    }
    return next ? next(code, wParam, lParam) : 0;
}

HWND SetCapture(HWND hwnd)
{
    HWND old;
    {
        Lock lock(D().mutex);
        if (!Find(hwnd))
            return nullptr;
        old = D().capture;
        D().capture = hwnd;
    }
    if (old && old != hwnd)
        SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture()
{
    HWND old;
    {
        Lock lock(D().mutex);
        old = D().capture;
        D().capture = nullptr;
    }
    if (old)
        SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture()
{
    Lock lock(D().mutex);
    return D().capture;
}

HWND GetFocus()
{
    Lock lock(D().mutex);
    Window* w = Find(D().focus);
    return w && w->queue == CurrentQueue() ? D().focus : nullptr;
}

HWND SetFocus(HWND hwnd)
{
    Desktop& d = D();
    HWND old;
    {
        Lock lock(d.mutex);
        old = d.focus;
        if (hwnd) {
            Window* w = Find(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            if (w->queue != CurrentQueue()) {
                SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
                return nullptr;
            }
            if (w->style & WS_DISABLED)
                return nullptr;
        }
        if (hwnd == old)
            return old;
    }
    if (CallHooks(WH_CBT, HCBT_SETFOCUS, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(old)) != 0)
        return nullptr;
    if (hwnd) {
        const HWND top = TopLevelOf(hwnd);
        if (top != GetActiveWindow()) {
            SetActiveWindow(top);
            Lock lock(d.mutex);
            old = d.focus;
            if (old == hwnd)
                return old;
        }
    }
    if (old && IsWindow(old))
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    {
        Lock lock(d.mutex);
        if (hwnd && !Find(hwnd))
            return nullptr;
        d.focus = hwnd;
    }
    if (hwnd)
        SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return IsWindow(old) ? old : nullptr;
}

HWND GetActiveWindow()
{
    Lock lock(D().mutex);
    Window* w = Find(D().active);
    return w ? D().active : nullptr;
}

HWND SetActiveWindow(HWND hwnd)
{
    Desktop& d = D();
    if (hwnd)
        hwnd = TopLevelOf(hwnd);
    HWND old;
    {
        Lock lock(d.mutex);
        old = Find(d.active) ? d.active : nullptr;
        if (hwnd && !Find(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (hwnd == old)
            return old;
    }
    if (hwnd) {
        CBTACTIVATESTRUCT cbt {tClickActivation ? TRUE : FALSE, old};
        if (CallHooks(WH_CBT, HCBT_ACTIVATE, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt)) != 0)
            return nullptr;
    }
    const bool click = tClickActivation;
    if (old) {
        SendMessage(old, WM_NCACTIVATE, FALSE, 0);
        SendMessage(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0), reinterpret_cast<LPARAM>(hwnd));
    }
    DWORD oldThread = 0, newThread = 0;
    {
        Lock lock(d.mutex);
        d.active = hwnd;
        if (Window* w = Find(old))
            oldThread = w->queue->threadId;
        if (Window* w = Find(hwnd))
            newThread = w->queue->threadId;
    }
    if (old && oldThread != newThread && oldThread == GetCurrentThreadId())
        SendMessage(old, WM_ACTIVATEAPP, FALSE, newThread);
    if (hwnd) {
        bool onTop = false;
        {
            Lock lock(d.mutex);
            Window* desk = Find(d.desktop);
            Window* w = Find(hwnd);
            if (desk && w)
                for (HWND h : desk->children) {
                    Window* t = Find(h);
                    if (t && (t->exStyle & WS_EX_TOPMOST) == (w->exStyle & WS_EX_TOPMOST)) {
                        onTop = h == hwnd;
                        break;
                    }
                }
        }
        if (!onTop)
            SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (!old || oldThread != newThread)
            SendMessage(hwnd, WM_ACTIVATEAPP, TRUE, oldThread);
        SendMessage(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessage(hwnd, WM_ACTIVATE, MAKEWPARAM(click ? WA_CLICKACTIVE : WA_ACTIVE, IsIconic(hwnd) ? 1 : 0),
            reinterpret_cast<LPARAM>(old));
    } else {
        HWND focus = GetFocus();
        if (focus)
            SetFocus(nullptr);
    }
    if (auto backend = ui::GetDesktopBackend())
        backend->Activated(hwnd);
    return old;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return FALSE;
    if (const std::uint64_t foreign = ui::ForeignWindowId(hwnd)) {
        auto backend = ui::GetDesktopBackend();
        return backend && backend->ActivateForeign(foreign) ? TRUE : FALSE;
    }
    SetActiveWindow(hwnd);
    return TRUE;
}

HWND GetForegroundWindow()
{
    if (HWND active = GetActiveWindow())
        return active;
    // Another program's active window, as the desktop names it.
    ui::ForeignWindow foreign;
    if (auto backend = ui::GetDesktopBackend(); backend && backend->ForeignForeground(&foreign))
        return ui::ForeignWindowHandle(foreign);
    return nullptr;
}

short GetKeyState(int virtualKey)
{
    auto me = CurrentQueue();
    Lock lock(D().mutex);
    const BYTE v = me->keys[virtualKey & 0xFF];
    return static_cast<short>(((v & 0x80) ? 0x8000 : 0) | (v & 0x01));
}

BOOL GetKeyboardState(BYTE* state)
{
    if (!state)
        return FALSE;
    auto me = CurrentQueue();
    Lock lock(D().mutex);
    for (int i = 0; i < 256; ++i)
        state[i] = me->keys[i];
    return TRUE;
}

BOOL SetKeyboardState(const BYTE* state)
{
    if (!state)
        return FALSE;
    auto me = CurrentQueue();
    Lock lock(D().mutex);
    for (int i = 0; i < 256; ++i)
        me->keys[i] = state[i];
    return TRUE;
}

short GetAsyncKeyState(int virtualKey)
{
    Lock lock(D().mutex);
    return static_cast<short>((D().asyncKeys[virtualKey & 0xFF] & 0x80) ? 0x8000 : 0);
}

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    Lock lock(D().mutex);
    *point = D().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    Lock lock(D().mutex);
    D().cursor = POINT {x, y};
    return TRUE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track)
{
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Desktop& d = D();
    Lock lock(d.mutex);
    if (track->dwFlags & TME_QUERY) {
        track->dwFlags = d.trackWindow ? d.trackFlags : 0;
        track->hwndTrack = d.trackWindow;
        track->dwHoverTime = d.hoverTime;
        return TRUE;
    }
    if (!Find(track->hwndTrack)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const DWORD kinds = track->dwFlags & (TME_HOVER | TME_LEAVE | TME_NONCLIENT);
    if (track->dwFlags & TME_CANCEL) {
        if (d.trackWindow == track->hwndTrack) {
            d.trackFlags &= ~(kinds & (TME_HOVER | TME_LEAVE));
            if (!(d.trackFlags & (TME_HOVER | TME_LEAVE)))
                d.trackWindow = nullptr;
        }
        return TRUE;
    }
    // The pointer must be over the window (in the asked area) already; otherwise leave comes at once.
    const bool over = d.hoverWindow == track->hwndTrack && d.hoverNonClient == ((kinds & TME_NONCLIENT) != 0);
    if ((kinds & TME_LEAVE) && !over) {
        PostMessage(track->hwndTrack, (kinds & TME_NONCLIENT) ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
        if (!(kinds & TME_HOVER))
            return TRUE;
    }
    if (d.trackWindow != track->hwndTrack)
        d.trackFlags = 0;
    d.trackWindow = track->hwndTrack;
    d.trackFlags |= kinds;
    if (!over)
        d.trackFlags &= ~TME_LEAVE;
    if (kinds & TME_HOVER) {
        d.hoverTime = track->dwHoverTime == HOVER_DEFAULT ? 400 : track->dwHoverTime;
        d.hoverDue = UiClock()->NowMs() + d.hoverTime;
        d.hoverPoint = d.cursor;
    }
    if (Window* w = Find(track->hwndTrack))
        w->queue->Wake();
    return TRUE;
}

UINT GetDoubleClickTime() { return 500; }

UINT MapVirtualKey(UINT code, UINT mapType)
{
    // Scan codes of a PC/AT keyboard for the keys the layer produces.
    static const struct {
        UINT vk, scan;
    } table[] = {{VK_ESCAPE, 0x01}, {'1', 0x02}, {'2', 0x03}, {'3', 0x04}, {'4', 0x05}, {'5', 0x06}, {'6', 0x07},
        {'7', 0x08}, {'8', 0x09}, {'9', 0x0A}, {'0', 0x0B}, {VK_BACK, 0x0E}, {VK_TAB, 0x0F}, {'Q', 0x10}, {'W', 0x11},
        {'E', 0x12}, {'R', 0x13}, {'T', 0x14}, {'Y', 0x15}, {'U', 0x16}, {'I', 0x17}, {'O', 0x18}, {'P', 0x19},
        {VK_RETURN, 0x1C}, {VK_CONTROL, 0x1D}, {'A', 0x1E}, {'S', 0x1F}, {'D', 0x20}, {'F', 0x21}, {'G', 0x22},
        {'H', 0x23}, {'J', 0x24}, {'K', 0x25}, {'L', 0x26}, {VK_SHIFT, 0x2A}, {'Z', 0x2C}, {'X', 0x2D}, {'C', 0x2E},
        {'V', 0x2F}, {'B', 0x30}, {'N', 0x31}, {'M', 0x32}, {VK_MENU, 0x38}, {VK_SPACE, 0x39}, {VK_CAPITAL, 0x3A},
        {VK_F1, 0x3B}, {VK_F4, 0x3E}, {VK_F10, 0x44}, {VK_HOME, 0x47}, {VK_UP, 0x48}, {VK_PRIOR, 0x49}, {VK_LEFT, 0x4B},
        {VK_RIGHT, 0x4D}, {VK_END, 0x4F}, {VK_DOWN, 0x50}, {VK_NEXT, 0x51}, {VK_INSERT, 0x52}, {VK_DELETE, 0x53}};
    for (const auto& e : table) {
        if (mapType == 0 && e.vk == code)
            return e.scan;
        if (mapType == 1 && e.scan == code)
            return e.vk;
    }
    return 0;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR old;
    {
        Lock lock(D().mutex);
        old = D().cursorShape;
        D().cursorShape = cursor;
    }
    if (old != cursor)
        if (auto backend = ui::GetDesktopBackend())
            backend->CursorChanged(cursor);
    return old;
}

HCURSOR GetCursor()
{
    Lock lock(D().mutex);
    return D().cursorShape;
}
