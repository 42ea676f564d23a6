#include "gui/shell/CustomerSupportDlg.h"

#include <algorithm>

#include <boost/regex.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "contract/ContractProtocol.h"
#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/controls/VSEdit.h"
#include "gui/controls/VSLabel.h"
#include "platform/ui/controls/controls.h"

namespace KorvelAV::Shell {

namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("common")); }

// Cut at a character boundary, so a cut text stays UTF-8.
std::string Cut(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

}  // namespace

bool IsValidSupportEmail(const std::string& address)
{
    static const boost::regex pattern(
        "^[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*@(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\\.)+"
        "[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$",
        boost::regex::perl | boost::regex::icase);
    try {
        return boost::regex_match(address, pattern);
    } catch (const std::runtime_error&) {
        // Too complex to match within the library's bounds: not an address.
        return false;
    }
}

bool IsValidSupportForm(const SupportForm& form)
{
    return !form.firstName.empty() && IsValidSupportEmail(form.email) && !form.description.empty();
}

CustomerSupportInfo MakeCustomerSupportInfo(const SupportForm& form)
{
    const auto limit = static_cast<std::size_t>(Contract::ProtocolLimits {}.maxStringBytes);
    CustomerSupportInfo info;
    info.FirstName = Cut(form.firstName, limit);
    info.LastName = Cut(form.lastName, limit);
    info.Email = Cut(form.email, limit);
    info.Description = Cut(form.description, limit);
    info.ProductId = kProductEdition;
    info.license = form.computerId;
    return info;
}

CustomerSupportDlg::CustomerSupportDlg(AuxServiceRpcIf& auxService, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), aux_(auxService)
{ }

CustomerSupportDlg::~CustomerSupportDlg()
{
    if (font_)
        ::DeleteObject(font_);
}

BOOL CustomerSupportDlg::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    if (const HWND heading = ::GetDlgItem(m_hWnd, kHeading)) {
        const auto style = static_cast<DWORD>(::GetWindowLongPtr(heading, GWL_STYLE));
        ::SetWindowLongPtr(heading, GWL_STYLE, static_cast<LONG_PTR>((style & ~SS_RIGHT) | SS_CENTER));
        if (auto* label = dynamic_cast<CVSLabel*>(CWnd::FromHandlePermanent(heading)))
            label->SetDrawTextFlags(DT_CENTER | DT_WORDBREAK);
    }
    font_ = ::CreateFont(17, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, 204, 0, 0, DEFAULT_QUALITY, FF_SWISS, "Arial");
    for (const int id : {kFirstName, kLastName, kEmail, kDescription})
        if (const HWND edit = ::GetDlgItem(m_hWnd, id))
            ::SendMessage(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    CenterWindow(GetParent());
    return TRUE;
}

std::string CustomerSupportDlg::FieldText(int id) const
{
    const HWND field = ::GetDlgItem(m_hWnd, id);
    if (!field)
        return {};
    std::string text(static_cast<std::size_t>(std::max(0, ::GetWindowTextLength(field))) + 1, '\0');
    text.resize(static_cast<std::size_t>(std::max(0, ::GetWindowText(field, text.data(), static_cast<int>(text.size())))));
    return text;
}

void CustomerSupportDlg::Send()
{
    SupportForm form {FieldText(kFirstName), FieldText(kLastName), FieldText(kEmail), FieldText(kDescription)};
    try {
        form.computerId = aux_.GetPCID();
    } catch (const std::exception& error) {
        LOG4CPLUS_WARN(Log(), "The computer identifier could not be read: " << error.what());
    }
    if (IsValidSupportForm(form)) {
        try {
            aux_.SendCustomerInfo(MakeCustomerSupportInfo(form));
            LOG4CPLUS_INFO(Log(), "Support request handed to the auxiliary service");
        } catch (const std::exception& error) {
            LOG4CPLUS_WARN(Log(), "The support request was not taken: " << error.what());
        }
    } else {
        LOG4CPLUS_INFO(Log(), "Support form incomplete; nothing sent");
    }
    EndDialog(IDOK);
}

BOOL CustomerSupportDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case kSend:
        Send();
        return TRUE;
    case kCancel:
        OnCancel();
        return TRUE;
    default:
        return CVSSkinDialogT<CVSDialog>::OnCommand(wParam, lParam);
    }
}

}  // namespace KorvelAV::Shell
