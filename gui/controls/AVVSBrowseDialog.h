// The skinned folder browse dialog: the shell folder tree under a read-only field with the
// selected item's path, OK only while that path may be taken, Cancel and the caption's close
// button. Built from the skin's template 3542. VSBrowseForFolder runs it from a browse record.
#pragma once

#include <array>
#include <string>

#include "gui/controls/VSShellTreeCtrl.h"
#include "gui/skin/SkinDialog.h"

class CVSEdit;

// The close button's offsets from the dialog's right and top edges, shared by the scan pages'
// popups; 7 and 7 until the start-up sets them.
struct BrowseCloseOffsets {
    int right = 7;
    int top = 7;
};
BrowseCloseOffsets GetBrowseCloseOffsets();
void SetBrowseCloseOffsets(BrowseCloseOffsets offsets);

class CAVVSBrowseDialog : public CVSSkinDialogT<CVSDialog> {
    DECLARE_DYNAMIC(CAVVSBrowseDialog)
public:
    static constexpr UINT kTemplate = 3542, kTree = 3543, kPath = 3544, kClose = 3545, kOk = 3546, kCancel = 3547;

    explicit CAVVSBrowseDialog(CWnd* parent = nullptr);

    void SetMargin(int margin) { margin_ = margin; }
    void SetCaption(const char* text, int captionHeight);
    // Taken only when it has a file-system path that exists; the caller keeps the list.
    void SetRootIdl(PCIDLIST_ABSOLUTE idl);
    void SetRootCsidl(int csidl);
    void SetTreeOptions(DWORD options) { treeOptions_ = options; }
    void SetMask(const std::string& mask) { mask_ = mask; }
    void SetScrollBarImages(CImageList* up, CImageList* down, CImageList* span, CImageList* thumb, CImageList* grip);

    bool includeFiles = false;
    DWORD extraTreeStyles = 0;
    PCIDLIST_ABSOLUTE initialSelection = nullptr;  // the caller's
    bool boldButtons = false;
    bool filesOnly = false;

    // The tree's stored selection: the id list of the item last selected, owned by the tree.
    LPCITEMIDLIST GetSelection() const { return tree_ ? tree_->GetSelection() : nullptr; }
    CVSShellTreeCtrl* Tree() const { return tree_; }
    CWnd* PathField() const { return path_; }
    CWnd* OkButton() const { return ok_; }
    int Margin() const { return margin_; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnSkinControlNotify(UINT id, LPARAM code) override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void Layout();
    void UpdateOk();

    CVSShellTreeCtrl* tree_ = nullptr;
    CWnd* path_ = nullptr;
    CWnd* close_ = nullptr;
    CWnd* ok_ = nullptr;
    CWnd* cancel_ = nullptr;
    int margin_ = 10;
    PIDLIST_ABSOLUTE rootIdl_ = nullptr;
    int rootCsidl_ = -1;
    bool setUp_ = false;
    std::string mask_;
    DWORD treeOptions_ = 0;
    std::string caption_;
    bool hasCaption_ = false;
    int captionHeight_ = -1;
    std::array<CImageList*, 5> scrollImages_ {};

public:
    ~CAVVSBrowseDialog() override;
};

// The part of a shell browse record the dialog reads.
struct BROWSEINFO {
    HWND hwndOwner = nullptr;
    PCIDLIST_ABSOLUTE pidlRoot = nullptr;
    const char* lpszTitle = nullptr;
    UINT ulFlags = 0;
};
constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_BROWSEINCLUDEFILES = 0x4000;
constexpr UINT BIF_FILESONLY = 0x10000;

// Runs the dialog for the record: its title as the caption, BIF_RETURNONLYFSDIRS as the tree's
// option bit 0, BIF_BROWSEINCLUDEFILES for files, BIF_FILESONLY for files only, `root` (else the
// record's root, else the computer) as the tree's root. Every mode shows the same dialog.
// Answers a copy of the chosen item's id list (the caller frees it with ILFree), or null when
// cancelled or nothing was chosen.
PIDLIST_ABSOLUTE VSBrowseForFolder(const BROWSEINFO* info, PCIDLIST_ABSOLUTE root, int mode, CWnd* parent);
