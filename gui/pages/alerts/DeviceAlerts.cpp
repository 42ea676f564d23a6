/*
 * Asks what to do with an attached device and passes the answer on through DeviceQuestionActions,
 * which keeps the dialog free of direct calls to the core service. OnInitDialog picks texts,
 * colours and visible buttons from a table indexed by the device's statusMode. A click reaches
 * WindowProc, which turns the button into a status number for Answer; that reports it, starts a
 * scan window if a task came back, and ends the dialog.
 */
#include "gui/pages/alerts/DeviceAlerts.h"

#include <cmath>

#include "gui/controls/VSMessageBox.h"
#include "gui/pages/base/DialogBackground.h"
#include "gui/pages/base/SkinLookups.h"
#include "gui/shell/Utilities.h"
#include "gui/skin/SkinScheme.h"
#include "platform/shell/execute.h"

namespace {

std::string SkinString(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

// The first `n` characters, never splitting a UTF-8 sequence.
std::string FirstChars(const std::string& s, int n)
{
    // Only bytes that begin a character are counted, as the && skips seen++ for continuation
    // bytes. With "aéb" and n = 2 the loop stops at 'b', byte 3, and returns "aé" whole.
    std::size_t i = 0;
    for (int seen = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == n)
            break;
    return s.substr(0, i);
}

}  // namespace

bool DeviceQuestionActions::ConfirmOpenTarget(CWnd* parent)
{
    const std::string text = SkinString(7135);
    const std::string caption = KorvelAV::Shell::LoadProductName();
    return VSMessageBox(parent, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}

void DeviceQuestionActions::OpenTarget(const std::string& root, const std::string& target)
{
    ShellOpenFileInside(root, target);
}

int FreePercentage(std::int32_t size, std::int32_t available)
{
    if (size == 0)
        return 0;
    // Converting to double first keeps the subtraction from overflowing 32 bits. Truncating the
    // used share rounds the free share up: size 1000 with 255 available is 74.5 used, cut to 74,
    // so 26 is returned. With 150 available of 100 the result would be 150, which becomes 0.
    const double used = (static_cast<double>(size) - available) / size * 100.0;
    const double free = 100.0 - std::trunc(used);
    return free < 0 || free > 100 ? 0 : static_cast<int>(free);
}

std::string FormatDeviceLine(const std::string& format, const std::string& name, std::int32_t size, int percent)
{
    const std::string values[] = {name, std::to_string(size), std::to_string(percent)};
    std::size_t next = 0;
    std::string out;
    // One pass over the format; inserted values are not scanned again, so a '%' in a device name
    // stays plain text. "%s %d (%d%%)" with "sda", 100 and 25 gives "sda 100 (25%)". A fourth
    // conversion adds nothing, a lone '%' at the end is copied, and an unknown one such as "%x"
    // comes out unchanged. Widths are not understood: "%5d" is copied as it stands.
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out.push_back(format[i]);
            continue;
        }
        const char c = format[i + 1];
        if (c == '%') {
            out.push_back('%');
            ++i;
        } else if (c == 's' || c == 'd' || c == 'u' || c == 'i') {
            if (next < 3)
                out += values[next++];
            ++i;
        } else {
            out.push_back('%');
        }
    }
    return out;
}

// The device record is copied, but actions is kept by reference and must live until DoModal has
// returned.
CDlgAutorun::CDlgAutorun(const KorvelAV::DevChangeInfo& device, DeviceQuestionActions& actions, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), device_(device), actions_(actions)
{ }

BOOL CDlgAutorun::OnInitDialog()
{
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    // Loaded by the first dialog and kept for the rest of the process.
    static const std::string format = SkinString(8300);
    const std::string name
        = device_.deviceLabel.empty() ? device_.deviceName : device_.deviceName + " (" + device_.deviceLabel + ")";
    if (HWND line = ::GetDlgItem(m_hWnd, static_cast<int>(kDeviceLine))) {
        const std::string text = FormatDeviceLine(format, name, device_.size, FreePercentage(device_.size, device_.available));
        if (CVSLabel* label = nullptr; GetSkinLabel(this, static_cast<int>(kDeviceLine), &label))
            label->SetText(text, true);
        else
            ::SetWindowText(line, text.c_str());
    }
    struct Layout {
        UINT stateString;
        const char* colour;
        bool scan, status2, open, status4, status5, stopAsking, alert;
    };
    // The row number is the statusMode, so the order of rows matters and the range check below
    // must match their count. The booleans follow the field order of Layout.
    static const Layout layouts[] = {
        {8301, "TEXT_GREEN", true, false, false, false, true, true, false},
        {8302, "TEXT_RED", true, true, true, true, false, false, false},
        {8303, "TEXT_RED", true, true, false, true, false, false, true},
    };
    CVSLabel* state = nullptr;
    GetSkinLabel(this, static_cast<int>(kStateLine), &state);
    if (device_.statusMode >= 0 && device_.statusMode <= 2) {
        const Layout& l = layouts[device_.statusMode];
        if (state) {
            state->SetText(SkinString(l.stateString), false);
            state->SetTextColor(CSkinScheme::Instance().GetColor(l.colour), true);
        }
        const struct {
            UINT id;
            bool shown;
        } controls[] = {{kScan, l.scan}, {kStatus2, l.status2}, {kOpenTarget, l.open}, {kStatus4, l.status4},
            {kStatus5, l.status5}, {kStopAsking, l.stopAsking}, {kAlertText, l.alert}};
        // Controls the row does not want are hidden explicitly, so the result does not depend on
        // the visibility set in the template.
        for (const auto& c : controls)
            if (HWND w = ::GetDlgItem(m_hWnd, static_cast<int>(c.id)))
                ::ShowWindow(w, c.shown ? SW_SHOW : SW_HIDE);
        CVSLabel* alert = nullptr;
        if (l.alert && GetSkinLabel(this, static_cast<int>(kAlertText), &alert))
            alert->SetText(device_.alertStr, true);
    } else if (state) {
        state->SetText("", true);
    }
    // A statusMode outside 0 to 2 gets the same background as 2, while its state text is emptied
    // and its buttons stay as the template made them.
    LoadBackgroundBitmap(*this, device_.statusMode == 0 ? 8300 : device_.statusMode == 1 ? 8301 : 8302);
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    CenterWindow(CWnd::FromHandle(::GetDesktopWindow()));
    CloseIfClosing(m_hWnd);
    return TRUE;
}

void CDlgAutorun::Answer(int status)
{
    CVSCheckBox* box = nullptr;
    const bool stopAsking = GetSkinControlAs(this, static_cast<int>(kStopAsking), &box) && box->GetCheck() == BST_CHECKED;
    // Only mode 1 is changed to 2; with another mode in force the tick has no effect.
    if (stopAsking && actions_.ProtectionMode() == 1)
        actions_.SetProtectionMode(2);
    const std::int64_t task = actions_.SetDeviceStatus(device_.deviceId, status);
    // Only status 1 opens the scan window, and only when the service returned a task id other than
    // 0.
    if (status == 1 && task != 0)
        actions_.StartDeviceScan(FirstChars(device_.deviceName, kScanNameChars), task);
    EndDialog(IDOK);
}

LRESULT CDlgAutorun::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ALERT_CLOSE_UNANSWERED) {
        EndDialog(IDCANCEL);
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case kScan: Answer(1); return 0;
        case kStatus2: Answer(2); return 0;
        case kStatus4: Answer(4); return 0;
        case kStatus5: Answer(5); return 0;
        case kOpenTarget:
            // Nothing is reported until the user confirms; on refusal the question stays open.
            // Answer(3) comes first, so the status is sent before the target is opened. EndDialog
            // does not destroy this object, so device_ can still be read afterwards.
            if (actions_.ConfirmOpenTarget(this)) {
                Answer(3);
                actions_.OpenTarget(device_.deviceName, device_.alertStr);
            }
            return 0;
        default: break;
        }
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}
