// The sizable popup in which the user chooses, object by object or for a selection, what is done
// with the objects a scan found: a threat list with each object's chosen action as an icon, and
// buttons and radio buttons that set the chosen action of the selected rows. The choices stay in
// the rows of the shared collection; the dialog closes with 1 (OK) or 2 (cancel).
#pragma once

#include <memory>
#include <vector>

#include "gui/connections/CollectionMirror.h"
#include "gui/pages/base/VSCommonPopupDlgResizingTest.h"

class CThreatsListCtrl;
class CVSRadioButton;

class CCustomActionsDlg : public CVSCommonPopupDlgResizingTest {
public:
    static constexpr UINT kTemplate = 1748;
    static constexpr UINT kText = 7145, kLink = 7146, kSelectAll = 7147, kOk = 7148, kCancel = 7149, kCloseButton = 200,
                          kMinimise = 205, kList = 7152, kLabel1 = 7170, kLabel2 = 7171, kLabel3 = 7172,
                          kDisinfect = 7159, kQuarantine = 7160, kIgnore = 7161, kDelete = 7162,
                          kDisinfectElseQuarantine = 7163, kDisinfectOnly = 7164, kDisinfectElseDelete = 7165;
    enum Result { kAccepted = 1, kCancelled = 2 };

    CCustomActionsDlg(std::shared_ptr<KorvelAV::Gui::CThreatsCache> collection, CWnd* parent);
    ~CCustomActionsDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override { Close(kAccepted); }
    void OnCancel() override { Close(kCancelled); }

    int Mode() const { return mode_; }
    // The button or radio button's command, as a click gives it.
    void Command(UINT id);
    // The mode shown for the selection: 0 for none or several rows, else the row's action.
    void SyncFromSelection();
    // The code the dialog closed with; 0 while open.
    int Closed() const { return closed_; }
    CThreatsListCtrl* List() const { return list_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    void SetMode(int mode, bool write);
    void Layout(int width, int height);
    void Close(int code);
    HWND Item(UINT id) const { return ::GetDlgItem(m_hWnd, static_cast<int>(id)); }

    std::shared_ptr<KorvelAV::Gui::CThreatsCache> collection_;
    CThreatsListCtrl* list_ = nullptr;
    CImageList rows_;
    int mode_ = -1;
    UINT disabled_ = 0;
    int closed_ = 0;
    struct Placed {
        UINT id;
        RECT rect;
    };
    std::vector<Placed> placed_;
    SIZE firstWindow_ {0, 0};
};
