#include "gui/shell/TrayIcon.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/proc/processes.h"
#include "platform/shell/tray.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"

namespace KorvelAV::Shell {
namespace {

// Asks the tray thread to start or stop its timers as the flags now say (timers belong to the
// thread of their window).
constexpr UINT kApplyTimersMessage = WM_APP + 0x141;

UINT TaskbarCreatedMessage()
{
    static const UINT message = RegisterWindowMessage("TaskbarCreated");
    return message;
}

// Copies at most `limit` bytes of `text` into `tip`, not splitting a UTF-8 sequence.
void CopyTip(char (&tip)[64], const std::string& text, std::size_t limit)
{
    std::size_t n = std::min({text.size(), limit, std::strlen(text.c_str())});
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memset(tip, 0, sizeof tip);
    std::memcpy(tip, text.data(), n);
}

}  // namespace

std::vector<CwapTrayIcon::IconSet> CwapTrayIcon::DefaultIconSets()
{
    return {{500, 2}, {421, 10}, {401, 8}, {2841, 9}};
}

HICON CwapTrayIcon::LoadProgramIcon(UINT id) { return LoadIcon(GetModuleHandle(nullptr), MAKEINTRESOURCE(id)); }

CwapTrayIcon::CwapTrayIcon(IconLoader loader, std::vector<IconSet> sets)
    : loader_(std::move(loader)), sets_(std::move(sets))
{
}

CwapTrayIcon::~CwapTrayIcon()
{
    {
        std::lock_guard guard(lock_);
        if (window_)
            Show(nullptr);
    }
    if (thread_.joinable()) {
        PostThreadMessage(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    states_.clear();
    for (HICON icon : icons_)
        if (icon)
            DestroyIcon(icon);
}

void CwapTrayIcon::Init()
{
    std::unique_lock guard(lock_);
    if (thread_.joinable())
        return;
    for (const IconSet& set : sets_)
        if (set.firstIcon == 0 || set.count == 0)
            throw std::runtime_error("CwapTrayIcon::Init - Internal error!");
    for (IconSet& set : sets_) {
        set.firstPosition = static_cast<UINT>(icons_.size());
        for (UINT k = 0; k < set.count; ++k)
            icons_.push_back(loader_ ? loader_(set.firstIcon + k) : nullptr);
    }
    current_ = nullptr;
    lastId_ = 0;
    target_ = 0;
    guard.unlock();
    std::promise<void> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, &started] { Run(started); });
    ready.wait();
}

void CwapTrayIcon::Run(std::promise<void>& started)
{
    HWND hwnd = CreateWindowEx(0, "Button", "wapTrayIcon", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    {
        std::lock_guard guard(lock_);
        notifyMessage_ = RegisterWindowMessage("wapShellNotify");
        threadId_ = GetCurrentThreadId();
        if (hwnd) {
            SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CwapTrayIcon::WindowProc));
        }
        window_ = hwnd;
    }
    TaskbarCreatedMessage();
    started.set_value();
    if (!hwnd)
        return;
    MSG msg;
    // A WM_QUIT posted to the thread arrives as a message of its own.
    while (GetMessage(&msg, nullptr, 0, 0) > 0 && msg.message != WM_QUIT)
        DispatchMessage(&msg);
    std::lock_guard guard(lock_);
    KillTimer(hwnd, kAnimationTimer);
    KillTimer(hwnd, kOwnerTimer);
    animationTimerOn_ = ownerTimerOn_ = false;
    window_ = nullptr;
    DestroyWindow(hwnd);
}

LRESULT CwapTrayIcon::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CwapTrayIcon*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (!self)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    if (msg == self->notifyMessage_ && msg != 0) {
        UINT message = 0;
        switch (static_cast<UINT>(lParam)) {
        case WM_LBUTTONDBLCLK:
            message = kDoubleClickMessage;
            break;
        case WM_RBUTTONUP:
            message = kRightButtonUpMessage;
            break;
        case NIN_BALLOONUSERCLICK:
            message = kBalloonClickMessage;
            break;
        default:
            break;
        }
        const DWORD target = self->target_;
        if (message && target)
            PostThreadMessage(target, message, 0, 0);
        return 0;
    }
    if (msg == TaskbarCreatedMessage()) {
        self->Restarted();
        return 0;
    }
    if (msg == kApplyTimersMessage) {
        self->ApplyTimers();
        return 0;
    }
    if (msg == WM_TIMER && wParam == kAnimationTimer) {
        self->AnimationStep();
        return 0;
    }
    if (msg == WM_TIMER && wParam == kOwnerTimer) {
        self->OwnerCheck();
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// ---- states ----

std::uint32_t CwapTrayIcon::AddState(std::uint32_t iconSet, const std::string& text, pid_t owner)
{
    std::lock_guard guard(lock_);
    if (iconSet >= sets_.size())
        return 0;
    auto state = std::make_unique<State>();
    CopyTip(state->tip, text, kAddedTipLength);
    state->iconSet = iconSet;
    state->owner = owner;
    state->id = lastId_ + 1 == 0 ? 1 : lastId_ + 1;
    lastId_ = state->id;
    State* entry = state.get();
    states_.push_back(std::move(state));
    if (!current_ || current_->iconSet <= iconSet)
        Show(entry);
    return entry->id;
}

std::uint32_t CwapTrayIcon::RemoveState(std::uint32_t iconSet, std::uint32_t id)
{
    std::lock_guard guard(lock_);
    return RemoveStateLocked(iconSet, id);
}

std::uint32_t CwapTrayIcon::RemoveStateLocked(std::uint32_t iconSet, std::uint32_t id)
{
    auto removed = [&](const State* s) { return id == 0 ? s->iconSet == iconSet : s->id == id; };
    if (current_ && removed(current_)) {
        State* candidate = nullptr;
        for (auto it = states_.rbegin(); it != states_.rend(); ++it) {
            State* s = it->get();
            if (removed(s))
                continue;
            if (!candidate || s->iconSet > candidate->iconSet)
                candidate = s;
        }
        Show(candidate);
    }
    if (id == 0) {
        std::erase_if(states_, [&](const std::unique_ptr<State>& s) { return s->iconSet == iconSet; });
    } else {
        for (auto it = states_.rbegin(); it != states_.rend(); ++it)
            if ((*it)->id == id) {
                states_.erase(std::next(it).base());
                break;
            }
    }
    return current_ ? current_->id : 0;
}

void CwapTrayIcon::RemoveOwnerStates(std::uint32_t iconSet, pid_t owner)
{
    std::lock_guard guard(lock_);
    std::erase_if(states_, [&](const std::unique_ptr<State>& s) {
        return s.get() != current_ && s->iconSet == iconSet && s->owner == owner;
    });
    if (current_ && current_->iconSet == iconSet && current_->owner == owner)
        RemoveStateLocked(iconSet, current_->id);
}

void CwapTrayIcon::SetStateText(std::uint32_t id, const std::string& text)
{
    std::lock_guard guard(lock_);
    auto it = std::find_if(states_.begin(), states_.end(), [&](const std::unique_ptr<State>& s) { return s->id == id; });
    if (it == states_.end())
        return;
    State* state = it->get();
    if (state != current_) {
        CopyTip(state->tip, text, kChangedTipLength);
        return;
    }
    SetBlinking(false);
    CopyTip(state->tip, text, kChangedTipLength);
    NOTIFYICONDATA data;
    data.hWnd = window_;
    data.uID = kIconId;
    data.uFlags = NIF_TIP;
    std::memcpy(data.szTip, state->tip, sizeof state->tip);
    Shell_NotifyIcon(NIM_MODIFY, &data);
    SetBlinking(true);
}

void CwapTrayIcon::SetNotifyTarget(DWORD threadId) { target_ = threadId; }

void CwapTrayIcon::SetBaseVariant(int variant)
{
    std::lock_guard guard(lock_);
    baseVariant_ = variant ? 1 : 0;
}

std::uint32_t CwapTrayIcon::CurrentStateId() const
{
    std::lock_guard guard(lock_);
    return current_ ? current_->id : 0;
}

std::uint32_t CwapTrayIcon::CurrentIconSet() const
{
    std::lock_guard guard(lock_);
    return current_ ? current_->iconSet : 0;
}

std::size_t CwapTrayIcon::IconPosition() const
{
    std::lock_guard guard(lock_);
    return position_;
}

void CwapTrayIcon::SetLastId(std::uint32_t id)
{
    std::lock_guard guard(lock_);
    lastId_ = id;
}

// ---- the icon ----

void CwapTrayIcon::Show(State* next)
{
    if (next) {
        NOTIFYICONDATA data;
        data.hWnd = window_;
        data.uID = kIconId;
        data.uFlags = NIF_TIP;
        std::memcpy(data.szTip, next->tip, sizeof next->tip);
        if (current_ && current_->owner)
            SetOwnerTimer(false);
        const IconSet& set = sets_[next->iconSet];
        // An icon that is added anew carries its picture even when the set stays.
        if (!current_ || current_->iconSet != next->iconSet || !added_) {
            SetBlinking(false);
            data.uFlags |= NIF_ICON;
            position_ = set.firstPosition;
            const std::size_t shown = position_ + (next->iconSet == 0 ? baseVariant_ : 0);
            data.hIcon = shown < icons_.size() ? icons_[shown] : nullptr;
        }
        if (added_) {
            Shell_NotifyIcon(NIM_MODIFY, &data);
        } else {
            data.uFlags |= NIF_MESSAGE;
            data.uCallbackMessage = notifyMessage_;
            added_ = Shell_NotifyIcon(NIM_ADD, &data) != FALSE;
        }
        current_ = next;
        if (set.count > 1)
            SetBlinking(true);
        if (next->owner)
            SetOwnerTimer(true);
    } else if (current_) {
        if (current_->owner)
            SetOwnerTimer(false);
        if (sets_[current_->iconSet].count > 1)
            SetBlinking(false);
        NOTIFYICONDATA data;
        data.hWnd = window_;
        data.uID = kIconId;
        Shell_NotifyIcon(NIM_DELETE, &data);
        added_ = false;
        current_ = nullptr;
    }
}

void CwapTrayIcon::SetBlinking(bool on)
{
    if (blinking_ == on)
        return;
    blinking_ = on;
    if (window_)
        PostMessage(window_, kApplyTimersMessage, 0, 0);
}

void CwapTrayIcon::SetOwnerTimer(bool on)
{
    if (ownerTimer_ == on)
        return;
    ownerTimer_ = on;
    if (window_)
        PostMessage(window_, kApplyTimersMessage, 0, 0);
}

void CwapTrayIcon::ApplyTimers()
{
    std::lock_guard guard(lock_);
    if (blinking_ != animationTimerOn_) {
        if (blinking_)
            SetTimer(window_, kAnimationTimer, kAnimationMs, nullptr);
        else
            KillTimer(window_, kAnimationTimer);
        animationTimerOn_ = blinking_;
    }
    if (ownerTimer_ != ownerTimerOn_) {
        if (ownerTimer_)
            SetTimer(window_, kOwnerTimer, kOwnerCheckMs, nullptr);
        else
            KillTimer(window_, kOwnerTimer);
        ownerTimerOn_ = ownerTimer_;
    }
}

void CwapTrayIcon::AnimationStep()
{
    std::lock_guard guard(lock_);
    if (!current_) {
        SetBlinking(false);
        return;
    }
    const IconSet& set = sets_[current_->iconSet];
    if (current_->iconSet != 0) {
        ++position_;
        if (position_ >= set.firstPosition + set.count)
            position_ = set.firstPosition;
    } else {
        position_ = static_cast<std::size_t>(baseVariant_);
    }
    NOTIFYICONDATA data;
    data.hWnd = window_;
    data.uID = kIconId;
    data.uFlags = NIF_ICON;
    data.hIcon = position_ < icons_.size() ? icons_[position_] : nullptr;
    Shell_NotifyIcon(NIM_MODIFY, &data);
}

void CwapTrayIcon::OwnerCheck()
{
    std::lock_guard guard(lock_);
    if (!current_) {
        SetOwnerTimer(false);
        return;
    }
    if (current_->owner && !platform::proc::ProcessRunning(current_->owner))
        RemoveOwnerStates(current_->iconSet, current_->owner);
}

void CwapTrayIcon::Restarted()
{
    std::lock_guard guard(lock_);
    SetOwnerTimer(false);
    SetBlinking(false);
    State* state = current_;
    current_ = nullptr;
    added_ = false;
    Show(state);
}

}  // namespace KorvelAV::Shell
