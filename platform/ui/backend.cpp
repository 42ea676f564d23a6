// The desktop backend seam: the installed backend, the state it reads and the loop ending.
#include "platform/ui/backend.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/ui/dc.h"
#include "platform/ui/internal.h"

namespace ui {

namespace {
std::mutex g_backendMutex;
std::shared_ptr<DesktopBackend> g_backend;
}  // namespace

void SetDesktopBackend(std::shared_ptr<DesktopBackend> backend)
{
    std::shared_ptr<DesktopBackend> previous;
    {
        std::lock_guard lock(g_backendMutex);
        previous = std::exchange(g_backend, backend);
    }
    if (!backend)
        return;
    std::vector<HWND> windows;
    for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT))
        windows.push_back(h);
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        backend->WindowChanged(*it, kChangeCreated);
}

bool PostWindowTask(HWND hwnd, std::function<void()> task)
{
    using namespace detail;
    std::shared_ptr<Queue> queue;
    {
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        if (!w || !w->queue || !w->queue->alive)
            return false;
        queue = w->queue;
        queue->tasks.push_back(std::move(task));
    }
    queue->Wake();
    return true;
}

namespace {
constexpr const char* kForeignClass = "#ForeignWindow";
std::mutex g_foreignMutex;
std::map<std::uint64_t, HWND> g_foreign;  // by the desktop's id; the newest few are kept
std::vector<std::uint64_t> g_foreignOrder;
constexpr std::size_t kForeignKept = 16;

LRESULT ForeignProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(hwnd, msg, wParam, lParam);
}
}  // namespace

HWND ForeignWindowHandle(const ForeignWindow& window)
{
    using namespace detail;
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEX wc {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ForeignProc;
        wc.lpszClassName = kForeignClass;
        RegisterClassEx(&wc);
    });
    HWND hwnd = nullptr;
    {
        std::lock_guard lock(g_foreignMutex);
        auto it = g_foreign.find(window.id);
        if (it != g_foreign.end() && IsWindow(it->second))
            hwnd = it->second;
    }
    if (!hwnd) {
        // A message-only window: never on the layer's screen, in no enumeration, no queue's input.
        hwnd = CreateWindowEx(0, kForeignClass, "", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (!hwnd)
            return nullptr;
        std::lock_guard lock(g_foreignMutex);
        g_foreign[window.id] = hwnd;
        g_foreignOrder.push_back(window.id);
        if (g_foreignOrder.size() > kForeignKept) {
            // The oldest goes when its thread is this one; another thread's stays valid.
            const std::uint64_t old = g_foreignOrder.front();
            auto o = g_foreign.find(old);
            if (o != g_foreign.end() && GetWindowThreadProcessId(o->second, nullptr) == GetCurrentThreadId()) {
                DestroyWindow(o->second);
                g_foreign.erase(o);
                g_foreignOrder.erase(g_foreignOrder.begin());
            }
        }
    }
    Lock lock(D().mutex);
    if (Window* w = Find(hwnd)) {
        w->rect = window.rect;
        w->client = RECT {0, 0, window.rect.right - window.rect.left, window.rect.bottom - window.rect.top};
        w->exStyle = (window.fullScreen || window.above) ? WS_EX_TOPMOST : 0;
        w->style = WS_POPUP | WS_VISIBLE;
        NoteShownChange();
        w->text = window.title;
    }
    return hwnd;
}

std::uint64_t ForeignWindowId(HWND hwnd)
{
    if (!hwnd)
        return 0;
    std::lock_guard lock(g_foreignMutex);
    for (const auto& [id, h] : g_foreign)
        if (h == hwnd)
            return id;
    return 0;
}

std::shared_ptr<DesktopBackend> GetDesktopBackend()
{
    std::lock_guard lock(g_backendMutex);
    return g_backend;
}

bool GetTopLevelState(HWND topLevel, TopLevelState* out)
{
    using namespace detail;
    if (!out)
        return false;
    Lock lock(D().mutex);
    Window* w = Find(topLevel);
    if (!w || (w->style & WS_CHILD) || w->messageOnly || topLevel == D().desktop)
        return false;
    TopLevelState s;
    s.rect = w->rect;
    s.style = w->style;
    s.exStyle = w->exStyle;
    s.visible = (w->style & WS_VISIBLE) && !w->minimized;
    s.minimized = w->minimized;
    s.popupMenu = w->cls && w->cls->atom == 0x8000;
    if (w->cls)
        s.className = w->cls->name;
    if (w->windowRegion) {
        s.hasRegion = true;
        s.region = w->windowRegion->Rects();
    }
    s.layeredAlpha = w->layeredAlpha;
    s.layeredKey = w->layeredKey;
    s.layeredFlags = (w->exStyle & WS_EX_LAYERED) ? w->layeredFlags : 0;
    s.text = w->text;
    s.owner = w->owner;
    // The icons WM_SETICON keeps (the big one first), then the class icon.
    s.icon = static_cast<HICON>(GetProp(topLevel, "korvelav.icon.big"));
    if (!s.icon)
        s.icon = static_cast<HICON>(GetProp(topLevel, "korvelav.icon.small"));
    if (!s.icon && w->cls)
        s.icon = w->cls->icon;
    if (Window* desk = Find(D().desktop)) {
        HWND above = nullptr;
        for (HWND h : desk->children) {  // top first
            if (h == topLevel)
                break;
            if (Window* o = Find(h); o && !o->messageOnly)
                above = h;
        }
        s.above = above;
    }
    *out = std::move(s);
    return true;
}

std::shared_ptr<Surface> CurrentWindowStore(HWND topLevel)
{
    RECT r;
    if (!GetWindowRect(topLevel, &r))
        return nullptr;
    return WindowSurface(topLevel, r.right - r.left, r.bottom - r.top);
}

void QuitAllMessageLoops(int exitCode)
{
    using namespace detail;
    Lock lock(D().mutex);
    for (auto& [thread, weak] : D().queues)
        if (auto q = weak.lock()) {
            q->quit = true;
            q->quitCode = exitCode;
            q->Wake();
        }
}

}  // namespace ui

namespace ui::detail {

void NotifyBackend(HWND hwnd, unsigned changes)
{
    auto backend = GetDesktopBackend();
    if (!backend || !hwnd)
        return;
    {
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        if (!w || (w->style & WS_CHILD) || w->messageOnly || hwnd == D().desktop)
            return;
    }
    backend->WindowChanged(hwnd, changes);
}

}  // namespace ui::detail
