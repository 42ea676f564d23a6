/*
 * Supplies the machine's volume facilities and the numbers that identify a volume. The table of
 * callbacks reads mounts, information and space from the platform layer, and the information
 * callback reduces the file system's UUID to a serial.
 */
#include "ovrcorp/Autorun/Volumes.h"

#include "common/qcl/VolumeIds.h"

namespace Autorun {
namespace {

bool MachineInformation(const std::string& path, VolumeInformation& info)
{
    Platform::Devices::VolumeInformation found;
    if (!Platform::Devices::MountedVolumeInformation(path, found))
        return false;
    info.serial = SerialFromUuid(found.uuid);
    info.label = std::move(found.label);
    return true;
}

}  // namespace

VolumeSystem VolumeSystem::Machine()
{
    return VolumeSystem {
        [] { return Platform::Devices::ReadMounts(); }, MachineInformation, Platform::Devices::ReadVolumeSpace};
}

uint32_t SerialFromUuid(std::string_view uuid) { return QCL::SerialFromUuid(uuid); }

uint32_t SizeChecksum(uint64_t total, uint64_t available)
{
    uint8_t bytes[16];
    // Shifts fix the byte order whatever the host's: a total of 256 sets only bytes[1] to 1.
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(total >> (8 * i));
        bytes[8 + i] = static_cast<uint8_t>(available >> (8 * i));
    }
    return QCL::Crc32Msb(bytes, sizeof bytes);
}

}  // namespace Autorun
