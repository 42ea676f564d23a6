// A driver's service: its record in the machine registry under
// SYSTEM\CurrentControlSet\Services\<name>. Starting it checks that the kernel facility can be had:
// for the file-system filter (kind 0) that fanotify permission events are permitted, for the
// network filter (kind 1) that the modules of its image load with modprobe.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Ovrdrv {

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
constexpr const char* kGroupOrderKey = "SYSTEM\\CurrentControlSet\\Control\\GroupOrderList";

// Starts a driver of the kind; `modules` are the modules its installed image lists.
using DriverStarter = std::function<bool(int kind, const std::vector<std::string>& modules)>;

// The starter of the running system: kind 0 asks the file-system filter layer whether permission
// events (FAN_CLASS_CONTENT) can be had,
// kind 1 runs `modprobe -- MODULE` (the program given) for each module.
DriverStarter SystemDriverStarter(std::string modprobe = "/sbin/modprobe");

class DrvRegister {
public:
    explicit DrvRegister(DriverStarter starter);

    // True when the record exists.
    bool IsRegistered(const std::string& name) const;
    // Creates the record for the kind (an existing record is kept as it is) and starts the driver.
    bool Register(const std::string& name, int kind) const;
    // Takes the driver's tag out of the group order list and deletes the record; loaded modules
    // stay loaded. True when the record existed.
    bool Unregister(const std::string& name) const;

private:
    bool Start(const std::string& name, int kind) const;

    DriverStarter starter_;
};

}  // namespace Ovrdrv
