// The threats page's third child page: the core service's skip list, folders before files, with
// Add (through the browse dialog), Remove (after a question) and a link that sends the list's
// files to the analysis service as false detections. A one-second tick refills the rows when the
// service's number of entries differs from the number of rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gui/connections/RpcProxy.h"
#include "gui/skin/SkinDialog.h"

class CDlgSendingFiles;
class CVSButton;
class CVSLinkButton;
class CVSListCtrl;

namespace KorvelAV::Gui {

// Whether a skip-list path is shown as a folder: the directory bit of its attributes when they can
// be read, else true unless the drive-type query of the path cannot tell it (a relative or empty
// path), so a missing path on an existing mount shows as a folder.
bool IsFolderPath(const std::string& path);
// Whether the attributes of `path` can be read and it is not a directory: a file that can be sent.
bool IsExistingFile(const std::string& path);

}  // namespace KorvelAV::Gui

class CSkipListPage : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 7185;
    static constexpr UINT kList = 3145, kAdd = 4001, kRemove = 4002, kSend = 7408;
    static constexpr UINT kTimer = 2612, kTimerPeriod = 1000, kImages = 9000;
    static constexpr UINT kHeading = 3312, kRemoveQuestion = 6004, kBrowseTitle = 7119, kNoInternet = 7620;

    // What the page asks the user: the skinned message boxes unless set.
    using Asker = std::function<INT_PTR(CWnd* parent, const std::string& text, const std::string& caption, UINT type)>;
    // The chosen path of the browse dialog run for `title` and `flags`; false when nothing was
    // chosen. The default runs VSBrowseForFolder over the computer's drives.
    using Browser = std::function<bool(CWnd* parent, const std::string& title, UINT flags, std::string* path)>;
    // Runs the sending dialog; the default runs it modally.
    using Sender = std::function<INT_PTR(CDlgSendingFiles& dialog)>;

    explicit CSkipListPage(CWnd* parent = nullptr);
    ~CSkipListPage() override;

    void SetRpcProxy(KorvelAV::Gui::CRpcProxy* proxy) { proxy_ = proxy; }
    void SetAsker(Asker asker) { asker_ = std::move(asker); }
    void SetBrowser(Browser browser) { browser_ = std::move(browser); }
    void SetSender(Sender sender) { sender_ = std::move(sender); }
    void SetInternetCheck(std::function<bool()> check) { internet_ = std::move(check); }

    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }
    BOOL PreTranslateMessage(MSG* msg) override;

    void RefreshList();
    void UpdateButtons();
    void Add();
    void Remove();
    void SendFiles();
    void Tick();
    CVSListCtrl* List() const { return list_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    KorvelAV::Gui::CRpcProxy* Proxy() const;
    INT_PTR Ask(const std::string& text, UINT type, bool afx);

    CVSListCtrl* list_ = nullptr;
    CVSButton* add_ = nullptr;
    CVSButton* remove_ = nullptr;
    CVSLinkButton* send_ = nullptr;
    CImageList images_;
    bool refilling_ = false;
    KorvelAV::Gui::CRpcProxy* proxy_ = nullptr;
    Asker asker_;
    Browser browser_;
    Sender sender_;
    std::function<bool()> internet_;
};
