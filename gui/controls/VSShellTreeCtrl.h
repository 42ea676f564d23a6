// The skinned tree of the shell namespace in which the user picks what to scan: normally the
// computer with its drives, folders below them and, on request, files. Folders fill when they
// are expanded and carry one placeholder child until then; every expansion reads the folder
// again, so new folders appear and vanished ones go. The parent hears of every selection change
// and every click through WM_VS_ISSKINNED / WM_VS_CONTROLNOTIFY.
#pragma once

#include <string>
#include <vector>

#include "gui/controls/VSTreeCtrl.h"
#include "platform/shell/shell.h"

class CVSShellTreeCtrl : public CVSTreeCtrl {
    DECLARE_DYNAMIC(CVSShellTreeCtrl)
public:
    // Option bit 0: no network drives, no drives without a root folder.
    static constexpr DWORD kHideNetworkDrives = 1;

    CVSShellTreeCtrl() = default;
    ~CVSShellTreeCtrl() override;
    CVSShellTreeCtrl(const CVSShellTreeCtrl&) = delete;
    CVSShellTreeCtrl& operator=(const CVSShellTreeCtrl&) = delete;

    // Builds the tree from that root; the tree takes the list over.
    HRESULT SetRoot(PIDLIST_ABSOLUTE rootIdl);
    HRESULT SetRootCsidl(int csidl);
    // Expands the tree down to the deepest existing folder of the path and scrolls that folder
    // to the top; selects nothing. Answers that folder's item, or null when no drive holds it.
    HTREEITEM SelectPath(const std::string& path);
    void SetIncludeFiles(bool on) { includeFiles_ = on; }
    // Extensions with their dots, each ended by ';' (".exe;.com;"). ".exe;" also takes files
    // without an extension that someone may execute.
    void SetMask(const std::string& mask) { mask_ = mask; }
    void SetOptions(DWORD options) { options_ = options; }
    // The caret item's identifier: an owner's number (below 256) or an id list the tree owns; 0
    // without a caret item.
    LPCITEMIDLIST GetSelectedIdentifier() const;
    LPCITEMIDLIST GetSelection() const { return selection_; }
    HTREEITEM RootItem() const { return root_; }
    // The id list an item stands for, or null (the placeholder, an owner's item).
    PCIDLIST_ABSOLUTE ItemIdList(HTREEITEM item) const;
    // Images taken from the shell so far (the default icon not counted).
    int ExtractedIcons() const { return static_cast<int>(iconCache_.size()); }

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    struct Record {
        IShellFolder* folder = nullptr;  // none for a file
        PIDLIST_ABSOLUTE idl = nullptr;
    };
    struct CachedIcon {
        std::string location;
        int index = 0;
        int image = 0;
    };
    Record* RecordOf(HTREEITEM item) const;
    void ReleaseSubtree(HTREEITEM item);
    void DeleteWithRecords(HTREEITEM item);
    void Fill(HTREEITEM parent, IShellFolder* folder, bool refresh);
    int IconOf(IShellFolder* folder, PCUITEMID_CHILD child);
    HTREEITEM InsertAfter(HTREEITEM parent, const std::string& text, bool folder) const;
    void Expanding(HTREEITEM item);
    void NotifyParent();
    void StoreSelection();
    void ForgetSelection();

    HTREEITEM root_ = nullptr;
    CImageList icons_;
    std::vector<CachedIcon> iconCache_;
    std::string mask_;
    IShellFolder* rootFolder_ = nullptr;
    LPITEMIDLIST selection_ = nullptr;
    bool selectionOwned_ = false;
    bool includeFiles_ = false;
    DWORD options_ = 0;
};
