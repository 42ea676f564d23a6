#pragma once

// The disks that hold quarantine folders. A disk is named by the folder it is mounted on.

#include <memory>
#include <string>
#include <vector>

namespace Quarantine {

class IDiskTable {
public:
    virtual ~IDiskTable() = default;
    // The fixed disks, attached when the store starts.
    virtual std::vector<std::string> FixedDisks() const = 0;
    // The disk that holds `path`, attached or not; empty when the path lies on no known disk.
    virtual std::string DiskOf(const std::string& path) const = 0;
};

// Disks given as folders: `fixed` are attached at start, `others` (removable, network) are
// only known, so that an object found there is kept on its own disk.
class CListedDisks : public IDiskTable {
public:
    explicit CListedDisks(std::vector<std::string> fixed, std::vector<std::string> others = {});
    std::vector<std::string> FixedDisks() const override;
    std::string DiskOf(const std::string& path) const override;

private:
    std::vector<std::string> fixed_;
    std::vector<std::string> all_;
};

// The disks of this machine. Fixed disks come from the mount table, each file system once, at
// a mount of its root folder; an object on any other mount is kept on that mount. When
// KORVELAV_ROOT names a folder, that folder is the one disk and keeps every object, so the
// store writes nothing outside it.
std::shared_ptr<const IDiskTable> SystemDisks();

}  // namespace Quarantine
