#pragma once

#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "ovrcorp/avcore/Scanner.h"

namespace AutorunTest {

// Judges a file infected when its content starts with "BAD"; records the files it was given
// (resolved when the scan comes through /proc/self/fd).
struct MarkerScanner : AvCore::IScanner {
    std::mutex lock;
    std::vector<std::string> scanned;

    bool ScanFile(const std::string& path, AvCore::Threat* found) override
    {
        AvCore::Threat& result = *found;
        char target[4096];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        std::string real = n > 0 ? std::string(target, static_cast<size_t>(n)) : path;
        {
            std::lock_guard guard(lock);
            scanned.push_back(real);
        }
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return true;
        char head[3] = {};
        size_t got = std::fread(head, 1, 3, f);
        std::fclose(f);
        if (got != 3 || std::string(head, 3) != "BAD")
            return true;
        result.name = "Test.Marker";
        result.path = path;
        result.isSuspected = false;
        return false;
    }
};

}  // namespace AutorunTest
