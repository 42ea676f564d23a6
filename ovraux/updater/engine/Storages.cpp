#include "ovraux/updater/engine/Storages.h"

#include "ovraux/updater/engine/ProductFolders.h"
#include "ovraux/updater/engine/Scanner.h"
#include "platform/paths/paths.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;
using Platform::Registry::Hive;

namespace UpdateEngine {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

std::vector<std::string_view> SplitKey(std::string_view key)
{
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= key.size()) {
        const size_t end = std::min(key.find('\\', pos), key.size());
        parts.push_back(key.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

// The path with "." and ".." resolved and no trailing separator.
fs::path Normal(const fs::path& path)
{
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

std::atomic<IProgramLauncher*> g_launcher {nullptr};

}  // namespace

StoragePolicy::StoragePolicy(std::vector<std::string> folders, std::vector<std::string> keys) : keys_(std::move(keys))
{
    for (const std::string& folder : folders) {
        if (!folder.empty())
            folders_.push_back(Normal(folder).string());
    }
}

StoragePolicy StoragePolicy::ForProduct()
{
    return StoragePolicy(
        {ProductFolders::ProgramFolder(), ProductFolders::ProductDataFolder(), ProductFolders::BasesFolder()},
        {ProductFolders::ProductKey()});
}

bool StoragePolicy::AllowsFile(const std::string& path) const
{
    const fs::path file(path);
    if (!file.is_absolute() || path.find('\0') != std::string::npos)
        return false;
    const fs::path normal = Normal(file);
    for (const std::string& text : folders_) {
        const fs::path folder(text);
        auto [f, p] = std::mismatch(folder.begin(), folder.end(), normal.begin(), normal.end());
        if (f == folder.end())
            return true;
    }
    return false;
}

bool StoragePolicy::AllowsKey(Hive hive, std::string_view key) const
{
    std::vector<std::string_view> parts = SplitKey(key);
    if (hive == Hive::Users) {
        if (parts.size() < 2)
            return false;
        parts.erase(parts.begin());
    }
    for (const std::string& allowed : keys_) {
        const std::vector<std::string_view> prefix = SplitKey(allowed);
        if (prefix.size() > parts.size())
            continue;
        bool match = true;
        for (size_t i = 0; i < prefix.size() && match; ++i)
            match = EqualNoCase(prefix[i], parts[i]);
        if (match)
            return true;
    }
    return false;
}

std::optional<RegistryStorage> ParseRegistryStorage(std::string_view text)
{
    if (text.empty() || text.front() != '#')
        return std::nullopt;
    const size_t last = text.rfind('\\');
    if (last == std::string_view::npos)
        return std::nullopt;
    RegistryStorage storage;
    size_t keyStart = 1;
    const std::string_view rest = text.substr(1);
    if (StartsWithNoCase(rest, "HKCU\\") && text.size() >= 7) {
        storage.root = Hive::CurrentUser;
        keyStart = 6;
    } else if (StartsWithNoCase(rest, "HKLM\\") && text.size() >= 7) {
        storage.root = Hive::LocalMachine;
        keyStart = 6;
    } else if (StartsWithNoCase(rest, "HKU\\") && text.size() >= 6) {
        storage.root = Hive::Users;
        keyStart = 5;
    }
    if (last >= keyStart)
        storage.key = std::string(text.substr(keyStart, last - keyStart));
    storage.valueName = std::string(text.substr(last + 1));
    return storage;
}

std::string RootText(Hive hive) { return std::string(Platform::Registry::RootKeyName(hive)) + "\\"; }

std::string RegistryStorageText(Hive hive, const std::string& key, const std::string& valueName)
{
    return "#" + RootText(hive) + (key.empty() ? std::string() : key + "\\") + valueName;
}

VariablesRewrite RewriteVariablesText(std::string_view text, std::string_view name, std::string_view value)
{
    VariablesRewrite result;
    bool general = false;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t lineEnd = std::min(text.find_first_of("\r\n", pos), text.size());
        size_t start = pos;
        while (start < lineEnd && IsBlank(text[start]))
            ++start;
        const std::string_view body = text.substr(start, lineEnd - start);
        pos = lineEnd + 1;
        if (body.empty() || body.front() == ';')
            continue;
        if (body.front() == '[') {
            if (body.find(']') == std::string_view::npos) {
                result.outcome = VariablesRewrite::InvalidFormat;
                return result;
            }
            general = general || EqualNoCase(TrimBlanks(body), "[general]");
            continue;
        }
        // The option's own line: its name whole, not the start of a longer name.
        if (!general || !StartsWithNoCase(body, name)
            || (body.size() > name.size() && !IsBlank(body[name.size()]) && body[name.size()] != '=')) {
            continue;
        }
        size_t after = start + name.size();
        while (after < text.size() && IsBlank(text[after]))
            ++after;
        if (after == text.size()) {
            result.outcome = VariablesRewrite::UnexpectedEnd;
            return result;
        }
        if (text[after] != '=') {
            result.outcome = VariablesRewrite::InvalidFormat;
            return result;
        }
        const size_t valueEnd = std::min(text.find_first_of("\r\n", after), text.size());
        result.outcome = VariablesRewrite::Replaced;
        result.text = std::string(text.substr(0, after + 1)) + std::string(value) + std::string(text.substr(valueEnd));
        return result;
    }
    result.outcome = VariablesRewrite::Appended;
    result.text = std::string(text) + "\r\n[Variables]\r\n" + std::string(name) + "=" + std::string(value) + "\r\n";
    return result;
}

int OpenStorageFile(const StoragePolicy& policy, const std::string& path, int flags, mode_t mode, bool makeFolder)
{
    if (!policy.AllowsFile(path)) {
        errno = EACCES;
        return -1;
    }
    const fs::path file = Normal(path);
    const fs::path folder = file.parent_path();
    int dir = Platform::Paths::OpenFolderWithoutForeignLinks(folder);
    if (dir < 0 && errno == ENOENT && makeFolder) {
        const int up = Platform::Paths::OpenFolderWithoutForeignLinks(folder.parent_path());
        if (up >= 0) {
            ::mkdirat(up, folder.filename().c_str(), 0755);
            ::close(up);
            dir = Platform::Paths::OpenFolderWithoutForeignLinks(folder);
        }
    }
    if (dir < 0)
        return -1;
    const int fd = ::openat(dir, file.filename().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    const int error = errno;
    ::close(dir);
    errno = error;
    return fd;
}

std::optional<std::string> ReadStorageText(const StoragePolicy& policy, const std::string& path, size_t limit)
{
    // Non-blocking, so a pipe in a file's place cannot hold the engine.
    const int fd = OpenStorageFile(policy, path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> text;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= limit) {
        std::string data;
        char buffer[1 << 14];
        ssize_t n = 0;
        while (data.size() <= limit && ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))) {
            if (n > 0)
                data.append(buffer, static_cast<size_t>(n));
        }
        if (n == 0 && data.size() <= limit)
            text = std::move(data);
    } else {
        errno = S_ISREG(st.st_mode) ? EFBIG : EINVAL;
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return text;
}

bool WriteWhole(int fd, std::string_view data, size_t* written)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (written)
        *written = done;
    return done == data.size();
}

bool CopyWithoutZone(const std::string& source, const std::string& destination, bool removeSource)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st { };
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = WriteWhole(out, std::string_view(buffer, static_cast<size_t>(n)));
    }
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok) {
        ::unlink(destination.c_str());
        return false;
    }
    // The source goes only once its copy is whole, so a failed copy loses nothing.
    if (removeSource)
        ::unlink(source.c_str());
    return true;
}

void SetProgramLauncher(IProgramLauncher* launcher) { g_launcher.store(launcher); }
IProgramLauncher* ProgramLauncher() { return g_launcher.load(); }

std::vector<std::string> SplitParameters(std::string_view parameters)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inWord = false, quoted = false;
    for (const char c : parameters) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (IsBlank(c) && !quoted) {
            if (inWord)
                arguments.push_back(std::move(current));
            current.clear();
            inWord = false;
        } else {
            current.push_back(c);
            inWord = true;
        }
    }
    if (inWord)
        arguments.push_back(std::move(current));
    return arguments;
}

bool ShellOpen(const std::string& file, const std::string& parameters, bool show)
{
    IProgramLauncher* launcher = g_launcher.load();
    if (!launcher || file.empty())
        return false;
    std::vector<std::string> argv {file};
    for (std::string& argument : SplitParameters(parameters))
        argv.push_back(std::move(argument));
    return launcher->Launch(argv, show);
}

}  // namespace UpdateEngine
