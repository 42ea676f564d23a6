/*
 * Builds a report of a task's threats as XHTML and shows it in a resizable dialog, from which it
 * can be opened as text or RTF or copied. BuildReport fills the skin's string templates through
 * FormatText and FormatTimeSpan; OnInitDialog converts the result to RTF and streams it into the
 * report control. Opening and copying read that control, not the stored markup. Layout has to
 * record the controls' starting places before it can move them. When the window is destroyed,
 * AskRestart may offer a restart.
 */
#include "gui/pages/scan/ScanSummary.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>

#include "gui/controls/VSDraw.h"
#include "gui/controls/VSMessageBox.h"
#include "gui/controls/XhtmlToRtf.h"
#include "gui/shell/Folders.h"
#include "gui/shell/Utilities.h"
#include "gui/skin/SkinScheme.h"
#include "platform/shell/execute.h"
#include "platform/ui/controls/richedit.h"

namespace KorvelAV::Gui {

namespace {

// One pointer for the whole program, not owned here: whoever sets it must keep the proxy alive or
// set null again. AskRestart copes with null.
CAuxServiceRpcProxy* gAuxProxy = nullptr;

// Each row holds a threat status, the string id of its text and the colour of that text. The
// search is linear, so the order of rows is free, but a status must appear once, as the first
// match wins.
constexpr SummaryStatus kStatuses[] = {
    {1, 163, 0xE16A00},
    {25, 7401, 0xE16A00},
    {3, 268, 0x0B9A01},
    {4, 270, 0xE16A00},
    {5, 3577, 0x0B9A01},
    {7, 2501, 0x0B9A01},
    {8, 2503, 0xE16A00},
    {9, 2795, 0x0B9A01},
    {11, 2502, 0x0085F1},
    {12, 2504, 0xE16A00},
    {13, 2793, 0x0085F1},
    {14, 6002, 0x0085F1},
    {15, 6003, 0xE16A00},
    {17, 266, 0x0B9A01},
    {18, 269, 0xE16A00},
    {23, 3550, 0x0B9A01},
};

std::string Text(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

std::string Number(std::int64_t n) { return std::to_string(n); }

}  // namespace

// Null means the status has no row; BuildReport then leaves the status blank but still lists the
// threat.
const SummaryStatus* FindSummaryStatus(std::int32_t status)
{
    for (const SummaryStatus& row : kStatuses)
        if (row.status == status)
            return &row;
    return nullptr;
}

void SetSummaryAuxProxy(CAuxServiceRpcProxy* proxy) { gAuxProxy = proxy; }
CAuxServiceRpcProxy* SummaryAuxProxy() { return gAuxProxy; }

// Each input character is looked at once, so the ampersands that the replacements bring in aren't
// escaped again. Call it once per value: a second pass would show the entities as text.
std::string EscapeMarkup(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Fills printf-like markers in order from values that are already text, so a template from the
// skin can't cause a wrong argument type to be read. The values aren't scanned for markers
// themselves. For example, "%s: %I64d%%" with "files" and "12" gives "files: 12%".
std::string FormatText(const std::string& pattern, const std::vector<std::string>& values)
{
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Skips a length prefix, either I64 or up to two letters l, to reach the conversion
        // letter. Widths aren't understood: in "%5d" the percent sign is copied and "5d" follows
        // as plain text.
        std::size_t j = i + 1;
        if (pattern.compare(j, 3, "I64") == 0)
            j += 3;
        else
            while (j < pattern.size() && pattern[j] == 'l' && j - i <= 2)
                ++j;
        // When the values run out, the remaining markers stay in the text as they are; surplus
        // values are ignored.
        if (j < pattern.size() && std::string("sdiuxX").find(pattern[j]) != std::string::npos && next < values.size()) {
            out += values[next++];
            i = j;
        } else {
            out += '%';
        }
    }
    return out;
}

// Days are the whole count, while hours, minutes and seconds are remainders padded to two digits.
// For example, 93784 seconds with "%D %H:%M:%S" gives "1 02:03:04". A template without %D
// therefore loses whole days: 90000 seconds shows 01 for the hour.
std::string FormatTimeSpan(const std::string& pattern, std::int64_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    char two[8];
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A percent sign at the very end is copied as it is, which also keeps the read of the next
        // character inside the pattern.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        switch (pattern[++i]) {
        case 'D':
            out += std::to_string(seconds / 86400);
            break;
        case 'H':
            std::snprintf(two, sizeof two, "%02d", static_cast<int>(seconds / 3600 % 24));
            out += two;
            break;
        case 'M':
            std::snprintf(two, sizeof two, "%02d", static_cast<int>(seconds / 60 % 60));
            out += two;
            break;
        case 'S':
            std::snprintf(two, sizeof two, "%02d", static_cast<int>(seconds % 60));
            out += two;
            break;
        case '%':
            out += '%';
            break;
        default:
            out += '%';
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace KorvelAV::Gui

using namespace KorvelAV;
using namespace KorvelAV::Gui;

CScanSummary::CScanSummary(
    std::shared_ptr<CThreatsCache> cache, const TaskInfo& info, int scanKind, int mode, CWnd* parent)
    : CVSCommonPopupDlgResizingTest(kTemplate, parent), cache_(std::move(cache)), info_(info), scanKind_(scanKind),
      mode_(mode)
{ }

CScanSummary::~CScanSummary() = default;

// Mode 0 puts a header with the scan's name, times and counters before the list; other modes give
// the list alone, so with no threats their report is empty. A null cache counts as no threats.
std::string CScanSummary::BuildReport(const CThreatsCache* cache, const TaskInfo& info, int scanKind, int mode)
{
    // The entries are gathered once, without the null ones, so the counters and the list below
    // work on the same set even if the cache changes meanwhile.
    std::vector<std::shared_ptr<RThreatEntry>> entries;
    if (cache)
        for (int n = 0; n < cache->GetCount(); ++n)
            if (auto entry = cache->GetAt(n))
                entries.push_back(std::move(entry));
    auto statusIs = [](const RThreatEntry& e, std::initializer_list<int> statuses) {
        for (const int s : statuses)
            if (static_cast<int>(e.threat.status) == s)
                return true;
        return false;
    };
    // Counts entries, not statuses: each entry adds one if its status is anywhere in the list.
    auto count = [&](std::initializer_list<int> statuses) {
        std::int64_t n = 0;
        for (const auto& e : entries)
            n += statusIs(*e, statuses);
        return n;
    };

    std::string report;
    if (mode == 0) {
        const UINT names[] = {284, 283, 2670};
        // The scan kind indexes the three names, so it is checked first; a kind outside 0 to 2
        // leaves the name blank.
        const std::string scanName = scanKind >= 0 && scanKind <= 2 ? Text(names[scanKind]) : std::string();
        char started[128] = "";
        const std::time_t start = static_cast<std::time_t>(info.startTime);
        std::tm local {};
        const std::string dateFormat = Text(175);
        if (!dateFormat.empty() && localtime_r(&start, &local))
            std::strftime(started, sizeof started, dateFormat.c_str(), &local);
        report += FormatText(Text(141), {scanName, started, FormatTimeSpan(Text(180), info.timeElapsed)});
        report += Text(3184);
        report += FormatText(Text(181), {Number(info.statistics.procScanned), Number(info.statistics.procFound)});
        report += FormatText(Text(182), {Number(info.statistics.filesScanned), Number(info.statistics.filesFound)});
        // Skipped items, and the threats whose action failed.
        report += FormatText(Text(183), {Number(info.statistics.itemsSkipped), Number(count({4, 8, 12, 15, 18}))});
        report += "<br/>";
        // The three counters cover only some statuses, so they needn't add up to the total. An
        // entry with status 5, for instance, is in the total and in none of them.
        const auto total = static_cast<std::int64_t>(entries.size());
        if (total > 0) {
            report += FormatText(Text(177), {Number(total)});
            report += FormatText(Text(184), {Number(count({11, 13})), Number(count({7, 9})), Number(count({1}))});
        }
        report += "<br/>";
    }
    if (!entries.empty()) {
        report += Text(169);
        const std::string line = Text(170);
        for (const auto& e : entries) {
            const std::string& path = e->threat.path;
            // The folder keeps its trailing slash: "/home/u/a.exe" splits into "a.exe" and
            // "/home/u/". A path without a slash is all file name.
            const std::size_t slash = path.find_last_of('/');
            const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
            const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
            std::string status;
            if (const SummaryStatus* row = FindSummaryStatus(static_cast<std::int32_t>(e->threat.status))) {
                char colour[16];
                // Six hex digits with leading zeros, as the colour attribute needs: 0x0085F1
                // becomes 0085F1.
                std::snprintf(colour, sizeof colour, "%06X", row->colour & 0xFFFFFFu);
                status = std::string("<font color=\"") + colour + "\" name=\"Arial\">" + Text(row->text) + "</font>";
            }
            // File, threat name and folder come from the scanned system and are escaped so that
            // they can't break the markup. The status is markup built above and must go in
            // unescaped.
            report
                += FormatText(line, {EscapeMarkup(file), EscapeMarkup(e->threat.name), status, EscapeMarkup(folder)});
        }
    }
    return report;
}

// The order matters: the controls have to exist before the report is filled, and their places must
// be recorded at the template's size before the window grows to 700 by 500.
BOOL CScanSummary::OnInitDialog()
{
    CVSCommonPopupDlgResizingTest::OnInitDialog();
    SetResizable(TRUE);
    AddCaptionButton(kClose);
    const UINT titles[] = {272, 273, 274};
    const std::string title = Shell::LoadProductName() + " - " + (mode_ >= 0 && mode_ <= 2 ? Text(titles[mode_]) : "");
    SetWindowText(title.c_str());
    const COLORREF headerText = CSkinScheme::Instance().GetColor("WINDOW_HEADER_TEXT");
    SetCaptionTextAndFont(true, title.c_str(), "Tahoma", 10,
        headerText == CLR_INVALID ? CSkinScheme::Instance().GetColor("TEXT_COLOR") : headerText, 1, 0);

    report_ = BuildReport(cache_.get(), info_, scanKind_, mode_);
    if (HWND view = Item(kReport)) {
        // If the conversion gives nothing or the control refuses the RTF, the markup itself is
        // shown as plain text, so the report is never lost.
        const std::string rtf = XhtmlToRtf(report_);
        if (rtf.empty() || !StreamRtfInto(view, rtf))
            ::SetWindowText(view, report_.c_str());
        ::SendMessage(view, EM_SETSEL, 0, 0);
        ::SendMessage(view, WM_VSCROLL, SB_TOP, 0);
    }
    RECT client;
    GetClientRect(&client);
    // With nothing recorded yet, this call only stores the client size and the places; the one
    // after the resize moves the controls.
    Layout(client.right, client.bottom);
    SetWindowPos(nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(&client);
    Layout(client.right, client.bottom);
    return TRUE;
}

// The first call that finds a control records the places and moves nothing. Later calls compute
// each place from that record and not from the current one, so repeated resizing adds up no error.
// If the first client was 600 by 400 and the new one is 700 by 450, the report grows by 100 and 50
// and the buttons move by as much.
void CScanSummary::Layout(int width, int height)
{
    if (placed_.empty()) {
        firstClient_ = SIZE {width, height};
        for (const UINT id : {kReport, kClose, kCloseToo, kOpenText, kOpenRtf, kCopy, kLayoutControl})
            if (HWND control = Item(id)) {
                RECT r;
                ::GetWindowRect(control, &r);
                // Window rectangles are in screen coordinates, whereas MoveWindow takes a child's
                // place in its parent's client area.
                ScreenToClientRect(m_hWnd, &r);
                placed_.push_back({id, r});
            }
        return;
    }
    const int dx = width - firstClient_.cx, dy = height - firstClient_.cy;
    for (const Placed& p : placed_) {
        HWND control = Item(p.id);
        if (!control)
            continue;
        RECT r = p.rect;
        if (p.id == kReport) {
            // The report follows the window; what lay below it stays below it.
            r.right += dx;
            r.bottom += dy;
        } else if (p.id == kOpenText || p.id == kOpenRtf || p.id == kCopy) {
            // The links keep their place below the report's left part.
            ::OffsetRect(&r, 0, dy);
        } else if (p.id == kLayoutControl) {
            ::OffsetRect(&r, dx, 0);
        } else {
            // The buttons keep their offsets from the right and bottom edges.
            ::OffsetRect(&r, dx, dy);
        }
        ::MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
    }
    // The controls were moved without repainting, so the whole window is redrawn once here.
    Invalidate(TRUE);
}

// Draws a one-pixel frame around the report, 5 pixels outside the control. It reads the control's
// current place, so it follows each resize.
void CScanSummary::OnAfterPaint(CDC* dc)
{
    HWND view = Item(kReport);
    if (!dc || !view)
        return;
    RECT r;
    ::GetWindowRect(view, &r);
    ScreenToClientRect(m_hWnd, &r);
    ::InflateRect(&r, 5, 5);
    HBRUSH brush = ::CreateSolidBrush(CSkinScheme::Instance().GetColor("BORDER_COLOR"));
    ::FrameRect(dc->GetSafeHdc(), &r, brush);
    ::DeleteObject(brush);
}

// A set asker replaces the skinned message box and gets the same text, caption and type; its
// answer is compared with the usual IDYES.
int CScanSummary::Ask(const std::string& text, UINT type)
{
    const std::string caption = Shell::LoadProductName();
    if (asker_)
        return asker_(m_hWnd, text, caption, type);
    return static_cast<int>(VSMessageBox(this, text.c_str(), caption.c_str(), type));
}

// Creates a new file in the temporary folder and returns its open descriptor, which the caller
// must close, or -1 with the path left empty. Names look like QA_ plus six random characters and
// the extension.
int CScanSummary::MakeReportFile(const char* extension, std::string* path) const
{
    path->clear();
    const std::string folder = Shell::GetTempFolderPath("");
    if (folder.empty())
        return -1;
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    // The bounds are inclusive and sizeof counts the terminating null: 62 characters make 63
    // bytes, so the last index is 61.
    std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "QA_";
        for (int k = 0; k < 6; ++k)
            name += kLetters[pick(random)];
        std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name + "." + extension;
        // Made here or not at all: no link is followed and no existing file is reused.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *path = std::move(candidate);
            return fd;
        }
        // Only a name that is already taken is worth another try. Any other error, such as a
        // missing folder or a full disk, would come back with the next name too.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Streams the report control into a new temporary file and opens it with the program registered
// for its type. True means that the program was started. The link is disabled meanwhile and
// enabled again on success and failure alike.
bool CScanSummary::OpenAs(bool rtf)
{
    HWND link = Item(rtf ? kOpenRtf : kOpenText);
    HWND view = Item(kReport);
    if (!view)
        return false;
    if (link)
        ::EnableWindow(link, FALSE);
    HCURSOR previous = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    bool opened = false;
    std::string path;
    const int fd = MakeReportFile(rtf ? "rtf" : "txt", &path);
    if (fd >= 0) {
        struct Sink {
            int fd;
            bool failed;
        } sink {fd, false};
        EDITSTREAM stream {};
        stream.dwCookie = reinterpret_cast<DWORD_PTR>(&sink);
        // The control calls this repeatedly with pieces of the text. The lambda can't capture,
        // because it must convert to a plain function pointer, so the descriptor and the failure
        // flag travel through the cookie. The sink lives on the stack, which is enough since
        // SendMessage returns only after the streaming ends.
        stream.pfnCallback = [](DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) -> DWORD {
            auto* s = reinterpret_cast<Sink*>(cookie);
            LONG written = 0;
            while (written < size) {
                // A write may take fewer bytes than offered or be interrupted by a signal, so the
                // loop goes on from where it stopped. A non-zero return value makes the control
                // end the stream.
                const ssize_t n = ::write(s->fd, buffer + written, static_cast<std::size_t>(size - written));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    s->failed = true;
                    *done = written;
                    return 1;
                }
                written += static_cast<LONG>(n);
            }
            *done = written;
            return 0;
        };
        ::SendMessage(view, EM_STREAMOUT, rtf ? SF_RTF : SF_TEXT, reinterpret_cast<LPARAM>(&stream));
        const bool written = !sink.failed && stream.dwError == 0 && ::close(fd) == 0;
        if (!written) {
            ::unlink(path.c_str());
        } else {
            lastFile_ = path;
            const INT_PTR answer = launcher_ ? launcher_(m_hWnd, path)
                                             : reinterpret_cast<INT_PTR>(::ShellExecute(
                                                 m_hWnd, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
            // ShellExecute reports success with a value above 32, and smaller ones are error
            // codes. A launcher set in its place has to follow the same convention.
            opened = answer > 32;
            // Only the RTF case explains that no program is registered; for text, the caller just
            // gets false.
            if (rtf && answer == SE_ERR_NOASSOC)
                Ask(Text(kNoProgramString), MB_ICONHAND);
        }
    }
    ::SetCursor(previous);
    if (link)
        ::EnableWindow(link, TRUE);
    return opened;
}

// WM_COPY takes only the selection, so everything is selected first and the selection is cleared
// afterwards. A selection the user had made is lost.
void CScanSummary::CopyReport()
{
    HWND link = Item(kCopy);
    HWND view = Item(kReport);
    if (!view)
        return;
    if (link)
        ::EnableWindow(link, FALSE);
    HCURSOR previous = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    ::SendMessage(view, EM_SETSEL, 0, -1);
    ::SendMessage(view, WM_COPY, 0, 0);
    ::SendMessage(view, EM_SETSEL, 0, 0);
    ::SetCursor(previous);
    if (link)
        ::EnableWindow(link, TRUE);
}

// Offers a restart when at least one threat has status 5, 9 or 13. Without a cache or such a
// threat nothing is asked, and a later call checks again.
void CScanSummary::AskRestart()
{
    if (asked_ || !cache_)
        return;
    bool needed = false;
    for (int n = 0; n < cache_->GetCount() && !needed; ++n)
        if (const auto entry = cache_->GetAt(n)) {
            const int status = static_cast<int>(entry->threat.status);
            needed = status == 5 || status == 9 || status == 13;
        }
    if (!needed)
        return;
    // Set before the box opens, so the question comes at most once per dialog, even if this is
    // entered again while the box is up or the user declines.
    asked_ = true;
    if (Ask(Text(kRestartString), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // A yes has no effect unless the proxy is set and connected; the user isn't told.
    if (CAuxServiceRpcProxy* aux = SummaryAuxProxy(); aux && aux->IsConnected())
        aux->RebootSystem();
}

LRESULT CScanSummary::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
    case WM_USER + 140: {
        // WM_COMMAND keeps the id in the low word of wParam and the notification code in the high
        // one. The other message carries the id alone, so only the first is tested for a click.
        const UINT id = message == WM_COMMAND ? LOWORD(wParam) : static_cast<UINT>(wParam);
        if (message == WM_COMMAND && HIWORD(wParam) != BN_CLICKED)
            break;
        switch (id) {
        case kClose:
        case kCloseToo:
            EndDialog(IDOK);
            return 0;
        case kOpenText:
            OpenAsText();
            return 0;
        case kOpenRtf:
            OpenAsRtf();
            return 0;
        case kCopy:
            CopyReport();
            return 0;
        default:
            break;
        }
        break;
    }
    case WM_SHOWWINDOW:
        if (wParam) {
            // The base handling comes first, then the report gets the focus so that the keyboard
            // scrolls it, and the three links are redrawn.
            const LRESULT result = CVSCommonPopupDlgResizingTest::WindowProc(message, wParam, lParam);
            if (HWND view = Item(kReport))
                ::SetFocus(view);
            for (const UINT id : {kOpenText, kOpenRtf, kCopy})
                if (HWND link = Item(id))
                    ::InvalidateRect(link, nullptr, TRUE);
            return result;
        }
        break;
    case WM_MOUSEWHEEL:
        // Passes the wheel on to the report wherever the focus is, and ends the message here.
        if (HWND view = Item(kReport))
            ::SendMessage(view, message, wParam, lParam);
        return 0;
    case WM_POPUP_RESIZED: {
        const LRESULT result = CVSCommonPopupDlgResizingTest::WindowProc(message, wParam, lParam);
        RECT client;
        // Measured after the base handling, so Layout gets the client size that results from it.
        GetClientRect(&client);
        Layout(client.right, client.bottom);
        return result;
    }
    case WM_DESTROY:
        // Asked while the window handle is still valid, as the message box takes this dialog for
        // its owner. The base handling follows once the question is answered.
        AskRestart();
        break;
    default:
        break;
    }
    return CVSCommonPopupDlgResizingTest::WindowProc(message, wParam, lParam);
}
