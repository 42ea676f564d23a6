// The desktop backend seam: the installed backend, the state it reads and the loop ending.
#include "platform/ui/backend.h"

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
    s.icon = w->cls ? w->cls->icon : nullptr;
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
