// The shell folders: the desktop, the computer with its drives, and file-system folders.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "platform/paths/paths.h"
#include "platform/shell/shell.h"
#include "platform/shell/shell_internal.h"

// Presents mounted file systems as a tree of COM shell folders: the desktop, the computer below
// it, one drive per mount point, then directories and files. A place is a vector of Items; Decode
// and Encode convert it from and to the packed lists that callers hold, and WellFormed checks the
// order of kinds. NamespaceFolder joins its own items with a caller's relative list before it
// answers, and hands listings to EnumItems. Drives asks for the mounts again on each call, so
// unmounted drives drop out by themselves.
const GUID IID_IShellFolder = {0x000214E6, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID IID_IMalloc = {0x00000002, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID IID_IExtractIconA = {0x000214EB, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace Platform::Shell {
namespace detail {

namespace {
constexpr std::size_t kMaxList = 0x10000;
}  // namespace

// Checks one packed item: two length bytes, one kind byte, then the name without a terminator.
// `cb` covers the whole item, so 3 is the smallest legal value and means an empty name. Decode and
// ILIsValid rely on this check, and Drives uses it to drop mount points that would not decode
// later.
bool ItemIsValid(const BYTE* item, std::size_t cb)
{
    if (cb < 3)
        return false;
    const BYTE kind = item[2];
    const std::string name(reinterpret_cast<const char*>(item + 3), cb - 3);
    // Names later go to open and fstatat as C strings, where an embedded zero byte would cut them
    // short and name another entry.
    if (name.find('\0') != std::string::npos)
        return false;
    switch (kind) {
    case SHELL_KIND_COMPUTER:
        return name.empty();
    case SHELL_KIND_SPECIAL:
        return name == "controls" || name == "printers";
    case SHELL_KIND_DRIVE:
        // An absolute mount point without "." or ".." parts or doubled slashes.
        return !name.empty() && name[0] == '/' && name.find("//") == std::string::npos
            && name.find("/./") == std::string::npos && name.find("/../") == std::string::npos
            && (name.size() < 2
                || (name.back() != '/' && name.compare(name.size() - 2, 2, "/.") != 0
                    && name.compare(name.size() - std::min<std::size_t>(3, name.size()), 3, "/..") != 0));
    case SHELL_KIND_FOLDER:
    case SHELL_KIND_FILE:
        // A folder or file name is a single path part. Refusing slashes and ".." keeps FsPath and
        // OpenFolder below the parent they start from.
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
    default:
        return false;
    }
}

// Fails on a null list or at the first bad item, and `out` may then hold the items read before it,
// so the result must be checked first. A list that is only a terminator succeeds with no items.
bool Decode(PCUIDLIST_RELATIVE pidl, std::vector<Item>* out)
{
    out->clear();
    if (!pidl)
        return false;
    const BYTE* p = reinterpret_cast<const BYTE*>(pidl);
    std::size_t at = 0;
    for (;;) {
        // The length is little-endian and read byte by byte, since an odd-sized item leaves the
        // next one unaligned. Bytes 07 00 give 7: three bytes of header and a four-byte name.
        const std::uint16_t cb = static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
        if (cb == 0)
            return true;
        if (at + cb > kMaxList || out->size() >= 4096 || !ItemIsValid(p + at, cb))
            return false;
        out->push_back(Item {p[at + 2], std::string(reinterpret_cast<const char*>(p + at + 3), cb - 3u)});
        at += cb;
    }
}

// Reverses Decode into a block the caller releases with ILFree; null means out of memory. One
// folder item "etc" takes 3 + 3 bytes plus the two-byte terminator, 8 in all, and an empty vector
// yields just the terminator.
PIDLIST_ABSOLUTE Encode(const std::vector<Item>& items)
{
    std::size_t total = 2;
    for (const auto& i : items)
        total += 3 + i.name.size();
    auto* out = static_cast<BYTE*>(CoTaskMemAlloc(total));
    if (!out)
        return nullptr;
    std::size_t at = 0;
    for (const auto& i : items) {
        const auto cb = static_cast<std::uint16_t>(3 + i.name.size());
        out[at] = static_cast<BYTE>(cb);
        out[at + 1] = static_cast<BYTE>(cb >> 8);
        out[at + 2] = i.kind;
        std::memcpy(out + at + 3, i.name.data(), i.name.size());
        at += cb;
    }
    out[at] = out[at + 1] = 0;
    return reinterpret_cast<PIDLIST_ABSOLUTE>(out);
}

}  // namespace detail

namespace {

using detail::Item;
using Platform::Devices::Mount;
constexpr const char* kComputerParsingName = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
using Platform::Devices::MountKind;

// Guards gSource. Drives holds it while the source runs, and it is not recursive, so a source must
// not call SetMountSource or anything that reaches Drives.
std::mutex gSourceMutex;
std::function<std::vector<Mount>()> gSource;

struct Drive {
    std::string mountPoint;
    UINT type = DRIVE_FIXED;
};

UINT TypeOf(const Mount& m)
{
    // The file system type is checked before the mount kind, so a disc in a removable drive is
    // reported as a CD-ROM.
    if (m.fsType == "iso9660" || m.fsType == "udf")
        return DRIVE_CDROM;
    switch (m.kind) {
    case MountKind::Removable:
        return DRIVE_REMOVABLE;
    case MountKind::Network:
        return DRIVE_REMOTE;
    default:
        return DRIVE_FIXED;
    }
}

// The drives in mount-point order; the last mount on a point wins, "/" is always there.
std::vector<Drive> Drives()
{
    std::vector<Mount> mounts;
    {
        std::lock_guard lock(gSourceMutex);
        if (gSource) {
            mounts = gSource();
        } else {
            // A failed read leaves the list empty, and the caller still gets "/" as a fixed drive.
            try {
                mounts = Platform::Devices::ReadMounts();
            } catch (const std::exception&) { }
        }
    }
    std::map<std::string, UINT> byPoint;
    byPoint["/"] = DRIVE_FIXED;
    for (const auto& m : mounts) {
        if (m.kind == MountKind::Other || m.mountPoint.empty() || m.mountPoint[0] != '/')
            continue;
        byPoint[m.mountPoint] = TypeOf(m);
    }
    std::vector<Drive> out;
    for (auto& [point, type] : byPoint) {
        // Laid out like a packed item. The length bytes stay zero because ItemIsValid takes the
        // size as an argument and does not read them.
        std::vector<BYTE> probe = {0, 0, SHELL_KIND_DRIVE};
        probe.insert(probe.end(), point.begin(), point.end());
        if (detail::ItemIsValid(probe.data(), probe.size()))
            out.push_back(Drive {point, type});
    }
    return out;
}

// Replaces bytes that are not UTF-8 with U+FFFD, for texts shown to the user.
std::string Printable(const std::string& bytes)
{
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the sequence length, and a stray continuation byte gives 0. In "caf"
        // followed by a lone E9, that byte asks for three bytes but only one is left, so it
        // becomes U+FFFD.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= bytes.size();
        for (std::size_t k = 1; ok && k < n; ++k)
            ok = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 2;
        // Leads C0 and C1 could only spell ASCII in two bytes, an overlong form that UTF-8
        // forbids.
        if (ok && n == 2 && c < 0xC2)
            ok = false;
        if (ok) {
            out.append(bytes, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// The hierarchy an absolute list must follow: computer, a drive, folders, a file last; or one
// special item.
bool WellFormed(const std::vector<Item>& items)
{
    // An empty list passes and means the desktop. As index 1 must be a drive, a list of two or
    // more items that passes has its mount point in items[1], which FsPath, OpenFolder and
    // StatItem use directly.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const BYTE k = items[i].kind;
        const bool ok = i == 0 ? (k == SHELL_KIND_COMPUTER || (k == SHELL_KIND_SPECIAL && items.size() == 1))
            : i == 1           ? k == SHELL_KIND_DRIVE
                               : (k == SHELL_KIND_FOLDER || (k == SHELL_KIND_FILE && i + 1 == items.size()));
        if (!ok)
            return false;
    }
    return true;
}

// Gives an empty string for the desktop, the computer and special items, which have no path. The
// slash test keeps the root drive from doubling it: "/" and "etc" give "/etc", while "/mnt/usb"
// and "a" give "/mnt/usb/a".
std::string FsPath(const std::vector<Item>& items)
{
    if (items.size() < 2)
        return {};
    std::string path = items[1].name;
    for (std::size_t i = 2; i < items.size(); ++i) {
        if (path.back() != '/')
            path += '/';
        path += items[i].name;
    }
    return path;
}

// Opens the folder of a drive and folder items part by part without following links.
int OpenFolder(const std::vector<Item>& items)
{
    if (items.size() < 2)
        return -1;
    // The mount point is opened as a whole path. Each part after it is opened relative to its
    // parent with O_NOFOLLOW, so a directory replaced by a link makes the open fail. The caller
    // must close the returned descriptor.
    int fd = ::open(items[1].name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 2; fd >= 0 && i < items.size(); ++i) {
        if (items[i].kind != SHELL_KIND_FOLDER) {
            ::close(fd);
            return -1;
        }
        const int next = ::openat(fd, items[i].name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

// lstat of the item's own entry, through its parent opened without links.
bool StatItem(const std::vector<Item>& items, struct stat* st)
{
    if (items.size() < 2)
        return false;
    // A drive has no parent item to look it up through, so its mount point is examined directly,
    // with links followed.
    if (items.size() == 2)
        return ::stat(items[1].name.c_str(), st) == 0;
    std::vector<Item> parent(items.begin(), items.end() - 1);
    const int fd = OpenFolder(parent);
    if (fd < 0)
        return false;
    const bool ok = ::fstatat(fd, items.back().name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(fd);
    return ok;
}

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()))
        return pw->pw_dir;
    return "/";
}

bool Hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Derives the bits from the last item's kind. `items` must be an absolute list, because lookups on
// disk start at the drive in items[1].
SFGAOF AttributesOf(const std::vector<Item>& items)
{
    if (items.empty())
        return SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR;
    const Item& last = items.back();
    switch (last.kind) {
    case SHELL_KIND_COMPUTER:
        return SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR;
    case SHELL_KIND_SPECIAL:
        return SFGAO_FOLDER;
    case SHELL_KIND_DRIVE: {
        SFGAOF a = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_HASSUBFOLDER;
        for (const auto& d : Drives())
            if (d.mountPoint == last.name && (d.type == DRIVE_REMOVABLE || d.type == DRIVE_CDROM))
                a |= SFGAO_REMOVABLE;
        return a;
    }
    default:
        break;
    }
    // From here on the item is a folder or a file. If it no longer exists, the bits that follow
    // from name and kind are still returned; only read-only and link need the stat.
    SFGAOF a = SFGAO_FILESYSTEM | SFGAO_CANRENAME | (Hidden(last.name) ? SFGAO_HIDDEN : 0);
    struct stat st { };
    const bool known = StatItem(items, &st);
    // Set when owner, group and others all lack the write bit, whatever the current user may do:
    // mode 0444 qualifies, 0644 does not.
    if (known && !(st.st_mode & 0222))
        a |= SFGAO_READONLY;
    if (last.kind == SHELL_KIND_FOLDER)
        return a | SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_HASSUBFOLDER;
    // A link to a directory also has the file kind, since kinds are taken without following links,
    // so it ends up here and not among the folders.
    if (known && S_ISLNK(st.st_mode))
        return a | SFGAO_LINK;
    return a | SFGAO_STREAM;
}

std::string DriveDisplayName(const std::string& point)
{
    if (point == "/")
        return "File System (/)";
    return Printable(std::filesystem::path(point).filename().string()) + " (" + Printable(point) + ")";
}

// Gives the text shown to the user or, with SHGDN_FORPARSING, the exact bytes. Only shown names go
// through Printable, as a replaced byte would make a name useless for opening the file.
std::string DisplayName(const std::vector<Item>& items, DWORD flags)
{
    const bool parsing = (flags & SHGDN_FORPARSING) != 0;
    if (items.empty())
        return parsing ? HomeFolder() + "/Desktop" : "Desktop";
    const Item& last = items.back();
    switch (last.kind) {
    case SHELL_KIND_COMPUTER:
        return parsing ? kComputerParsingName : "Computer";
    case SHELL_KIND_SPECIAL:
        return parsing ? "::" + last.name : (last.name == "controls" ? "Control Panel" : "Printers");
    case SHELL_KIND_DRIVE:
        return parsing ? last.name : DriveDisplayName(last.name);
    default:
        if (!parsing)
            return Printable(last.name);
        return (flags & SHGDN_INFOLDER) ? last.name : FsPath(items);
    }
}

char* Duplicate(const std::string& s)
{
    auto* out = static_cast<char*>(CoTaskMemAlloc(s.size() + 1));
    if (out)
        std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// Rank shared by EnumObjects and CompareIDs, so that a listing and a later comparison agree on the
// order.
int KindOrder(BYTE kind)
{
    switch (kind) {
    case SHELL_KIND_COMPUTER:
        return 0;
    case SHELL_KIND_SPECIAL:
        return 1;
    case SHELL_KIND_DRIVE:
        return 2;
    case SHELL_KIND_FOLDER:
        return 3;
    default:
        return 4;
    }
}

// Walks a snapshot of the children taken by EnumObjects, so later changes on disk do not show. The
// object starts with one reference, owned by its creator, and deletes itself when the last is
// released; the private destructor keeps outside code from deleting it directly.
class EnumItems final : public IEnumIDList {
public:
    explicit EnumItems(std::vector<Item> items) : items_(std::move(items)) { }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = iid == IID_IUnknown ? this : nullptr;
        if (*out)
            AddRef();
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Next(ULONG count, PITEMID_CHILD* out, ULONG* fetched) override
    {
        // `fetched` may be left out only when at most one item is asked for, as the return value
        // then tells whether it came.
        if (!out || (count > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        // Each child becomes its own one-item list, which the caller must free. With three items
        // left, Next(2) gives two and S_OK; a second Next(2) gives one and S_FALSE.
        for (; n < count && at_ < items_.size(); ++n)
            out[n] = detail::Encode({items_[at_++]});
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        at_ = std::min<std::size_t>(items_.size(), at_ + count);
        return at_ < items_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumIDList** out) override
    {
        if (!out)
            return E_POINTER;
        // The copy has its own items and a reference count of one, and goes on from the current
        // position instead of the start.
        auto* copy = new EnumItems(items_);
        copy->at_ = at_;
        *out = copy;
        return S_OK;
    }

private:
    ~EnumItems() = default;
    std::vector<Item> items_;
    std::size_t at_ = 0;
    std::atomic<ULONG> refs_ {1};
};

// Splits a path into its parts; "." and ".." are refused.
bool Parts(const std::string& path, std::vector<std::string>* parts)
{
    // A leading slash is stepped over and empty parts are dropped, so "/a//b/" gives "a" and "b".
    // `parts` is appended to and may be partly filled on failure.
    for (std::size_t at = path.empty() || path[0] != '/' ? 0 : 1; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        std::string part = path.substr(at, slash - at);
        if (part == "." || part == "..")
            return false;
        if (!part.empty())
            parts->push_back(std::move(part));
        at = slash + 1;
    }
    return true;
}

// Appends the parts below the folder `items` names, looked up without following links: a link
// (or a file) can only be the last part.
HRESULT Walk(std::vector<Item> items, const std::vector<std::string>& parts, std::size_t from, std::vector<Item>* out)
{
    for (std::size_t i = from; i < parts.size(); ++i) {
        // Opening again from the drive each time means the part just added must still be a real
        // directory before anything is looked up in it.
        const int fd = OpenFolder(items);
        if (fd < 0)
            return HRESULT_FILE_NOT_FOUND;
        struct stat st { };
        const bool found = ::fstatat(fd, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        ::close(fd);
        if (!found)
            return HRESULT_FILE_NOT_FOUND;
        const bool folder = S_ISDIR(st.st_mode);
        if (!folder && i + 1 != parts.size())
            return HRESULT_FILE_NOT_FOUND;  // through a file or a link
        items.push_back(Item {folder ? SHELL_KIND_FOLDER : SHELL_KIND_FILE, parts[i]});
    }
    *out = std::move(items);
    return S_OK;
}

// The absolute items of a file-system path: the deepest drive that holds it, then its parts.
HRESULT ItemsOfPath(const std::string& path, std::vector<Item>* out)
{
    std::vector<std::string> parts;
    if (path.empty() || path[0] != '/' || !Parts(path, &parts))
        return E_INVALIDARG;
    std::size_t used = 0;
    std::string drive = "/";
    for (const auto& d : Drives()) {
        if (d.mountPoint == "/")
            continue;
        std::string joined;
        // Compares whole parts, so the drive "/mnt/usb" holds "/mnt/usb/a" but not "/mnt/usb2".
        // The match using the most parts wins: with drives "/mnt" and "/mnt/usb", the path
        // "/mnt/usb/a" ends with `used` at 2 and leaves only "a" for Walk.
        for (std::size_t n = 0; n < parts.size() && joined.size() < d.mountPoint.size(); ++n) {
            joined += "/" + parts[n];
            if (joined == d.mountPoint && n + 1 >= used) {
                used = n + 1;
                drive = d.mountPoint;
            }
        }
    }
    struct stat st { };
    // Walk does not look at the drive when no parts remain, so a missing mount point has to be
    // caught here.
    if (::stat(drive.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return HRESULT_FILE_NOT_FOUND;
    return Walk({Item {SHELL_KIND_COMPUTER, ""}, Item {SHELL_KIND_DRIVE, drive}}, parts, used, out);
}

// Serves each level of the tree, told apart by `where_`: empty is the desktop, one item is the
// computer or a special folder, two or more are a drive or a folder in it. `where_` does not
// change after construction, and no descriptor is kept open, so each call that needs the disk
// opens the directory anew and may find it gone.
class NamespaceFolder final : public IShellFolder {
public:
    explicit NamespaceFolder(std::vector<Item> where) : where_(std::move(where)) { }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = (iid == IID_IUnknown || iid == IID_IShellFolder) ? this : nullptr;
        if (*out)
            AddRef();
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    // Returns a list relative to this folder. Text starting with "/" is resolved from the root and
    // must land at or below this folder; other names work only from a drive or a folder in it.
    // `attributes` goes in as the bits the caller wants and comes out reduced to those the item
    // has.
    HRESULT ParseDisplayName(HWND, void*, LPCSTR name, ULONG* eaten, PIDLIST_ABSOLUTE* out, ULONG* attributes) override
    {
        if (!name || !out)
            return E_INVALIDARG;
        *out = nullptr;
        std::vector<Item> items;
        const std::string text = name;
        if (text == kComputerParsingName) {
            items = {Item {SHELL_KIND_COMPUTER, ""}};
        } else {
            // Below a file-system folder a relative name is walked from that folder, so a
            // mount point inside it stays one of its folders.
            if (!text.empty() && text[0] != '/') {
                std::vector<std::string> parts;
                if (where_.size() < 2 || !Parts(text, &parts))
                    return E_INVALIDARG;
                if (const HRESULT hr = Walk(where_, parts, 0, &items); FAILED(hr))
                    return hr;
            } else if (const HRESULT hr = ItemsOfPath(text, &items); FAILED(hr)) {
                return hr;
            }
        }
        // The desktop has no items, so each result passes there. For the folder "/home" on drive
        // "/", the path "/home/a" leaves the single item "a", while "/etc" is refused.
        if (items.size() < where_.size()
            || !std::equal(where_.begin(), where_.end(), items.begin(),
                [](const Item& a, const Item& b) { return a.kind == b.kind && a.name == b.name; }))
            return E_INVALIDARG;  // not below this folder
        const std::vector<Item> relative(items.begin() + static_cast<std::ptrdiff_t>(where_.size()), items.end());
        if (attributes)
            *attributes &= AttributesOf(items);
        if (eaten)
            *eaten = static_cast<ULONG>(text.size());
        *out = detail::Encode(relative);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT EnumObjects(HWND, DWORD flags, IEnumIDList** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::vector<Item> children;
        if (where_.empty()) {
            if (flags & SHCONTF_FOLDERS)
                children.push_back(Item {SHELL_KIND_COMPUTER, ""});
        } else if (where_.size() == 1 && where_[0].kind == SHELL_KIND_COMPUTER) {
            if (flags & SHCONTF_FOLDERS)
                for (const auto& d : Drives())
                    children.push_back(Item {SHELL_KIND_DRIVE, d.mountPoint});
        } else if (where_.size() == 1) {
            // Special folders have no content.
        } else {
            const int fd = OpenFolder(where_);
            if (fd < 0)
                return HRESULT_FILE_NOT_FOUND;
            // On success fdopendir takes over the descriptor and closedir closes it; only on
            // failure must it be closed here.
            DIR* dir = ::fdopendir(fd);
            if (!dir) {
                ::close(fd);
                return E_FAIL;
            }
            while (dirent* e = ::readdir(dir)) {
                const std::string name = e->d_name;
                if (name == "." || name == "..")
                    continue;
                if (Hidden(name) && !(flags & SHCONTF_INCLUDEHIDDEN))
                    continue;
                struct stat st { };
                // Looked up in the open directory without following links, so the kind matches
                // what Walk finds for the same name. An entry removed since readdir is left out.
                if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                const bool folder = S_ISDIR(st.st_mode);
                if ((folder && (flags & SHCONTF_FOLDERS)) || (!folder && (flags & SHCONTF_NONFOLDERS)))
                    children.push_back(Item {folder ? SHELL_KIND_FOLDER : SHELL_KIND_FILE, name});
            }
            ::closedir(dir);
            // readdir promises no order. Folders come first, then names compare byte by byte, so
            // "B" precedes "a".
            std::sort(children.begin(), children.end(), [](const Item& a, const Item& b) {
                return KindOrder(a.kind) != KindOrder(b.kind) ? KindOrder(a.kind) < KindOrder(b.kind) : a.name < b.name;
            });
        }
        *out = new EnumItems(std::move(children));
        return S_OK;
    }

    // The new folder's place is this one plus `pidl`. An empty result is refused, so the desktop
    // cannot be reached this way and SHBindToParent treats it separately.
    HRESULT BindToObject(PCUIDLIST_RELATIVE pidl, void*, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::vector<Item> items;
        if (!Absolute(pidl, &items) || items.empty())
            return E_INVALIDARG;
        const BYTE kind = items.back().kind;
        if (kind == SHELL_KIND_FILE)
            return E_INVALIDARG;  // files and links are not entered
        // Opened and closed at once, so that a missing folder is reported now and not at the first
        // listing. The computer and special items have nothing on disk to test.
        if (items.size() >= 2) {
            const int fd = OpenFolder(items);
            if (fd < 0)
                return HRESULT_FILE_NOT_FOUND;
            ::close(fd);
        }
        auto* folder = new NamespaceFolder(std::move(items));
        // The object is born with one reference and QueryInterface adds one for the caller.
        // Dropping the first leaves the caller as sole owner, or deletes the object if the
        // interface is not supported.
        const HRESULT hr = folder->QueryInterface(iid, out);
        folder->Release();
        return hr;
    }

    // Compares item by item, by kind rank and then by name bytes; if one list is the start of the
    // other, the shorter comes first. The disk is not consulted.
    HRESULT CompareIDs(LPARAM, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) override
    {
        std::vector<Item> x, y;
        if (!detail::Decode(a, &x) || !detail::Decode(b, &y))
            return E_INVALIDARG;
        for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            int c = KindOrder(x[i].kind) - KindOrder(y[i].kind);
            if (c == 0)
                c = x[i].name.compare(y[i].name);
            // The order travels in the low 16 bits so that the HRESULT stays a success code: -1
            // becomes 0x0000FFFF, which the caller reads back as a signed 16-bit value.
            if (c != 0)
                return static_cast<HRESULT>(static_cast<std::uint16_t>(c < 0 ? -1 : 1));
        }
        const int c = x.size() == y.size() ? 0 : x.size() < y.size() ? -1 : 1;
        return static_cast<HRESULT>(static_cast<std::uint16_t>(c));
    }

    HRESULT GetAttributesOf(UINT count, PCUITEMID_CHILD* items, SFGAOF* attributes) override
    {
        if (!attributes || (count && !items))
            return E_INVALIDARG;
        if (count == 0) {
            *attributes &= AttributesOf(where_);
            return S_OK;
        }
        // The mask shrinks with each item, so the bits left at the end are those that all items
        // share.
        for (UINT i = 0; i < count; ++i) {
            std::vector<Item> full;
            if (!Absolute(items[i], &full))
                return E_INVALIDARG;
            *attributes &= AttributesOf(full);
        }
        return S_OK;
    }

    HRESULT GetDisplayNameOf(PCUITEMID_CHILD pidl, DWORD flags, STRRET* out) override
    {
        if (!out)
            return E_POINTER;
        std::vector<Item> full;
        if (!Absolute(pidl, &full))
            return E_INVALIDARG;
        // Despite the tag, the text is a char string. The receiver has to free it, which
        // StrRetToString does.
        out->uType = STRRET_WSTR;
        out->pOleStr = Duplicate(DisplayName(full, flags));
        return out->pOleStr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT GetUIObjectOf(HWND, UINT count, PCUITEMID_CHILD* items, REFIID iid, UINT*, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (count != 1 || !items)
            return E_INVALIDARG;
        if (!(iid == IID_IExtractIconA))
            return E_NOINTERFACE;
        std::vector<Item> full;
        if (!Absolute(items[0], &full))
            return E_INVALIDARG;
        return detail::CreateExtractIcon(full, AttributesOf(full), out);
    }

private:
    ~NamespaceFolder() = default;

    // This folder's items followed by a relative list, checked against the hierarchy.
    bool Absolute(PCUIDLIST_RELATIVE pidl, std::vector<Item>* out) const
    {
        std::vector<Item> relative;
        if (!detail::Decode(pidl, &relative))
            return false;
        *out = where_;
        out->insert(out->end(), relative.begin(), relative.end());
        // Tests the order of kinds, not whether the items exist. This stops a list from going on
        // below a file or a special item.
        return WellFormed(*out);
    }

    std::vector<Item> where_;
    std::atomic<ULONG> refs_ {1};
};

// Only puts the path together, without testing that it exists. An empty string means the id is not
// known here.
std::string SpecialPath(int csidl)
{
    const std::string home = HomeFolder();
    auto env = [](const char* name, const std::string& fallback) {
        const char* v = std::getenv(name);
        // A relative value is ignored in favour of the fallback, since ItemsOfPath accepts only
        // absolute paths.
        return v && *v == '/' ? std::string(v) : fallback;
    };
    const std::string root = Platform::Paths::Root().string();
    auto under = [&](const char* rest) { return root == "/" ? std::string(rest) : root + rest; };
    switch (csidl) {
    case CSIDL_PERSONAL:
        return home + "/Documents";
    case CSIDL_DESKTOPDIRECTORY:
        return home + "/Desktop";
    case CSIDL_APPDATA:
        return env("XDG_CONFIG_HOME", home + "/.config");
    case CSIDL_LOCAL_APPDATA:
        return env("XDG_DATA_HOME", home + "/.local/share");
    case CSIDL_COMMON_APPDATA:
        return under("/var/lib");
    case CSIDL_WINDOWS:
        return root;
    case CSIDL_SYSTEM:
        return under("/usr/bin");
    case CSIDL_PROGRAM_FILES:
        return under("/opt");
    case CSIDL_PROFILE:
        return home;
    default:
        return {};
    }
}

}  // namespace

// An empty function brings back ReadMounts. Enumerators already handed out keep their old drives.
void SetMountSource(std::function<std::vector<Mount>()> source)
{
    std::lock_guard lock(gSourceMutex);
    gSource = std::move(source);
}

}  // namespace Platform::Shell

using namespace Platform::Shell;
using Platform::Shell::detail::Item;

// Each call makes a new object with one reference, which the caller must release.
HRESULT SHGetDesktopFolder(IShellFolder** out)
{
    if (!out)
        return E_POINTER;
    *out = new NamespaceFolder({});
    return S_OK;
}

// Splits an absolute list into its parent folder and last item. `last` points into `pidl` itself,
// so it must not be freed and is valid only as long as that list.
HRESULT SHBindToParent(PCIDLIST_ABSOLUTE pidl, REFIID iid, void** out, PCUITEMID_CHILD* last)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::vector<Item> items;
    if (!detail::Decode(pidl, &items) || items.empty() || !WellFormed(items))
        return E_INVALIDARG;
    items.pop_back();
    IShellFolder* desktop = nullptr;
    SHGetDesktopFolder(&desktop);
    HRESULT hr;
    // A single item has the desktop as its parent, and BindToObject refuses an empty list, so the
    // desktop is asked directly.
    if (items.empty()) {
        hr = desktop->QueryInterface(iid, out);
    } else {
        PIDLIST_ABSOLUTE parent = detail::Encode(items);
        hr = desktop->BindToObject(parent, nullptr, iid, out);
        ILFree(parent);
    }
    desktop->Release();
    if (SUCCEEDED(hr) && last)
        *last = ILFindLastID(pidl);
    return hr;
}

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, PIDLIST_ABSOLUTE* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    std::vector<Item> items;
    switch (csidl & ~CSIDL_FLAG_CREATE) {
    case CSIDL_DESKTOP:
        break;
    case CSIDL_DRIVES:
        items = {Item {SHELL_KIND_COMPUTER, ""}};
        break;
    case CSIDL_CONTROLS:
        items = {Item {SHELL_KIND_SPECIAL, "controls"}};
        break;
    case CSIDL_PRINTERS:
        items = {Item {SHELL_KIND_SPECIAL, "printers"}};
        break;
    default: {
        const std::string path = SpecialPath(csidl & ~CSIDL_FLAG_CREATE);
        if (path.empty())
            return E_INVALIDARG;
        // The error is not reported here, because a folder that is still missing makes ItemsOfPath
        // fail next.
        if (csidl & CSIDL_FLAG_CREATE) {
            std::error_code ec;
            std::filesystem::create_directories(path, ec);
        }
        if (const HRESULT hr = ItemsOfPath(path, &items); FAILED(hr))
            return hr;
    }
    }
    *out = detail::Encode(items);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// `path` needs room for MAX_PATH bytes. Ids such as CSIDL_DRIVES, which have a location but no
// path, give FALSE.
BOOL SHGetSpecialFolderPath(HWND owner, LPSTR path, int csidl, BOOL create)
{
    if (!path)
        return FALSE;
    PIDLIST_ABSOLUTE pidl = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(owner, csidl | (create ? CSIDL_FLAG_CREATE : 0), &pidl)))
        return FALSE;
    const BOOL ok = SHGetPathFromIDList(pidl, path);
    ILFree(pidl);
    return ok;
}

// Works from the list alone, so a path is returned even for a file that no longer exists.
bool SHGetPathFromIDList(PCIDLIST_ABSOLUTE pidl, std::string* path)
{
    std::vector<Item> items;
    if (!path || !detail::Decode(pidl, &items) || !WellFormed(items) || items.size() < 2)
        return false;
    *path = FsPath(items);
    return true;
}

BOOL SHGetPathFromIDList(PCIDLIST_ABSOLUTE pidl, LPSTR path)
{
    std::string p;
    // A path of MAX_PATH bytes or more leaves no room for the terminator and is refused, not cut.
    if (!path || !SHGetPathFromIDList(pidl, &p) || p.size() >= static_cast<std::size_t>(MAX_PATH)) {
        if (path)
            path[0] = '\0';
        return FALSE;
    }
    std::memcpy(path, p.c_str(), p.size() + 1);
    return TRUE;
}

// Parses from the desktop, so absolute paths and the computer's parsing name are accepted. `query`
// selects the attributes to test; on failure `attributes` becomes 0.
HRESULT SHParseDisplayName(LPCSTR name, void*, PIDLIST_ABSOLUTE* out, SFGAOF query, SFGAOF* attributes)
{
    IShellFolder* desktop = nullptr;
    SHGetDesktopFolder(&desktop);
    SFGAOF a = query;
    const HRESULT hr = desktop->ParseDisplayName(nullptr, nullptr, name, nullptr, out, &a);
    desktop->Release();
    if (attributes)
        *attributes = SUCCEEDED(hr) ? a : 0;
    return hr;
}

// The path has to exist, since parsing looks up its parts. The caller frees the list with ILFree.
PIDLIST_ABSOLUTE ILCreateFromPath(LPCSTR path)
{
    PIDLIST_ABSOLUTE out = nullptr;
    return SUCCEEDED(SHParseDisplayName(path, nullptr, &out, 0, nullptr)) ? out : nullptr;
}

UINT GetDriveType(LPCSTR root)
{
    if (!root)
        return DRIVE_NO_ROOT_DIR;
    // A path that names no place on the file system cannot be told at all.
    if (root[0] != '/')
        return DRIVE_UNKNOWN;
    std::string point = root;
    // "/mnt/usb/" is trimmed to match the drive "/mnt/usb", and "/" itself survives. A folder
    // below a mount point matches no drive and gives DRIVE_NO_ROOT_DIR.
    while (point.size() > 1 && point.back() == '/')
        point.pop_back();
    for (const auto& d : Drives())
        if (d.mountPoint == point)
            return d.type;
    return DRIVE_NO_ROOT_DIR;
}

// Uses up `str`, as StrRetToString frees an allocated text. Longer text is cut: "Computer" with a
// size of 4 leaves "Com" and the terminator.
HRESULT StrRetToBuf(STRRET* str, PCUITEMID_CHILD pidl, LPSTR buffer, UINT size)
{
    if (!str || !buffer || size == 0)
        return E_INVALIDARG;
    const std::string text = StrRetToString(str, pidl);
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return S_OK;
}

std::string StrRetToString(STRRET* str, PCUITEMID_CHILD pidl)
{
    if (!str)
        return {};
    std::string out;
    switch (str->uType) {
    case STRRET_WSTR:
        if (str->pOleStr)
            out = str->pOleStr;
        CoTaskMemFree(str->pOleStr);
        // Cleared so that converting the same STRRET again gives an empty string instead of a
        // second free.
        str->pOleStr = nullptr;
        break;
    case STRRET_CSTR:
        out.assign(str->cStr, strnlen(str->cStr, sizeof str->cStr));
        break;
    case STRRET_OFFSET:
        // The text lies inside the item, `uOffset` bytes from its start. Offset and length are
        // both held within `cb`, since a name in an item has no terminator.
        if (pidl && str->uOffset < pidl->mkid.cb) {
            const char* at = reinterpret_cast<const char*>(pidl) + str->uOffset;
            out.assign(at, strnlen(at, pidl->mkid.cb - str->uOffset));
        }
        break;
    default:
        break;
    }
    return out;
}
