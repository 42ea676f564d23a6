/*
 * Pins how address and port texts are parsed, written back and matched. Table-driven cases give
 * each text with its expected bounds or its exact error message, and the helpers turn addresses
 * into bytes and exceptions into strings so that the tables stay plain text. Further tests cover
 * whole lists, the difference between a null and an empty filter, and the separation of IPv4 from
 * IPv6.
 */
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "ovrcorp/firewall/AddressLists.h"

namespace {

using namespace Firewall;

std::array<uint8_t, 16> Bytes(const char* text)
{
    std::array<uint8_t, 16> b {};
    if (inet_pton(AF_INET, text, b.data() + 12) != 1 && inet_pton(AF_INET6, text, b.data()) != 1)
        ADD_FAILURE() << "bad fixture address " << text;
    return b;
}

// The text of the error an item parser raises, "" when it accepts the item.
template <typename Parse>
std::string ErrorText(Parse parse, const std::string& item)
{
    try {
        parse(item);
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string ErrorOf(const std::string& item) { return ErrorText(ParseAddressItem, item); }
std::string PortErrorOf(const std::string& item) { return ErrorText(ParsePortItem, item); }

TEST(AddressList, ItemsGiveTheirBoundsAndKind)
{
    struct Case {
        const char* text;
        const char* low;
        const char* high;
        int32_t kind;
        bool ipv6;
    } cases[] = {
        {"10.0.0.1", "10.0.0.1", "10.0.0.1", kAddressSingle, false},
        {" 10.0.0.1 ", "10.0.0.1", "10.0.0.1", kAddressSingle, false},
        {"10.0.0.1-10.0.0.9", "10.0.0.1", "10.0.0.9", kAddressRange, false},
        {"10.0.0.1 - 10.0.0.9", "10.0.0.1", "10.0.0.9", kAddressRange, false},
        {"10.0.0.0/8", "10.0.0.0", "10.255.255.255", kAddressPrefix, false},
        {"10.0.0.5/8", "10.0.0.5", "10.255.255.255", kAddressPrefix, false},
        {"10.0.0.1/32", "10.0.0.1", "10.0.0.1", kAddressPrefix, false},
        {"10.0.0.1/ 0", "10.0.0.1", "255.255.255.255", kAddressPrefix, false},
        {"10.0.0.0/255.255.0.0", "10.0.0.0", "10.0.255.255", kAddressMask, false},
        {"::1", "::1", "::1", kAddressSingle, true},
        {"::1/128", "::1", "::1", kAddressPrefix, true},
        {"fe80::/10", "fe80::", "febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", kAddressPrefix, true},
        {"2001:db8::/ffff:ffff::", "2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", kAddressMask, true},
        {"2001:db8::1-2001:db8::ff", "2001:db8::1", "2001:db8::ff", kAddressRange, true},
    };
    for (const auto& c : cases) {
        AddressRange r;
        // An exception here ends the test, since r would hold no parsed bounds to compare.
        ASSERT_NO_THROW(r = ParseAddressItem(c.text)) << c.text;
        EXPECT_EQ(r.low, Bytes(c.low)) << c.text;
        EXPECT_EQ(r.high, Bytes(c.high)) << c.text;
        EXPECT_EQ(r.kind, c.kind) << c.text;
        EXPECT_EQ(r.ipv6, c.ipv6) << c.text;
    }
}

TEST(AddressList, RefusedItemsSayWhy)
{
    // The messages are compared whole, so rewording one in the parser breaks this table. A number
    // past the address width, such as 33 or 129, has its own message, while a mask that is neither
    // a number nor an address gets the general one.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"10.0.0.1/33", "IP mask is out of range"},
        {"::1/129", "IP mask is out of range"},
        {"10.0.0.1/-1", "Invalid IP address"},  // the "-" makes it a range of "10.0.0.1/" and "1"
        {"10.0.0.1-::1", "IP range bounds have different versions"},
        {"::1-10.0.0.1", "IP range bounds have different versions"},
        {"10.0.0.0/ffff::", "IP and mask have different versions"},
        {"::1/255.0.0.0", "IP and mask have different versions"},
        {"10.0.0.256", "Invalid IP address"},
        {"host.example", "Invalid IP address"},
        {"", "Invalid IP address"},
        {"10.0.0.1-", "Invalid IP address"},
        {"10.0.0.1/word", "Invalid IP address"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.text), c.error) << c.text;
}

TEST(AddressList, CommasSeparateItemsAndAnyFailureRefusesTheList)
{
    struct Case {
        const char* text;
        std::size_t items;  // 0: refused
    } cases[] = {
        {" 10.0.0.1 , 10.0.0.2 ", 2},
        {"10.0.0.1,,10.0.0.2", 2},
        {"10.0.0.1,", 0},
        {",10.0.0.1", 0},
        {"10.0.0.1,bad", 0},
        {"10.0.0.1", 1},
    };
    for (const auto& c : cases) {
        AddressList list {ParseAddressItem("1.1.1.1")};
        EXPECT_EQ(ParseAddressList(c.text, list), c.items != 0) << c.text;
        EXPECT_EQ(list.size(), c.items) << c.text;
    }
    // Starts as a list so that the reset to null can be seen. Null also stands for any address, so
    // after a failure only the return value tells a refused text from an unrestricted filter.
    AddressFilter filter = std::make_shared<AddressList>();
    EXPECT_FALSE(ParseAddressFilter("10.0.0.1,", filter));
    EXPECT_EQ(filter, nullptr);
    ASSERT_TRUE(ParseAddressFilter("", filter));
    EXPECT_EQ(filter, nullptr) << "empty text: any address";
    EXPECT_EQ(FormatAddressFilter(filter), "");
}

// Every accepted text writes back as a text that parses to the same ranges.
TEST(AddressList, FormatThenParseKeepsEveryRange)
{
    const char* texts[] = {
        "10.0.0.1",
        "10.0.0.1-10.0.0.9",
        "10.0.0.9-10.0.0.1",
        "10.0.0.0/8",
        "10.0.0.5/8",
        "10.0.1.255/24",
        "0.0.0.0/0",
        "255.255.255.255/32",
        "10.0.0.0/255.255.0.0",
        "10.0.0.5/255.255.0.0",
        "10.1.2.3/255.0.255.0",
        "10.0.0.1/0.0.0.0",
        "::1",
        "::",
        "::ffff:10.0.0.1",
        "2001:db8::1-2001:db8::ff",
        "::1/128",
        "2001:db8::7/32",
        "fe80::1/0",
        "2001:db8::/ffff:ffff::",
        "2001:db8::5/ffff:0:ffff::",
        "::1.2.3.4/96",
        "10.0.0.1,::1,10.0.0.0/8,2001:db8::/ffff:ffff::",
    };
    for (const char* text : texts) {
        AddressFilter first, second;
        ASSERT_TRUE(ParseAddressFilter(text, first)) << text;
        const std::string written = FormatAddressFilter(first);
        ASSERT_TRUE(ParseAddressFilter(written, second)) << text << " -> " << written;
        // The ranges are compared and not the texts, because the written form need not repeat the
        // original spelling.
        EXPECT_EQ(*first, *second) << text << " -> " << written;
    }
}

TEST(AddressList, ContainmentKeepsTheVersionsApart)
{
    const AddressRange net = ParseAddressItem("10.0.0.0/8");
    std::array<uint8_t, 16> a = Bytes("10.0.0.0"), b = Bytes("10.255.255.255"), c = Bytes("11.0.0.0");
    EXPECT_TRUE(AddressInRange(net, a.data() + 12, false));
    EXPECT_TRUE(AddressInRange(net, b.data() + 12, false));
    EXPECT_FALSE(AddressInRange(net, c.data() + 12, false));

    const AddressRange compat = ParseAddressItem("::0.0.0.0-::255.255.255.255");
    EXPECT_FALSE(AddressInRange(compat, a.data() + 12, false)) << "an IPv4 address is never in an IPv6 range";
    const AddressRange six = ParseAddressItem("2001:db8::/32");
    const auto in6 = Bytes("2001:db8::42"), out6 = Bytes("2001:db9::");
    EXPECT_TRUE(AddressInRange(six, in6.data(), true));
    EXPECT_FALSE(AddressInRange(six, out6.data(), true));
    const AddressRange reversed = ParseAddressItem("10.0.0.9-10.0.0.1");
    const auto mid = Bytes("10.0.0.5");
    EXPECT_FALSE(AddressInRange(reversed, mid.data() + 12, false)) << "low above high holds nothing";

    EXPECT_TRUE(AddressInFilter(nullptr, a.data() + 12, false)) << "null filter: any address";
    EXPECT_FALSE(AddressInFilter(std::make_shared<AddressList>(), a.data() + 12, false)) << "empty list: none";
}

TEST(PortList, ItemsErrorsAndWriteBack)
{
    // "65536" is a readable number that fails only when narrowed to 16 bits, hence a numeric
    // conversion error and not a lexical one. "5--3" splits at its first dash, which leaves "-3"
    // as the upper bound and gives the negative overflow.
    struct Case {
        const char* text;
        const char* error;  // "" accepted
        uint16_t low, high;
    } cases[] = {
        {"80", "", 80, 80},
        {" 80 ", "", 80, 80},
        {"1000-2000", "", 1000, 2000},
        {"0-65535", "", 0, 65535},
        {"2000-1000", "Invalid port range", 0, 0},
        {"65536", "bad numeric conversion: positive overflow", 0, 0},
        {"1-70000", "bad numeric conversion: positive overflow", 0, 0},
        {"5--3", "bad numeric conversion: negative overflow", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PortErrorOf(c.text), c.error) << c.text;
        // Bounds are compared only for accepted items; a refused one throws and has none.
        if (!*c.error) {
            EXPECT_EQ(ParsePortItem(c.text), (PortRange {c.low, c.high})) << c.text;
        }
    }
    // Not a number at all: the conversion's own error.
    for (const char* text : {"-5", "http", "", "8 0", "80-"})
        EXPECT_NE(PortErrorOf(text).find("bad lexical cast"), std::string::npos) << text;

    PortFilter filter;
    ASSERT_TRUE(ParsePortFilter("80,443", filter));
    ASSERT_EQ(filter->size(), 2u);
    EXPECT_EQ(FormatPortFilter(filter), "80,443");
    // A range of one port is written back as that port, and the empty item between the commas
    // leaves no trace.
    ASSERT_TRUE(ParsePortFilter("80-80,1000-2000,,22", filter));
    EXPECT_EQ(FormatPortFilter(filter), "80,1000-2000,22");
    // The filter still holds the three items of the previous call, so the null below shows that a
    // failed parse drops them.
    EXPECT_FALSE(ParsePortFilter("80,", filter));
    EXPECT_EQ(filter, nullptr);
    ASSERT_TRUE(ParsePortFilter("", filter));
    EXPECT_EQ(filter, nullptr);
    // Null lets every port through and an empty list none, so the two must not be exchanged.
    EXPECT_TRUE(PortInFilter(nullptr, 1));
    EXPECT_FALSE(PortInFilter(std::make_shared<PortList>(), 1));
}

}  // namespace
