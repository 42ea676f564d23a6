// Storages: where an updater option's value lives outside the command line.
//
//   "@" + path        the first line of a file
//   "#" + root + key + "\" + value name    a registry value (root "HKLM\", "HKCU\", "HKU\" or none)
//   "<" + path        the option's line in the "[general]" section of a variables file
//
// Storages come from callers' command lines, so they reach only the product's own files and
// registry keys (StoragePolicy); storage files are opened without following links. The tool's
// readers and writers (CUETool) are built on the helpers here.
#pragma once

#include "platform/registry/registry.h"

#include <sys/types.h>

#include <cerrno>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace UpdateEngine {

// The folders and registry keys that storages may reach.
class StoragePolicy {
public:
    StoragePolicy() = default;
    StoragePolicy(std::vector<std::string> folders, std::vector<std::string> keys);
    // The product's folders (program, product data, bases) and its key.
    static StoragePolicy ForProduct();

    // `path` is absolute and, once "." and ".." are resolved, inside one of the folders.
    bool AllowsFile(const std::string& path) const;
    // `key` is one of the keys or below one; under HKU the first part (the user) is skipped.
    bool AllowsKey(Platform::Registry::Hive hive, std::string_view key) const;

private:
    std::vector<std::string> folders_;
    std::vector<std::string> keys_;
};

struct RegistryStorage {
    std::optional<Platform::Registry::Hive> root;  // none: HKLM, then HKCU
    std::string key;
    std::string valueName;
};

// Splits a "#" storage text; nothing when it has no backslash.
std::optional<RegistryStorage> ParseRegistryStorage(std::string_view text);
// "HKLM\", "HKCU\" or "HKU\".
std::string RootText(Platform::Registry::Hive hive);
// The storage text of a value read from `hive`.
std::string RegistryStorageText(Platform::Registry::Hive hive, const std::string& key, const std::string& valueName);

// What rewriting an option in a variables file's text came to.
struct VariablesRewrite {
    enum Outcome { Replaced, Appended, InvalidFormat, UnexpectedEnd } outcome = Appended;
    std::string text;  // the new text for Replaced and Appended
};
// Sets option `name` to `value` in a variables file's text: its line in or after "[general]"
// gets the new value; without one, a "[Variables]" section with it is appended.
VariablesRewrite RewriteVariablesText(std::string_view text, std::string_view name, std::string_view value);

// Opens `path` inside the folders `policy` allows, reaching its folder without links of other
// users and the file itself without following a link. -1 with errno set otherwise (EACCES for a
// path outside the folders). With `makeFolder` the file's folder is created (one level).
int OpenStorageFile(
    const StoragePolicy& policy, const std::string& path, int flags, mode_t mode = 0, bool makeFolder = false);

// Reads a whole text file of at most `limit` bytes through OpenStorageFile.
std::optional<std::string> ReadStorageText(const StoragePolicy& policy, const std::string& path, size_t limit);

// Writes all of `data` to `fd`; `written` (when given) tells how much went out.
bool WriteWhole(int fd, std::string_view data, size_t* written = nullptr);

// Copies `source` to `destination` (which must not exist) and, once the copy is whole, removes
// the source when asked. Linux keeps no zone marks on downloaded files, so none are removed.
bool CopyWithoutZone(const std::string& source, const std::string& destination, bool removeSource);

// Starts programs for the engine: by argument vector, never through a shell.
class IProgramLauncher {
public:
    virtual bool Launch(const std::vector<std::string>& argv, bool show) = 0;
    // Starts argv with `folder` as its current folder (empty: the service's own) and does not
    // wait for it; with `pidfd`, a pidfd of the started program is put there. 0, or the errno of
    // the step that failed.
    virtual int Start(const std::vector<std::string>& argv, const std::string& folder, int* pidfd)
    {
        (void)argv, (void)folder, (void)pidfd;
        return ENOSYS;
    }
    // Starts the command line as the user at the machine; false when nobody is logged in or it
    // could not be started.
    virtual bool LaunchInUserSession(const std::string& commandLine)
    {
        (void)commandLine;
        return false;
    }

protected:
    ~IProgramLauncher() = default;
};

// The process's launcher; without one, ShellOpen starts nothing.
void SetProgramLauncher(IProgramLauncher* launcher);
IProgramLauncher* ProgramLauncher();

// The parameters text as arguments: blanks separate them, double quotes group blanks into one.
std::vector<std::string> SplitParameters(std::string_view parameters);

// Starts `file` with `parameters` (shown normally when `show`); true when it was started.
bool ShellOpen(const std::string& file, const std::string& parameters, bool show);

}  // namespace UpdateEngine
