#pragma once

// What the device notifications learn about a volume: where it is mounted, its serial number
// and label (from the file system's UUID and label) and its size.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/devices.h"

namespace Autorun {

struct VolumeInformation {
    uint32_t serial = 0;
    std::string label;
};

using Platform::Devices::VolumeSpace;

// The volume facilities of the machine, replaceable in tests.
struct VolumeSystem {
    std::function<std::vector<Platform::Devices::Mount>()> mounts;
    std::function<bool(const std::string& path, VolumeInformation&)> information;
    std::function<bool(const std::string& path, VolumeSpace&)> space;

    static VolumeSystem Machine();
};

// The low 32 bits of the UUID's hex digits: the serial of FAT ("ABCD-1234") and NTFS volumes.
uint32_t SerialFromUuid(std::string_view uuid);

// CRC-32 (polynomial 0x04C11DB7, initial 0, not reflected, no final XOR) of the total and the
// available byte counts, each as 64-bit little-endian: the id of a volume without a serial.
uint32_t SizeChecksum(uint64_t total, uint64_t available);

}  // namespace Autorun
