#include "gui/pages/threats/SkipListPage.h"

#include <sys/stat.h>

#include <vector>

#include "gui/controls/AVVSBrowseDialog.h"
#include "gui/controls/VSButton.h"
#include "gui/controls/VSLabel.h"
#include "gui/controls/VSListCtrl.h"
#include "gui/controls/VSMessageBox.h"
#include "gui/pages/base/SkinLookups.h"
#include "gui/pages/threats/DlgSendingFiles.h"
#include "gui/pages/threats/ThreatsListCtrl.h"
#include "gui/pages/scan/ScanSummary.h"
#include "gui/shell/Utilities.h"
#include "platform/shell/shell.h"

using namespace KorvelAV;

namespace KorvelAV::Gui {

bool IsFolderPath(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    return ::GetDriveType(path.c_str()) != DRIVE_UNKNOWN;
}

bool IsExistingFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace KorvelAV::Gui

namespace {

bool BrowseForItem(CWnd* parent, const std::string& title, UINT flags, std::string* path)
{
    PIDLIST_ABSOLUTE root = nullptr;
    ::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &root);
    BROWSEINFO info;
    info.lpszTitle = title.c_str();
    info.ulFlags = flags;
    PIDLIST_ABSOLUTE chosen = VSBrowseForFolder(&info, root, 1, parent);
    if (!chosen) {
        if (root)
            ::ILFree(root);
        return false;
    }
    path->clear();
    ::SHGetPathFromIDList(chosen, path);
    ::ILFree(chosen);
    if (root)
        ::ILFree(root);
    return true;
}

}  // namespace

CSkipListPage::CSkipListPage(CWnd* parent) : CVSSkinDialogT<CVSDialog>(kTemplate, parent) { }

CSkipListPage::~CSkipListPage() { images_.DeleteImageList(); }

Gui::CRpcProxy* CSkipListPage::Proxy() const { return proxy_ ? proxy_ : Gui::DefaultThreatsProxy(); }

BOOL CSkipListPage::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    GetSkinButton(this, static_cast<int>(kAdd), &add_);
    GetSkinButton(this, static_cast<int>(kRemove), &remove_);
    GetSkinLinkButton(this, static_cast<int>(kSend), &send_);
    GetSkinControlAs(this, static_cast<int>(kList), &list_);
    if (list_) {
        list_->SetExtendedStyle(list_->GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
        list_->EnableToolTips(TRUE);
        CBitmap bitmap;
        if (bitmap.LoadBitmap(kImages)) {
            images_.Create(14, 14, ILC_COLOR24 | ILC_MASK, 2, 0);
            images_.Add(&bitmap, RGB(255, 0, 255));
            bitmap.DeleteObject();
            list_->SetImageList(&images_, LVSIL_SMALL);
        }
        list_->InsertColumn(0, Gui::ThreatsSkinString(kHeading).c_str(), LVCFMT_LEFT, 500);
        list_->SetColumnFlags(0, 4);
    }
    refilling_ = false;
    RefreshList();
    SetTimer(kTimer, kTimerPeriod, nullptr);
    return TRUE;
}

void CSkipListPage::RefreshList()
{
    if (refilling_)
        return;
    refilling_ = true;
    std::vector<SkipItem> items;
    if (Gui::CRpcProxy* proxy = Proxy())
        proxy->GetSkipList(items);
    if (list_) {
        list_->DeleteAllItems();
        std::vector<const SkipItem*> folders, files;
        for (SkipItem& item : items) {
            item.isfolder = Gui::IsFolderPath(item.filename_path);
            (item.isfolder ? folders : files).push_back(&item);
        }
        folders.insert(folders.end(), files.begin(), files.end());
        int row = 0;
        for (const SkipItem* item : folders) {
            LVITEM lv {};
            lv.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
            lv.iItem = row++;
            lv.pszText = const_cast<char*>(item->filename_path.c_str());
            lv.iImage = item->isfolder ? 0 : 1;
            lv.lParam = static_cast<LPARAM>(item->id);
            list_->InsertItem(&lv);
        }
    }
    UpdateButtons();
    refilling_ = false;
}

void CSkipListPage::UpdateButtons()
{
    const bool any = list_ && list_->GetSelectedCount() != 0;
    if (remove_)
        remove_->EnableWindow(any);
    if (send_)
        send_->EnableWindow(any);
}

INT_PTR CSkipListPage::Ask(const std::string& text, UINT type, bool afx)
{
    const std::string caption = Shell::LoadProductName();
    if (asker_)
        return asker_(this, text, caption, type);
    return afx ? VSAfxMessageBox(text.c_str(), caption.c_str(), type, this)
               : VSMessageBox(this, text.c_str(), caption.c_str(), type);
}

void CSkipListPage::Add()
{
    std::string path;
    const std::string title = Gui::ThreatsSkinString(kBrowseTitle);
    const bool chosen = browser_ ? browser_(this, title, BIF_BROWSEINCLUDEFILES, &path)
                                 : BrowseForItem(this, title, BIF_BROWSEINCLUDEFILES, &path);
    // An item without a file-system path (the computer, a drive-less node) adds nothing.
    if (!chosen || path.empty())
        return;
    if (Gui::CRpcProxy* proxy = Proxy())
        proxy->AddSkipItem(path, true, Gui::IsFolderPath(path));
    RefreshList();
}

void CSkipListPage::Remove()
{
    if (Ask(Gui::ThreatsSkinString(kRemoveQuestion), MB_YESNO | MB_ICONQUESTION, true) == IDNO)
        return;
    if (!list_)
        return;
    std::vector<std::int64_t> ids;
    for (int row = list_->GetNextItem(-1, LVNI_SELECTED); row != -1; row = list_->GetNextItem(row, LVNI_SELECTED))
        ids.push_back(static_cast<std::int32_t>(list_->GetItemData(row)));
    Gui::CRpcProxy* proxy = Proxy();
    for (const std::int64_t id : ids)
        if (proxy)
            proxy->RemoveSkipItem(id);
    if (!ids.empty())
        RefreshList();
}

void CSkipListPage::SendFiles()
{
    const bool online = internet_ ? internet_()
                                  : (Gui::SummaryAuxProxy() && Shell::IsInternetConnected(*Gui::SummaryAuxProxy()));
    if (!online) {
        Ask(Gui::ThreatsSkinString(kNoInternet), MB_ICONERROR, false);
        return;
    }
    CDlgSendingFiles dialog(true, this);
    std::vector<SkipItem> items;
    if (Gui::CRpcProxy* proxy = Proxy())
        proxy->GetSkipList(items);
    int files = 0;
    for (const SkipItem& item : items)
        if (Gui::IsExistingFile(item.filename_path)) {
            dialog.AddFile(item.filename_path, "");
            ++files;
        }
    if (files == 0)
        return;
    if (sender_)
        sender_(dialog);
    else
        dialog.DoModal();
}

void CSkipListPage::Tick()
{
    std::vector<SkipItem> items;
    if (Gui::CRpcProxy* proxy = Proxy())
        proxy->GetSkipList(items);
    if (list_ && static_cast<int>(items.size()) != list_->GetItemCount())
        RefreshList();
}

BOOL CSkipListPage::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN && msg->wParam == 'A' && ::GetKeyState(VK_CONTROL) < 0 && list_) {
        for (int row = 0; row < list_->GetItemCount(); ++row)
            list_->SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        UpdateButtons();
    }
    return CVSSkinDialogT<CVSDialog>::PreTranslateMessage(msg);
}

BOOL CSkipListPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (hdr && list_ && hdr->hwndFrom == list_->m_hWnd && hdr->code == NM_CLICK) {
        UpdateButtons();
        if (result)
            *result = 0;
        return TRUE;
    }
    return CVSSkinDialogT<CVSDialog>::OnNotify(wParam, lParam, result);
}

LRESULT CSkipListPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        Tick();
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
            switch (LOWORD(wParam)) {
            case kAdd:
                Add();
                return 0;
            case kRemove:
                Remove();
                return 0;
            default:
                break;
            }
        }
        break;
    case WM_VS_LINKCLICKED:  // the link's click, on the button's release
        if (wParam == kSend) {
            SendFiles();
            return 0;
        }
        break;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}
