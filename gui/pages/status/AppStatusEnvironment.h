// The system status model's environment in the program: the application's three connections,
// its option mirror and collection mirrors, the main window and the skin's strings. Poll runs on
// the main window's pulse: it turns connection changes into the model's signals and lets the
// option mirror look for changes, so every item runs on the interface thread.
#pragma once

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/pages/status/SystemStatusModel.h"

namespace KorvelAV::Shell {
class CVeridanApp;
class CVeridanDlg;
}  // namespace KorvelAV::Shell

namespace KorvelAV::Status {

class CAppStatusEnvironment : public IStatusEnvironment {
public:
    CAppStatusEnvironment(Shell::CVeridanApp& app, Shell::CVeridanDlg& window);
    // Waits for the service starts still running.
    ~CAppStatusEnvironment() override;

    void Poll() override;

    bool CoreConnected() override;
    bool AuxConnected() override;
    int GetFeatureStatus(unsigned feature) override;
    void EnableFeature(unsigned feature, bool enable) override;
    std::string GetOptionText(unsigned option) override;
    void SetOptionText(unsigned option, const std::string& text) override;
    int ActiveThreatCount() override;
    void PostPage(int page) override;
    void NotifyServiceConnection(int service, bool disconnected) override;
    bool StartCoreService() override;
    bool StartAuxService() override;
    bool RepairCoreService() override;
    int RepairOutcome() override;
    bool IsInternetConnected() override;
    bool RunAndWait(std::function<void()> work, std::uint32_t limitMs) override;
    int MessageBox(const std::string& text, unsigned type) override;
    std::int64_t Now() override;
    bool LoadString(unsigned id, std::string& text) override;

private:
    Shell::CVeridanApp& app_;
    Shell::CVeridanDlg& window_;
    bool core_, aux_, firewall_;
    std::vector<boost::signals2::scoped_connection> relays_;
    std::mutex workersLock_;
    std::vector<std::thread> workers_;
};

}  // namespace KorvelAV::Status
