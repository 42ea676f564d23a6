/*
 * Turns the XML text of the two rules files into the firewall's records. The file readers unpack a
 * package container and hand its text to the matching parser, which checks the root and its
 * version before it looks at any entry. Entries are gathered in local containers and reach the
 * caller's only once the whole document has been walked, so a refused document changes nothing
 * there. The helpers answer a bad entry with an empty optional, and the loops go on with the next
 * one.
 */
#include "ovrcorp/firewall/RulesFiles.h"

#include <exception>
#include <locale>
#include <optional>

#include <boost/algorithm/string/predicate.hpp>

#include "ovrcorp/webfilter/Package.h"
#include "ovrcorp/webfilter/PackageXml.h"

namespace Firewall {
namespace {

using PackageXml::Boolean;
using PackageXml::Child;
using PackageXml::Integer;
using PackageXml::Next;
using PackageXml::Node;
using PackageXml::Text;

// The text must equal a whole word, letter case aside: "TCP" gives kProtocolTcp, while "tcp,udp"
// gives nothing. The classic locale keeps the comparison the same whatever locale the process has
// set. Callers name Value themselves, because it cannot be deduced from nested braces.
template <typename Value>
std::optional<Value> Keyword(
    const Node* node, const char* name, std::initializer_list<std::pair<const char*, Value>> words)
{
    const auto text = Text(node, name);
    if (text)
        for (const auto& [word, value] : words)
            if (boost::algorithm::iequals(*text, word, std::locale::classic()))
                return value;
    return std::nullopt;
}

// A list attribute: absent means any (null), present must parse, an empty text included.
template <typename List, typename Parser>
bool ReadList(const Node* node, const char* name, std::shared_ptr<const List>& out, Parser parse)
{
    const auto text = Text(node, name);
    if (!text)
        return true;
    // Parsed into a fresh list and published only on success. A null list matches any address or
    // port, so a malformed attribute has to refuse the rule; taken as absent, it would widen the
    // rule to everything.
    auto list = std::make_shared<List>();
    if (!parse(*text, *list))
        return false;
    out = std::move(list);
    return true;
}

std::optional<Rule> ReadRule(const Node* node)
{
    Rule rule;
    const auto id = Integer(node, "id");
    const auto protocol = Keyword<uint8_t>(
        node, "protocol", {{"tcp", kProtocolTcp}, {"udp", kProtocolUdp}, {"tcp+udp", kProtocolBoth}});
    const auto direction = Keyword<Direction>(
        node, "direction", {{"in", Direction::Incoming}, {"out", Direction::Outgoing}, {"in+out", Direction::Both}});
    // None of the three has a default: a rule without a readable protocol or direction is dropped,
    // and its application keeps its other rules.
    if (!id || !protocol || !direction)
        return std::nullopt;
    if (!ReadList<AddressList>(node, "addresses", rule.addresses, ParseAddressList)
        || !ReadList<PortList>(node, "ports", rule.ports, ParsePortList) || *id <= 0)
        return std::nullopt;
    rule.id = *id;
    rule.protocol = *protocol;
    rule.direction = *direction;
    rule.groupId = Integer(node, "groupId").value_or(-1);
    const auto enabled = Boolean(node, "enabled");
    const auto allow = Boolean(node, "allow");
    // A grouped rule takes its state from its group; the file's values are only a start.
    if (rule.groupId <= 0 && (!enabled || !allow))
        return std::nullopt;
    // Only a grouped rule can get here with a value absent: groupId="3" without enabled and allow
    // starts as a disabled, blocking rule. With groupId="0" or none, both attributes are required.
    rule.enabled = enabled.value_or(false);
    rule.allow = allow.value_or(false);
    return rule;
}

void ReadApplications(const Node* root, ApplicationMap& out)
{
    const Node* list = Child(root, "applications");
    if (!list)
        return;
    for (const Node* node = Child(list, "application"); node; node = Next(node, "application")) {
        Application app;
        // A missing or unreadable id makes this the global application, which is also why an empty
        // path is accepted for id 0 but not for a positive id.
        app.id = Integer(node, "id").value_or(0);
        app.path = Text(node, "path").value_or("");
        if (app.path.empty() && app.id > 0)
            continue;
        for (const Node* r = Child(node, "rule"); r; r = Next(r, "rule"))
            if (auto rule = ReadRule(r))
                app.rules.push_back(std::move(*rule));
        // Replaces the whole application, rules included: two elements with id 5 and one rule each
        // leave one rule, the second.
        out[app.id] = std::move(app);
    }
}

void ReadGroups(const Node* root, SysGroupMap& out)
{
    const Node* list = Child(root, "groups");
    if (!list)
        return;
    for (const Node* node = Child(list, "group"); node; node = Next(node, "group")) {
        const auto id = Integer(node, "id");
        const auto enabled = Boolean(node, "enabled");
        const auto allow = Boolean(node, "allow");
        // Ids start at 1 here because ReadRule takes a groupId of 0 or less as no group.
        if (id && enabled && allow && *id > 0)
            out[*id] = SysGroup {*id, *enabled, *allow};
    }
}

}  // namespace

bool ParseSysRules(const std::string& text, ApplicationMap& applications, SysGroupMap& groups)
{
    try {
        const PackageXml::Document document(text);
        const Node* root = document.Root("firewall");
        // An empty optional compares unequal to 1, so a missing or unreadable version is refused
        // like a wrong one.
        if (!root || Integer(root, "version") != 1)
            return false;
        ApplicationMap apps;
        SysGroupMap read;
        ReadApplications(root, apps);
        ReadGroups(root, read);
        // Merges by id: applications the caller already holds under other ids stay.
        for (auto& [id, app] : apps)
            applications[id] = std::move(app);
        for (auto& [id, group] : read)
            groups[id] = group;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ReadSysRulesFile(const std::string& path, ApplicationMap& applications, SysGroupMap& groups)
{
    std::string text;
    return WebFilter::ReadPackage(text, path) && ParseSysRules(text, applications, groups);
}

bool ParseAutoList(const std::string& text, std::vector<AutoListEntry>& entries)
{
    try {
        const PackageXml::Document document(text);
        const Node* root = document.Root("FirewallRules");
        if (!root || Integer(root, "version") != 1)
            return false;
        std::vector<AutoListEntry> read;
        for (const Node* node = Child(root, "Rule"); node; node = Next(node, "Rule")) {
            const auto name = Text(node, "appName");
            const auto path = Text(node, "appPath");
            const auto signer = Text(node, "signInfo");
            const auto verdict = Integer(node, "auto");
            // At least one of the three attributes must be present, since an entry that names none
            // would put no restriction on the program.
            if (verdict && (name || path || signer))
                read.push_back({name.value_or(""), path.value_or(""), signer.value_or(""), *verdict});
        }
        entries.insert(entries.end(), read.begin(), read.end());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ReadAutoListFile(const std::string& path, std::vector<AutoListEntry>& entries)
{
    std::string text;
    return WebFilter::ReadPackage(text, path) && ParseAutoList(text, entries);
}

}  // namespace Firewall
