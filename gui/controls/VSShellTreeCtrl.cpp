/*
 * Shows shell folders as a tree whose items own their data: each record, holding a folder
 * interface and an absolute id list, hangs on its item as item data. SetRoot makes the root item
 * and lets Fill add the children. Later an expansion notification leads to Expanding, which drops
 * vanished children and calls Fill again for new ones. A selection change stores a copy of the
 * caret's id list before the parent is told. Records have to be released while their items still
 * exist, on deletion or in WM_DESTROY.
 */
#include "gui/controls/VSShellTreeCtrl.h"

#include <sys/stat.h>

#include <cstring>
#include <algorithm>
#include <memory>
#include <set>
#include <strings.h>

IMPLEMENT_DYNAMIC(CVSShellTreeCtrl, CVSTreeCtrl)

namespace {

constexpr const char* kUnknownObject = "Unknown object";
// Compared in Fill with the first byte of a child's id, next to the SHELL_KIND_ values.
constexpr BYTE kKindNeverProbed = 0x22, kKindHidden1 = 0x2A, kKindHidden2 = 0x2B;

// A reference that releases itself.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref()
    {
        if (p)
            p->Release();
    }
    // For a Ref that is still null: a pointer already held would be overwritten without a Release.
    T** out() { return &p; }
};

// Owns one id list. Code that passes the list on to a record sets p to null afterwards, so the
// destructor frees nothing.
struct IdList {
    PIDLIST_ABSOLUTE p = nullptr;
    IdList() = default;
    IdList(const IdList&) = delete;
    IdList& operator=(const IdList&) = delete;
    ~IdList() { ILFree(p); }
};

std::string NameOf(IShellFolder* folder, PCUITEMID_CHILD child, DWORD flags)
{
    STRRET name;
    if (FAILED(folder->GetDisplayNameOf(child, flags, &name)))
        return {};
    return StrRetToString(&name, child);
}

// Byte order with ASCII letters folded to lower case and other bytes compared signed; a
// shorter text first when the longer begins with it.
int CompareTexts(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    // "Abc" against "abD" is decided at the third byte, c before d, giving -1. Because bytes are
    // signed, 0xC3 counts as -61, so a name beginning with a non-ASCII letter sorts before the
    // ASCII ones.
    for (std::size_t i = 0; i < n; ++i) {
        auto fold = [](char c) { return static_cast<signed char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
        const signed char x = fold(a[i]), y = fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool IsFileObject(const std::string& path)
{
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link counts as a file object even where it leads
    // to a directory.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool Executable(const std::string& path)
{
    struct stat st {};
    // A symbolic link is not a regular file for lstat and so does not pass, whatever its target.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// Whether `path` is `prefix` itself or lies below it.
bool Below(const std::string& path, const std::string& prefix)
{
    if (prefix.empty() || path.compare(0, prefix.size(), prefix) != 0)
        return false;
    // The character after the prefix must start a new component: "/mnt/usb" begins with "/mnt/us"
    // but is not below it, as 'b' follows. A prefix ending in '/', such as the root directory,
    // needs no such check.
    return path.size() == prefix.size() || prefix.back() == '/' || path[prefix.size()] == '/';
}

}  // namespace

CVSShellTreeCtrl::~CVSShellTreeCtrl()
{
    // The items' records are not reached from here; WM_DESTROY has to release them while the tree
    // items can still be walked.
    ForgetSelection();
    if (rootFolder_)
        rootFolder_->Release();
}

CVSShellTreeCtrl::Record* CVSShellTreeCtrl::RecordOf(HTREEITEM item) const
{
    if (!item)
        return nullptr;
    const DWORD_PTR data = GetItemData(item);
    // Item data below 256 is an owner's number, or 0 once a record was released. Neither that nor
    // the placeholder's mark may be dereferenced, so both answer null.
    if (data < 256 || data == kPlaceholderData)
        return nullptr;
    return reinterpret_cast<Record*>(data);
}

PCIDLIST_ABSOLUTE CVSShellTreeCtrl::ItemIdList(HTREEITEM item) const
{
    const Record* r = RecordOf(item);
    return r ? r->idl : nullptr;
}

void CVSShellTreeCtrl::ReleaseSubtree(HTREEITEM item)
{
    // Children go first, then the item's own record. The tree items themselves stay.
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child))
        ReleaseSubtree(child);
    if (Record* r = RecordOf(item)) {
        if (r->folder)
            r->folder->Release();
        ILFree(r->idl);
        delete r;
        // With the data back at 0, a second pass over the same items finds no record and frees
        // nothing twice.
        SetItemData(item, 0);
    }
}

void CVSShellTreeCtrl::DeleteWithRecords(HTREEITEM item)
{
    // The records come first, since DeleteItem takes away the item data that leads to them.
    ReleaseSubtree(item);
    DeleteItem(item);
}

void CVSShellTreeCtrl::ForgetSelection()
{
    // selection_ may be an owner's number dressed as a pointer; just a cloned list is freed.
    if (selectionOwned_)
        ILFree(selection_);
    selection_ = nullptr;
    selectionOwned_ = false;
}

HRESULT CVSShellTreeCtrl::SetRootCsidl(int csidl)
{
    PIDLIST_ABSOLUTE idl = nullptr;
    const HRESULT hr = SHGetSpecialFolderLocation(m_hWnd, csidl, &idl);
    if (FAILED(hr))
        return hr;
    // SetRoot owns the list from here, also when it fails.
    return SetRoot(idl);
}

HRESULT CVSShellTreeCtrl::SetRoot(PIDLIST_ABSOLUTE rootIdl)
{
    Ref<IShellFolder> desktop;
    HRESULT hr = SHGetDesktopFolder(desktop.out());
    if (FAILED(hr)) {
        ILFree(rootIdl);
        return hr;
    }
    // The old tree goes before the new root is bound, so a failed bind below leaves the control
    // without a root item.
    if (rootFolder_) {
        rootFolder_->Release();
        rootFolder_ = nullptr;
        if (root_)
            DeleteWithRecords(root_);
        root_ = nullptr;
    }
    // An empty list stands for the desktop itself, which has no parent to be bound from. The extra
    // reference outlives the local one that `desktop` releases on return.
    if (ILIsEmpty(rootIdl)) {
        rootFolder_ = desktop.p;
        rootFolder_->AddRef();
    } else {
        hr = desktop.p->BindToObject(rootIdl, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&rootFolder_));
        if (FAILED(hr)) {
            ILFree(rootIdl);
            return hr;
        }
    }
    std::string text;
    // The root shows its file system path if it has one, otherwise the display name its parent
    // folder gives it. `last` points into rootIdl and is not freed separately.
    if (!SHGetPathFromIDList(rootIdl, &text)) {
        IShellFolder* parent = nullptr;
        PCUITEMID_CHILD last = nullptr;
        if (SUCCEEDED(SHBindToParent(rootIdl, IID_IShellFolder, reinterpret_cast<void**>(&parent), &last))) {
            text = NameOf(parent, last, SHGDN_NORMAL);
            parent->Release();
        }
    }
    ForgetSelection();
    if (icons_.GetSafeHandle()) {
        // The control lets go of the image list before the list is deleted.
        SetImageList(nullptr, TVSIL_NORMAL);
        icons_.DeleteImageList();
    }
    // Cached entries hold image numbers of the deleted list and would point at wrong pictures in
    // the new one.
    iconCache_.clear();
    icons_.Create(16, 16, ILC_COLOR24 | ILC_MASK, 128, 128);
    // Added first, the application icon becomes image 0, the number IconOf answers when it cannot
    // get an icon.
    if (HICON app = ::LoadIcon(nullptr, IDI_APPLICATION))
        ImageList_AddIcon(icons_.GetSafeHandle(), app);
    const COLORREF back = GetBkColor();
    // CLR_NONE would make the image list draw without a background, so a solid colour takes its
    // place.
    ImageList_SetBkColor(icons_.GetSafeHandle(), back == CLR_NONE ? 0xFEFEFE : back);
    int icon = 0;
    {
        IShellFolder* parent = nullptr;
        PCUITEMID_CHILD last = nullptr;
        // The desktop root has no parent to ask and keeps image 0.
        if (!ILIsEmpty(rootIdl)
            && SUCCEEDED(SHBindToParent(rootIdl, IID_IShellFolder, reinterpret_cast<void**>(&parent), &last))) {
            icon = IconOf(parent, last);
            parent->Release();
        }
    }
    auto* record = new Record {rootFolder_, rootIdl};
    // Two references are held: rootFolder_ keeps one and the root's record the other, and each is
    // released on its own path.
    rootFolder_->AddRef();
    TVINSERTSTRUCT insert {};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = const_cast<char*>(text.c_str());
    insert.item.iImage = insert.item.iSelectedImage = icon;
    insert.item.lParam = reinterpret_cast<LPARAM>(record);
    root_ = InsertItem(&insert);
    SetImageList(icons_.GetSafeHandle(), TVSIL_NORMAL);
    // The root is filled at once and needs no placeholder.
    Fill(root_, rootFolder_, false);
    return S_OK;
}

// Answers an image number in icons_. Icons are shared by location and index, so a thousand folders
// with the same icon cost one image. Failures answer 0 and are not cached, so the next item tries
// again.
int CVSShellTreeCtrl::IconOf(IShellFolder* folder, PCUITEMID_CHILD child)
{
    Ref<IExtractIconA> extract;
    PCUITEMID_CHILD items[1] = {child};
    if (FAILED(folder->GetUIObjectOf(m_hWnd, 1, items, IID_IExtractIconA, nullptr,
            reinterpret_cast<void**>(extract.out())))
        || !extract.p)
        return 0;
    char location[MAX_PATH + 1] = {};
    int index = 0;
    UINT flags = 0;
    if (FAILED(extract.p->GetIconLocation(0, location, MAX_PATH, &index, &flags)))
        return 0;
    for (const CachedIcon& c : iconCache_)
        if (c.index == index && ::strcasecmp(c.location.c_str(), location) == 0)
            return c.image;
    HICON large = nullptr, small = nullptr;
    // The size argument carries the small icon's size in its upper half: 0x0010 is 16, the size
    // icons_ was created with. The large icon is not used and is destroyed if one comes back.
    if (extract.p->Extract(location, static_cast<UINT>(index), &large, &small, 0x00100000) == S_FALSE)
        return 0;
    if (large)
        ::DestroyIcon(large);
    if (!small)
        return 0;
    // The image list copies the icon, so the handle can be destroyed straight away.
    const int image = ImageList_AddIcon(icons_.GetSafeHandle(), small);
    ::DestroyIcon(small);
    if (image < 0)
        return 0;
    iconCache_.push_back({location, index, image});
    return image;
}

// Finds the place of one new child among sorted siblings where folders precede files. With folders
// "a" and "c" and the file "b.txt", a new folder "b" goes after "a", while a new file "a.txt" has
// no smaller file before it and goes after the last folder, "c".
HTREEITEM CVSShellTreeCtrl::InsertAfter(HTREEITEM parent, const std::string& text, bool folder) const
{
    HTREEITEM after = nullptr, lastFolder = nullptr;
    for (HTREEITEM child = GetChildItem(parent); child; child = GetNextSiblingItem(child)) {
        const Record* r = RecordOf(child);
        const bool isFolder = r && r->folder;
        if (isFolder)
            lastFolder = child;
        if (isFolder == folder && CompareTexts(std::string(GetItemText(child)), text) < 0)
            after = child;
    }
    if (after)
        return after;
    // Nothing of the same kind sorts before it: a folder becomes the first child, a file follows
    // the folders, or comes first when there are none.
    return folder || !lastFolder ? TVI_FIRST : lastFolder;
}

// Enumerates a folder, sorts what it finds and inserts it below `parent`. With `refresh` the
// present children stay and just names not yet shown are added; Expanding has removed the stale
// ones before.
void CVSShellTreeCtrl::Fill(HTREEITEM parent, IShellFolder* folder, bool refresh)
{
    if (!parent || !folder)
        return;
    // A lookup that fails leaves its list null, and the comparisons below then skip it.
    IdList controls, printers, computer;
    SHGetSpecialFolderLocation(m_hWnd, CSIDL_CONTROLS, &controls.p);
    SHGetSpecialFolderLocation(m_hWnd, CSIDL_PRINTERS, &printers.p);
    SHGetSpecialFolderLocation(m_hWnd, CSIDL_DRIVES, &computer.p);
    const Record* parentRecord = RecordOf(parent);
    IdList parentList;
    if (parentRecord && parentRecord->idl) {
        parentList.p = ILClone(parentRecord->idl);
        if (!parentList.p)
            return;
    }
    const bool underComputer = parentList.p && computer.p && ILIsEqual(parentList.p, computer.p);
    // The same flags serve the enumeration and the later look into each subfolder.
    const DWORD flags = SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN | (includeFiles_ ? SHCONTF_NONFOLDERS : 0);
    Ref<IEnumIDList> children;
    if (FAILED(folder->EnumObjects(m_hWnd, flags, children.out())) || !children.p)
        return;
    // Found items wait here until all are known, as they must be sorted first. A waiting record
    // belongs to its entry until an item is inserted for it.
    struct Aside {
        std::string text;
        int icon;
        Record* record;
        bool placeholder = false;
    };
    std::vector<Aside> files;
    // New folders of a first fill go in one sorted batch; a refill places each among the present
    // children.
    std::vector<Aside> folders;
    std::set<std::string> present;
    if (refresh)
        for (HTREEITEM k = GetChildItem(parent); k; k = GetNextSiblingItem(k))
            present.insert(std::string(GetItemText(k)));
    PITEMID_CHILD child = nullptr;
    ULONG fetched = 0;
    while (children.p->Next(1, &child, &fetched) == S_OK && fetched == 1) {
        // Frees the enumerated id on every way out of the loop body, the many `continue`s
        // included.
        IdList own;
        own.p = child;
        IdList absolute;
        // Child ids are relative to their folder; records need absolute ones. Without a parent
        // list the child's own id serves as the absolute one.
        absolute.p = parentList.p ? ILCombine(parentList.p, child) : ILClone(child);
        if (!absolute.p)
            continue;
        if ((controls.p && ILIsEqual(absolute.p, controls.p)) || (printers.p && ILIsEqual(absolute.p, printers.p)))
            continue;
        const std::string parsing = NameOf(folder, child, SHGDN_FORPARSING);
        // `probe` allows a look into the object, `drive` keeps it from being taken for a file, and
        // `file` makes the mask apply.
        bool probe = true, drive = false, file = false;
        if (!parsing.empty()) {
            const BYTE kind = child->mkid.abID[0];
            if (kind == SHELL_KIND_DRIVE) {
                const UINT type = GetDriveType(parsing.c_str());
                // Removable and optical drives are not opened just to see whether they have
                // children; they get a placeholder in any case.
                if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM)
                    probe = false;
                if ((options_ & kHideNetworkDrives) && (type == DRIVE_REMOTE || type == DRIVE_NO_ROOT_DIR))
                    continue;
                drive = true;
            } else if (kind == SHELL_KIND_SPECIAL) {
                continue;
            } else if (kind == kKindHidden1 || kind == kKindHidden2) {
                if (options_ & kHideNetworkDrives)
                    continue;
            } else if (kind == kKindNeverProbed) {
                probe = false;
            }
            if (probe && !drive && IsFileObject(parsing))
                file = true;
        }
        std::string text = NameOf(folder, child, SHGDN_NORMAL);
        if (text.empty())
            text = kUnknownObject;
        if (file && !mask_.empty()) {
            // The ';' closes the extension, so ".ex" does not match inside ".exe;". "report.exe"
            // gives ".exe;", "a.tar.gz" gives ".gz;", and a name without a dot is looked up whole,
            // as "README;".
            const std::size_t dot = text.rfind('.');
            const std::string extension = (dot == std::string::npos ? text : text.substr(dot)) + ";";
            // Linux programs carry no extension: ".exe;" takes an executable file without one.
            const bool executable = dot == std::string::npos && mask_.find(".exe;") != std::string::npos
                && Executable(parsing);
            if (mask_.find(extension) == std::string::npos && !executable)
                continue;
        }
        // Checked before the icon is fetched and the folder bound, which keeps a refill of
        // unchanged folders cheap.
        if (refresh && present.count(text))
            continue;
        const int icon = IconOf(folder, child);
        std::string path;
        const bool hasPath = SHGetPathFromIDList(absolute.p, &path);
        // Objects that are files on disk end here: they become leaves when files are wanted and
        // are left out otherwise. Drives always go on as folders.
        if (!drive && hasPath && !path.empty() && IsFileObject(path)) {
            if (includeFiles_) {
                files.push_back({text, icon, new Record {nullptr, absolute.p}});
                // The record owns the list now; the same hand-over follows for folders below.
                absolute.p = nullptr;
            }
            continue;
        }
        IShellFolder* sub = nullptr;
        if (FAILED(folder->BindToObject(child, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&sub))) || !sub)
            continue;
        auto* record = new Record {sub, absolute.p};
        absolute.p = nullptr;
        // The placeholder, unless the folder is known to be empty.
        bool empty = false;
        // In and out value: it names the attributes asked for and comes back with those the child
        // has.
        SFGAOF attributes = SFGAO_FILESYSTEM | SFGAO_FOLDER;
        PCUITEMID_CHILD items[1] = {child};
        if (probe && SUCCEEDED(folder->GetAttributesOf(1, items, &attributes))
            && (attributes & (SFGAO_FILESYSTEM | SFGAO_FOLDER))) {
            Ref<IEnumIDList> probeEnum;
            if (SUCCEEDED(sub->EnumObjects(m_hWnd, flags, probeEnum.out())) && probeEnum.p) {
                PITEMID_CHILD first = nullptr;
                ULONG got = 0;
                // One child is enough to know. As the flags match the fill, a folder holding
                // nothing but files counts as empty while files are off. The mask is not applied,
                // so a folder of unmatched files still gets a placeholder. If the enumeration
                // fails, the placeholder stays too.
                empty = probeEnum.p->Next(1, &first, &got) != S_OK || got == 0;
                ILFree(first);
            }
        }
        folders.push_back({text, icon, record, !empty});
    }
    auto byText = [](const Aside& a, const Aside& b) { return CompareTexts(a.text, b.text) < 0; };
    // Below the computer the drives keep the enumeration's order.
    if (!underComputer)
        std::stable_sort(folders.begin(), folders.end(), byText);
    std::stable_sort(files.begin(), files.end(), byText);
    // Without present children even a refill can append in sorted order.
    const bool batch = !refresh || !GetChildItem(parent);
    HTREEITEM lastFolder = nullptr;
    for (Aside& f : folders) {
        TVINSERTSTRUCT insert {};
        insert.hParent = parent;
        // In a batch each folder follows the one inserted before it, which spares InsertAfter's
        // walk over the siblings. New drives go to the end.
        insert.hInsertAfter = underComputer ? TVI_LAST : batch ? (lastFolder ? lastFolder : TVI_FIRST)
                                                               : InsertAfter(parent, f.text, true);
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        insert.item.pszText = const_cast<char*>(f.text.c_str());
        insert.item.iImage = insert.item.iSelectedImage = f.icon;
        insert.item.lParam = reinterpret_cast<LPARAM>(f.record);
        HTREEITEM item = InsertItem(&insert);
        // No item took the record over, so it is released here.
        if (!item) {
            f.record->folder->Release();
            ILFree(f.record->idl);
            delete f.record;
            continue;
        }
        lastFolder = item;
        // A child is what makes the folder expandable. Its mark is no record, so Expanding removes
        // it before the real children arrive.
        if (f.placeholder) {
            HTREEITEM placeholder = InsertItem(kPlaceholderText, item);
            SetItemData(placeholder, kPlaceholderData);
        }
    }
    for (Aside& f : files) {
        TVINSERTSTRUCT insert {};
        insert.hParent = parent;
        // The folders are in by now, so appending puts the files behind them.
        insert.hInsertAfter = batch ? TVI_LAST : InsertAfter(parent, f.text, false);
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        insert.item.pszText = const_cast<char*>(f.text.c_str());
        insert.item.iImage = insert.item.iSelectedImage = f.icon;
        insert.item.lParam = reinterpret_cast<LPARAM>(f.record);
        if (!InsertItem(&insert)) {
            ILFree(f.record->idl);
            delete f.record;
        }
    }
}

void CVSShellTreeCtrl::Expanding(HTREEITEM item)
{
    Record* record = RecordOf(item);
    Ref<IShellFolder> desktop;
    if (FAILED(SHGetDesktopFolder(desktop.out())))
        return;
    HTREEITEM child = GetChildItem(item);
    while (child) {
        // Read before a deletion makes `child` invalid.
        HTREEITEM next = GetNextSiblingItem(child);
        // The placeholder goes, and so does every item whose object is gone; an item that still
        // exists stays, leaf or not, so its handle (and the caret on it) survives the refill.
        const Record* r = RecordOf(child);
        std::string path;
        // A drive is kept as long as its list still yields a path, even if nothing is found there
        // at the moment.
        const bool drive = r && r->idl && ILFindLastID(r->idl)->mkid.abID[0] == SHELL_KIND_DRIVE;
        // Objects without a file system path are dropped as well; Fill adds them again if the
        // folder still lists them.
        const bool drop = !r || !r->idl || !SHGetPathFromIDList(r->idl, &path) || (!drive && !Exists(path));
        if (drop)
            DeleteWithRecords(child);
        child = next;
    }
    if (record && record->folder)
        Fill(item, record->folder, true);
}

BOOL CVSShellTreeCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_NOTIFY && lParam) {
        const auto* nm = reinterpret_cast<const NMTREEVIEW*>(lParam);
        if (nm->hdr.hwndFrom == m_hWnd && nm->hdr.code == TVN_ITEMEXPANDING) {
            if (result)
                *result = 0;
            // Collapsing leaves the children where they are; handled, with nothing to read.
            if ((nm->action & TVE_ACTIONMASK) != TVE_EXPAND)
                return TRUE;
            Expanding(nm->itemNew.hItem);
            return FALSE;  // the parent hears of it too
        }
        if (nm->hdr.hwndFrom == m_hWnd && nm->hdr.code == TVN_SELCHANGED) {
            // Stored before the parent is told, so a handler that calls GetSelection already sees
            // the new choice.
            StoreSelection();
            NotifyParent();
            if (result)
                *result = 0;
            return TRUE;
        }
    }
    return CVSTreeCtrl::OnChildNotify(message, wParam, lParam, result);
}

void CVSShellTreeCtrl::StoreSelection()
{
    ForgetSelection();
    HTREEITEM caret = GetSelectedItem();
    if (!caret)
        return;
    const DWORD_PTR data = GetItemData(caret);
    if (data < 256) {
        // An owner's number is kept as it is, without ownership.
        selection_ = reinterpret_cast<LPITEMIDLIST>(data);
    } else if (const Record* r = RecordOf(caret)) {
        // A copy, because the caret item and its record can be deleted when a folder above is read
        // again. On the placeholder the selection stays null.
        selection_ = ILClone(r->idl);
        selectionOwned_ = selection_ != nullptr;
    }
}

// Reads the caret at the moment of the call, unlike GetSelection, which answers the stored copy. A
// list from here lives no longer than its item.
LPCITEMIDLIST CVSShellTreeCtrl::GetSelectedIdentifier() const
{
    HTREEITEM caret = GetSelectedItem();
    if (!caret)
        return nullptr;
    const DWORD_PTR data = GetItemData(caret);
    if (data < 256)
        return reinterpret_cast<LPCITEMIDLIST>(data);
    const Record* r = RecordOf(caret);
    return r ? r->idl : nullptr;
}

void CVSShellTreeCtrl::NotifyParent()
{
    HWND parent = ::GetParent(m_hWnd);
    // Just a parent that answers 1 is notified. Handling that question may destroy this window,
    // hence the second check before its id is read.
    if (parent && ::SendMessage(parent, WM_VS_ISSKINNED, 0, 0) == 1 && ::IsWindow(m_hWnd))
        ::SendMessage(parent, WM_VS_CONTROLNOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), 1);
}

BOOL CVSShellTreeCtrl::PreTranslateMessage(MSG* msg)
{
    // Stops these messages before dispatch; WindowProc drops them again when they are sent to the
    // window directly.
    if (msg && msg->hwnd == m_hWnd
        && ((msg->message == WM_KEYDOWN && msg->wParam == VK_MULTIPLY) || msg->message == WM_LBUTTONUP))
        return TRUE;
    return CVSTreeCtrl::PreTranslateMessage(msg);
}

LRESULT CVSShellTreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
        // The parent hears of the click before the tree acts on it, so the caret is still the old
        // one. It may close the window in response, and then nothing more may touch it.
        NotifyParent();
        if (!::IsWindow(m_hWnd))
            return 0;
        break;
    case WM_LBUTTONUP:
        return 0;  // consumed: a release never reaches the control
    case WM_KEYDOWN:
        if (wParam == VK_MULTIPLY)  // no expand-all over the file system
            return 0;
        break;
    case WM_KEYUP:
        if (wParam == VK_SPACE) {
            if (HTREEITEM caret = GetSelectedItem()) {
                RECT label;
                // Space acts as a click 10 pixels left of the label and 5 below its top: a label
                // at (60, 20) is clicked at (50, 25). Going through WindowProc tells the parent as
                // well.
                if (GetItemRect(caret, &label, TRUE))
                    return WindowProc(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(label.left - 10, label.top + 5));
            }
            return 0;
        }
        break;
    case WM_DESTROY:
        // The last moment at which the items can be walked to reach their records.
        if (root_)
            ReleaseSubtree(root_);
        iconCache_.clear();
        break;
    default:
        break;
    }
    return CVSTreeCtrl::WindowProc(message, wParam, lParam);
}

HTREEITEM CVSShellTreeCtrl::SelectPath(const std::string& path)
{
    if (!rootFolder_ && FAILED(SetRootCsidl(CSIDL_DRIVES)))
        return nullptr;
    if (path.empty() || !root_)
        return nullptr;
    // The drive is the deepest mount point that holds the path.
    HTREEITEM current = nullptr;
    std::string prefix;
    for (HTREEITEM child = GetChildItem(root_); child; child = GetNextSiblingItem(child)) {
        std::string point;
        const Record* r = RecordOf(child);
        // With drives at "/" and "/home", the path "/home/ann/docs" lies below both, and the
        // longer "/home" wins.
        if (r && r->folder && r->idl && SHGetPathFromIDList(r->idl, &point) && Below(path, point)
            && point.size() > prefix.size()) {
            current = child;
            prefix = point;
        }
    }
    if (!current)
        return nullptr;
    // A first expansion raises TVN_ITEMEXPANDING, so Expanding has replaced the placeholder by
    // real children before the loop looks at them.
    Expand(current, TVE_EXPAND);
    // From "/home" the loop steps to "/home/ann" and then "/home/ann/docs", where no child fits
    // and the item is returned. Each step needs a path longer than the last but still holding the
    // target, so it must end.
    for (;;) {
        HTREEITEM next = nullptr;
        for (HTREEITEM child = GetChildItem(current); child && !next; child = GetNextSiblingItem(child)) {
            const Record* r = RecordOf(child);
            std::string at;
            // The placeholder and files never match.
            if (r && r->folder && r->idl && SHGetPathFromIDList(r->idl, &at) && at.size() > prefix.size()
                && Below(path, at))
                next = child;
        }
        if (!next)
            return current;
        Expand(next, TVE_EXPAND);
        // Scrolls without moving the caret, so no selection change is reported.
        Select(next, TVGN_FIRSTVISIBLE);
        current = next;
        SHGetPathFromIDList(RecordOf(next)->idl, &prefix);
    }
}

std::unique_ptr<CWnd> MakeShellTreeCtrl() { return std::make_unique<CVSShellTreeCtrl>(); }
