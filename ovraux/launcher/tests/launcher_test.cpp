// Starting programs as the user at the machine: the tokenizer, the login lookup and the launch.

#include <gtest/gtest.h>

#include <unistd.h>

#include "common/qcl/Exception.h"
#include "common/testing/testkit.h"
#include "ovraux/launcher/CommandLine.h"
#include "ovraux/launcher/EnginePlatform.h"
#include "ovraux/launcher/UserSession.h"
#include "ovraux/launcher/tests/FakeLogin.h"

namespace {

namespace fs = std::filesystem;
using korvelav::testing::Eventually;

constexpr uid_t kNobody = 65534;

TEST(SplitCommandLine, FollowsTheCommandLineQuotingRules)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"prog", {"prog"}},
        {"  prog  a   b ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" /min", {"C:\\Program Files\\x.exe", "/min"}},
        {"p\\a\\\"b c", {"p\\a\\b c"}},  // the program: backslashes kept, quotes only group
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p \"\"", {"p", ""}},
        {"p a\\\\b", {"p", "a\\\\b"}},  // backslashes before no quote are kept
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},  // 2n backslashes + quote: n, and the quote opens
        {"p a\\\"b", {"p", "a\"b"}},  // 2n+1 backslashes + quote: n and a literal quote
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p \"a\"\"b\"", {"p", "a\"b"}},  // two quotes inside a quoted part: one quote
        {"p \"unterminated arg", {"p", "unterminated arg"}},
        {"p a;b $(id) `id` | > x 'q r'", {"p", "a;b", "$(id)", "`id`", "|", ">", "x", "'q", "r'"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AuxLaunch::SplitCommandLine(c.line), c.words) << c.line;
}

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to start programs as another user";
        out_ = root_.path() / "out";
        fs::create_directories(out_);
        fs::permissions(root_.path(), fs::perms(0755));
        fs::permissions(out_, fs::perms(0777));
        record_ = out_ / "record.txt";
    }

    std::vector<std::string> Environment() const
    {
        return {
            "KV_RECORD=" + record_.string(), "HOME=/nonexistent", "LOGIN_MARK=from-the-login", "PATH=/usr/bin:/bin"};
    }

    korvelav::testing::TempRoot root_ {"kvl"};
    fs::path out_;
    fs::path record_;
};

TEST_F(LauncherTest, NoLoginMeansNoSession)
{
    // A shell name no process carries.
    Platform::Registry::RegistryKey::CreateKey(Platform::Registry::Hive::LocalMachine, "Software\\Ulmara Devive");
    Platform::Registry::RegistryKey::WriteString(
        Platform::Registry::Hive::LocalMachine, "Software\\Ulmara Devive", "UserShell", "kvnoshell");
    EXPECT_FALSE(AuxLaunch::FindUserSession(kNobody).has_value());
}

TEST_F(LauncherTest, TheLoginOfTheUserGivesTheEnvironment)
{
    aux_test::FakeLogin login(root_.path() / "shell", kNobody, Environment());
    const auto session = AuxLaunch::FindUserSession(kNobody);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->uid, kNobody);
    EXPECT_EQ(session->process, login.pid());
    EXPECT_EQ(session->environment, Environment());
    EXPECT_EQ(session->user, "nobody");
    // Another user's login is not this user's.
    EXPECT_FALSE(AuxLaunch::FindUserSession(12345).has_value());
}

TEST_F(LauncherTest, RunsTheWordsAsTheUserWithNothingOfTheService)
{
    aux_test::FakeLogin login(root_.path() / "shell", kNobody, Environment());
    const auto session = AuxLaunch::FindUserSession(kNobody);
    ASSERT_TRUE(session.has_value());
    const int held = ::open("/dev/null", O_RDONLY);  // a descriptor of the service, not inherited
    AuxLaunch::LaunchAsUser(*session, std::string("\"") + LAUNCH_RECORDER + "\" \"two words\" a;b $(id) 'q'");
    ::close(held);
    ASSERT_TRUE(Eventually([&] { return fs::exists(record_); }, std::chrono::seconds(30)));
    const auto record = aux_test::ReadRecord(record_);
    EXPECT_EQ(aux_test::RecordValues(record, "uid"), std::vector<std::string> {"65534 65534"});
    EXPECT_EQ(aux_test::RecordValues(record, "gid"), std::vector<std::string> {"65534 65534"});
    EXPECT_EQ(aux_test::RecordValues(record, "groups"), std::vector<std::string> {"65534"});
    EXPECT_EQ(aux_test::RecordValues(record, "cwd"), std::vector<std::string> {"/"});  // home is missing
    EXPECT_EQ(aux_test::RecordValues(record, "sid"), std::vector<std::string> {"1"});
    EXPECT_EQ(aux_test::RecordValues(record, "inherited"), std::vector<std::string> {"0"});
    EXPECT_EQ(aux_test::RecordValues(record, "env"), Environment());
    EXPECT_EQ(aux_test::RecordValues(record, "arg"),
        (std::vector<std::string> {LAUNCH_RECORDER, "two words", "a;b", "$(id)", "'q'"}));
}

TEST_F(LauncherTest, FailuresCarryTheirTextsAndErrno)
{
    aux_test::FakeLogin login(root_.path() / "shell", kNobody, Environment());
    const auto session = AuxLaunch::FindUserSession(kNobody);
    ASSERT_TRUE(session.has_value());
    struct Case {
        std::string line;
        std::uint32_t code;
    };
    for (const Case& c : {Case {"", EINVAL}, Case {(out_ / "missing-program").string(), ENOENT},
             Case {"no-such-program-anywhere", ENOENT}}) {
        try {
            AuxLaunch::LaunchAsUser(*session, c.line);
            ADD_FAILURE() << "started: " << c.line;
        } catch (const QCL::Win32Exception& e) {
            EXPECT_EQ(e.Code(), c.code) << c.line;
            EXPECT_EQ(std::string(e.what()).rfind("CreateProcessAsUser failed", 0), 0u) << e.what();
        }
    }
    AuxLaunch::UserSession unknown = *session;
    unknown.user.clear();
    EXPECT_THROW(AuxLaunch::LaunchAsUser(unknown, LAUNCH_RECORDER), QCL::Win32Exception);
}

TEST_F(LauncherTest, StartProcessInUserSessionNeedsSomebodyAtTheMachine)
{
    Platform::Registry::RegistryKey::CreateKey(Platform::Registry::Hive::LocalMachine, "Software\\Ulmara Devive");
    Platform::Registry::RegistryKey::WriteString(
        Platform::Registry::Hive::LocalMachine, "Software\\Ulmara Devive", "UserShell", "kvnoshell");
    if (AuxLaunch::FindUserSession(std::nullopt))
        GTEST_SKIP() << "somebody is logged in at this machine";
    EXPECT_FALSE(AuxLaunch::StartProcessInUserSession(LAUNCH_RECORDER));

    aux_test::FakeLogin login(root_.path() / "shell", kNobody, Environment());
    EXPECT_TRUE(AuxLaunch::StartProcessInUserSession(std::string(LAUNCH_RECORDER) + " updated"));
    ASSERT_TRUE(Eventually([&] { return fs::exists(record_); }, std::chrono::seconds(30)));
    EXPECT_EQ(aux_test::RecordValues(aux_test::ReadRecord(record_), "arg").back(), "updated");
    EXPECT_EQ(AuxLaunch::IsWow64(), 0);
}

TEST_F(LauncherTest, TheEnginesProgramsStartAsTheServiceByArgumentVector)
{
    ::setenv("KV_RECORD", record_.c_str(), 1);
    AuxLaunch::ServiceProgramLauncher launcher;
    UpdateEngine::SetProgramLauncher(&launcher);
    const bool started = UpdateEngine::ShellOpen(LAUNCH_RECORDER, "-r \"a b\" c;rm x", true);
    const bool missing = UpdateEngine::ShellOpen((out_ / "missing").string(), "", true);
    UpdateEngine::SetProgramLauncher(nullptr);
    ::unsetenv("KV_RECORD");
    EXPECT_TRUE(started);
    EXPECT_FALSE(missing);
    ASSERT_TRUE(Eventually([&] { return fs::exists(record_); }, std::chrono::seconds(30)));
    const auto record = aux_test::ReadRecord(record_);
    EXPECT_EQ(aux_test::RecordValues(record, "uid"), std::vector<std::string> {"0 0"});
    EXPECT_EQ(aux_test::RecordValues(record, "inherited"), std::vector<std::string> {"0"});
    EXPECT_EQ(
        aux_test::RecordValues(record, "arg"), (std::vector<std::string> {LAUNCH_RECORDER, "-r", "a b", "c;rm", "x"}));
}

}  // namespace
