// The engine's notifications as the service passes them on: to the interface program over
// GUIRpc (keeping the update history), or to nobody.
#pragma once

#include "ovraux/updater/engine/UpdateNotifications.h"

class CUpdateHandler;

class DownloadCallback : public CDownloadNotifications {
public:
    explicit DownloadCallback(CUpdateHandler& handler) : handler_(handler) { }
    void OnStartUpdate() override;
    void OnUpdateSize(std::int32_t totalSize) override;
    void OnStartDownload() override;
    void OnDownloadProgress(std::int32_t totalPercent) override;
    void OnFinishDownload() override;
    void OnFinishUpdate(std::int32_t code) override;
    void OnFailed(std::int32_t code) override;
    void OnUpToDate() override;
    void OnVersion(const std::string& version) override;

private:
    CUpdateHandler& handler_;
};

class ScriptCallback : public CScriptNotifications {
public:
    explicit ScriptCallback(CUpdateHandler& handler) : handler_(handler) { }
    void OnStartScript() override;
    void OnScriptProgress(std::int32_t totalPercent) override;
    void OnFinishScript() override;
    void OnExecuteError(std::int32_t lastError) override;

private:
    CUpdateHandler& handler_;
};

class DownloadCallbackNull : public CDownloadNotifications {
public:
    void OnStartUpdate() override { }
    void OnUpdateSize(std::int32_t) override { }
    void OnStartDownload() override { }
    void OnDownloadProgress(std::int32_t) override { }
    void OnFinishDownload() override { }
    void OnFinishUpdate(std::int32_t) override { }
    void OnFailed(std::int32_t) override { }
    void OnUpToDate() override { }
    void OnVersion(const std::string&) override { }
};

class ScriptCallbackNull : public CScriptNotifications {
public:
    void OnStartScript() override { }
    void OnScriptProgress(std::int32_t) override { }
    void OnFinishScript() override { }
    void OnExecuteError(std::int32_t) override { }
};
