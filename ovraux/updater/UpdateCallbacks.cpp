#include "ovraux/updater/UpdateCallbacks.h"

#include "ovraux/Rpc/RpcConnections.h"
#include "ovraux/updater/UpdateHandler.h"

namespace {

// Calls the interface program when it is connected; the connection drops what it cannot send.
template <typename Call>
void ToGui(CUpdateHandler& handler, Call call)
{
    if (GUIRPCConnection* gui = handler.Gui())
        call(*gui);
}

}  // namespace

void DownloadCallback::OnStartUpdate()
{
    ToGui(handler_, [](GUIRPCConnection& g) { g.OnStartUpdate(); });
}
void DownloadCallback::OnUpdateSize(std::int32_t size)
{
    ToGui(handler_, [&](GUIRPCConnection& g) { g.OnUpdateSize(size); });
}
void DownloadCallback::OnStartDownload()
{
    ToGui(handler_, [](GUIRPCConnection& g) { g.OnStartDownload(); });
}
void DownloadCallback::OnDownloadProgress(std::int32_t percent)
{
    ToGui(handler_, [&](GUIRPCConnection& g) { g.OnDownloadProgress(percent); });
}
void DownloadCallback::OnFinishDownload()
{
    ToGui(handler_, [](GUIRPCConnection& g) { g.OnFinishDownload(); });
}

void DownloadCallback::OnFinishUpdate(std::int32_t code)
{
    // A stopped update is written as one that did not succeed.
    if (code != 24)
        handler_.History().AddEntry(code != 26);
    if (code == 22)
        handler_.SetRebootPending();
    ToGui(handler_, [&](GUIRPCConnection& g) { g.OnFinishUpdate(code); });
}

void DownloadCallback::OnFailed(std::int32_t code)
{
    handler_.History().AddEntry(false);
    ToGui(handler_, [&](GUIRPCConnection& g) { g.OnFailed(code); });
}

void DownloadCallback::OnUpToDate()
{
    ToGui(handler_, [](GUIRPCConnection& g) { g.OnUpToDate(); });
}

void DownloadCallback::OnVersion(const std::string& version)
{
    handler_.History().SetNewVersion(version);
    ToGui(handler_, [&](GUIRPCConnection& g) { g.OnVersion(version); });
}

void ScriptCallback::OnStartScript()
{
    ToGui(handler_, [](GUIRPCConnection& g) { g.OnStartScript(); });
}
void ScriptCallback::OnScriptProgress(std::int32_t percent)
{
    ToGui(handler_, [&](GUIRPCConnection& g) { g.OnScriptProgress(percent); });
}
void ScriptCallback::OnFinishScript()
{
    ToGui(handler_, [](GUIRPCConnection& g) { g.OnFinishScript(); });
}
void ScriptCallback::OnExecuteError(std::int32_t error)
{
    ToGui(handler_, [&](GUIRPCConnection& g) { g.OnExecuteError(error); });
}
