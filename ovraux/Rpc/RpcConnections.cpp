#include "ovraux/Rpc/RpcConnections.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <thrift/transport/TSocket.h>

#include "common/access/MachineSwitch.h"
#include "contract/ContractProtocol.h"
#include "ovraux/service/AuxNames.h"
#include "platform/paths/paths.h"

extern char** environ;

namespace {

log4cplus::Logger RpcLog() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("rpc")); }

// A receiver that stops answering must not hold the update and banner threads for ever.
constexpr int kCallTimeoutMs = 10000;

// Connects to a local socket without blocking on a full backlog; -1 when it cannot.
int ConnectLocal(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::filesystem::path GuiSocketPath(uid_t uid)
{
    return Platform::Paths::Root() / "run" / "user" / std::to_string(uid) / "korvelav" / kGuiPipeName;
}

GUIRPCConnection::GUIRPCConnection(std::filesystem::path programFolder) : programFolder_(std::move(programFolder)) { }

bool GUIRPCConnection::Register(const std::string& connectInfo, uid_t callerUid)
{
    {
        std::lock_guard lock(Mutex());
        registeredName_ = connectInfo;
        callerUid_ = callerUid;
    }
    Disconnect();
    TryConnect();
    return IsConnected();
}

std::string GUIRPCConnection::RegisteredName() const
{
    std::lock_guard lock(Mutex());
    return registeredName_;
}

std::shared_ptr<KorvelAV::GUIRpcClient> GUIRPCConnection::Open()
{
    if (!callerUid_)
        return nullptr;
    const std::string path = GuiSocketPath(*callerUid_).string();
    const int fd = ConnectLocal(path);
    if (fd < 0)
        return nullptr;
    // The path is the caller's to arrange: what answers there must run as the caller, whatever
    // links led to it.
    ucred server {};
    socklen_t length = sizeof(server);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &server, &length) != 0 || server.uid != *callerUid_) {
        LOG4CPLUS_WARN(RpcLog(),
            "GUIRPCConnection: refused the server of " << path << " for uid " << *callerUid_
                                                       << ": it runs as uid=" << server.uid << " pid=" << server.pid);
        ::close(fd);
        return nullptr;
    }
    auto socket = std::make_shared<apache::thrift::transport::TSocket>(fd);
    socket->setRecvTimeout(kCallTimeoutMs);
    socket->setSendTimeout(kCallTimeoutMs);
    return std::make_shared<KorvelAV::GUIRpcClient>(
        KorvelAV::Contract::MakeProtocol(socket, KorvelAV::Contract::ProtocolRole::Client));
}

void GUIRPCConnection::OnStartUpdate()
{
    Call([](auto& c) { c.OnStartUpdate(); });
}
void GUIRPCConnection::OnUpdateSize(std::int32_t totalSize)
{
    Call([=](auto& c) { c.OnUpdateSize(totalSize); });
}
void GUIRPCConnection::OnStartDownload()
{
    Call([](auto& c) { c.OnStartDownload(); });
}
void GUIRPCConnection::OnDownloadProgress(std::int32_t totalPercent)
{
    Call([=](auto& c) { c.OnDownloadProgress(totalPercent); });
}
void GUIRPCConnection::OnFinishDownload()
{
    Call([](auto& c) { c.OnFinishDownload(); });
}
void GUIRPCConnection::OnFinishUpdate(std::int32_t retCode)
{
    Call([=](auto& c) { c.OnFinishUpdate(retCode); });
}
void GUIRPCConnection::OnFailed(std::int32_t retCode)
{
    Call([=](auto& c) { c.OnFailed(retCode); });
}

void GUIRPCConnection::OnUpToDate()
{
    StartDetachedProgram((programFolder_ / "Pelbin").string(), {"-b"});
    Call([](auto& c) { c.OnUpToDate(); });
}

void GUIRPCConnection::OnVersion(const std::string& version)
{
    Call([&](auto& c) { c.OnVersion(version); });
}
void GUIRPCConnection::OnRepairProcess(std::int32_t repairProgress)
{
    Call([=](auto& c) { c.OnRepairProcess(repairProgress); });
}
void GUIRPCConnection::OnStartScript()
{
    Call([](auto& c) { c.OnStartScript(); });
}
void GUIRPCConnection::OnScriptProgress(std::int32_t totalPercent)
{
    Call([=](auto& c) { c.OnScriptProgress(totalPercent); });
}
void GUIRPCConnection::OnFinishScript()
{
    Call([](auto& c) { c.OnFinishScript(); });
}
void GUIRPCConnection::OnExecuteError(std::int32_t lastError)
{
    Call([=](auto& c) { c.OnExecuteError(lastError); });
}
void GUIRPCConnection::OnBanner(const KorvelAV::BannerInfo& bannerInfo)
{
    Call([&](auto& c) { c.OnBanner(bannerInfo); });
}
void GUIRPCConnection::OnNewAvUpdateTime(std::int64_t updateTime)
{
    Call([=](auto& c) { c.OnNewAvUpdateTime(updateTime); });
}

GuiRegistrations::GuiRegistrations(std::filesystem::path programFolder) : programFolder_(std::move(programFolder)) { }

bool GuiRegistrations::Register(const std::string& connectInfo, uid_t uid)
{
    GUIRPCConnection* connection = nullptr;
    {
        std::lock_guard lock(lock_);
        std::unique_ptr<GUIRPCConnection>& slot = registrations_[uid];
        if (!slot)
            slot = std::make_unique<GUIRPCConnection>(programFolder_);
        connection = slot.get();
    }
    return connection->Register(connectInfo, uid);
}

GUIRPCConnection* GuiRegistrations::For(uid_t uid)
{
    std::lock_guard lock(lock_);
    const auto it = registrations_.find(uid);
    return it == registrations_.end() ? nullptr : it->second.get();
}

GUIRPCConnection* GuiRegistrations::CallbackTarget(std::optional<uid_t> uid)
{
    if (uid && *uid != 0 && *uid != ::geteuid())
        return For(*uid);
    if (const std::optional<uid_t> active = RpcAccess::ActiveLocalLoginUid())
        if (GUIRPCConnection* user = For(*active))
            return user;
    return For(0);
}

std::optional<uid_t> GuiRegistrations::SetUpdateCaller(std::optional<uid_t> uid)
{
    std::lock_guard lock(lock_);
    return std::exchange(updateCaller_, uid);
}

GUIRPCConnection* GuiRegistrations::UpdateTarget()
{
    std::optional<uid_t> caller;
    {
        std::lock_guard lock(lock_);
        caller = updateCaller_;
    }
    return CallbackTarget(caller);
}

void GuiRegistrations::SetBannerCaller(std::optional<uid_t> uid)
{
    std::lock_guard lock(lock_);
    bannerCaller_ = uid;
}

GUIRPCConnection* GuiRegistrations::BannerTarget()
{
    std::optional<uid_t> caller;
    {
        std::lock_guard lock(lock_);
        caller = bannerCaller_;
    }
    return CallbackTarget(caller);
}

void StartDetachedProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    // Everything the children use is made before the fork: only async-signal-safe calls follow.
    std::vector<std::string> words {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        // The grandchild runs the program; its parent ends at once, so it is never ours to wait for.
        if (::fork() == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const int devnull = ::open("/dev/null", O_RDONLY);
            if (devnull >= 0)
                ::dup2(devnull, 0);
            ::execve(argv[0], argv.data(), environ);
            ::_exit(127);
        }
        ::_exit(0);
    }
    if (child > 0)
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) { }
}
