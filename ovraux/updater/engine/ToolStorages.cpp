// The tool's readers and writers of "@", "#" and "<" storages.
#include "ovraux/updater/engine/EngineError.h"
#include "ovraux/updater/engine/UETool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;
using Platform::Registry::ValueType;

namespace UpdateEngine {
namespace {

constexpr size_t kMaxFirstLine = 1023;
constexpr mode_t kStorageFileMode = 0644;  // version and server texts others read too

// A registry read that failed; caught by the reader.
class ERegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ReadRegistryText(Hive hive, const std::string& key, const std::string& name)
{
    switch (RegistryKey::GetValueType(hive, key, name)) {
    case ValueType::Sz: {
        std::string text;
        if (!RegistryKey::ReadString(hive, key, name, text)) {
            throw ERegistryError("Can't read string value from registry.");
        }
        return text;
    }
    case ValueType::Dword: {
        std::uint32_t number = 0;
        if (!RegistryKey::ReadDword(hive, key, name, number))
            throw ERegistryError("Can't read registry value.");
        return std::to_string(number);
    }
    case ValueType::None:
        if (!RegistryKey::KeyExists(hive, key))
            throw ERegistryError("Can't open registry key.");
        throw ERegistryError("Can't read registry value.");
    default:
        throw ERegistryError("Unsupported registry type.");
    }
}

std::string Code(int error) { return std::to_string(error); }

}  // namespace

std::string CUETool::InBaseFolder(const std::string& path) const
{
    if (!path.empty() && path.front() == '/')
        return path;
    if (baseFolder_.empty() || baseFolder_.back() == '/')
        return baseFolder_ + path;
    return baseFolder_ + "/" + path;
}

bool CUETool::ResolveValue(std::string& value, std::string& storage) const
{
    for (int hop = 0;; ++hop) {
        if (value.empty() || (value.front() != '@' && value.front() != '#'))
            return true;
        if (hop == kMaxStorageHops)
            return false;  // storages that name each other in a ring
        std::string result, found;
        const bool read
            = value.front() == '@' ? ReadFileValue(value, result, found) : ReadRegistryValue(value, result, found);
        if (!read)
            return false;
        value = std::move(result);
        storage = std::move(found);
    }
}

bool CUETool::ReadFileValue(const std::string& value, std::string& result, std::string& storage) const
{
    std::string text = value;
    ExpandFolderVariable(text);
    const std::string path = InBaseFolder(text.substr(1));
    result = path;
    const int fd = OpenStorageFile(policy_, path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st { };
    std::string line;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[kMaxFirstLine];
        while (line.size() < kMaxFirstLine && line.find('\n') == std::string::npos) {
            const ssize_t n = ::read(fd, buffer, kMaxFirstLine - line.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            line.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && static_cast<unsigned char>(line.back()) < '!')
        line.pop_back();
    if (line.empty()) {
        result = "file error.";
        return false;
    }
    result = line;
    storage = "@" + path;
    return true;
}

bool CUETool::ReadRegistryValue(const std::string& value, std::string& result, std::string& storage) const
{
    if (const std::optional<RegistryStorage> parsed = ParseRegistryStorage(value)) {
        std::vector<Hive> roots {Hive::LocalMachine, Hive::CurrentUser};
        if (parsed->root)
            roots = {*parsed->root};
        for (Hive hive : roots) {
            if (!policy_.AllowsKey(hive, parsed->key))
                continue;  // not one of the product's keys
            try {
                result = ReadRegistryText(hive, parsed->key, parsed->valueName);
                storage = RegistryStorageText(hive, parsed->key, parsed->valueName);
                return true;
            } catch (const ERegistryError&) { }
        }
    }
    Log("Warning: unable to read from registry: " + value);
    return false;
}

void CUETool::WriteFileStorage(const std::string& storage, const std::string& value) const
{
    if (storage.size() < 2 || storage.front() != '@')
        return;
    const std::string path = InBaseFolder(storage.substr(1));
    const int fd = OpenStorageFile(policy_, path, O_WRONLY | O_CREAT | O_TRUNC, kStorageFileMode, true);
    if (fd < 0) {
        Log("Warning: can't open storage " + storage + " for writing " + value + ", error code: " + Code(errno));
        return;
    }
    if (!WriteWhole(fd, value)) {
        Log("Warning: can't write to storage " + storage + " for writing " + value + ", error code: " + Code(errno));
    }
    ::close(fd);
}

void CUETool::WriteRegistryStorage(const std::string& storage, const std::string& value) const
{
    const std::optional<RegistryStorage> parsed = ParseRegistryStorage(storage);
    if (!parsed)
        return;
    const Hive hive = parsed->root.value_or(Hive::LocalMachine);
    if (!policy_.AllowsKey(hive, parsed->key)) {
        Log("Warning: can't open storage " + storage + " for writing " + value + ", error code: " + Code(EACCES));
        return;
    }
    RegistryKey::CreateKey(hive, parsed->key);
    RegistryKey::WriteString(hive, parsed->key, parsed->valueName, value);
}

void CUETool::WriteVariablesFileStorage(
    const std::string& storageText, const std::string& nameText, const std::string& valueText) const
{
    const std::string storage = TrimBlanks(storageText);
    const std::string name = TrimBlanks(nameText);
    const std::string value = TrimBlanks(valueText);
    if (storage.empty() || name.empty() || storage.front() != '<') {
        Log("Warning: can't write value to file, storage name: \"" + storage + "\", variable name: \"" + name + "\"");
        return;
    }
    const std::string path = InBaseFolder(storage.substr(1));
    const std::string cannotWrite
        = "Warning: can't write \"" + name + "\" variable into file " + path + ", error code: ";
    // A line break in the value would add lines of its own to the file, other options among them.
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        Log(cannotWrite + Code(EINVAL));
        return;
    }
    const int fd = OpenStorageFile(policy_, path, O_RDWR | O_NONBLOCK);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        Log(cannotWrite + Code(errno));
        if (fd >= 0)
            ::close(fd);
        return;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxTextFileBytes) {
        Log("Warning: can't determine size of file " + path + ", error code: " + Code(errno ? errno : EFBIG));
        ::close(fd);
        return;
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got != text.size()) {
        Log("Warning: can't read file " + path + ", error code: " + Code(errno));
        ::close(fd);
        return;
    }

    const VariablesRewrite rewrite = RewriteVariablesText(text, name, value);
    switch (rewrite.outcome) {
    case VariablesRewrite::InvalidFormat:
        Log("Warning: file has invalid format: " + path + ".");
        break;
    case VariablesRewrite::UnexpectedEnd:
        Log("Warning: unexpected end of file while trying to write value to file " + path + ", variable: " + name
            + ", value: " + value);
        break;
    case VariablesRewrite::Replaced:
        if (::lseek(fd, 0, SEEK_SET) != 0) {
            Log("Warning: can't set file pointer to FILE_BEGIN; file: " + path + ", error code: " + Code(errno));
        } else if (!WriteWhole(fd, rewrite.text)) {
            Log("Warning: can't write to file: " + path + ", error code: " + Code(errno));
        } else if (::ftruncate(fd, static_cast<off_t>(rewrite.text.size())) != 0) {
            Log("Warning: can't truncate file: " + path + ", error code: " + Code(errno));
        }
        break;
    case VariablesRewrite::Appended:
        if (::lseek(fd, 0, SEEK_END) < 0) {
            Log("Warning: searched variable not found, appending failed; " + path + ", variable: " + name
                + ", error code: " + Code(errno));
        } else if (!WriteWhole(fd, std::string_view(rewrite.text).substr(text.size()))) {
            Log("Warning: can't write variable into file " + path + ", error code: " + Code(errno));
        }
        break;
    }
    ::close(fd);
}

}  // namespace UpdateEngine
