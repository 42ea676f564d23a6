/*
 * Edit fields that take their colours from the skin and draw without flicker, plus two derived
 * fields that restrict their text. The constructor copies the skin's colours into the template's
 * colour set; setters change that set, and both the reflected colour request and the buffered
 * paint read it again each time. WindowProc sends painting and key presses through PaintBuffered,
 * which has the control print itself into a memory bitmap. The mask field compiles its expression
 * at the first check that needs it and keeps it until the mask changes, while the digit field
 * filters characters before the control sees them.
 */
#include "gui/controls/VSEdit.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "gui/skin/SkinStore.h"

IMPLEMENT_DYNAMIC(CVSEdit, CEdit)
IMPLEMENT_DYNAMIC(CDigitEdit, CVSEdit)

namespace {

// A store slot left unset reads as 0 (or no slot at all).
constexpr UINT kCtlColorEdit = 1;  // the edit's own type among the WM_CTLCOLOR kinds

// Black is 0 and so counts as unset: a skin whose frame colour is pure black gets the sunken
// border instead of a black line.
bool SlotSet(COLORREF c) { return c != 0 && c != kNoColor && c != kNoMaskColor; }

}  // namespace

// ---- CVSEdit ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVSEdit, CVSEditLike<CEdit>)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CVSEdit::CVSEdit()
{
    SkinEditColors& c = Colors();
    c.back = GetSkinSysColor(5);
    c.text = GetSkinSysColor(8);
    c.disabledBack = GetSkinSysColor(72);
    c.disabledText = GetSkinSysColor(17);
    c.highlightText = GetSkinSysColor(14);
    c.highlightBack = GetSkinSysColor(13);
    const COLORREF frame = GetSkinSysColor(85);
    // A frame slot of 0x808080 gives a one-pixel border in that grey; a slot of 0 gives
    // kNoMaskColor and a width of 2.
    SetBorder(SlotSet(frame) ? frame : kNoMaskColor, SlotSet(frame) ? 1 : 2);
    SetDisableNoScroll(true);
}

CVSEdit::~CVSEdit()
{
    if (brush_)
        ::DeleteObject(brush_);
    if (disabledBrush_)
        ::DeleteObject(disabledBrush_);
}

// Setters may run before the window exists; the colour is then only stored and the first paint
// picks it up. RDW_FRAME has the border redrawn along with the client area.
void CVSEdit::Refresh()
{
    if (m_hWnd)
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

void CVSEdit::SetBackColor(COLORREF colour) { Colors().back = colour, Refresh(); }
void CVSEdit::SetTextColor(COLORREF colour) { Colors().text = colour, Refresh(); }
void CVSEdit::SetDisabledBackColor(COLORREF colour) { Colors().disabledBack = colour, Refresh(); }
void CVSEdit::SetDisabledTextColor(COLORREF colour) { Colors().disabledText = colour, Refresh(); }

// `brush` and `made` belong together and are updated as a pair. The field keeps ownership of the
// returned brush, so callers must not delete it, and a handle from an earlier call is dead once
// the colour has changed.
HBRUSH CVSEdit::Brush(HBRUSH& brush, COLORREF& made, COLORREF colour)
{
    // The colours may change through any setter; the brush follows its colour.
    if (!brush || made != colour) {
        if (brush)
            ::DeleteObject(brush);
        brush = ::CreateSolidBrush(colour);
        made = colour;
    }
    return brush;
}

// The DC's colours are set as well as the brush returned, because the brush fills the empty area
// while the text and the cells behind it use the DC. Each state has its own brush, so switching
// between enabled and disabled does not remake one.
HBRUSH CVSEdit::CtlColor(CDC* dc, UINT type)
{
    const SkinEditColors& c = Colors();
    if (type == kCtlColorEdit) {
        dc->SetBkColor(c.back);
        dc->SetTextColor(c.text);
        return Brush(brush_, brushColor_, c.back);
    }
    dc->SetBkColor(c.disabledBack);
    dc->SetTextColor(c.disabledText);
    return Brush(disabledBrush_, disabledBrushColor_, c.disabledBack);
}

BOOL CVSEdit::SubclassSkinned(HWND hwnd)
{
    if (!CVSEditLike<CEdit>::SubclassSkinned(hwnd))
        return FALSE;
    SCROLLINFO empty {};
    empty.cbSize = sizeof empty;
    empty.fMask = SIF_DISABLENOSCROLL;
    // Either bar may be without a window, so each is tested before it is set up.
    for (CVSScrollBar* bar : {&vertical_, &horizontal_})
        if (bar->m_hWnd) {
            bar->SetScrollInfo(&empty, FALSE);
            bar->SetBuddyWindow(m_hWnd);
        }
    SetDisableNoScroll(true);
    return TRUE;
}

// WM_PRINTCLIENT comes back through WindowProc, which hands it to the base class, so this does not
// call itself.
void CVSEdit::PaintBuffered(HDC dc)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HDC memory = ::CreateCompatibleDC(dc);
    // Made from `dc`, not `memory`: a new memory DC holds a monochrome bitmap and would yield
    // another. The minimum of 1 matters for an empty client area, where a zero size would also
    // give a monochrome bitmap.
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom));
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    HBRUSH back = ::CreateSolidBrush(Colors().back);
    ::FillRect(memory, &client, back);
    ::DeleteObject(back);
    ::SendMessage(m_hWnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    ::BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
}

LRESULT CVSEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CONTEXTMENU:
        // Returning 0 swallows the message, so the control never opens its own menu.
        if (!ContextMenuEnabled())
            return 0;
        break;
    case WM_PAINT: {
        SyncScrollBars();
        // Painting starts and ends as any paint does, so the whole window is validated.
        PAINTSTRUCT ps;
        ::BeginPaint(m_hWnd, &ps);
        // The DC from BeginPaint is clipped to the update region; this one covers the whole client
        // area, so all of the text is copied afresh.
        if (HDC dc = ::GetDC(m_hWnd)) {
            PaintBuffered(dc);
            ::ReleaseDC(m_hWnd, dc);
        }
        ::EndPaint(m_hWnd, &ps);
        ::ValidateRect(m_hWnd, nullptr);
        NcPaint();
        return 0;
    }
    case WM_KEYDOWN: {
        // The control handles the key first, so that the buffered repaint below shows the caret
        // move or deletion it caused.
        const LRESULT result = CVSEditLike<CEdit>::WindowProc(message, wParam, lParam);
        // Handling the key can lead to the window's destruction, hence the check before drawing
        // again.
        if (m_hWnd && ::IsWindow(m_hWnd))
            if (HDC dc = ::GetDC(m_hWnd)) {
                PaintBuffered(dc);
                ::ReleaseDC(m_hWnd, dc);
            }
        return result;
    }
    default:
        break;
    }
    return CVSEditLike<CEdit>::WindowProc(message, wParam, lParam);
}

// ---- CMaskEdit -------------------------------------------------------------------------------

CMaskError::CMaskError(const std::string& message, std::size_t offset)
    : std::runtime_error(message + " at offset " + std::to_string(offset)), offset_(offset)
{
}

// Keeps the PCRE2 types out of the header and frees both objects together. Both free functions
// accept null, so a partly filled object can be destroyed.
struct CMaskEdit::Compiled {
    pcre2_code* code = nullptr;
    pcre2_match_data* match = nullptr;
    ~Compiled()
    {
        pcre2_match_data_free(match);
        pcre2_code_free(code);
    }
};

// Defined here, where Compiled is complete, because the unique_ptr member must be able to delete
// it.
CMaskEdit::CMaskEdit() = default;
CMaskEdit::~CMaskEdit() = default;

void CMaskEdit::SetMask(const char* mask)
{
    const std::string next = mask ? mask : "";
    // Setting the same mask again keeps the compiled expression. A faulty mask is not noticed here
    // but at the first check that reaches it.
    if (next != mask_)
        compiled_.reset();
    mask_ = next;
}

// With the mask "[0-9]{3}", "123" is accepted and "1234" is not, since the match must end where
// the text ends. The order of the early answers matters: an allowed empty text is accepted before
// the mask is compiled, so even a faulty mask does not throw for it.
bool CMaskEdit::Accepts(const std::string& text)
{
    if (text.empty() && allowEmpty_)
        return true;
    if (mask_.empty())
        return true;
    if (!compiled_) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // The whole text must match: anchored at both ends rather than searched.
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(mask_.data()), mask_.size(),
            PCRE2_CASELESS | PCRE2_UTF | PCRE2_ANCHORED | PCRE2_ENDANCHORED, &error, &offset, nullptr);
        if (!code) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(error, message, sizeof message);
            // compiled_ is still null here, so every later check that needs the mask compiles it
            // again and throws again.
            throw CMaskError(reinterpret_cast<const char*>(message), offset);
        }
        auto compiled = std::make_unique<Compiled>();
        compiled->code = code;
        // Sized from the pattern, so there is room for all its groups. The block is reused by
        // every match until the mask changes.
        compiled->match = pcre2_match_data_create_from_pattern(code, nullptr);
        compiled_ = std::move(compiled);
    }
    const int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
        compiled_->match, nullptr);
    // A text that is not valid UTF-8 matches nothing.
    return rc >= 0;
}

// Without a window the text counts as empty, and the answer depends on allow-empty and the mask.
bool CMaskEdit::IsValid()
{
    std::string text;
    if (m_hWnd) {
        const int length = GetWindowTextLength();
        // One extra place for the terminator, trimmed off again below: "123" needs a buffer of 4
        // and is cut back to the 3 characters reported.
        text.resize(static_cast<std::size_t>(length) + 1);
        const int got = ::GetWindowText(m_hWnd, text.data(), length + 1);
        text.resize(static_cast<std::size_t>(std::max(0, got)));
    }
    return Accepts(text);
}

// ---- CDigitEdit ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDigitEdit, CVSEdit)
ON_WM_CHAR()
END_MESSAGE_MAP()

CDigitEdit::CDigitEdit() = default;
CDigitEdit::~CDigitEdit() = default;

// Default() passes the current message on to the control; returning without it drops the
// character. Control characters other than backspace, such as 13 for Enter, are dropped too.
void CDigitEdit::OnChar(UINT ch, UINT, UINT)
{
    if (ch == 8) {
        Default();
        return;
    }
    if (ch < '0' || ch > '9')
        return;
    // A selection the digit would replace does not make room.
    if (limit_ > 0 && GetWindowTextLength() >= limit_)
        return;
    Default();
}

BOOL CDigitEdit::SetDigitFont(const char* face, int points, bool bold, BYTE italic, BYTE underline)
{
    HDC screen = ::GetDC(nullptr);
    // Negative, so that GDI takes it as character height rather than cell height: 9 points at 96
    // DPI give -(9 * 96 / 72) = -12.
    const int height = -::MulDiv(points, ::GetDeviceCaps(screen, LOGPIXELSY), 72);
    ::ReleaseDC(nullptr, screen);
    // The CFont must be empty before it can take a new font.
    font_.DeleteObject();
    const BOOL made = font_.CreateFont(height, 0, 0, 0, bold ? 700 : 400, italic, underline, 0, DEFAULT_CHARSET,
        0 /* default output precision */, 0 /* default clipping */, 5 /* cleartype */, 0x20 /* swiss */, face ? face : "");
    if (made && m_hWnd)
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font_.GetSafeHandle()), TRUE);
    return made;
}
