/*
 * Runs the skinned browse dialog on stored settings: the setters mostly record values, and
 * OnInitDialog() hands them to the skin's controls, so they belong before DoModal(). From then on
 * control flows one way. A tree selection reaches OnSkinControlNotify(), which writes the path
 * field, and UpdateOk() reads that field back to switch the OK button. VSBrowseForFolder() wraps
 * the whole run and returns a copy of the selection.
 */
#include "gui/controls/AVVSBrowseDialog.h"

#include <sys/stat.h>


IMPLEMENT_DYNAMIC(CAVVSBrowseDialog, CVSDialog)

COLORREF SkinNamedColor(const char* name);  // SkinNamedColor.cpp

namespace {

// Shared by all dialogs and read at each Layout(), so a change shows at the next layout.
BrowseCloseOffsets g_closeOffsets;

constexpr int kFieldHeight = 17;

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Not the opposite of IsDirectory(): for an empty or missing path both answer false.
bool ExistsNotDirectory(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

CRect ClientOf(CWnd* w)
{
    CRect r;
    if (w && w->m_hWnd)
        w->GetClientRect(&r);
    return r;
}

}  // namespace

BrowseCloseOffsets GetBrowseCloseOffsets() { return g_closeOffsets; }
void SetBrowseCloseOffsets(BrowseCloseOffsets offsets) { g_closeOffsets = offsets; }

CAVVSBrowseDialog::CAVVSBrowseDialog(CWnd* parent) : CVSSkinDialogT<CVSDialog>(kTemplate, parent) { }

// rootIdl_ is the dialog's own clone, made in SetRootIdl().
CAVVSBrowseDialog::~CAVVSBrowseDialog() { ILFree(rootIdl_); }

// A null text means no caption of its own, and OnInitDialog() then leaves the skin's; an empty
// string does replace it. The height is also kept for OnInitDialog() to apply again.
void CAVVSBrowseDialog::SetCaption(const char* text, int captionHeight)
{
    caption_ = text ? text : "";
    hasCaption_ = text != nullptr;
    captionHeight_ = captionHeight;
    SetCaptionHeight(captionHeight);
}

// The checks come before the free, so a refused list leaves the earlier root in place. rootCsidl_
// goes back to -1 because OnInitDialog() would prefer it; this way the last accepted setter wins.
void CAVVSBrowseDialog::SetRootIdl(PCIDLIST_ABSOLUTE idl)
{
    std::string path;
    if (!idl || !SHGetPathFromIDList(idl, &path) || !IsDirectory(path))
        return;
    ILFree(rootIdl_);
    rootIdl_ = ILClone(idl);
    rootCsidl_ = -1;
}

void CAVVSBrowseDialog::SetRootCsidl(int csidl)
{
    rootCsidl_ = csidl;
    ILFree(rootIdl_);
    rootIdl_ = nullptr;
}

void CAVVSBrowseDialog::SetScrollBarImages(
    CImageList* up, CImageList* down, CImageList* span, CImageList* thumb, CImageList* grip)
{
    scrollImages_ = {up, down, span, thumb, grip};
    if (tree_)
        tree_->SetScrollBarImages(up, down, span, thumb, grip);
}

BOOL CAVVSBrowseDialog::OnInitDialog()
{
    if (setUp_)
        return TRUE;
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    if (captionHeight_ >= 0)  // the caller's height over the one the skin's frame brings
        SetCaptionHeight(captionHeight_);
    CenterWindow();
    setUp_ = true;
    if (hasCaption_) {
        // Named with its class because this dialog's own SetCaption() hides the base's.
        CVSDialog::SetCaption(
            caption_.c_str(), 40, SkinNamedColor("WINDOW_HEADER_TEXT"), SkinNamedColor("TEXT_COLOR"), kNoColor);
    }
    SetEdgesRounds(7, 7, 0, 0);
    // Null when the control is missing or of another type, hence the tests of tree_ further down.
    tree_ = dynamic_cast<CVSShellTreeCtrl*>(GetSkinControl(kTree));
    path_ = GetSkinControl(kPath);
    close_ = GetSkinControl(kClose);
    ok_ = GetSkinControl(kOk);
    cancel_ = GetSkinControl(kCancel);
    if (tree_) {
        tree_->SetOptions(treeOptions_);
        tree_->SetIncludeFiles(includeFiles);
        tree_->SetMask(mask_);
        tree_->ModifyStyle(0, extraTreeStyles | TVS_DISABLEDRAGDROP);
        if (scrollImages_[0])
            tree_->SetScrollBarImages(
                scrollImages_[0], scrollImages_[1], scrollImages_[2], scrollImages_[3], scrollImages_[4]);
    }
    if (path_ && path_->m_hWnd) {
        // On an existing edit control the message is what makes it read-only; changing the style
        // bit alone does not.
        path_->SendMessage(EM_SETREADONLY, TRUE);
        path_->ModifyStyle(0, ES_READONLY);
    }
    // Placed before the tree is filled, since how far it can scroll below depends on its height.
    Layout();
    if (tree_) {
        // A CSIDL goes before an id list; with neither, the tree keeps its own default root. The
        // tree gets a separate clone, as the destructor frees rootIdl_.
        if (rootCsidl_ != -1)
            tree_->SetRootCsidl(rootCsidl_);
        else if (rootIdl_)
            tree_->SetRoot(ILClone(rootIdl_));
        std::string start;
        if (initialSelection && SHGetPathFromIDList(initialSelection, &start) && IsDirectory(start)) {
            // The deepest folder reached becomes the caret: the first visible item is that
            // folder only when the tree could scroll it to the top.
            if (HTREEITEM deepest = tree_->SelectPath(start))
                tree_->Select(deepest, TVGN_CARET);
            // Called directly so that the path field shows the starting folder.
            OnSkinControlNotify(kTree, 0);
            tree_->SendMessage(WM_VSCROLL, SB_TOP);
        } else if (initialSelection) {
            tree_->SelectPath(std::string());  // the computer has no path: the default root only
        } else {
            // Zeroed, so a failed lookup passes an empty path.
            char desktop[MAX_PATH] = {};
            SHGetSpecialFolderPath(m_hWnd, desktop, CSIDL_DESKTOPDIRECTORY, FALSE);
            tree_->SelectPath(desktop);
        }
        if (HTREEITEM root = tree_->RootItem())
            tree_->Expand(root, TVE_EXPAND);
    }
    if (close_ && close_->m_hWnd)
        close_->ShowWindow(SW_SHOW);
    UpdateOk();
    return TRUE;
}

// Works upwards from the buttons and downwards from the caption, and the tree takes what is left.
// With a 400 by 500 client, margin 20, caption 27 and OK 23 high, the tree starts at 27+20+17+20 =
// 84 and is 500-27-80-17-23 = 353 high. It ends at 437, one margin above OK at 457.
void CAVVSBrowseDialog::Layout()
{
    const CRect client = ClientOf(this);
    const int m = margin_;
    const int h = std::max(0, CaptionHeight());
    const BrowseCloseOffsets offsets = GetBrowseCloseOffsets();
    if (close_ && close_->m_hWnd) {
        CRect r;
        // GetWindowRect() gives screen coordinates, so just the size is used; the position comes
        // from the client area.
        close_->GetWindowRect(&r);
        close_->SetWindowPos(nullptr, client.Width() - r.Width() - offsets.right, offsets.top, 0, 0,
            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Stays 0 unless both buttons exist, as OK is placed to the left of Cancel by Cancel's width.
    int okHeight = 0;
    if (cancel_ && cancel_->m_hWnd) {
        CRect r;
        cancel_->GetWindowRect(&r);
        cancel_->SetWindowPos(nullptr, client.Width() - m - r.Width(), client.Height() - m - r.Height(), 0, 0,
            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (ok_ && ok_->m_hWnd) {
            CRect o;
            ok_->GetWindowRect(&o);
            okHeight = o.Height();
            ok_->SetWindowPos(nullptr, client.Width() - m - r.Width() - m - o.Width(), client.Height() - m - o.Height(),
                0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (path_ && path_->m_hWnd)
        path_->SetWindowPos(nullptr, m, h + m, client.Width() - 2 * m, kFieldHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    if (tree_ && tree_->m_hWnd)
        tree_->SetWindowPos(nullptr, m, h + m + kFieldHeight + m, client.Width() - 2 * m,
            std::max(0, static_cast<int>(client.Height()) - h - 4 * m - kFieldHeight - okHeight),
            SWP_NOZORDER | SWP_NOACTIVATE);
}

// Shows the caret's file-system path. An item with data below 255, no id list or no path shows its
// text instead, cut to 1023 characters, and no caret clears the field. OK is judged again for any
// control.
void CAVVSBrowseDialog::OnSkinControlNotify(UINT id, LPARAM)
{
    if (tree_ && id == kTree && path_ && path_->m_hWnd) {
        std::string text;
        HTREEITEM caret = tree_->GetSelectedItem();
        const DWORD_PTR data = caret ? tree_->GetItemData(caret) : 0;
        std::string path;
        if (caret && data >= 255 && tree_->ItemIdList(caret) && SHGetPathFromIDList(tree_->ItemIdList(caret), &path))
            text = path;
        else if (caret)
            text = std::string(tree_->GetItemText(caret)).substr(0, 1023);
        path_->SetWindowText(text.c_str());
    }
    UpdateOk();
}

// Judges the field's text, not the tree's item. For files only, it must name an existing
// non-directory. Otherwise the shell must be able to parse it, and the result must not be the
// computer itself.
void CAVVSBrowseDialog::UpdateOk()
{
    if (!ok_ || !ok_->m_hWnd || !path_ || !path_->m_hWnd)
        return;
    CString value;
    path_->GetWindowText(value);
    const std::string text(value);
    bool enable = false;
    if (filesOnly) {
        enable = ExistsNotDirectory(text);
    } else if (!text.empty()) {
        IShellFolder* desktop = nullptr;
        // Both start null so that the frees below suit every path, including a failed parse.
        PIDLIST_ABSOLUTE parsed = nullptr, computer = nullptr;
        if (SUCCEEDED(SHGetDesktopFolder(&desktop))) {
            if (SUCCEEDED(desktop->ParseDisplayName(m_hWnd, nullptr, text.c_str(), nullptr, &parsed, nullptr))) {
                SHGetSpecialFolderLocation(m_hWnd, CSIDL_DRIVES, &computer);
                enable = !(computer && ILIsEqual(parsed, computer));
            }
            desktop->Release();
        }
        ILFree(parsed);
        ILFree(computer);
    }
    ok_->EnableWindow(enable ? TRUE : FALSE);
}

void CAVVSBrowseDialog::OnOK()
{
    // Enter does nothing while OK is off.
    if (ok_ && ok_->m_hWnd && ok_->IsWindowEnabled())
        EndDialog(IDOK);
}

// The skin's buttons and the standard ids share one route, so Enter meets the same check in OnOK()
// as a click.
BOOL CAVVSBrowseDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case kOk:
    case IDOK:
        OnOK();
        return TRUE;
    case kClose:
    case kCancel:
    case IDCANCEL:
        OnCancel();
        return TRUE;
    default:
        return CVSSkinDialogT<CVSDialog>::OnCommand(wParam, lParam);
    }
}

// The root argument goes before the record's, and the computer is used when both are null. A root
// that SetRootIdl() refuses is not replaced by the computer; the tree then keeps its default.
PIDLIST_ABSOLUTE VSBrowseForFolder(const BROWSEINFO* info, PCIDLIST_ABSOLUTE root, int, CWnd* parent)
{
    CAVVSBrowseDialog dialog(parent);
    if (info) {
        if (info->lpszTitle)
            dialog.SetCaption(info->lpszTitle, 27);
        if (info->ulFlags & BIF_RETURNONLYFSDIRS)
            dialog.SetTreeOptions(CVSShellTreeCtrl::kHideNetworkDrives);
        dialog.includeFiles = (info->ulFlags & BIF_BROWSEINCLUDEFILES) != 0;
        dialog.filesOnly = (info->ulFlags & BIF_FILESONLY) != 0;
        if (!root)
            root = info->pidlRoot;
    }
    dialog.SetMargin(20);
    if (root)
        dialog.SetRootIdl(root);
    else
        dialog.SetRootCsidl(CSIDL_DRIVES);
    if (dialog.DoModal() != IDOK || !dialog.GetSelection())
        return nullptr;
    // Cloned because the tree owns the original and the dialog ends with this function.
    return ILClone(dialog.GetSelection());
}
