// The question shown when a removable device is attached: its free space and autorun state, and
// what to do with it (scan, the other device statuses, open its autorun target).
#pragma once

#include <cstdint>
#include <string>

#include "gui/connections/RpcProxy.h"  // the core connection whose records it shows
#include "gui/pages/alerts/ThreatAlerts.h"

// What the device question does outside itself.
class DeviceQuestionActions {
public:
    virtual ~DeviceQuestionActions() = default;
    // The core service's device protection option (505) and its writer.
    virtual std::uint32_t ProtectionMode() = 0;
    virtual void SetProtectionMode(std::uint32_t mode) = 0;
    // The device status answer; the core service's task id (0: none).
    virtual std::int64_t SetDeviceStatus(std::int32_t deviceId, int status) = 0;
    // The removable-device scan window for a scan task the answer started.
    virtual void StartDeviceScan(const std::string& name, std::int64_t taskId) = 0;
    // Asks whether the device's autorun target is to be opened (string 7135).
    virtual bool ConfirmOpenTarget(CWnd* parent);
    // Opens `target` when it is a file inside the device's mount `root`; else nothing.
    virtual void OpenTarget(const std::string& root, const std::string& target);
};

// The device line's free share: 100 minus the used share, truncated; 0 for a size of 0 or a
// share outside 0 to 100.
int FreePercentage(std::int32_t size, std::int32_t available);
// The skin's format with its conversions taken in order by the name, the size and the share;
// "%%" is a percent sign. The values are only ever text.
std::string FormatDeviceLine(const std::string& format, const std::string& name, std::int32_t size, int percent);

class CDlgAutorun : public CVSSkinDialogT<CVSDialog>, public CClosableAlert {
public:
    static constexpr UINT kTemplate = 8300;
    static constexpr UINT kDeviceLine = 8306;
    static constexpr UINT kStateLine = 8320;
    static constexpr UINT kAlertText = 8308;
    static constexpr UINT kScan = 8319;
    static constexpr UINT kStatus2 = 8302;
    static constexpr UINT kOpenTarget = 8303;
    static constexpr UINT kStatus4 = 8304;
    static constexpr UINT kStatus5 = 8301;
    static constexpr UINT kStopAsking = 8307;
    static constexpr int kScanNameChars = 15;

    CDlgAutorun(const KorvelAV::DevChangeInfo& device, DeviceQuestionActions& actions, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    const KorvelAV::DevChangeInfo& Device() const { return device_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Answer(int status);

    KorvelAV::DevChangeInfo device_;
    DeviceQuestionActions& actions_;
};
