#include "gui/pages/alerts/MailNotice.h"

#include <cctype>

#include "gui/pages/base/SkinLookups.h"
#include "gui/shell/Utilities.h"
#include "gui/skin/SkinScheme.h"

namespace {

std::string Format(UINT id, const std::string& value)
{
    std::string format;
    CSkinScheme::Instance().LoadCStringA(id, format);
    // The value is put in as text, never read as a format.
    const std::size_t at = format.find("%s");
    return at == std::string::npos ? format : format.substr(0, at) + value + format.substr(at + 2);
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int Width(HDC dc, const std::string& text)
{
    SIZE size {};
    ::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

}  // namespace

std::atomic<HWND>& MailNoticeSavedForeground()
{
    static std::atomic<HWND> saved {nullptr};
    return saved;
}

std::string FitLabelText(HDC dc, HFONT font, int width, const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin]))
        ++begin;
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    std::string t = text.substr(begin, end - begin);
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    if (Width(dc, t) > width) {
        while (!t.empty() && Width(dc, t + "...") > width) {
            while (!t.empty() && IsSpace(t.back()))
                t.pop_back();
            if (t.empty())
                break;
            // One character: a UTF-8 sequence goes whole.
            std::size_t cut = t.size() - 1;
            while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80)
                --cut;
            t.erase(cut);
        }
        t += "...";
    }
    if (old)
        ::SelectObject(dc, old);
    return t;
}

CDlgNotifyInfectedMail::CDlgNotifyInfectedMail(const KorvelAV::MailNotification& mail, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), outgoing_(!mail.isIncoming)
{
    party_ = outgoing_ ? Format(3687, mail.to) : Format(3686, mail.from_);
    subject_ = Format(3688, mail.subject);
    attachment_ = Format(3689, mail.fileName);
    threat_ = Format(3690, mail.threatName);
}

INT_PTR CDlgNotifyInfectedMail::DoModal()
{
    MailNoticeSavedForeground().store(::GetForegroundWindow());
    return CVSSkinDialogT<CVSDialog>::DoModal();
}

BOOL CDlgNotifyInfectedMail::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    std::string direction;
    CSkinScheme::Instance().LoadCStringA(outgoing_ ? 330 : 329, direction);
    CVSLabel* label = nullptr;
    if (GetSkinLabel(this, kDirection, &label))
        label->SetText(direction, true);
    if (GetSkinLabel(this, ALERT_HEADER_ID, &label))
        label->SetText(KorvelAV::Shell::LoadProductName(), true);
    const struct {
        UINT id;
        const std::string* text;
    } lines[] = {{kAttachment, &attachment_}, {kThreat, &threat_}, {kParty, &party_}, {kSubject, &subject_}};
    for (const auto& line : lines) {
        if (!GetSkinLabel(this, static_cast<int>(line.id), &label))
            continue;
        // The label's own width: what is wider than it is not seen.
        RECT r {};
        ::GetClientRect(label->m_hWnd, &r);
        HDC dc = ::GetDC(label->m_hWnd);
        label->SetText(FitLabelText(dc, label->GetFont(), r.right - r.left, *line.text), true);
        ::ReleaseDC(label->m_hWnd, dc);
    }
    EnableToolTips(TRUE);
    SetTimer(kTimer, kShowMs, nullptr);
    PlaceAlertNearNotificationArea(this);
    CloseIfClosing(m_hWnd);
    if (IsFullScreenAppActive())
        return FALSE;
    if (HWND saved = MailNoticeSavedForeground().load(); saved && saved != m_hWnd && ::IsWindow(saved))
        ::SetForegroundWindow(saved);
    return TRUE;
}

LRESULT CDlgNotifyInfectedMail::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ALERT_CLOSE_UNANSWERED:
        EndDialog(IDCANCEL);
        return 0;
    case WM_TIMER:
        if (wParam == kTimer) {
            KillTimer(kTimer);
            EndDialog(IDOK);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN: {
        const LRESULT r = CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
        EndDialog(IDOK);
        return r;
    }
    case WM_DESTROY:
        KillTimer(kTimer);
        break;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

const std::string& CDlgNotifyInfectedMail::LineOf(UINT id) const
{
    static const std::string none;
    switch (id) {
    case kAttachment: return attachment_;
    case kThreat: return threat_;
    case kParty: return party_;
    case kSubject: return subject_;
    default: return none;
    }
}

INT_PTR CDlgNotifyInfectedMail::OnToolHitTest(CPoint point, TOOLINFO* ti) const
{
    for (UINT id : {kAttachment, kThreat, kParty, kSubject}) {
        HWND control = ::GetDlgItem(m_hWnd, static_cast<int>(id));
        if (!control)
            continue;
        RECT r {};
        ::GetWindowRect(control, &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        if (!::PtInRect(&r, POINT {point.x, point.y}))
            continue;
        if (ti) {
            ti->hwnd = m_hWnd;
            ti->uId = reinterpret_cast<UINT_PTR>(control);
            ti->uFlags |= TTF_IDISHWND;
            ti->lpszText = LPSTR_TEXTCALLBACK;
        }
        return static_cast<INT_PTR>(id);
    }
    return -1;
}

BOOL CDlgNotifyInfectedMail::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
    if (!info || info->hdr.code != TTN_NEEDTEXTA)
        return CVSSkinDialogT<CVSDialog>::OnNotify(wParam, lParam, result);
    UINT_PTR id = info->hdr.idFrom;
    if (info->uFlags & TTF_IDISHWND)
        id = static_cast<UINT_PTR>(::GetDlgCtrlID(reinterpret_cast<HWND>(id)));
    // As the label shows it, only whole.
    const std::string& line = LineOf(static_cast<UINT>(id));
    std::size_t begin = 0, end = line.size();
    while (begin < end && IsSpace(line[begin]))
        ++begin;
    while (end > begin && IsSpace(line[end - 1]))
        --end;
    tipText_ = line.substr(begin, end - begin);
    info->lpszText = tipText_.data();
    info->hinst = nullptr;
    if (result)
        *result = 0;
    return TRUE;
}
