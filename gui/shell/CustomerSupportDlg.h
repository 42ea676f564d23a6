// The customer support form (template 7501): first name, last name, e-mail address and a
// description. A valid form goes to the auxiliary service as CustomerSupportInfo, which delivers
// it; the dialog closes after Send whether the form was valid or not.
#pragma once

#include <cstdint>
#include <string>

#include "gui/skin/SkinDialog.h"

namespace KorvelAV {
class AuxServiceRpcIf;
class CustomerSupportInfo;
}

class CVSEdit;
class CVSLabel;

namespace KorvelAV::Shell {

struct SupportForm {
    std::string firstName;
    std::string lastName;
    std::string email;
    std::string description;
    std::int32_t computerId = 0;
};

// The address check: the whole address against the form's pattern, letter case ignored.
bool IsValidSupportEmail(const std::string& address);
// First name, a valid address and a description; the last name may be empty.
bool IsValidSupportForm(const SupportForm& form);
// The record the auxiliary service is given; each text is cut to what the contract carries.
CustomerSupportInfo MakeCustomerSupportInfo(const SupportForm& form);
// The edition number sent as "ProductId".
inline constexpr std::int32_t kProductEdition = 1;

class CustomerSupportDlg : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 7501;
    static constexpr int kHeading = 7502;
    static constexpr int kFirstName = 7509, kLastName = 7510, kEmail = 7511, kDescription = 7512;
    static constexpr int kSend = 7507, kCancel = 7508;

    CustomerSupportDlg(AuxServiceRpcIf& auxService, CWnd* parent);
    ~CustomerSupportDlg() override;

    BOOL OnInitDialog() override;
    // Reads the form, sends it when it is valid and closes with IDOK.
    void Send();
    HFONT EditFont() const { return font_; }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    std::string FieldText(int id) const;

    AuxServiceRpcIf& aux_;
    HFONT font_ = nullptr;
};

}  // namespace KorvelAV::Shell
