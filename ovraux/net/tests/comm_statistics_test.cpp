// The communication statistics, driven in process against a python3-thrift stand-in of the core
// service and a loopback statistics server.

#include <string>
#include <vector>

#include "ovraux/folders/ProductFolders.h"
#include "ovraux/net/CommStatistics.h"
#include "ovraux/net/tests/StatisticsFixture.h"

namespace {

namespace fs = std::filesystem;

class CommStatisticsTest : public stat_test::StatisticsTest {
protected:
    void SetUp() override
    {
        StatisticsTest::SetUp();
        if (IsSkipped())
            return;
        // A serial whose identifier has the top bit set: it travels unsigned.
        std::uint32_t serial = 1;
        while (ProductFolders::PcIdFromSerial(serial) < 0x80000000u)
            ++serial;
        ProductFolders::SetVolumeSerialSourceForTesting([serial] { return serial; });
        pcid_ = std::to_string(ProductFolders::PcIdFromSerial(serial));
        WriteState("{\"stats\": {\"0\": 5, \"3\": 11, \"4\": -2}, \"noncured\": 3}");
    }
    void TearDown() override { ProductFolders::SetVolumeSerialSourceForTesting(nullptr); }

    bool Send(std::int32_t event)
    {
        return AuxNet::SendCommStatistics(event, [this] { return settings_; });
    }

    const std::vector<std::string> kAsked {
        "GetStatValue 0", "GetCollectionDelta 0x4000000000000001 0", "GetStatValue 3", "GetStatValue 4"};
    std::string pcid_;
};

TEST_F(CommStatisticsTest, PostsTheSixFieldsInNameOrder)
{
    StartServer();
    StartCore();
    for (const std::int32_t event : {-7, 0, 2147483647}) {
        EXPECT_TRUE(Send(event)) << event;
        EXPECT_EQ(CoreCalls(4), kAsked);
    }
    const auto posts = Requests("POST");
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0],
        PostRecord("/cstat/",
            {{"cured", "5"}, {"fmon", "-2"}, {"noncured", "3"}, {"pcid", pcid_}, {"reason", "-7"}, {"scans", "11"}}))
        << "a negative event keeps its sign";
    EXPECT_NE(posts[2].find("[\"reason\", \"2147483647\"]"), std::string::npos) << posts[2];
}

TEST_F(CommStatisticsTest, FailsWhenTheCoreOrTheServerCannotBeHad)
{
    StartServer();
    // No core service: nothing is sent.
    EXPECT_FALSE(Send(1));
    EXPECT_TRUE(Requests().empty());

    // A core pipe served by someone other than root is not asked.
    StartCore(65534);
    EXPECT_FALSE(Send(1));
    EXPECT_TRUE(Requests().empty());
    StopCore();

    StartCore();
    AnswerPostsWith(500);
    EXPECT_FALSE(Send(2)) << "an error answer is no delivery";
    EXPECT_EQ(CoreCalls(4), kAsked);
    EXPECT_EQ(Requests("POST").size(), 1u);

    // The server unreachable: false after the core service was asked.
    server_.reset();
    EXPECT_FALSE(Send(3));
    EXPECT_EQ(CoreCalls(4), kAsked);

    // A core service that refuses the collection request: nothing is sent.
    StartServer();
    WriteState("{\"stats\": {}, \"failDelta\": true}");
    EXPECT_FALSE(Send(4));
    EXPECT_EQ(CoreCalls(2), (std::vector<std::string> {"GetStatValue 0", "GetCollectionDelta 0x4000000000000001 0"}));
    EXPECT_TRUE(Requests().empty());
}

TEST_F(CommStatisticsTest, PostsOverHttpsOnlyToACertifiedServer)
{
    StartCore();
    StartServer(true);
    EXPECT_TRUE(Send(5));
    EXPECT_EQ(Requests("POST").size(), 1u);
    server_.reset();
    fs::remove(web_ / "record");
    StartServer(true, true);
    EXPECT_FALSE(Send(5)) << "a certificate the CA did not sign";
    EXPECT_TRUE(Requests().empty());
}

}  // namespace
