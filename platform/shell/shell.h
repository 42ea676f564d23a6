// The shell namespace over the file system, with the calling conventions of the Windows shell:
// the desktop, the computer folder whose drives are the machine's mount points, folders and
// files below them. Item identifier lists are our own: a run of items, each a 16-bit size
// (counting itself), a kind byte and the item's name bytes (any bytes but '/' and NUL; a drive
// carries its mount point), ended by a zero size. Names are file-name bytes; display names are
// UTF-8 with invalid bytes shown as U+FFFD, parsing names are the exact path bytes.
// A symbolic link is listed as a file with SFGAO_LINK and never entered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/devices/devices.h"
#include "platform/ui/ui.h"

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT HRESULT_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002);
constexpr HRESULT HRESULT_ACCESS_DENIED = static_cast<HRESULT>(0x80070005);
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

#pragma pack(push, 1)
struct SHITEMID {
    std::uint16_t cb;
    BYTE abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
#pragma pack(pop)
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;
using PITEMID_CHILD = ITEMIDLIST*;
using PCUITEMID_CHILD = const ITEMIDLIST*;
using PCUIDLIST_RELATIVE = const ITEMIDLIST*;

// Kind bytes of the items.
constexpr BYTE SHELL_KIND_COMPUTER = 0x1F;
constexpr BYTE SHELL_KIND_SPECIAL = 0x2E;  // control panel, printers: no content
constexpr BYTE SHELL_KIND_DRIVE = 0x2F;
constexpr BYTE SHELL_KIND_FOLDER = 0x31;
constexpr BYTE SHELL_KIND_FILE = 0x32;

// Id lists: allocated with the shell allocator (CoTaskMemAlloc), freed with ILFree.
UINT ILGetSize(PCUIDLIST_RELATIVE pidl);  // bytes, with the ending zero
PIDLIST_ABSOLUTE ILClone(PCUIDLIST_RELATIVE pidl);
PIDLIST_ABSOLUTE ILCombine(PCIDLIST_ABSOLUTE parent, PCUIDLIST_RELATIVE child);
void ILFree(LPITEMIDLIST pidl);
BOOL ILIsEqual(PCIDLIST_ABSOLUTE a, PCIDLIST_ABSOLUTE b);
BOOL ILIsEmpty(PCUIDLIST_RELATIVE pidl);
LPITEMIDLIST ILGetNext(PCUIDLIST_RELATIVE pidl);  // null at the end
LPITEMIDLIST ILFindLastID(PCUIDLIST_RELATIVE pidl);
BOOL ILRemoveLastID(LPITEMIDLIST pidl);
// Checks a list received from elsewhere against the bytes it may use: every size at least 3 and
// inside the buffer, known kinds, names without '/' or NUL and not "." or "..".
bool ILIsValid(const void* data, std::size_t size);

void* CoTaskMemAlloc(std::size_t bytes);
void* CoTaskMemRealloc(void* block, std::size_t bytes);
void CoTaskMemFree(void* block);

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    BYTE Data4[8];
};
using REFIID = const GUID&;
inline bool operator==(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && std::equal(a.Data4, a.Data4 + 8, b.Data4);
}
// A constant of each unit (internal linkage), so that it never meets the picture layer's own.
constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
extern const GUID IID_IShellFolder;
extern const GUID IID_IMalloc;
extern const GUID IID_IExtractIconA;

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

class IMalloc : public IUnknown {
public:
    virtual void* Alloc(std::size_t bytes) = 0;
    virtual void* Realloc(void* block, std::size_t bytes) = 0;
    virtual void Free(void* block) = 0;
    virtual std::size_t GetSize(void* block) = 0;
    virtual int DidAlloc(void* block) = 0;
    virtual void HeapMinimize() = 0;

protected:
    ~IMalloc() = default;
};
HRESULT SHGetMalloc(IMalloc** out);

constexpr UINT STRRET_WSTR = 0;  // pOleStr: UTF-8 from the shell allocator
constexpr UINT STRRET_OFFSET = 1;
constexpr UINT STRRET_CSTR = 2;
struct STRRET {
    UINT uType = STRRET_WSTR;
    union {
        char* pOleStr;
        UINT uOffset;
        char cStr[260];
    };
    STRRET() : pOleStr(nullptr) { }
};
// Copies the text out (cut to the buffer, always ended) and frees what the STRRET held.
HRESULT StrRetToBuf(STRRET* str, PCUITEMID_CHILD pidl, LPSTR buffer, UINT size);
std::string StrRetToString(STRRET* str, PCUITEMID_CHILD pidl);

constexpr DWORD SHCONTF_FOLDERS = 0x0020;
constexpr DWORD SHCONTF_NONFOLDERS = 0x0040;
constexpr DWORD SHCONTF_INCLUDEHIDDEN = 0x0080;

constexpr DWORD SHGDN_NORMAL = 0x0000;
constexpr DWORD SHGDN_INFOLDER = 0x0001;
constexpr DWORD SHGDN_FOREDITING = 0x1000;
constexpr DWORD SHGDN_FORADDRESSBAR = 0x4000;
constexpr DWORD SHGDN_FORPARSING = 0x8000;

using SFGAOF = ULONG;
constexpr SFGAOF SFGAO_CANRENAME = 0x00000010;
constexpr SFGAOF SFGAO_LINK = 0x00010000;
constexpr SFGAOF SFGAO_READONLY = 0x00040000;
constexpr SFGAOF SFGAO_HIDDEN = 0x00080000;
constexpr SFGAOF SFGAO_STREAM = 0x00400000;
constexpr SFGAOF SFGAO_REMOVABLE = 0x02000000;
constexpr SFGAOF SFGAO_FILESYSANCESTOR = 0x10000000;
constexpr SFGAOF SFGAO_FOLDER = 0x20000000;
constexpr SFGAOF SFGAO_FILESYSTEM = 0x40000000;
constexpr SFGAOF SFGAO_HASSUBFOLDER = 0x80000000;

class IEnumIDList : public IUnknown {
public:
    virtual HRESULT Next(ULONG count, PITEMID_CHILD* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumIDList** out) = 0;

protected:
    ~IEnumIDList() = default;
};

// The icon of one item: its location (a file name and an index) and the icons at that place.
class IExtractIconA : public IUnknown {
public:
    // `location` gets at most `size` bytes, ended; `flags` may be null.
    virtual HRESULT GetIconLocation(UINT flags, LPSTR location, UINT size, int* index, UINT* outFlags) = 0;
    // `iconSize`: the large size in the low word, the small in the high word; either icon pointer
    // may be null. The caller destroys the icons it gets.
    virtual HRESULT Extract(LPCSTR location, UINT index, HICON* large, HICON* small, UINT iconSize) = 0;

protected:
    ~IExtractIconA() = default;
};

class IShellFolder : public IUnknown {
public:
    // The id list (relative to this folder) of a path below it; the desktop parses absolute
    // paths. `eaten` and `attributes` may be null.
    virtual HRESULT ParseDisplayName(
        HWND owner, void* bindContext, LPCSTR name, ULONG* eaten, PIDLIST_ABSOLUTE* out, ULONG* attributes)
        = 0;
    virtual HRESULT EnumObjects(HWND owner, DWORD flags, IEnumIDList** out) = 0;
    virtual HRESULT BindToObject(PCUIDLIST_RELATIVE pidl, void* bindContext, REFIID iid, void** out) = 0;
    // LOWORD of the answer: negative (as a short), 0 or positive; folders before files.
    virtual HRESULT CompareIDs(LPARAM column, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) = 0;
    // ANDs `*attributes` with what every one of the items has.
    virtual HRESULT GetAttributesOf(UINT count, PCUITEMID_CHILD* items, SFGAOF* attributes) = 0;
    virtual HRESULT GetDisplayNameOf(PCUITEMID_CHILD pidl, DWORD flags, STRRET* out) = 0;
    // An object for the items; IID_IExtractIconA for one item gives its icon among the system
    // images the layer draws.
    virtual HRESULT GetUIObjectOf(
        HWND owner, UINT count, PCUITEMID_CHILD* items, REFIID iid, UINT* reserved, void** out)
        = 0;

protected:
    ~IShellFolder() = default;
};
HRESULT SHGetDesktopFolder(IShellFolder** out);
// The folder that holds the last item of `pidl`, and that item.
HRESULT SHBindToParent(PCIDLIST_ABSOLUTE pidl, REFIID iid, void** out, PCUITEMID_CHILD* last);

constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_CONTROLS = 0x0003;
constexpr int CSIDL_PRINTERS = 0x0004;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_DRIVES = 0x0011;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_WINDOWS = 0x0024;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_PROFILE = 0x0028;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
HRESULT SHGetSpecialFolderLocation(HWND owner, int csidl, PIDLIST_ABSOLUTE* out);
BOOL SHGetSpecialFolderPath(HWND owner, LPSTR path, int csidl, BOOL create);  // `path`: MAX_PATH bytes
// The file-system path of an absolute list (a drive, folder or file); FALSE for the desktop,
// the computer and other items without one.
BOOL SHGetPathFromIDList(PCIDLIST_ABSOLUTE pidl, LPSTR path);  // `path`: MAX_PATH bytes
bool SHGetPathFromIDList(PCIDLIST_ABSOLUTE pidl, std::string* path);
HRESULT SHParseDisplayName(LPCSTR name, void* bindContext, PIDLIST_ABSOLUTE* out, SFGAOF query, SFGAOF* attributes);
PIDLIST_ABSOLUTE ILCreateFromPath(LPCSTR path);

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
// The kind of the drive (mount point) `root` names exactly; DRIVE_NO_ROOT_DIR for another absolute
// path, DRIVE_UNKNOWN for an empty or relative one.
UINT GetDriveType(LPCSTR root);

constexpr int MAX_PATH = 260;
struct SHFILEINFO {
    HICON hIcon = nullptr;
    int iIcon = 0;
    DWORD dwAttributes = 0;
    char szDisplayName[MAX_PATH] = {};
    char szTypeName[80] = {};
};
constexpr UINT SHGFI_LARGEICON = 0x000000000;
constexpr UINT SHGFI_SMALLICON = 0x000000001;
constexpr UINT SHGFI_OPENICON = 0x000000002;
constexpr UINT SHGFI_PIDL = 0x000000008;
constexpr UINT SHGFI_USEFILEATTRIBUTES = 0x000000010;
constexpr UINT SHGFI_ICON = 0x000000100;
constexpr UINT SHGFI_DISPLAYNAME = 0x000000200;
constexpr UINT SHGFI_TYPENAME = 0x000000400;
constexpr UINT SHGFI_ATTRIBUTES = 0x000000800;
constexpr UINT SHGFI_SYSICONINDEX = 0x000004000;
// `path` is a path, or an absolute id list with SHGFI_PIDL. With SHGFI_SYSICONINDEX the answer
// is the system image list (small or large), else nonzero on success.
DWORD_PTR SHGetFileInfo(LPCSTR path, DWORD fileAttributes, SHFILEINFO* info, UINT size, UINT flags);

namespace Platform::Shell {

// The mounts the computer folder shows as drives (fixed, removable and network mounts, and "/"
// always); tests put their own in place. Null restores the machine's.
void SetMountSource(std::function<std::vector<Platform::Devices::Mount>()> source);

// Indexes of the system image list, drawn by the layer.
enum SystemIcon : int {
    File = 0,
    Folder,
    FolderOpen,
    DriveFixed,
    DriveRemovable,
    DriveRemote,
    DriveCdrom,
    Computer,
    Desktop,
    Link,
    SystemIconCount
};

}  // namespace Platform::Shell
