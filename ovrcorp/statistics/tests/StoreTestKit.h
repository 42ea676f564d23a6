#pragma once

// Helpers shared by the store tests: a temporary root and the sqlite3 shell.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace StoreTestKit {

// A fresh folder under /tmp for one test, removed afterwards.
class TempRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kvstore-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::string File(const std::string& name) const { return (root_ / name).string(); }

    std::filesystem::path root_;
};

// Runs one SQL text through the sqlite3 command-line shell and returns what it printed.
inline std::string Shell(const std::string& file, const std::string& sql)
{
    std::string quoted;
    for (char c : sql) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    const std::string command = "sqlite3 -batch '" + file + "' '" + quoted + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "<popen failed>";
    std::string out;
    std::array<char, 4096> buf {};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    pclose(pipe);
    return out;
}

}  // namespace StoreTestKit
