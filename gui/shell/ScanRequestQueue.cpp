#include "gui/shell/ScanRequestQueue.h"

#include "gui/connections/CollectionMirror.h"
#include "platform/ui/ui.h"

namespace KorvelAV::Shell {

CScanRequestQueue::CScanRequestQueue(Gui::CRpcProxy& core) : core_(core) { }

void CScanRequestQueue::SetTarget(HWND window, UINT message)
{
    std::lock_guard lock(mutex_);
    target_ = window;
    message_ = message;
}

void CScanRequestQueue::Queue(CScanRequest request)
{
    HWND target;
    UINT message;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        target = target_;
        message = message_;
    }
    if (target != nullptr && message != 0)
        PostMessage(target, message, 0, 0);
}

void CScanRequestQueue::Push(
    std::int32_t kind, const std::vector<std::string>* paths, const std::map<std::int64_t, Action>* actions)
{
    CScanRequest request;
    request.kind = kind;
    if (paths)
        request.paths = *paths;
    if (actions)
        request.actions = *actions;
    request.flag = 1;
    Queue(std::move(request));
}

void CScanRequestQueue::PushKind(std::int32_t kind)
{
    CScanRequest request;
    request.kind = kind;
    Queue(std::move(request));
}

bool CScanRequestQueue::Pop(CScanRequest& request)
{
    std::lock_guard lock(mutex_);
    if (requests_.empty())
        return false;
    request = std::move(requests_.front());
    requests_.pop_front();
    return true;
}

std::int64_t CScanRequestQueue::Execute(const CScanRequest& request)
{
    const std::int64_t parent = GetCurrentTask();
    std::int64_t task = 0;
    const bool created = Gui::Answered(core_, [&](ServiceRpcClient& c) {
        switch (request.kind) {
        case kQuickScan:
            task = c.CreateQuickScanner();
            break;
        case kFullScan:
            task = c.CreateFullScanner();
            break;
        case kCustomScan:
            task = c.CreateCustomScanner(request.paths);
            break;
        case kActionRun:
            task = c.CreateActionPerformer(request.actions, parent);
            break;
        default:
            task = 0;
        }
    });
    if (!created || task <= 0)
        return 0;
    if (!Gui::Answered(core_, [&](ServiceRpcClient& c) { c.StartTask(task); }))
        return 0;
    SetCurrentTask(task);
    return task;
}

std::int64_t CScanRequestQueue::GetCurrentTask() const
{
    std::lock_guard lock(mutex_);
    return currentTask_;
}

void CScanRequestQueue::SetCurrentTask(std::int64_t task)
{
    std::lock_guard lock(mutex_);
    currentTask_ = task;
}

template <class Call>
void CScanRequestQueue::OnCurrent(Call&& call)
{
    // The call runs outside the queue's lock, under the proxy's own.
    const std::int64_t task = GetCurrentTask();
    if (task != 0)
        Gui::Answered(core_, [&](ServiceRpcClient& c) { call(c, task); });
}

void CScanRequestQueue::StopCurrent()
{
    OnCurrent([](ServiceRpcClient& c, std::int64_t task) { c.StopTask(task); });
}

void CScanRequestQueue::PauseCurrent()
{
    OnCurrent([](ServiceRpcClient& c, std::int64_t task) { c.PauseTask(task); });
}

void CScanRequestQueue::ResumeCurrent()
{
    OnCurrent([](ServiceRpcClient& c, std::int64_t task) { c.ResumeTask(task); });
}

bool CScanRequestQueue::IsCurrentRunning()
{
    const std::int64_t task = GetCurrentTask();
    if (task == 0)
        return false;
    TaskInfo info;
    if (!Gui::Answered(core_, [&](ServiceRpcClient& c) { c.GetTaskInfo(info, task); }))
        return false;
    return static_cast<std::uint32_t>(info.state) != 0;
}

}  // namespace KorvelAV::Shell
