// A scriptable FireWallRpc handler for tests.
#pragma once

#include <gmock/gmock.h>

#include "contract/gen-cpp/FireWallRpc.h"

namespace KorvelAV::Contract::Testing {

// Answers firewall requests from a script instead of from a rule store. The methods share no
// state: adding an application or a rule changes nothing that a later getter reports, so a test
// has to script both sides of such an exchange. Scalars come back through Return(), while structs,
// strings and lists are filled in through the `_return` reference.
class MockFireWallRpc : public FireWallRpcIf {
public:
    MOCK_METHOD(void, EnableFirewall, (const bool enable), (override));
    MOCK_METHOD(bool, IsFirewallEnabled, (), (override));
    MOCK_METHOD(void, SetFirewallMode, (const FwMode mode), (override));
    // Unscripted, this yields the enum's zero value, whether or not that is a named mode.
    MOCK_METHOD(FwMode, GetFirewallMode, (), (override));
    MOCK_METHOD(int32_t, AddApplication,
        (const std::string& path, const FwApplicationMode mode, const std::vector<FwRule>& customRules), (override));
    MOCK_METHOD(void, RemoveApplication, (const int32_t appId), (override));
    MOCK_METHOD(void, ModifyApplication,
        (const int32_t appId, const FwApplicationMode mode, const std::vector<FwRule>& customRules), (override));
    MOCK_METHOD(void, SetApplicationMode, (const int32_t appId, const FwApplicationMode mode), (override));
    MOCK_METHOD(int32_t, AddRule, (const int32_t appId, const FwRule& rule), (override));
    MOCK_METHOD(void, RemoveRule, (const int32_t appId, const int32_t ruleId), (override));
    MOCK_METHOD(void, UpdateRule, (const int32_t appId, const int32_t ruleId, const FwRule& newRule), (override));
    MOCK_METHOD(void, EnableRule, (const FwGroup group, const int32_t appId, const int32_t ruleId, const bool enable),
        (override));
    // Without an action the caller's vector stays as it was, so an empty one reads as an empty
    // list rather than as an error. SetArgReferee<0> fills it in.
    MOCK_METHOD(void, GetApplicationList,
        (std::vector<int32_t> & _return, const FwGroup group, const bool includeGlobal), (override));
    MOCK_METHOD(void, GetApplication, (FwApplication & _return, const FwGroup group, const int32_t appId), (override));
    // Has to be scripted in step with GetRuleByPos: with a count of 2, a caller that walks the
    // positions will ask for two rules, and the mock derives neither answer from the other.
    MOCK_METHOD(int32_t, GetRulesCount, (const FwGroup group, const int32_t appId), (override));
    MOCK_METHOD(void, GetRuleByPos, (FwRule & _return, const FwGroup group, const int32_t appId, const int32_t pos),
        (override));
    MOCK_METHOD(void, GetQueuedNotification, (FwNotification & _return), (override));
    MOCK_METHOD(bool, ReplyNotification, (const int32_t id, const FwResponse& response), (override));
    MOCK_METHOD(void, ReadAppDescription, (std::string & _return, const std::string& path), (override));
    MOCK_METHOD(void, ReadAppIcon, (std::string & _return, const std::string& path), (override));
    MOCK_METHOD(void, GetSysGroups, (std::vector<FwSysGroup> & _return), (override));
    MOCK_METHOD(void, EnableSysGroup, (const int32_t sysGroupId, const bool enable), (override));
    MOCK_METHOD(void, SetSysGroupMode, (const int32_t sysGroupId, const bool allow), (override));
    MOCK_METHOD(int32_t, WfGetRulesCount, (), (override));
    MOCK_METHOD(void, WfGetRule, (WfRule & _return, const int32_t index), (override));
    MOCK_METHOD(int32_t, WfAddRule, (const WfCategory category, const std::string& domain), (override));
    MOCK_METHOD(void, WfDeleteRule, (const int32_t id), (override));
    MOCK_METHOD(void, WfModifyRule, (const WfRule& rule), (override));
};

}  // namespace KorvelAV::Contract::Testing
