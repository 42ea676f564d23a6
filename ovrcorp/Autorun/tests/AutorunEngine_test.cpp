// Autorun.inf checks over the real engine module: the opened program is scanned through its
// descriptor, and the threat names the program on the volume.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "engine/tests/testkit.h"
#include "ovrcorp/Autorun/AutorunInf.h"
#include "ovrcorp/Autorun/EngineAdapters.h"
#include "ovrcorp/avcore/AvCore.h"

namespace {

// Runs check and clean on one volume with an infected program that Autorun.inf opens and a clean
// one that it names only as its icon. Check comes first, since cleaning deletes what it looks for.
TEST(AutorunWithEngine, InfectedProgramIsFoundAndCleaned)
{
    testkit::TempDir root;
    ::setenv("KORVELAV_ROOT", root.path().c_str(), 1);
    testkit::MakeBasesFolder(root / "bases", testkit::EicarSignature());
    const std::string volume = root / "vol/";
    testkit::WriteFile(volume + "Autorun.inf", "[autorun]\r\nopen=tools\\setup.exe\r\nicon=clean.exe\r\n");
    testkit::WriteFile(volume + "tools/setup.exe", "MZ" + testkit::Eicar());
    testkit::WriteFile(volume + "clean.exe", "MZ clean");

    // The working folder is saved here and put back after the inner block, when the scanner and
    // engine are gone, so later tests in this process start from the same place.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    {
        auto engine = std::make_shared<AvCore::CAvCore>(root / "bases", 0, true);
        auto scanner = Autorun::EngineScanners(engine)();
        ASSERT_TRUE(scanner);
        AvCore::Threat threat;
        EXPECT_EQ(Autorun::AutorunInf::CheckDevice(volume, *scanner, threat), Autorun::kCommandInfected);
        EXPECT_EQ(threat.name, "EICAR-Test-File");
        // The path keeps the backslash written in Autorun.inf, although the file on disk is
        // tools/setup.exe.
        EXPECT_EQ(threat.path, volume + "tools\\setup.exe");

        Autorun::AutorunInf::CleanDevice(volume, *scanner);
        EXPECT_FALSE(std::filesystem::exists(volume + "tools/setup.exe"));
        EXPECT_FALSE(std::filesystem::exists(volume + "Autorun.inf"));
        EXPECT_TRUE(std::filesystem::exists(volume + "clean.exe"));
    }
    EXPECT_EQ(::chdir(cwd), 0);
    ::unsetenv("KORVELAV_ROOT");
}

}  // namespace
