/*
 * Builds and parses the byte record that carries a volume's name in a device event, and turns
 * mount arrivals into such events. The registrar's watcher passes each arriving name through the
 * builder to the delivery callback, while the parser takes an untrusted buffer back to a name, so
 * both must keep to the same layout.
 */
#include "ovrcorp/Autorun/DeviceEvent.h"

#include <cstring>

namespace Autorun {
namespace {

// Three 4-byte words and the class id make 28 bytes, so the name "8:1" with its zero gives a
// record of 32.
constexpr size_t kHeaderSize = 12 + 16;
// The volume interface class {53F5630D-B6BF-11D0-94F2-00A0C91EFB8B}, in its stored byte order.
constexpr uint8_t kVolumeClass[16]
    = {0x0D, 0x63, 0xF5, 0x53, 0xBF, 0xB6, 0xD0, 0x11, 0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B};
constexpr size_t kMaxName = 4096;

void PutWord(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetWord(const uint8_t* data)
{
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}

}  // namespace

std::vector<uint8_t> MakeVolumeInterfaceEvent(const std::string& name)
{
    std::vector<uint8_t> out(kHeaderSize + name.size() + 1, 0);
    PutWord(out, 0, static_cast<uint32_t>(out.size()));
    PutWord(out, 4, kDeviceTypeInterface);
    std::memcpy(out.data() + 12, kVolumeClass, sizeof kVolumeClass);
    std::memcpy(out.data() + kHeaderSize, name.data(), name.size());
    return out;
}

std::optional<std::string> DeviceInterfaceName(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size < kHeaderSize + 1)
        return std::nullopt;
    uint32_t declared = GetWord(bytes);
    // The declared size may be smaller than the buffer, and bytes past it are ignored, but a
    // larger one is refused because the name would be read beyond the data.
    if (declared < kHeaderSize + 1 || declared > size || GetWord(bytes + 4) != kDeviceTypeInterface)
        return std::nullopt;
    const char* name = reinterpret_cast<const char*>(bytes + kHeaderSize);
    size_t room = std::min<size_t>(declared - kHeaderSize, kMaxName);
    size_t length = ::strnlen(name, room);
    if (length == room)
        return std::nullopt;  // no terminator inside the record
    return std::string(name, length);
}

std::function<std::shared_ptr<void>()> MountWatchRegistrar(
    DeviceEventDelivery deliver, Platform::Devices::MountWatcher::MountReader reader)
{
    return [deliver = std::move(deliver), reader = std::move(reader)]() -> std::shared_ptr<void> {
        // Copies the callbacks instead of moving them, so the registrar can be called again.
        auto watcher = std::make_shared<Platform::Devices::MountWatcher>(
            [deliver](const std::string& name) { deliver(kDeviceArrival, MakeVolumeInterfaceEvent(name)); }, reader);
        if (!watcher->Start())
            return nullptr;
        return watcher;
    };
}

}  // namespace Autorun
