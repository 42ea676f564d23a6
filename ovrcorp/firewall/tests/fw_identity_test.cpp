/*
 * Checks how a process is identified by image, start time, temporary folder and signature, using
 * live child processes and files made under a temporary root. Child runs a copy of sleep under a
 * chosen path and environment, which CProcessIdentity then has to find out from the pid alone.
 * SignCacheTest adds a throwaway certificate authority and a verifier that counts its runs, so a
 * verdict from the cache can be told from a fresh one. The FileIdentity tests at the end need no
 * child and call the helper functions directly. The tests rely on /bin/sleep, /proc and the
 * openssl command.
 */
#include "ovrcorp/firewall/ProcessIdentity.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "common/testing/testkit.h"
#include "ovrcorp/fileinfo/FileInfo.h"
#include "ovrcorp/firewall/FwStorage.h"
#include "ovrcorp/firewall/tests/fw_testkit.h"
#include "platform/proc/processes.h"

// The first translation carries an empty description, so the file name describes this program.
KORVELAV_VERSION_NOTE("Translation=040904b0,040704b0\0"
                      "040904b0/FileDescription=\0"
                      "040704b0/FileDescription=Other\0");

namespace fs = std::filesystem;
using namespace Firewall;
using korvelav::testing::Eventually;

namespace {

void WriteFile(const fs::path& path, const std::string& data)
{
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the data is in the file when the
    // function returns. Existing content is replaced.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// A copy of sleep run from a folder of the test with the given environment.
class Child {
public:
    Child(const fs::path& image, std::vector<std::string> environment) : image_(image)
    {
        fs::create_directories(image.parent_path());
        // A copy gives the child an image path that the test controls and may later delete.
        fs::copy_file("/bin/sleep", image, fs::copy_options::overwrite_existing);
        fs::permissions(image, fs::perms::owner_all);
        // The pointers refer to the strings in the environment parameter, which outlive the spawn
        // call. The list has to end with a null pointer.
        std::vector<char*> env;
        for (auto& e : environment)
            env.push_back(e.data());
        env.push_back(nullptr);
        std::string path = image.string();
        // The 60 seconds also bound the child's life if the test program dies before Stop is
        // reached.
        char* argv[] = {path.data(), const_cast<char*>("60"), nullptr};
        if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, env.data()) != 0)
            pid_ = -1;
        // The image link changes early in exec, the environment a moment later.
        Eventually([&] {
            std::string target;
            // Until exec has happened the child can still show the image of the test program, so
            // any path but its own means it is not ready.
            if (!GetProcessImagePath(target, Pid()) || target != image_.string())
                return false;
            try {
                const auto start = platform::proc::StartTime(pid_);
                // The child counts as ready once it shows as many variables as it was given. The
                // start time ties the read to this process and not to a later one with its pid.
                return start && platform::proc::ProcessEnvironment({pid_, *start}).size() == environment.size();
            } catch (const std::system_error&) {
                // A read that fails while the child is still starting counts as not ready yet, and
                // the check is tried again.
                return false;
            }
        });
    }
    ~Child() { Stop(); }
    void Stop()
    {
        // The guard matters because kill treats a pid of -1 as every process the caller may
        // signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            // The child has been reaped by now, so it is gone from /proc and not left as a zombie.
            // The reset makes the later call from the destructor do nothing, and it also means Pid
            // is of no use after Stop.
            pid_ = -1;
        }
    }
    uint32_t Pid() const { return static_cast<uint32_t>(pid_); }

private:
    fs::path image_;
    pid_t pid_ = -1;
};

class ProcessIdentityTest : public ::testing::Test {
protected:
    fs::path Dir() const { return root.path(); }
    korvelav::testing::TempRoot root {"kfi"};
};

TEST_F(ProcessIdentityTest, SpawnedChildHasItsImageAndLivesUntilItEnds)
{
    // The space in the file name checks that the path comes back whole.
    Child child(Dir() / "bin/my tool", {"PATH=/usr/bin"});
    // With no store there are no kept verdicts, and this verifier refuses each file, so the record
    // has to come out unsigned.
    CProcessIdentity identity(
        nullptr, (Dir() / "opt").string(), [](const std::string&, std::string&) { return false; });
    const ProcessInfoPtr info = identity.CreateProcessInfo(child.Pid());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->processId, child.Pid());
    EXPECT_EQ(info->imagePath, (Dir() / "bin/my tool").string());
    EXPECT_FALSE(info->isSigned);
    EXPECT_FALSE(info->ownProgram);
    EXPECT_EQ(info->systemApplicationId, -1);
    EXPECT_EQ(info->userApplicationId, -1);
    EXPECT_TRUE(IsProcessAlive(*info));

    ProcessInfo reused = *info;
    reused.startTime += 1;  // the same pid handed to a process started at another time
    EXPECT_FALSE(IsProcessAlive(reused));

    // Linux adds " (deleted)" to the link target in /proc once the file of a running program is
    // removed. The path is expected without that ending.
    fs::remove(Dir() / "bin/my tool");
    std::string path;
    ASSERT_TRUE(GetProcessImagePath(path, child.Pid()));
    EXPECT_EQ(path, (Dir() / "bin/my tool").string()) << "no deleted mark";
    std::string readFrom;
    // This verifier notes which file it is given. The exe link in /proc opens the file the process
    // was started from even when its name is gone, while the record still shows the original path.
    CProcessIdentity reading(nullptr, "", [&](const std::string& p, std::string&) {
        readFrom = p;
        return false;
    });
    EXPECT_EQ(reading.CreateProcessInfo(child.Pid())->imagePath, path);
    EXPECT_EQ(readFrom, "/proc/" + std::to_string(child.Pid()) + "/exe") << "the process's own file is read";

    child.Stop();
    EXPECT_FALSE(IsProcessAlive(*info));
    // Uses the pid saved in the record, since Stop has reset the child's own. A process that has
    // ended still gives a record, only with an empty path and no flags.
    const ProcessInfoPtr gone = identity.CreateProcessInfo(info->processId);
    EXPECT_TRUE(gone->imagePath.empty());
    EXPECT_FALSE(gone->isSigned || gone->ownProgram);
}

TEST_F(ProcessIdentityTest, OwnProgramsAreTheInstalledServicePrograms)
{
    const fs::path programs = Dir() / "opt/korvelav";
    WriteFile(programs / "ovrcorp", "core");
    WriteFile(programs / "ovraux", "aux");
    WriteFile(Dir() / "elsewhere/ovrcorp", "core");
    fs::create_symlink(programs / "ovrcorp", Dir() / "link");
    CProcessIdentity identity(nullptr, programs.string());
    // The resolved location decides, not the spelling: a path with ".." and a symbolic link both
    // lead to the installed file and count as own. The same name and content in another folder
    // does not, nor does a name in other letter case.
    const struct {
        fs::path path;
        bool own;
    } cases[] = {
        {programs / "ovrcorp", true},
        {programs / "ovraux", true},
        {programs / "sub/../ovrcorp", true},
        {Dir() / "link", true},
        {Dir() / "elsewhere/ovrcorp", false},
        {programs / "OVRCORP", false},
        {programs / "ulmara", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(identity.IsOwnProgram(c.path.string()), c.own) << c.path;
}

TEST_F(ProcessIdentityTest, TemporaryFolderComesFromTheProcessEnvironment)
{
    const fs::path tmp = Dir() / "t";
    // The image is t/dropper under the root, and one matching variable is enough even when TMPDIR
    // points elsewhere. In the "another folder" case TMPDIR names the parent of t, which shows
    // that only the folder directly holding the image counts. HOME is not consulted.
    const struct {
        const char* what;
        std::vector<std::string> environment;
        bool inTemp;
    } cases[] = {
        {"TMPDIR holds the image", {"TMPDIR=" + tmp.string()}, true},
        {"with a trailing slash", {"TMPDIR=" + tmp.string() + "/"}, true},
        {"TEMP holds it", {"TMPDIR=/elsewhere", "TEMP=" + tmp.string()}, true},
        {"TMP holds it", {"TMP=" + tmp.string()}, true},
        {"another folder", {"TMPDIR=" + Dir().string()}, false},
        {"none set: /tmp", {"HOME=" + tmp.string()}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The child gets exactly the listed variables, so a TMPDIR set for the test run itself
        // cannot affect the result.
        Child child(tmp / "dropper", c.environment);
        CProcessIdentity identity(nullptr, "/nonexistent");
        std::string image;
        ASSERT_TRUE(GetProcessImagePath(image, child.Pid()));
        EXPECT_EQ(identity.IsInTempFolder(child.Pid(), image), c.inTemp);
    }
    // The pid lies far above the Linux limit of 4194304, so no process can have it. The path lies
    // directly in /tmp, so the answer has to come from the missing process and not from the
    // folder.
    EXPECT_FALSE(CProcessIdentity(nullptr, "").IsInTempFolder(0x7ffffff0, "/tmp/x")) << "no such process";
}

// Files signed by a certificate of a test CA made here; the store keeps the verdicts.
class SignCacheTest : public ProcessIdentityTest {
protected:
    void SetUp() override
    {
        // The signature made below covers exactly these bytes and is kept apart in app.sig.
        // Rewriting app later leaves the old signature beside it, no longer matching.
        WriteFile(Dir() / "app", "program bytes");
        // With set -e the script ends at the first failing command, so its exit status shows
        // whether each step worked.
        const std::string script = "set -e; cd '" + Dir().string() + "'\n" + R"(
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem \
  -subj '/CN=Fixture Root CA' -days 2 -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout s.key -out s.csr -subj '/CN=Maker' 2>/dev/null
printf 'extendedKeyUsage=codeSigning\n' > ext.cnf
openssl x509 -req -in s.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf -out s.pem 2>/dev/null
openssl cms -sign -binary -in app -signer s.pem -inkey s.key -outform DER -out app.sig
)";
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // signed file.
        ASSERT_EQ(std::system(script.c_str()), 0) << script;
    }
    CProcessIdentity::Verifier CountingVerifier()
    {
        const std::string ca = (Dir() / "ca.pem").string();
        // Holds a pointer to the fixture for the counter but its own copy of the CA path, which is
        // local to this function. The verifier also returns the hash of the content it checked.
        return [this, ca](const std::string& path, std::string& hash) {
            ++verifications;
            return FileInfo::VerifySignature(path, ca, &hash);
        };
    }
    std::string Db() const { return (Dir() / CFwStorage::kFileName).string(); }
    std::map<std::string, SignCacheEntry> Rows()
    {
        // Opens a store of its own on the same file, so the rows are those that were saved and not
        // what an identity object holds in memory. Some tests call this while their own store is
        // still open.
        CFwStorage store(Db());
        std::map<std::string, SignCacheEntry> rows;
        EXPECT_TRUE(store.LoadSignCache(rows));
        return rows;
    }
    std::atomic<int> verifications {0};
};

TEST_F(SignCacheTest, VerifiedOncePerContentAcrossReopens)
{
    const std::string app = (Dir() / "app").string();
    std::string hash;
    CProcessIdentity::CalcFileHash(hash, app);
    ASSERT_EQ(hash.size(), 64u) << "SHA-256 in hexadecimal";
    {
        // The block closes the store at its end, so the next one has to read the verdict back from
        // the file.
        CFwStorage store(Db());
        CProcessIdentity identity(&store, "", CountingVerifier());
        EXPECT_TRUE(identity.CheckSignature(app));
        // The count stays at 1, so this second answer came from the cache.
        EXPECT_TRUE(identity.CheckSignature(app));
        EXPECT_EQ(verifications.load(), 1);
    }
    EXPECT_EQ(Rows(), (std::map<std::string, SignCacheEntry> {{app, {hash, true}}}));
    {
        CFwStorage store(Db());
        CProcessIdentity identity(&store, "", CountingVerifier());
        EXPECT_TRUE(identity.CheckSignature(app));
        EXPECT_EQ(verifications.load(), 1) << "the cache survives a reopen";

        // The new bytes have another hash, so the kept verdict does not apply. The verifier runs a
        // second time and refuses, as app.sig belongs to the old content.
        WriteFile(app, "program bytes, changed");
        EXPECT_FALSE(identity.CheckSignature(app)) << "a changed file is verified again";
        EXPECT_EQ(verifications.load(), 2);
    }
    std::string changed;
    CProcessIdentity::CalcFileHash(changed, app);
    // A refusal is stored as well, and the path still has one row, now with the new hash.
    EXPECT_EQ(Rows(), (std::map<std::string, SignCacheEntry> {{app, {changed, false}}})) << "its row replaced";
}

TEST_F(SignCacheTest, UnreadableFilesAreVerifiedEachTimeAndNeverCached)
{
    CFwStorage store(Db());
    CProcessIdentity identity(&store, "", CountingVerifier());
    const std::string missing = (Dir() / "missing").string();
    // Starts out non-empty, so the check below proves that a failed read clears the result.
    std::string hash = "x";
    CProcessIdentity::CalcFileHash(hash, missing);
    EXPECT_TRUE(hash.empty());
    EXPECT_FALSE(identity.CheckSignature(missing));
    EXPECT_FALSE(identity.CheckSignature(missing));
    // Without a hash there is nothing to tie a verdict to, so both checks ran the verifier and no
    // row was written.
    EXPECT_EQ(verifications.load(), 2);
    EXPECT_TRUE(Rows().empty());
}

TEST_F(SignCacheTest, ACachedVerdictIsForTheBytesThatWereVerified)
{
    // The file is swapped for signed content after it was hashed and before it is verified: the
    // signed verdict must go under the signed content's hash, not the first one.
    const std::string app = (Dir() / "app").string();
    // The same bytes that SetUp signed, so the existing app.sig fits them.
    const std::string signedBytes = "program bytes";
    WriteFile(app, "something else");
    CFwStorage store(Db());
    const std::string ca = (Dir() / "ca.pem").string();
    // The swap happens at the start of the verifier, when the identity has already hashed
    // "something else". The verifier then accepts the new bytes and returns their hash. If the
    // verdict were stored under the earlier hash, a file holding "something else" would later pass
    // as signed.
    CProcessIdentity identity(&store, "", [&](const std::string& path, std::string& hash) {
        WriteFile(app, signedBytes);
        return FileInfo::VerifySignature(path, ca, &hash);
    });
    EXPECT_TRUE(identity.CheckSignature(app));
    std::string signedHash;
    CProcessIdentity::CalcFileHash(signedHash, app);
    EXPECT_EQ(Rows().at(app).hash, signedHash);
}

TEST(FileIdentity, DescriptionIconAndAddresses)
{
    std::string description;
    const std::string self = fs::canonical("/proc/self/exe").string();
    ASSERT_TRUE(ReadFileDescription(description, self));
    EXPECT_EQ(description, fs::path(self).filename().string()) << "empty description: the file name";
    // A file that does not exist still succeeds, with its name as the description. A path that
    // ends in a slash has no file name and fails.
    ASSERT_TRUE(ReadFileDescription(description, "/no/such/tool"));
    EXPECT_EQ(description, "tool");
    EXPECT_FALSE(ReadFileDescription(description, "/usr/bin/"));

    std::vector<uint8_t> icon;
    EXPECT_FALSE(ReadFileIcon(icon, self, 32, 32)) << "Linux programs carry no icons";
    auto previous = SetFileIconProvider([](std::vector<uint8_t>& out, const std::string& path, int w, int h) {
        // The three bytes carry the arguments back: width 32, height 16 and the 3 characters of
        // "abc". This shows that they reach the provider in the right order.
        out.assign({uint8_t(w), uint8_t(h), uint8_t(path.size())});
        return true;
    });
    EXPECT_TRUE(ReadFileIcon(icon, "abc", 32, 16));
    EXPECT_EQ(icon, (std::vector<uint8_t> {32, 16, 3}));
    // The provider is shared by the whole program, so the earlier one is put back for the other
    // tests.
    SetFileIconProvider(previous);

    SocketAddress v4 {}, v6 {};
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(8080);
    inet_pton(AF_INET, "192.168.1.20", &a.sin_addr);
    // SocketAddress holds raw bytes, so the structure is copied in. The port is in network byte
    // order and has to be turned back to read 8080.
    std::memcpy(v4.data(), &a, sizeof a);
    sockaddr_in6 b {};
    b.sin6_family = AF_INET6;
    b.sin6_port = htons(443);
    inet_pton(AF_INET6, "2001:db8::1", &b.sin6_addr);
    std::memcpy(v6.data(), &b, sizeof b);
    std::string text;
    AddressToText(text, v4, true);
    EXPECT_EQ(text, "192.168.1.20:8080");
    AddressToText(text, v4, false);
    EXPECT_EQ(text, "192.168.1.20");
    AddressToText(text, v6, true);
    // The brackets keep the port apart from the colons of the address. Without a port they are
    // left out.
    EXPECT_EQ(text, "[2001:db8::1]:443");
    AddressToText(text, v6, false);
    EXPECT_EQ(text, "2001:db8::1");
    // A zeroed address has family 0, which is neither IPv4 nor IPv6, and gives an empty text.
    AddressToText(text, SocketAddress {}, true);
    EXPECT_EQ(text, "");
}

TEST(FileIdentity, DevicePathsMapToDrives)
{
    const std::vector<DeviceMapping> table {{"c:", "\\Device\\HarddiskVolume1"}, {"d:", "\\Device\\HarddiskVolume10"}};
    // Network paths become a double backslash and the server name even with an empty table, and
    // device names match in any letter case. A device that is not in the table fails and leaves
    // the output empty.
    const struct {
        std::string device;
        std::vector<DeviceMapping> table;
        bool ok;
        std::string out;
    } cases[] = {
        {"\\Device\\Mup\\server\\share\\file.exe", {}, true, "\\\\server\\share\\file.exe"},
        {"\\device\\lanmanredirector\\srv\\s\\f", table, true, "\\\\srv\\s\\f"},
        {"\\Device\\HarddiskVolume10\\x.exe", table, true, "c:0\\x.exe"},  // first prefix in order wins
        {"\\DEVICE\\HARDDISKVOLUME1\\y.exe", table, true, "c:\\y.exe"}, {"\\Device\\Floppy0\\z", table, false, ""},
        {"/usr/bin/tool", {}, true, "/usr/bin/tool"},  // Linux: no device names
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(DevicePathToDosPath(out, c.device, c.table), c.ok) << c.device;
        EXPECT_EQ(out, c.out) << c.device;
    }
}

}  // namespace
