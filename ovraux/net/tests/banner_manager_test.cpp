// The banner manager against a loopback banner and statistics server and a python3-thrift
// stand-in of the core service: one download per UTC day, the frequency rule, the set of
// packages not to show again in option 102, and one statistics post per reply.

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ovraux/folders/ProductFolders.h"
#include "ovraux/net/BannerManager.h"
#include "ovraux/net/tests/StatisticsFixture.h"
#include "platform/registry/registry.h"

namespace {

namespace fs = std::filesystem;

using namespace std::chrono_literals;
using korvelav::testing::Eventually;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

const std::string kListPath = "/banner/en/banner.xml";

std::string List(const std::string& id, int frequency, int files = 1)
{
    std::string text = "<package id=\"" + id + "\" frequency=\"" + std::to_string(frequency) + "\">";
    for (int i = 1; i <= files; ++i) {
        const std::string n = std::to_string(i);
        text += "<file id=\"f" + n + "\" path=\"b" + n + ".png\" url=\"https://x.example/" + n + "\" xsize=\""
            + std::to_string(100 * i) + "\" ysize=\"60\"/>";
    }
    return text + "</package>";
}

class BannerManagerTest : public stat_test::StatisticsTest {
protected:
    void SetUp() override
    {
        StatisticsTest::SetUp();
        if (IsSkipped())
            return;
        StartServer();
    }

    std::unique_ptr<AuxNet::CBannerManager> Manager()
    {
        AuxNet::BannerManagerOptions options;
        options.clock = [this] {
            std::lock_guard lock(mutex_);
            return now_;
        };
        options.showBanner = [this](const AuxNet::Banner& banner) {
            std::lock_guard lock(mutex_);
            shown_.push_back(banner);
        };
        options.netSettings = [this] { return settings_; };
        return std::make_unique<AuxNet::CBannerManager>(std::move(options));
    }

    // Moves the clock to `hours` after 2026-03-01 00:00 UTC.
    void At(double hours)
    {
        std::lock_guard lock(mutex_);
        now_ = std::chrono::system_clock::from_time_t(1772323200)
            + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(hours * 3600));
    }

    // Requests a banner and waits until the manager is idle again.
    void Request(AuxNet::CBannerManager& manager)
    {
        manager.RequestBanner();
        ASSERT_TRUE(Eventually([&] { return !manager.Busy(); }, 30s)) << "the banner worker did not end";
    }

    std::vector<AuxNet::Banner> Shown()
    {
        std::lock_guard lock(mutex_);
        return shown_;
    }

    std::mutex mutex_;
    std::chrono::system_clock::time_point now_;
    std::vector<AuxNet::Banner> shown_;
};

TEST_F(BannerManagerTest, OneDownloadPerUtcDayAndTheBannerAsTheListGivesIt)
{
    Publish(kListPath, List("12", 0));
    auto manager = Manager();
    At(0.5);
    Request(*manager);
    Request(*manager);
    At(23.99);
    Request(*manager);
    ASSERT_EQ(Requests("GET").size(), 1u) << "requests of one UTC day start one download";
    EXPECT_EQ(Requests("GET")[0], "{\"method\": \"GET\", \"path\": \"" + kListPath + "\", \"version\": \"HTTP/1.0\"}");
    const auto shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    const AuxNet::Banner& banner = shown[0];
    EXPECT_EQ(banner.packageId, "12");
    EXPECT_EQ(banner.fileId, "f1");
    EXPECT_EQ(banner.file, "b1.png");
    EXPECT_EQ(banner.url, "https://x.example/1");
    EXPECT_EQ(banner.xsize, 100);
    EXPECT_EQ(banner.ysize, 60);

    At(24.01);
    Request(*manager);
    EXPECT_EQ(Requests("GET").size(), 2u) << "the first request after midnight UTC downloads again";
    At(20);  // the clock going back to an earlier day is another day as well
    Request(*manager);
    EXPECT_EQ(Requests("GET").size(), 3u);
}

TEST_F(BannerManagerTest, FrequencyShowsOnlyEveryNthAcceptedDay)
{
    struct Case {
        int frequency;
        std::vector<int> shownOn;
    };
    for (const Case& c : std::vector<Case> {{3, {3, 6}}, {0, {1, 2, 3, 4, 5, 6, 7}}, {1, {1, 2, 3, 4, 5, 6, 7}}}) {
        Publish(kListPath, List("12", c.frequency));
        {
            std::lock_guard lock(mutex_);
            shown_.clear();
        }
        auto manager = Manager();
        std::vector<int> shownOn;
        for (int day = 1; day <= 7; ++day) {
            At(24.0 * day + 12);
            const std::size_t before = Shown().size();
            Request(*manager);
            Request(*manager);  // the same day again counts nothing
            if (Shown().size() > before)
                shownOn.push_back(day);
        }
        EXPECT_EQ(shownOn, c.shownOn) << "frequency " << c.frequency;
    }
}

TEST_F(BannerManagerTest, ListsThatAreNoListOrOfferNothingSendNothing)
{
    struct Case {
        const char* what;
        std::optional<std::string> list;  // nullopt: not published (404)
    };
    for (const Case& c : std::vector<Case> {{"not XML", std::string("<<< no list >>>")},
             {"no package", std::string("<banners><file id=\"1\"/></banners>")}, {"no file", List("12", 0, 0)},
             {"no list at all", std::nullopt},
             {"past the size bound",
                 "<package id=\"1\"><file id=\"1\"/>" + std::string(kMaxBannerListBytes, ' ') + "</package>"}}) {
        fs::remove(web_ / "files" / kListPath.substr(1));
        if (c.list)
            Publish(kListPath, *c.list);
        auto manager = Manager();
        At(12);
        const std::size_t downloads = Requests("GET").size();
        Request(*manager);
        EXPECT_EQ(Requests("GET").size(), downloads + 1) << c.what << ": the list was asked for";
        EXPECT_TRUE(Shown().empty()) << c.what;
        Request(*manager);
        EXPECT_EQ(Requests("GET").size(), downloads + 1) << c.what << ": the day is used up all the same";
    }
}

TEST_F(BannerManagerTest, ThePickIsUniformOverTheListsFiles)
{
    Publish(kListPath, List("12", 0, 3));
    auto manager = Manager();
    std::set<std::string> picked;
    for (int day = 1; day <= 60 && picked.size() < 3; ++day) {
        At(24.0 * day);
        Request(*manager);
    }
    for (const auto& banner : Shown())
        picked.insert(banner.fileId);
    EXPECT_EQ(picked, (std::set<std::string> {"f1", "f2", "f3"})) << "every file of the list comes up";
}

TEST_F(BannerManagerTest, DontShowAgainIsKeptInTheCoreServiceAcrossRestarts)
{
    WriteState("{\"options\": {\"102\": \"12;abc;7\"}}");
    StartCore();
    Publish(kListPath, List("30", 0));
    {
        auto manager = Manager();
        EXPECT_EQ(manager->DontShowList(), (std::set<std::string> {"12", "7"}))
            << "pieces that are no number are dropped";
        At(1);
        Request(*manager);
        ASSERT_EQ(Shown().size(), 1u);
        manager->ReplyBanner("30", "f1", true, false, 15);
        EXPECT_TRUE(Eventually([&] { return State().find("\"12;30;7\"") != std::string::npos; }))
            << "the set is stored in byte order: " << State();
    }
    // A new manager, as after a restart of the service, and a new core stand-in on the same store.
    StopCore();
    StartCore();
    auto manager = Manager();
    EXPECT_EQ(manager->DontShowList(), (std::set<std::string> {"12", "30", "7"}));
    At(30);
    Request(*manager);
    EXPECT_EQ(Requests("GET").size(), 2u);
    EXPECT_EQ(Shown().size(), 1u) << "a package answered with don't show again is never sent again";
}

TEST_F(BannerManagerTest, WithoutTheCoreServiceTheSetLivesInMemory)
{
    Publish(kListPath, List("30", 0));
    auto manager = Manager();
    EXPECT_TRUE(manager->DontShowList().empty());
    manager->ReplyBanner("30", "f1", true, true, 2);
    EXPECT_EQ(manager->DontShowList(), (std::set<std::string> {"30"}));
    At(5);
    Request(*manager);
    EXPECT_TRUE(Shown().empty());
    EXPECT_TRUE(Eventually([&] { return Requests("POST").size() == 1; })) << "the reply is posted all the same";
}

TEST_F(BannerManagerTest, EveryReplyPostsOneFormInArrivalOrder)
{
    ProductFolders::SetVolumeSerialSourceForTesting([] { return 0x1234u; });
    const std::string pcid = std::to_string(ProductFolders::PcIdFromSerial(0x1234u));
    AnswerPostsWith(500);  // a refused post is not repeated
    auto manager = Manager();
    struct Reply {
        const char* package;
        const char* file;
        bool dontShow, wasClicked;
        std::int32_t period;
    };
    const std::vector<Reply> replies {{"1", "a", false, false, 0}, {"2", "b", false, true, -40},
        {"3", "c", true, false, 2147483647}, {"4", "d", true, true, 9}};
    for (const Reply& r : replies)
        manager->ReplyBanner(r.package, r.file, r.dontShow, r.wasClicked, r.period);
    ASSERT_TRUE(Eventually([&] { return Requests("POST").size() >= replies.size() && !manager->Busy(); }, 30s))
        << Requests("POST").size() << " posts arrived; busy: " << manager->Busy();
    const auto posts = Requests("POST");
    ASSERT_EQ(posts.size(), replies.size());
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const Reply& r = replies[i];
        EXPECT_EQ(posts[i],
            PostRecord("/advertise/",
                {{"bannerid", r.package}, {"dontshow", r.dontShow ? "1" : "0"}, {"fileid", r.file}, {"pcid", pcid},
                    {"showperiod", std::to_string(r.period)}, {"wasclick", r.wasClicked ? "1" : "0"}}));
    }
    ProductFolders::SetVolumeSerialSourceForTesting(nullptr);
}

TEST_F(BannerManagerTest, TheLanguageComesFromTheMachineSettings)
{
    EXPECT_EQ(Manager()->ListUrl(), settings_.bannerServer + kListPath) << "no key: en";
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive"));
    EXPECT_EQ(Manager()->ListUrl(), settings_.bannerServer + kListPath) << "no value: en";
    ASSERT_TRUE(RegistryKey::WriteString(Hive::LocalMachine, "Software\\Ulmara Devive", "Language", "uk"));
    EXPECT_EQ(Manager()->ListUrl(), settings_.bannerServer + "/banner/uk/banner.xml");
}

class BannerManagerTlsTest : public BannerManagerTest {
protected:
    void SetUp() override { StatisticsTest::SetUp(); }
};

TEST_F(BannerManagerTlsTest, ListAndPostsGoOverHttpsOnlyToACertifiedServer)
{
    for (const bool rogue : {false, true}) {
        StartServer(true, rogue);
        fs::remove(web_ / "record");
        Publish(kListPath, List("12", 0));
        {
            std::lock_guard lock(mutex_);
            shown_.clear();
        }
        auto manager = Manager();
        At(1);
        Request(*manager);
        manager->ReplyBanner("12", "f1", false, true, 3);
        ASSERT_TRUE(Eventually([&] { return !manager->Busy(); }, 30s));
        if (rogue) {
            EXPECT_TRUE(Shown().empty()) << "a server the CA did not sign gets nothing";
            EXPECT_TRUE(Requests().empty()) << "and no request reaches it in plain HTTP either";
        } else {
            EXPECT_EQ(Shown().size(), 1u);
            EXPECT_EQ(Requests("GET").size(), 1u);
            EXPECT_EQ(Requests("POST").size(), 1u);
        }
        EXPECT_EQ(manager->ListUrl().rfind("https://", 0), 0u);
    }
}

}  // namespace
