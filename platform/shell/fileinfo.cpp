// SHGetFileInfo and the system image lists, whose icons the layer draws itself.
#include <sys/stat.h>

#include <cstring>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/shell/shell.h"
#include "platform/shell/shell_internal.h"

namespace {

using namespace Platform::Shell;
using Platform::Shell::detail::Item;

constexpr COLORREF kKey = RGB(255, 0, 255);

void Box(HDC dc, int l, int t, int r, int b, COLORREF fill, COLORREF edge)
{
    HBRUSH brush = CreateSolidBrush(fill);
    HPEN pen = CreatePen(PS_SOLID, 1, edge);
    HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
    Rectangle(dc, l, t, r, b);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

// One icon at `size` pixels (16 or 32), drawn on the key colour.
void Draw(HDC dc, int icon, int s)
{
    const int u = s / 16;  // one unit of the 16-pixel design
    RECT all {0, 0, s, s};
    HBRUSH key = CreateSolidBrush(kKey);
    FillRect(dc, &all, key);
    DeleteObject(key);
    switch (icon) {
    case File:
        Box(dc, 3 * u, 1 * u, 13 * u, 15 * u, RGB(255, 255, 255), RGB(96, 96, 96));
        break;
    case Folder:
    case FolderOpen:
        Box(dc, 1 * u, 3 * u, 7 * u, 5 * u, RGB(224, 176, 48), RGB(128, 96, 16));
        Box(dc, 1 * u, 4 * u, 15 * u, 14 * u, icon == Folder ? RGB(240, 200, 80) : RGB(252, 224, 128),
            RGB(128, 96, 16));
        break;
    case DriveFixed:
    case DriveRemovable:
    case DriveRemote:
    case DriveCdrom: {
        Box(dc, 1 * u, 5 * u, 15 * u, 12 * u, RGB(192, 192, 192), RGB(64, 64, 64));
        const COLORREF light = icon == DriveFixed ? RGB(0, 192, 0)
            : icon == DriveRemovable              ? RGB(0, 96, 255)
            : icon == DriveRemote                 ? RGB(0, 192, 192)
                                                  : RGB(255, 192, 0);
        Box(dc, 11 * u, 9 * u, 13 * u, 11 * u, light, light);
        break;
    }
    case Computer:
        Box(dc, 2 * u, 2 * u, 14 * u, 11 * u, RGB(0, 64, 160), RGB(64, 64, 64));
        Box(dc, 5 * u, 12 * u, 11 * u, 14 * u, RGB(192, 192, 192), RGB(64, 64, 64));
        break;
    case Desktop:
        Box(dc, 1 * u, 2 * u, 15 * u, 14 * u, RGB(0, 128, 128), RGB(0, 64, 64));
        break;
    case Link:
        Box(dc, 3 * u, 1 * u, 13 * u, 15 * u, RGB(255, 255, 255), RGB(96, 96, 96));
        Box(dc, 1 * u, 9 * u, 8 * u, 15 * u, RGB(255, 255, 255), RGB(0, 0, 0));
        Box(dc, 3 * u, 11 * u, 6 * u, 13 * u, RGB(0, 0, 0), RGB(0, 0, 0));
        break;
    default:
        break;
    }
}

HIMAGELIST SystemList(bool small)
{
    static HIMAGELIST lists[2] = {nullptr, nullptr};
    static std::once_flag once;
    std::call_once(once, [] {
        for (int l = 0; l < 2; ++l) {
            const int s = l ? 16 : 32;
            lists[l] = ImageList_Create(s, s, ILC_COLOR32 | ILC_MASK, SystemIconCount, 8);
            HDC dc = CreateCompatibleDC(nullptr);
            for (int i = 0; i < SystemIconCount; ++i) {
                HBITMAP bitmap = CreateBitmap(s, s, 1, 32, nullptr);
                HGDIOBJ old = SelectObject(dc, bitmap);
                Draw(dc, i, s);
                SelectObject(dc, old);
                ImageList_AddMasked(lists[l], bitmap, kKey);
                DeleteObject(bitmap);
            }
            DeleteDC(dc);
        }
    });
    return lists[small ? 1 : 0];
}

int IconOf(const std::vector<Item>& items, SFGAOF attributes, bool open)
{
    if (items.empty())
        return Desktop;
    switch (items.back().kind) {
    case SHELL_KIND_COMPUTER:
        return Computer;
    case SHELL_KIND_SPECIAL:
        return Folder;
    case SHELL_KIND_DRIVE:
        switch (GetDriveType(items.back().name.c_str())) {
        case DRIVE_REMOVABLE:
            return DriveRemovable;
        case DRIVE_REMOTE:
            return DriveRemote;
        case DRIVE_CDROM:
            return DriveCdrom;
        default:
            return DriveFixed;
        }
    case SHELL_KIND_FOLDER:
        return open ? FolderOpen : Folder;
    default:
        return (attributes & SFGAO_LINK) ? Link : File;
    }
}

const char* TypeName(int icon)
{
    switch (icon) {
    case Folder:
    case FolderOpen:
        return "File folder";
    case DriveFixed:
        return "Local Disk";
    case DriveRemovable:
        return "Removable Disk";
    case DriveRemote:
        return "Network Drive";
    case DriveCdrom:
        return "CD Drive";
    case Computer:
        return "System Folder";
    case Link:
        return "Shortcut";
    case Desktop:
        return "System Folder";
    default:
        return "File";
    }
}

void Copy(char* out, std::size_t size, const std::string& text)
{
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

DWORD_PTR SHGetFileInfo(LPCSTR path, DWORD fileAttributes, SHFILEINFO* info, UINT size, UINT flags)
{
    if (!path || (info && size < sizeof(SHFILEINFO)))
        return 0;
    std::vector<Item> items;
    PIDLIST_ABSOLUTE owned = nullptr;
    PCIDLIST_ABSOLUTE pidl = nullptr;
    if (flags & SHGFI_PIDL) {
        pidl = reinterpret_cast<PCIDLIST_ABSOLUTE>(path);
    } else if (flags & SHGFI_USEFILEATTRIBUTES) {
        // Nothing is read from the disk: the attributes say folder or file.
        const std::string p = path;
        const std::string name = p.substr(p.find_last_of('/') == std::string::npos ? 0 : p.find_last_of('/') + 1);
        items = {Item {SHELL_KIND_COMPUTER, ""}, Item {SHELL_KIND_DRIVE, "/"},
            Item {(fileAttributes & 0x10) ? SHELL_KIND_FOLDER : SHELL_KIND_FILE, name.empty() ? "?" : name}};
        owned = detail::Encode(items);
        pidl = owned;
    } else {
        owned = ILCreateFromPath(path);
        pidl = owned;
    }
    if (!pidl || !detail::Decode(pidl, &items)) {
        ILFree(owned);
        return 0;
    }
    IShellFolder* parent = nullptr;
    PCUITEMID_CHILD last = nullptr;
    SFGAOF attributes = ~0u;
    std::string display;
    if (items.empty()) {
        attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR;
        display = "Desktop";
    } else if (SUCCEEDED(SHBindToParent(pidl, IID_IShellFolder, reinterpret_cast<void**>(&parent), &last))) {
        parent->GetAttributesOf(1, &last, &attributes);
        STRRET name;
        if (SUCCEEDED(parent->GetDisplayNameOf(last, SHGDN_INFOLDER, &name)))
            display = StrRetToString(&name, last);
        parent->Release();
    } else {
        ILFree(owned);
        return 0;
    }
    const int icon = IconOf(items, attributes, (flags & SHGFI_OPENICON) != 0);
    HIMAGELIST list = SystemList((flags & SHGFI_SMALLICON) != 0);
    if (info) {
        info->iIcon = icon;
        if (flags & SHGFI_ICON)
            info->hIcon = ImageList_GetIcon(list, icon, 0);
        if (flags & SHGFI_ATTRIBUTES)
            info->dwAttributes = attributes;
        if (flags & SHGFI_DISPLAYNAME)
            Copy(info->szDisplayName, sizeof info->szDisplayName, display);
        if (flags & SHGFI_TYPENAME)
            Copy(info->szTypeName, sizeof info->szTypeName, TypeName(icon));
    }
    ILFree(owned);
    return (flags & SHGFI_SYSICONINDEX) ? reinterpret_cast<DWORD_PTR>(list) : 1;
}

namespace {

// The location of every icon this extractor gives: the system images, by index.
constexpr const char* kSystemImages = "*system-images";

class SystemIconExtractor final : public IExtractIconA {
public:
    explicit SystemIconExtractor(int icon) : icon_(icon) { }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = (iid == IID_IUnknown || iid == IID_IExtractIconA) ? this : nullptr;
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
    HRESULT GetIconLocation(UINT, LPSTR location, UINT size, int* index, UINT* outFlags) override
    {
        if (!location || size == 0 || !index)
            return E_POINTER;
        const std::size_t n = std::min<std::size_t>(std::strlen(kSystemImages), size - 1);
        std::memcpy(location, kSystemImages, n);
        location[n] = '\0';
        *index = icon_;
        if (outFlags)
            *outFlags = 0;
        return S_OK;
    }
    HRESULT Extract(LPCSTR location, UINT index, HICON* large, HICON* small, UINT iconSize) override
    {
        if (!location || std::strcmp(location, kSystemImages) != 0 || index >= static_cast<UINT>(SystemIconCount))
            return S_FALSE;
        // Only the two sizes the layer draws.
        auto pick = [](UINT pixels) { return pixels == 0 || pixels > 16; };
        if (large)
            *large = ImageList_GetIcon(SystemList(!pick(LOWORD(iconSize))), static_cast<int>(index), 0);
        if (small)
            *small = ImageList_GetIcon(SystemList(HIWORD(iconSize) != 0 && HIWORD(iconSize) <= 16), static_cast<int>(index), 0);
        return S_OK;
    }

private:
    ~SystemIconExtractor() = default;
    int icon_;
    std::atomic<ULONG> refs_ {1};
};

}  // namespace

HRESULT Platform::Shell::detail::CreateExtractIcon(const std::vector<Item>& items, SFGAOF attributes, void** out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<IExtractIconA*>(new SystemIconExtractor(IconOf(items, attributes, false)));
    return S_OK;
}
