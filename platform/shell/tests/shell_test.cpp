// The shell namespace over a temporary tree: enumeration with folder, file and hidden flags,
// display and parsing names, attributes, links listed but never entered, a name that is not
// UTF-8, a mount shown as a drive, special folders, file icons, and refused id lists.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/shell/shell.h"
#include "platform/shell/shell_internal.h"

namespace fs = std::filesystem;

namespace {

// Drops one reference when the pointer goes out of scope. A plain delete would not compile, since
// IUnknown's destructor is protected, and the object's lifetime belongs to its count.
struct Releaser {
    void operator()(IUnknown* p) const
    {
        if (p)
            p->Release();
    }
};
// Takes over a reference the caller already has and adds none, so it must be given a pointer fresh
// from an out parameter, and only once.
template <class T>
using Ref = std::unique_ptr<T, Releaser>;

// StrRetToString also frees the text the STRRET holds, so the STRRET must not be read again
// afterwards.
std::string NameOf(IShellFolder* folder, PCUITEMID_CHILD item, DWORD flags)
{
    STRRET s;
    EXPECT_EQ(folder->GetDisplayNameOf(item, flags, &s), S_OK);
    return StrRetToString(&s, item);
}

// Builds a small tree under /tmp, replaces the machine's mounts with a made-up table and opens the
// tree as a shell folder. The tests then work through folder_, whose items are relative to the
// tree, or through absolute lists that start at desktop_; rootIdl_ joins the two.
class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/shell-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ + "/docs");
        fs::create_directories(root_ + "/.hiddendir");
        fs::create_directories(root_ + "/mnt");
        std::ofstream(root_ + "/docs/a.txt") << "a";
        std::ofstream(root_ + "/.hidden") << "h";
        // The bytes 0xff and 0xfe never occur in UTF-8, so this name tells exact parsing names
        // apart from display names.
        std::ofstream(root_ + "/bad\xff\xfe") << "b";
        std::ofstream(root_ + "/zeta.bin") << "z";
        std::ofstream(root_ + "/mnt/inner.txt") << "i";
        ::chmod((root_ + "/zeta.bin").c_str(), 0444);
        // The link points at a directory on purpose: it must still be listed as a file and not as
        // a folder.
        fs::create_directory_symlink(root_ + "/docs", root_ + "/link");
        // Three mountinfo rows: "/" on 8:1, the tree's mnt on 8:17 and /proc on 0:5. The callback
        // below makes minor 17 removable and major 0 no block device, so the computer shows a
        // fixed drive, a removable one and nothing for /proc.
        const std::string info = "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                 "36 20 8:17 / "
            + root_
            + "/mnt rw,relatime - vfat /dev/sdb1 rw\n"
              "37 20 0:5 / /proc rw - proc proc rw\n";
        // The source is called again after SetUp has returned, so the text is captured by copy. It
        // must be in place before any path is parsed, because the mounts decide which drive item a
        // path goes through.
        Platform::Shell::SetMountSource([info] {
            return Platform::Devices::ParseMountInfo(info, [](unsigned major, unsigned minor, const std::string&) {
                Platform::Devices::BlockDeviceInfo d;
                d.isBlockDevice = major != 0;
                d.removable = minor == 17;
                return d;
            });
        });
        IShellFolder* desktop = nullptr;
        ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
        desktop_.reset(desktop);
        ASSERT_EQ(SHParseDisplayName(root_.c_str(), nullptr, &rootIdl_, 0, nullptr), S_OK);
        IShellFolder* folder = nullptr;
        ASSERT_EQ(desktop_->BindToObject(rootIdl_, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)), S_OK);
        folder_.reset(folder);
    }
    void TearDown() override
    {
        // The folders are released before the mounts are put back and the tree is removed, so no
        // shell object outlives what it was opened on.
        folder_.reset();
        desktop_.reset();
        ILFree(rootIdl_);
        Platform::Shell::SetMountSource(nullptr);
        // With an error code, remove_all reports a leftover file through it instead of throwing
        // out of TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Returns the names in the order of the enumeration, so comparing with a list checks the
    // sorting too. The default flags give the exact name bytes within the folder.
    std::vector<std::string> Names(
        IShellFolder* folder, DWORD flags, DWORD nameFlags = SHGDN_INFOLDER | SHGDN_FORPARSING)
    {
        IEnumIDList* raw = nullptr;
        EXPECT_EQ(folder->EnumObjects(nullptr, flags, &raw), S_OK);
        Ref<IEnumIDList> e(raw);
        std::vector<std::string> out;
        PITEMID_CHILD item = nullptr;
        ULONG got = 0;
        // Takes one item per call and stops at the first answer other than S_OK, which includes
        // the S_FALSE of an exhausted enumeration. The caller owns each item it gets and frees it.
        while (e && e->Next(1, &item, &got) == S_OK && got == 1) {
            out.push_back(NameOf(folder, item, nameFlags));
            ILFree(item);
        }
        return out;
    }
    // The list is relative to folder_ and belongs to the caller, who frees it with ILFree. A
    // failed parse is recorded as a test failure here, but the caller still has to check for null.
    PITEMID_CHILD Child(const std::string& name)
    {
        PIDLIST_ABSOLUTE out = nullptr;
        EXPECT_EQ(folder_->ParseDisplayName(nullptr, nullptr, name.c_str(), nullptr, &out, nullptr), S_OK) << name;
        return out;
    }

    std::string root_;
    Ref<IShellFolder> desktop_, folder_;
    PIDLIST_ABSOLUTE rootIdl_ = nullptr;
};

TEST_F(Shell, EnumerationFollowsTheFolderFileAndHiddenFlags)
{
    // Without SHCONTF_INCLUDEHIDDEN the names with a leading dot drop out. With both kinds asked
    // for, all folders come before the files, each group in byte order, where '.' (0x2E) precedes
    // the letters. Flags of 0 ask for neither kind and give nothing.
    struct Case {
        DWORD flags;
        std::vector<std::string> names;
    } cases[] = {
        {SHCONTF_FOLDERS, {"docs", "mnt"}},
        {SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, {".hiddendir", "docs", "mnt"}},
        {SHCONTF_NONFOLDERS, {"bad\xff\xfe", "link", "zeta.bin"}},
        {SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, {".hidden", "bad\xff\xfe", "link", "zeta.bin"}},
        {SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
            {".hiddendir", "docs", "mnt", ".hidden", "bad\xff\xfe", "link", "zeta.bin"}},
        {0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Names(folder_.get(), c.flags), c.names) << "flags " << c.flags;

    // The desktop holds the computer, the computer its drives: "/" and the mount.
    EXPECT_EQ(Names(desktop_.get(), SHCONTF_FOLDERS, SHGDN_NORMAL), std::vector<std::string> {"Computer"});
    PIDLIST_ABSOLUTE computer = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer), S_OK);
    IShellFolder* raw = nullptr;
    // An absolute list is relative to the desktop, so the desktop is the folder that can open it.
    ASSERT_EQ(desktop_->BindToObject(computer, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&raw)), S_OK);
    Ref<IShellFolder> drives(raw);
    EXPECT_EQ(Names(drives.get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, SHGDN_FORPARSING),
        (std::vector<std::string> {"/", root_ + "/mnt"}));
    // The shown name is the last part of the mount point with the whole of it in parentheses; "/"
    // has no last part and gets a fixed text.
    EXPECT_EQ(Names(drives.get(), SHCONTF_FOLDERS, SHGDN_NORMAL),
        (std::vector<std::string> {"File System (/)", "mnt (" + root_ + "/mnt)"}));
    ILFree(computer);
}

TEST_F(Shell, NamesAndAttributesOfEachKindOfItem)
{
    // Bits in neither column are not checked. docs holds only a.txt and still must report
    // SFGAO_HASSUBFOLDER, so the flag does not prove that a subfolder exists. In the shown name
    // each of the two invalid bytes becomes its own U+FFFD, the bytes EF BF BD.
    struct Case {
        std::string name;
        std::string shown;
        SFGAOF present;
        SFGAOF absent;
    } cases[] = {
        {"docs", "docs", SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER,
            SFGAO_LINK | SFGAO_HIDDEN | SFGAO_STREAM},
        {".hiddendir", ".hiddendir", SFGAO_FOLDER | SFGAO_HIDDEN, SFGAO_STREAM},
        {".hidden", ".hidden", SFGAO_STREAM | SFGAO_HIDDEN | SFGAO_FILESYSTEM, SFGAO_FOLDER},
        {"link", "link", SFGAO_LINK | SFGAO_FILESYSTEM, SFGAO_FOLDER | SFGAO_HASSUBFOLDER},
        {"bad\xff\xfe", "bad\xEF\xBF\xBD\xEF\xBF\xBD", SFGAO_STREAM, SFGAO_FOLDER | SFGAO_HIDDEN},
        {"zeta.bin", "zeta.bin", SFGAO_STREAM | SFGAO_READONLY, SFGAO_FOLDER},
    };
    for (const auto& c : cases) {
        PITEMID_CHILD item = Child(c.name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(NameOf(folder_.get(), item, SHGDN_NORMAL), c.shown) << c.name;
        EXPECT_EQ(NameOf(folder_.get(), item, SHGDN_INFOLDER | SHGDN_FORPARSING), c.name);
        const std::string full = NameOf(folder_.get(), item, SHGDN_FORPARSING);
        EXPECT_EQ(full, root_ + "/" + c.name);
        // GetAttributesOf only clears bits, so the mask has to start with all of them set;
        // starting from 0 the answer would be 0 for any item.
        SFGAOF a = ~0u;
        PCUITEMID_CHILD items[] = {item};
        ASSERT_EQ(folder_->GetAttributesOf(1, items, &a), S_OK);
        EXPECT_EQ(a & c.present, c.present) << c.name;
        EXPECT_EQ(a & c.absent, 0u) << c.name;

        // The parsing name leads back to the same list and the same path.
        PIDLIST_ABSOLUTE parsed = nullptr, expected = ILCombine(rootIdl_, item);
        // Parsing the full path from the desktop must give the same bytes as joining the tree's
        // list with the child item, so a place has one list however it was reached.
        ASSERT_EQ(SHParseDisplayName(full.c_str(), nullptr, &parsed, 0, nullptr), S_OK) << c.name;
        EXPECT_TRUE(ILIsEqual(parsed, expected)) << c.name;
        std::string path;
        EXPECT_TRUE(SHGetPathFromIDList(parsed, &path));
        EXPECT_EQ(path, full);
        ILFree(parsed);
        ILFree(expected);
        ILFree(item);
    }
}

TEST_F(Shell, ALinkIsNeverEnteredAndAMountIsADrive)
{
    PITEMID_CHILD link = Child("link");
    IShellFolder* raw = nullptr;
    // The item itself is well formed and listed, but a link counts as a file, and only folders can
    // be bound to.
    EXPECT_EQ(folder_->BindToObject(link, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&raw)), E_INVALIDARG);
    EXPECT_EQ(raw, nullptr);
    ILFree(link);
    PIDLIST_ABSOLUTE through = nullptr;
    // docs/a.txt exists and the file system would find it through the link; the not-found answer
    // shows that the parser stops at the link.
    EXPECT_EQ(
        SHParseDisplayName((root_ + "/link/a.txt").c_str(), nullptr, &through, 0, nullptr), HRESULT_FILE_NOT_FOUND);

    // A path below the mount goes through its drive item.
    PIDLIST_ABSOLUTE inner = ILCreateFromPath((root_ + "/mnt/inner.txt").c_str());
    ASSERT_NE(inner, nullptr);
    std::vector<Platform::Shell::detail::Item> items;
    ASSERT_TRUE(Platform::Shell::detail::Decode(inner, &items));
    // The three items are the computer, the drive and the file. The drive carries its whole mount
    // point, so the directories above mnt do not appear as folder items.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].kind, SHELL_KIND_DRIVE);
    EXPECT_EQ(items[1].name, root_ + "/mnt");
    // The closing slash is ignored when the mount point is compared. /proc is in the mount table
    // but is no drive, so it gets the same answer as a path that does not exist.
    EXPECT_EQ(GetDriveType((root_ + "/mnt/").c_str()), DRIVE_REMOVABLE);
    EXPECT_EQ(GetDriveType("/"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveType("/proc"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveType("/no/such/place"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveType(""), DRIVE_UNKNOWN);
    EXPECT_EQ(GetDriveType("relative/path"), DRIVE_UNKNOWN);
    SHFILEINFO info;
    PIDLIST_ABSOLUTE drive = ILClone(inner);
    // Cutting off inner.txt leaves a list that ends in the drive item. It is done on a clone
    // because the call changes the list in place.
    ILRemoveLastID(drive);
    // With SHGFI_PIDL the path argument is read as an id list, hence the cast. No image list is
    // asked for, so success is the plain value 1.
    EXPECT_EQ(SHGetFileInfo(reinterpret_cast<LPCSTR>(drive), 0, &info, sizeof info,
                  SHGFI_PIDL | SHGFI_ATTRIBUTES | SHGFI_TYPENAME | SHGFI_SMALLICON),
        1u);
    EXPECT_EQ(info.iIcon, Platform::Shell::DriveRemovable);
    EXPECT_EQ(info.dwAttributes & SFGAO_REMOVABLE, SFGAO_REMOVABLE);
    EXPECT_STREQ(info.szTypeName, "Removable Disk");
    ILFree(drive);
    ILFree(inner);
}

TEST_F(Shell, FileInfoGivesIconsOfTheSystemImageList)
{
    // The link gets the link icon and type although it leads to a folder, and "/" counts as a
    // drive and not as a folder.
    struct Case {
        std::string path;
        int icon;
        const char* type;
    } cases[] = {
        {root_ + "/docs", Platform::Shell::Folder, "File folder"},
        {root_ + "/zeta.bin", Platform::Shell::File, "File"},
        {root_ + "/link", Platform::Shell::Link, "Shortcut"},
        {"/", Platform::Shell::DriveFixed, "Local Disk"},
    };
    for (const auto& c : cases) {
        SHFILEINFO info;
        // With SHGFI_SYSICONINDEX the return value is the image list itself, here the one with
        // small images of 16 pixels. SHGFI_ICON adds an icon that belongs to the caller, so the
        // test destroys the icon but leaves the list alone.
        const auto list = reinterpret_cast<HIMAGELIST>(SHGetFileInfo(c.path.c_str(), 0, &info, sizeof info,
            SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_TYPENAME | SHGFI_ICON | SHGFI_DISPLAYNAME));
        ASSERT_NE(list, nullptr) << c.path;
        EXPECT_EQ(info.iIcon, c.icon) << c.path;
        EXPECT_STREQ(info.szTypeName, c.type);
        ASSERT_NE(info.hIcon, nullptr);
        DestroyIcon(info.hIcon);
        int cx = 0, cy = 0;
        ImageList_GetIconSize(list, &cx, &cy);
        EXPECT_EQ(cx, 16);
        // The list has one image for each SystemIcon value before SystemIconCount, File at 0 up to
        // Link at 9, so 10 in all.
        EXPECT_EQ(ImageList_GetImageCount(list), Platform::Shell::SystemIconCount);
    }
    SHFILEINFO info;
    EXPECT_EQ(SHGetFileInfo("/no/such/file", 0, &info, sizeof info, SHGFI_DISPLAYNAME), 0u);
    // SHGFI_USEFILEATTRIBUTES makes the answer come from the attributes passed in, so a path that
    // does not exist succeeds here and still gets a type name.
    EXPECT_NE(SHGetFileInfo("/no/such/dir", 0x10, &info, sizeof info, SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME), 0u);
    EXPECT_STREQ(info.szTypeName, "File folder");
}

TEST_F(Shell, SpecialFoldersAndComparison)
{
    const char* home = std::getenv("HOME");
    // The value is copied because the pointer from getenv may stop being valid once setenv changes
    // HOME.
    const std::string saved = home ? home : "";
    ::setenv("HOME", root_.c_str(), 1);
    char path[MAX_PATH];
    EXPECT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PROFILE, FALSE));
    EXPECT_EQ(std::string(path), root_);
    // The order matters: Documents does not exist yet, so the lookup fails without the create
    // flag, and the next call makes the directory.
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PERSONAL, FALSE));
    EXPECT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PERSONAL, TRUE));
    EXPECT_TRUE(fs::is_directory(root_ + "/Documents"));
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, CSIDL_DRIVES, FALSE));  // no path of its own
    ::setenv("HOME", saved.c_str(), 1);

    // Within this test the local type hides the fixture's method of the same name.
    struct Names {
        int csidl;
        const char* shown;
    } names[] = {{CSIDL_DESKTOP, "Desktop"}, {CSIDL_DRIVES, "Computer"}, {CSIDL_CONTROLS, "Control Panel"}};
    for (const auto& n : names) {
        PIDLIST_ABSOLUTE pidl = nullptr;
        ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, n.csidl, &pidl), S_OK);
        SHFILEINFO info;
        EXPECT_NE(
            SHGetFileInfo(reinterpret_cast<LPCSTR>(pidl), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_DISPLAYNAME), 0u);
        EXPECT_STREQ(info.szDisplayName, n.shown);
        ILFree(pidl);
    }

    // Folders sort before files, then by name bytes; equal lists compare 0.
    PITEMID_CHILD docs = Child("docs"), mnt = Child("mnt"), bad = Child("bad\xff\xfe"), zeta = Child("zeta.bin");
    // The result sits in the low 16 bits, which have to be read as signed: 0xFFFF becomes -1,
    // while the whole HRESULT would look positive.
    auto cmp = [&](PCUITEMID_CHILD a, PCUITEMID_CHILD b) {
        return static_cast<short>(folder_->CompareIDs(0, a, b) & 0xFFFF);
    };
    EXPECT_LT(cmp(docs, mnt), 0);
    // By name alone "bad" would come before "mnt"; the folder goes first because the kind is
    // compared before the name.
    EXPECT_LT(cmp(mnt, bad), 0);
    EXPECT_GT(cmp(zeta, bad), 0);
    EXPECT_EQ(cmp(zeta, zeta), 0);
    for (auto* p : {docs, mnt, bad, zeta})
        ILFree(p);
}

// Raw id lists: a size word, a kind byte, the name.
std::vector<BYTE> List(std::initializer_list<std::pair<BYTE, std::string>> items, bool end = true)
{
    std::vector<BYTE> out;
    for (const auto& [kind, name] : items) {
        // The size counts its own two bytes and the kind byte, so a folder "a" has size 4 and
        // becomes the bytes 4, 0, 0x31, 'a', low byte first.
        const auto cb = static_cast<std::uint16_t>(3 + name.size());
        out.push_back(static_cast<BYTE>(cb));
        out.push_back(static_cast<BYTE>(cb >> 8));
        out.push_back(kind);
        out.insert(out.end(), name.begin(), name.end());
    }
    // Leaving out the ending zero gives a list that runs to the edge of its buffer, for the "no
    // end" case.
    if (end)
        out.insert(out.end(), {0, 0});
    return out;
}

TEST_F(Shell, MalformedListsAndPathsAreRefused)
{
    // A size of 9 reaches beyond a buffer of 6 bytes, and a size of 2 leaves no room for the kind
    // byte. A byte such as 0xff is allowed in a name, and a drive must name an absolute path
    // without parent steps.
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        bool valid;
    } cases[] = {
        {"a good list", List({{SHELL_KIND_COMPUTER, ""}, {SHELL_KIND_DRIVE, "/"}, {SHELL_KIND_FILE, "\xff"}}), true},
        {"no end", List({{SHELL_KIND_FOLDER, "a"}}, false), false},
        {"a size past the buffer", {9, 0, SHELL_KIND_FOLDER, 'a', 0, 0}, false},
        {"a size under three", {2, 0, 0, 0}, false},
        {"an unknown kind", List({{0x77, "a"}}), false},
        {"a slash in a name", List({{SHELL_KIND_FOLDER, "a/b"}}), false},
        {"a parent step", List({{SHELL_KIND_FOLDER, ".."}}), false},
        {"a NUL in a name", List({{SHELL_KIND_FILE, std::string("a\0b", 3)}}), false},
        {"a relative drive", List({{SHELL_KIND_DRIVE, "mnt"}}), false},
        {"a drive with a parent step", List({{SHELL_KIND_DRIVE, "/a/../b"}}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ILIsValid(c.bytes.data(), c.bytes.size()), c.valid) << c.what;

    // Well-formed items in the wrong order are refused by the folders.
    const auto fileFirst = List({{SHELL_KIND_FILE, "x"}, {SHELL_KIND_FOLDER, "y"}});
    IShellFolder* raw = nullptr;
    // Each item would pass on its own, but a file has nothing below it, so no item may follow one.
    EXPECT_EQ(folder_->BindToObject(reinterpret_cast<PCUIDLIST_RELATIVE>(fileFirst.data()), nullptr, IID_IShellFolder,
                  reinterpret_cast<void**>(&raw)),
        E_INVALIDARG);
    // The name would climb out of the tree if it were pasted into a path, so the item is checked
    // even when only its name is asked for.
    const auto slash = List({{SHELL_KIND_FOLDER, "docs/../.."}});
    STRRET s;
    EXPECT_EQ(
        folder_->GetDisplayNameOf(reinterpret_cast<PCUITEMID_CHILD>(slash.data()), SHGDN_FORPARSING, &s), E_INVALIDARG);

    // A path with "." or ".." steps, or a relative one, is an invalid argument even where it would
    // lead to something real, as "/./docs" does. A well-spelled path that leads nowhere is not
    // found, and so is one that goes on below a file.
    struct Path {
        std::string path;
        HRESULT expected;
    } paths[] = {
        {root_ + "/../etc", E_INVALIDARG},
        {root_ + "/./docs", E_INVALIDARG},
        {"docs", E_INVALIDARG},  // the desktop takes absolute paths only
        {root_ + "/missing", HRESULT_FILE_NOT_FOUND},
        {root_ + "/zeta.bin/below", HRESULT_FILE_NOT_FOUND},
    };
    for (const auto& p : paths) {
        PIDLIST_ABSOLUTE out = nullptr;
        EXPECT_EQ(SHParseDisplayName(p.path.c_str(), nullptr, &out, 0, nullptr), p.expected) << p.path;
        EXPECT_EQ(out, nullptr);
    }
    // Below a folder, relative names are taken from it.
    PITEMID_CHILD a = nullptr;
    EXPECT_EQ(folder_->ParseDisplayName(nullptr, nullptr, "docs/a.txt", nullptr, &a, nullptr), S_OK);
    // The items are "docs" with 3 + 4 bytes and "a.txt" with 3 + 5, and the ending zero adds 2,
    // which makes 17.
    EXPECT_EQ(ILGetSize(a), 3u + 4u + 3u + 5u + 2u);
    ILFree(a);
}

}  // namespace
