/*
 * Forwards the update alerts' requests to the update manager, its data store, the settings, the
 * two services and the desktop. Little is decided here: a restart is asked for only over a live
 * connection.
 */
#include "gui/pages/alerts/UpdateAlertActions.h"

#include "gui/shell/AppSettings.h"
#include "gui/shell/UpdateRequests.h"
#include "platform/shell/execute.h"

bool CProgramUpdateAlertActions::IsCheckOnlyTask(const KorvelAV::Update::IM_TASK2& task)
{
    return KorvelAV::Update::CBaseUpdate::IsCheckOnlyTask(task);
}

void CProgramUpdateAlertActions::AllowAppInstall() { manager_.AllowAppInstall(); }

bool CProgramUpdateAlertActions::DeleteTempVersion() { return data_.DeleteTempVersion(); }

bool CProgramUpdateAlertActions::WriteTempVersion(const std::string& text) { return data_.WriteTempVersion(text); }

void CProgramUpdateAlertActions::SetNotInstalledReminder(bool on) { settings_.SetEnableNotInstalledUpdateReminder(on); }

void CProgramUpdateAlertActions::UpdateApplication() { KorvelAV::Shell::SetUpdateApplicationFlag(); }

void CProgramUpdateAlertActions::RebootSystem()
{
    // Without a connection nothing is sent, and the caller is not told, since the method returns
    // nothing.
    if (aux_.IsConnected())
        aux_.RebootSystem();
}

std::string CProgramUpdateAlertActions::BasesInformation()
{
    std::string text;
    // The string starts empty, so a query that writes nothing gives the empty answer the interface
    // promises.
    core_.QueryInformation(text, KorvelAV::INFO_UPDATE_COUNTER);
    return text;
}

void CProgramUpdateAlertActions::OpenAddress(const std::string& address, int show)
{
    ::ShellExecute(nullptr, "open", address.c_str(), nullptr, nullptr, show);
}
