// The driver image of a suite facility: the list of kernel modules it needs, kept beside the tool
// as QSC/x64/<name>.sys and installed as <root>/etc/modules-load.d/<name>.conf, so the modules
// are loaded at boot.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Ovrdrv {

class DriverImage {
public:
    // `sourceFolder` holds QSC/x64 (the tool's own folder in the program).
    explicit DriverImage(std::filesystem::path sourceFolder);

    std::filesystem::path SourcePath(const std::string& name) const;
    static std::filesystem::path TargetPath(const std::string& name);

    // Each logs its line on the "ovrdrv" logger.
    bool Copy(const std::string& name) const;
    static bool Test(const std::string& name);
    static bool Delete(const std::string& name);

    // The module names listed in an image file: one a line, '#' and ';' start a comment, blank
    // lines skipped. A name other than [A-Za-z0-9_-]{1,55} is left out.
    static std::vector<std::string> ReadModules(const std::filesystem::path& file);

private:
    std::filesystem::path sourceFolder_;
};

}  // namespace Ovrdrv
