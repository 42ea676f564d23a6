#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "common/testing/testkit.h"
#include "ovraux/folders/ProductFolders.h"
#include "platform/scm/service_control.h"

namespace {

namespace fs = std::filesystem;
using namespace ProductFolders;

class ProductFoldersTest : public ::testing::Test {
public:
    void SetUp() override { NewRoot(); }

    void NewRoot()
    {
        root_.reset();  // its end clears KORVELAV_ROOT, so it goes before the next one is made
        root_ = std::make_unique<korvelav::testing::TempRoot>("kvf");
        // An installed program folder, so nothing is made beside the test program.
        fs::create_directories(root() / "opt/korvelav");
        fs::create_directories(root() / "var/lib");
        fs::create_directories(root() / "var/log");
    }

    fs::path root() const { return root_->path(); }
    std::string at(const char* relative) const { return (root() / relative).string(); }

    void RegisterCore(const std::string& commandLine)
    {
        Platform::Scm::ServiceConfig config;
        config.name = "UlmaraAVCoreSvc";
        config.binaryPath = commandLine;
        ASSERT_EQ(Platform::Scm::CreateService(config), 0u);
    }

    static mode_t Mode(const fs::path& path)
    {
        struct stat st { };
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    std::unique_ptr<korvelav::testing::TempRoot> root_;
};

TEST_F(ProductFoldersTest, FolderFunctions)
{
    struct Case {
        const char* what;
        std::function<void(ProductFoldersTest&)> setup;
        std::function<std::string()> call;
        std::function<std::string(ProductFoldersTest&)> expected;
        const char* created;  // a folder the call must have made, relative to the root
    };
    const Case cases[] = {
        {"data folder with an empty name ends in one slash", nullptr, [] { return GetProductDataPath(""); },
            [](auto& t) { return t.at("var/lib/korvelav/"); }, "var/lib/korvelav"},
        {"common application data", nullptr, [] { return GetCommonAppDataPath(); },
            [](auto& t) { return t.at("var/lib"); }, nullptr},
        {"log file", nullptr, [] { return GetLogsFilePath("ovraux.log"); },
            [](auto& t) { return t.at("var/log/korvelav/ovraux.log"); }, "var/log/korvelav"},
        {"update file", nullptr, [] { return GetUpdateFilePath("up.dat"); },
            [](auto& t) { return t.at("var/lib/korvelav/Update/up.dat"); }, "var/lib/korvelav/Update"},
        {"crash dump", nullptr, [] { return GetCrashDumpsFilePath("x.dmp"); },
            [](auto& t) { return t.at("var/lib/korvelav/CrashDumps/x.dmp"); }, "var/lib/korvelav/CrashDumps"},
        {"bases file in the core service's bases root", nullptr, [] { return GetBasesFilePath("avbd.cur"); },
            [](auto& t) { return t.at("opt/korvelav/Bases/avbd.cur"); }, "opt/korvelav/Bases"},
        {"shared product file, nothing created", nullptr, [] { return GetCommonFilesProductPath("app.ver"); },
            [](auto& t) { return t.at("opt/korvelav/app.ver"); }, nullptr},
        {"core service folder, quoted program with arguments",
            [](auto& t) { t.RegisterCore("\"" + t.at("opt/korvelav/ovrcorp") + "\" /debug \"x\""); },
            [] { return GetCoreServiceFolderPath("avbd.ver"); }, [](auto& t) { return t.at("opt/korvelav/avbd.ver"); },
            nullptr},
        {"core service folder with an empty name ends in one slash",
            [](auto& t) { t.RegisterCore("\"" + t.at("opt/korvelav/ovrcorp") + "\""); },
            [] { return GetCoreServiceFolderPath(""); }, [](auto& t) { return t.at("opt/korvelav/"); }, nullptr},
        {"core service program without quotes, with an argument",
            [](auto& t) { t.RegisterCore(t.at("opt/korvelav/ovrcorp") + " /debug"); },
            [] { return GetServiceExecutablePath("UlmaraAVCoreSvc"); },
            [](auto& t) { return t.at("opt/korvelav/ovrcorp"); }, nullptr},
        {"core service not installed: empty, not the bare name", nullptr,
            [] { return GetCoreServiceFolderPath("avbd.ver"); }, [](auto&) { return std::string(); }, nullptr},
        {"program folder of the running program", nullptr, [] { return GetAppFolderPath(nullptr, "x"); },
            [](auto&) { return (fs::read_symlink("/proc/self/exe").parent_path() / "x").string(); }, nullptr},
        {"private temp folder", nullptr, [] { return GetProfileTempPath("t.tmp"); },
            [](auto& t) { return t.at("var/lib/korvelav/Temp/t.tmp"); }, "var/lib/korvelav/Temp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewRoot();
        if (c.setup)
            c.setup(*this);
        EXPECT_EQ(c.call(), c.expected(*this));
        if (c.created) {
            EXPECT_TRUE(fs::is_directory(root() / c.created));
        }
    }
}

TEST_F(ProductFoldersTest, TempFolderIsPrivateOrNotGiven)
{
    const fs::path temp = root() / "var/lib/korvelav/Temp";
    ASSERT_FALSE(GetProfileTempPath("").empty());
    EXPECT_EQ(Mode(temp), 0700u);
    fs::permissions(temp, fs::perms(0777));
    EXPECT_EQ(GetProfileTempPath(""), temp.string() + "/");
    EXPECT_EQ(Mode(temp), 0700u) << "a loosened mode is repaired";

    fs::remove(temp);
    fs::create_directory(root() / "elsewhere");
    fs::create_directory_symlink(root() / "elsewhere", temp);
    EXPECT_EQ(GetProfileTempPath("t"), "") << "a link in the folder's place is not followed";
}

TEST_F(ProductFoldersTest, FirstLineAndVersion)
{
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream(root() / name, std::ios::binary) << text;
        return (root() / name).string();
    };
    EXPECT_EQ(ReadFirstLine((root() / "missing").string()), "");
    EXPECT_EQ(ReadFirstLine(write("empty", "")), "");
    EXPECT_EQ(ReadFirstLine(write("crlf", "1.2.3\r\nsecond\r\n")), "1.2.3");
    EXPECT_EQ(ReadFirstLine(write("lf", "only")), "only");
    EXPECT_TRUE(IsVistaOrLater());
}

// Bit by bit, without a table: the CRC the identifier is defined by.
std::uint32_t ReferencePcId(std::uint32_t serial)
{
    std::uint32_t crc = 0;
    for (int i = 0; i < 256; ++i) {
        crc ^= static_cast<std::uint32_t>((serial >> (8 * (i % 4))) & 0xFF) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

TEST(PcId, IsTheCrcOfTheVolumeSerialComputedOnce)
{
    EXPECT_EQ(PcIdFromSerial(0), 0u);
    for (std::uint32_t serial : {1u, 0xABCD1234u, 0x2233AABBu, 0xFFFFFFFFu})
        EXPECT_EQ(PcIdFromSerial(serial), ReferencePcId(serial)) << std::hex << serial;
    EXPECT_NE(PcIdFromSerial(0xABCD1234u), PcIdFromSerial(0xABCD1235u));

    int reads = 0;
    SetVolumeSerialSourceForTesting([&] {
        ++reads;
        return 0xABCD1234u;
    });
    EXPECT_EQ(GetPcId(), ReferencePcId(0xABCD1234u));
    EXPECT_EQ(GetPcId(), ReferencePcId(0xABCD1234u));
    EXPECT_EQ(reads, 1);
    SetVolumeSerialSourceForTesting([] { return 0u; });
    EXPECT_EQ(GetPcId(), 0u);
    SetVolumeSerialSourceForTesting(nullptr);
    const std::uint32_t machine = GetPcId();
    EXPECT_EQ(GetPcId(), machine);
}

}  // namespace
