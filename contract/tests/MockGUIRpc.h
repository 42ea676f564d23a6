// A scriptable GUIRpc handler for tests.
#pragma once

#include <gmock/gmock.h>

#include "contract/gen-cpp/GUIRpc.h"

namespace KorvelAV::Contract::Testing {

// Receives the progress and result callbacks of updates, downloads, repairs and scripts, and lets
// a test check them. No method returns a value, so what can be verified is which calls came, how
// often, with what arguments and in what order.
class MockGUIRpc : public GUIRpcIf {
public:
    // Order counts only for expectations made under an InSequence object or tied together
    // explicitly; by default this may come after OnFinishUpdate and still pass.
    MOCK_METHOD(void, OnStartUpdate, (), (override));
    MOCK_METHOD(void, OnUpdateSize, (const int32_t dwTotalSize), (override));
    MOCK_METHOD(void, OnStartDownload, (), (override));
    MOCK_METHOD(void, OnDownloadProgress, (const int32_t dwTotalPercent), (override));
    MOCK_METHOD(void, OnFinishDownload, (), (override));
    MOCK_METHOD(void, OnFinishUpdate, (const int32_t RetCode), (override));
    MOCK_METHOD(void, OnFailed, (const int32_t RetCode), (override));
    MOCK_METHOD(void, OnUpToDate, (), (override));
    MOCK_METHOD(void, OnVersion, (const std::string& szVersion), (override));
    MOCK_METHOD(void, OnRepairProcess, (const int32_t dwRepairProgress), (override));
    MOCK_METHOD(void, OnStartScript, (), (override));
    MOCK_METHOD(void, OnScriptProgress, (const int32_t dwTotalPercent), (override));
    MOCK_METHOD(void, OnFinishScript, (), (override));
    MOCK_METHOD(void, OnExecuteError, (const int32_t dwLastError), (override));
    MOCK_METHOD(void, OnBanner, (const BannerInfo& bannerInfo), (override));
    MOCK_METHOD(void, OnNewAvUpdateTime, (const int64_t updateTime), (override));
};

}  // namespace KorvelAV::Contract::Testing
