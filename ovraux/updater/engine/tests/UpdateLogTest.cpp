#include "ovraux/updater/engine/UpdateLog.h"

#include "common/testing/testkit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace UpdateEngine {
namespace {

namespace fs = std::filesystem;

class UpdateLogTest : public ::testing::Test {
protected:
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The messages of the log's lines, each after its time stamp and four blanks.
    static std::vector<std::string> Messages(const fs::path& path)
    {
        static const std::regex stamp(
            R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}    )");
        std::vector<std::string> messages;
        const std::string text = Read(path);
        std::smatch match;
        std::string::const_iterator pos = text.begin();
        EXPECT_TRUE(text.empty() || (std::regex_search(pos, text.end(), match, stamp) && match.position(0) == 0))
            << "the log does not begin with a time stamp: " << text;
        while (pos != text.end() && std::regex_search(pos, text.end(), match, stamp)) {
            const auto start = match[0].second;
            std::smatch next;
            const auto end = std::regex_search(start, text.end(), next, stamp) ? next[0].first : text.end();
            messages.emplace_back(start, end);
            pos = end;
        }
        return messages;
    }
    // Archive names the log may get in this test, an hour turning over included.
    static std::set<std::string> ArchiveNames(std::time_t from, std::time_t to)
    {
        std::set<std::string> names;
        for (std::time_t t = from; t <= to + 1; ++t) {
            std::tm local {};
            localtime_r(&t, &local);
            char name[64];
            std::snprintf(name, sizeof name, "upd%02d%02d%02d%04d.dat", local.tm_hour, local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900);
            names.insert(name);
        }
        return names;
    }
    static std::string Unzipped(const fs::path& archive)
    {
        std::string out;
        if (FILE* pipe = popen(("zcat '" + archive.string() + "'").c_str(), "r")) {
            char buffer[1 << 16];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
                out.append(buffer, n);
            EXPECT_EQ(pclose(pipe), 0) << "zcat failed on " << archive;
        }
        return out;
    }

    korvelav::testing::TempRoot root_ {"kul"};
    fs::path file_ = root_.path() / "update.log";
    CUpdateLog log_;
};

TEST_F(UpdateLogTest, LinesAreStampedAndEndInCrLf)
{
    log_.Open(file_.string());
    log_.Write("abc");
    log_.Write("ok");
    log_.Write("xy");
    log_.Write("with end\r\n");
    log_.Write("reversed end\n\r");
    log_.Write("lone\n");
    log_.LogFormat("%s-%d", "formatted", 5);
    log_.LogFormat(nullptr);
    log_.LogFormat("%s", "");
    EXPECT_EQ(Messages(file_),
        (std::vector<std::string> {"abc\r\n", "with end\r\n", "reversed end\n\r", "lone\n\r\n", "formatted-5\r\n"}));
    EXPECT_NE(Read(file_).find("reversed end\n\r"), std::string::npos) << "no second line end";
    struct stat st { };
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(UpdateLogTest, LinesHeldBackWhileTheFileCannotBeOpenedComeOutOnceAndInOrder)
{
    log_.Open(file_.string());
    log_.Write("first");
    fs::remove(file_);
    fs::create_directory(file_);  // a folder where the log should be
    log_.Write("second");
    log_.Write("third");
    log_.Flush();  // ten tries, all failing: the lines stay held back
    EXPECT_TRUE(fs::is_directory(file_));
    fs::remove(file_);
    log_.Write("fourth");
    log_.Write("fifth");
    log_.Flush();
    EXPECT_EQ(Messages(file_), (std::vector<std::string> {"second\r\n", "third\r\n", "fourth\r\n", "fifth\r\n"}));

    // A link in the log's place is not followed; the line waits for the file.
    const fs::path elsewhere = root_.path() / "elsewhere";
    fs::remove(file_);
    fs::create_symlink(elsewhere, file_);
    log_.Write("sixth");
    EXPECT_FALSE(fs::exists(elsewhere));
    fs::remove(file_);
    log_.Flush();
    EXPECT_EQ(Messages(file_), std::vector<std::string> {"sixth\r\n"});
}

TEST_F(UpdateLogTest, AGrownLogIsArchivedAndStartsAgain)
{
    const fs::path archives = root_.path() / "UpdateLogs";
    std::string text;
    for (int i = 0; text.size() < CUpdateLog::kArchiveLimit; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    text.resize(CUpdateLog::kArchiveLimit);
    std::ofstream(file_, std::ios::binary) << text;
    log_.Open(file_.string());
    EXPECT_FALSE(fs::exists(archives)) << "500,000 bytes are left alone";
    EXPECT_EQ(fs::file_size(file_), static_cast<uintmax_t>(CUpdateLog::kArchiveLimit));

    text += "!";
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
    const std::time_t before = std::time(nullptr);
    log_.Open(file_.string());
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(fs::is_directory(archives));
    struct stat st { };
    ASSERT_EQ(stat(archives.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(archives))
        made.push_back(entry.path());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(ArchiveNames(before, after).count(made[0].filename().string()), 1u) << made[0];
    EXPECT_EQ(Unzipped(made[0]), text);
    EXPECT_EQ(fs::file_size(file_), 0u) << "the log starts again once archived";
    log_.Write("after the archive");
    EXPECT_EQ(Messages(file_), std::vector<std::string> {"after the archive\r\n"});
}

TEST_F(UpdateLogTest, APathWithoutAFolderArchivesInTheCurrentFolder)
{
    const fs::path previous = fs::current_path();
    fs::current_path(root_.path());
    std::ofstream("plain.log", std::ios::binary) << std::string(CUpdateLog::kArchiveLimit + 1, 'x');
    log_.Open("plain.log");
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_directory(root_.path() / "UpdateLogs"));
    EXPECT_EQ(fs::file_size(root_.path() / "plain.log"), 0u);
}

}  // namespace
}  // namespace UpdateEngine
