// A scriptable FireWallEvents handler for tests.
#pragma once

#include <gmock/gmock.h>

#include "contract/gen-cpp/FireWallEvents.h"

namespace KorvelAV::Contract::Testing {

// Records firewall events so a test can check which ones arrived and with what arguments. No
// method returns a value, so an action serves only for its side effect, such as counting the
// arrival or throwing. How an unexpected event is treated depends on the wrapper: StrictMock fails
// the test, NiceMock ignores it.
class MockFireWallEvents : public FireWallEventsIf {
public:
    // A rule given as a plain value in EXPECT_CALL is compared with operator==, so a rule with
    // another id does not match.
    MOCK_METHOD(void, RuleAdded, (const FwGroup group, const int32_t appId, const FwRule& rule), (override));
    MOCK_METHOD(void, RuleRemoved, (const FwGroup group, const int32_t appId, const int32_t ruleId), (override));
    MOCK_METHOD(void, RuleUpdated, (const FwGroup group, const int32_t appId, const FwRule& rule), (override));
    MOCK_METHOD(
        void, ApplicationAdded, (const FwGroup group, const FwApplication& appInfo, const bool autoadded), (override));
    MOCK_METHOD(void, ApplicationRemoved, (const FwGroup group, const int32_t appId), (override));
    MOCK_METHOD(void, ApplicationUpdated, (const FwGroup group, const FwApplication& appInfo), (override));
    MOCK_METHOD(void, GroupReloaded, (const FwGroup group), (override));
    MOCK_METHOD(void, NotificationQueued, (), (override));
    MOCK_METHOD(void, FirewallEnabled, (const bool enabled), (override));
    MOCK_METHOD(void, FirewallModeChanged, (const FwMode mode), (override));
    MOCK_METHOD(void, SysGroupUpdated, (const int32_t sysGroupId, const bool enabled, const bool allow), (override));
    MOCK_METHOD(void, WfRuleAdded, (const WfRule& rule), (override));
    MOCK_METHOD(void, WfRuleDeleted, (const int32_t id), (override));
    MOCK_METHOD(void, WfRuleUpdated, (const WfRule& rule), (override));
    MOCK_METHOD(void, WfSysRulesReloaded, (), (override));
};

}  // namespace KorvelAV::Contract::Testing
