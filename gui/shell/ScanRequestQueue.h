// The one queue through which every on-demand and scheduled scan of the interface program
// starts. Producers push from any thread; each push posts the notification message to the
// target window, whose handler pops the request on the interface thread and executes it against
// the core service. The queue remembers the last task it started, so the pages can stop, pause,
// resume and query the current scan without knowing its identifier.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gui/connections/RpcProxy.h"
#include "gui/scheduler/ScanRunningSeam.h"
#include "platform/ui/types.h"

namespace KorvelAV::Shell {

// Scan kinds.
inline constexpr std::int32_t kQuickScan = 0;
inline constexpr std::int32_t kFullScan = 1;
inline constexpr std::int32_t kCustomScan = 2;
inline constexpr std::int32_t kActionRun = 3;

// The main window's message for a queued request.
inline constexpr UINT kScanRequestMessage = 1628;

struct CScanRequest {
    std::int32_t kind = 0;
    std::vector<std::string> paths;  // of a custom scan
    std::map<std::int64_t, Action> actions;  // of an action run
    std::uint8_t flag = 0;  // 1 pushed with Push, 0 with PushKind
};

class CScanRequestQueue : public ScanRunningSeam {
public:
    explicit CScanRequestQueue(Gui::CRpcProxy& core);

    void SetTarget(HWND window, UINT message);
    // Queues a request (absent parts empty) and posts the notification message.
    void Push(std::int32_t kind, const std::vector<std::string>* paths = nullptr,
        const std::map<std::int64_t, Action>* actions = nullptr);
    // The same with a bare kind, as the scheduler pushes its scans.
    void PushKind(std::int32_t kind);
    // Takes the oldest request; false when there is none.
    bool Pop(CScanRequest& request);

    // Creates and starts the task of the request; its identifier, which becomes the current
    // task, or 0 when the service refused or could not be reached (the current task is kept).
    std::int64_t Execute(const CScanRequest& request);

    std::int64_t GetCurrentTask() const;
    void SetCurrentTask(std::int64_t task);
    // Act on the current task when there is one; a refusal is swallowed.
    void StopCurrent();
    void PauseCurrent();
    void ResumeCurrent();
    // Whether the current task still runs (the first word of its information is not 0).
    bool IsCurrentRunning() override;

private:
    void Queue(CScanRequest request);
    template <class Call>
    void OnCurrent(Call&& call);

    Gui::CRpcProxy& core_;
    HWND target_ = nullptr;
    UINT message_ = 0;
    mutable std::mutex mutex_;
    std::deque<CScanRequest> requests_;
    std::int64_t currentTask_ = 0;
};

}  // namespace KorvelAV::Shell
