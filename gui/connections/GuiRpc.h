// The interface program's GUIRpc server: the auxiliary service reports update, download, script
// and repair progress and the time of the last base update on it.
//
// The socket is <root>/run/user/<uid>/korvelav/KorvelAV-NF-... (logind's runtime folder of the
// user when the root is "/"), the one the auxiliary service derives from its caller's uid. Only
// root and the user may connect; the transport closes and logs anyone else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <thrift/TProcessor.h>

#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/GUIRpc.h"

namespace KorvelAV::Gui {

inline constexpr char kGuiRpcPipe[] = "KorvelAV-NF-06370D04-BE6A-4c59-89E8-4C35F416A2D5";

// Window messages posted to the main window.
inline constexpr unsigned kMsgNewAvUpdateTime = 1725;  // wParam: an update-time block, lParam 0
inline constexpr unsigned kMsgRepairProgress = 1727;  // wParam: the progress as sent, lParam 0

// The main window as seen from other threads. Post is thread-safe; it answers false when there is
// no main window or the message could not be queued.
class MainWindowSink {
public:
    virtual ~MainWindowSink() = default;
    virtual bool Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

// Receivers of the update reports: the update queue implements both.
class CDownloadNotifications {
public:
    virtual ~CDownloadNotifications() = default;
    virtual void OnStartUpdate() = 0;
    virtual void OnUpdateSize(std::int32_t size) = 0;
    virtual void OnStartDownload() = 0;
    virtual void OnDownloadProgress(std::int32_t percent) = 0;
    virtual void OnFinishDownload() = 0;
    virtual void OnFinishUpdate(std::int32_t retCode) = 0;
    virtual void OnFailed(std::int32_t retCode) = 0;
    virtual void OnUpToDate() = 0;
    virtual void OnVersion(const char* version) = 0;
};

class CScriptNotifications {
public:
    virtual ~CScriptNotifications() = default;
    virtual void OnStartScript() = 0;
    virtual void OnScriptProgress(std::int32_t percent) = 0;
    virtual void OnFinishScript() = 0;
    virtual void OnExecuteError(std::int32_t lastError) = 0;
};

// Where the handlers deliver; none is owned, all outlive the server. A null receiver drops its
// reports.
struct GuiRpcReceivers {
    CDownloadNotifications* download = nullptr;
    CScriptNotifications* script = nullptr;
    MainWindowSink* window = nullptr;
};

// The block of message 1725: 8 bytes holding the update time. Whoever holds it last frees it with
// TakeUpdateTimeBlock, which also reads it.
std::uintptr_t NewUpdateTimeBlock(std::int64_t updateTime);
std::int64_t TakeUpdateTimeBlock(std::uintptr_t block);
// Blocks made and not yet taken.
long UpdateTimeBlocksHeld();

class CGUIRpcHandler : public GUIRpcIf {
public:
    explicit CGUIRpcHandler(const GuiRpcReceivers& receivers);

    void OnStartUpdate() override;
    void OnUpdateSize(std::int32_t dwTotalSize) override;
    void OnStartDownload() override;
    void OnDownloadProgress(std::int32_t dwTotalPercent) override;
    void OnFinishDownload() override;
    void OnFinishUpdate(std::int32_t RetCode) override;
    void OnFailed(std::int32_t RetCode) override;
    void OnUpToDate() override;
    void OnVersion(const std::string& szVersion) override;
    void OnRepairProcess(std::int32_t dwRepairProgress) override;
    void OnStartScript() override;
    void OnScriptProgress(std::int32_t dwTotalPercent) override;
    void OnFinishScript() override;
    void OnExecuteError(std::int32_t dwLastError) override;
    void OnBanner(const BannerInfo& bannerInfo) override;
    void OnNewAvUpdateTime(std::int64_t updateTime) override;

private:
    CDownloadNotifications* const downloadSink_;
    CScriptNotifications* const scriptSink_;
    MainWindowSink* const window_;
};

// One handler and one processor per accepted connection, both living as long as the server holds
// the processor.
template <class Processor, class Handler, class Interface>
class TSessionFactory_0 : public apache::thrift::TProcessorFactory {
public:
    explicit TSessionFactory_0(const GuiRpcReceivers& receivers) : receivers_(receivers) { }

    std::shared_ptr<apache::thrift::TProcessor> getProcessor(const apache::thrift::TConnectionInfo& connection) override
    {
        std::shared_ptr<Interface> handler = std::make_shared<Handler>(receivers_);
        return std::make_shared<Contract::ContractProcessor<Processor>>(
            Contract::PeerCredentialsOf(connection.transport), handler);
    }

private:
    const GuiRpcReceivers receivers_;
};

// The folder of the socket: <root>/run/user/<effective uid>/korvelav.
std::filesystem::path GuiRpcFolder();

class CGUIRpc {
public:
    explicit CGUIRpc(const GuiRpcReceivers& receivers, std::string pipeName = kGuiRpcPipe);
    ~CGUIRpc();
    CGUIRpc(const CGUIRpc&) = delete;
    CGUIRpc& operator=(const CGUIRpc&) = delete;

    // Builds the server and starts serving with workerCount workers; does nothing when a server
    // exists. Throws, having touched nothing, when run/user/<uid> or its korvelav folder is a
    // link, not a folder, owned by another uid or open to group or others; otherwise makes
    // korvelav 0700 (and, under a root other than "/", a missing run/user/<uid> as well).
    void Start(int workerCount);

    // The socket path; empty until Start has run.
    std::string SocketPath() const;

private:
    const GuiRpcReceivers receivers_;
    const std::string pipeName_;
    std::unique_ptr<Contract::RpcServer> server_;
};

}  // namespace KorvelAV::Gui
