#include "gui/views/firewall/AppRuleEditor.h"

#include <sstream>
#include <utility>
#include <vector>

#include "gui/connections/FirewallRuleHandler.h"
#include "gui/controls/VSComboBox.h"
#include "gui/controls/VSLabel.h"
#include "gui/controls/VSMessageBox.h"
#include "gui/skin/SkinScheme.h"
#include "gui/views/firewall/FirewallPage.h"
#include "gui/views/firewall/RuleEditors.h"
#include "gui/shell/Utilities.h"
#include "gui/views/firewall/RuleListCtrl.h"

using KorvelAV::FwRule;

namespace {

CDlgAddFirewallRule*& OpenEditorRef()
{
    static CDlgAddFirewallRule* open = nullptr;
    return open;
}

CDlgAddFirewallRule::RuleItemRunner& Runner()
{
    static CDlgAddFirewallRule::RuleItemRunner runner;
    return runner;
}

INT_PTR RunRuleItem(FwRule& rule, bool fill, CWnd* owner)
{
    if (Runner())
        return Runner()(rule, fill, owner);
    CDlgFirewallRuleItem dialog(rule, fill, owner);
    return dialog.DoModal();
}

void SetText(HWND dialog, UINT id, const std::string& text)
{
    if (HWND control = ::GetDlgItem(dialog, static_cast<int>(id)))
        ::SetWindowText(control, text.c_str());
}

void Enable(HWND dialog, UINT id, bool on)
{
    if (HWND control = ::GetDlgItem(dialog, static_cast<int>(id)))
        ::EnableWindow(control, on ? TRUE : FALSE);
}

}  // namespace

void CDlgAddFirewallRule::SetRuleItemRunner(RuleItemRunner runner) { Runner() = std::move(runner); }

CDlgAddFirewallRule* CDlgAddFirewallRule::OpenEditor() { return OpenEditorRef(); }

CDlgAddFirewallRule::CDlgAddFirewallRule(KorvelAV::Gui::CFirewallRuleHandler& model,
    KorvelAV::Gui::CFirewallSettings* application, const FwRule* initialRule, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), model_(model), application_(application),
      existing_(application && application->id != -1)
{
    if (initialRule)
        initialRule_ = *initialRule;
}

CDlgAddFirewallRule::~CDlgAddFirewallRule()
{
    if (OpenEditorRef() == this)
        OpenEditorRef() = nullptr;
    if (icon_)
        ::DestroyIcon(icon_);
}

BOOL CDlgAddFirewallRule::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    if (!OpenEditorRef())
        OpenEditorRef() = this;
    list_ = dynamic_cast<CAppRuleListCtrl*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, kList)));
    if (!list_) {
        // A template without the control table's list: the list is made here over the place.
        RECT r {10, 80, 590, 360};
        if (HWND place = ::GetDlgItem(m_hWnd, kList)) {
            ::GetWindowRect(place, &r);
            ScreenToClientRect(m_hWnd, &r);
            ::DestroyWindow(place);
        }
        ownList_ = std::make_unique<CAppRuleListCtrl>();
        ownList_->Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS
                | LVS_SINGLESEL,
            r, this, kList);
        list_ = ownList_.get();
    }

    // The rows are drawn by the list, whatever style the skin gave it; the row height is asked anew.
    list_->ModifyStyle(0, LVS_OWNERDRAWFIXED | LVS_SINGLESEL | LVS_SHOWSELALWAYS);
    list_->SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, list_->SendMessage(LVM_GETIMAGELIST, LVSIL_SMALL));
    // The application: its icon, name and path.
    if (auto* label = dynamic_cast<CVSLabel*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, kName))))
        label->SetOption(4);
    if (auto* label = dynamic_cast<CVSLabel*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, kPath))))
        label->SetOption(16388);
    const std::string name = application_ ? application_->GetDisplayName() : std::string();
    const std::string path = application_ ? application_->GetPath() : std::string();
    SetText(m_hWnd, kName, name);
    SetText(m_hWnd, kPath, path);
    for (UINT id : {kSave, kUp, kDown, kEdit, kDelete, kAdd})
        Enable(m_hWnd, id, !path.empty());
    if (!path.empty()) {
        RECT nameRect, pathRect;
        HWND nameLabel = ::GetDlgItem(m_hWnd, kName), pathLabel = ::GetDlgItem(m_hWnd, kPath);
        if (nameLabel && pathLabel && ::GetWindowRect(nameLabel, &nameRect) && ::GetWindowRect(pathLabel, &pathRect)) {
            ScreenToClientRect(m_hWnd, &pathRect);
            ::SetWindowPos(pathLabel, nullptr, pathRect.left, pathRect.top, nameRect.right - nameRect.left,
                pathRect.bottom - pathRect.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }

    // The action selector.
    auto* selector = dynamic_cast<CComboBox*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, kSelector)));
    if (auto* images = dynamic_cast<CVSImgCombo*>(selector)) {
        if (actionImages_.Create(35031, 12, 0, RGB(255, 0, 255)))
            images->SetImageList(&actionImages_);
    }
    if (selector) {
        selector->ResetContent();
        selector->AddString(FirewallString(35014).c_str());
        selector->AddString(FirewallString(35015).c_str());
        ::SetWindowPos(selector->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        selector->SetCurSel(0);
    }

    // The rule list and its columns.
    list_->SetExtendedStyle(list_->GetExtendedStyle() | LVS_EX_GRIDLINES);
    list_->SetDrawCheckBoxes(true);
    list_->SetHeaderBold(true, false);
    std::vector<std::string> titles;
    {
        std::stringstream all(FirewallString(35024));
        for (std::string title; std::getline(all, title, ';');)
            titles.push_back(title);
    }
    titles.resize(5);
    RECT client;
    list_->GetClientRect(&client);
    const int width = client.right - client.left;
    struct Column {
        int format;
        double share;
    };
    static constexpr Column kColumns[] = {{LVCFMT_LEFT, 0.05}, {LVCFMT_LEFT, 0.25}, {LVCFMT_CENTER, 0.15},
        {LVCFMT_CENTER, 0.15}, {LVCFMT_CENTER, 0.15}, {LVCFMT_CENTER, 0.20}};
    for (int c = 0; c < 6; ++c)
        list_->InsertColumn(c, c == 0 ? "" : titles[static_cast<std::size_t>(c - 1)].c_str(), kColumns[c].format,
            static_cast<int>(width * kColumns[c].share));
    if (selector) {
        selector->SetWindowPos(nullptr, 0, 0, list_->GetColumnWidth(5) - 6, 24, SWP_NOMOVE | SWP_NOZORDER);
        list_->AttachCombo(selector, 5);
    }

    // The rules, for an application the service knows.
    if (existing_ && model_.LoadRules(application_) > 0) {
        // One redraw and one button update for the whole list, not one per row.
        filling_ = true;
        list_->SendMessage(WM_SETREDRAW, FALSE);
        for (const FwRule& rule : application_->rules)
            list_->InsertRule(new FwRule(rule));
        list_->SendMessage(WM_SETREDRAW, TRUE);
        filling_ = false;
        application_->rules.clear();
    }
    modified_ = false;
    SetText(m_hWnd, kClose, FirewallString(214));
    Enable(m_hWnd, kSave, false);
    UpdateButtons(-1);

    const std::string product = KorvelAV::Shell::LoadProductName();
    CSkinScheme& skin = CSkinScheme::Instance();
    SetCaption(product.c_str(), 40, skin.GetColor("WINDOW_HEADER_TEXT"), skin.GetColor("TEXT_COLOR"), kNoColor);
    SetWindowText(product.c_str());
    if (auto* label = dynamic_cast<CVSLabel*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, kIcon)))) {
        icon_ = FirewallPage::MakeRowIcon(application_ ? application_->GetIcon() : nullptr);
        if (icon_)
            label->SetIcon(icon_);
    }
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
    CenterWindow(CWnd::FromHandle(::GetDesktopWindow()));
    while (!::PostMessage(m_hWnd, kMsgInitialRule, 0, 0)) {
    }
    return TRUE;
}

void CDlgAddFirewallRule::MarkModified()
{
    if (modified_)
        return;
    modified_ = true;
    SetText(m_hWnd, kClose, FirewallString(187));
    Enable(m_hWnd, kSave, true);
}

void CDlgAddFirewallRule::UpdateButtons(int row)
{
    const bool on = row >= 0 && list_ && list_->GetItemCount() > 0;
    for (UINT id : {kUp, kDown, kEdit, kDelete})
        Enable(m_hWnd, id, on);
}

int CDlgAddFirewallRule::SelectedRow() const
{
    return list_ ? list_->GetNextItem(-1, LVNI_SELECTED) : -1;
}

void CDlgAddFirewallRule::AddRule(const FwRule& start, bool fillFromRule)
{
    FwRule rule = start;
    if (RunRuleItem(rule, fillFromRule, this) != IDOK)
        return;
    auto* copy = new FwRule(rule);
    copy->isEnabled = true;
    const int row = list_->InsertRule(copy);
    if (row >= 0)
        list_->SetCheck(row, TRUE);
    MarkModified();
}

void CDlgAddFirewallRule::EditRule(int row, int column)
{
    FwRule* rule = list_ ? list_->GetRule(row) : nullptr;
    if (!rule)
        return;
    if (column != 0) {
        if (RunRuleItem(*rule, true, this) == IDOK) {
            list_->Invalidate(FALSE);
            MarkModified();
        }
        return;
    }
    const bool on = !list_->GetCheck(row);
    list_->SetCheck(row, on ? TRUE : FALSE);
    rule->isEnabled = on;
    list_->Invalidate(FALSE);
    MarkModified();
}

void CDlgAddFirewallRule::DeleteSelected()
{
    const int row = SelectedRow();
    if (row >= 0)
        list_->DeleteItem(row);
}

void CDlgAddFirewallRule::ActionSelected()
{
    CComboBox* selector = list_ ? list_->Combo() : nullptr;
    if (!selector)
        return;
    const int index = selector->GetCurSel();
    if (index < 0)
        return;
    const int row = static_cast<int>(list_->SendMessage(CAppRuleListCtrl::kMsgHideCombo));
    FwRule* rule = row >= 0 ? list_->GetRule(row) : nullptr;
    if (!rule)
        return;
    rule->allow = index == 0;
    list_->Invalidate(FALSE);
    MarkModified();
}

bool CDlgAddFirewallRule::Save()
{
    std::list<FwRule> rules;
    for (FwRule* rule : list_->CollectRules())
        rules.push_back(*rule);
    bool saved = false;
    if (existing_) {
        application_->rules = rules;
        saved = model_.ModifyApplication(application_);
        application_->rules.clear();
    } else {
        saved = model_.AddApplication(application_, rules);
    }
    if (!saved) {
        FirewallEditors::ShowMessage(this, existing_ ? 35026 : 35025, MB_OK | MB_ICONHAND);
        return false;
    }
    if (OpenEditorRef() == this)
        OpenEditorRef() = nullptr;
    Finish(IDOK);
    return true;
}

bool CDlgAddFirewallRule::CloseRequest()
{
    if (modified_ && FirewallEditors::ShowMessage(this, 35027, MB_YESNO | MB_ICONQUESTION) == IDNO)
        return false;
    if (OpenEditorRef() == this)
        OpenEditorRef() = nullptr;
    list_->DeleteAllItems();
    Finish(IDCANCEL);
    return true;
}

void CDlgAddFirewallRule::Finish(INT_PTR result)
{
    result_ = result;
    EndDialog(static_cast<int>(result));
}

LRESULT CDlgAddFirewallRule::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == kSelector) {
            if (code == CBN_SELCHANGE)
                ActionSelected();
            break;
        }
        if (code != BN_CLICKED)
            break;
        switch (id) {
        case kSave:
            Save();
            return 0;
        case IDOK:  // Enter
            if (modified_)
                Save();
            return 0;
        case kClose:
        case IDCANCEL:  // Escape and the frame's close button
            CloseRequest();
            return 0;
        case kUp:
            if (list_->MoveUp(SelectedRow()))
                MarkModified();
            return 0;
        case kDown:
            if (list_->MoveDown(SelectedRow()))
                MarkModified();
            return 0;
        case kEdit:
            EditRule(SelectedRow(), -1);
            return 0;
        case kDelete:
            DeleteSelected();
            return 0;
        case kAdd: {
            FwRule rule;
            rule.id = -1;
            AddRule(rule, false);
            return 0;
        }
        default:
            break;
        }
        break;
    }
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr && hdr->idFrom == kList && hdr->code == NM_DBLCLK) {
            const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
            EditRule(click->iItem, click->iSubItem);
            return 0;
        }
        break;
    }
    case kMsgCloseRequest:
        return CloseRequest() ? 1 : 0;
    case kMsgInitialRule:
        if (initialRule_) {
            const FwRule initial = *initialRule_;
            initialRule_.reset();
            AddRule(initial, true);
        }
        return 0;
    case CAppRuleListCtrl::kMsgRowInserted:
    case CAppRuleListCtrl::kMsgRowDeleted:
        if (filling_)
            return 0;
        UpdateButtons(static_cast<int>(wParam));
        MarkModified();
        return 0;
    case CAppRuleListCtrl::kMsgClicked: {
        const int row = SelectedRow();
        UpdateButtons(row);
        const DWORD pos = ::GetMessagePos();
        POINT p {static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
        ::ScreenToClient(list_->m_hWnd, &p);
        LVHITTESTINFO hit {};
        hit.pt = p;
        list_->SubItemHitTest(&hit);
        if (hit.iItem >= 0 && hit.iSubItem == 0 && list_->GetRule(hit.iItem))
            EditRule(hit.iItem, 0);
        return 0;
    }
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

INT_PTR OpenAppRulesEditor(KorvelAV::Gui::CFirewallRuleHandler& model, KorvelAV::Gui::CFirewallSettings* application,
    const FwRule* initialRule)
{
    if (CDlgAddFirewallRule* open = OpenEditorRef()) {
        if (open->m_hWnd) {
            open->ShowWindow(SW_SHOW);
            open->SetFocus();
            ::SetForegroundWindow(open->m_hWnd);
            if (open->SendMessage(CDlgAddFirewallRule::kMsgCloseRequest) == 0)
                return IDCANCEL;
        }
    }
    CDlgAddFirewallRule editor(model, application, initialRule, nullptr);
    OpenEditorRef() = &editor;
    const INT_PTR result = editor.DoModal();
    if (OpenEditorRef() == &editor)
        OpenEditorRef() = nullptr;
    return result == IDOK ? IDOK : IDCANCEL;
}
