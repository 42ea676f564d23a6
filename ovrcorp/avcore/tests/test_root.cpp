// Every test of the binding runs with the machine folders (and so the registry) under a
// temporary root, never the real one.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

namespace {

class TempRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kvrXXXXXX";
        root_ = mkdtemp(tmpl);
        setenv("KORVELAV_ROOT", root_.c_str(), 1);
        // Refusals and failures are logged; the tests look at results, not at the log.
        log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender));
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
