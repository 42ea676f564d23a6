/*
 * Turns a process id into a record of its image, signature status and whether it is one of the
 * service's own programs, and offers helpers that describe programs and addresses as text.
 * CreateProcessInfo leads the main path: it gets the image from /proc, then has CheckSignature
 * hash the file and consult the cache before running the verifier. The cache is filled from the
 * store at construction, and new verdicts go to both. Two separate mutexes guard the cache and the
 * replaceable icon provider, and neither is held while a file is verified or an icon is read.
 */
#include "ovrcorp/firewall/ProcessIdentity.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <boost/algorithm/string/predicate.hpp>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <openssl/evp.h>

#include "ovrcorp/firewall/FwStorage.h"
#include "platform/proc/processes.h"

namespace Firewall {
namespace {

namespace fs = std::filesystem;

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("firewall")); }

constexpr const char* kOwnPrograms[] = {"ovrcorp", "ovraux"};

std::mutex g_iconLock;
FileIconProvider g_iconProvider = [](std::vector<uint8_t>&, const std::string&, int, int) { return false; };

// Works on the text alone and resolves no symbolic links. "/tmp/" and "/var/../tmp" both become
// "/tmp", while "/" keeps its only slash.
std::string Normal(const std::string& path)
{
    std::string text = fs::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

}  // namespace

std::optional<ProcessImage> GetProcessImage(uint32_t processId)
{
    const auto pid = static_cast<pid_t>(processId);
    // Read first and passed on with the pid, so the image is requested for one particular process
    // and not just for whichever one holds the number.
    const auto start = platform::proc::StartTime(pid);
    if (!start)
        return std::nullopt;
    try {
        const auto image = platform::proc::ProcessImage({pid, *start});
        if (!image || image->path.empty())
            return std::nullopt;
        // When the file has to be opened through a different path than the one the process names,
        // the process is taken to have another view of the file system.
        return ProcessImage {image->path, image->openPath, *start, image->openPath == image->path};
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

bool GetProcessImagePath(std::string& path, uint32_t processId)
{
    const auto image = GetProcessImage(processId);
    if (!image)
        return false;
    path = image->path;
    return true;
}

bool IsProcessAlive(const ProcessInfo& process)
{
    // For an ended process StartTime gives an empty optional, which never equals a number, so that
    // case needs no separate test.
    return platform::proc::StartTime(static_cast<pid_t>(process.processId)) == process.startTime;
}

// With c: mapped to "\Device\HarddiskVolume2", the path "\Device\HarddiskVolume2\app.exe" becomes
// "c:\app.exe". "\Device\Mup\server\share" becomes "\\server\share" even when the table is empty,
// because the network prefixes are tried first. On false, out is unchanged.
bool DevicePathToDosPath(std::string& out, const std::string& devicePath, const std::vector<DeviceMapping>& table)
{
    for (const char* prefix : {"\\Device\\Mup\\", "\\Device\\LanmanRedirector\\"}) {
        if (boost::algorithm::istarts_with(devicePath, prefix)) {
            out = "\\\\" + devicePath.substr(std::strlen(prefix));
            return true;
        }
    }
    if (table.empty()) {
        out = devicePath;
        return true;
    }
    for (const auto& mapping : table) {
        if (!mapping.device.empty() && boost::algorithm::istarts_with(devicePath, mapping.device)) {
            out = mapping.drive + devicePath.substr(mapping.device.size());
            return true;
        }
    }
    return false;
}

bool ReadFileDescription(std::string& description, const std::string& path)
{
    return ReadFileDescription(description, path, path);
}

bool ReadFileDescription(std::string& description, const std::string& path, const std::string& readPath)
{
    // Taken from path and not from readPath, whose last part may be just a descriptor number.
    const std::string name = fs::path(path).filename().string();
    if (name.empty())
        return false;
    std::string value;
    description = !readPath.empty() && FileInfo::ReadVersionString(readPath, "FileDescription", value) && !value.empty()
        ? value
        : name;
    return true;
}

FileIconProvider SetFileIconProvider(FileIconProvider provider)
{
    std::lock_guard lock(g_iconLock);
    std::swap(provider, g_iconProvider);
    return provider;
}

bool ReadFileIcon(std::vector<uint8_t>& icon, const std::string& path, int width, int height)
{
    // The provider is copied under the lock and called after its release, so a slow provider
    // blocks nobody and one that calls SetFileIconProvider does not deadlock.
    FileIconProvider provider;
    {
        std::lock_guard lock(g_iconLock);
        provider = g_iconProvider;
    }
    return provider && provider(icon, path, width, height) && !icon.empty();
}

void AddressToText(std::string& text, const SocketAddress& address, bool withPort)
{
    text.clear();
    sa_family_t family = 0;
    // The address is a plain byte array, so its fields are copied out with memcpy instead of being
    // read through a cast pointer, which could break alignment and aliasing rules.
    std::memcpy(&family, address.data(), sizeof family);
    char buffer[INET6_ADDRSTRLEN] = {};
    if (family == AF_INET) {
        sockaddr_in a {};
        std::memcpy(&a, address.data(), sizeof a);
        if (!::inet_ntop(AF_INET, &a.sin_addr, buffer, sizeof buffer))
            return;
        text = buffer;
        if (withPort)
            text += ":" + std::to_string(ntohs(a.sin_port));
    } else if (family == AF_INET6) {
        sockaddr_in6 a {};
        std::memcpy(&a, address.data(), sizeof a);
        if (!::inet_ntop(AF_INET6, &a.sin6_addr, buffer, sizeof buffer))
            return;
        text = withPort ? "[" + std::string(buffer) + "]:" + std::to_string(ntohs(a.sin6_port)) : buffer;
    }
}

bool VerifyFileSignature(const std::string& path) { return FileInfo::VerifySignature(path); }

bool ReadSignerInfo(SignerInfo& info, const std::string& path) { return FileInfo::ReadSignerInfo(info, path); }

CProcessIdentity::Verifier CProcessIdentity::MachineVerifier()
{
    return [](const std::string& path, std::string& verifiedHash) {
        return FileInfo::VerifySignature(path, "", &verifiedHash);
    };
}

// The store is held as a raw pointer and must outlive this object. If loading fails, the cache
// starts with the rows read so far, and programs missing from it are verified again when first
// seen.
CProcessIdentity::CProcessIdentity(CFwStorage* store, std::string programFolder, Verifier verify)
    : store_(store), programFolder_(std::move(programFolder)), verify_(std::move(verify))
{
    if (store_) {
        std::map<std::string, SignCacheEntry> rows;
        store_->LoadSignCache(rows);
        for (auto& [path, entry] : rows)
            signCache_[path] = {entry.hash, entry.isSigned};
    }
}

ProcessInfoPtr CProcessIdentity::CreateProcessInfo(uint32_t processId)
{
    auto info = std::make_shared<ProcessInfo>();
    info->processId = processId;
    if (const auto image = GetProcessImage(processId)) {
        info->imagePath = image->path;
        info->startTime = image->startTime;
        // The verdict is cached under the path the process names, but the bytes are read through
        // openPath.
        info->isSigned = CheckSignature(image->path, image->openPath);
        // A process in another file system view may name a file of its own as our program.
        info->ownProgram = image->seesOurFiles && IsOwnProgram(image->path);
    }
    return info;
}

bool CProcessIdentity::IsOwnProgram(const std::string& imagePath) const
{
    std::error_code ec;
    // Resolves symbolic links and ".." on both sides of the comparison, so another spelling of the
    // same location still matches.
    const fs::path image = fs::weakly_canonical(imagePath, ec);
    if (ec || imagePath.empty())
        return false;
    for (const char* name : kOwnPrograms) {
        const fs::path program = fs::weakly_canonical(fs::path(programFolder_) / name, ec);
        if (!ec && program == image)
            return true;
    }
    return false;
}

bool CProcessIdentity::IsInTempFolder(uint32_t processId, const std::string& imagePath) const
{
    const auto pid = static_cast<pid_t>(processId);
    const auto start = platform::proc::StartTime(pid);
    if (!start)
        return false;
    std::vector<std::string> environment;
    try {
        environment = platform::proc::ProcessEnvironment({pid, *start});
    } catch (const std::system_error&) {
        return false;
    }
    std::vector<std::string> folders;
    // Environment entries have the form NAME=value. Keeping the "=" in the name stops "TMP=" from
    // matching "TMPDIR=/a", and the size test skips variables with an empty value. Only the first
    // entry of each name counts.
    for (const char* name : {"TMPDIR=", "TEMP=", "TMP="})
        for (const auto& entry : environment)
            if (entry.size() > std::strlen(name) && entry.rfind(name, 0) == 0) {
                folders.push_back(entry.substr(std::strlen(name)));
                break;
            }
    if (folders.empty())
        folders.push_back("/tmp");
    // Only the direct parent folder is compared: with /tmp as the folder, /tmp/run matches and
    // /tmp/a/run does not.
    const std::string imageFolder = Normal(fs::path(imagePath).parent_path().string());
    for (const auto& folder : folders)
        if (Normal(folder) == imageFolder)
            return true;
    return false;
}

void CProcessIdentity::CalcFileHash(std::string& hash, const std::string& path)
{
    hash.clear();
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer, O_NOCTTY keeps a
    // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
    std::vector<unsigned char> block(64 * 1024);
    while (ok) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file; a negative count is a read error, which leaves the hash
        // empty instead of giving the digest of a partial file.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(n)) == 1;
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1)
        return;
    static const char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: byte 0xAF gives "af", so the 32 bytes of SHA-256 become 64 characters.
        hash += kHex[digest[i] >> 4];
        hash += kHex[digest[i] & 15];
    }
}

bool CProcessIdentity::CheckSignature(const std::string& imagePath, const std::string& readPath)
{
    std::string hash;
    CalcFileHash(hash, readPath);
    LOG4CPLUS_DEBUG(Log(), "File hash calculated: " << hash);
    if (!hash.empty()) {
        std::lock_guard lock(lock_);
        // An entry whose hash differs belongs to earlier content of the file, so it is passed over
        // and later overwritten.
        if (auto it = signCache_.find(imagePath);
            it != signCache_.end() && boost::algorithm::iequals(it->second.first, hash))
            return it->second.second;
    }
    LOG4CPLUS_DEBUG(Log(), "Checking digital signature");
    std::string verifiedHash;
    // Runs without the lock, so checking one program does not hold up others. Two threads may
    // therefore verify the same file at once, and the later result stays in the cache.
    const bool isSigned = verify_ && verify_(readPath, verifiedHash);
    LOG4CPLUS_DEBUG(Log(), "Digital signature status: " << (isSigned ? "SIGNED" : "NOT SIGNED"));
    if (isSigned)
        hash = verifiedHash;
    // A file that could not be hashed and did not verify is not cached, so the next call tries it
    // again.
    if (!hash.empty()) {
        std::lock_guard lock(lock_);
        signCache_[imagePath] = {hash, isSigned};
        // Written with lock_ still held, so memory and store receive verdicts in the same order.
        // The store takes its own mutex inside this one and never calls back here.
        if (store_)
            store_->AddToSignCache(imagePath, hash, isSigned);
    }
    return isSigned;
}

}  // namespace Firewall
