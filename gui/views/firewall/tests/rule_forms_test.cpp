/*
 * Checks the rule form logic without any window: address texts are parsed, turned into a form,
 * validated and written back to a rule. The parser's result decides the kind and fields of the
 * form, a verdict carries both the message and the field to focus, and writing turns selector
 * indexes back into stored values. Most tests walk a table of cases and attach the input or case
 * name to a failure, so a new case is usually just a new row. The last tests cover web rules,
 * where a typed address is reduced to a domain before anything is written.
 */
#include "gui/views/firewall/RuleForms.h"

#include <gtest/gtest.h>

using namespace FirewallForms;

namespace {

// The rule starts disabled and, by default, not allowed, so a test can tell a check box that was
// kept from one that was switched on by the write.
FwRule Rule(const std::string& addresses, const std::string& ports = "", int protocol = 1, int direction = 2, bool allow = false)
{
    FwRule rule;
    rule.id = 7;
    rule.addresses = addresses;
    rule.ports = ports;
    rule.protocol = protocol;
    rule.direction = direction;
    rule.allow = allow;
    rule.isEnabled = false;
    return rule;
}

Ipv4Field V4(const char* dotted) { return Ipv4Of(dotted); }

}  // namespace

TEST(RuleForms, ParsesAddressTexts)
{
    struct Case {
        const char* text;
        IpAddressPair pair;
    } const cases[] = {
        {"10.0.0.5", {1, "10.0.0.5", "10.0.0.5"}},
        {"10.0.0.1-10.0.0.9", {1, "10.0.0.1", "10.0.0.9"}},
        {"10.0.0.0/255.255.0.0", {1, "10.0.0.0", "255.255.0.0"}},
        {"10.0.0.0/8", {1, "10.0.0.0", "255.0.0.0"}},
        {"10.1.2.3/8", {1, "10.1.2.3", "255.0.0.0"}},
        {"0.0.0.0/0", {1, "0.0.0.0", "0.0.0.0"}},
        {"10.1.2.3/32", {1, "10.1.2.3", "255.255.255.255"}},
        {"10.0.0.0/33", {0, "10.0.0.0", "33"}},
        {"fe80::1", {2, "fe80::1", "fe80::1"}},
        {"::9-::10", {2, "::9", "::10"}},
        {"2001:db8::/32", {2, "2001:db8::", "32"}},
        {"2001:db8::/ffff:ffff::", {2, "2001:db8::", "ffff:ffff::"}},
        {"2001:db8::/129", {0, "2001:db8::", "129"}},
        {"fe80::1%eth0", {0, "fe80::1%eth0", "fe80::1%eth0"}},
        {"::1-10.0.0.1", {0, "::1", "10.0.0.1"}},
        {"10.0.0.1-::1", {0, "10.0.0.1", "::1"}},
        {"localhost", {0, "localhost", "localhost"}},
        {"", {0, "", ""}},
    };
    for (const auto& c : cases) {
        const IpAddressPair got = ParseAddressText(c.text);
        EXPECT_EQ(got.version, c.pair.version) << c.text;
        EXPECT_EQ(got.first, c.pair.first) << c.text;
        EXPECT_EQ(got.second, c.pair.second) << c.text;
    }
}

TEST(RuleForms, OpensARuleWithTheKindAndFieldsOfItsText)
{
    struct Case {
        const char* text;
        // ipVersion is a selector index, 0 for IPv4 and 1 for IPv6, one below the version number
        // the parser returns.
        int kind, ipVersion;
        Ipv4Field first4, second4;
        const char *first6, *second6;
    } const cases[] = {
        {"", kAnyAddress, 0, {}, {}, "", ""},
        {"10.0.0.5", kOneAddress, 0, V4("10.0.0.5"), {}, "", ""},
        {"10.0.0.5-10.0.0.5", kOneAddress, 0, V4("10.0.0.5"), {}, "", ""},
        {"10.0.0.1-10.0.0.9", kRange, 0, V4("10.0.0.1"), V4("10.0.0.9"), "", ""},
        {"10.0.0.0/8", kAddressMask, 0, V4("10.0.0.0"), V4("255.0.0.0"), "", ""},
        {"0.0.0.0/0", kAddressMask, 0, V4("0.0.0.0"), V4("0.0.0.0"), "", ""},
        {"10.0.0.0/255.255.0.0", kAddressMask, 0, V4("10.0.0.0"), V4("255.255.0.0"), "", ""},
        {"fe80::1", kOneAddress, 1, {}, {}, "fe80::1", ""},
        {"::9-::10", kRange, 1, {}, {}, "::9", "::10"},
        {"2001:db8::/48", kAddressMask, 1, {}, {}, "2001:db8::", "48"},
    };
    for (const auto& c : cases) {
        // The same non-address values go into every row, so the checks on protocol, direction,
        // action and ports hold whatever the address kind is.
        const RuleForm form = FormFromRule(Rule(c.text, "80", 2, 3, true));
        EXPECT_EQ(form.addressKind, c.kind) << c.text;
        EXPECT_EQ(form.ipVersion, c.ipVersion) << c.text;
        EXPECT_EQ(form.first4, c.first4) << c.text;
        EXPECT_EQ(form.second4, c.second4) << c.text;
        EXPECT_EQ(form.first6, c.first6) << c.text;
        EXPECT_EQ(form.second6, c.second6) << c.text;
        // Stored protocol and direction count from 1 and the selectors from 0, so 2 opens as item
        // 1 and direction 3 as item 2. The action runs the other way round: an allowing rule is
        // item 0.
        EXPECT_EQ(form.protocol, 1) << c.text;
        EXPECT_EQ(form.direction, 2) << c.text;
        EXPECT_EQ(form.action, 0) << c.text;
        EXPECT_EQ(form.portKind, 1) << c.text;
        EXPECT_EQ(form.ports, "80") << c.text;
    }
    // A text that is no address leaves every control at its default, the ports as well.
    for (const char* text : {"localhost", "fe80::1%eth0", "10.0.0.1,10.0.0.2", "10.0.0.0/33"})
        EXPECT_EQ(FormFromRule(Rule(text, "80", 2, 1, true)), DefaultForm()) << text;
    // Values outside the selectors' tables open at the "any" items.
    const RuleForm odd = FormFromRule(Rule("", "", 0, 9));
    // Protocol 0 and direction 9 have no selector item, so both fall back to item 2, which is
    // written as the stored value 3.
    EXPECT_EQ(odd.protocol, 2);
    EXPECT_EQ(odd.direction, 2);
    // The port kind comes from the text: an empty list opens as any port, a non-empty one as a
    // list.
    EXPECT_EQ(odd.portKind, 0);
}

// Only the first fault is reported, with addresses checked before ports. A default Verdict means
// the form is accepted.
TEST(RuleForms, ValidatesInOrderWithTheMessageAndTheFieldThatKeepsTheFocus)
{
    const auto v4 = [](int kind, const char* first, const char* second, int portKind = 0, const char* ports = "") {
        RuleForm form;
        form.addressKind = kind;
        form.first4 = *first ? V4(first) : Ipv4Field {};
        form.second4 = *second ? V4(second) : Ipv4Field {};
        form.portKind = portKind;
        form.ports = ports;
        return form;
    };
    const auto v6 = [](int kind, const char* first, const char* second) {
        RuleForm form;
        form.addressKind = kind;
        form.ipVersion = 1;
        form.first6 = first;
        form.second6 = second;
        return form;
    };
    struct Case {
        const char* name;
        RuleForm form;
        Verdict verdict;
    } const cases[] = {
        {"any address checks no field", v4(kAnyAddress, "", ""), {}},
        {"one address", v4(kOneAddress, "10.0.0.5", ""), {}},
        {"one blank address", v4(kOneAddress, "", ""), {kMsgNoAddress, Focus::kFirst}},
        {"one address 0.0.0.0", v4(kOneAddress, "0.0.0.0", ""), {kMsgNoAddress, Focus::kFirst}},
        {"a range of one address", v4(kRange, "10.0.0.5", "10.0.0.5"), {kMsgBadRange, Focus::kSecond}},
        {"a rising range", v4(kRange, "10.0.0.5", "10.0.0.6"), {}},
        {"a range compared as numbers", v4(kRange, "9.255.255.255", "10.0.0.0"), {}},
        {"a falling range", v4(kRange, "10.0.0.6", "10.0.0.5"), {kMsgBadRange, Focus::kSecond}},
        {"a range without a start", v4(kRange, "", "10.0.0.5"), {kMsgBadRange, Focus::kFirst}},
        {"an address and mask", v4(kAddressMask, "10.0.0.0", "255.0.0.0"), {}},
        {"every address by mask", v4(kAddressMask, "0.0.0.0", "0.0.0.0"), {}},
        {"a blank mask", v4(kAddressMask, "10.0.0.0", ""), {kMsgBadMask, Focus::kSecond}},
        {"a mask without an address", v4(kAddressMask, "", "255.0.0.0"), {kMsgBadRange, Focus::kFirst}},
        {"both blank: the mask counts", v4(kAddressMask, "", ""), {kMsgBadMask, Focus::kSecond}},
        {"listed ports", v4(kAnyAddress, "", "", 1, "80, 443-445"), {}},
        {"ports with letters", v4(kAnyAddress, "", "", 1, "80,http"), {kMsgBadPorts, Focus::kPorts}},
        {"no ports listed", v4(kAnyAddress, "", "", 1, ""), {kMsgBadPorts, Focus::kPorts}},
        {"ports too long", v4(kAnyAddress, "", "", 1, std::string(kMaxPortsText + 1, '1').c_str()), {kMsgBadPorts, Focus::kPorts}},
        {"an address fault comes before the ports", v4(kOneAddress, "", "", 1, "x"), {kMsgNoAddress, Focus::kFirst}},
        {"a port text is not checked for any port", v4(kAnyAddress, "", "", 0, "x"), {}},
        {"IPv6 one address", v6(kOneAddress, "fe80::1", ""), {}},
        {"IPv6 with a zone", v6(kOneAddress, "FE80::1%eth0", ""), {}},
        {"IPv6 empty", v6(kOneAddress, "", ""), {kMsgNoAddress, Focus::kFirst}},
        {"IPv6 a word", v6(kOneAddress, "gateway", ""), {kMsgNoAddress, Focus::kFirst}},
        {"IPv6 range as numbers", v6(kRange, "::9", "::10"), {}},
        {"IPv6 range falling", v6(kRange, "::10", "::9"), {kMsgBadRange, Focus::kSecond}},
        {"IPv6 range of one", v6(kRange, "::1", "0::1"), {kMsgBadRange, Focus::kSecond}},
        {"IPv6 range without an end", v6(kRange, "::1", ""), {kMsgBadRange, Focus::kSecond}},
        {"IPv6 bad start", v6(kRange, "x", "::2"), {kMsgBadRange, Focus::kFirst}},
        {"IPv6 prefix", v6(kAddressMask, "2001:db8::", "48"), {}},
        {"IPv6 prefix 128", v6(kAddressMask, "2001:db8::", "128"), {}},
        {"IPv6 prefix 129", v6(kAddressMask, "2001:db8::", "129"), {kMsgBadMask, Focus::kSecond}},
        {"IPv6 mask", v6(kAddressMask, "2001:db8::", "ffff:ffff::"), {}},
        {"IPv6 empty mask", v6(kAddressMask, "2001:db8::", ""), {kMsgBadMask, Focus::kSecond}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Validate(c.form), c.verdict) << c.name;
}

TEST(RuleForms, PortListExpression)
{
    // Spaces are accepted around the numbers and at both ends of the list.
    for (const char* ok : {"80", "80, 443-445", "1,2,3", " 8080 "})
        EXPECT_TRUE(IsPortsText(ok)) << ok;
    // The trailing newline case guards against a pattern whose end anchor would let a final line
    // break through.
    for (const char* bad : {"", "http", "80;443", "80\n"})
        EXPECT_FALSE(IsPortsText(bad)) << bad;
}

TEST(RuleForms, OpeningAndConfirmingKeepsEveryStoredAddressForm)
{
    struct Case {
        const char* stored;
        const char* written;  // the same range
    } const cases[] = {
        {"", ""},
        {"10.0.0.5", "10.0.0.5"},
        {"10.0.0.1-10.0.0.9", "10.0.0.1-10.0.0.9"},
        {"10.0.0.0/255.255.0.0", "10.0.0.0/255.255.0.0"},
        {"10.0.0.0/8", "10.0.0.0/255.0.0.0"},
        {"10.1.2.3/24", "10.1.2.3/255.255.255.0"},
        {"0.0.0.0/0", "0.0.0.0/0.0.0.0"},
        {"10.1.2.3/32", "10.1.2.3/255.255.255.255"},
        {"1.0.0.0-255.255.255.0", "1.0.0.0-255.255.255.0"},
        {"fe80::1", "fe80::1"},
        {"::9-::10", "::9-::10"},
        {"2001:db8::/48", "2001:db8::/48"},
        {"::/0", "::/0"},
        {"2001:db8::/ffff:ffff::", "2001:db8::/ffff:ffff::"},
    };
    for (const auto& c : cases) {
        FwRule rule = Rule(c.stored, "80,443-445", 2, 1, true);
        const RuleForm form = FormFromRule(rule);
        // Only an accepted form may go on to be written, so a refusal ends the test here.
        ASSERT_EQ(Validate(form), Verdict {}) << c.stored;
        // True marks an existing rule, whose enabled state is left alone; false, as in the next
        // test, marks a new one and enables it.
        WriteRule(form, true, rule);
        EXPECT_EQ(rule.addresses, c.written) << c.stored;
        EXPECT_EQ(rule.ports, "80,443-445") << c.stored;
        EXPECT_EQ(rule.protocol, 2) << c.stored;
        EXPECT_EQ(rule.direction, 1) << c.stored;
        EXPECT_TRUE(rule.allow) << c.stored;
        EXPECT_FALSE(rule.isEnabled) << "an edited rule keeps its check box";
        // Writing must settle after one pass: the mask spelling produced from a prefix has to open
        // as the very form it was written from.
        EXPECT_EQ(FormFromRule(rule), form) << "the written text opens as the same form: " << c.stored;
    }
}

TEST(RuleForms, WritesANewRuleFromTheControls)
{
    RuleForm form;
    form.addressKind = kRange;
    form.first4 = V4("192.168.1.1");
    form.second4 = V4("192.168.1.20");
    form.protocol = 2;
    form.direction = 2;
    form.action = 1;
    // The port kind outranks the leftover text: with any port selected the "80" below must not
    // reach the rule.
    form.portKind = 0;
    form.ports = "80";
    // Each of these starting values differs from what the form should write, so a field that
    // WriteRule skipped would be caught.
    FwRule rule = Rule("x", "y", 0, 0, true);
    WriteRule(form, false, rule);
    EXPECT_EQ(rule.addresses, "192.168.1.1-192.168.1.20");
    EXPECT_EQ(rule.ports, "") << "any port writes no list";
    // Selector item 2 is stored as 3, for the protocol and for the direction alike.
    EXPECT_EQ(rule.protocol, 3);
    EXPECT_EQ(rule.direction, 3);
    EXPECT_FALSE(rule.allow);
    EXPECT_TRUE(rule.isEnabled);
    // The id does not come from the form, so the write leaves it as it was.
    EXPECT_EQ(rule.id, 7);
}

TEST(RuleForms, SwitchingTheAddressKindResetsTheFields)
{
    struct Case {
        const char* name;
        int kind, ipVersion;
        // The pair is the number of parts filled in and the address value, so {2, 0x0A000000} is
        // 10.0 with the last two parts still empty.
        Ipv4Field second4, wantSecond4;
        const char *second6, *wantSecond6;
        bool keepsFirst;
    } const cases[] = {
        {"any clears both", kAnyAddress, 0, V4("10.0.0.9"), {}, "", "", false},
        {"any clears both IPv6 texts", kAnyAddress, 1, {}, {}, "::2", "", false},
        {"one clears the second", kOneAddress, 0, V4("10.0.0.9"), {}, "", "", true},
        {"one empties the second IPv6 text", kOneAddress, 1, {}, {}, "::2", "", true},
        {"range replaces the default mask", kRange, 0, V4("255.255.255.0"), V4("0.0.0.0"), "", "", true},
        {"range fills a blank end", kRange, 0, {}, V4("0.0.0.0"), "", "", true},
        {"range fills a partly typed end", kRange, 0, {2, 0x0A000000}, V4("0.0.0.0"), "", "", true},
        {"range keeps an end", kRange, 0, V4("10.0.0.9"), V4("10.0.0.9"), "", "", true},
        {"range keeps IPv6 texts", kRange, 1, {}, {}, "::2", "::2", true},
        {"mask fills a blank mask", kAddressMask, 0, {}, V4("255.255.255.0"), "", "", true},
        {"mask keeps a mask", kAddressMask, 0, V4("255.0.0.0"), V4("255.0.0.0"), "", "", true},
        {"a kind outside the table changes nothing", 4, 0, V4("10.0.0.9"), V4("10.0.0.9"), "", "", true},
    };
    for (const auto& c : cases) {
        RuleForm form;
        form.addressKind = c.kind;
        // With IPv6 selected the range kind does not fill the IPv4 end: the blank second4 of that
        // row has to stay blank.
        form.ipVersion = c.ipVersion;
        form.first4 = V4("10.0.0.1");
        form.second4 = c.second4;
        form.first6 = "::1";
        form.second6 = c.second6;
        ResetForKind(form);
        EXPECT_EQ(form.second4, c.wantSecond4) << c.name;
        EXPECT_EQ(form.second6, c.wantSecond6) << c.name;
        // Only the first field of the selected IP version is compared; the one of the other
        // version is left unchecked.
        const bool keptFirst = c.ipVersion == 0 ? form.first4 == V4("10.0.0.1") : form.first6 == "::1";
        EXPECT_EQ(keptFirst, c.keepsFirst) << c.name;
    }
}

// The scheme is dropped, the first run of name characters is kept, and dots, dashes and spaces at
// its ends are trimmed, so "  -my-site.example.com.  " becomes "my-site.example.com". The result
// is in lower case.
TEST(RuleForms, ReducesATypedAddressToItsDomain)
{
    struct Case {
        std::string typed;
        // No value means that nothing usable was left. Length counts as well: a single letter and
        // a 304 character name are refused, while one of 254 characters passes.
        std::optional<std::string> domain;
    } const cases[] = {
        {"http://News.Example.COM/path/page.html?q=1&r=2", "news.example.com"},
        {"HTTP://Example.com/x", "example.com"},
        {"Https://shop.example.org", "shop.example.org"},
        {"ftp://files.example.net/pub", "files.example.net"},
        {"example.com", "example.com"},
        {"  -my-site.example.com.  ", "my-site.example.com"},
        {"user@mail.example.com", "user"},
        {"...//--", std::nullopt},
        {"", std::nullopt},
        {"a", std::nullopt},
        {std::string(300, 'a') + ".com", std::nullopt},
        {std::string(250, 'a') + ".com", std::string(250, 'a') + ".com"},
    };
    // The typed text is cut to 60 characters in the failure message because some rows are hundreds
    // long.
    for (const auto& c : cases)
        EXPECT_EQ(ReduceDomain(c.typed), c.domain) << c.typed.substr(0, 60);
}

TEST(RuleForms, WebRuleIsWrittenOnlyWhenDomainAndCategoryPass)
{
    WfRule rule;
    rule.id = 3;
    rule.domain = "old.example";
    rule.category = KorvelAV::WF_CATEGORY_CONTENT_RESTRICTED;

    // Both inputs have to pass before either is stored: the second call brings a good domain with
    // a bad index, and the old domain must still survive it.
    EXPECT_FALSE(WriteWebRule("!!!", 0, rule));
    EXPECT_FALSE(WriteWebRule("new.example", 2, rule)) << "a selector index outside the table";
    EXPECT_EQ(rule.domain, "old.example");
    EXPECT_EQ(rule.category, KorvelAV::WF_CATEGORY_CONTENT_RESTRICTED);

    ASSERT_TRUE(WriteWebRule("https://New.Example/a", 0, rule));
    EXPECT_EQ(rule.domain, "new.example");
    // Category index 0 stands for blocked and 1 for content restricted; index 2 was refused above.
    EXPECT_EQ(rule.category, KorvelAV::WF_CATEGORY_BLOCKED);
    ASSERT_TRUE(WriteWebRule("new.example", 1, rule));
    EXPECT_EQ(rule.category, KorvelAV::WF_CATEGORY_CONTENT_RESTRICTED);
    EXPECT_EQ(rule.id, 3);
}
