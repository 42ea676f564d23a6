// The update alerts' actions in the program: the update manager and its update-data store, the
// program's settings, the two services and the desktop's opener.
#pragma once

#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/connections/RpcProxy.h"
#include "gui/pages/alerts/UpdateAlerts.h"
#include "gui/views/update/UpdateManager.h"

namespace KorvelAV::Shell {
// A forward declaration is enough because only a reference is held here; the .cpp includes the
// full settings header to call it.
class CAppSettings;
}

class CProgramUpdateAlertActions : public UpdateAlertActions {
public:
    // Keeps references and owns none of the five objects, so each must outlive this one, and this
    // one must outlive the alerts that use it.
    CProgramUpdateAlertActions(KorvelAV::Update::CBaseUpdate& manager, KorvelAV::Update::CUpdateData& data,
        KorvelAV::Shell::CAppSettings& settings, KorvelAV::Gui::CRpcProxy& core, KorvelAV::Gui::CAuxServiceRpcProxy& aux)
        : manager_(manager), data_(data), settings_(settings), core_(core), aux_(aux)
    { }

    bool IsCheckOnlyTask(const KorvelAV::Update::IM_TASK2& task) override;
    // Runs on the install-now worker thread of CDlgAlertUpdateInfo, as UpdateApplication does.
    void AllowAppInstall() override;
    bool DeleteTempVersion() override;
    bool WriteTempVersion(const std::string& text) override;
    // Reached from both the interface thread and the install-now worker, as DeleteTempVersion is.
    void SetNotInstalledReminder(bool on) override;
    void UpdateApplication() override;
    void RebootSystem() override;
    std::string BasesInformation() override;
    void OpenAddress(const std::string& address, int show) override;

private:
    KorvelAV::Update::CBaseUpdate& manager_;
    KorvelAV::Update::CUpdateData& data_;
    KorvelAV::Shell::CAppSettings& settings_;
    KorvelAV::Gui::CRpcProxy& core_;
    KorvelAV::Gui::CAuxServiceRpcProxy& aux_;
};
