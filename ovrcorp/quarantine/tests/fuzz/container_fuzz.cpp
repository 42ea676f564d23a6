// libFuzzer target: the container reader and extraction on arbitrary bytes, and the UTF-16
// round trip of arbitrary names.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "ovrcorp/quarantine/Container.h"
#include "ovrcorp/quarantine/Utf16.h"

namespace {

// Extracted objects go to a folder in the working folder the runner starts the target in.
const std::string& OutFolder()
{
    static const std::string folder = [] {
        char name[] = "extract-XXXXXX";
        if (::mkdtemp(name) == nullptr)
            std::abort();
        return std::string(name);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (Quarantine::Utf16ToUtf8(Quarantine::Utf8ToUtf16(bytes)) != bytes)
        std::abort();

    const int fd = ::memfd_create("container", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    Quarantine::UniqueFd file(fd);
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0)
            return 0;
        written += static_cast<size_t>(n);
    }
    try {
        Quarantine::CContainerReader reader(std::move(file), "/q");
        for (size_t i = 0; i <= reader.ObjectCount(); ++i)
            (void)reader.GetObject(i);
        if (reader.ObjectCount() > 0)
            reader.Extract(reader.ObjectCount() - 1, OutFolder() + "/x", true);
    } catch (const Quarantine::QuarantineException&) { }
    return 0;
}
