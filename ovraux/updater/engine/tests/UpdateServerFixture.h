// Whole update runs against update_server.py on loopback: an update set built at test time
// (files, their CRC-32 and SHA-256, an answer in CR LF lines signed with an Ed25519 key that
// openssl made), the engine run through the updater with recording notifications, a recording
// script engine and program launcher, and a virtual clock for the fixed waits.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/testkit.h"
#include "ovraux/net/tests/LoopbackFixture.h"
#include "ovraux/updater/engine/Storages.h"
#include "ovraux/updater/engine/UpdateServer.h"
#include "ovraux/updater/engine/UpdaterClock.h"

namespace UpdateEngine::testing {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string, so Logged() answers false
// while there is no log yet.
inline std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Missing parent folders are made first. The stream is a temporary that closes at the end of its
// statement, so the bytes are in the file when the function returns and the server process or
// openssl can read them. Binary mode keeps CR LF as given.
inline void WriteAll(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Two lowercase digits for each byte, high half first: the byte 0xA5 gives "a5", and the 32 bytes
// of a SHA-256 give 64 characters.
inline std::string Sha256Hex(const std::string& data)
{
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), hash, &length, EVP_sha256(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[hash[i] >> 4];
        hex += digits[hash[i] & 15];
    }
    return hex;
}

// The inner call with a null buffer returns zlib's start value for a checksum. The length is
// narrowed to uInt, so the data must stay below 4 GiB.
inline std::uint32_t Crc32(const std::string& data)
{
    return static_cast<std::uint32_t>(
        crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Fixed waits take no real time: each wait moves the clock on by its length.
class VirtualClock : public IUpdateClock {
public:
    std::uint64_t NowMs() override { return now_.load(); }
    void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t ms) override
    {
        // The whole wait is added up front, so a notification that ends the wait early takes
        // nothing back from the clock.
        now_ += ms;
        // One real millisecond on the condition variable releases the lock, which lets another
        // thread get in and change what the caller waits for. There is no predicate here, so the
        // caller has to look at its condition again afterwards.
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }

private:
    // Atomic because NowMs() takes no lock and may be called from a thread other than the one that
    // waits.
    std::atomic<std::uint64_t> now_ {1000000};
};

// One object takes the notifications of both interfaces, so `calls` shows download and script
// events in a single order. Progress goes to a list of its own, which lets tests compare `calls`
// exactly without counting percentages.
class RecordingNotifications : public CDownloadNotifications, public CScriptNotifications {
public:
    void OnStartUpdate() override { Add("OnStartUpdate"); }
    void OnUpdateSize(std::int32_t size) override { Add("OnUpdateSize " + std::to_string(size)); }
    void OnStartDownload() override { Add("OnStartDownload"); }
    void OnDownloadProgress(std::int32_t percent) override
    {
        std::lock_guard guard(lock_);
        progress.push_back(percent);
    }
    void OnFinishDownload() override { Add("OnFinishDownload"); }
    void OnFinishUpdate(std::int32_t code) override { Add("OnFinishUpdate " + std::to_string(code)); }
    void OnFailed(std::int32_t code) override { Add("OnFailed " + std::to_string(code)); }
    void OnUpToDate() override { Add("OnUpToDate"); }
    void OnVersion(const std::string& version) override { Add("OnVersion " + version); }
    void OnStartScript() override { Add("OnStartScript"); }
    // Script progress, like OnExecuteError below, leaves no trace in the record; a test cannot
    // tell from `calls` whether it came.
    void OnScriptProgress(std::int32_t) override { }
    void OnFinishScript() override { Add("OnFinishScript"); }
    void OnExecuteError(std::int32_t) override { }

    // Both lists are filled under lock_ but are public and read without it, so read them only when
    // the run is over.
    std::vector<std::string> calls;
    std::vector<int> progress;

private:
    void Add(const std::string& call)
    {
        std::lock_guard guard(lock_);
        calls.push_back(call);
    }
    std::mutex lock_;
};

// What the script engine was handed: the script's path and its bytes at that moment.
struct ScriptSeen {
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> loads;
};

// The engine gets a new object of this class from the factory in Run(). What it sees goes to the
// shared ScriptSeen, so the record is still there after the engine has dropped the object.
class RecordingScripts : public IScriptEngine {
public:
    explicit RecordingScripts(std::shared_ptr<ScriptSeen> seen) : seen_(std::move(seen)) { }
    std::string Name() const override { return "update.script"; }
    bool Load(CUpdaterEngine&, const std::string& path) override
    {
        std::lock_guard guard(seen_->lock);
        // The bytes are read now because a successful run removes its working folder; reading the
        // path after the run would give an empty string.
        seen_->loads.emplace_back(path, ReadAll(path));
        return true;
    }
    bool Run(CUpdaterEngine&) override { return true; }

private:
    std::shared_ptr<ScriptSeen> seen_;
};

// What the engine started: argv[0], its mode and its bytes at the start.
class RecordingLauncher : public IProgramLauncher {
public:
    struct Start {
        std::string path;
        unsigned mode = 0;
        std::string content;
    };
    // Starts no process. The mode and content are taken at the call, as the file may be gone by
    // the time a test looks. An empty argv throws from at(0). The answer is true, so no run fails
    // because of a launch.
    bool Launch(const std::vector<std::string>& argv, bool) override
    {
        std::lock_guard guard(lock);
        Start start {argv.at(0), static_cast<unsigned>(fs::status(argv[0]).permissions()), ReadAll(argv[0])};
        starts.push_back(start);
        return true;
    }
    std::mutex lock;
    std::vector<Start> starts;
};

// One file of the update set.
struct SetFile {
    SetFile(std::string n, std::string c) : name(std::move(n)), content(std::move(c)) { }
    // Makes the line a "Module:" line with `entry` as its last field. Like the other setters it
    // returns the object, so a SetFile can be built and adjusted inside the list given to
    // FileLines().
    SetFile& AsModule(std::string entry)
    {
        module = true;
        toolEntry = std::move(entry);
        return *this;
    }
    // Announced with this CRC instead of the real one.
    SetFile& WithCrc(std::uint32_t value)
    {
        crc = value;
        return *this;
    }
    // The server's copy has its first byte changed.
    SetFile& ServedChanged()
    {
        // Only what the server sends changes. The announced size, CRC and hash stay those of
        // `content`, and the size still fits, so the checksums have to find the difference.
        servedDifferently = true;
        return *this;
    }

    std::string name;
    std::string content;
    bool module = false;
    std::string toolEntry;
    // Empty means the real CRC is announced; a set value of 0 is announced as 0.
    std::optional<std::uint32_t> crc;
    bool servedDifferently = false;
};

// The constructor lays out keys, bases and folders but starts no server. BaseUrl(), FileUrl() and
// FileLines() read the port from server_, so StartServer() has to come before them.
class UpdateServerTest : public ::testing::Test {
protected:
    UpdateServerTest()
    {
        previousClock_ = SetUpdateClock(clock_);
        // Registered by address, so the destructor has to take it back before launcher_ goes away.
        SetProgramLauncher(&launcher_);
        ::setenv("XDG_CONFIG_HOME", (root_.path() / "home/.config").c_str(), 1);
        fs::create_directories(KeysFolder());
        fs::create_directories(root_.data());
        fs::create_directories(root_.logs());
        fs::create_directories(ServerRoot() / "files");
        // The installed bases the runs of a bases update switch from.
        WriteAll(BasesRoot() / "Tamrel.DLL", "engine");
        WriteAll(BasesRoot() / "avbd.ver", "1.0.5.3\n");
        // key_ is the path of the private key. Only its public half goes into the keys folder, so
        // an answer signed with a key from another MakeKey() call has no match there.
        key_ = MakeKey("signer");
        const std::string pub = (root_.path() / "signer.pub").string();
        EXPECT_EQ(aux_test::RunProgram({"/usr/bin/openssl", "pkey", "-in", key_, "-pubout", "-out", pub}), 0);
        fs::copy_file(pub, KeysFolder() / "update.pem");
    }
    fs::path BasesRoot() const { return root_.path() / "opt/korvelav/Bases"; }

    ~UpdateServerTest() override
    {
        SetProgramLauncher(nullptr);
        SetUpdateClock(previousClock_);
        ::unsetenv("XDG_CONFIG_HOME");
    }

    fs::path KeysFolder() const { return root_.path() / "opt/korvelav/UpdateKeys"; }
    fs::path ServerRoot() const { return root_.path() / "srv"; }
    fs::path Record() const { return root_.path() / "requests.txt"; }
    fs::path LogPath() const { return root_.logs() / "update.log"; }

    std::string MakeKey(const std::string& name)
    {
        const std::string path = (root_.path() / (name + ".key")).string();
        EXPECT_EQ(aux_test::RunProgram({"/usr/bin/openssl", "genpkey", "-algorithm", "ed25519", "-out", path}), 0);
        return path;
    }

    // "Signature:" and the base64 of the Ed25519 signature of `message` by `key`.
    std::string SignatureLine(const std::string& message, const std::string& key)
    {
        // Both files have fixed names and are overwritten by the next call.
        const fs::path in = root_.path() / "message", out = root_.path() / "signature";
        WriteAll(in, message);
        // With -rawin openssl takes the file as the message itself and not as a digest made
        // beforehand, which is how Ed25519 signs.
        EXPECT_EQ(aux_test::RunProgram({"/usr/bin/openssl", "pkeyutl", "-sign", "-inkey", key, "-rawin", "-in",
                      in.string(), "-out", out.string()}),
            0);
        const std::string raw = ReadAll(out);
        // Room for the base64 text and the NUL that EVP_EncodeBlock adds. A signature of 64 bytes
        // needs 4 * 22 + 1 = 89; the call returns 88, and the resize below cuts the NUL off.
        std::string text(4 * ((raw.size() + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
            reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
        text.resize(static_cast<std::size_t>(n));
        return "Signature:" + text + "\r\n";
    }

    std::string FileUrl(const std::string& name) const { return BaseUrl() + "files/" + name; }
    // The port is read at each call, so lines built before a new StartServer() still carry the
    // port of the earlier server.
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(server_->port()) + "/"; }

    // The answer's lines for the files (written to the server's folder); CR LF after each.
    std::string FileLines(const std::vector<SetFile>& files)
    {
        std::string lines;
        // A file gives a line such as "File:update.script,6,<crc in decimal>,<url>" and a
        // "Sha256:" line after it. A name that is not plain is announced all the same but not
        // written, since "../x" would land outside the files folder. An empty file has no byte to
        // change, so ServedChanged() has no effect on it.
        for (const SetFile& f : files) {
            std::string served = f.content;
            if (f.servedDifferently && !served.empty())
                served[0] = static_cast<char>(served[0] ^ 1);
            if (IsPlainName(f.name))
                WriteAll(ServerRoot() / "files" / f.name, served);
            lines += std::string(f.module ? "Module:" : "File:") + f.name + "," + std::to_string(f.content.size()) + ","
                + std::to_string(f.crc.value_or(Crc32(f.content))) + "," + FileUrl(f.name)
                + (f.module ? "," + f.toolEntry : std::string()) + "\r\n";
            lines += "Sha256:" + f.name + "," + Sha256Hex(f.content) + "\r\n";
        }
        return lines;
    }

    // A signed answer; `index` names the answer of that request (nothing: every request).
    void Serve(const std::string& body, std::optional<int> index = std::nullopt)
    {
        // The signature covers `body` to the last byte, its final CR LF included, and follows as
        // the last line. An index of 1 writes "answer.1".
        WriteAll(ServerRoot() / (index ? "answer." + std::to_string(*index) : std::string("answer")),
            body + SignatureLine(body, key_));
    }
    void ServeUnsigned(const std::string& body) { WriteAll(ServerRoot() / "answer", body); }
    // Replaces the earlier settings as a whole; tests write "{}" to drop them.
    void Behaviour(const std::string& json) { WriteAll(ServerRoot() / "behaviour.json", json); }

    void StartServer(std::vector<std::string> tls = {})
    {
        std::vector<std::string> arguments {ServerRoot().string(), Record().string()};
        arguments.insert(arguments.end(), tls.begin(), tls.end());
        // The new server is started before the old one is destroyed, and both write to the same
        // record file. Reset server_ first where the two must not overlap.
        server_ = std::make_unique<aux_test::PyFixture>(AUX_UPDATE_SERVER, arguments);
    }

    // The requests the server got since the last look: "PATH\tRANGE".
    std::vector<std::string> Requests()
    {
        std::vector<std::string> lines = aux_test::RecordLines(Record());
        // The min() keeps the start inside the list if the record holds fewer lines than were
        // already seen; the result is then empty. Tests also call this and drop the result, to
        // forget the requests made so far.
        std::vector<std::string> fresh(lines.begin() + static_cast<long>(std::min(seen_, lines.size())), lines.end());
        seen_ = lines.size();
        return fresh;
    }

    static std::string Product() { return " -ProductName=P -ProductAbbreviation=ZURIZ -ProductVersion=1.0.5.3"; }

    // One run of the updater; the notifications it made are in notes_. `during` runs on the
    // test's thread while the run goes on.
    int Run(const std::string& commandLine, const std::function<void(CVSUpdater&)>& during = {})
    {
        // A fresh recorder for each run, so Calls() tells of the last run only. seen_scripts_ and
        // launcher_ go on collecting over the runs of a test.
        notes_ = std::make_unique<RecordingNotifications>();
        auto seen = seen_scripts_;
        EngineParts parts {[] { return std::make_unique<CUpdateServerRequests>(); },
            [seen](int) { return std::make_unique<RecordingScripts>(seen); }};
        CVSUpdater updater(LogPath().string(), 7, parts);
        updater.SetNotifications(notes_.get(), notes_.get());
        if (!during)
            return updater.Run(commandLine);
        int result = 0;
        // `result` is written on the run's thread and read only after join(). An ASSERT that fails
        // inside `during` leaves just that function, so the join still happens and waits for the
        // run to end by itself.
        std::thread run([&] { result = updater.Run(commandLine); });
        during(updater);
        run.join();
        return result;
    }

    std::vector<std::string> Calls() const { return notes_->calls; }
    bool Logged(const std::string& part) const { return ReadAll(LogPath()).find(part) != std::string::npos; }
    std::size_t CountLogged(const std::string& part) const
    {
        const std::string text = ReadAll(LogPath());
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
    std::vector<fs::path> WorkingFolders() const
    {
        std::vector<fs::path> folders;
        std::error_code ignored;
        // The error code makes a download folder that does not exist count as one without entries
        // instead of throwing.
        for (const auto& entry : fs::directory_iterator(DownloadFolder(), ignored))
            folders.push_back(entry.path());
        return folders;
    }

    // Declared first and so destroyed last: the members below hold paths into this folder.
    korvelav::testing::TempRoot root_ {"kvs"};
    std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
    std::shared_ptr<IUpdateClock> previousClock_;
    RecordingLauncher launcher_;
    std::shared_ptr<ScriptSeen> seen_scripts_ = std::make_shared<ScriptSeen>();
    std::unique_ptr<RecordingNotifications> notes_;
    std::unique_ptr<aux_test::PyFixture> server_;
    std::string key_;
    // How many record lines Requests() has handed out. A new server does not reset it, as the
    // record file stays the same.
    std::size_t seen_ = 0;
};

}  // namespace UpdateEngine::testing
