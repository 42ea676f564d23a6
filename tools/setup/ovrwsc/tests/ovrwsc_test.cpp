#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/testkit.h"
#include "tools/setup/ovrwsc/Wsc.h"

namespace {

using namespace Platform::Wmi;

int RunProgram(const std::string& arguments)
{
    const int status = std::system((std::string(OVRWSC_PROGRAM) + " " + arguments).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<ClassObject> Stored()
{
    std::unique_ptr<Services> services;
    std::vector<ClassObject> instances;
    EXPECT_EQ(Services::ConnectServer(Ovrwsc::kNamespace, services), kOk);
    EXPECT_EQ(services->Instances(Ovrwsc::kClass, instances), kOk);
    return instances;
}

TEST(OvrwscCommandLine, UnregisterWhereverMinusUStands)
{
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"-u", true},
        {"-U", true},
        {"/x-ux", true},
        {"a -n b", false},
        {"u-", false},
        {"--uninstall", true},
    };
    for (const auto& [line, unregister] : cases)
        EXPECT_EQ(Ovrwsc::WantsUnregister(line), unregister) << line;
}

TEST(OvrwscProgram, RegistersOnceAndUnregisters)
{
    korvelav::testing::TempRoot root("kvs");
    // No version file: an empty version, and the folder is made.
    ASSERT_EQ(RunProgram(""), 0);
    EXPECT_TRUE(std::filesystem::is_directory(root.data() / "Ulmara Antivirus"));
    auto stored = Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Get("versionNumber"), Variant::Text(""));

    std::ofstream(root.data() / "Ulmara Antivirus" / "app.ver") << "3.4.1\r\nsecond line\n";
    ASSERT_EQ(RunProgram("/install"), 0);
    stored = Stored();
    ASSERT_EQ(stored.size(), 1u);
    const std::vector<std::pair<std::string, Variant>> expected {
        {"companyName", Variant::Text(Ovrwsc::kCompanyName)},
        {"displayName", Variant::Text("Ulmara Antivirus")},
        {"instanceGuid", Variant::Text("{A0BEC30E-D001-49e9-9DF2-06577681054C}")},
        {"productUptoDate", Variant::Bool(true)},
        {"onAccessScanningEnabled", Variant::Bool(true)},
        {"versionNumber", Variant::Text("3.4.1")},
    };
    EXPECT_EQ(stored[0].Properties(), expected);

    for (const char* arguments : {"-U", "x-uy"}) {
        ASSERT_EQ(RunProgram(""), 0);
        EXPECT_EQ(RunProgram(arguments), 0) << arguments;
        EXPECT_TRUE(Stored().empty()) << arguments;
    }
    // Nothing left to withdraw is no failure.
    EXPECT_EQ(RunProgram("-u"), 0);
}

TEST(OvrwscProgram, FailedRegistrationEndsWithOne)
{
    korvelav::testing::TempRoot root("kvs");
    std::filesystem::create_directories(StoreFile());  // a folder where the store should be
    EXPECT_EQ(RunProgram(""), 1);
    EXPECT_EQ(RunProgram("-u"), 0);
}

}  // namespace
