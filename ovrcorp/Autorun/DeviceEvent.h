#pragma once

// The data of a device event as the service receives it: a device-interface broadcast record
// (size word, device type, a reserved word, the interface class, then the interface name with a
// terminating zero). For a volume the name is its block device number, "MAJOR:MINOR".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/mount_watcher.h"

namespace Autorun {

constexpr uint32_t kControlDeviceEvent = 11;
constexpr uint32_t kDeviceArrival = 0x8000;
constexpr uint32_t kDeviceRemoveComplete = 0x8004;
constexpr uint32_t kDeviceTypeInterface = 5;

// The record for a volume interface of the given name.
std::vector<uint8_t> MakeVolumeInterfaceEvent(const std::string& name);
// The interface name of a device-interface record; nothing when the data is not one, or its
// sizes do not fit the buffer.
std::optional<std::string> DeviceInterfaceName(const void* data, size_t size);

// Hands a device event (its type and data) on, as the service manager would.
using DeviceEventDelivery = std::function<void(uint32_t eventType, const std::vector<uint8_t>& data)>;

// Registration for device events (DevNotifyWrapper::SetRecipient): each call starts a mount-table
// watch that hands each arrival to deliver as a volume interface event, and keeps it while the
// result is held; null when it fails.
std::function<std::shared_ptr<void>()> MountWatchRegistrar(
    DeviceEventDelivery deliver,
    Platform::Devices::MountWatcher::MountReader reader = [] { return Platform::Devices::ReadMounts(); });

}  // namespace Autorun
