// The interface program's notification-area icon. Parts of the program push states (an icon
// set and a tip) and pop them; the state with the highest icon set is shown, the newest among
// equals. A tray thread owns a hidden window that holds the icon, animates the shown set every
// 100 ms, checks every 5 s that the owner process of the shown state still runs, adds the icon
// again when the tray host restarts, and turns mouse events on the icon into thread messages
// for the target thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/types.h"

namespace KorvelAV::Shell {

class CwapTrayIcon {
public:
    struct IconSet {
        UINT firstIcon;  // resource id of the first icon; the others follow
        UINT count;
        UINT firstPosition = 0;  // filled when the icons are loaded
    };
    // Sets 0 (base, two variants), 1 (update), 2 (scan), 3 (start-up and alerts).
    static std::vector<IconSet> DefaultIconSets();
    // An icon by resource id; the program's (the skin's, while its resource hooks are in).
    using IconLoader = std::function<HICON(UINT id)>;
    static HICON LoadProgramIcon(UINT id);

    static constexpr UINT kIconId = 5148;
    static constexpr UINT_PTR kAnimationTimer = 3439;
    static constexpr UINT_PTR kOwnerTimer = 3440;
    static constexpr UINT kAnimationMs = 100;
    static constexpr UINT kOwnerCheckMs = 5000;
    // Thread messages to the target thread.
    static constexpr UINT kDoubleClickMessage = 0x658;
    static constexpr UINT kRightButtonUpMessage = 0x659;
    static constexpr UINT kBalloonClickMessage = 0x65A;
    // Tip lengths kept when a state is added and when its text changes.
    static constexpr std::size_t kAddedTipLength = 62;
    static constexpr std::size_t kChangedTipLength = 63;

    explicit CwapTrayIcon(IconLoader loader = LoadProgramIcon, std::vector<IconSet> sets = DefaultIconSets());
    // Deletes the icon, ends the tray thread and waits for it, frees the states and icons.
    ~CwapTrayIcon();
    CwapTrayIcon(const CwapTrayIcon&) = delete;
    CwapTrayIcon& operator=(const CwapTrayIcon&) = delete;

    // Checks the icon-set table (std::runtime_error "CwapTrayIcon::Init - Internal error!" for a
    // row without a first icon or count), loads the icons and starts the tray thread, returning
    // once its window exists.
    void Init();

    // A new state of `iconSet` (0 to 3) with `text` (cut to 62 bytes); `owner` is a process
    // whose end removes the state (0: none). Returns the state's id.
    std::uint32_t AddState(std::uint32_t iconSet, const std::string& text, pid_t owner = 0);
    // Id 0 removes every state of the set, another id the state with that id. Returns the id of
    // the state shown afterwards, 0 for none.
    std::uint32_t RemoveState(std::uint32_t iconSet, std::uint32_t id);
    void RemoveOwnerStates(std::uint32_t iconSet, pid_t owner);
    // The state's tip, cut to 63 bytes.
    void SetStateText(std::uint32_t id, const std::string& text);
    // The thread that receives the mouse messages; 0: nobody.
    void SetNotifyTarget(DWORD threadId);
    // Which of the two icons of set 0 is shown (0 or 1).
    void SetBaseVariant(int variant);

    // What is shown now, for the views and tests.
    std::uint32_t CurrentStateId() const;
    std::uint32_t CurrentIconSet() const;
    // The position of the shown icon in the icon vector.
    std::size_t IconPosition() const;
    HWND Window() const { return window_; }
    // Whether the tray thread runs the animation and owner timers now.
    bool AnimationTimerRunning() const { return animationTimerOn_; }
    bool OwnerTimerRunning() const { return ownerTimerOn_; }
    // The id counter, so a test can bring it near its end.
    void SetLastId(std::uint32_t id);

private:
    struct State {
        char tip[64] = {};
        std::uint32_t iconSet = 0;
        std::uint32_t id = 0;
        pid_t owner = 0;
    };

    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void Run(std::promise<void>& started);
    void Show(State* next);
    void SetBlinking(bool on);
    void SetOwnerTimer(bool on);
    void ApplyTimers();
    void AnimationStep();
    void OwnerCheck();
    void Restarted();
    std::uint32_t RemoveStateLocked(std::uint32_t iconSet, std::uint32_t id);

    mutable std::recursive_mutex lock_;
    IconLoader loader_;
    std::vector<IconSet> sets_;
    std::vector<HICON> icons_;
    std::vector<std::unique_ptr<State>> states_;
    State* current_ = nullptr;
    std::uint32_t lastId_ = 0;
    std::size_t position_ = 0;
    int baseVariant_ = 0;
    bool added_ = false;
    bool blinking_ = false;
    bool ownerTimer_ = false;
    std::atomic<bool> animationTimerOn_ {false};
    std::atomic<bool> ownerTimerOn_ {false};
    UINT notifyMessage_ = 0;
    std::atomic<DWORD> target_ {0};
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    std::thread thread_;
};

}  // namespace KorvelAV::Shell
