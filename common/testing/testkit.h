// Helpers shared by the tests of every component: waiting for a condition with a deadline and a
// temporary machine root.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace korvelav::testing {

// Polls a condition until it holds or the deadline passes; true when it held. Tests wait on
// conditions, never on a fixed sleep, so they pass on a machine busy on every CPU.
inline bool Eventually(const std::function<bool()>& condition,
    std::chrono::milliseconds timeout = std::chrono::seconds(10),
    std::chrono::milliseconds step = std::chrono::milliseconds(1))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(step);
    }
    return true;
}

// A temporary machine root (KORVELAV_ROOT) with a short path under /tmp, since socket paths are
// limited to 107 bytes. Removed with everything in it when the object goes.
class TempRoot {
public:
    explicit TempRoot(const char* prefix = "kvt")
    {
        std::string pattern = std::string("/tmp/") + prefix + ".XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
        ::setenv("KORVELAV_ROOT", path_.c_str(), 1);
    }
    ~TempRoot()
    {
        ::unsetenv("KORVELAV_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path runtime() const { return path_ / "run" / "korvelav"; }
    std::filesystem::path data() const { return path_ / "var" / "lib" / "korvelav"; }
    std::filesystem::path logs() const { return path_ / "var" / "log" / "korvelav"; }

private:
    std::filesystem::path path_;
};

}  // namespace korvelav::testing
