#include "platform/paths/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace Platform::Paths;

namespace {

// Sets an environment variable for the life of the object and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class PathsRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kpaths.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

}  // namespace

TEST_F(PathsRoot, MachineFoldersLieUnderTheRoot)
{
    ScopedEnv env("KORVELAV_ROOT", root_.c_str());
    EXPECT_EQ(Root(), root_);
    EXPECT_EQ(ProductDataFolder(), root_ / "var/lib/korvelav");
    EXPECT_EQ(LogFolder(), root_ / "var/log/korvelav");
    EXPECT_EQ(MachineRegistryFile(), root_ / "etc/korvelav/registry.db");
    EXPECT_EQ(RuntimeFolder(), root_ / "run/korvelav");
}

TEST(PathsEnv, EmptyOrUnsetRootIsSlash)
{
    {
        ScopedEnv env("KORVELAV_ROOT", nullptr);
        EXPECT_EQ(Root(), fs::path("/"));
        EXPECT_EQ(LogFolder(), fs::path("/var/log/korvelav"));
    }
    ScopedEnv env("KORVELAV_ROOT", "");
    EXPECT_EQ(MachineRegistryFile(), fs::path("/etc/korvelav/registry.db"));
}

TEST(PathsEnv, UserFoldersFollowXdgVariablesAndHome)
{
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/tmp/cfg");
        ScopedEnv runtime("XDG_RUNTIME_DIR", "/tmp/rt");
        ScopedEnv root("KORVELAV_ROOT", "/tmp/r");
        EXPECT_EQ(UserConfigFolder(), fs::path("/tmp/cfg/korvelav"));
        EXPECT_EQ(UserRegistryFile(), fs::path("/tmp/cfg/korvelav/registry.db"));
        EXPECT_EQ(UserRuntimeFolder(), fs::path("/tmp/r/run/user") / std::to_string(geteuid()) / "korvelav")
            << "the sockets' folder is found from the uid, as a service finds it";
    }
    ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv home("HOME", "/tmp/home");
    ScopedEnv root("KORVELAV_ROOT", "/tmp/r");
    EXPECT_EQ(UserConfigFolder(), fs::path("/tmp/home/.config/korvelav"));
    EXPECT_EQ(UserRuntimeFolder(), fs::path("/tmp/r/run/user") / std::to_string(geteuid()) / "korvelav");
}

TEST(PathsEnv, ProgramFolderIsTheExecutablesFolder)
{
    fs::path exe = ExecutablePath();
    EXPECT_EQ(exe.filename(), "platform_paths_test");
    EXPECT_EQ(ExecutableFolder(), exe.parent_path());
    EXPECT_EQ(ProgramFolder(), exe.parent_path());
}

TEST_F(PathsRoot, ProgramFolderIsTheInstalledFolderWhenThereIsOne)
{
    ScopedEnv root("KORVELAV_ROOT", root_.c_str());
    EXPECT_EQ(ProgramFolder(), ExecutableFolder());
    fs::create_directories(root_ / "opt/korvelav");
    EXPECT_EQ(ProgramFolder(), root_ / "opt/korvelav");
}

TEST_F(PathsRoot, FoldersAreOpenedWithoutLinksOfOtherUsers)
{
    fs::create_directories(root_ / "real/inner");
    fs::create_directory_symlink(root_ / "real", root_ / "mine");
    auto opens = [](const fs::path& p) {
        const int fd = OpenFolderWithoutForeignLinks(p);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    };
    EXPECT_TRUE(opens(root_ / "real/inner"));
    EXPECT_TRUE(opens(root_ / "mine/inner")) << "a link of this process's own user is followed";
    EXPECT_FALSE(opens(root_ / "real/../real/inner")) << "not in its plain form";
    EXPECT_FALSE(opens("relative/path"));
    EXPECT_FALSE(opens(root_ / "missing"));
    if (geteuid() == 0) {
        fs::create_directory_symlink(root_ / "real", root_ / "theirs");
        ASSERT_EQ(lchown((root_ / "theirs").c_str(), 65534, 65534), 0);
        errno = 0;
        EXPECT_FALSE(opens(root_ / "theirs/inner"));
        EXPECT_EQ(errno, ELOOP);
    }
}

TEST_F(PathsRoot, CreateFoldersSetsModesOnCreatedFolders)
{
    fs::path folder = root_ / "a/b/logs";
    mode_t old = umask(077);
    CreateFolders(folder, 0750, 0755);
    umask(old);
    struct stat st { };
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(stat((root_ / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // An existing folder is accepted as it is.
    EXPECT_NO_THROW(CreateFolders(folder, 0700));
}

TEST_F(PathsRoot, CreateFoldersRefusesSymlinkAndFile)
{
    fs::create_directory(root_ / "real");
    fs::create_directory_symlink(root_ / "real", root_ / "link");
    try {
        CreateFolders(root_ / "link", 0750);
        FAIL() << "a symlinked folder was accepted";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::too_many_symbolic_link_levels) << e.what();
    }
    {
        std::ofstream(root_ / "file") << "x";
    }
    EXPECT_THROW(CreateFolders(root_ / "file", 0750), fs::filesystem_error);
    // A folder below a symlinked parent is fine: only the folder itself is checked.
    EXPECT_NO_THROW(CreateFolders(root_ / "link/sub", 0750));
    EXPECT_TRUE(fs::is_directory(root_ / "real/sub"));
}
