#include "ovraux/service/SenderController.h"

#include <exception>
#include <limits>
#include <system_error>

bool UploadProgressCallback(ISenderController* controller, std::int64_t uploadTotal, std::int64_t uploadNow)
{
    if (!controller)
        return true;
    if (controller->IsStopRequested())
        return false;
    controller->SetProgress(static_cast<std::int32_t>(uploadNow), static_cast<std::int32_t>(uploadTotal));
    return true;
}

CSenderController::CSenderController(std::shared_ptr<ISender> sender) : sender_(std::move(sender)) { }

CSenderController::~CSenderController()
{
    stopRequested_ = 1;
    abandoned_ = true;
    if (thread_.joinable()) {
        try {
            thread_.join();
        } catch (const std::system_error&) { }
    }
}

bool CSenderController::Start()
{
    std::lock_guard guard(lock_);
    if (started_.load() == 1 || thread_.joinable())
        return false;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    while (started_.load() != 1)
        std::this_thread::yield();
    return true;
}

void CSenderController::Run()
{
    started_ = 1;
    running_ = 1;
    bool ok = false;
    try {
        ok = sender_ && sender_->Send(*this);
    } catch (const std::exception&) {
        ok = false;
    }
    result_ = !ok ? 3 : IsStopRequested() ? 2 : 1;
    running_ = 0;
}

void CSenderController::Refuse()
{
    std::lock_guard guard(lock_);
    if (started_.load() == 1)
        return;
    started_ = 1;
    result_ = 3;
}

void CSenderController::Stop() { stopRequested_ = 1; }

void CSenderController::GetInfo(SendProgress& info) const
{
    info.bytesSent = sent_.load();
    info.bytesTotal = total_.load();
    info.result = result_.load();
    info.state = running_.load();
}

bool CSenderController::IsStopRequested() { return stopRequested_.load() != 0; }

void CSenderController::SetProgress(std::int32_t sent, std::int32_t total)
{
    sent_ = sent;
    total_ = total;
}

std::int32_t CSenderManager::AddSender(std::shared_ptr<ISender> sender, uid_t owner)
{
    auto controller = std::make_shared<CSenderController>(std::move(sender));
    std::lock_guard guard(lock_);
    // Numbers are never given twice; past the last one no send is taken.
    if (nextId_ == std::numeric_limits<std::int32_t>::max())
        return 0;
    const std::int32_t id = nextId_++;
    controllers_.emplace(id, Entry {std::move(controller), owner});
    return id;
}

std::shared_ptr<CSenderController> CSenderManager::Find(std::int32_t id) const
{
    std::lock_guard guard(lock_);
    const auto found = controllers_.find(id);
    return found == controllers_.end() ? nullptr : found->second.controller;
}

void CSenderManager::SetRunningLimit(std::size_t limit)
{
    std::lock_guard guard(lock_);
    runningLimit_ = limit;
}

bool CSenderManager::StartSending(std::int32_t id)
{
    std::lock_guard starting(startLock_);
    std::shared_ptr<CSenderController> controller;
    bool refused = false;
    {
        std::lock_guard guard(lock_);
        const auto found = controllers_.find(id);
        if (found == controllers_.end())
            return false;
        controller = found->second.controller;
        // Each running send holds a thread and a temporary archive: one user's flood must not
        // take them all.
        const uid_t owner = found->second.owner;
        if (owner != 0) {
            std::size_t running = 0;
            for (const auto& [other, entry] : controllers_)
                if (entry.owner == owner && entry.controller->Running())
                    ++running;
            refused = running >= runningLimit_;
        }
    }
    if (refused) {
        controller->Refuse();
        return false;
    }
    return controller->Start();
}

bool CSenderManager::StopSending(std::int32_t id)
{
    const auto controller = Find(id);
    if (!controller)
        return false;
    controller->Stop();
    return true;
}

bool CSenderManager::GetSenderInfo(std::int32_t id, SendProgress& info) const
{
    const auto controller = Find(id);
    if (!controller)
        return false;
    controller->GetInfo(info);
    return true;
}

void CSenderManager::DestroySender(std::int32_t id)
{
    std::shared_ptr<CSenderController> taken;
    {
        std::lock_guard guard(lock_);
        const auto found = controllers_.find(id);
        if (found == controllers_.end())
            return;
        taken = std::move(found->second.controller);
        controllers_.erase(found);
    }
    // The last reference usually goes here, outside the lock: its wait for the send blocks only
    // this caller.
    taken.reset();
}

std::shared_ptr<ISender> CSenderManager::GetSender(std::int32_t id) const
{
    const auto controller = Find(id);
    return controller ? controller->GetSender() : nullptr;
}
