#pragma once

// The data of a device event as the service receives it: a device-interface broadcast record
// (size word, device type, a reserved word, the interface class, then the interface name with a
// terminating zero). For a volume the name is its block device number, "MAJOR:MINOR".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace Autorun
