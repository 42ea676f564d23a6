// The firewall page of the main window (template 30010): three tab buttons over three child
// dialogs, the applications with their modes (CFirewallAppRulesDlg, 30013), the system groups
// (CFirewallSystemRulesDlg, 30018) and the web rules (CFirewallWebRulesDlg, 31100).
//
// The children show what the firewall settings model holds. Its signals fire on the events
// thread under the model's lock, and the model frees a record right after its removal or a
// reload; so each slot copies what it names and posts the copy, and the window thread applies
// the copies in firing order. Rows keep those copies, never the model's records. Every change the
// user asks for goes to the service through the model; the rows change when its event comes.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "gui/connections/FirewallRuleHandler.h"  // the firewall model whose records the rows copy
#include "gui/shell/MainPages.h"
#include "gui/skin/SkinDialog.h"

class CIconListCtrlEx;
class CSystemRulesListCtrl;
class CVSIconButton;
class CVSListCtrl;

namespace ListItem {
struct ItemInfo;
}

namespace FirewallPage {

// The application mode of a selector index and back: 1 <-> 0, 4 <-> 1, 2 <-> 2, 3 <-> 3. A mode
// outside 1..4 has no index (-1); an index outside 0..3 gives 2 (block).
int ModeToIndex(int mode);
int IndexToMode(int index);

// Installs the model's icon decoder over the drawing layer's checked CreateIconFromResourceEx.
void InstallFirewallIcons();
// A 32x32 icon the caller owns for an icon of the model: a copy of the decoded one, else the
// skin's built-in one of its id (30001 when it has none).
HICON MakeRowIcon(const std::shared_ptr<const KorvelAV::Gui::FirewallIcon>& icon);

// What the dialogs run modally; tests replace them (null: the program's own).
// The executable chosen for adding, none when cancelled.
// The skinned browser over the computer's drives with files shown, for the ".exe;" filter (the
// executables here have no extension, so it shows them all); the chosen path, at most 1024 bytes.
std::optional<std::string> BrowseForExecutableFile(CWnd* owner, const std::string& title);
using FileBrowser = std::function<std::optional<std::string>(CWnd* owner)>;
void SetFileBrowser(FileBrowser browser);
using AppEditorRunner = std::function<INT_PTR(
    KorvelAV::Gui::CFirewallRuleHandler& model, KorvelAV::Gui::CFirewallSettings* application)>;
void SetAppEditorRunner(AppEditorRunner runner);
using WebRuleRunner = std::function<INT_PTR(KorvelAV::WfRule& rule, CWnd* owner)>;
void SetWebRuleRunner(WebRuleRunner runner);

// Work posted from any thread, run on the window's thread in posting order. Posting after Close
// drops the work; the shared state keeps a slot that is still running valid.
class PostQueue {
public:
    static constexpr UINT kMsgApply = 0x8000 + 0x177;  // WM_APP-based

    PostQueue();
    ~PostQueue();
    void Open(HWND window);
    void Close();
    // A poster for a slot: it keeps the state, not the queue.
    std::function<void(std::function<void()>)> Poster() const;
    // On the window's thread: runs what was posted, in order, until none is left.
    void Apply();
    std::size_t Pending() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::deque<std::function<void()>> work;
        HWND window = nullptr;
        bool closed = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace FirewallPage

class CFirewallAppRulesDlg : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 30013;
    static constexpr UINT kEdit = 30015, kRemove = 30016, kAdd = 30017, kList = 30014, kSelector = 32542;
    static constexpr UINT kMsgOpenRules = 1242;

    CFirewallAppRulesDlg(KorvelAV::Gui::CFirewallRuleHandler& model, CWnd* parent = nullptr);
    ~CFirewallAppRulesDlg() override;

    BOOL OnInitDialog() override;
    CIconListCtrlEx* List() const { return list_; }
    CComboBox* Selector() const { return selector_; }

    // The editor of a row's rules: 2 for a row out of range, or (unless forced) one not in mode 3.
    INT_PTR OpenRules(int row, bool force);
    void RemoveSelected();
    void AddApplication();
    void UpdateButtons(int row);
    // Applies what the model's signals posted (the window thread does it on its own as well).
    void ApplyPosted();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct AppCopy;
    static AppCopy Copy(const KorvelAV::Gui::CFirewallSettings& application);
    void OnAdded(AppCopy&& copy);
    void OnUpdated(AppCopy&& copy);
    void OnRemoved(int id);
    void OnCleared();
    void ModeSelected();

    KorvelAV::Gui::CFirewallRuleHandler& model_;
    // Updates applied in one run repaint the list and set the buttons once, at its end.
    bool repaint_ = false;
    int buttonsRow_ = -2;  // the last updated row whose buttons are due; -2 none
    CIconListCtrlEx* list_ = nullptr;
    std::unique_ptr<CIconListCtrlEx> ownList_;
    CComboBox* selector_ = nullptr;
    CImageList modeImages_;
    FirewallPage::PostQueue queue_;
    std::vector<boost::signals2::scoped_connection> connections_;
};

class CFirewallSystemRulesDlg : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 30018;
    static constexpr UINT kList = 30019, kSelector = 32542;

    CFirewallSystemRulesDlg(KorvelAV::Gui::CFirewallRuleHandler& model, CWnd* parent = nullptr);
    ~CFirewallSystemRulesDlg() override;

    BOOL OnInitDialog() override;
    CSystemRulesListCtrl* List() const { return list_; }
    CComboBox* Selector() const { return selector_; }
    // A click at `point` (the list's client coordinates) toggles the group when it hit the box.
    void ClickAt(POINT point);
    void ApplyPosted() { queue_.Apply(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnAdded(int id, bool enabled, bool allow);
    void OnUpdated(int id, bool enabled, bool allow);
    void OnCleared();
    void ActionSelected();

    KorvelAV::Gui::CFirewallRuleHandler& model_;
    std::vector<std::unique_ptr<KorvelAV::FwRule>> records_;  // in row order; the list does not own them
    CSystemRulesListCtrl* list_ = nullptr;
    std::unique_ptr<CSystemRulesListCtrl> ownList_;
    CComboBox* selector_ = nullptr;
    CImageList actionImages_;
    FirewallPage::PostQueue queue_;
    std::vector<boost::signals2::scoped_connection> connections_;
};

class CFirewallWebRulesDlg : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 31100;
    static constexpr UINT kAdd = 30017, kRemove = 30016, kEdit = 30015, kList = 30014;
    static constexpr std::size_t kMaxDomainShown = 260;

    CFirewallWebRulesDlg(KorvelAV::Gui::CFirewallRuleHandler& model, CWnd* parent = nullptr);
    ~CFirewallWebRulesDlg() override;

    BOOL OnInitDialog() override;
    CVSListCtrl* List() const { return list_; }
    // The rule of a row (a copy the row keeps), null when out of range.
    const KorvelAV::WfRule* RuleOf(int row) const;
    int RowOfId(int id) const;
    void AddRule();
    void RemoveSelected();
    void EditRow(int row);
    void UpdateButtons(bool selected);
    void ApplyPosted() { queue_.Apply(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnAdded(const KorvelAV::WfRule& rule);
    void OnUpdated(const KorvelAV::WfRule& rule);
    void OnDeleted(int id);
    void OnCleared();
    void ShowRow(int row, const KorvelAV::WfRule& rule, bool insert);

    KorvelAV::Gui::CFirewallRuleHandler& model_;
    CVSListCtrl* list_ = nullptr;
    std::string category1_, categoryOther_;
    std::vector<std::unique_ptr<KorvelAV::WfRule>> records_;
    CImageList images_;
    FirewallPage::PostQueue queue_;
    std::vector<boost::signals2::scoped_connection> connections_;
};

class CPageFirewall : public CVSSkinDialogT<CVSDialog>, public KorvelAV::Shell::IMainPage {
public:
    static constexpr UINT kTemplate = 30010;
    static constexpr UINT kAppsTab = 30011, kSystemTab = 30012, kWebTab = 30013;

    explicit CPageFirewall(KorvelAV::Gui::CFirewallRuleHandler& model, CWnd* parent = nullptr);
    ~CPageFirewall() override;

    BOOL OnInitDialog() override;
    // Shows the child of tab 0 (applications), 1 (system) or 2 (web); other indexes do nothing.
    void SelectTab(int index) override;
    int CurrentTab() const { return current_; }
    CFirewallAppRulesDlg& Applications() { return *apps_; }
    CFirewallSystemRulesDlg& SystemRules() { return *system_; }
    CFirewallWebRulesDlg& WebRules() { return *web_; }

    bool CreatePage(CWnd* parent) override;
    void ShowPage() override { ShowWindow(SW_SHOW); }
    void HidePage() override { ShowWindow(SW_HIDE); }
    void Refresh() override { }
    void Activate() override { }
    HWND PageWindow() const override { return GetSafeHwnd(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CWnd* TabButton(int index) const;
    CDialog* Child(int index) const;

    CVSIconButton* tabs_[3] {};
    int current_ = -1;
    // Destroyed in the reverse order.
    std::unique_ptr<CFirewallAppRulesDlg> apps_;
    std::unique_ptr<CFirewallSystemRulesDlg> system_;
    std::unique_ptr<CFirewallWebRulesDlg> web_;
};

namespace KorvelAV::Firewall {
// The firewall page the main window shows for template 30010.
std::unique_ptr<Shell::IMainPage> MakeFirewallPage(Gui::CFirewallRuleHandler& model);
}  // namespace KorvelAV::Firewall
