#pragma once

// Who owns a connection: the process record the firewall decides with, and the routines that
// fill it and describe a program to the user. Processes come from /proc; a process is its pid
// together with its start time, so a record of an ended process whose pid was handed to a new
// one is not alive. A program file is read through the path under which that process sees it, so
// a process in a container is judged by its own file.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ovrcorp/fileinfo/FileInfo.h"
#include "ovrcorp/firewall/RuleModel.h"

namespace Firewall {

class CFwStorage;

// Shared between the rule manager and its users; never changed once stored.
struct ProcessInfo {
    uint32_t processId = 0;
    uint64_t startTime = 0;  // with the pid, names the process
    std::string imagePath;  // as the process sees it; empty when it cannot be read
    bool isSigned = false;
    bool ownProgram = false;
    int32_t systemApplicationId = -1;  // set by the rule manager: the system application of the image
    int32_t userApplicationId = -1;  // likewise from the user list
};
using ProcessInfoPtr = std::shared_ptr<const ProcessInfo>;

// The image of a running process.
struct ProcessImage {
    std::string path;  // as the process names it, without a " (deleted)" mark
    std::string openPath;  // where this process's file can be read
    uint64_t startTime = 0;
    bool seesOurFiles = true;  // path names the file in our view of the file system
};

// Nothing when the process is gone or its image cannot be read.
std::optional<ProcessImage> GetProcessImage(uint32_t processId);
bool GetProcessImagePath(std::string& path, uint32_t processId);
// The process the record was made for still runs: same pid, same start time.
bool IsProcessAlive(const ProcessInfo& process);

// A kernel device name and the drive that stands for it.
struct DeviceMapping {
    std::string drive;  // "c:"
    std::string device;  // "\Device\HarddiskVolume2"
};
// Network redirector prefixes become "\\"; otherwise the first mapping, in table order, whose
// device is a prefix of the path (letter case ignored) gives its drive. An empty table (Linux has
// no device names) passes the path unchanged; with a table, no match is false.
bool DevicePathToDosPath(std::string& out, const std::string& devicePath, const std::vector<DeviceMapping>& table = {});

// The version note's "FileDescription", else (missing or empty) the file name of the path.
// False only for a path without a file name.
bool ReadFileDescription(std::string& description, const std::string& path);
// The same for the file named path whose content is read at readPath (a descriptor's
// /proc/self/fd entry); an empty readPath reads nothing and gives the file name.
bool ReadFileDescription(std::string& description, const std::string& path, const std::string& readPath);

// Icon image bytes of a program file. Linux executables carry no icon resources, so the machine
// provider finds none; tests replace it. SetFileIconProvider returns the provider it replaced.
using FileIconProvider
    = std::function<bool(std::vector<uint8_t>& icon, const std::string& path, int width, int height)>;
FileIconProvider SetFileIconProvider(FileIconProvider provider);
bool ReadFileIcon(std::vector<uint8_t>& icon, const std::string& path, int width, int height);

// "a.b.c.d:port", "[v6]:port"; without the port "a.b.c.d", "v6". Empty for another family.
void AddressToText(std::string& text, const SocketAddress& address, bool withPort);

// The detached signature beside the file verifies against the machine's trusted certificates.
bool VerifyFileSignature(const std::string& path);
using SignerInfo = FileInfo::SignerInfo;
bool ReadSignerInfo(SignerInfo& info, const std::string& path);

// Builds process records and keeps the signature cache: image path to (file hash, signed), kept
// in memory and in the firewall store, so a program is verified once per content.
class CProcessIdentity {
public:
    // The signature check of a file; on success verifiedHash holds the SHA-256 text of the
    // bytes it verified.
    using Verifier = std::function<bool(const std::string& path, std::string& verifiedHash)>;
    static Verifier MachineVerifier();

    // store: where the cache is loaded from and written to (may be null). programFolder: where
    // the installed service programs lie.
    CProcessIdentity(CFwStorage* store, std::string programFolder, Verifier verify = MachineVerifier());

    // A new record with the image path, the signed and own-program flags; application ids -1.
    // A process that cannot be read gets an empty path and both flags false.
    ProcessInfoPtr CreateProcessInfo(uint32_t processId);
    // The installed core or auxiliary service program, by canonical path.
    bool IsOwnProgram(const std::string& imagePath) const;
    // The folder holding the image is the process's temporary folder: TMPDIR, TEMP or TMP from
    // its environment (each that is set), /tmp when none is.
    bool IsInTempFolder(uint32_t processId, const std::string& imagePath) const;
    // readPath: where the file's content is read (the image path unless the process sees
    // another file system). A signed verdict is cached under the hash of the bytes the
    // signature was verified on, so a file changed during the check is not cached as signed.
    bool CheckSignature(const std::string& imagePath, const std::string& readPath);
    bool CheckSignature(const std::string& imagePath) { return CheckSignature(imagePath, imagePath); }
    // SHA-256 of the content in lower-case hexadecimal; empty when the file cannot be read.
    static void CalcFileHash(std::string& hash, const std::string& path);

private:
    CFwStorage* const store_;
    const std::string programFolder_;
    const Verifier verify_;
    std::mutex lock_;  // guards signCache_
    std::map<std::string, std::pair<std::string, bool>> signCache_;
};

}  // namespace Firewall
