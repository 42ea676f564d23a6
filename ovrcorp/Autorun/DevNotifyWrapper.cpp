#include "ovrcorp/Autorun/DevNotifyWrapper.h"

#include <condition_variable>
#include <list>
#include <system_error>
#include <thread>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "ovrcorp/Autorun/AutorunInf.h"
#include "ovrcorp/Autorun/DeviceEvent.h"

namespace Autorun {
namespace {

log4cplus::Logger& Log()
{
    static log4cplus::Logger logger = log4cplus::Logger::getInstance("main");
    return logger;
}

// Stands in when the engine gives no scanner: programs cannot be judged, so none is condemned.
struct NoScanner : AvCore::IScanner {
    bool ScanFile(const std::string&, AvCore::Threat*) override { return true; }
};

int32_t Mebibytes(uint64_t bytes) { return static_cast<int32_t>(static_cast<uint32_t>(bytes >> 20)); }

}  // namespace

struct DevNotifyWrapper::State {
    VolumeSystem volumes;

    std::mutex scannerLock;  // the scanner serves one user at a time
    std::shared_ptr<AvCore::IScanner> scanner;

    std::mutex queueLock;
    std::list<DeviceChange> pending;
    std::map<int32_t, DeviceChange> known;

    std::mutex checksLock;
    std::condition_variable checksDone;
    int checksRunning = 0;

    void Queue(DeviceChange change)
    {
        std::lock_guard guard(queueLock);
        for (const auto& waiting : pending)
            if (waiting.deviceId == change.deviceId)
                return;
        pending.push_back(std::move(change));
    }
};

DevNotifyWrapper::DevNotifyWrapper(
    ScannerFactory scanners, AutorunModeSetting setting, std::shared_ptr<AutorunPolicy> policy, VolumeSystem volumes)
    : state_(std::make_shared<State>()), policy_(std::move(policy))
{
    LOG4CPLUS_DEBUG(Log(), "DevNotifyWrapper::DevNotifyWrapper");
    state_->volumes = std::move(volumes);
    state_->scanner = scanners ? scanners() : nullptr;
    if (!state_->scanner) {
        LOG4CPLUS_ERROR(Log(), "DevNotifyWrapper : no engine scanner, volume programs are not checked");
        state_->scanner = std::make_shared<NoScanner>();
    }
    if (setting.read)
        SetAutorunMode(setting.read());
    if (setting.subscribe)
        settingConnection_ = setting.subscribe([this](int32_t mode) { SetAutorunMode(mode); });
}

DevNotifyWrapper::~DevNotifyWrapper()
{
    settingConnection_.disconnect();
    // End the registration first: its events call into this wrapper.
    std::shared_ptr<void> registration;
    {
        std::lock_guard guard(registrationLock_);
        registration = std::move(registration_);
        registrar_ = nullptr;
    }
    registration.reset();
    checks_.JoinAll();
    LOG4CPLUS_DEBUG(Log(), "DevNotifyWrapper::~DevNotifyWrapper");
}

void DevNotifyWrapper::SetRecipient(Registrar registrar)
{
    std::lock_guard guard(registrationLock_);
    registrar_ = std::move(registrar);
}

void DevNotifyWrapper::RegisterNotification()
{
    std::lock_guard guard(registrationLock_);
    if (!registration_ && registrar_)
        registration_ = registrar_();
}

bool DevNotifyWrapper::OnServiceControl(uint32_t control, uint32_t eventType, const void* eventData, size_t eventSize)
{
    if (control != kControlDeviceEvent || eventType != kDeviceArrival)
        return false;
    auto name = DeviceInterfaceName(eventData, eventSize);
    int32_t mode = GetAutorunMode();
    if (!name || (mode != 1 && mode != 2))
        return false;

    std::string path;
    try {
        path = Platform::Devices::DrivePath(state_->volumes.mounts(), *name);
    } catch (const std::exception&) {
        LOG4CPLUS_ERROR(Log(), "Device notify error. Cannot get handle to device information");
        return false;
    }
    if (path.empty())
        return false;

    {
        std::lock_guard guard(state_->checksLock);
        ++state_->checksRunning;
    }
    try {
        checks_.Start([state = state_, path] { CheckVolume(state, path); });
    } catch (const std::system_error& e) {
        LOG4CPLUS_ERROR(Log(), "DevNotifyWrapper : cannot start the volume check : " << e.what());
        std::lock_guard guard(state_->checksLock);
        --state_->checksRunning;
        state_->checksDone.notify_all();
    }
    return false;
}

void DevNotifyWrapper::CheckVolume(const std::shared_ptr<State>& state, const std::string& path)
{
    try {
        DeviceChange change;
        change.deviceName = path;
        VolumeInformation information;
        bool haveInformation = state->volumes.information && state->volumes.information(path, information);
        uint32_t serial = haveInformation ? information.serial : 0;
        if (haveInformation) {
            change.deviceId = static_cast<int32_t>(serial);
            change.deviceLabel = information.label;
        }
        VolumeSpace space;
        if (state->volumes.space && state->volumes.space(path, space)) {
            change.size = Mebibytes(space.total);
            change.available = Mebibytes(space.available);
            if (serial == 0)
                change.deviceId = static_cast<int32_t>(SizeChecksum(space.total, space.available));
        }
        {
            std::lock_guard guard(state->scannerLock);
            AvCore::Threat threat;
            switch (AutorunInf::CheckDevice(path, *state->scanner, threat)) {
            case kNoAutorunFile:
                change.statusMode = 0;
                break;
            case kNoEntries:
            case kNoCommands:
                change.statusMode = 1;
                break;
            case kCommandsClean:
                change.statusMode = 1;
                AutorunInf::GetOpenTarget(path, change.alertStr);
                break;
            case kCommandInfected:
                change.statusMode = 2;
                change.alertStr = threat.name;
                break;
            }
        }
        state->Queue(std::move(change));
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(Log(), "DevNotifyWrapper : volume check of " << path << " failed : " << e.what());
    }
    std::lock_guard guard(state->checksLock);
    --state->checksRunning;
    state->checksDone.notify_all();
}

void DevNotifyWrapper::WaitForChecks() const
{
    std::unique_lock guard(state_->checksLock);
    state_->checksDone.wait(guard, [this] { return state_->checksRunning == 0; });
}

void DevNotifyWrapper::GetDeviceListChanged(DeviceChange& out)
{
    RegisterNotification();
    std::lock_guard guard(state_->queueLock);
    if (state_->pending.empty())
        return;
    out = state_->pending.front();
    state_->known[out.deviceId] = out;
    state_->pending.pop_front();
}

int64_t DevNotifyWrapper::SetAutorunDeviceStatus(int32_t deviceId, DeviceRule rule)
{
    // The record is taken out under the lock; the scan or clean-up runs without it, so arrivals
    // and polls go on meanwhile.
    std::string deviceName;
    {
        std::lock_guard guard(state_->queueLock);
        auto it = state_->known.find(deviceId);
        if (it == state_->known.end())
            return 0;
        deviceName = it->second.deviceName;
        state_->known.erase(it);
    }
    int64_t result = 0;
    if (rule == DEV_RULE_SCAN) {
        result = ScanRequested(deviceName).value_or(0);
    } else if (rule == DEV_RULE_TREAT_AUTORUN) {
        std::lock_guard scanner(state_->scannerLock);
        AutorunInf::CleanDevice(deviceName, *state_->scanner);
    }
    return result;
}

void DevNotifyWrapper::SetAutorunMode(int32_t mode)
{
    {
        std::lock_guard guard(modeLock_);
        mode_ = mode;
    }
    if (!policy_)
        return;
    if (mode >= 0 && mode <= 2) {
        policy_->Save();
        policy_->Apply();
    } else if (mode == 9) {
        policy_->Restore();
    }
}

int32_t DevNotifyWrapper::GetAutorunMode() const
{
    std::lock_guard guard(modeLock_);
    return mode_;
}

}  // namespace Autorun
