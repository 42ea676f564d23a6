// A scriptable ServiceRpc handler for tests.
#pragma once

#include <gmock/gmock.h>

#include "contract/gen-cpp/ServiceRpc.h"

namespace KorvelAV::Contract::Testing {

// Plays the service's side of the interface with scripted answers, and keeps no options, tasks or
// lists of its own. A value stored through SetOption is therefore not what GetOption gives back
// unless the test arranges it, and the same holds for the skip list and the statistics. Results
// come by two routes: scalars and enums as return values, strings, structs and lists through a
// leading `_return` reference that the action must fill.
class MockServiceRpc : public ServiceRpcIf {
public:
    // An action for this needs SetArgReferee<0>(text) or a lambda that assigns `_return`; DoAll
    // can join it with other effects.
    MOCK_METHOD(void, QueryInformation, (std::string & _return, const InformationID id), (override));
    MOCK_METHOD(void, SetOption, (const OptionID id, const std::string& value), (override));
    MOCK_METHOD(void, GetOption, (std::string & _return, const OptionID id), (override));
    MOCK_METHOD(bool, ValidateOption, (const OptionID id, const std::string& value), (override));
    MOCK_METHOD(void, ResetOption, (const OptionID id), (override));
    MOCK_METHOD(void, StartTask, (const int64_t task), (override));
    MOCK_METHOD(void, StopTask, (const int64_t task), (override));
    MOCK_METHOD(void, PauseTask, (const int64_t task), (override));
    MOCK_METHOD(void, ResumeTask, (const int64_t task), (override));
    MOCK_METHOD(void, GetTaskInfo, (TaskInfo & _return, const int64_t task), (override));
    MOCK_METHOD(void, GetRunningTasks, (std::vector<int64_t> & _return), (override));
    MOCK_METHOD(int64_t, GetTaskThreatsCount, (const int64_t task), (override));
    // The creators return 0 when unscripted, so two of them would hand out the same number. A test
    // that tells them apart needs distinct results, for example Return(1) here and Return(2) for
    // CreateFullScanner.
    MOCK_METHOD(int64_t, CreateQuickScanner, (), (override));
    MOCK_METHOD(int64_t, CreateFullScanner, (), (override));
    MOCK_METHOD(int64_t, CreateCustomScanner, (const std::vector<std::string>& pathList), (override));
    // The extra parentheses are required: the comma in std::map<int64_t, Action> would otherwise
    // split the type into two macro arguments. They hold only a type, which is why the parameters
    // here have no names.
    MOCK_METHOD(int64_t, CreateActionPerformer, ((const std::map<int64_t, Action>&), const int64_t), (override));
    MOCK_METHOD(int64_t, CreateQuarantinePerformer, ((const std::map<int64_t, Action>&)), (override));
    MOCK_METHOD(void, GetCollectionDelta,
        (CollectionDelta & _return, const int64_t collectionId, const int64_t snapshotId), (override));
    MOCK_METHOD(void, GetQuarantineEntry, (QuarantineEntry & _return, const int64_t id), (override));
    MOCK_METHOD(void, GetDomainEntry, (DomainEntry & _return, const int64_t id), (override));
    MOCK_METHOD(
        void, GetThreatEntry, (ThreatEntry & _return, const int64_t collectionId, const int64_t id), (override));
    MOCK_METHOD(void, BlockDomain, (const std::string& domain, const bool block), (override));
    MOCK_METHOD(void, SetDefaultAction, (const int32_t type, const Action action), (override));
    // Action is the contract's own type; gMock's testing::Action is not in scope under this name.
    // Unscripted, the call returns the zero value.
    MOCK_METHOD(Action, GetDefaultAction, (const int32_t type), (override));
    MOCK_METHOD(void, GetThreatNotification, (ThreatNotification & _return), (override));
    MOCK_METHOD(void, ReplyThreatNotification, (const int64_t id, const Action action), (override));
    MOCK_METHOD(void, GetMailNotification, (MailNotification & _return), (override));
    MOCK_METHOD(void, GetIncompatibleApplications, (std::vector<std::string> & _return), (override));
    MOCK_METHOD(void, EnableFeature, (const FeatureID id, const bool enable), (override));
    MOCK_METHOD(FeatureStatus, GetFeatureStatus, (const FeatureID id), (override));
    MOCK_METHOD(void, GetHistoryStatistics, (HistoryStatistics & _return), (override));
    // Three strings in a row: give each a different value in a matcher, or swapped arguments go
    // unnoticed.
    MOCK_METHOD(bool, UpdateCore,
        (const std::string& diffPath, const std::string& oldVersion, const std::string& newVersion), (override));
    MOCK_METHOD(bool, ReloadCore, (), (override));
    MOCK_METHOD(int32_t, GetQuarantineProgress, (), (override));
    MOCK_METHOD(void, GetSkipList, (std::vector<SkipItem> & _return), (override));
    MOCK_METHOD(int64_t, AddSkipItem, (const std::string& filename_path, const bool isrecursive, const bool isfolder),
        (override));
    MOCK_METHOD(void, RemoveSkipItem, (const int64_t id), (override));
    MOCK_METHOD(void, SetSkipItemsNames, (const std::vector<std::string>& names), (override));
    MOCK_METHOD(void, IncrementStatItem, (const StatItems id), (override));
    MOCK_METHOD(int32_t, GetStatValue, (const StatItems id), (override));
    MOCK_METHOD(void, SetStatValue, (const StatItems id, const int32_t value), (override));
    MOCK_METHOD(void, FilemonAddSkipThread, (const int32_t threadId), (override));
    MOCK_METHOD(void, FilemonRemoveSkipThread, (const int32_t threadId), (override));
    MOCK_METHOD(void, GetDeviceListChanged, (DevChangeInfo & _return), (override));
    MOCK_METHOD(int64_t, SetAutorunDeviceStatus, (const int32_t deviceId, const DevChangeRule devRule), (override));
};

}  // namespace KorvelAV::Contract::Testing
