#pragma once

// Reads the Autorun.inf file at the root of a volume, checks the programs it names with the
// engine and, on request, deletes the file and the programs found infected.
//
// Programs are looked up below the volume root only: a name that is absolute, holds "..",
// passes through a symbolic link or leads onto another file system is never opened, scanned or
// deleted. Lookups walk the names with openat and O_NOFOLLOW and scan the opened file itself.
// Names match entries without regard to ASCII case, as on the volumes' own system.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ovrcorp/avcore/Scanner.h"

namespace Autorun {

using Entries = std::map<std::string, std::string>;

// Results of CheckDevice.
enum CheckResult : int {
    kNoAutorunFile = 0,  // absent, or empty
    kNoEntries = 1,  // read, no entry (or present but not readable)
    kNoCommands = 2,  // entries, none of them names a program
    kCommandsClean = 4,  // every program named was judged clean
    kCommandInfected = 8,  // a program was judged infected or suspected; the threat is filled
};

class AutorunInf {
public:
    static constexpr const char* kFileName = "Autorun.inf";
    // Longest key or value kept; longer text is cut.
    static constexpr size_t kMaxText = 259;
    // Bytes of the file that are read; the rest is ignored.
    static constexpr size_t kMaxFileSize = 1 << 20;

    // Reads root's Autorun.inf into entries. True means unreadable: absent or empty. A file that
    // exists but cannot be opened (or is no regular file) gives false with entries unchanged.
    static bool Read(const std::string& root, Entries& entries);
    // Adds the entries of Autorun.inf text (exposed for tests).
    static void Parse(std::string_view text, Entries& entries);
    // Values of the keys that hold "open", "shell" or "command", sorted, without repeats.
    static void GetCommands(const Entries& entries, std::vector<std::string>& commands);
    // The value of the key "open"; true when there is none.
    static bool GetOpenCommand(const Entries& entries, std::string& command);

    static CheckResult CheckDevice(const std::string& root, AvCore::IScanner& scanner, AvCore::Threat& threat);
    // When Autorun.inf has a key "open": root followed by its value. Otherwise out is unchanged.
    static void GetOpenTarget(const std::string& root, std::string& out);
    // Deletes Autorun.inf and the infected programs it names; clean programs stay.
    static void CleanDevice(const std::string& root, AvCore::IScanner& scanner);
};

}  // namespace Autorun
