#pragma once

// The two rules files the firewall reads from package containers.
//
// System rules ("FwSysRules.dat"): the system list of applications with their rules, and the
// system groups:
//   <firewall version="1">
//     <applications>
//       <application id="N" path="...">
//         <rule id="N" protocol="tcp|udp|tcp+udp" direction="in|out|in+out" addresses="..."
//               ports="..." groupId="N" enabled="0|1" allow="0|1"/>
//     <groups><group id="N" enabled="0|1" allow="0|1"/>
//
// Automatic application list ("fr001.dat"): known programs and their automatic verdicts:
//   <FirewallRules version="1"><Rule appPath="..." appName="..." signInfo="..." auto="N"/>
//
// Names ignore the case of A to Z; of an attribute given twice the first counts; an integer is a
// decimal number alone, a boolean the integer 0 or 1; anything else counts as absent. A file that
// cannot be unpacked or parsed, lacks its root or is not version 1 is refused whole and the
// outputs are left as they were; bad entries are skipped one by one.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ovrcorp/firewall/RuleModel.h"

namespace Firewall {

using ApplicationMap = std::map<int32_t, Application>;
using SysGroupMap = std::map<int32_t, SysGroup>;

// One known program. Empty fields do not restrict the match.
struct AutoListEntry {
    std::string name;  // product name the program must carry
    std::string path;  // end of the program's path, with path macros
    std::string signer;  // common name of the signer
    int32_t verdict = 0;

    bool operator==(const AutoListEntry&) const = default;
};

// The XML text of the system rules file. True when the root was found with version 1; the
// applications and groups read are then stored in the maps under their ids, a later one with an
// id replacing an earlier one.
bool ParseSysRules(const std::string& text, ApplicationMap& applications, SysGroupMap& groups);
// The same from a package container file, read with the machine's package configuration.
bool ReadSysRulesFile(const std::string& path, ApplicationMap& applications, SysGroupMap& groups);

// The XML text of the automatic application list. True when the root was found with version 1,
// even without entries; the entries are appended in document order.
bool ParseAutoList(const std::string& text, std::vector<AutoListEntry>& entries);
bool ReadAutoListFile(const std::string& path, std::vector<AutoListEntry>& entries);

}  // namespace Firewall
