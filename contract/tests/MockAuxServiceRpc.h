// A scriptable AuxServiceRpc handler for tests.
#pragma once

#include <gmock/gmock.h>

#include "contract/gen-cpp/AuxServiceRpc.h"

namespace KorvelAV::Contract::Testing {

// Takes the place of a real handler behind the generated interface: a call is matched against the
// expectations a test has set and answered by the action it chose. A call nobody scripted gets
// gMock's default, which is false for a bool and 0 for a number. Expectations must be set before
// the calls they cover, and unmet ones are reported when the object is destroyed.
class MockAuxServiceRpc : public AuxServiceRpcIf {
public:
    // `override` ties the signature to the generated base, so a changed interface stops the build
    // here. The const on a by-value parameter is not part of that signature.
    MOCK_METHOD(bool, RegisterConnection, (const RpcServers type, const std::string& connectInfo), (override));
    MOCK_METHOD(bool, StartAvKernelService, (), (override));
    MOCK_METHOD(void, StopAvKernelService, (), (override));
    MOCK_METHOD(bool, StartAvFirewallService, (), (override));
    MOCK_METHOD(void, StopAvFirewallService, (), (override));
    MOCK_METHOD(
        void, StartUpdate, (const std::string& cmdLine, const bool recvNotifies, const bool manual), (override));
    MOCK_METHOD(void, StopUpdate, (), (override));
    MOCK_METHOD(void, ContinueUpdate, (), (override));
    MOCK_METHOD(int32_t, GetLastUpdateSize, (), (override));
    MOCK_METHOD(void, QueryUpdateStatus, (), (override));
    MOCK_METHOD(bool, IsUpdateRunning, (), (override));
    MOCK_METHOD(bool, RebootSystem, (), (override));
    // Must be spelled exactly as in the base, or `override` does not compile.
    MOCK_METHOD(bool, ShutdowsSystem, (), (override));
    MOCK_METHOD(void, AutoRunEnable, (const bool isenable), (override));
    MOCK_METHOD(bool, StartRepair, (const int32_t params), (override));
    MOCK_METHOD(void, ExecuteDelayed, (const std::string& cmdline, const int32_t period), (override));
    MOCK_METHOD(void, AddVirusStat, (const std::string& threatName), (override));
    MOCK_METHOD(void, DestroySender, (const int32_t sender), (override));
    MOCK_METHOD(int32_t, StartSendingFile, (const std::string& file), (override));
    MOCK_METHOD(int32_t, StartSendingFalse, (const std::string& file, const std::string& threatName), (override));
    MOCK_METHOD(void, StopSending, (const int32_t sender), (override));
    // Thrift hands back a struct through `_return`, so Return() cannot supply it. Use
    // SetArgReferee<0> or a lambda that assigns it; otherwise the caller keeps the struct it
    // passed in, unchanged.
    MOCK_METHOD(void, GetSenderInfo, (SenderInfo & _return, const int32_t sender), (override));
    MOCK_METHOD(void, GetUpdaterHistoryEntry, (UpdaterHistoryEntry & _return, const int32_t num), (override));
    MOCK_METHOD(int32_t, GetUpdaterHistorySize, (), (override));
    MOCK_METHOD(bool, SendCustomerInfo, (const CustomerSupportInfo& info), (override));
    MOCK_METHOD(int32_t, CheckInternetConnection, (), (override));
    MOCK_METHOD(void, GetNextBanner, (), (override));
    MOCK_METHOD(int64_t, GetLastUpdateTime, (), (override));
    MOCK_METHOD(void, ReplyBanner,
        (const std::string& packageId, const std::string& fileId, const bool dontShow, const bool wasClicked,
            const int32_t showPeriod),
        (override));
    MOCK_METHOD(void, DownloadFile, (const std::string& url, const std::string& path), (override));
    MOCK_METHOD(int32_t, GetDownloadedSize, (), (override));
    MOCK_METHOD(int32_t, GetPCID, (), (override));
};

}  // namespace KorvelAV::Contract::Testing
