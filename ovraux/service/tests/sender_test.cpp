// File sends: the controller's numbering, outcomes and stop, and the two senders driven through
// a python3-thrift client of the aux socket against a loopback upload server.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "ovraux/folders/ProductFolders.h"
#include "ovraux/net/tests/LoopbackFixture.h"
#include "ovraux/service/AuxNames.h"
#include "ovraux/Rpc/AuxRpcServer.h"
#include "ovraux/service/FileSenders.h"
#include "ovraux/service/SenderController.h"
#include "ovraux/service/tests/PythonPeer.h"

namespace {

namespace fs = std::filesystem;
using aux_test::PyFixture;
using aux_test::RecordLines;
using korvelav::testing::Eventually;

// ---- the controller -----------------------------------------------------------------------

// A sender whose Send waits until released, then gives its outcome.
class FakeSender : public ISender {
public:
    enum class Outcome { Good, Bad, Throw };
    explicit FakeSender(Outcome outcome = Outcome::Good, bool waitForRelease = false)
        : outcome_(outcome), holding_(waitForRelease)
    { }
    bool Send(ISenderController& controller) override
    {
        // The progress is set before inside is raised, so a test that has seen inside may rely on
        // 5 of 10 being there and on the send being under way.
        ++calls;
        controller.SetProgress(5, 10);
        std::unique_lock lock(mutex_);
        inside = true;
        changed_.notify_all();
        // The predicate looks at holding_ under the mutex, so a Release that comes before Send
        // gets here is not lost, and a sender made without holding passes straight through.
        changed_.wait(lock, [&] { return !holding_; });
        if (outcome_ == Outcome::Throw)
            throw std::runtime_error("sender failed");
        return outcome_ == Outcome::Good;
    }
    void Release()
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    std::atomic<int> calls {0};
    std::atomic<bool> inside {false};

private:
    Outcome outcome_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_;
};

SendProgress Info(const CSenderManager& manager, std::int32_t id)
{
    // GetSenderInfo leaves info alone for an unknown number, so such a number reads as a freshly
    // made SendProgress.
    SendProgress info;
    manager.GetSenderInfo(id, info);
    return info;
}

bool Over(const CSenderManager& manager, std::int32_t id)
{
    const auto info = Info(manager, id);
    // State 0 alone is not enough, since a sender that was added but not started has it too. State
    // and result read 0 and 0 when added, 1 and 0 while running, and 0 with 1, 2 or 3 once ended.
    return info.state == 0 && info.result != 0;
}

TEST(SenderManager, NumbersGrowAndAreNeverGivenAgain)
{
    CSenderManager manager;
    EXPECT_EQ(manager.AddSender(std::make_shared<FakeSender>()), 1);
    EXPECT_EQ(manager.AddSender(std::make_shared<FakeSender>()), 2);
    manager.DestroySender(2);
    manager.DestroySender(2);  // twice, or a number never given: nothing happens
    manager.DestroySender(77);
    // Number 2 is free again by now, yet the next sender gets 3: a caller still holding an old
    // number cannot reach somebody else's send with it.
    EXPECT_EQ(manager.AddSender(std::make_shared<FakeSender>()), 3);

    SendProgress untouched;
    // The 9 is a marker: it survives only if a failed lookup writes nothing into the caller's
    // structure.
    untouched.progress = 9;
    EXPECT_FALSE(manager.GetSenderInfo(2, untouched));
    EXPECT_EQ(untouched.progress, 9);
    EXPECT_EQ(untouched.state, 0);
    EXPECT_FALSE(manager.StartSending(2));
    EXPECT_FALSE(manager.StopSending(2));
    EXPECT_EQ(manager.GetSender(2), nullptr);
    EXPECT_NE(manager.GetSender(1), nullptr);
    const auto added = Info(manager, 1);
    EXPECT_EQ(added.state + added.result + added.bytesSent + added.bytesTotal, 0) << "added, not started";
}

TEST(SenderManager, OutcomeFollowsTheSendAndTheStop)
{
    using Outcome = FakeSender::Outcome;
    // Result 1 is sent, 2 stopped and 3 failed. The stop turns only a send that returned true into
    // 2; one that returned false or threw stays at 3 with or without it.
    const struct Case {
        Outcome outcome;
        bool stop;
        int result;
    } cases[] = {
        {Outcome::Good, false, 1},
        {Outcome::Good, true, 2},
        {Outcome::Bad, false, 3},
        {Outcome::Bad, true, 3},
        {Outcome::Throw, false, 3},
        {Outcome::Throw, true, 3},
    };
    for (const Case& c : cases) {
        CSenderManager manager;
        // The sender is held so that the stop surely falls while Send is running. Without the hold
        // a quick send could be over before StopSending is called, and the case would test
        // something else.
        auto sender = std::make_shared<FakeSender>(c.outcome, true);
        const auto id = manager.AddSender(sender);
        ASSERT_TRUE(manager.StartSending(id));
        ASSERT_TRUE(Eventually([&] { return sender->inside.load(); }));
        const auto running = Info(manager, id);
        EXPECT_EQ(running.state, 1);
        EXPECT_EQ(running.result, 0);
        EXPECT_EQ(running.bytesSent, 5);
        EXPECT_EQ(running.bytesTotal, 10);
        // The progress field stays 0 although 5 of 10 bytes are reported; callers follow a send by
        // the byte figures.
        EXPECT_EQ(running.progress, 0);
        if (c.stop) {
            EXPECT_TRUE(manager.StopSending(id));
        }
        sender->Release();
        ASSERT_TRUE(Eventually([&] { return Over(manager, id); }, std::chrono::seconds(30)));
        EXPECT_EQ(Info(manager, id).result, c.result) << static_cast<int>(c.outcome) << " stop " << c.stop;
        EXPECT_FALSE(manager.StartSending(id)) << "a controller runs once";
        EXPECT_EQ(sender->calls.load(), 1);
    }
}

TEST(SenderManager, DestroyingAStuckSendHoldsUpNoOtherCall)
{
    CSenderManager manager;
    auto stuck = std::make_shared<FakeSender>(FakeSender::Outcome::Good, true);
    const auto id = manager.AddSender(stuck);
    ASSERT_TRUE(manager.StartSending(id));
    ASSERT_TRUE(Eventually([&] { return stuck->inside.load(); }));
    // Hold no other reference, so DestroySender lets the last one go and waits for the send.
    std::weak_ptr<FakeSender> watch = stuck;
    stuck.reset();
    std::atomic<bool> destroyed {false};
    // DestroySender blocks until the send is over, so it runs on a thread of its own and leaves
    // this one free to look at the manager meanwhile.
    std::thread destroyer([&] {
        manager.DestroySender(id);
        destroyed = true;
    });
    // The number is gone while Send is still parked, so the manager forgets the sender first and
    // waits for it afterwards. That order is what lets the other calls below go through.
    ASSERT_TRUE(Eventually([&] { return manager.GetSender(id) == nullptr; }));
    // Meanwhile the manager serves others.
    std::atomic<bool> served {false};
    std::thread other([&] {
        const auto next = manager.AddSender(std::make_shared<FakeSender>());
        served = manager.StartSending(next) && Eventually([&] { return Over(manager, next); });
    });
    EXPECT_TRUE(Eventually([&] { return served.load(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(destroyed.load()) << "the destroy waits for its send";
    // The controller still keeps the sender alive during its send, so the weak pointer can be
    // locked. The release must come before the join of destroyer, which cannot end without it.
    if (auto sender = watch.lock())
        sender->Release();
    other.join();
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
}

TEST(SenderManager, AUserRunsAtMostTheLimitOfSendsAtOnce)
{
    CSenderManager manager;
    manager.SetRunningLimit(2);
    std::vector<std::shared_ptr<FakeSender>> held;
    auto add = [&](uid_t owner) {
        // The senders are kept in the order of adding, so held[0] belongs to a and held[2] to c.
        // Each waits in Send, which keeps its place under the limit taken until it is released.
        held.push_back(std::make_shared<FakeSender>(FakeSender::Outcome::Good, true));
        return manager.AddSender(held.back(), owner);
    };
    const auto a = add(1000), b = add(1000), c = add(1000), other = add(1001), root = add(0), root2 = add(0),
               root3 = add(0);
    EXPECT_TRUE(manager.StartSending(a));
    EXPECT_TRUE(manager.StartSending(b));
    EXPECT_FALSE(manager.StartSending(c)) << "a third send of the same user at once";
    // A refusal is final for that controller: it is over at once with result 3. That is why a new
    // sender, d, is added below instead of starting c again.
    EXPECT_TRUE(Over(manager, c));
    EXPECT_EQ(Info(manager, c).result, 3);
    EXPECT_EQ(held[2]->calls.load(), 0) << "the refused send never ran";
    EXPECT_TRUE(manager.StartSending(other)) << "another user is not held up";
    for (auto id : {root, root2, root3})
        EXPECT_TRUE(manager.StartSending(id)) << "root is not bounded";
    // Once one has ended, the user may start another.
    held[0]->Release();
    ASSERT_TRUE(Eventually([&] { return Over(manager, a); }, std::chrono::seconds(30)));
    const auto d = add(1000);
    EXPECT_TRUE(manager.StartSending(d));
    // Lets go of every send still parked, so none is left waiting when the manager is destroyed.
    // Releasing held[0] a second time, or the refused held[2], changes nothing.
    for (auto& sender : held)
        sender->Release();
}

TEST(SenderManager, ProgressCallbackStopsOnRequestAndCutsFiguresTo32Bits)
{
    // The return value tells the upload whether to go on. Without a controller there is nobody who
    // could have asked for a stop, so the answer is true.
    EXPECT_TRUE(UploadProgressCallback(nullptr, 10, 5));
    CSenderController controller(std::make_shared<FakeSender>());
    // The total comes before the sent figure. Of 2^32 + 7 only the low 32 bits are kept, which
    // leaves 7, while 3 fits and stays as it is.
    EXPECT_TRUE(UploadProgressCallback(&controller, (std::int64_t(1) << 32) + 7, 3));
    SendProgress info;
    controller.GetInfo(info);
    EXPECT_EQ(info.bytesSent, 3);
    EXPECT_EQ(info.bytesTotal, 7);
    controller.Stop();
    // After the stop the callback answers false and leaves before storing, so the 9 given here
    // does not show up and the last figure remains 3.
    EXPECT_FALSE(UploadProgressCallback(&controller, 10, 9));
    controller.GetInfo(info);
    EXPECT_EQ(info.bytesSent, 3) << "a stopped send reports nothing more";
}

// ---- the senders through the aux socket ----------------------------------------------------

std::string Md5Of(const std::string& data)
{
    // GetFileMd5 works on a descriptor, so the text takes a detour through a file; the process
    // number in its name keeps test runs side by side apart.
    const fs::path file = fs::temp_directory_path() / ("md5." + std::to_string(::getpid()));
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before the open below reads them.
    std::ofstream(file, std::ios::binary) << data;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const auto digest = GetFileMd5(fd);
    ::close(fd);
    fs::remove(file);
    return digest.value_or("");
}

std::string Crc(const std::string& data)
{
    // Eight hex digits and the closing zero. The padding matters, since the result is compared as
    // text with the listing of the zip tool.
    char text[9];
    std::snprintf(text, sizeof text, "%08lx",
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    return text;
}

std::string RandomBytes(std::size_t size)
{
    // The fixed seed gives the same bytes on each run. Random bytes hardly compress, so an archive
    // of them stays about as large as the file, which the tests on progress and on stopping count
    // on.
    std::mt19937 random(42);
    std::string data(size, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    return data;
}

class SenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
        // Others may enter the root and the files folder, so when a send for another uid is
        // refused, the mode of the file itself decided it and not a closed folder above.
        fs::permissions(root_.path(), fs::perms(0755));
        fs::create_directories(files_);
        fs::permissions(files_, fs::perms(0755));
        std::ofstream(answer_) << "";
        // The server fetches its settings through this function, so Serve can point it at another
        // address while it runs. The lock is needed because the fetch may come from a different
        // thread than the test's. The function is set before Start, ahead of the first caller.
        server_.Sessions().Components().netSettings = [this] {
            std::lock_guard lock(settingsLock_);
            return settings_;
        };
        server_.Start(2);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    void Serve(const std::string& url)
    {
        std::lock_guard lock(settingsLock_);
        settings_.uploadServer = url;
    }

    fs::path File(const std::string& name, const std::string& data)
    {
        std::ofstream(files_ / name, std::ios::binary) << data;
        return files_ / name;
    }

    std::vector<std::string> Drive(const std::vector<std::string>& commands)
    {
        // Each call starts a new Python client that works through the words in order. The server
        // lives as long as the fixture, so send numbers run on from one Drive to the next.
        PythonPeer peer("run", (root_.runtime() / kAuxServicePipeName).string(), std::nullopt, commands);
        auto lines = peer.ReadAll(std::chrono::seconds(120));
        EXPECT_EQ(peer.Wait(), 0);
        return lines;
    }

    // The temporary folder holds nothing once the sends are over.
    void ExpectNoTemporaryFile()
    {
        // A folder that was not made at all passes as well.
        const fs::path temp = root_.data() / "Temp";
        if (fs::exists(temp)) {
            EXPECT_TRUE(fs::is_empty(temp)) << fs::directory_iterator(temp)->path();
        }
    }

    // "NAME CRC" of each entry of an uploaded archive as zipfile reads it, then "ok" when every
    // CRC checks.
    static std::string ZipListing(const std::string& archive)
    {
        std::string out;
        const std::string command = std::string("/usr/bin/python3 -B ") + ZIP_TOOL + " read " + archive;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[512];
        // If the tool could not be started the listing stays empty, and the comparison in the test
        // fails.
        while (pipe && std::fgets(buffer, sizeof buffer, pipe)) {
            std::istringstream words(buffer);
            std::string name, crc;
            words >> name >> crc;
            // The closing "ok" is a single word, so crc is empty and no blank is added; an entry
            // keeps the form "NAME CRC".
            out += crc.empty() ? name + "\n" : name + " " + crc + "\n";
        }
        if (pipe)
            ::pclose(pipe);
        return out;
    }

    // The order of the members counts. The paths and the server are built from root_, so it comes
    // first; server_ comes last and is destroyed first, while the lock and the settings its
    // function uses still exist.
    korvelav::testing::TempRoot root_ {"kvu"};
    fs::path files_ = root_.path() / "files";
    fs::path record_ = root_.path() / "upload.jsonl";
    fs::path answer_ = root_.path() / "answer.txt";
    std::mutex settingsLock_;
    AuxNet::NetSettings settings_;
    CAuxRpcServer server_ {root_.path()};
};

// "info N STATE RESULT PROGRESS SENT TOTAL" of the peer.
struct InfoLine {
    explicit InfoLine(const std::string& line)
    {
        std::istringstream words(line);
        std::string word;
        words >> word >> id >> state >> result >> progress >> sent >> total;
    }
    std::string Outcome() const
    {
        // Gives "0 1 0" for a finished send, "0 2 0" for a stopped one and "0 3 0" for a failed
        // one.
        return std::to_string(state) + " " + std::to_string(result) + " " + std::to_string(progress);
    }
    // A line that ends early leaves the remaining figures at -1, a value that matches none of the
    // expected outcomes.
    long long id = -1, state = -1, result = -1, progress = -1, sent = -1, total = -1;
};

// Field [name, text or saved copy] of a recorded form, as JSON text.
std::string Field(const std::string& name, const char* filename, const std::string& value)
{
    // For example, the name type with no file name and the value virus gives ["type", null,
    // "virus"]. Nothing is escaped, so the parts must be free of quotes and backslashes.
    return "[\"" + name + "\", " + (filename ? "\"" + std::string(filename) + "\"" : "null") + ", \"" + value + "\"]";
}

TEST_F(SenderTest, SimpleSendPostsTheTypeAndTheZippedFile)
{
    PyFixture http({record_.string(), answer_.string()});
    Serve(http.url("http", ""));
    const std::string data = RandomBytes(100000);
    const fs::path file = File("sample.bin", data);
    // The client prints one line for each command: "id 1" for the start and the info line for the
    // wait.
    const auto lines0 = Drive({"file", file.string(), "wait", "1"});
    ASSERT_EQ(lines0.size(), 2u);
    EXPECT_EQ(lines0[0], "id 1");
    const InfoLine info(lines0[1]);
    EXPECT_EQ(info.Outcome(), "0 1 0") << lines0[1];
    // The random data does not shrink in the archive, and the form adds its own text around it, so
    // the sum must exceed the 100000 bytes of the file.
    EXPECT_GT(info.sent, 100000) << "the progress shows the whole form sent";
    EXPECT_EQ(info.sent, info.total);
    const auto lines = RecordLines(record_);
    ASSERT_EQ(lines.size(), 1u);
    const auto& line = lines[0];
    EXPECT_NE(line.find("\"path\": \"/\", \"version\": \"HTTP/1.0\""), std::string::npos) << line;
    // The archive travels in a field named after the file, while its own file name begins with
    // qtmp. Only that beginning is compared, as the rest is not fixed.
    EXPECT_NE(line.find(Field("type", nullptr, "virus") + ", [\"sample.bin\", \"qtmp"), std::string::npos) << line;
    EXPECT_EQ(ZipListing(record_.string() + ".part1"), "sample.bin " + Crc(data) + "\nok\n");
    ExpectNoTemporaryFile();
}

TEST_F(SenderTest, SmartQuestionIsSentAsIsAndOnlyTheDigestOnLineOneAsksForTheFile)
{
    PyFixture http({record_.string(), answer_.string()});
    Serve(http.url("http", ""));
    const std::string data = "reported as a false positive\n";
    const fs::path file = File("clean.exe", data);
    const std::string md5 = Md5Of(data);
    // The digest in capitals serves the first case below: the answer is compared without regard to
    // case.
    std::string upper = md5;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The ampersand, the equals sign and the blank would be changed by form encoding. The record
    // below must show them unchanged in the body of the question.
    const std::string threat = "Trojan&Kind=Odd Name";
    const std::string question = "md5[]=" + md5 + "&virusname[]=" + threat + "&size[]=" + std::to_string(data.size())
        + "&pcid=" + std::to_string(ProductFolders::GetPcId()) + "&type=true";
    // The text before the first line feed must be the digest and nothing else. It may be followed
    // by more lines or by no line feed at all; a leading line feed makes line one empty, a
    // carriage return becomes part of it, and a digest on line two is not looked at.
    const struct Case {
        std::string answer;
        bool wanted;
    } cases[] = {
        {upper + "\nmore text", true},
        {md5, true},
        {"\n" + md5 + "\n", false},
        {md5 + "\r\n", false},
        {"no\n" + md5, false},
        {"", false},
    };
    // The record file grows over all cases. A wanted file adds the question and the upload,
    // another case the question alone: after the two wanted cases posts is 4, and the third must
    // bring the record to 5. Saved parts are numbered by uploads only.
    int number = 0, parts = 0;
    std::size_t posts = 0;
    for (const Case& c : cases) {
        std::ofstream(answer_, std::ios::binary | std::ios::trunc) << c.answer;
        const std::string id = std::to_string(++number);
        const auto lines = Drive({"false", file.string(), threat, "wait", id});
        ASSERT_EQ(lines.size(), 2u) << c.answer;
        EXPECT_EQ(lines[0], "id " + id);
        // A send that was asked nothing further counts as success just like one that uploaded the
        // file.
        EXPECT_EQ(InfoLine(lines[1]).Outcome(), "0 1 0") << c.answer;
        const auto record = RecordLines(record_);
        ASSERT_EQ(record.size(), posts + (c.wanted ? 2 : 1)) << c.answer;
        EXPECT_EQ(
            record[posts], "{\"path\": \"/upload_viri/\", \"version\": \"HTTP/1.0\", \"body\": \"" + question + "\"}")
            << c.answer;
        if (c.wanted) {
            // The upload repeats the values of the question under names without brackets and
            // leaves out the pcid. Here the field of the archive is itself named qtmp and so on,
            // not after the file as in the simple send.
            const std::string& upload = record[posts + 1];
            EXPECT_NE(upload.find("\"path\": \"/upload_viri/\", \"version\": \"HTTP/1.0\", \"fields\": ["
                          + Field("md5", nullptr, md5) + ", " + Field("virusname", nullptr, threat) + ", "
                          + Field("size", nullptr, std::to_string(data.size())) + ", " + Field("type", nullptr, "true")
                          + ", [\"qtmp"),
                std::string::npos)
                << upload;
            EXPECT_EQ(
                ZipListing(record_.string() + ".part" + std::to_string(++parts)), "clean.exe " + Crc(data) + "\nok\n");
        }
        posts = record.size();
        ExpectNoTemporaryFile();
    }
}

TEST_F(SenderTest, TenMebibytesAreSentAndOneByteMoreIsRefused)
{
    PyFixture http({record_.string(), answer_.string()});
    Serve(http.url("http", ""));
    // 10 * 1024 * 1024 bytes of one letter. They zip to a small fraction of that, so the refusal
    // of the longer file can only rest on its size before zipping.
    const std::string data(10485760, 'z');
    const fs::path exact = File("exact.bin", data);
    const fs::path over = File("over.bin", data + "z");
    const auto lines = Drive({"file", exact.string(), "wait", "1", "file", over.string(), "wait", "2"});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(InfoLine(lines[1]).Outcome(), "0 1 0") << lines[1];
    EXPECT_EQ(InfoLine(lines[3]).Outcome(), "0 3 0") << lines[3];
    EXPECT_EQ(InfoLine(lines[3]).sent, 0);
    EXPECT_EQ(RecordLines(record_).size(), 1u) << "the larger file never went out";
    EXPECT_EQ(ZipListing(record_.string() + ".part1"), "exact.bin " + Crc(data) + "\nok\n");
    ExpectNoTemporaryFile();
}

TEST_F(SenderTest, StopDuringTheUploadEndsAsStoppedAndAServerErrorAsFailed)
{
    PyFixture http({record_.string(), answer_.string()});
    // 8 MiB stays below the size limit, and random bytes keep the archive about as large, so there
    // is plenty left to send when the server stops reading.
    const fs::path file = File("big.bin", RandomBytes(8 << 20));
    const fs::path small = File("small.bin", "small");
    std::ofstream(answer_) << Md5Of("small");

    // The server takes the request's head and then no more: the upload hangs until stopped.
    Serve(http.url("http", "/hold"));
    // The sending command stands before the stop, so bytes are already on their way when the stop
    // arrives.
    auto lines = Drive({"file", file.string(), "sending", "1", "stop", "1", "wait", "1"});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1], "sending 1 0") << "the progress reached the caller";
    EXPECT_EQ(InfoLine(lines[3]).Outcome(), "0 2 0") << lines[3];

    // A 500 to the upload, or to the question, fails the send.
    Serve(http.url("http", "/status/500"));
    // The numbers go on from the first Drive: the plain send is 2, the question is 3, and the one
    // after the server has gone is 4.
    lines = Drive({"file", small.string(), "wait", "2", "false", small.string(), "T", "wait", "3"});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(InfoLine(lines[1]).Outcome(), "0 3 0") << lines[1];
    EXPECT_EQ(InfoLine(lines[3]).Outcome(), "0 3 0") << lines[3];
    // Nobody listening at all fails it too.
    http.Stop();
    lines = Drive({"false", small.string(), "T", "wait", "4"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(InfoLine(lines[1]).Outcome(), "0 3 0") << lines[1];
    ExpectNoTemporaryFile();
}

TEST_F(SenderTest, AQuestionOutlastsAStopButNotItsDestruction)
{
    PyFixture http({record_.string(), answer_.string()});
    Serve(http.url("http", "/hold"));
    const fs::path file = File("asked.txt", "asked");
    auto handler = server_.Sessions().CreateHandler();
    CSenderManager& senders = *handler->Components()->senders;
    KorvelAV::Contract::PeerCredentials peer {::geteuid(), ::getegid(), 0};
    // The start needs to know who is calling, so the peer is made current just for this call. It
    // is out of scope again while the send itself runs.
    const std::int32_t id = [&] {
        KorvelAV::Contract::ScopedCurrentPeer current(&peer);
        return handler->StartSendingFalse(file.string(), "T");
    }();
    // Once the question is on record the server has it and the sender is waiting for the answer,
    // which is the moment the stop is meant to hit.
    ASSERT_TRUE(Eventually([&] { return RecordLines(record_).size() == 1; }, std::chrono::seconds(30)));
    senders.StopSending(id);
    // The server holds the question for 30 s; a stop lets it run on.
    EXPECT_FALSE(Eventually([&] { return Over(senders, id); }, std::chrono::milliseconds(1500)));
    std::atomic<bool> destroyed {false};
    std::thread destroyer([&] {
        senders.DestroySender(id);
        destroyed = true;
    });
    // The 20 seconds are less than the 30 the server holds its answer, so reaching the flag in
    // time means the destruction cut the wait short.
    EXPECT_TRUE(Eventually([&] { return destroyed.load(); }, std::chrono::seconds(20)))
        << "the destruction ended the question before the server let go";
    destroyer.join();
    ExpectNoTemporaryFile();
}

TEST_F(SenderTest, NumbersAreNeverReusedAndADestroyedOneReadsAsZeros)
{
    PyFixture http({record_.string(), answer_.string()});
    Serve(http.url("http", ""));
    const fs::path file = File("one.txt", "one");
    // One line comes back for each of the nine commands, so index 5 is the info on the destroyed
    // number 1, 6 the id of the third send and 8 the info on number 2.
    const auto lines = Drive({"file", file.string(), "file", file.string(), "wait", "1", "wait", "2", "destroy", "1",
        "info", "1", "file", file.string(), "wait", "3", "info", "2"});
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "id 1");
    EXPECT_EQ(lines[1], "id 2");
    EXPECT_EQ(lines[5], "info 1 0 0 0 0 0");
    EXPECT_EQ(lines[6], "id 3");
    EXPECT_EQ(InfoLine(lines[8]).Outcome(), "0 1 0") << "an ended send stays until destroyed";
    ExpectNoTemporaryFile();
}

TEST_F(SenderTest, HttpsNeedsACertificateTheTestCaSigned)
{
    const aux_test::TestCa ca(root_.path());
    {
        std::lock_guard lock(settingsLock_);
        // With this authority set, the certificate of the first server is accepted and that of the
        // rogue one is not.
        settings_.caFile = ca.caCert.string();
    }
    const fs::path file = File("tls.bin", "over tls");
    {
        PyFixture https({record_.string(), answer_.string(), ca.serverCert.string(), ca.serverKey.string()});
        Serve(https.url("https", ""));
        const auto lines = Drive({"file", file.string(), "wait", "1"});
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(InfoLine(lines[1]).Outcome(), "0 1 0") << lines[1];
        EXPECT_EQ(RecordLines(record_).size(), 1u);
    }
    // The successful send left its line here. With the record removed, an empty one at the end
    // speaks for the rogue server alone.
    fs::remove(record_);
    PyFixture rogue({record_.string(), answer_.string(), ca.rogueCert.string(), ca.rogueKey.string()});
    Serve(rogue.url("https", ""));
    // Both senders are tried, since the question makes a connection of its own before any file is
    // sent.
    const auto lines = Drive({"file", file.string(), "wait", "2", "false", file.string(), "T", "wait", "3"});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(InfoLine(lines[1]).Outcome(), "0 3 0") << lines[1];
    EXPECT_EQ(InfoLine(lines[3]).Outcome(), "0 3 0") << lines[3];
    EXPECT_TRUE(RecordLines(record_).empty()) << "nothing reached the server";
    ExpectNoTemporaryFile();
}

TEST_F(SenderTest, ACallerSendsOnlyWhatItCouldRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act for another uid";
    PyFixture http({record_.string(), answer_.string()});
    Serve(http.url("http", ""));
    const fs::path secret = File("secret.txt", "root only");
    ::chmod(secret.c_str(), 0600);
    const fs::path shared = File("shared.txt", "anyone");
    ::chmod(shared.c_str(), 0644);
    fs::create_symlink(secret, files_ / "link.txt");

    auto handler = server_.Sessions().CreateHandler();
    CSenderManager& senders = *handler->Components()->senders;
    // Runs one send in the name of uid and gives its result. The handler is called directly,
    // because a peer with a chosen uid can be set here, and the peer stays current until the send
    // is over.
    auto sendAs = [&](uid_t uid, const fs::path& path, bool smart) {
        KorvelAV::Contract::PeerCredentials peer {uid, uid, 0};
        KorvelAV::Contract::ScopedCurrentPeer current(&peer);
        const std::int32_t id
            = smart ? handler->StartSendingFalse(path.string(), "T") : handler->StartSendingFile(path.string());
        EXPECT_TRUE(Eventually([&] { return Over(senders, id); }, std::chrono::seconds(60)));
        return Info(senders, id).result;
    };
    constexpr uid_t kNobody = 65534;
    EXPECT_EQ(sendAs(kNobody, secret, false), 3);
    EXPECT_EQ(sendAs(kNobody, secret, true), 3);
    EXPECT_EQ(sendAs(kNobody, files_ / "link.txt", false), 3) << "a link is not followed";
    EXPECT_TRUE(RecordLines(record_).empty()) << "nothing of the file went out";
    EXPECT_EQ(sendAs(kNobody, shared, false), 1);
    // The three refused sends left nothing on record, so the single line belongs to the shared
    // file.
    EXPECT_EQ(RecordLines(record_).size(), 1u);
    EXPECT_EQ(sendAs(0, secret, false), 1) << "root reads it";
    ExpectNoTemporaryFile();
}

}  // namespace
