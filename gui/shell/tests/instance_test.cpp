// Single instance and requests between instances, with real processes under a temporary root:
// the second start hands the running program a "/scan" path, a killed holder leaves nothing
// behind, a foreign uid is refused, and the uninstall sweep closes the running copies and ends
// the tools of the program folder only.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "gui/shell/SingleInstance.h"
#include "platform/instance/instance.h"
#include "platform/registry/registry.h"
#include "platform/systime/systime.h"
#include "platform/shell/drop.h"
#include "platform/ui/ui.h"

// POSIX leaves it to the program to declare this variable. Process reads it to pass the test's own
// environment on to each child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using korvelav::testing::Eventually;
using namespace KorvelAV::Shell;

// A child process, killed and reaped when the object goes.
class Process {
public:
    // The given entries go in front of the inherited ones, so a lookup that scans from the front
    // finds the test's value before an inherited one of the same name.
    Process(const std::vector<std::string>& args, const std::vector<std::string>& env)
    {
        std::vector<std::string> environment = env;
        for (char** e = environ; *e; ++e)
            environment.emplace_back(*e);
        std::vector<char*> argv, envp;
        // posix_spawn wants pointers to non-const characters, hence the cast. The pointers go
        // straight into args and environment, so neither may change before the call. That is why
        // environment is filled completely first: a growing vector moves its strings, and with
        // them the text of short ones.
        for (auto& a : const_cast<std::vector<std::string>&>(args))
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // The program is taken from argv[0] as a path, without a search through PATH, so callers
        // give a full path. A failed start leaves -1, which the destructor and Ended take as no
        // child.
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
    }
    ~Process()
    {
        // The test for a positive number matters because kill with -1 would signal every process
        // the test may reach. The wait after it blocks until the child is gone and leaves no
        // zombie.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The wait status once the process ended within the deadline; -1 otherwise.
    int Ended(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        int status = -1;
        // WNOHANG makes each try return at once, so the deadline is kept by Eventually and not by
        // waitpid. With no child left the condition stays false and the call gives -1 after the
        // full timeout.
        const bool ended = Eventually(
            [&] { return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
        if (!ended)
            return -1;
        // The child is reaped here and its number may be given to a new process, so it is
        // forgotten before the destructor could signal it.
        pid_ = -1;
        return status;
    }
    // pid_ stays set, so a following Ended can still collect the status and confirm that the
    // process is gone.
    void Kill() { ::kill(pid_, SIGKILL); }

private:
    pid_t pid_ = -1;
};

class InstanceTest : public ::testing::Test {
protected:
    // Each test gets its own copy of the program in a program folder under the temporary root. The
    // sweep test relies on this, as it puts tools beside the program and others outside that
    // folder.
    void SetUp() override
    {
        programFolder_ = root_.path() / "opt/korvelav";
        fs::create_directories(programFolder_);
        program_ = programFolder_ / "ulmara";
        fs::copy_file(INSTANCE_PROGRAM, program_);
        logs_ = root_.path() / "logs";
        fs::create_directories(logs_);
    }

    fs::path Log(const std::string& name) const { return logs_ / (name + ".log"); }
    static std::string Read(const fs::path& path)
    {
        // A file that does not exist yet reads as empty text, so LogHas can start waiting before
        // the child has written its first line.
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool LogHas(const std::string& name, const std::string& line) const
    {
        // The newline ties the match to the end of a line: "swept 2" is not found in "swept 23".
        // The start is not tied, so the text may also be the tail of a longer line.
        return Eventually([&] { return Read(Log(name)).find(line + "\n") != std::string::npos; });
    }

    // The prefix goes before the program and so becomes the file that is spawned. With setpriv as
    // the prefix the ids are changed first and the program then replaces setpriv in the same
    // process, so pid, Kill and Ended still refer to the program.
    std::unique_ptr<Process> Start(const std::string& name, std::vector<std::string> args,
        std::vector<std::string> env = {}, const std::vector<std::string>& prefix = {})
    {
        std::vector<std::string> argv = prefix;
        argv.push_back(program_.string());
        argv.insert(argv.end(), args.begin(), args.end());
        env.push_back("INSTANCE_LOG=" + Log(name).string());
        return std::make_unique<Process>(argv, env);
    }
    // Runs a program to its end; its exit code (-1 when it did not end normally).
    int Run(const std::string& name, std::vector<std::string> args, std::vector<std::string> env = {})
    {
        auto process = Start(name, std::move(args), std::move(env));
        const int status = process->Ended();
        // When the deadline passes, Ended gives -1. Its low seven bits are all set, which on Linux
        // is not the pattern of a normal exit, so this case ends in -1 as well.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    korvelav::testing::TempRoot root_ {"kvs"};
    fs::path programFolder_, program_, logs_;
};

TEST(InstanceCommandLine, SwitchesAndTheScanPath)
{
    struct Case {
        std::vector<std::string> args;
        std::string scanPath;
        // The cases fix these rules: "/scan" counts only as the first argument, in upper or lower
        // case, and takes just the one argument after it, so "/SCAN /x /y" gives "/x".
        // "/uninstall" must be in lower case, and the program's own path is not searched for
        // switches.
        bool empty, installDate, uninstall, autoStart;
    } cases[] = {
        {{"ulmara", "/scan", "/home/u/A b"}, "/home/u/A b", false, false, false, false},
        {{"ulmara", "/SCAN", "/x", "/y"}, "/x", false, false, false, false},
        {{"ulmara", "/min", "/scan", "/x"}, "", false, false, false, false},
        {{"ulmara", "/scan"}, "", false, false, false, false},
        {{"ulmara", "/EMPTY"}, "", true, false, false, false},
        {{"ulmara", "/installdate", "/auto"}, "", false, true, false, true},
        {{"ulmara", "/uninstall"}, "", false, false, true, false},
        {{"ulmara", "/UNINSTALL"}, "", false, false, false, false},
        {{"/opt/uninstall/ulmara"}, "", false, false, false, false},
    };
    for (const auto& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        const std::string what = c.args.back();
        EXPECT_EQ(line.scanPath, c.scanPath) << what;
        EXPECT_EQ(line.empty, c.empty) << what;
        EXPECT_EQ(line.installDate, c.installDate) << what;
        EXPECT_EQ(line.uninstall, c.uninstall) << what;
        EXPECT_EQ(line.autoStart, c.autoStart) << what;
    }
    EXPECT_EQ(CloseRequestEventName(), "Global\\88C90D51-FC6A-443a-9E40-2E354AA71EC5");
}

TEST(InstanceDropBlock, OnePathMakesNPlus26Bytes)
{
    const std::string path = "/home/u/some folder";
    HDROP block = MakeScanPathBlock(path);
    ASSERT_TRUE(block);
    const auto size = GlobalSize(reinterpret_cast<HGLOBAL>(block));
    // The path has 19 characters, so the block has 45 bytes: 24 of header, 19 of path, one zero
    // that ends the path and one more that ends the list.
    ASSERT_EQ(size, path.size() + 26);
    const auto* bytes = static_cast<const unsigned char*>(GlobalLock(reinterpret_cast<HGLOBAL>(block)));
    std::uint32_t first = 0;
    std::memcpy(&first, bytes, 4);
    // The first field of a drop block is the offset of the path list, which here follows the 24
    // bytes of header directly.
    EXPECT_EQ(first, 24u);
    for (int i = 4; i < 24; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 24)), path);
    EXPECT_EQ(bytes[size - 2], 0);
    EXPECT_EQ(bytes[size - 1], 0);
    GlobalUnlock(reinterpret_cast<HGLOBAL>(block));
    char buffer[64];
    // The returned length leaves out the terminating zero, which is why the test program asks for
    // the length and adds one before it reads a path.
    EXPECT_EQ(DragQueryFile(block, 0, buffer, sizeof buffer), path.size());
    EXPECT_EQ(std::string(buffer), path);
    // This releases the block, so neither it nor a pointer from GlobalLock may be used afterwards.
    DragFinish(block);
}

TEST_F(InstanceTest, ASecondStartRestoresTheFirstAndHandsOverItsPathOnceTheMarkExists)
{
    // The first program logs "window" and then polls for this file before it creates its mark.
    // That holds open the short gap in which an instance exists but cannot be found yet.
    const fs::path markNow = root_.path() / "mark-now";
    auto first = Start("first", {}, {"INSTANCE_MARK_AFTER=" + markNow.string()});
    ASSERT_TRUE(LogHas("first", "window"));

    // No mark yet: the second start finds no window and hands nothing over.
    EXPECT_EQ(Run("early", {"/scan", "/home/u/early"}), 0);
    EXPECT_TRUE(LogHas("early", "second none"));

    std::ofstream(markNow) << "now";
    ASSERT_TRUE(LogHas("first", "ready"));
    const std::string path = "/home/u/Scan This";
    EXPECT_EQ(Run("second", {"/Scan", path}), 0);
    EXPECT_TRUE(LogHas("second", "second found"));
    // The path has 17 characters, so the expected line starts with "drop 43".
    EXPECT_TRUE(LogHas("first", "drop " + std::to_string(path.size() + 26) + " " + path));
    // "/scan" later than the first argument is not taken: only the restore arrives.
    EXPECT_EQ(Run("third", {"/min", "/scan", "/home/u/third"}), 0);
    EXPECT_TRUE(LogHas("third", "second found"));
    EXPECT_TRUE(Eventually([&] {
        const std::string log = Read(Log("first"));
        std::size_t restores = 0;
        for (auto at = log.find("restore\n"); at != std::string::npos; at = log.find("restore\n", at + 1))
            ++restores;
        // One restore comes from "second" and one from "third". "early" ended with "second none"
        // and adds none.
        return restores == 2;
    }));
    const std::string log = Read(Log("first"));
    EXPECT_EQ(log.find("early"), std::string::npos) << log;
    EXPECT_EQ(log.find("third"), std::string::npos) << log;
    // "ready" and its newline take six characters, so the first restore must be the very next
    // line, ahead of the drop line that the test has already waited for.
    EXPECT_EQ(log.find("restore\n"), log.find("ready\n") + 6) << "the restore comes before the block: " << log;
}

TEST_F(InstanceTest, AKilledHolderLeavesNoInstanceBehind)
{
    auto first = Start("first", {});
    ASSERT_TRUE(LogHas("first", "ready"));
    first->Kill();
    // SIGKILL gives the program no chance to clean up, which is the point of the test. Waiting for
    // the end makes sure the holder is really gone before anything looks for it.
    ASSERT_NE(first->Ended(), -1);
    // Its mutex, lock and socket files are still there; none of them is an instance.
    EXPECT_TRUE(fs::exists(Platform::Instance::Folder() / kMainWindowMark));
    EXPECT_FALSE(FindRunningMainWindow());
    auto next = Start("next", {"/scan", "/home/u/x"});
    EXPECT_TRUE(LogHas("next", "ready")) << "the next start is the first instance again";
    // The program logs a line with "second" only when it meets a running instance. As it tests for
    // one before "ready", the log is complete enough for this check.
    EXPECT_EQ(Read(Log("next")).find("second"), std::string::npos);
}

TEST_F(InstanceTest, AnInstanceOfAnotherUidIsNotReached)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run an instance as another user";
    // The first instance runs as another user, with a folder of its own under the root.
    for (const fs::path& p : {root_.path(), root_.path() / "opt", programFolder_})
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                | fs::perms::others_read | fs::perms::others_exec);
    // The child creates its log under the other uid, so that user needs to write here. The folders
    // above only have to let it pass through and read.
    fs::permissions(logs_, fs::perms::all);
    const fs::path users = root_.path() / "run/user/65534";
    fs::create_directories(users);
    fs::permissions(root_.path() / "run", fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(root_.path() / "run/user", fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    // The program started under this uid makes its own folder in here, so the directory must
    // belong to that user and not to root.
    ASSERT_EQ(::chown(users.c_str(), 65534, 65534), 0);
    auto first = Start("first", {}, {}, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ASSERT_TRUE(LogHas("first", "ready"));
    const fs::path socketPath = users / "korvelav" / kMainWindowMark;

    // Our side refuses a listener of another uid.
    EXPECT_FALSE(Platform::Instance::MarkedWindow::FindAt(socketPath));
    // Its side refuses us: a raw restore request gets no answer and nothing arrives.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // FindAt already refuses on this side, so the request is built by hand to reach the other
    // side's check: 16 bytes of four words, then SC_RESTORE as eight bytes, 24 in all.
    std::string request(24, '\0');
    const std::uint32_t words[4] = {0x4B564D4B, 2, WM_SYSCOMMAND, 0};
    const std::uint64_t restore = SC_RESTORE;
    std::memcpy(request.data(), words, 16);
    std::memcpy(request.data() + 16, &restore, 8);
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char answer = 0;
    // Zero means that the peer closed the connection and -1 that it was reset; both count as no
    // answer.
    EXPECT_LE(::recv(fd, &answer, 1, 0), 0) << "closed without an answer";
    ::close(fd);
    // A request of its own user still arrives, so the refusal above was the uid's.
    auto own = Start("own2", {"/scan", "/tmp/own"}, {}, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ASSERT_NE(own->Ended(), -1);
    // "/tmp/own" has 8 characters, and with the 26 bytes around it the block has 34.
    EXPECT_TRUE(LogHas("first", "drop 34 /tmp/own"));
    EXPECT_EQ(Read(Log("first")).find("restore\n"), Read(Log("first")).find("ready\n") + 6);
}

TEST_F(InstanceTest, TheSweepClosesTheCopiesAndEndsOnlyTheToolsOfTheProgramFolder)
{
    const bool root = ::geteuid() == 0;
    // Tools: copies of sleep, in the program folder and elsewhere.
    const fs::path elsewhere = root_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // The last two are the near misses: the right name in another folder, and the right folder
    // with a name that only begins like a tool's. Copies are used so that each process has an
    // executable path of its own.
    for (const fs::path& tool : {programFolder_ / "Gemmar", programFolder_ / "Hollet", elsewhere / "Hollet",
             programFolder_ / "Hollet-old"})
        fs::copy_file("/bin/sleep", tool);
    Process gemmar({(programFolder_ / "Gemmar").string(), "120"}, {});
    Process hollet({(programFolder_ / "Hollet").string(), "120"}, {});
    Process foreignHollet({(elsewhere / "Hollet").string(), "120"}, {});
    Process oldHollet({(programFolder_ / "Hollet-old").string(), "120"}, {});

    // INSTANCE_STAY skips the single-instance test, without which the second copy would hand over
    // and exit. Both still run the close watcher, and "ready" comes after the window is stored for
    // it.
    auto a = Start("a", {}, {"INSTANCE_STAY=1"});
    auto b = Start("b", {}, {"INSTANCE_STAY=1"});
    ASSERT_TRUE(LogHas("a", "ready"));
    ASSERT_TRUE(LogHas("b", "ready"));
    std::unique_ptr<Process> other;
    if (root) {
        for (const fs::path& p : {root_.path(), root_.path() / "opt", programFolder_})
            fs::permissions(p, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(logs_, fs::perms::all);
        const fs::path users = root_.path() / "run/user/65534";
        fs::create_directories(users);
        fs::permissions(root_.path() / "run", fs::perms::owner_all | fs::perms::others_exec);
        fs::permissions(root_.path() / "run/user", fs::perms::owner_all | fs::perms::others_exec);
        ASSERT_EQ(::chown(users.c_str(), 65534, 65534), 0);
        other = Start("other", {}, {"INSTANCE_STAY=1"}, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        ASSERT_TRUE(LogHas("other", "ready"));
    }

    EXPECT_EQ(Run("sweep", {"/uninstall"}), 0);
    // The count covers a and b, and as root also the copy of the other user. The sweeping process
    // is a start of the same program but is not counted.
    EXPECT_TRUE(LogHas("sweep", "swept " + std::to_string(root ? 3 : 2)));
    for (auto* copy : {a.get(), b.get(), other.get()}) {
        if (!copy)
            continue;
        const int status = copy->Ended();
        // Exit code 0 shows that the copy left its message loop through the close request and was
        // not killed.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_TRUE(LogHas("a", "close"));
    EXPECT_TRUE(LogHas("b", "close"));
    if (root) {
        EXPECT_TRUE(LogHas("other", "close"));
    }
    for (auto* tool : {&gemmar, &hollet}) {
        const int status = tool->Ended();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    // Here -1 is the wanted result, since it means still running. The wait can be short because
    // the sweep has already ended, and it is always spent in full.
    for (auto* bystander : {&foreignHollet, &oldHollet})
        EXPECT_EQ(bystander->Ended(std::chrono::milliseconds(200)), -1) << "not a tool of the program folder";
}

TEST_F(InstanceTest, TheSweepWithNoCopyRunningSignalsNothing)
{
    // The test holds the event (it is no copy of the program), so a set would stay visible.
    auto event = Platform::Events::NamedEvent::Create(
        CloseRequestEventName(), Platform::Events::ResetKind::Manual, false, nullptr, Platform::Events::Scope::User);
    ASSERT_TRUE(event);
    EXPECT_EQ(Run("sweep", {"/uninstall"}), 0);
    EXPECT_TRUE(LogHas("sweep", "swept 0"));
    EXPECT_FALSE(event->IsSet());
}

TEST(InstanceRegistry, InstallDateAndPendingReinstall)
{
    using Platform::Registry::Hive;
    using Platform::Registry::RegistryKey;
    korvelav::testing::TempRoot root("kvr");
    // No key: nothing is written, and nothing is created.
    WriteInstallDate();
    EXPECT_FALSE(RegistryKey::KeyExists(Hive::LocalMachine, "Software\\Ulmara Devive"));
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive"));
    SYSTEMTIME before {};
    GetLocalTime(&before);
    WriteInstallDate();
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(RegistryKey::ReadBinary(Hive::LocalMachine, "Software\\Ulmara Devive", "InstallDate", data));
    // SYSTEMTIME is eight 16-bit fields, so the value is the plain structure of 16 bytes. Only
    // year and month are compared below, as the clock moves on between the two readings.
    ASSERT_EQ(data.size(), 16u);
    SYSTEMTIME written {};
    std::memcpy(&written, data.data(), 16);
    EXPECT_EQ(written.wYear, before.wYear);
    EXPECT_EQ(written.wMonth, before.wMonth);

    // Stands for the string table: the text of 107 is put in place of the %s in 3311, and 2680 is
    // the caption. An unknown id returns false.
    const auto strings = [](unsigned id, std::string& text) {
        if (id == 3311)
            text = "Reinstall %s now?";
        else if (id == 2680)
            text = "Warning";
        else if (id == 107)
            text = "Korvel Suite";
        else
            return false;
        return true;
    };
    struct Case {
        bool pending;
        int answer;
        bool expectedResult, expectedReboot;
    } cases[] = {
        {false, IDYES, false, false},
        {true, IDYES, true, true},
        {true, IDNO, true, false},
    };
    const char* runOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, runOnce));
    for (const auto& c : cases) {
        // The value is set or removed anew for each case, so no case depends on what the one
        // before it left in the registry.
        if (c.pending)
            ASSERT_TRUE(RegistryKey::WriteString(Hive::LocalMachine, runOnce, "Nurvo_reinstall", "x"));
        else
            RegistryKey::DeleteValue(Hive::LocalMachine, runOnce, "Nurvo_reinstall");
        std::string asked, caption;
        UINT type = 0;
        bool rebooted = false;
        const bool result = CheckPendingReinstall(
            [&](const std::string& text, const std::string& title, UINT t) {
                asked = text;
                caption = title;
                type = t;
                return c.answer;
            },
            [&] { rebooted = true; }, strings);
        EXPECT_EQ(result, c.expectedResult);
        EXPECT_EQ(rebooted, c.expectedReboot);
        if (c.pending) {
            EXPECT_EQ(asked, "Reinstall Korvel Suite now?");
            EXPECT_EQ(caption, "Warning");
            EXPECT_EQ(type, 0x34u);
        } else {
            EXPECT_TRUE(asked.empty()) << "nothing is asked";
        }
    }
}

}  // namespace
