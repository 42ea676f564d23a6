/*
 * Receives the service's calls to the interface program over a user-scoped socket and hands them
 * to the download sink, the script sink or the window. CGUIRpc::Start first makes sure that the
 * socket's folder belongs to the user alone, then starts a server whose handlers are built from
 * receivers_. Each receiver may be null, and its calls are then dropped. Window messages carry
 * plain integers, so a 64-bit update time travels as a heap block that changes owner with the
 * message.
 */
#include "gui/connections/GuiRpc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <thrift/Thrift.h>

#include "platform/paths/paths.h"

namespace fs = std::filesystem;

namespace KorvelAV::Gui {

namespace {

// Counts blocks made and not yet taken, so a block that is never taken shows as a count above
// zero.
std::atomic<long> g_updateTimeBlocks {0};

log4cplus::Logger CommonLog() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("common")); }

[[noreturn]] void Refuse(const fs::path& folder, const std::string& why)
{
    throw std::runtime_error("CGUIRpc: cannot serve in " + folder.string() + ": " + why);
}

// Checks a folder that exists; false when it does not.
bool CheckPrivateFolder(const fs::path& folder, uid_t uid)
{
    struct stat info { };
    // lstat looks at the name itself, so a link is seen as a link and not as the folder it points
    // to.
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return false;
        Refuse(folder, std::strerror(errno));
    }
    if (S_ISLNK(info.st_mode))
        Refuse(folder, "it is a link");
    if (!S_ISDIR(info.st_mode))
        Refuse(folder, "it is not a folder");
    if (info.st_uid != uid)
        Refuse(folder, "it belongs to uid " + std::to_string(info.st_uid) + ", not " + std::to_string(uid));
    // None of the group and other bits may be set: 0700 passes, 0750 leaves 050 and is refused.
    if ((info.st_mode & 077) != 0)
        Refuse(folder, "it is open to group or others");
    return true;
}

void MakePrivateFolder(const fs::path& folder)
{
    // EEXIST is accepted because another process may have made the folder since the check; the
    // caller checks again afterwards, so owner and mode of that folder are still tested.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        Refuse(folder, std::strerror(errno));
}

// Makes sure the socket folder and the user's runtime folder above it are the user's alone.
void PrepareGuiRpcFolder(const fs::path& folder, uid_t uid)
{
    // The parent is checked before the folder inside it, since whoever can write to the parent
    // could replace the folder.
    const fs::path user = folder.parent_path();
    if (!CheckPrivateFolder(user, uid)) {
        // The user's runtime folder is logind's to make; only a test root gets one of ours.
        if (Platform::Paths::Root() == "/")
            Refuse(user, "the user's runtime folder does not exist (it is made at login)");
        std::error_code error;
        fs::create_directories(user.parent_path(), error);
        if (error)
            Refuse(user.parent_path(), error.message());
        MakePrivateFolder(user);
        CheckPrivateFolder(user, uid);
    }
    if (!CheckPrivateFolder(folder, uid)) {
        MakePrivateFolder(folder);
        CheckPrivateFolder(folder, uid);
    }
}

}  // namespace

// Ownership passes to whoever receives the number; it must go to TakeUpdateTimeBlock exactly once,
// as a second call would free the block twice.
std::uintptr_t NewUpdateTimeBlock(std::int64_t updateTime)
{
    auto* block = new std::int64_t(updateTime);
    ++g_updateTimeBlocks;
    return reinterpret_cast<std::uintptr_t>(block);
}

std::int64_t TakeUpdateTimeBlock(std::uintptr_t block)
{
    std::unique_ptr<std::int64_t> owned(reinterpret_cast<std::int64_t*>(block));
    --g_updateTimeBlocks;
    // The value is copied out before owned frees the block.
    return *owned;
}

long UpdateTimeBlocksHeld() { return g_updateTimeBlocks; }

CGUIRpcHandler::CGUIRpcHandler(const GuiRpcReceivers& receivers)
    : downloadSink_(receivers.download), scriptSink_(receivers.script), window_(receivers.window)
{ }

void CGUIRpcHandler::OnStartUpdate()
{
    if (downloadSink_)
        downloadSink_->OnStartUpdate();
}
void CGUIRpcHandler::OnUpdateSize(std::int32_t dwTotalSize)
{
    if (downloadSink_)
        downloadSink_->OnUpdateSize(dwTotalSize);
}
void CGUIRpcHandler::OnStartDownload()
{
    if (downloadSink_)
        downloadSink_->OnStartDownload();
}
void CGUIRpcHandler::OnDownloadProgress(std::int32_t dwTotalPercent)
{
    if (downloadSink_)
        downloadSink_->OnDownloadProgress(dwTotalPercent);
}
void CGUIRpcHandler::OnFinishDownload()
{
    if (downloadSink_)
        downloadSink_->OnFinishDownload();
}
void CGUIRpcHandler::OnFinishUpdate(std::int32_t RetCode)
{
    if (downloadSink_)
        downloadSink_->OnFinishUpdate(RetCode);
}
void CGUIRpcHandler::OnFailed(std::int32_t RetCode)
{
    if (downloadSink_)
        downloadSink_->OnFailed(RetCode);
}
void CGUIRpcHandler::OnUpToDate()
{
    if (downloadSink_)
        downloadSink_->OnUpToDate();
}
void CGUIRpcHandler::OnVersion(const std::string& szVersion)
{
    // The pointer is borrowed from the argument and is good only during this call.
    if (downloadSink_)
        downloadSink_->OnVersion(szVersion.c_str());
}
void CGUIRpcHandler::OnRepairProcess(std::int32_t dwRepairProgress)
{
    // Going through uint32_t stops sign extension: -1 arrives as 4294967295, not as a value with
    // all 64 bits set.
    if (window_)
        window_->Post(kMsgRepairProgress, static_cast<std::uintptr_t>(static_cast<std::uint32_t>(dwRepairProgress)), 0);
}
void CGUIRpcHandler::OnStartScript()
{
    if (scriptSink_)
        scriptSink_->OnStartScript();
}
void CGUIRpcHandler::OnScriptProgress(std::int32_t dwTotalPercent)
{
    if (scriptSink_)
        scriptSink_->OnScriptProgress(dwTotalPercent);
}
void CGUIRpcHandler::OnFinishScript()
{
    if (scriptSink_)
        scriptSink_->OnFinishScript();
}
void CGUIRpcHandler::OnExecuteError(std::int32_t dwLastError)
{
    if (scriptSink_)
        scriptSink_->OnExecuteError(dwLastError);
}
void CGUIRpcHandler::OnBanner(const BannerInfo&) { }

void CGUIRpcHandler::OnNewAvUpdateTime(std::int64_t updateTime)
{
    if (!window_)
        return;
    const std::uintptr_t block = NewUpdateTimeBlock(updateTime);
    // A window that went meanwhile never takes the block.
    if (!window_->Post(kMsgNewAvUpdateTime, block, 0))
        TakeUpdateTimeBlock(block);
}

// Uses the effective user id, as Start does for its owner check: with root "/" and id 1000 this is
// /run/user/1000/korvelav.
fs::path GuiRpcFolder() { return Platform::Paths::Root() / "run" / "user" / std::to_string(::geteuid()) / "korvelav"; }

CGUIRpc::CGUIRpc(const GuiRpcReceivers& receivers, std::string pipeName)
    : receivers_(receivers), pipeName_(std::move(pipeName))
{ }

CGUIRpc::~CGUIRpc()
{
    LOG4CPLUS_INFO(CommonLog(), "Stopping RPC server");
    // An exception leaving a destructor ends the program, so whatever Stop throws is logged and
    // goes no further.
    try {
        if (server_) {
            server_->Stop();
            server_.reset();
        }
    } catch (const apache::thrift::TException& e) {
        LOG4CPLUS_ERROR(CommonLog(), "RpcServer : " << e.what());
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(CommonLog(), "RpcServer : " << e.what());
    } catch (...) {
        LOG4CPLUS_ERROR(CommonLog(), "RpcServer : Unhandled exception");
    }
    LOG4CPLUS_INFO(CommonLog(), "RPC server stopped");
}

void CGUIRpc::Start(int workerCount)
{
    // A second call while a server is held does nothing.
    if (server_)
        return;
    const std::string socket = Contract::PipeSocketPath(pipeName_, Contract::PipeScope::User);
    // Has to come before the server starts, as the socket is created inside this folder. It throws
    // when the folder is not the user's alone, and no server is made then.
    PrepareGuiRpcFolder(fs::path(socket).parent_path(), ::geteuid());

    Contract::RpcServerOptions options;
    options.scope = Contract::PipeScope::User;
    // Zero or a negative count becomes one worker; 4 stays 4.
    options.workers = workerCount > 0 ? static_cast<std::size_t>(workerCount) : 1;
    auto factory = std::make_shared<TSessionFactory_0<GUIRpcProcessor, CGUIRpcHandler, GUIRpcIf>>(receivers_);
    auto server = std::make_unique<Contract::RpcServer>(pipeName_, factory, options);
    server->Start();
    // Kept only after Start has returned, so a failed start leaves server_ empty, SocketPath
    // answers with an empty text and Start can be tried again.
    server_ = std::move(server);
}

std::string CGUIRpc::SocketPath() const { return server_ ? server_->SocketPath() : std::string(); }

}  // namespace KorvelAV::Gui
