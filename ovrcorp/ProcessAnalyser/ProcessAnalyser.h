#pragma once

// Judges a running process by the path of its executable: enemy applications (known bad
// programs, by full path or by file name) are refused, and so are system applications (a file
// name that must only run from a given folder) found anywhere else.

#include <sys/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CProcessAnalyser {
public:
    // Yields the XML text of the rules package at path; false when it cannot be read.
    using PackageReader = std::function<bool(std::string& text, const std::string& path)>;

    // A folder alias that rule paths may use, and the folders it stands for.
    struct Alias {
        std::string text;
        std::vector<std::string> folders;
    };
    // The machine's fixed folders: system programs and installed applications. They never come
    // from the environment of a process, so a process cannot move a folder rule.
    static std::vector<Alias> MachineAliases();

    explicit CProcessAnalyser(PackageReader reader, std::vector<Alias> aliases = MachineAliases());
    ~CProcessAnalyser();
    CProcessAnalyser(const CProcessAnalyser&) = delete;
    CProcessAnalyser& operator=(const CProcessAnalyser&) = delete;

    // Replaces the rules with those of the package; false (old rules kept) when the package
    // cannot be read, does not parse, or is not of version 1.
    bool Load(const std::string& rulesPath);

    // True when the process may run; false for an enemy application or a system application out
    // of its folder, with the rule's threat name (or the default one) in *threatName.
    bool Check(pid_t pid, const std::string& executablePath, std::string* threatName = nullptr) const;

private:
    struct Rules {
        std::map<std::string, std::pair<std::string, std::string>> system;  // name -> (folder, threat)
        std::string systemDefaultName;
        std::map<std::string, std::string> enemy;  // path or bare name -> threat
        std::string enemyDefaultName;
    };
    static bool Parse(std::string text, Rules& rules);
    bool FolderMatches(const std::string& ruleFolder, const std::string& processFolder) const;

    PackageReader reader_;
    const std::vector<Alias> aliases_;
    mutable std::mutex lock_;
    Rules rules_;
};
