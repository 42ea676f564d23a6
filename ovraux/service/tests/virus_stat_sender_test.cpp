// The virus statistics: the cache as the sqlite3 shell reads it, and the passes against a
// loopback statistics server.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/testkit.h"
#include "ovraux/folders/ProductFolders.h"
#include "ovraux/net/tests/LoopbackFixture.h"
#include "ovraux/service/VirusStatSender.h"
#include "platform/registry/registry.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvelav::testing::Eventually;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

// What the sqlite3 shell prints for a statement on the file.
std::string Shell(const fs::path& db, const std::string& sql)
{
    // Read-only, so looking at the cache cannot create or change it. The error output is mixed in,
    // so a statement that fails shows up in the comparison instead of looking like an empty table.
    const std::string command = "/usr/bin/sqlite3 -readonly '" + db.string() + "' \"" + sql + "\" 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[512];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
            out.append(chunk, n);
        ::pclose(pipe);
    }
    return out;
}

class VirusStatSenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(web_ / "files");
        // The machine number in each post is derived from this serial. A fixed one lets PostOf
        // foretell it; TearDown takes it back because the source is not part of the fixture and
        // would outlast it.
        ProductFolders::SetVolumeSerialSourceForTesting([] { return 0xCAFEu; });
        server_ = std::make_unique<aux_test::PyFixture>(std::vector<std::string> {"server", web_.string()});
        settings_.statServer = server_->url("http", "");
        // No lock guards settings_, so the tests change it only while no sender is running.
        options_.netSettings = [this] { return settings_; };
        // Short pauses let a pass that fails several times still end well within the time the
        // tests wait.
        options_.firstPause = 50ms;
        options_.maxPause = 200ms;
    }
    void TearDown() override { ProductFolders::SetVolumeSerialSourceForTesting(nullptr); }

    std::unique_ptr<CVirusStatSender> Sender()
    {
        // The sender gets the options as they stand now, so a test that wants other pauses sets
        // them before calling this.
        return std::make_unique<CVirusStatSender>("/virus_stats/", cache_.string(), options_);
    }
    void Stat(const char* value)
    {
        ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, kStatSwitchKey));
        ASSERT_TRUE(RegistryKey::WriteString(Hive::LocalMachine, kStatSwitchKey, kStatSwitchValue, value));
    }
    // The server takes the status of its answers from this file; tests that do not write it get
    // their posts accepted.
    void AnswerPostsWith(int status) { std::ofstream(web_ / "status", std::ios::trunc) << status; }
    std::vector<std::string> Posts() const { return aux_test::RecordLines(web_ / "record"); }
    std::string Names() const { return Shell(cache_, "SELECT name FROM viruses ORDER BY id"); }

    std::string PostOf(const std::string& name) const
    {
        // The whole recorded line, with the fields in the order they are sent. The name goes in
        // without escaping, so this suits only names free of quotes and backslashes.
        return "{\"method\": \"POST\", \"path\": \"/virus_stats/\", \"version\": \"HTTP/1.0\", \"fields\": "
               "[[\"pcid\", \""
            + std::to_string(ProductFolders::PcIdFromSerial(0xCAFEu)) + "\"], [\"virusname\", \"" + name
            + "\"], [\"os_version\", \"" + KernelVersionText() + "\"]]}";
    }

    // web_ and cache_ are built from root_ and need it first. The server is the last member, so it
    // stops before its folder is removed.
    korvelav::testing::TempRoot root_ {"kvv"};
    const fs::path web_ = root_.path() / "web";
    const fs::path cache_ = root_.data() / "stats_cache.db";
    AuxNet::NetSettings settings_;
    VirusStatSenderOptions options_;
    std::unique_ptr<aux_test::PyFixture> server_;
};

TEST_F(VirusStatSenderTest, TheCacheKeepsEachNameOnce)
{
    fs::create_directories(root_.data());
    {
        // The inner block ends the sender before the shell looks at the file. Six names go in and
        // three stay: the second EICAR-Test-File, the empty name and the one a byte over the limit
        // add no row.
        auto sender = Sender();
        for (const std::string& name :
            {std::string("EICAR-Test-File"), std::string("Trojan.X"), std::string("EICAR-Test-File"), std::string(""),
                std::string(CVirusStatSender::kMaxNameBytes + 1, 'n'), std::string("x'); DROP TABLE viruses; --")})
            sender->AddVirus(name);
    }
    EXPECT_EQ(Shell(cache_, "PRAGMA user_version"), "1\n");
    EXPECT_EQ(Shell(cache_, ".schema viruses"), "CREATE TABLE viruses(id INTEGER PRIMARY KEY, name TEXT UNIQUE);\n");
    // The name with the quote and the statement in it comes back letter for letter and the table
    // is still there, so names are stored as text and do not become part of the SQL.
    EXPECT_EQ(Names(), "EICAR-Test-File\nTrojan.X\nx'); DROP TABLE viruses; --\n")
        << "one row per name; empty and overlong names are not kept";
    struct stat st { };
    ASSERT_EQ(::stat(cache_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The cache outlives the sender; a new one adds to it.
    auto sender = Sender();
    // Already there from the first sender, so it adds no second row, and only Worm.Y is new.
    sender->AddVirus("Trojan.X");
    sender->AddVirus("Worm.Y");
    EXPECT_EQ(Names(), "EICAR-Test-File\nTrojan.X\nx'); DROP TABLE viruses; --\nWorm.Y\n");
}

TEST_F(VirusStatSenderTest, WithStatOnEachNameIsPostedOnceAndLeavesTheCacheAfterA2xx)
{
    fs::create_directories(root_.data());
    Stat("1");
    auto sender = Sender();
    sender->AddVirus("EICAR-Test-File");
    sender->AddVirus("Trojan.X");
    ASSERT_TRUE(sender->StartSending());
    ASSERT_TRUE(Eventually([&] { return !sender->Sending(); }, 30s));
    // The rows go out one post each, in the order they were added.
    EXPECT_EQ(Posts(), (std::vector<std::string> {PostOf("EICAR-Test-File"), PostOf("Trojan.X")}));
    EXPECT_EQ(Names(), "");
    EXPECT_FALSE(KernelVersionText().empty());

    ASSERT_TRUE(sender->StartSending()) << "a pass ends when the cache is empty; the next may start";
    ASSERT_TRUE(Eventually([&] { return !sender->Sending(); }, 30s));
    // The second pass found the cache empty and posted nothing, so the count stays at two.
    EXPECT_EQ(Posts().size(), 2u);
}

TEST_F(VirusStatSenderTest, NamesAddedDuringAPassAreSentInIt)
{
    fs::create_directories(root_.data());
    Stat("1");
    auto sender = Sender();
    sender->AddVirus("first");
    ASSERT_TRUE(sender->StartSending());
    std::vector<std::thread> adders;
    // Four threads with 25 names each make 100, and the name added before the start makes the 101
    // expected below.
    for (int t = 0; t < 4; ++t)
        adders.emplace_back([&, t] {
            // Distinct names: one added again after its post would rightly be posted again.
            for (int i = 0; i < 25; ++i)
                sender->AddVirus("name-" + std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& adder : adders)
        adder.join();
    ASSERT_TRUE(Eventually([&] { return !sender->Sending(); }, 60s));
    if (!Names().empty()) {
        // Names that came after the pass saw an empty cache wait for the next one.
        ASSERT_TRUE(sender->StartSending());
        ASSERT_TRUE(Eventually([&] { return !sender->Sending(); }, 60s));
    }
    const auto posts = Posts();
    // The set folds equal lines together, so the same size as the list means no name was posted
    // twice, even with adding and sending going on at once.
    const std::set<std::string> distinct(posts.begin(), posts.end());
    EXPECT_EQ(posts.size(), 101u) << "every name posted";
    EXPECT_EQ(distinct.size(), posts.size()) << "and none twice";
    EXPECT_EQ(Names(), "");
}

TEST_F(VirusStatSenderTest, ARefusedPostKeepsItsRowAndThePassBacksOffAndEnds)
{
    fs::create_directories(root_.data());
    Stat("1");
    AnswerPostsWith(500);
    auto sender = Sender();
    sender->AddVirus("EICAR-Test-File");
    sender->AddVirus("Trojan.X");
    ASSERT_TRUE(sender->StartSending());
    ASSERT_TRUE(Eventually([&] { return !sender->Sending(); }, 30s)) << "the pass ends after a few failures";
    // A refused row is tried again and not skipped, so every post of this pass carries the first
    // name and Trojan.X does not get its turn.
    EXPECT_EQ(Posts(), std::vector<std::string>(options_.failuresPerPass, PostOf("EICAR-Test-File")))
        << "the same row, once per pause";
    EXPECT_EQ(Names(), "EICAR-Test-File\nTrojan.X\n");

    // The server back: the next start sends both.
    AnswerPostsWith(204);
    ASSERT_TRUE(sender->StartSending());
    ASSERT_TRUE(Eventually([&] { return !sender->Sending(); }, 30s));
    // The record still holds the failed posts of the first pass; the two successful ones come on
    // top.
    EXPECT_EQ(Posts().size(), static_cast<std::size_t>(options_.failuresPerPass) + 2);
    EXPECT_EQ(Names(), "");
}

TEST_F(VirusStatSenderTest, AnUnreachableServerEndsThePassAndAStopEndsItsPause)
{
    fs::create_directories(root_.data());
    Stat("1");
    // Nothing listens at the address in settings_ any more, so a post fails without any answer.
    // This must count as a failure like a refusing status: the row stays and the pass ends.
    server_.reset();
    auto sender = Sender();
    sender->AddVirus("EICAR-Test-File");
    ASSERT_TRUE(sender->StartSending());
    ASSERT_TRUE(Eventually([&] { return !sender->Sending(); }, 30s));
    EXPECT_EQ(Names(), "EICAR-Test-File\n");

    // A pause of an hour: the destructor does not wait for it.
    options_.firstPause = std::chrono::hours(1);
    options_.maxPause = std::chrono::hours(1);
    // A new sender is made because the longer pauses are to apply from its start. Its first post
    // fails at once, which would leave it in the pause of an hour.
    sender = Sender();
    ASSERT_TRUE(sender->StartSending());
    sender.reset();
    EXPECT_EQ(Names(), "EICAR-Test-File\n");
}

TEST_F(VirusStatSenderTest, WithoutStatOneNothingIsSent)
{
    fs::create_directories(root_.data());
    // The case without a value has to come first, because each later round leaves its text in the
    // registry. The others show that only the exact text "1" switches sending on: neither "10" nor
    // "1 " with a blank will do.
    for (const char* value : {static_cast<const char*>(nullptr), "0", "10", "1 ", "", "true"}) {
        if (value)
            Stat(value);
        auto sender = Sender();
        sender->AddVirus("EICAR-Test-File");
        ASSERT_TRUE(sender->StartSending());
        EXPECT_FALSE(sender->StartSending()) << "the sender stays started until the service starts again";
        sender.reset();  // waits for the pass
        EXPECT_TRUE(Posts().empty()) << (value ? value : "(no value)");
        // Every round adds the same name to the same cache, so there is still one row after the
        // last.
        EXPECT_EQ(Names(), "EICAR-Test-File\n");
    }
}

TEST_F(VirusStatSenderTest, PostsGoOverHttpsOnlyToACertifiedServer)
{
    fs::create_directories(root_.data());
    Stat("1");
    aux_test::TestCa ca(root_.path());
    settings_.caFile = ca.caCert.string();
    // The rogue server goes first: its round must leave the record empty and the row in place. The
    // second round adds the same name without a new row and posts it once, to the server whose
    // certificate the authority signed.
    for (const bool rogue : {true, false}) {
        server_ = std::make_unique<aux_test::PyFixture>(std::vector<std::string> {"server", web_.string(),
            (rogue ? ca.rogueCert : ca.serverCert).string(), (rogue ? ca.rogueKey : ca.serverKey).string()});
        settings_.statServer = server_->url("https", "");
        auto sender = Sender();
        sender->AddVirus("EICAR-Test-File");
        ASSERT_TRUE(sender->StartSending());
        ASSERT_TRUE(Eventually([&] { return !sender->Sending(); }, 30s));
        if (rogue) {
            EXPECT_TRUE(Posts().empty());
            EXPECT_EQ(Names(), "EICAR-Test-File\n");
        } else {
            EXPECT_EQ(Posts(), std::vector<std::string> {PostOf("EICAR-Test-File")});
            EXPECT_EQ(Names(), "");
        }
    }
}

TEST_F(VirusStatSenderTest, ACacheThatCannotBeOpenedKeepsNothingAndSendsNothing)
{
    Stat("1");
    // This also makes the data folder above it, which the other tests create by themselves.
    fs::create_directories(cache_);  // a folder where the file should be
    auto sender = Sender();
    sender->AddVirus("EICAR-Test-File");
    // Adding and starting work as usual from the caller's side; the pass simply finds nothing to
    // send and ends.
    ASSERT_TRUE(sender->StartSending());
    ASSERT_TRUE(Eventually([&] { return !sender->Sending(); }, 30s));
    EXPECT_TRUE(Posts().empty());
}

}  // namespace
