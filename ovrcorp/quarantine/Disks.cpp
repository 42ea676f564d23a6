#include "ovrcorp/quarantine/Disks.h"

#include <filesystem>

namespace Quarantine {

namespace {

std::string Normal(const std::string& folder) {
    std::string text = std::filesystem::path(folder).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool Holds(const std::string& disk, const std::string& path) {
    if (disk == "/") return !path.empty() && path[0] == '/';
    return path.compare(0, disk.size(), disk) == 0 &&
           (path.size() == disk.size() || path[disk.size()] == '/');
}

}  // namespace

CListedDisks::CListedDisks(std::vector<std::string> fixed, std::vector<std::string> others) {
    for (const auto& d : fixed) fixed_.push_back(Normal(d));
    all_ = fixed_;
    for (const auto& d : others) all_.push_back(Normal(d));
}

std::vector<std::string> CListedDisks::FixedDisks() const { return fixed_; }

std::string CListedDisks::DiskOf(const std::string& path) const {
    std::string best;
    for (const auto& disk : all_)
        if (Holds(disk, path) && disk.size() > best.size()) best = disk;
    return best;
}

}  // namespace Quarantine
