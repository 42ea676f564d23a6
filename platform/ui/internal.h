// State shared by the files of the windowing layer. Not for use outside platform/ui.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/clock.h"
#include "platform/ui/region.h"
#include "platform/ui/ui.h"

namespace ui::detail {

struct Queue;

struct WindowClass {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::string menuName;
    bool system = false;
    int windows = 0;
    std::vector<BYTE> extra;
};

// One pending cross-thread send. The sender waits on its own queue until `done`.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    bool notify = false;  // SendNotifyMessage: nobody waits
    bool abandoned = false;  // the sender stopped waiting (SendMessageTimeout)
    std::shared_ptr<Queue> sender;
};

struct Timer {
    std::weak_ptr<Queue> queue;
    // The same queue for comparisons without a lock of the weak pointer; a queue's timers go
    // before it does (OnThreadExit).
    const Queue* owner = nullptr;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    std::uint64_t due = 0;
};

struct Hook {
    HHOOK handle = nullptr;
    int kind = 0;
    HOOKPROC proc = nullptr;
    DWORD thread = 0;  // 0: every thread
};

// Raw mouse input queued for the thread of the window under the pointer; hit testing and
// translation into client or non-client messages happen when the thread retrieves it.
struct InputEvent {
    bool mouse = false;
    UINT message = 0;  // client form for the mouse (WM_MOUSEMOVE, WM_LBUTTONDOWN, ...) or key message
    HWND hwnd = nullptr;
    POINT pt;  // screen
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    bool converted = false;  // `msg` holds the message the thread retrieves
    MSG msg;
};

struct Queue {
    Queue();
    ~Queue();
    // Makes the descriptor readable unless a wake is already pending; the owner's Drain ends it.
    void Wake();
    // Only on the owner's thread, before it looks at the queue's state.
    void Drain();

    DWORD threadId = 0;
    int wakeFd = -1;
    // Set by the first Wake after a Drain: later ones leave the descriptor alone, which saves a
    // write and a wake-up per message while the owner has not looked yet.
    std::atomic<bool> wakePending {false};
    // Guarded by the desktop lock.
    bool alive = true;
    std::deque<MSG> posted;
    std::deque<InputEvent> input;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<std::shared_ptr<SentMessage>> receiving;  // being handled, innermost last
    std::deque<std::function<void()>> tasks;  // from the desktop backend (PostWindowTask)
    bool quit = false;
    int quitCode = 0;
    DWORD lastMessagePos = 0;
    DWORD lastMessageTime = 0;
    BYTE keys[256] = {};  // key state as of the last retrieved keyboard message
    // Windows of this thread that may need painting (an update region, an internal paint or a
    // frame to draw), so retrieval looks at these instead of every window. Entries that no
    // longer need it, or whose window is gone, are dropped when next looked at; those under a
    // hidden window wait in `paintHidden` until a window is shown, hidden or moved to another
    // parent (`Desktop::shownChanges`).
    std::vector<HWND> paintPending;
    std::vector<HWND> paintHidden;
    std::uint64_t paintHiddenAt = 0;  // `shownChanges` when `paintHidden` was last filled
};

struct Window {
    std::uint16_t generation = 0;
    bool used = false;
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> cls;
    std::shared_ptr<Queue> queue;
    DWORD style = 0;
    DWORD exStyle = 0;
    UINT_PTR id = 0;
    LONG_PTR userData = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    std::vector<BYTE> extra;
    std::string text;
    std::map<std::string, HANDLE> props;
    HWND parent = nullptr;  // the desktop for top-level windows
    HWND owner = nullptr;
    bool messageOnly = false;
    std::vector<HWND> children;  // z-order, top first
    RECT rect;  // in the parent's client coordinates (screen for top-level)
    RECT client;  // in window coordinates
    Region update;  // in client coordinates
    bool erase = false;
    bool internalPaint = false;
    bool paintFrame = false;
    bool paintListed = false;  // in its queue's `paintPending` or `paintHidden`
    std::unique_ptr<Region> windowRegion;  // in window coordinates
    bool destroying = false;
    bool redraw = true;
    bool minimized = false;
    bool ncActive = false;  // the caption shows as active (WM_NCACTIVATE)
    bool maximized = false;
    HMENU menu = nullptr;
    BYTE layeredAlpha = 255;
    COLORREF layeredKey = 0;
    DWORD layeredFlags = 0;  // LWA_COLORKEY, LWA_ALPHA
    std::shared_ptr<void> dialog;  // the dialog manager's record
    std::shared_ptr<void> scrollBars;  // the state of WS_HSCROLL and WS_VSCROLL bars
    struct Subclass {
        void* proc = nullptr;
        UINT_PTR id = 0;
        DWORD_PTR data = 0;
    };
    std::vector<Subclass> subclasses;  // innermost first
    WNDPROC subclassOriginal = nullptr;
};

struct Desktop {
    std::recursive_mutex mutex;
    std::vector<std::unique_ptr<Window>> slots;
    std::vector<std::uint16_t> freeSlots;
    std::map<std::string, std::shared_ptr<WindowClass>> classes;  // by upper-case name
    std::map<ATOM, std::shared_ptr<WindowClass>> classAtoms;
    ATOM nextAtom = 0xC000;
    std::map<DWORD, std::weak_ptr<Queue>> queues;
    std::vector<Hook> hooks;
    std::uintptr_t nextHook = 1;
    std::vector<Timer> timers;
    UINT_PTR nextThreadTimer = 1;
    // Counts changes that can put a window under a hidden ancestor on screen: a window shown or
    // hidden, or given another parent.
    std::uint64_t shownChanges = 0;
    HWND desktop = nullptr;
    HWND capture = nullptr;
    HWND focus = nullptr;
    HWND active = nullptr;
    POINT cursor;
    BYTE asyncKeys[256] = {};
    HCURSOR cursorShape = nullptr;
    std::map<std::string, UINT> registeredMessages;
    UINT nextRegisteredMessage = 0xC000;
    // Double clicks and mouse tracking.
    HWND lastClickWindow = nullptr;
    UINT lastClickMessage = 0;
    std::uint64_t lastClickTime = 0;
    POINT lastClickPoint;
    HWND hoverWindow = nullptr;  // the window under the pointer at the last mouse event
    bool hoverNonClient = false;
    HWND trackWindow = nullptr;
    DWORD trackFlags = 0;
    DWORD hoverTime = 400;
    std::uint64_t hoverDue = 0;
    POINT hoverPoint;
    int screenWidth = 1280;
    int screenHeight = 1024;
    RECT workArea {};  // empty: the whole screen
};

Desktop& D();
using Lock = std::unique_lock<std::recursive_mutex>;

// Looks a window up; null for a handle that is stale or was never issued. Needs the lock.
Window* Find(HWND hwnd);
std::shared_ptr<Queue> CurrentQueue();
std::shared_ptr<Clock> UiClock();
// Lists a window whose update region, internal paint or frame paint was just set with its
// queue's windows to paint. Needs the lock.
void NotePaint(Window& w);
// A window's visibility or parent changed. Needs the lock.
inline void NoteShownChange() { ++D().shownChanges; }
// Frees a window and its children without messages (their thread has ended).
void FreeWindowSilently(HWND hwnd);

// Calls a window procedure with the call-window-procedure hooks, as a sent message arrives.
LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallHooks(int kind, int code, WPARAM wParam, LPARAM lParam, bool* any = nullptr);
RECT ScreenRect(const Window& w);  // window rectangle in screen coordinates
POINT ClientOrigin(const Window& w);  // client origin in screen coordinates
HWND TopLevelOf(HWND hwnd);
bool IsDescendant(HWND ancestor, HWND hwnd);
// Window and client rectangles from the style, as the default non-client size computes them.
RECT DefaultClientRect(DWORD style, DWORD exStyle, const RECT& window, bool hasMenu);

HWND HitWindow(POINT screen);
HWND HitWindowBelow(HWND hwnd, POINT screen);
ATOM RegisterSystemClass(const WNDCLASSEX& wc, ATOM fixedAtom);

void RunMoveLoop(HWND hwnd, WPARAM command, POINT start);
LRESULT DefaultHitTest(HWND hwnd, POINT screen);
void OnThreadExit(Queue& queue);

// Registers the built-in classes (dialog, button, static, edit and the other control classes
// dialog templates name by atom) once.
void RegisterSystemClasses();
void RegisterDialogClass();

// Tells the desktop backend, if one is installed, that a top-level window changed (see
// backend.h); does nothing for child windows.
void NotifyBackend(HWND hwnd, unsigned changes);

}  // namespace ui::detail
