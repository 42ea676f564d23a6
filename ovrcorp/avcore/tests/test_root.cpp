// Every test of the binding runs with the machine folders (and so the registry) under a
// temporary root, never the real one.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

class TempRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kvrXXXXXX";
        root_ = mkdtemp(tmpl);
        setenv("KORVELAV_ROOT", root_.c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

private:
    std::string root_;
};

const auto* g_env = ::testing::AddGlobalTestEnvironment(new TempRootEnvironment);

}  // namespace
