// The banner list as the banner server publishes it, and the stored text of the set of
// packages not to show again.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ovraux/net/BannerList.h"

namespace {

TEST(BannerListTest, ReadsThePackageAndItsFilesWithTheirDefaults)
{
    const auto package = ParseBannerPackage(
        "<?xml version=\"1.0\"?>\n<!-- list -->\n"
        "<package id=\"77\" frequency=\"3\" extra=\"x\">\n"
        "  <file id=\"f1\" path=\"a.png\" url=\"https://x.example/a\" xsize=\"468\" ysize=\"60\"/>\n"
        "  <other id=\"ignored\"/>\n"
        "  <file id=\"f2\" path=\"b &amp; c.png\" xsize=\"wide\" ysize=\"-5\">text</file>\n"
        "  <file/>\n"
        "</package>\n");
    ASSERT_TRUE(package);
    EXPECT_EQ(package->id, "77");
    EXPECT_EQ(package->frequency, 3);
    ASSERT_EQ(package->files.size(), 3u) << "every file child, in document order, and nothing else";
    const CBannerFile& a = package->files[0];
    EXPECT_EQ(a.id, "f1");
    EXPECT_EQ(a.path, "a.png");
    EXPECT_EQ(a.url, "https://x.example/a");
    EXPECT_EQ(a.xsize, 468);
    EXPECT_EQ(a.ysize, 60);
    const CBannerFile& b = package->files[1];
    EXPECT_EQ(b.path, "b & c.png");
    EXPECT_EQ(b.url, "") << "a missing text attribute is empty";
    EXPECT_EQ(b.xsize, 0) << "a value that is no number counts as missing";
    EXPECT_EQ(b.ysize, -5);
    EXPECT_EQ(package->files[2].id, "");
    EXPECT_EQ(package->files[2].xsize, 0) << "a file without xsize has width 0";
}

TEST(BannerListTest, NumbersAreWholeThirtyTwoBitDecimals)
{
    struct Case {
        const char* frequency;
        std::int32_t expected;
    };
    for (const Case& c : std::vector<Case> {{"7", 7}, {"-2", -2}, {"2147483647", 2147483647}, {"2147483648", 0},
             {"3x", 0}, {" 3", 0}, {"+3", 0}, {"", 0}, {"0x10", 0}}) {
        const auto package = ParseBannerPackage(std::string("<package id=\"p\" frequency=\"") + c.frequency + "\"/>");
        ASSERT_TRUE(package) << c.frequency;
        EXPECT_EQ(package->frequency, c.expected) << "frequency \"" << c.frequency << "\"";
        EXPECT_TRUE(package->files.empty());
    }
}

TEST(BannerListTest, TextsThatAreNoListGiveNothing)
{
    std::string nested;
    for (int i = 0; i < kMaxBannerListDepth + 1; ++i)
        nested += "<a>";
    nested += "<package id=\"p\"/>";
    for (int i = 0; i < kMaxBannerListDepth + 1; ++i)
        nested += "</a>";
    // Quotes hide no tag end from the depth count: each of these opens an element.
    std::string quoted;
    for (int i = 0; i < kMaxBannerListDepth + 1; ++i)
        quoted += "<a x=\"/>\">";
    struct Case {
        const char* what;
        std::string text;
    };
    for (const Case& c : std::vector<Case> {
             {"empty", ""},
             {"not XML", "this is not a banner list"},
             {"HTML error page", "<html><body>404</body>"},
             {"unclosed", "<package id=\"1\"><file id=\"2\">"},
             {"no package element", "<banners><file id=\"1\" path=\"a\"/></banners>"},
             {"unquoted attribute", "<package id=1/>"},
             {"nested past the bound", nested},
             {"quoted tag ends", quoted + "<package/>"},
             {"past the size bound", "<package id=\"1\">" + std::string(kMaxBannerListBytes, ' ') + "</package>"},
         }) {
        EXPECT_FALSE(ParseBannerPackage(c.text)) << c.what;
    }
}

TEST(BannerListTest, FindsThePackageBelowTheRootAndStopsAtAZeroByte)
{
    auto package = ParseBannerPackage("<banners><package id=\"first\"/><package id=\"second\"/></banners>");
    ASSERT_TRUE(package);
    EXPECT_EQ(package->id, "first");
    package = ParseBannerPackage(std::string("<package id=\"z\"/>\0<broken", 24));
    ASSERT_TRUE(package) << "what follows a zero byte is not read";
    EXPECT_EQ(package->id, "z");
}

TEST(BannerListTest, DontShowListJoinsInByteOrderAndSplitsOnlyNumbers)
{
    struct Split {
        const char* stored;
        std::set<std::string> loaded;
    };
    for (const Split& c :
        std::vector<Split> {{"12;abc;7", {"12", "7"}}, {"", {}}, {";;", {}}, {"5", {"5"}}, {"5;5", {"5"}},
            {"-3;99999999999;2147483647", {"-3", "2147483647"}}, {" 4;4 ;x4", {}}, {"1;2;", {"1", "2"}}}) {
        EXPECT_EQ(SplitDontShowList(c.stored), c.loaded) << "stored \"" << c.stored << "\"";
    }
    struct Join {
        std::set<std::string> ids;
        const char* stored;
    };
    for (const Join& c :
        std::vector<Join> {{{"7", "12"}, "12;7"}, {{}, ""}, {{"42"}, "42"}, {{"2", "10", "1"}, "1;10;2"}}) {
        EXPECT_EQ(JoinDontShowList(c.ids), c.stored);
        EXPECT_EQ(SplitDontShowList(JoinDontShowList(c.ids)), c.ids) << "what is stored loads back";
    }
}

}  // namespace
