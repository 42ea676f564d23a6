// The bases-folder tool, run as a program.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/bases.h"
#include "engine/tests/testkit.h"

namespace {

// Runs the tool in a child process and returns its exit status, or -1 if the child did not exit
// normally, for example when a signal killed it.
int RunMkbases(const std::vector<std::string>& args)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(MKBASES_PATH));
        // The pointers borrow from the strings in args, which stay alive in the child's copy of
        // memory until execv replaces it.
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execv(MKBASES_PATH, argv.data());
        // Reached only if execv fails. Without it the child would carry on as a second test run;
        // 127 matches none of the statuses 0, 1 and 2 expected below.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Mkbases, BuildsALoadableFolder)
{
    testkit::TempDir d;
    testkit::WriteFile(d / "main.txt", testkit::EicarSignature());
    testkit::WriteFile(d / "extra.txt", "pattern suspected * 4558545241534947 Extra.Sig\n");
    ASSERT_EQ(RunMkbases({"-o", d / "out", "-v", "3.2.1.0", "-r", "9", "-e", TAMREL_MODULE_PATH, d / "main.txt",
                  d / "extra.txt"}),
        0);
    EXPECT_EQ(testkit::ReadFile(d / "out/avbd.ver"), "3.2.1.0\n");
    EXPECT_TRUE(std::filesystem::exists(d / "out/Tamrel.DLL"));
    const auto all = tamrel::LoadBasesFolder(d / "out", true);
    ASSERT_EQ(all.size(), 2u);
    // The order of the loaded files is not assumed: whichever one is Extra must carry the 9 given
    // with -r.
    EXPECT_EQ(all[0]->kind == tamrel::BasesKind::Extra ? all[0]->release : all[1]->release, 9u);
    EXPECT_EQ(tamrel::LoadBasesFolder(d / "out", false).size(), 1u);
}

TEST(Mkbases, RefusesBadInput)
{
    testkit::TempDir d;
    testkit::WriteFile(d / "bad.txt", "pattern detected * 41 Short\n");
    EXPECT_EQ(RunMkbases({"-o", d / "out", d / "bad.txt"}), 1);
    EXPECT_FALSE(std::filesystem::exists(d / "out/main.kvb"));
    EXPECT_EQ(RunMkbases({"-o", d / "out", d / "missing.txt"}), 1);
    EXPECT_EQ(RunMkbases({d / "bad.txt"}), 2) << "no output folder";
}

}  // namespace
