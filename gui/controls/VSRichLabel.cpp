/*
 * Turns window text into formatted rich edit content, and turns mouse releases into link actions.
 * New text arrives as WM_SETTEXT: the first class parses it and ApplyMarkup lays runs over the
 * plain text, the second converts it to RTF and streams it in through ReadRtf. A click is looked
 * up in links_ first, and the control's own link format is asked when that gives no hit. Messages
 * meant for the control go straight to the base WindowProc, because WM_SETTEXT sent to the window
 * again would be parsed again.
 */
#include "gui/controls/VSRichLabel.h"

#include <algorithm>
#include <cstring>

#include "gui/controls/XhtmlToRtf.h"
#include "platform/shell/execute.h"

IMPLEMENT_DYNAMIC(CVSRichLabel, CRichEditCtrl)

CVSRichLabel::CVSRichLabel()
{
    arrow_ = ::LoadCursor(nullptr, IDC_ARROW);
    hand_ = ::LoadCursor(nullptr, IDC_HAND);
}

BOOL CVSRichLabel::SubclassSkinned(HWND hwnd)
{
    if (!CVSScrollableControl<CRichEditCtrl>::SubclassSkinned(hwnd))
        return FALSE;
    SetEventMask(ENM_LINK | ENM_MOUSEEVENTS | ENM_KEYEVENTS);
    ModifyStyle(0, ES_READONLY | ES_MULTILINE);
    ::SendMessage(m_hWnd, EM_SETREADONLY, TRUE, 0);
    return TRUE;
}

void CVSRichLabel::SetRichText(const std::string& markup)
{
    // Without a window the text is dropped, not kept for later. Sending the message instead of
    // parsing here lets CVSRichLabel2 take the same call with its own format.
    if (m_hWnd)
        ::SendMessage(m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(markup.c_str()));
}

const MarkupLink* CVSRichLabel::LinkAt(long position) const
{
    // The end is exclusive: a link from 5 to 9 covers positions 5 to 8. The pointer leads into
    // links_, so it is good only until the next WM_SETTEXT.
    for (const MarkupLink& link : links_)
        if (position >= link.start && position < link.end)
            return &link;
    return nullptr;
}

void CVSRichLabel::ApplyMarkup(const MarkupText& text)
{
    links_ = text.links;
    runs_ = text.runs;
    // Run positions count characters of the plain text, so that text must be in the control before
    // a run is selected.
    CVSScrollableControl<CRichEditCtrl>::WindowProc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.plain.c_str()));
    for (const MarkupRun& run : runs_) {
        CHARFORMAT2 f;
        if (run.bold)
            f.dwMask |= CFM_BOLD, f.dwEffects |= CFE_BOLD;
        if (run.italic)
            f.dwMask |= CFM_ITALIC, f.dwEffects |= CFE_ITALIC;
        if (run.underline)
            f.dwMask |= CFM_UNDERLINE, f.dwEffects |= CFE_UNDERLINE;
        if (run.link)
            f.dwMask |= CFM_LINK, f.dwEffects |= CFE_LINK;
        if (run.hasFace) {
            f.dwMask |= CFM_FACE;
            std::strncpy(f.szFaceName, run.face.c_str(), sizeof f.szFaceName - 1);
        }
        if (run.hasColor) {
            f.dwMask |= CFM_COLOR;
            f.crTextColor = run.color;
        }
        if (run.hasSize) {
            f.dwMask |= CFM_SIZE;
            // In twips, 20 to the point: 12 points are 240.
            f.yHeight = run.sizeTwips;
        }
        CHARRANGE range {static_cast<LONG>(run.start), static_cast<LONG>(run.end)};
        CVSScrollableControl<CRichEditCtrl>::WindowProc(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        CVSScrollableControl<CRichEditCtrl>::WindowProc(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
    }
    // The runs were formatted through the selection; an empty one at the start leaves no run
    // highlighted.
    CHARRANGE none {0, 0};
    CVSScrollableControl<CRichEditCtrl>::WindowProc(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));
    Invalidate();
}

long CVSRichLabel::CharFromClient(POINT client) const
{
    POINTL p {client.x, client.y};
    return static_cast<long>(::SendMessage(m_hWnd, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&p)));
}

bool CVSRichLabel::IsRtfLinkAt(long position)
{
    if (position < 0)
        return false;
    using Base = CVSScrollableControl<CRichEditCtrl>;
    // The format is read through the selection, so one character is selected for a moment and the
    // former selection is put back before answering.
    CHARRANGE kept {};
    Base::WindowProc(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&kept));
    CHARRANGE one {static_cast<LONG>(position), static_cast<LONG>(position + 1)};
    Base::WindowProc(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&one));
    CHARFORMAT2A format {};
    format.cbSize = sizeof format;
    Base::WindowProc(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    Base::WindowProc(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&kept));
    // The mask tells that the link attribute is valid, the effect that it is set.
    return (format.dwMask & CFM_LINK) && (format.dwEffects & CFE_LINK);
}

LRESULT CVSRichLabel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT: {
        links_.clear();
        HDC screen = ::GetDC(GetParent() ? GetParent()->m_hWnd : nullptr);
        const int ppi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen)
            ::ReleaseDC(GetParent() ? GetParent()->m_hWnd : nullptr, screen);
        ApplyMarkup(ParseRichMarkup(lParam ? reinterpret_cast<const char*>(lParam) : "", ppi));
        return TRUE;
    }
    case WM_SETCURSOR: {
        overLink_ = false;
        currentLink_ = -1;
        if (HasLinks()) {
            POINT p;
            ::GetCursorPos(&p);
            ScreenToClient(&p);
            if (const MarkupLink* link = LinkAt(CharFromClient(p))) {
                overLink_ = true;
                currentLink_ = link->start;
            }
        }
        ::SetCursor(overLink_ ? hand_ : arrow_);
        return TRUE;
    }
    case WM_LBUTTONDOWN:
        // No caret and no selection by mouse.
        return 0;
    case WM_LBUTTONUP: {
        const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The whole click is decided on release, since the press is swallowed. A link with an
        // address is opened here and the parent hears nothing of it.
        const MarkupLink* link = HasLinks() ? LinkAt(CharFromClient(p)) : nullptr;
        if (link) {
            if (link->hasAddress)
                ShellExecute(m_hWnd, "open", link->address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            else if (CWnd* parent = GetParent())
                parent->SendMessage(WM_VS_RICHLINK, static_cast<WPARAM>(link->id), 0);
        } else if (CWnd* parent = GetParent(); parent && IsRtfLinkAt(CharFromClient(p))) {
            // A link of streamed-in RTF carries no number.
            parent->SendMessage(WM_VS_RICHLINK, 0, 0);
        } else if (CWnd* parent = GetParent()) {
            parent->SendMessage(WM_LBUTTONUP, wParam, lParam);
        }
        return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        break;
    }
    return CVSScrollableControl<CRichEditCtrl>::WindowProc(message, wParam, lParam);
}

IMPLEMENT_DYNAMIC(CVSRichLabel2, CVSRichLabel)

namespace {

// A read position in a string owned by the caller; `at` stays within the string's size.
struct StreamSource {
    const std::string* text;
    std::size_t at;
};

DWORD ReadRtf(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done)
{
    auto* source = reinterpret_cast<StreamSource*>(cookie);
    // Hands out what is left, at most one buffer. For 10000 bytes and a 4096-byte buffer the calls
    // give 4096, 4096 and 1808; a count of 0 then marks the end.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), source->text->size() - source->at);
    std::memcpy(buffer, source->text->data() + source->at, n);
    source->at += n;
    *done = static_cast<LONG>(n);
    return 0;
}

}  // namespace

LRESULT CVSRichLabel2::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_SETTEXT)
        return CVSRichLabel::WindowProc(message, wParam, lParam);
    // With links_ empty, button releases on streamed text fall through to IsRtfLinkAt.
    links_.clear();
    runs_.clear();
    rtf_ = XhtmlToRtf(lParam ? reinterpret_cast<const char*>(lParam) : "");
    using Base = CVSScrollableControl<CRichEditCtrl>;
    if (rtf_.empty()) {
        Base::WindowProc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    } else {
        Base::WindowProc(EM_EXLIMITTEXT, 0, static_cast<LPARAM>(rtf_.size() + 1));
        // EM_STREAMIN returns after the last callback, so a source on the stack lives long enough.
        StreamSource source {&rtf_, 0};
        EDITSTREAM stream;
        stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
        stream.pfnCallback = ReadRtf;
        Base::WindowProc(EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    }
    Invalidate();
    return 1;
}
