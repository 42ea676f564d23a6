/*
 * Checks the text that CTaskLogger writes when a CTaskManager raises its signals. The fixture
 * points the "taskReport" logger at a file in a temporary directory, and Report reads that file
 * back. The events are raised by calling the manager's signals directly, so no task has to run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <log4cplus/logger.h>

#include "common/qcl/LogSetup.h"
#include "engine/tests/testkit.h"
#include "ovrcorp/Tasks/TaskLogger.h"
#include "ovrcorp/Tasks/tests/FakeTask.h"

namespace {

class TaskLoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // log4cplus returns the same logger for the same name, so appenders and level outlive a
        // test: both are set afresh here, which also undoes the WARN level one test leaves behind.
        logger_ = log4cplus::Logger::getInstance("taskReport");
        logger_.removeAllAppenders();
        logger_.setAdditivity(false);
        logger_.setLogLevel(log4cplus::INFO_LOG_LEVEL);
        QCL::Log::AddFileAppender(logger_, dir_ / "report.log");
    }
    // Lets go of the report file before dir_ is destroyed.
    void TearDown() override { logger_.removeAllAppenders(); }

    std::string Report()
    {
        // The appender is still attached while this reads, so a line counts only once it has been
        // flushed. A missing or empty file gives an empty string.
        std::ifstream in(dir_ / "report.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    testkit::TempDir dir_;
    log4cplus::Logger logger_;
};

TEST_F(TaskLoggerTest, OneLinePerEventWithTheTaskKind)
{
    auto manager = std::make_shared<CTaskManager>();
    CTaskLogger taskLogger(manager);

    // The expected ids follow from the order of adding, starting at 1. For a performer task the
    // source collection picks the kind, with "Actions" for any other source such as 1; the
    // unlisted type 7 gives "Unknown".
    struct Case {
        int32_t type;
        int64_t source;
        const char* expected;
    } cases[] = {
        {TASK_TYPE_QUICK_SCAN, 0, "[ID: 1] Task added. Type: Quick scan"},
        {TASK_TYPE_CUSTOM_SCAN, 0, "[ID: 2] Task added. Type: Custom scan"},
        {TASK_TYPE_PERFORMER, kCollectionActiveThreats, "[ID: 3] Task added. Type: Active threats"},
        {TASK_TYPE_PERFORMER, kCollectionQuarantine, "[ID: 4] Task added. Type: Quarantine"},
        {TASK_TYPE_PERFORMER, 1, "[ID: 5] Task added. Type: Actions"},
        {7, 0, "[ID: 6] Task added. Type: Unknown"},
    };
    std::vector<std::shared_ptr<CTaskWrapper>> keep;
    for (const auto& c : cases) {
        keep.push_back(MakeTaskWrapper(std::make_shared<FakeTask>(0), c.type, 0, c.source));
        manager->AddTask(keep.back());
    }

    AvCore::Threat threat;
    threat.id = 1;
    threat.path = "/home/u/b.bin";
    threat.name = "X";
    threat.isSuspected = true;
    manager->TaskStarted(1);
    manager->TaskThreatFound(1, threat);
    manager->TaskActionDone(1, threat, AvCore::ACTION_STATUS_QUARANTINED);
    manager->TaskFinished(1, TASK_RESULT_ABORTED);
    // A result of NONE has no reason text of its own and is logged as "Unknown".
    manager->TaskFinished(2, TASK_RESULT_NONE);

    const std::string report = Report();
    for (const auto& c : cases)
        EXPECT_NE(report.find(c.expected), std::string::npos) << c.expected << "\n" << report;
    for (const char* line : {"[ID: 1] Task started",
             "[ID: 1] Threat found. Path: '/home/u/b.bin' Name: 'X' Container: 0 Suspected: 1 "
             "CanDisinfect: 0",
             "[ID: 1] Action performed. Path: '/home/u/b.bin' Status: Quarantined",
             "[ID: 1] Task stopped. Reason: Aborted", "[ID: 2] Task stopped. Reason: Unknown"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
}

TEST_F(TaskLoggerTest, ALineBreakInAFileNameStartsNoLineOfItsOwn)
{
    auto manager = std::make_shared<CTaskManager>();
    CTaskLogger taskLogger(manager);
    AvCore::Threat threat;
    threat.path = "/tmp/a\n[ID: 9] Task started";
    threat.name = "X";
    // No task 1 was added, yet the threat is logged: unlike an added task, it needs no lookup of
    // the task's type.
    manager->TaskThreatFound(1, threat);
    const std::string report = Report();
    // One event must give one line: the break inside the path turns into '?', leaving just the
    // newline that ends the entry.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    EXPECT_NE(report.find("Path: '/tmp/a?[ID: 9] Task started'"), std::string::npos) << report;
}

TEST_F(TaskLoggerTest, WritesNothingBelowInfoOrForAnUnknownTask)
{
    auto manager = std::make_shared<CTaskManager>();
    CTaskLogger taskLogger(manager);
    // Raised while INFO is still enabled, so the silence is due to the unknown id and not to the
    // level.
    manager->TaskAdded(42);  // an id the manager never gave
    logger_.setLogLevel(log4cplus::WARN_LOG_LEVEL);
    manager->AddTask(MakeTaskWrapper(std::make_shared<FakeTask>(0), TASK_TYPE_FULL_SCAN, 0, 0));
    manager->TaskStarted(1);
    EXPECT_EQ(Report(), "");
}

}  // namespace
