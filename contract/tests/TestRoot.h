// A temporary data root (KORVELAV_ROOT) with a short path under /tmp, since
// socket paths are limited to 107 bytes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace KorvelAV::Contract::Testing {

class TestRoot {
public:
    TestRoot()
    {
        char pattern[] = "/tmp/kvc.XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = made;
        ::setenv("KORVELAV_ROOT", path_.c_str(), 1);
    }
    ~TestRoot()
    {
        ::unsetenv("KORVELAV_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TestRoot(const TestRoot&) = delete;
    TestRoot& operator=(const TestRoot&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path runtime() const { return path_ / "run" / "korvelav"; }

private:
    std::filesystem::path path_;
};

}  // namespace KorvelAV::Contract::Testing
