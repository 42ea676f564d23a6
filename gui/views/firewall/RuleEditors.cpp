#include "gui/views/firewall/RuleEditors.h"

#include <utility>

#include "gui/controls/VSEdit.h"
#include "gui/controls/VSMessageBox.h"
#include "gui/shell/Utilities.h"
#include "gui/views/firewall/RuleListCtrl.h"

using namespace FirewallForms;

namespace FirewallEditors {

namespace {

MessageSink& Sink()
{
    static MessageSink sink;
    return sink;
}

}  // namespace

void SetMessageSink(MessageSink sink) { Sink() = std::move(sink); }

INT_PTR ShowMessage(CWnd* owner, UINT stringId, UINT type)
{
    const std::string text = FirewallString(stringId);
    if (Sink())
        return Sink()(owner, text, type);
    const std::string caption = KorvelAV::Shell::LoadProductName();
    return VSMessageBox(owner, text.c_str(), caption.c_str(), type);
}

}  // namespace FirewallEditors

namespace {

std::string WindowText(HWND window)
{
    if (!window)
        return {};
    const int length = ::GetWindowTextLength(window);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int got = ::GetWindowText(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return text;
}

void Enable(HWND dialog, UINT id, bool on)
{
    if (HWND control = ::GetDlgItem(dialog, static_cast<int>(id)))
        ::EnableWindow(control, on ? TRUE : FALSE);
}

void SetText(HWND dialog, UINT id, const std::string& text)
{
    if (HWND control = ::GetDlgItem(dialog, static_cast<int>(id)))
        ::SetWindowText(control, text.c_str());
}

Ipv4Field ReadIpv4(const CIPAddressCtrl* field)
{
    if (!field || !field->m_hWnd)
        return {};
    DWORD address = 0;
    const int filled = field->GetAddress(address);
    return {filled, filled > 0 ? static_cast<std::uint32_t>(address) : 0u};
}

void WriteIpv4(CIPAddressCtrl* field, const Ipv4Field& value)
{
    if (!field || !field->m_hWnd)
        return;
    if (value.filled == 0)
        field->ClearAddress();
    else
        field->SetAddress(static_cast<DWORD>(value.value));
}

// Focus on a field with its whole text selected.
void FocusField(HWND field)
{
    if (!field)
        return;
    ::SetFocus(field);
    ::SendMessage(field, EM_SETSEL, 0, -1);
}

}  // namespace

// ---- packet rule editor -----------------------------------------------------------------------

CDlgFirewallRuleItem::CDlgFirewallRuleItem(KorvelAV::FwRule& rule, bool fillFromRule, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), rule_(rule), fillFromRule_(fillFromRule)
{ }

CDlgFirewallRuleItem::~CDlgFirewallRuleItem() = default;

void CDlgFirewallRuleItem::FillCombo(UINT id, std::initializer_list<UINT> strings)
{
    HWND combo = ::GetDlgItem(m_hWnd, static_cast<int>(id));
    if (!combo)
        return;
    ::SendMessage(combo, CB_RESETCONTENT, 0, 0);
    for (UINT s : strings)
        ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FirewallString(s).c_str()));
    ::SendMessage(combo, CB_SETCURSEL, 0, 0);
}

int CDlgFirewallRuleItem::Selection(UINT id) const
{
    HWND combo = ::GetDlgItem(m_hWnd, static_cast<int>(id));
    return combo ? static_cast<int>(::SendMessage(combo, CB_GETCURSEL, 0, 0)) : -1;
}

void CDlgFirewallRuleItem::Select(UINT id, int index)
{
    if (HWND combo = ::GetDlgItem(m_hWnd, static_cast<int>(id)))
        ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

BOOL CDlgFirewallRuleItem::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    // The IPv4 fields over the places of the IPv6 ones.
    HDC screen = ::GetDC(nullptr);
    const int height = -::MulDiv(8, ::GetDeviceCaps(screen, LOGPIXELSY), 72);
    ::ReleaseDC(nullptr, screen);
    font4_.CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    const std::pair<UINT, std::unique_ptr<CIPAddressCtrl>*> fields[] = {{kFirst6, &first4_}, {kSecond6, &second4_}};
    for (const auto& [place, field] : fields) {
        RECT r {0, 0, 120, 22};
        if (HWND edit = ::GetDlgItem(m_hWnd, static_cast<int>(place))) {
            ::GetWindowRect(edit, &r);
            ScreenToClientRect(m_hWnd, &r);
            ::SendMessage(edit, EM_LIMITTEXT, kMaxAddressText, 0);
            ::SetWindowText(edit, "");
        }
        *field = std::make_unique<CIPAddressCtrl>();
        (*field)->Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, r, this, place == kFirst6 ? kFirst4 : kSecond4);
        (*field)->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font4_.GetSafeHandle()), TRUE);
        (*field)->SetAddress(0);
    }
    if (auto* first = dynamic_cast<CMaskEdit*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, kFirst6))))
        first->SetAllowEmpty(false);

    FillCombo(kAddressKind, {31024, 31015, 31016, 31003});
    FillCombo(kIpVersion, {31001, 31002});
    FillCombo(kPortKind, {31025, 31026});
    FillCombo(kProtocol, {31004, 31005, 31027});
    FillCombo(kDirection, {31006, 31007, 31008});
    FillCombo(kAction, {31009, 31010});
    if (HWND ports = ::GetDlgItem(m_hWnd, kPorts)) {
        ::SendMessage(ports, EM_LIMITTEXT, kMaxPortsText, 0);
        ::SetWindowText(ports, "");
    }

    if (fillFromRule_) {
        // A rule's own fields are kept as opened: the reset of a kind is for the user's switches.
        ShowForm(FormFromRule(rule_));
        UpdateControls(false);
    } else {
        UpdateControls(true);
    }
    CenterWindow();
    return TRUE;
}

RuleForm CDlgFirewallRuleItem::ReadForm() const
{
    RuleForm form;
    form.addressKind = Selection(kAddressKind);
    form.ipVersion = Selection(kIpVersion);
    form.portKind = Selection(kPortKind);
    form.protocol = Selection(kProtocol);
    form.direction = Selection(kDirection);
    form.action = Selection(kAction);
    form.first4 = ReadIpv4(first4_.get());
    form.second4 = ReadIpv4(second4_.get());
    form.first6 = WindowText(::GetDlgItem(m_hWnd, kFirst6));
    form.second6 = WindowText(::GetDlgItem(m_hWnd, kSecond6));
    form.ports = WindowText(::GetDlgItem(m_hWnd, kPorts));
    return form;
}

void CDlgFirewallRuleItem::ShowForm(const RuleForm& form)
{
    Select(kAddressKind, form.addressKind);
    Select(kIpVersion, form.ipVersion);
    Select(kPortKind, form.portKind);
    Select(kProtocol, form.protocol);
    Select(kDirection, form.direction);
    Select(kAction, form.action);
    WriteIpv4(first4_.get(), form.first4);
    WriteIpv4(second4_.get(), form.second4);
    SetText(m_hWnd, kFirst6, form.first6);
    SetText(m_hWnd, kSecond6, form.second6);
    SetText(m_hWnd, kPorts, form.ports);
}

void CDlgFirewallRuleItem::UpdateControls(bool reset)
{
    const int version = Selection(kIpVersion);
    if (version == 0 || version == 1) {
        const bool ipv6 = version == 1;
        for (UINT id : {kFirst6, kSecond6})
            if (HWND w = ::GetDlgItem(m_hWnd, static_cast<int>(id)))
                ::ShowWindow(w, ipv6 ? SW_SHOW : SW_HIDE);
        for (CIPAddressCtrl* field : {first4_.get(), second4_.get()})
            if (field && field->m_hWnd)
                field->ShowWindow(ipv6 ? SW_HIDE : SW_SHOW);
    }

    const int kind = Selection(kAddressKind);
    if (kind >= 0 && kind <= 3) {
        struct Row {
            bool first, second;
            const char* separator;
            UINT firstCaption, secondCaption;  // 0: empty
        };
        static constexpr Row kRows[] = {
            {false, false, "-", 31022, 31023},
            {true, false, "-", 31015, 0},
            {true, true, "-", 31022, 31023},
            {true, true, "/", 31015, 31017},
        };
        const Row& row = kRows[kind];
        for (UINT id : {kFirst6, kFirst4})
            Enable(m_hWnd, id, row.first);
        for (UINT id : {kSecond6, kSecond4})
            Enable(m_hWnd, id, row.second);
        SetText(m_hWnd, kSeparator, row.separator);
        SetText(m_hWnd, kFirstCaption, row.firstCaption ? FirewallString(row.firstCaption) : std::string());
        SetText(m_hWnd, kSecondCaption, row.secondCaption ? FirewallString(row.secondCaption) : std::string());
        if (reset) {
            RuleForm form = ReadForm();
            ResetForKind(form);
            WriteIpv4(first4_.get(), form.first4);
            WriteIpv4(second4_.get(), form.second4);
            SetText(m_hWnd, kFirst6, form.first6);
            SetText(m_hWnd, kSecond6, form.second6);
        }
        if (version == 1)
            for (UINT id : {kFirst6, kSecond6})
                if (auto* edit = dynamic_cast<CMaskEdit*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, static_cast<int>(id)))))
                    edit->SetMask(kIpv6Expression);
    }

    const int portKind = Selection(kPortKind);
    if (portKind == 0 || portKind == 1)
        Enable(m_hWnd, kPorts, portKind == 1);
}

bool CDlgFirewallRuleItem::Confirm()
{
    const RuleForm form = ReadForm();
    const Verdict verdict = Validate(form);
    if (verdict.message != 0) {
        const bool ipv6 = form.ipVersion == 1;
        switch (verdict.focus) {
        case Focus::kFirst:
            if (ipv6)
                FocusField(::GetDlgItem(m_hWnd, kFirst6));
            else if (first4_)
                first4_->SetFieldFocus(0);
            break;
        case Focus::kSecond:
            if (ipv6)
                FocusField(::GetDlgItem(m_hWnd, kSecond6));
            else if (second4_)
                second4_->SetFieldFocus(0);
            break;
        case Focus::kPorts:
            FocusField(::GetDlgItem(m_hWnd, kPorts));
            break;
        default:
            break;
        }
        FirewallEditors::ShowMessage(this, static_cast<UINT>(verdict.message), MB_OK | MB_ICONHAND);
        return false;
    }
    WriteRule(form, fillFromRule_, rule_);
    Finish(IDOK);
    return true;
}

void CDlgFirewallRuleItem::Finish(INT_PTR result)
{
    result_ = result;
    EndDialog(static_cast<int>(result));
}

LRESULT CDlgFirewallRuleItem::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        const UINT id = LOWORD(wParam), code = HIWORD(wParam);
        if ((id == kOk || id == IDOK) && code == BN_CLICKED) {
            Confirm();
            return 0;
        }
        if ((id == kCancel || id == IDCANCEL) && code == BN_CLICKED) {
            Finish(IDCANCEL);
            return 0;
        }
        if ((id == kAddressKind || id == kIpVersion || id == kPortKind) && code == CBN_SELCHANGE) {
            UpdateControls(true);
            return 0;
        }
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

// ---- web rule editor --------------------------------------------------------------------------

CDlgWebRuleItem::CDlgWebRuleItem(KorvelAV::WfRule& rule, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), rule_(rule)
{ }

BOOL CDlgWebRuleItem::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    if (HWND combo = ::GetDlgItem(m_hWnd, kCategory)) {
        ::SendMessage(combo, CB_RESETCONTENT, 0, 0);
        for (UINT s : {35035u, 35036u})
            ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FirewallString(s).c_str()));
        int index = 0;
        if (rule_.category == KorvelAV::WF_CATEGORY_CONTENT_RESTRICTED)
            index = 1;
        ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    SetText(m_hWnd, kDomain, rule_.domain);
    CenterWindow(GetParent());
    return TRUE;
}

bool CDlgWebRuleItem::Confirm()
{
    HWND combo = ::GetDlgItem(m_hWnd, kCategory);
    const int category = combo ? static_cast<int>(::SendMessage(combo, CB_GETCURSEL, 0, 0)) : -1;
    if (!WriteWebRule(WindowText(::GetDlgItem(m_hWnd, kDomain)), category, rule_)) {
        FirewallEditors::ShowMessage(this, kMsgBadDomain, MB_OK | MB_ICONHAND);
        return false;
    }
    Finish(IDOK);
    return true;
}

void CDlgWebRuleItem::Finish(INT_PTR result)
{
    result_ = result;
    EndDialog(static_cast<int>(result));
}

LRESULT CDlgWebRuleItem::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        const UINT id = LOWORD(wParam), code = HIWORD(wParam);
        if ((id == kOk || id == IDOK) && code == BN_CLICKED) {
            Confirm();
            return 0;
        }
        if ((id == kCancel || id == IDCANCEL) && code == BN_CLICKED) {
            Finish(IDCANCEL);
            return 0;
        }
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}
