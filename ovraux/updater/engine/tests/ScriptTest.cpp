// The text update script: its five verbs on real files, programs and named events.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ovraux/updater/engine/PendingRenames.h"
#include "ovraux/updater/engine/tests/ScriptFixture.h"
#include "platform/events/named_event.h"
#include "platform/registry/registry.h"

namespace UpdateEngine::testing {
namespace {

using Platform::Events::NamedEvent;
using Platform::Events::ResetKind;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

class TextScriptTest : public ScriptTest {
protected:
    // The temporary root stands for the product's folders here.
    TextScriptTest() { engine_.Tool().SetVariable("KORVEL_TEST_DIR", root_.path().string() + "/"); }

    // Loads the lines as "update.script" in the working folder and runs them.
    bool RunScript(const std::string& text)
    {
        WriteFile(work_ / "update.script", text);
        EXPECT_TRUE(script_.Load(engine_, (work_ / "update.script").string()));
        return script_.Run(engine_);
    }

    // A program of the working folder that writes its first argument's file after a pause.
    void WriteMaker(const std::string& name, const std::string& pause)
    {
        WriteFile(work_ / name, "#!/bin/sh\nsleep " + pause + "\necho made > \"$1\"\n", fs::perms(0755));
    }

    ScriptEngine script_;
};

TEST_F(TextScriptTest, CopyTakesRelativeSourcesAndFolderDestinations)
{
    WriteFile(work_ / "new.dat", "fresh");
    const fs::path target = root_.path() / "opt/a/b";
    struct Case {
        std::string destination;
        fs::path expected;
    } cases[] = {
        {target.string() + "/", target / "new.dat"},  // folder, made with parents
        {target.string(), root_.path() / "opt/a/bnew.dat"},  // the name run together
        {(target / "new.dat").string(), target / "new.dat"},  // the file itself
    };
    for (const Case& c : cases) {
        fs::remove_all(root_.path() / "opt");
        EXPECT_TRUE(RunScript("copy new.dat " + c.destination + "\n")) << c.destination << "\n" << engine_.Lines();
        EXPECT_EQ(ReadFile(c.expected), "fresh") << c.destination;
        EXPECT_FALSE(fs::exists(c.expected.string() + ".part"));
    }
}

TEST_F(TextScriptTest, APathOutsideTheProductsFoldersFailsTheScriptBeforeAnyLineRuns)
{
    korvelav::testing::TempRoot elsewhere("kscx");
    const fs::path outside = elsewhere.path() / "etc";
    WriteFile(outside / "passwd", "root line\n");
    WriteFile(work_ / "new.dat", "fresh");
    fs::create_directories(root_.path() / "opt");
    fs::create_symlink(outside, root_.path() / "opt/escape");
    fs::create_symlink(outside / "passwd", root_.path() / "opt/new.dat");
    const std::string product = root_.path().string() + "/opt/";
    const std::string first = "copy new.dat " + product + "placed.dat\n";
    const std::vector<std::string> bad {
        "copy new.dat " + outside.string() + "/\n",  // absolute, elsewhere
        "copy new.dat " + product + "../../" + elsewhere.path().filename().string() + "/etc/\n",  // climbs out
        "copy new.dat " + product + "escape/\n",  // a link to a folder outside
        "copy new.dat " + product + "escape/deeper/x.dat\n",  // below such a link, not yet made
        "copy new.dat " + product + "new.dat\n",  // the file itself a link
        "delete " + (outside / "passwd").string() + "\n",  // removal outside
        "delete ../../" + elsewhere.path().filename().string() + "/etc/passwd\n",
    };
    for (const std::string& line : bad) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(RunScript(first + line));
        EXPECT_TRUE(engine_.Mentions("Script failed: it names paths outside the product's folders."));
        EXPECT_FALSE(fs::exists(root_.path() / "opt/placed.dat")) << "an earlier line ran";
        EXPECT_EQ(ReadFile(outside / "passwd"), "root line\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    }
    // Inside, the same lines run.
    EXPECT_TRUE(RunScript(first + "copy new.dat " + product + "sub/\ndelete new.dat\n")) << engine_.Lines();
    EXPECT_EQ(ReadFile(root_.path() / "opt/sub/new.dat"), "fresh");
}

TEST_F(TextScriptTest, FailedCopyOrExecFailsTheRunAtItsEndOrAtOnce)
{
    WriteFile(work_ / "good.dat", "g");
    const std::string out = (root_.path() / "out").string() + "/";
    const std::string script = "copy missing.dat " + out + "\ncopy good.dat " + out + "\n";
    // Without BreakScriptIfFail the good line still runs, yet the bases set is not whole.
    EXPECT_FALSE(RunScript(script));
    EXPECT_TRUE(engine_.Mentions("Script error: file is missing : " + (work_ / "missing.dat").string()));
    EXPECT_TRUE(fs::exists(root_.path() / "out/good.dat"));

    fs::remove_all(root_.path() / "out");
    engine_.SetBreakScriptIfFail(true);
    EXPECT_FALSE(RunScript(script));
    EXPECT_TRUE(engine_.Mentions("Script failed. Terminating script execution."));
    EXPECT_FALSE(fs::exists(root_.path() / "out/good.dat"));

    engine_.SetBreakScriptIfFail(false);
    for (const std::string bad : {"copy only\n", "copy a b c d e f\n", "exec\n", "exec absent-program\n"})
        EXPECT_FALSE(RunScript(bad)) << bad;
    EXPECT_TRUE(engine_.Mentions("Script error: invalid number of arguments"));
    EXPECT_TRUE(engine_.Mentions("Script error: argument expected"));
    EXPECT_TRUE(engine_.Mentions("Script error: coldn't execute file"));
    ASSERT_FALSE(notify_.errors.empty());
    EXPECT_EQ(notify_.errors.back(), ENOENT);
}

TEST_F(TextScriptTest, DeleteAndWaitForEventFailuresNeverStopTheScript)
{
    engine_.SetBreakScriptIfFail(true);
    WriteFile(work_ / "old.dat", "o");
    WriteFile(work_ / "next.dat", "n");
    EXPECT_TRUE(RunScript(
        "delete old.dat\ndelete gone.dat\nwaitforevent a b\ncopy next.dat " + (root_.path() / "out").string() + "/\n"));
    EXPECT_FALSE(fs::exists(work_ / "old.dat"));
    EXPECT_TRUE(engine_.Mentions("Script warning: file not deleted : gone.dat, error: 2"));
    EXPECT_TRUE(engine_.Mentions("Script error: argument missed, line : waitforevent a b "));
    EXPECT_TRUE(fs::exists(root_.path() / "out/next.dat"));
}

TEST_F(TextScriptTest, ProgressIsReportedBeforeEachLine)
{
    WriteFile(work_ / "x", "x");
    EXPECT_TRUE(RunScript("delete x\ndelete x\ndelete x\n"));
    EXPECT_EQ(notify_.progress, (std::vector<int> {0, 33, 66}));
    notify_.progress.clear();
    EXPECT_TRUE(RunScript(""));
    EXPECT_TRUE(notify_.progress.empty());
}

TEST_F(TextScriptTest, ExecWaitsWhereverTheWordWaitStands)
{
    WriteMaker("maker.sh", "0.3");
    for (const std::string line : {"exec maker.sh made wait", "exec maker.sh WAIT made", "exec maker.sh made Wait"}) {
        fs::remove(work_ / "made");
        EXPECT_TRUE(RunScript(line + "\n")) << line << "\n" << engine_.Lines();
        // Waited for: the file is there as soon as the line returns, and "wait" was no argument.
        EXPECT_EQ(ReadFile(work_ / "made"), "made\n") << line;
        EXPECT_FALSE(fs::exists(work_ / "wait")) << line;
    }
    // Without "wait" the line returns at once; the program runs in the working folder.
    fs::remove(work_ / "made");
    EXPECT_TRUE(RunScript("exec maker.sh made\n"));
    EXPECT_TRUE(korvelav::testing::Eventually([&] { return fs::exists(work_ / "made"); }, std::chrono::seconds(10)));
}

TEST_F(TextScriptTest, CancelWhileWaitingEndsTheRunWithStopped)
{
    WriteFile(work_ / "hold.sh", "#!/bin/sh\necho started > started\nexec sleep 60\n", fs::perms(0755));
    WriteFile(work_ / "update.script", "exec hold.sh wait\ndelete never\n");
    ASSERT_TRUE(script_.Load(engine_, (work_ / "update.script").string()));
    std::thread canceller([&] {
        korvelav::testing::Eventually([&] { return fs::exists(work_ / "started"); }, std::chrono::seconds(20));
        engine_.Cancel();
    });
    int code = 0;
    try {
        script_.Run(engine_);
    } catch (UpdaterReturnCodes raised) {
        code = raised;
    }
    canceller.join();
    EXPECT_EQ(code, kCodeStopped);
    EXPECT_TRUE(engine_.Mentions("seconds waiting for application: \"" + (work_ / "hold.sh").string() + "\" "));
    EXPECT_EQ(notify_.progress, (std::vector<int> {0}));
}

// A program that runs: opening it for writing fails with ETXTBSY. Its start is seen on a
// close-on-exec pipe, never by opening the file for writing: an exec while such a probe holds
// the file open fails with ETXTBSY itself.
class RunningTarget {
public:
    explicit RunningTarget(const fs::path& path) : path_(path)
    {
        fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(path.c_str(), path.c_str(), "60", static_cast<char*>(nullptr));
            const int error = errno;
            [[maybe_unused]] const ssize_t n = ::write(fds[1], &error, sizeof error);
            ::_exit(127);
        }
        ::close(fds[1]);
        // The write end closes at the exec (nothing read) or after the child's report.
        int error = 0;
        pollfd p {fds[0], POLLIN, 0};
        started_ = pid_ > 0 && ::poll(&p, 1, 60000) == 1 && ::read(fds[0], &error, sizeof error) == 0;
        ::close(fds[0]);
    }
    ~RunningTarget()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return started_; }

private:
    fs::path path_;
    pid_t pid_ = -1;
    bool started_ = false;
};

TEST_F(TextScriptTest, RebootWordsAndATargetInUse)
{
    const fs::path target = root_.path() / "opt/prog";
    fs::create_directories(target.parent_path());
    WriteFile(work_ / "prog", "new program");
    struct Case {
        std::string word;
        int mode;
        bool inUse, delayed, reboot;
    } cases[] = {
        {"", 1, false, false, false},
        {"rebootnone", 0, false, false, false},
        {"RebootAlways", 2, false, true, false},
        {"bogus", 1, false, false, false},
        {"rebootnone", 0, true, true, false},
        {"rebootnormal", 1, true, true, true},
        {"rebootalways", 2, true, true, true},
    };
    for (const Case& c : cases) {
        TestEngine engine;
        engine.SetWorkingDirectory(work_.string());
        engine.Tool().SetVariable("KORVEL_TEST_DIR", root_.path().string() + "/");
        fs::remove(target);
        fs::remove(target.string() + ".zaf");
        RegistryKey::DeleteValue(Hive::LocalMachine, kSessionManagerKey, kPendingRenamesValue);
        std::unique_ptr<RunningTarget> running;
        if (c.inUse) {
            running = std::make_unique<RunningTarget>(target);
            ASSERT_TRUE(running->Started()) << c.word;
        }
        WriteFile(work_ / "update.script", "copy prog " + target.string() + " " + c.word + "\n");
        ASSERT_TRUE(script_.Load(engine, (work_ / "update.script").string()));
        EXPECT_TRUE(script_.Run(engine)) << c.word << "\n" << engine.Lines();
        EXPECT_EQ(engine.RebootMode(), c.mode) << c.word;
        EXPECT_EQ(engine.DelayedExecution(), c.delayed) << c.word;
        EXPECT_EQ(engine.RebootNeeded(), c.reboot) << c.word;
        if (c.inUse) {
            // The running program is untouched; its new content waits beside it.
            EXPECT_NE(ReadFile(target), "new program");
            EXPECT_EQ(ReadFile(target.string() + ".zaf"), "new program");
            const auto pending = PendingRenames();
            ASSERT_EQ(pending.size(), 1u) << c.word;
            EXPECT_EQ(pending[0], std::make_pair(target.string() + ".zaf", target.string()));
        } else {
            EXPECT_EQ(ReadFile(target), "new program") << c.word;
            EXPECT_TRUE(PendingRenames().empty());
        }
    }
}

TEST_F(TextScriptTest, AfterADelayedReplacementExecGoesToRunOnce)
{
    WriteMaker("setup.sh", "0");
    WriteFile(work_ / "update.dat", "u");
    EXPECT_TRUE(RunScript(
        "copy update.dat " + (root_.path() / "out").string() + "/ rebootalways\n" + "exec setup.sh started wait\n"));
    std::vector<Platform::Registry::ValueInfo> values;
    ASSERT_TRUE(RegistryKey::EnumValues(Hive::CurrentUser, kRunOnceKey, values));
    ASSERT_EQ(values.size(), 1u);
    std::string data;
    ASSERT_TRUE(RegistryKey::ReadString(Hive::CurrentUser, kRunOnceKey, values[0].name, data));
    EXPECT_EQ(data, "\"" + (work_ / "setup.sh").string() + "\" started ");
    // Nothing was started.
    EXPECT_FALSE(fs::exists(work_ / "started"));
}

// Runs `body` in a child process that reports through its exit status (0: as expected).
pid_t InChild(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    return pid;
}

int ExitOf(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST_F(TextScriptTest, EventsReachOtherProcesses)
{
    const fs::path done = root_.path() / "done";
    // The other process makes both events; it answers the script's "go" with "back".
    const pid_t peer = InChild([&] {
        bool existed = false;
        auto go = NamedEvent::Create("KvtGo", ResetKind::Manual, false, &existed);
        auto back = NamedEvent::Create("KvtBack", ResetKind::Manual, false, &existed);
        auto reset = NamedEvent::Create("KvtReset", ResetKind::Manual, true, &existed);
        if (!go || !back || !reset || !go->Wait(std::chrono::seconds(20)))
            return 1;
        back->Set();
        // Held until the script has seen it.
        korvelav::testing::Eventually([&] { return fs::exists(done); }, std::chrono::seconds(20));
        return reset->IsSet() ? 2 : 0;
    });
    std::thread watchdog([&] {
        if (!korvelav::testing::Eventually([&] { return fs::exists(done); }, std::chrono::seconds(30)))
            engine_.Cancel();
    });
    engine_.SetBreakScriptIfFail(true);
    const bool ran = RunScript("setevent KvtGo\nwaitforevent KvtBack\nsetevent KvtReset RESET\nsetevent a b c\n");
    WriteFile(done, "");
    watchdog.join();
    EXPECT_FALSE(ran);  // the four-word line
    EXPECT_TRUE(engine_.Mentions("Script error: wrong argument list, line : setevent a b c "));
    EXPECT_FALSE(engine_.Mentions("canceled by user"));
    EXPECT_EQ(ExitOf(peer), 0);
}

}  // namespace
}  // namespace UpdateEngine::testing
