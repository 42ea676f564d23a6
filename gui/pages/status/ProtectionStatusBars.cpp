/*
 * Keeps an accordion of header windows with bodies beneath them and animates it from worker
 * threads. An animation first marks one bar as expanded and the rest as collapsed, then repeats
 * passes that copy the stored geometry into frames, compute one step, move the windows and store
 * the result, until a pass changes nothing. `storeLock_` guards the bars and bodies, `passLock_`
 * lets one pass run at a time, and `workersLock_` guards the thread records. Calls that move or
 * change windows from a worker are made without `storeLock_`, because they wait for the window's
 * own thread, which may need that lock.
 */
#include "gui/pages/status/ProtectionStatusBars.h"

#include <algorithm>
#include <chrono>

#include "gui/controls/VSCheckBox.h"
#include "gui/controls/VSLabel.h"

namespace KorvelAV::Status {

namespace {

constexpr auto kPassPause = std::chrono::milliseconds(15);
constexpr int kTextLimit = 256;

// Counts running animations of all lists in the process, so it cannot tell whether one particular
// list is busy; Animating looks at the list's own records for that.
std::atomic<int> gRunning {0};

// A negative upper bound is raised to 0, since std::clamp requires that the lower bound does not
// exceed the upper one.
int Clamp(int value, int high) { return std::clamp(value, 0, std::max(0, high)); }

}  // namespace

// Works on plain numbers without touching a window and returns whether anything changed, which is
// what keeps the animation going. Bars must come in order from top to bottom, because each change
// in a body's height is passed on to the headers after it.
bool AnimationPass(std::vector<BarFrame>& bars, int step)
{
    bool moved = false;
    int offset = 0;
    for (BarFrame& bar : bars) {
        const int headerX = std::max(bar.startX, bar.headerX);
        // The offset is the height change of this pass only, added to where the header is now. If
        // the first body grows from 0 to 10, a second header at 62 moves to 72, and another growth
        // of 10 moves it to 82. A header never rises above its starting place.
        const int headerY = std::max(bar.startY, bar.headerY + offset);
        moved = moved || headerX != bar.headerX || headerY != bar.headerY;
        bar.headerX = headerX;
        bar.headerY = headerY;
        bar.hideBody = false;
        if (!bar.hasBody)
            continue;
        // Step 0 means a tenth of the body's full height: a body 100 high moves 10 per pass, and
        // so opens in ten passes. The sign is turned for a bar that is closing.
        int own = step == 0 ? bar.fullHeight / 10 : step;
        if (!bar.expanded)
            own = -own;
        const int height = Clamp(bar.bodyHeight + own, bar.fullHeight);
        // The width changes by the same amount as the height and may take longer. Closing a body
        // 300 wide and 100 high in steps of 10 brings the height to 0 after 10 passes, but
        // movement is reported until the width gets there after 30.
        const int width = Clamp(bar.bodyWidth + own, bar.fullWidth);
        const int bodyX = bar.headerX;
        // The body overlaps the last pixel row of its header: a header at 35 that is 27 high puts
        // the body at 61.
        const int bodyY = bar.headerY + bar.headerHeight - 1;
        moved = moved || height != bar.bodyHeight || width != bar.bodyWidth || bodyX != bar.bodyX
            || bodyY != bar.bodyY;
        offset += height - bar.bodyHeight;
        bar.bodyX = bodyX;
        bar.bodyY = bodyY;
        bar.bodyWidth = width;
        bar.bodyHeight = height;
        // Hiding waits until a closing body has no area left; an opening body at size 0 must stay
        // visible.
        bar.hideBody = !bar.expanded && (height == 0 || width == 0);
    }
    return moved;
}

// Header

BOOL CProtectionStatusBarHeader::OnInitDialog()
{
    const BOOL result = CVSSkinDialogT<CVSDialog>::OnInitDialog();
    iconsLoaded_ = icons_.LoadBitmap(kIcons) != FALSE;
    return result;
}

void CProtectionStatusBarHeader::SetTitle(const std::string& text)
{
    if (CWnd* title = GetSkinControl(kTitle))
        title->SetWindowText(text.c_str());
}

std::string CProtectionStatusBarHeader::Title()
{
    CWnd* title = GetSkinControl(kTitle);
    if (!title)
        return {};
    CString text;
    title->GetWindowText(text);
    return text.GetString();
}

bool CProtectionStatusBarHeader::IsExpanded()
{
    CWnd* toggle = GetSkinControl(kToggle);
    // Reports what the toggle shows; the list keeps its own `expanded` flag, and the animation
    // goes by that one. A missing toggle counts as collapsed.
    return toggle && ::SendMessage(toggle->GetSafeHwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CProtectionStatusBarHeader::SetExpanded(bool expanded)
{
    if (CWnd* toggle = GetSkinControl(kToggle))
        ::SendMessage(toggle->GetSafeHwnd(), BM_SETCHECK, expanded ? BST_CHECKED : BST_UNCHECKED, 0);
}

LRESULT CProtectionStatusBarHeader::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The toggle posts its new state after a click.
    if (message == WM_VS_CHECKCHANGED && LOWORD(wParam) == kToggle) {
        // The high word carries the new check state. The header only announces the request with
        // its own bar key; the list connected to these signals acts on it.
        if (HIWORD(wParam) != 0)
            expandRequested(bar_);
        else
            collapseRequested(bar_);
        return 0;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

void CProtectionStatusBarHeader::DrawOverSkin(CDC* dc)
{
    if (!iconsLoaded_)
        return;
    BITMAP info {};
    // A bitmap narrower than four pixels would give a frame width of 0.
    if (!icons_.GetBitmap(&info) || info.bmWidth < 4)
        return;
    // The bitmap is a strip of four equal frames side by side. If it is 64 wide, each frame is 16
    // and frame 2 is copied from x 32.
    const int width = info.bmWidth / 4;
    HDC mem = ::CreateCompatibleDC(dc->GetSafeHdc());
    HGDIOBJ old = ::SelectObject(mem, static_cast<HBITMAP>(icons_.GetSafeHandle()));
    ::BitBlt(dc->GetSafeHdc(), 0, 0, width, info.bmHeight, mem, PaintedFrame(icon_) * width, 0, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
}

// Body

BOOL CProtectionStatusBarBody::OnInitDialog()
{
    const BOOL result = CVSSkinDialogT<CVSDialog>::OnInitDialog();
    // The full size has to be measured before the window is reduced to height 0 below, as it is
    // the size that the animation later opens the body to.
    RECT client {};
    GetClientRect(&client);
    fullWidth_ = client.right - client.left;
    fullHeight_ = client.bottom - client.top;
    SetWindowPos(nullptr, 0, 0, fullWidth_, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return result;
}

LRESULT CProtectionStatusBarBody::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_VS_LINKCLICKED) {
        // The control id travels in wParam; the bar key is added here so that one callback can
        // serve all bodies.
        clicked(bar_, static_cast<int>(wParam));
        return 0;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

// List

CProtectionStatusBarList::CProtectionStatusBarList(CWnd* owner, Callback callback)
    : owner_(owner), callback_(std::move(callback))
{
}

CProtectionStatusBarList::~CProtectionStatusBarList()
{
    // The flag comes first so that running animations leave their loops and no new one starts. The
    // wait then answers messages sent by those threads, which a direct join would not do. Windows
    // are destroyed only after the last thread has been joined.
    stopping_ = true;
    WaitForAnimations(-1);
    std::lock_guard lock(workersLock_);
    for (auto& worker : workers_)
        worker.thread.join();
    workers_.clear();
    std::lock_guard stores(storeLock_);
    for (auto& [key, bar] : bars_.Entries()) {
        for (auto& [bodyKey, entry] : bar->bodies.Entries())
            if (entry.body->GetSafeHwnd())
                entry.body->DestroyWindow();
        if (bar->header->GetSafeHwnd())
            bar->header->DestroyWindow();
    }
}

// Takes no lock itself; the caller holds `storeLock_`. The same goes for FindBody.
CProtectionStatusBarList::Bar* CProtectionStatusBarList::FindBar(unsigned bar)
{
    auto* entry = bars_.Find(bar);
    return entry ? entry->get() : nullptr;
}

CProtectionStatusBarList::BodyEntry* CProtectionStatusBarList::FindBody(unsigned bar, unsigned body)
{
    Bar* found = FindBar(bar);
    return found ? found->bodies.Find(body) : nullptr;
}

unsigned CProtectionStatusBarList::AddBar(int x, int y, const std::string& title)
{
    auto bar = std::make_unique<Bar>();
    // The first member of each pair is the fixed starting place, the second the current one, which
    // the passes change.
    bar->x = bar->headerX = x;
    bar->y = bar->headerY = y;
    bar->header = std::make_unique<CProtectionStatusBarHeader>();
    // Taken before the bar is moved into the store, since the local pointer is empty after that.
    CProtectionStatusBarHeader* header = bar->header.get();
    unsigned key;
    {
        std::lock_guard lock(storeLock_);
        key = bars_.Insert(std::move(bar));
    }
    // The bar is already stored at this point, so its key is valid even when the header window
    // could not be created.
    if (!header->Create(CProtectionStatusBarHeader::kTemplate, owner_))
        return key;
    header->SetId(key);
    header->SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (RECT r {}; ::GetWindowRect(header->GetSafeHwnd(), &r)) {
        std::lock_guard lock(storeLock_);
        // Looked up again because the lock was released while the window was created. The measured
        // height decides where bodies are placed.
        if (Bar* added = FindBar(key)) {
            added->headerWidth = r.right - r.left;
            added->headerHeight = r.bottom - r.top;
        }
    }
    header->SetTitle(title);
    header->ShowWindow(SW_SHOW);
    header->expandRequested.connect([this](unsigned bar) { Expand(bar); });
    header->collapseRequested.connect([this](unsigned bar) { Collapse(bar); });
    return key;
}

unsigned CProtectionStatusBarList::AddBody(unsigned bar, int state, UINT templateId)
{
    // Shared ownership lets SelectBody and ExpandOnly go on using a body after they have released
    // the lock.
    auto body = std::make_shared<CProtectionStatusBarBody>(templateId);
    {
        std::lock_guard lock(storeLock_);
        if (!FindBar(bar))
            return 0;
    }
    if (!body->Create(templateId, owner_))
        return 0;
    body->SetId(bar);
    body->ShowWindow(SW_HIDE);
    body->clicked.connect([this](unsigned barKey, int control) {
        if (callback_)
            callback_(barKey, control);
    });
    std::lock_guard lock(storeLock_);
    // The bar is checked a second time, as creating the window happened without the lock. The
    // entry starts at full width and height 0, matching the window as its OnInitDialog left it.
    // The result is 0 when nothing was added.
    Bar* found = FindBar(bar);
    return found ? found->bodies.Insert({state, body, 0, 0, body->FullWidth(), 0}) : 0;
}

// Decides everything under the lock and touches the windows afterwards. An unknown bar or body
// changes nothing, and choosing the current body again only refreshes the icon.
void CProtectionStatusBarList::SelectBody(unsigned bar, unsigned body)
{
    std::shared_ptr<CProtectionStatusBarBody> oldBody, newBody;
    CProtectionStatusBarHeader* header = nullptr;
    bool expanded = false;
    int x = 0, y = 0, width = 0, height = 0, state = 0;
    {
        std::lock_guard lock(storeLock_);
        Bar* found = FindBar(bar);
        BodyEntry* next = found ? found->bodies.Find(body) : nullptr;
        if (!next)
            return;
        BodyEntry* old = found->bodies.Current();
        if (old == next) {
            header = found->header.get();
            state = next->state;
        } else {
            found->bodies.SetCurrent(body);
            expanded = found->expanded;
            header = found->header.get();
            state = next->state;
            newBody = next->body;
            x = found->headerX;
            y = found->headerY + found->headerHeight - 1;
            if (old) {
                oldBody = old->body;
                width = old->width;
                height = old->height;
            }
            // In an open bar the new body takes over the place and size of the old one, so that
            // the change starts from what is on screen. In a closed bar nothing is shown until the
            // bar is expanded.
            if (expanded) {
                next->x = x;
                next->y = y;
                next->width = width;
                next->height = height;
            }
        }
    }
    header->SetIcon(state);
    if (newBody && expanded) {
        if (oldBody)
            oldBody->ShowWindow(SW_HIDE);
        newBody->SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        newBody->ShowWindow(SW_SHOW);
        // The animation closes the gap to the new full size. From an old height of 120 to a full
        // height of 80, the clamp in AnimationPass settles it in one pass and moves the bars below
        // up by 40.
        if (newBody->FullWidth() != width || newBody->FullHeight() != height) {
            Expand(bar);
            return;
        }
    }
    header->Invalidate(FALSE);
}

void CProtectionStatusBarList::SetTitle(unsigned bar, const std::string& text)
{
    if (auto* header = Header(bar))
        header->SetTitle(text);
}

void CProtectionStatusBarList::SetState(unsigned bar, int state)
{
    if (auto* header = Header(bar)) {
        // Replaces the icon that came with the selected body and lasts until the next SelectBody
        // or SetState for this bar.
        header->SetIcon(state);
        header->Invalidate(FALSE);
    }
}

void CProtectionStatusBarList::SetBodyText(unsigned bar, unsigned body, int control, const std::string& text)
{
    if (auto* window = GetBodyWindow(bar, body))
        if (CWnd* item = window->GetDlgItem(control))
            item->SetWindowText(text.c_str());
}

std::string CProtectionStatusBarList::GetBodyText(unsigned bar, unsigned body, int control)
{
    auto* window = GetBodyWindow(bar, body);
    CWnd* item = window ? window->GetDlgItem(control) : nullptr;
    if (!item)
        return {};
    // Longer text is cut to 255 characters plus the terminator.
    char text[kTextLimit] = {};
    ::GetWindowText(item->GetSafeHwnd(), text, kTextLimit);
    return text;
}

void CProtectionStatusBarList::CenterBodyText(unsigned bar, unsigned body, int control)
{
    auto* window = GetBodyWindow(bar, body);
    CWnd* item = window ? window->GetDlgItem(control) : nullptr;
    if (!item)
        return;
    const HWND hwnd = item->GetSafeHwnd();
    LONG_PTR style = ::GetWindowLongPtr(hwnd, GWL_STYLE);
    // The alignment is a number in the low style bits, not a set of independent flags. Adding
    // SS_CENTER (1) while SS_RIGHT (2) is still set would give 3, which is the icon type of static
    // control.
    style = (style & ~static_cast<LONG_PTR>(SS_RIGHT)) | SS_CENTER;
    ::SetWindowLongPtr(hwnd, GWL_STYLE, style);
    item->Invalidate(FALSE);
}

void CProtectionStatusBarList::ShowBodyControl(unsigned bar, unsigned body, int control, bool show)
{
    auto* window = GetBodyWindow(bar, body);
    if (CWnd* item = window ? window->GetDlgItem(control) : nullptr)
        item->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

CWnd* CProtectionStatusBarList::GetBodyWindow(unsigned bar, unsigned body)
{
    std::lock_guard lock(storeLock_);
    BodyEntry* entry = FindBody(bar, body);
    return entry ? entry->body.get() : nullptr;
}

CProtectionStatusBarHeader* CProtectionStatusBarList::Header(unsigned bar)
{
    std::lock_guard lock(storeLock_);
    Bar* found = FindBar(bar);
    return found ? found->header.get() : nullptr;
}

unsigned CProtectionStatusBarList::CurrentBar()
{
    std::lock_guard lock(storeLock_);
    return bars_.CurrentKey();
}

unsigned CProtectionStatusBarList::CurrentBody(unsigned bar)
{
    std::lock_guard lock(storeLock_);
    Bar* found = FindBar(bar);
    return found ? found->bodies.CurrentKey() : 0;
}

bool CProtectionStatusBarList::IsExpanded(unsigned bar)
{
    std::lock_guard lock(storeLock_);
    Bar* found = FindBar(bar);
    return found && found->expanded;
}

void CProtectionStatusBarList::Animate(int mode, unsigned bar, int step)
{
    {
        std::lock_guard lock(storeLock_);
        if (!FindBar(bar))
            return;
    }
    if (stopping_)
        return;
    // Earlier animations are not cancelled. Their passes alternate with the new ones and work on
    // the same stored state, so all of them move toward the bar that was chosen last.
    mode_ = mode;
    // Called before the lock below is taken, because it locks `workersLock_` itself.
    ReapWorkers();
    // Shared by the thread and its record, so the flag stays valid when the vector moves its
    // elements.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(workersLock_);
    ++gRunning;
    workers_.push_back({std::thread([this, mode, bar, step, ended] {
        RunAnimation(mode, bar, step);
        *ended = true;
        --gRunning;
    }),
        ended});
}

void CProtectionStatusBarList::ReapWorkers()
{
    std::lock_guard lock(workersLock_);
    for (auto worker = workers_.begin(); worker != workers_.end();) {
        if (*worker->ended) {
            // The thread has already set its flag as one of its last steps, so this join hardly
            // waits.
            worker->thread.join();
            worker = workers_.erase(worker);
        } else {
            ++worker;
        }
    }
}

int CProtectionStatusBarList::RunningAnimations() { return gRunning.load(); }

bool CProtectionStatusBarList::Animating()
{
    std::lock_guard lock(workersLock_);
    return std::any_of(workers_.begin(), workers_.end(), [](const Worker& worker) { return !*worker.ended; });
}

bool CProtectionStatusBarList::WaitForAnimations(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Animating()) {
        // A negative timeout waits until all animations have ended; 0 returns false at once if one
        // is still running.
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
        // Peeking answers the sends of the animation threads to this thread's windows.
        MSG msg;
        ::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void CProtectionStatusBarList::ExpandOnly(unsigned chosen)
{
    std::vector<std::pair<CProtectionStatusBarHeader*, bool>> toggles;
    std::shared_ptr<CProtectionStatusBarBody> shown;
    {
        std::lock_guard lock(storeLock_);
        for (auto& [key, bar] : bars_.Entries()) {
            // All bars are first entered as closed, and the chosen one is then added again as
            // open. Its toggle therefore gets both values in turn, and the order leaves it
            // checked. An unknown key closes every bar.
            bar->expanded = false;
            toggles.emplace_back(bar->header.get(), false);
        }
        bars_.SetCurrent(chosen);
        if (Bar* bar = FindBar(chosen)) {
            bar->expanded = true;
            toggles.emplace_back(bar->header.get(), true);
            if (BodyEntry* body = bar->bodies.Current())
                shown = body->body;
        }
    }
    // Done after the lock is released: these calls wait for the window's thread, and if that
    // thread were itself waiting for `storeLock_`, neither could go on.
    for (auto& [header, expanded] : toggles)
        header->SetExpanded(expanded);
    if (shown)
        shown->ShowWindow(SW_SHOW);
}

bool CProtectionStatusBarList::RunPass(int step)
{
    // Held for the whole pass, so that two animations cannot both read the same geometry and then
    // overwrite each other's step.
    std::lock_guard pass(passLock_);
    if (stopping_)
        return false;
    std::vector<BarFrame> frames;
    std::vector<std::pair<Bar*, BodyEntry*>> parts;
    {
        std::lock_guard lock(storeLock_);
        for (auto& [key, entry] : bars_.Entries()) {
            BarFrame frame;
            frame.startX = entry->x;
            frame.startY = entry->y;
            frame.headerX = entry->headerX;
            frame.headerY = entry->headerY;
            frame.headerWidth = entry->headerWidth;
            frame.headerHeight = entry->headerHeight;
            frame.expanded = entry->expanded;
            // A bar without a current body still takes part, as its header must move with the bars
            // above it.
            BodyEntry* body = entry->bodies.Current();
            if (body) {
                frame.hasBody = true;
                frame.fullWidth = body->body->FullWidth();
                frame.fullHeight = body->body->FullHeight();
                frame.bodyWidth = body->width;
                frame.bodyHeight = body->height;
                frame.bodyX = body->x;
                frame.bodyY = body->y;
            }
            frames.push_back(frame);
            parts.emplace_back(entry.get(), body);
        }
    }
    // The step is computed on the copies, so the store stays available to other threads meanwhile.
    const bool moved = AnimationPass(frames, step);
    ++passes_;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const BarFrame& frame = frames[i];
        auto [entry, body] = parts[i];
        ::SetWindowPos(entry->header->GetSafeHwnd(), nullptr, frame.headerX, frame.headerY, 0, 0,
            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (body) {
            ::SetWindowPos(body->body->GetSafeHwnd(), nullptr, frame.bodyX, frame.bodyY, frame.bodyWidth,
                frame.bodyHeight, SWP_NOZORDER | SWP_NOACTIVATE);
            if (frame.hideBody)
                ::ShowWindow(body->body->GetSafeHwnd(), SW_HIDE);
        }
        // The new geometry is stored only after the windows have moved, and the next pass starts
        // from it.
        std::lock_guard lock(storeLock_);
        entry->headerX = frame.headerX;
        entry->headerY = frame.headerY;
        if (body) {
            body->x = frame.bodyX;
            body->y = frame.bodyY;
            body->width = frame.bodyWidth;
            body->height = frame.bodyHeight;
        }
    }
    return moved;
}

void CProtectionStatusBarList::RunAnimation(int mode, unsigned bar, int step)
{
    unsigned chosen = bar;
    // Mode 1 ignores the given bar and works on the one that is current when the thread starts
    // running.
    if (mode == 1) {
        std::lock_guard lock(storeLock_);
        chosen = bars_.CurrentKey();
    }
    ExpandOnly(chosen);
    // The last pass is one that finds nothing to move; its false result ends the loop.
    while (!stopping_ && RunPass(step))
        std::this_thread::sleep_for(kPassPause);
    // The owner and all its children are repainted once at the end. This is left out while the
    // list is stopping, when the windows are about to be destroyed.
    if (owner_ && !stopping_)
        ::RedrawWindow(owner_->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

}  // namespace KorvelAV::Status
