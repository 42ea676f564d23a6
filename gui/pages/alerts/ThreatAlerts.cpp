#include "gui/pages/alerts/ThreatAlerts.h"

#include <vector>

#include "gui/pages/base/SkinLookups.h"
#include "gui/shell/Utilities.h"
#include "gui/skin/SkinScheme.h"

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

int Chars(const std::string& s)
{
    int n = 0;
    for (char c : s)
        n += IsContinuation(c) ? 0 : 1;
    return n;
}

// The first `n` characters of `s` (nothing for n <= 0).
std::string FirstChars(const std::string& s, int n)
{
    if (n <= 0)
        return {};
    std::size_t i = 0;
    for (int seen = 0; i < s.size(); ++i) {
        if (!IsContinuation(s[i]) && seen++ == n)
            break;
    }
    return s.substr(0, i);
}

std::string LoadString(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

void SetLabel(const CVSSkinDialogT<CVSDialog>* dialog, UINT id, const std::string& text)
{
    CVSLabel* label = nullptr;
    if (GetSkinLabel(dialog, static_cast<int>(id), &label))
        label->SetText(text, true);
}

}  // namespace

std::string ShortenPath(const std::string& path, int limit)
{
    if (limit > Chars(path))
        return path;
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (parts.size() > 1 && parts.front().empty())
        parts.erase(parts.begin());
    if (parts.size() == 1) {
        // One name alone: cut at its end.
        if (Chars(parts[0]) <= limit)
            return parts[0];
        return FirstChars(parts[0], limit - 3) + "...";
    }
    const std::string& last = parts.back();
    const int c = Chars(last);
    if (parts.size() == 2) {
        std::string t = parts[0] + "/" + last;
        const int length = Chars(t);
        if (length > limit)
            t = FirstChars(t, length - 3) + "...";
        return t;
    }
    const int a = Chars(parts[0]), b = Chars(parts[1]);
    std::string t = parts[0] + "/" + parts[1];
    if (a + b + c + 2 <= limit) {
        for (std::size_t k = 2; k + 1 < parts.size(); ++k) {
            t += "/" + parts[k];
            if (Chars(t) + c + 1 > limit) {
                t = FirstChars(t, limit - c - 4) + "...";
                break;
            }
        }
        return t + "/" + last;
    }
    return FirstChars(t, limit - c - 4) + ".../" + last;
}

std::string EscapeMarkup(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(ch);
        }
    }
    return out;
}

void CClosableAlert::CloseIfClosing(HWND self) const
{
    if (open_)
        open_->store(self);
    if (closing_ && closing_->load())
        ::PostMessage(self, WM_ALERT_CLOSE_UNANSWERED, 0, 0);
}

// ---- CDlgAlertInfected -----------------------------------------------------------------------

CDlgAlertInfected::CDlgAlertInfected(const KorvelAV::ThreatEntry& threat, CWnd* parent)
    : CDlgThreatAlert(kTemplate, parent), threat_(threat)
{ }

BOOL CDlgAlertInfected::OnInitDialog()
{
    const BOOL result = CDlgThreatAlert::OnInitDialog();
    CVSLabel* header = nullptr;
    if (GetSkinLabel(this, ALERT_HEADER_ID, &header))
        header->SetText(FitHeaderText(header), true);
    const std::string& path = threat_.path;
    const std::size_t slash = path.rfind('/');
    SetLabel(this, kFileName, slash == std::string::npos ? path : path.substr(slash + 1));
    SetLabel(this, kFolder, slash == std::string::npos ? std::string() : path.substr(0, slash));
    SetLabel(this, kThreatName, threat_.name);
    const struct {
        UINT id;
        bool enabled;
    } links[] = {
        {kDisinfect, (threat_.actionMask & 0x1) != 0},
        {kDelete, (threat_.actionMask & 0x2) != 0},
        {kQuarantine, (threat_.actionMask & 0x4) != 0},
        {kNoAction, true},
    };
    for (const auto& link : links) {
        CVSLinkButton* button = nullptr;
        if (GetSkinLinkButton(this, static_cast<int>(link.id), &button))
            button->EnableWindow(link.enabled);
    }
    CloseIfClosing(m_hWnd);
    return result;
}

LRESULT CDlgAlertInfected::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ALERT_CLOSE_UNANSWERED) {
        EndDialog(static_cast<int>(kUnanswered));
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        const struct {
            UINT id;
            int action;
            int bit;
        } links[] = {{kDisinfect, 1, 0x1}, {kDelete, 2, 0x2}, {kQuarantine, 4, 0x4}, {kNoAction, 0, 0}};
        for (const auto& link : links)
            if (LOWORD(wParam) == link.id) {
                // A disabled link's click never reaches here from the control; a forged one
                // is not taken either.
                if (link.bit == 0 || (threat_.actionMask & link.bit) != 0)
                    EndDialog(link.action);
                return 0;
            }
    }
    // Closing the window (Alt+F4) is not an answer either.
    if (message == WM_CLOSE)
        return 0;
    return CDlgThreatAlert::WindowProc(message, wParam, lParam);
}

// ---- CDlgNotifyVirus -------------------------------------------------------------------------

CDlgNotifyVirus::CDlgNotifyVirus(
    const std::string& path, const std::string& name, int kind, bool /*flag1*/, bool /*flag2*/, CWnd* parent)
    : CDlgAlertEx(kTemplate, parent), path_(path), name_(name), kind_(kind & 7)
{ }

BOOL CDlgNotifyVirus::OnInitDialog()
{
    const BOOL result = CDlgAlertEx::OnInitDialog();
    CVSLabel* header = nullptr;
    if (GetSkinLabel(this, ALERT_HEADER_ID, &header))
        header->SetText(FitHeaderText(header), true);
    UINT headline = 0, explanation = 0;
    switch (kind_) {
    case 1: headline = 7044; explanation = 7047; break;
    case 2: headline = 7045; explanation = 7048; break;
    case 4: headline = 7046; explanation = 7049; break;
    default: break;
    }
    SetLabel(this, kHeadline, headline ? LoadString(headline) : std::string());
    SetLabel(this, kExplanation, explanation ? LoadString(explanation) : std::string());
    // The path is a file name the scanned system chose: escaped, it can only ever be text.
    pathMarkup_ = "<b><font name=\"Arial\" color=000000>" + EscapeMarkup(ShortenPath(path_, kPathLimit))
        + "</font></b>";
    CVSRichLabel* rich = nullptr;
    if (GetSkinRichLabel(this, kPath, &rich))
        rich->SetRichText(pathMarkup_);
    SetLabel(this, kThreatName, name_);
    SetLabel(this, kClosingLine, LoadString(7178));
    if (kind_ != 1)
        if (HWND link = ::GetDlgItem(m_hWnd, static_cast<int>(kShowThreats)))
            ::ShowWindow(link, SW_HIDE);
    CloseIfClosing(m_hWnd);
    return result;
}

LRESULT CDlgNotifyVirus::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ALERT_CLOSE_UNANSWERED) {
        EndDialog(IDCANCEL);
        return 0;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == kShowThreats && HIWORD(wParam) == BN_CLICKED) {
        if (HWND main = KorvelAV::Shell::GetMainWindow())
            ::PostMessage(main, WM_MAIN_SHOW_PAGE, 3, 0);
        EndDialog(IDOK);
        return 0;
    }
    if (message == WM_LBUTTONUP) {
        OnOK();
        return 0;
    }
    return CDlgAlertEx::WindowProc(message, wParam, lParam);
}

BOOL CDlgNotifyVirus::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const BOOL handled = CDlgAlertEx::OnNotify(wParam, lParam, result);
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
    if (handled && info && info->hdr.code == TTN_NEEDTEXTA) {
        // Either text's tip is the whole file path.
        tipText_ = path_;
        info->lpszText = tipText_.data();
    }
    return handled;
}
