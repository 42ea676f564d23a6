#include "platform/inet/inet.h"

#include <gtest/gtest.h>

using Platform::Inet::CrackUrl;
using Platform::Inet::kCrackUnescape;
using Platform::Inet::kUrlPartBuffer;
using Platform::Inet::UrlParts;

TEST(CrackUrl, SplitsAnAddressIntoItsParts)
{
    UrlParts parts;
    ASSERT_TRUE(CrackUrl("http://Example.com:8080/a/b?x=1", 0, parts));
    EXPECT_EQ(parts.scheme, "http");
    EXPECT_EQ(parts.host, "Example.com");
    EXPECT_EQ(parts.port, 8080);
    EXPECT_EQ(parts.path, "/a/b");
    EXPECT_EQ(parts.query, "x=1");

    ASSERT_TRUE(CrackUrl("https://example.org", 0, parts));
    EXPECT_EQ(parts.port, 443) << "the scheme's default port";
    EXPECT_EQ(parts.path, "/");
}

TEST(CrackUrl, EscapesAreDecodedOnlyWhenAsked)
{
    UrlParts parts;
    ASSERT_TRUE(CrackUrl("http://h/a%20b", 0, parts));
    EXPECT_EQ(parts.path, "/a%20b");
    ASSERT_TRUE(CrackUrl("http://h/a%20b", kCrackUnescape, parts));
    EXPECT_EQ(parts.path, "/a b");
}

TEST(CrackUrl, RefusesTextsThatAreNoAddressAndPartsOverTheBuffer)
{
    const std::string longest(kUrlPartBuffer - 1, 'a');
    const std::string tooLong(kUrlPartBuffer, 'a');
    struct Case {
        std::string url;
        bool ok;
    } const cases[] = {
        {"http://", false},
        {"", false},
        {"example.com", false},
        {"http://exa mple.com", false},
        {std::string("http://a\0b", 10), false},
        {"http://" + longest, true},
        {"http://" + tooLong, false},
        {"http://h/" + std::string(kUrlPartBuffer - 2, 'p'), true},
        {"http://h/" + std::string(kUrlPartBuffer - 1, 'p'), false},
    };
    for (const auto& c : cases) {
        UrlParts parts;
        parts.host = "kept";
        EXPECT_EQ(CrackUrl(c.url, 0, parts), c.ok) << c.url.size() << " " << c.url.substr(0, 40);
        if (!c.ok) {
            EXPECT_EQ(parts.host, "kept") << "a failed split leaves the parts alone";
        }
    }
}
