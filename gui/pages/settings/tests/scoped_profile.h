// The user's profile folders (HOME and the XDG config and state folders) under a test's root
// for the life of the object, so the user's registry file the settings write is the test's own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace settingstest {

class ScopedProfile {
public:
    explicit ScopedProfile(const std::filesystem::path& root)
    {
        const std::pair<const char*, std::filesystem::path> folders[] = {
            {"HOME", root / "home"}, {"XDG_CONFIG_HOME", root / "home/config"}, {"XDG_STATE_HOME", root / "home/state"}};
        for (const auto& [name, folder] : folders) {
            const char* was = std::getenv(name);
            saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
            ::setenv(name, folder.c_str(), 1);
        }
    }
    ~ScopedProfile()
    {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ScopedProfile(const ScopedProfile&) = delete;
    ScopedProfile& operator=(const ScopedProfile&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace settingstest
