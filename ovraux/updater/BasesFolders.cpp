#include "ovraux/updater/BasesFolders.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "ovraux/folders/ProductFolders.h"
#include "ovrcorp/avcore/CoreLoader.h"

namespace BasesFolders {
namespace fs = std::filesystem;
namespace {

constexpr const char* kPrefix = "base-";
constexpr std::size_t kPrefixSize = 5;

[[noreturn]] void Fail(const std::string& what, int error)
{
    throw std::runtime_error(what + ": " + std::strerror(error));
}

// The number after "base-" (any case), read as far as it has digits; nothing for other names.
std::optional<long long> BaseNumber(const std::string& name)
{
    if (name.size() < kPrefixSize || ::strncasecmp(name.c_str(), kPrefix, kPrefixSize) != 0)
        return std::nullopt;
    long long number = 0;
    for (std::size_t i = kPrefixSize; i < name.size() && name[i] >= '0' && name[i] <= '9' && number < (1LL << 40); ++i)
        number = number * 10 + (name[i] - '0');
    return number;
}

std::string FirstLine(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

bool IsBasesFolder(const fs::path& folder)
{
    std::error_code ec;
    return fs::is_regular_file(folder / "Tamrel.DLL", ec) && fs::is_regular_file(folder / "avbd.ver", ec);
}

}  // namespace

void CopyFileReplacing(const std::string& sourcePath, const std::string& targetPath, unsigned mode, bool sync)
{
    const fs::path source(sourcePath), target(targetPath);
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        Fail("cannot open " + source.string(), errno);
    const std::string temporary = target.string() + ".part";
    ::unlink(temporary.c_str());
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        Fail("cannot create " + temporary, error);
    }
    char buffer[1 << 16];
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < got && !error;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno != EINTR)
                error = errno;
            else if (put > 0)
                done += put;
        }
        if (error)
            break;
    }
    ::close(in);
    if (!error && (::fchmod(out, mode) != 0 || (sync && ::fsync(out) != 0)))
        error = errno;
    if (::close(out) != 0 && !error)
        error = errno;
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        Fail("cannot copy " + source.string() + " to " + target.string(), error);
    }
}

std::string DefaultBasesRoot() { return ProductFolders::GetCommonFilesProductPath("Bases"); }

std::optional<std::uint64_t> ParseBasesVersion(const std::string& text)
{
    // The core service's own reading, so the updater never builds a folder the core refuses.
    return ::ParseBasesVersion(text);
}

std::optional<std::string> InstalledBasesVersion(const std::string& root)
{
    try {
        // Without "avbd.cur" the root itself holds the set.
        std::error_code ec;
        const fs::path named = fs::path(root) / "avbd.cur";
        const std::string current = fs::exists(named, ec) ? FirstLine(named) : root;
        if (current.empty())
            return std::nullopt;
        const std::string version = FirstLine(fs::path(current) / "avbd.ver");
        if (!ParseBasesVersion(version))
            return std::nullopt;
        return version;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string NextBasesFolder(const std::string& root)
{
    long long highest = 0;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_directory(typeError))
            continue;
        if (const auto number = BaseNumber(it->path().filename().string()); number && *number > highest)
            highest = *number;
    }
    if (ec)
        Fail("cannot list " + root, ec.value());
    const std::string folder = root + "/" + kPrefix + std::to_string(highest + 1);
    if (::mkdir(folder.c_str(), 0755) != 0)
        Fail("cannot create " + folder, errno);
    // The umask may have taken bits the core's module check does not mind; it minds extra ones.
    if (::chmod(folder.c_str(), 0755) != 0)
        Fail("cannot set the mode of " + folder, errno);
    return folder;
}

std::string FindBasesFolderByVersion(const std::string& root, const std::string& version)
{
    const auto wanted = ParseBasesVersion(version);
    if (!wanted)
        return std::string();
    std::map<std::uint64_t, fs::path> byVersion;
    const auto add = [&](const fs::path& folder) {
        if (!IsBasesFolder(folder))
            return;
        try {
            if (const auto found = ParseBasesVersion(FirstLine(folder / "avbd.ver")))
                byVersion[*found] = folder;
        } catch (const std::exception&) {
            // an unreadable "avbd.ver" is no bases folder
        }
    };
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        const auto number = BaseNumber(it->path().filename().string());
        if (number && *number > 0 && it->is_directory(typeError))
            add(it->path());
    }
    add(root);
    const auto found = byVersion.find(*wanted);
    return found == byVersion.end() ? std::string() : found->second.string();
}

void CopyFolderFiles(const std::string& source, const std::string& target, bool replace, bool move)
{
    std::error_code ec;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError))
            continue;
        const fs::path to = fs::path(target) / it->path().filename();
        if (!replace && fs::exists(fs::symlink_status(to, typeError)))
            continue;
        if (move) {
            if (::chmod(it->path().c_str(), 0644) != 0)
                Fail("cannot set the mode of " + it->path().string(), errno);
            if (::rename(it->path().c_str(), to.c_str()) == 0)
                continue;
            if (errno != EXDEV)
                Fail("cannot move " + it->path().string() + " to " + to.string(), errno);
        }
        CopyFileReplacing(it->path(), to.string(), 0644, false);
    }
    if (ec)
        Fail("cannot list " + source, ec.value());
}

void ReplaceFileText(const std::string& path, const std::string& text, unsigned mode)
{
    const std::string temporary = path + ".part";
    ::unlink(temporary.c_str());
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (out < 0)
        Fail("cannot create " + temporary, errno);
    int error = 0;
    for (std::size_t done = 0; done < text.size() && !error;) {
        const ssize_t put = ::write(out, text.data() + done, text.size() - done);
        if (put < 0 && errno != EINTR)
            error = errno;
        else if (put > 0)
            done += static_cast<std::size_t>(put);
    }
    if (!error && (::fchmod(out, mode) != 0 || ::fsync(out) != 0))
        error = errno;
    if (::close(out) != 0 && !error)
        error = errno;
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        Fail("cannot write " + path, error);
    }
}

namespace {

// The files of the set in use go into the new folder as further names of the same files (bases
// files are only ever replaced by a rename, never written in place), or as copies where the
// file system cannot link; nothing is synced here.
void LinkFolderFiles(const std::string& source, const std::string& target)
{
    std::error_code ec;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError))
            continue;
        const fs::path to = fs::path(target) / it->path().filename();
        if (fs::exists(fs::symlink_status(to, typeError)))
            continue;
        struct stat st { };
        if (::lstat(it->path().c_str(), &st) == 0 && (st.st_mode & 07777) == 0644 && st.st_uid == ::geteuid()
            && ::link(it->path().c_str(), to.c_str()) == 0)
            continue;
        CopyFileReplacing(it->path(), to.string(), 0644, false);
    }
    if (ec)
        Fail("cannot list " + source, ec.value());
}

// The delivery folder becomes the new folder by one rename (the new folder is still empty):
// what is not a plain file is taken out again, and every file gets the bases' mode. Where the
// rename is refused, the files are moved one by one.
void TakeDeliveredFolder(const std::string& delivered, const std::string& target)
{
    if (::rename(delivered.c_str(), target.c_str()) != 0) {
        CopyFolderFiles(delivered, target, true, true);
        return;
    }
    if (::chmod(target.c_str(), 0755) != 0)
        Fail("cannot set the mode of " + target, errno);
    std::error_code ec;
    std::vector<fs::path> strays;
    for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_symlink(typeError) || !it->is_regular_file(typeError))
            strays.push_back(it->path());
        else if (::chmod(it->path().c_str(), 0644) != 0)
            Fail("cannot set the mode of " + it->path().string(), errno);
    }
    if (ec)
        Fail("cannot list " + target, ec.value());
    for (const fs::path& stray : strays)
        fs::remove_all(stray, ec);
}

// The new set's data and names reach the disk in one pass before "avbd.cur" names it.
void SyncFileSystem(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot open " + folder, errno);
    const int synced = ::syncfs(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0)
        Fail("cannot sync " + folder, error);
}

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

void RemoveOldBasesFolders(const std::string& root, const std::vector<std::string>& keep)
{
    std::error_code ec;
    std::vector<fs::path> kept;
    for (const std::string& folder : keep)
        if (!folder.empty())
            kept.push_back(fs::path(folder).lexically_normal());
    std::vector<fs::path> old;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_directory(typeError) || it->is_symlink(typeError) || !BaseNumber(it->path().filename().string()))
            continue;
        const fs::path folder = it->path().lexically_normal();
        if (std::find(kept.begin(), kept.end(), folder) == kept.end())
            old.push_back(folder);
    }
    for (const fs::path& folder : old)
        fs::remove_all(folder, ec);
}

void SwitchBasesFolder(const std::string& root, const std::string& oldVersion, const std::string& newVersion)
{
    const std::string source = FindBasesFolderByVersion(root, oldVersion);
    std::string inUse;
    try {
        inUse = FirstLine(fs::path(root) / "avbd.cur");
    } catch (const std::exception&) {
    }
    const std::string target = NextBasesFolder(root);
    const std::string delivered = root + "/tmp";
    std::error_code ec;
    const auto refuse = [&](const std::string& why) {
        fs::remove_all(target, ec);
        fs::remove_all(delivered, ec);
        throw refused_error(why);
    };
    if (fs::is_directory(fs::symlink_status(delivered, ec)))
        TakeDeliveredFolder(delivered, target);
    if (!source.empty())
        LinkFolderFiles(source, target);
    if (!ParseBasesVersion(newVersion))
        refuse("the new bases version " + newVersion + " is no version");
    if (!fs::is_regular_file(fs::path(target) / "Tamrel.DLL", ec))
        refuse("the new bases folder " + target + " holds no Tamrel.DLL");
    // Everything of the new set is on the disk before its "avbd.ver" is: the core service
    // takes the newest folder that has one, so a crash at any point leaves it the old set or
    // the whole new one, whether "avbd.cur" was renamed yet or not.
    SyncFileSystem(target);
    ReplaceFileText(target + "/avbd.ver", newVersion + "\n");
    SyncFolder(target);
    ReplaceFileText(root + "/avbd.cur", target + "\n");
    SyncFolder(root);
    fs::remove_all(delivered, ec);
    // The set the core may still be using stays until the next switch.
    RemoveOldBasesFolders(root, {target, source, inUse});
}

}  // namespace BasesFolders
