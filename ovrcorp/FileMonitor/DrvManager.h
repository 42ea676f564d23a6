#pragma once

// Driver set-up as the core service runs it before it connects to the file-system filter: the
// drivers of the list are "installed" in order. Nothing needs installing here, so each step
// logs, on the "ovrdrv" logger, whether the facility the driver stands for is available.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Filemon {

class DrvManager {
public:
    // Kinds 0-2 are the file-system filter, 3-5 the network driver: install, uninstall, check.
    using Entry = std::pair<std::string, int32_t>;

    explicit DrvManager(std::vector<Entry> drivers);
    ~DrvManager();

    // Runs the procedure of each entry; failures are only logged.
    void ProcessDrivers();
    void Clear();

private:
    void Install(const std::string& name, bool fileSystemFilter);
    void Uninstall(const std::string& name);
    void Check(const std::string& name, bool fileSystemFilter);

    std::vector<Entry> drivers_;
};

}  // namespace Filemon
