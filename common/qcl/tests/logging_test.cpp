/*
 * Runs the log setup against a throwaway data root and reads the resulting files back, checking
 * line layout, debug switch, file modes, symlink handling, rolling and message cutting. The
 * fixture points KORVELAV_ROOT at a new temporary folder and resets the process-wide log4cplus
 * hierarchy before and after each test, because appenders left by one test would otherwise write
 * during the next. Most fixture tests call SetupLogging, log through named loggers and inspect the
 * files under var/log/korvelav. The later ones attach appenders directly, to share one file or set
 * small bounds. CutText is tested alone, without the fixture.
 */
#include "common/qcl/Limits.h"
#include "common/qcl/LogSetup.h"
#include "common/qcl/Win32FileAppender.h"
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/layout.h>
#include <log4cplus/loggingmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace QCL::Log;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

namespace {

// A file that can't be opened reads as an empty string, so a missing log shows up as a failed text
// search, not as an error here. Binary mode keeps the CR LF endings that the tests compare.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

log4cplus::Logger Get(const std::string& name) { return log4cplus::Logger::getInstance(name); }

// A temporary data root and a clean logger hierarchy for each test.
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name into this buffer, so it has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/klog.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The old value is copied before setenv replaces it. An empty optional means the variable
        // was not set, and TearDown then unsets it instead of leaving an empty value.
        if (const char* old = std::getenv("KORVELAV_ROOT"))
            oldRoot_ = old;
        setenv("KORVELAV_ROOT", root_.c_str(), 1);
        log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
        logs_ = root_ / "var/log/korvelav";
    }
    void TearDown() override
    {
        // Appenders go first, so none is still attached to a path in the folder when that folder
        // is removed.
        log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
        if (oldRoot_)
            setenv("KORVELAV_ROOT", oldRoot_->c_str(), 1);
        else
            unsetenv("KORVELAV_ROOT");
        fs::remove_all(root_);
    }
    // The assertions in this helper end only the helper when they fail; the calling test records
    // the failure and runs on.
    void SetDebugLog(bool asString, std::uint32_t value)
    {
        ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, kDebugLogKey));
        if (asString) {
            ASSERT_TRUE(
                RegistryKey::WriteString(Hive::LocalMachine, kDebugLogKey, kDebugLogValue, std::to_string(value)));
        } else {
            ASSERT_TRUE(RegistryKey::WriteDword(Hive::LocalMachine, kDebugLogKey, kDebugLogValue, value));
        }
    }

    fs::path root_;
    fs::path logs_;
    std::optional<std::string> oldRoot_;
};

// date time,ms [thread] LEVEL logger <ndc> - message CR LF
std::regex LinePattern(const std::string& level, const std::string& logger, const std::string& message)
{
    // The arguments are spliced in as regex source, unescaped. That lets a caller pass "(one|two)"
    // as the logger, but a plain dot, as in "main.memrescanner", matches any character. The final
    // "\r\n" is an ordinary literal and stands for the two real bytes.
    return std::regex(
        R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d,\d\d\d \[\d+\] )" + level + " " + logger + " <> - " + message + "\r\n");
}

}  // namespace

TEST_F(LoggingTest, EachLoggerWritesItsOwnFileInTheLineLayout)
{
    ASSERT_FALSE(SetupLogging(CoreServiceLogSetup()));
    for (const FileBinding& b : CoreServiceLogSetup().files) {
        LOG4CPLUS_INFO(Get(b.logger), "hello from " << b.logger);
    }
    // This logger has no file in the list below; its event has to arrive in the file of its
    // parent, main.
    LOG4CPLUS_WARN(Get("main.memrescanner"), "rescan");
    LOG4CPLUS_INFO(Get("activeThreats"), "nowhere");

    for (const FileBinding& b : CoreServiceLogSetup().files) {
        SCOPED_TRACE(b.fileName);
        std::string text = ReadFile(logs_ / b.fileName);
        std::string expected = "hello from " + b.logger;
        // The main file holds two lines, so it is searched, with position 0 proving that nothing
        // precedes the first. The other files must match the pattern as a whole, which means
        // exactly one line.
        if (b.logger == "main") {
            std::smatch m;
            ASSERT_TRUE(std::regex_search(text, m, LinePattern("INFO", "main", expected))) << text;
            EXPECT_EQ(m.position(0), 0);
            EXPECT_TRUE(std::regex_search(text, LinePattern("WARN", "main.memrescanner", "rescan"))) << text;
        } else {
            EXPECT_TRUE(std::regex_match(text, LinePattern("INFO", b.logger, expected))) << text;
        }
        EXPECT_EQ(text.find("nowhere"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(logs_ / "core.log"));
    size_t files = 0;
    for (auto& entry : fs::directory_iterator(logs_))
        (void)entry, ++files;
    EXPECT_EQ(files, CoreServiceLogSetup().files.size()) << "a logger without a file wrote one";
}

TEST_F(LoggingTest, DebugLinesFollowTheDebugLogSwitch)
{
    struct Case {
        const char* what;
        bool set;
        bool asString;
        std::uint32_t value;
        bool debug;
    };
    // Any nonzero DWORD turns debug on, while a string "1" leaves it off: the type of the value
    // counts as well as its content.
    const Case cases[] = {
        {"no value", false, false, 0, false},
        {"DWORD 0", true, false, 0, false},
        {"DWORD 1", true, false, 1, true},
        {"DWORD 0xFFFFFFFF", true, false, 0xFFFFFFFFu, true},
        {"string \"1\"", true, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset and the emptied root, the appenders and log files of the previous case
        // would still be there and could satisfy or spoil the checks of this one.
        log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
        fs::remove_all(root_);
        fs::create_directories(root_);
        if (c.set)
            SetDebugLog(c.asString, c.value);
        EXPECT_EQ(IsDebugLogEnabled(), c.debug);
        EXPECT_EQ(SetupLogging(CoreServiceLogSetup()), c.debug);
        LOG4CPLUS_DEBUG(Get("main"), "CSimpleTask::CSimpleTask");
        LOG4CPLUS_INFO(Get("main"), "Starting RPC server");
        LOG4CPLUS_DEBUG(Get("rpc"), "rpc debug");
        std::string main = ReadFile(logs_ / "ovrcorp.log");
        EXPECT_NE(main.find("INFO main <> - Starting RPC server"), std::string::npos) << main;
        EXPECT_EQ(main.find("DEBUG main <> - CSimpleTask::CSimpleTask") != std::string::npos, c.debug) << main;
        // The rpc logger gets a single event here, at debug level, so the existence of its file
        // tells whether that event passed.
        EXPECT_EQ(fs::exists(logs_ / "ovrcorp.rpc.log"), c.debug);
    }
}

TEST_F(LoggingTest, DebugOutputCarriesFilemonAndMailmonOnlyWhenDebugIsOn)
{
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug on" : "debug off");
        log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
        SetDebugLog(false, debug ? 1 : 0);
        fs::path captured = root_ / ("stderr" + std::to_string(debug));
        fflush(stderr);
        // The descriptor is swapped, not the stream, so output is caught whether it goes through
        // stdio or std::cerr. The duplicate keeps the real stderr for the way back.
        int saved = dup(STDERR_FILENO);
        FILE* sink = fopen(captured.c_str(), "w");
        ASSERT_NE(sink, nullptr);
        dup2(fileno(sink), STDERR_FILENO);
        SetupLogging(CoreServiceLogSetup());
        LOG4CPLUS_INFO(Get("filemon"), "filemon line");
        LOG4CPLUS_INFO(Get("mailmon"), "mailmon line");
        LOG4CPLUS_INFO(Get("main"), "main line");
        // Flushed before the descriptor is restored; text still buffered would otherwise land on
        // the real stderr and be missing from the capture.
        fflush(stderr);
        std::cerr.flush();
        dup2(saved, STDERR_FILENO);
        close(saved);
        fclose(sink);
        std::string out = ReadFile(captured);
        EXPECT_EQ(out.find("INFO filemon <> - filemon line") != std::string::npos, debug) << out;
        EXPECT_EQ(out.find("INFO mailmon <> - mailmon line") != std::string::npos, debug) << out;
        EXPECT_EQ(out.find("main line"), std::string::npos) << out;
        EXPECT_NE(ReadFile(logs_ / "filemon.log").find("filemon line"), std::string::npos);
    }
}

TEST_F(LoggingTest, FolderAndFileModes)
{
    // Under this mask a plain create would turn 0750 into 0700 and 0640 into 0600, so the exact
    // modes below show that they don't depend on the umask. The old mask returns before the first
    // ASSERT, which could leave the test early.
    mode_t old = umask(077);
    SetupLogging(CoreServiceLogSetup());
    LOG4CPLUS_INFO(Get("main"), "x");
    umask(old);
    struct stat st { };
    ASSERT_EQ(stat(logs_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(stat((logs_ / "ovrcorp.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(LoggingTest, ASymlinkedLogFolderIsRefused)
{
    fs::path target = root_ / "elsewhere";
    fs::create_directories(target);
    // Only the parent is created, which leaves the name of the log folder free for the symlink.
    fs::create_directories(logs_.parent_path());
    fs::create_directory_symlink(target, logs_);
    EXPECT_THROW(SetupLogging(CoreServiceLogSetup()), fs::filesystem_error);
    LOG4CPLUS_INFO(Get("main"), "must not arrive");
    EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(LoggingTest, ADeletedLogIsCreatedAgainByTheNextEvent)
{
    SetupLogging(CoreServiceLogSetup());
    LOG4CPLUS_INFO(Get("main"), "first");
    // Removing succeeds only if the file exists, so this also proves that the first event was
    // written. An appender that kept writing to its old descriptor would fill the unlinked file,
    // and "second" would never appear under the path.
    ASSERT_TRUE(fs::remove(logs_ / "ovrcorp.log"));
    LOG4CPLUS_INFO(Get("main"), "second");
    std::string text = ReadFile(logs_ / "ovrcorp.log");
    EXPECT_EQ(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("second"), std::string::npos);
}

TEST_F(LoggingTest, ALogFileReplacedBySymlinkIsNotFollowed)
{
    SetupLogging(CoreServiceLogSetup());
    LOG4CPLUS_INFO(Get("main"), "first");
    fs::path victim = root_ / "victim";
    {
        // The temporary stream is destroyed at the end of the statement, so the text is on disk
        // before the link is made.
        std::ofstream(victim) << "untouched";
    }
    fs::remove(logs_ / "ovrcorp.log");
    fs::create_symlink(victim, logs_ / "ovrcorp.log");
    LOG4CPLUS_INFO(Get("main"), "second");
    EXPECT_EQ(ReadFile(victim), "untouched");
}

TEST_F(LoggingTest, AppenderKeepsWholeLinesFromSeveralAppendersOnOneFile)
{
    fs::create_directories(logs_);
    const std::string path = (logs_ / "shared.log").string();
    AddFileAppender(Get("one"), path);
    AddFileAppender(Get("two"), path);
    std::vector<std::thread> threads;
    for (const char* name : {"one", "two"}) {
        threads.emplace_back([name] {
            for (int i = 0; i < 200; ++i)
                LOG4CPLUS_WARN(Get(name), std::string(100, name[0]));
        });
    }
    for (auto& t : threads)
        t.join();
    std::istringstream lines(ReadFile(path));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // getline drops the LF but leaves the CR, so the LF is put back for the pattern. A line
        // mixing both letters, or with fewer than 100 of one, fails. Two threads with 200 events
        // each give the 400 lines counted below.
        ASSERT_TRUE(std::regex_match(line + "\n", LinePattern("WARN", "(one|two)", "(o{100}|t{100})")))
            << "torn line: " << line;
    }
    EXPECT_EQ(count, 400);
}

namespace {

// An appender with its own bounds on `path`, attached to a fresh logger.
log4cplus::Logger BoundedLogger(const std::string& name, const std::string& path, LogBounds bounds)
{
    log4cplus::Logger logger = Get(name);
    log4cplus::SharedAppenderPtr appender(new CWin32FileAppender(path, bounds));
    appender->setLayout(std::make_unique<log4cplus::SimpleLayout>());
    logger.addAppender(appender);
    return logger;
}

}  // namespace

TEST_F(LoggingTest, AFileRollsBeforeItPassesItsSizeAndOnlyTheNewestFilesAreKept)
{
    fs::create_directories(logs_);
    const std::string path = (logs_ / "roll.log").string();
    log4cplus::Logger logger = BoundedLogger("roll", path, LogBounds {1000, 3, 0});
    for (int i = 0; i < 100; ++i)
        LOG4CPLUS_WARN(logger, "line " << i << " " << std::string(80, 'x'));

    for (const std::string& name : {path, path + ".1", path + ".2"}) {
        ASSERT_TRUE(fs::exists(name)) << name;
        EXPECT_LE(fs::file_size(name), 1000u) << name;
    }
    EXPECT_FALSE(fs::exists(path + ".3")) << "more files kept than asked";
    EXPECT_NE(ReadFile(path).find("line 99 "), std::string::npos) << "the newest line is not in the current file";
    EXPECT_NE(ReadFile(path + ".1").find("line 89 "), std::string::npos) << "the file before it is not the first copy";
    EXPECT_EQ(ReadFile(path + ".2").find("line 0 "), std::string::npos) << "the oldest lines were kept";
}

TEST_F(LoggingTest, ALongMessageIsCutAndNamesTheLengthItHad)
{
    fs::create_directories(logs_);
    const std::string path = (logs_ / "cut.log").string();
    log4cplus::Logger logger = BoundedLogger("cut", path, LogBounds {0, 1, 64});
    // The prefix has 15 bytes and the run 1048576, which gives the 1048591 named in the cut line.
    // With 64 bytes of text kept, the two lines take 99 and 14 bytes, well below 200.
    LOG4CPLUS_WARN(logger, "Access denied: " << std::string(1 << 20, 'p'));
    LOG4CPLUS_WARN(logger, "short");
    const std::string text = ReadFile(path);
    EXPECT_LT(text.size(), 200u);
    EXPECT_NE(text.find("... [1048591 bytes in all]\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("WARN - short\r\n"), std::string::npos) << text;
}

// The limit counts the bytes kept from the text, not the added note, so a cut result can be longer
// than its input: "abcd" at limit 3 becomes 23 bytes. A text exactly as long as the limit stays
// whole.
TEST(CutText, KeepsShortTextsAndNeverSplitsACharacter)
{
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "abc... [4 bytes in all]"},
        {"ab\xC3\xA9", 3, "ab... [4 bytes in all]"},  // é would be cut in half
        {"", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QCL::Limits::CutText(c.text, c.limit), c.expected) << c.text;
}
