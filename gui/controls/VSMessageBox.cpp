#include "gui/controls/VSMessageBox.h"

#include <algorithm>
#include <cstring>

#include "gui/skin/SkinDraw.h"
#include "gui/skin/SkinGlobals.h"

IMPLEMENT_DYNAMIC(CVSMessageBox, CVSDialog)

namespace {

constexpr UINT kSendTabs = WM_APP + 0x139;
std::mutex g_placeMutex;
MessageBoxIconPlace g_place;

// Index of a button kind in the settings' button images and captions.
int KindIndex(int id)
{
    switch (id) {
    case IDOK: return 0;
    case IDCANCEL: return 1;
    case IDYES: return 2;
    case IDNO: return 3;
    case IDRETRY: return 4;
    case IDABORT: return 5;
    case IDIGNORE: return 6;
    case IDTRYAGAIN: return 7;
    case IDCONTINUE: return 8;
    default: return -1;
    }
}

bool HasImages(CImageList* list) { return list && list->m_hImageList && list->GetImageCount() > 0; }

SIZE ListSize(CImageList* list)
{
    if (!list || !list->m_hImageList)
        return SIZE {0, 0};
    return ImageListGetIconSize(list);
}

}  // namespace

std::recursive_mutex& MessageBoxLock()
{
    static std::recursive_mutex lock;
    return lock;
}

void SetMessageBoxButtonTextIds(const std::array<UINT, 9>& ids)
{
    std::lock_guard<std::recursive_mutex> guard(MessageBoxLock());
    std::array<std::string, 9> texts = GetMessageBoxSettings().buttonTexts;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        if (ids[k] == 0)
            continue;
        char buffer[64] = {};
        if (::LoadString(::AfxGetResourceHandle(), ids[k], buffer, sizeof buffer) <= 0)
            buffer[0] = '\0';
        texts[k] = buffer;
    }
    SetMessageBoxButtonTexts(texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str(),
        texts[4].c_str(), texts[5].c_str(), texts[6].c_str(), texts[7].c_str(), texts[8].c_str());
}

void SetMessageBoxIconPlace(int value, const POINT* pair)
{
    std::lock_guard<std::recursive_mutex> guard(MessageBoxLock());
    std::lock_guard<std::mutex> place(g_placeMutex);
    g_place.value = value;
    g_place.pair = pair ? *pair : POINT {0, 0};
}

MessageBoxIconPlace GetMessageBoxIconPlace()
{
    std::lock_guard<std::mutex> place(g_placeMutex);
    return g_place;
}

CVSMessageBox::CVSMessageBox(CWnd* parent) : parent_(parent)
{
    // DLGTEMPLATE: WS_POPUP | WS_VISIBLE, no extended style, no items, at 100, 100, 300 x 300
    // dialog units; then no menu, class or title.
    DLGTEMPLATE t {};
    t.style = 0x90000000;
    t.x = 100;
    t.y = 100;
    t.cx = 300;
    t.cy = 300;
    std::memcpy(template_.data(), &t, sizeof t);
}

CVSMessageBox::~CVSMessageBox() = default;

std::array<int, 3> CVSMessageBox::ButtonIds(UINT type)
{
    switch (type & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL, 0};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO, 0};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL, 0};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {IDOK, 0, 0};
    }
}

int CVSMessageBox::IconImage(UINT type)
{
    switch (type & 0xF0) {
    case MB_ICONHAND: return 3;
    case MB_ICONQUESTION: return 1;
    case MB_ICONEXCLAMATION: return 0;
    case MB_ICONASTERISK: return 2;
    default: return -1;
    }
}

int CVSMessageBox::ButtonCount() const
{
    const UINT set = type_ & 0xF;
    if (set == MB_OK)
        return 1;
    if (set == MB_OKCANCEL || set == MB_YESNO || set == MB_RETRYCANCEL)
        return 2;
    return 3;
}

INT_PTR CVSMessageBox::Run(HWND parentHwnd)
{
    settings_ = GetMessageBoxSettings();
    CWnd* parent = parent_;
    if (!parent && parentHwnd)
        parent = CWnd::FromHandle(parentHwnd);
    if (!InitModalIndirect(reinterpret_cast<const DLGTEMPLATE*>(template_.data()), parent))
        return -1;
    return DoModal();
}

BOOL CVSMessageBox::OnInitDialog()
{
    const MessageBoxSettings& s = settings_;
    // The caption icon place has no receiver in the frame; it is kept in the store.
    if (type_ & MB_TOPMOST)
        ModifyStyleEx(0, WS_EX_TOPMOST);
    CVSDialog::OnInitDialog();

    SetCustomRepresentation(s.background, s.header, s.closeButton, s.sysIcon, s.bounds, true);
    SetCaptionTextAndFont(true, caption_.c_str(), s.captionFont.face.c_str(), s.captionFont.pointSize, s.captionColor,
        s.captionFont.bold ? 1 : 0, s.captionFont.italic ? 1 : 0);
    SetMBInactiveHeader(s.naHeader, s.naBounds, s.naTextColor);
    // A composed frame carries the caption; drawing it again over the frame would double it.
    SetCaptionInFrame(s.background != nullptr);

    const SIZE button = ListSize(s.templateSet ? s.templateList : s.buttonImages[0]);
    buttonWidth_ = button.cx;
    buttonHeight_ = button.cy;

    const int added = s.metrics[7];
    const int left = GetClientInsetLeft() + added;
    const int top = GetClientInsetTop() + added;
    const int right = GetClientInsetRight() + added;
    const int bottom = GetClientInsetBottom() + added;

    const SIZE icon = ListSize(s.icons);
    if (type_ & 0xF0)
        iconRect_ = RECT {left, top, left + icon.cx, top + icon.cy};
    else
        iconRect_ = RECT {0, 0, 0, 0};
    const int iconWidth = iconRect_.right - iconRect_.left;
    const int iconHeight = iconRect_.bottom - iconRect_.top;

    LOGFONT lf {};
    HFONT current = GetFont();
    if (!current || ::GetObject(current, sizeof lf, &lf) == 0)
        ::GetObject(::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    std::strncpy(lf.lfFaceName, s.textFont.face.c_str(), sizeof lf.lfFaceName - 1);
    lf.lfFaceName[sizeof lf.lfFaceName - 1] = '\0';
    lf.lfWeight = s.textFont.bold ? 700 : 400;
    lf.lfItalic = s.textFont.italic ? 1 : 0;
    lf.lfCharSet = SkinCharset();
    lf.lfHeight = -::MulDiv(s.textFont.pointSize, 96, 72);
    textFont_.DeleteObject();
    textFont_.CreateFontIndirect(&lf);

    textRect_.left = left + iconWidth + (iconWidth > 0 ? s.metrics[1] : 0);
    textRect_.top = top;
    textRect_.right = left + s.metrics[0];
    textRect_.bottom = top;
    {
        CClientDC dc(this);
        HGDIOBJ old = ::SelectObject(dc.m_hDC, textFont_.m_hObject);
        ::DrawText(dc.m_hDC, text_.c_str(), -1, &textRect_, DT_CALCRECT | DT_WORDBREAK);
        ::SelectObject(dc.m_hDC, CaptionFont() ? static_cast<HGDIOBJ>(CaptionFont()) : old);
        SIZE extent {0, 0};
        ::GetTextExtentPoint32(dc.m_hDC, caption_.c_str(), static_cast<int>(caption_.size()), &extent);
        ::SelectObject(dc.m_hDC, old);
        int captionNeed = extent.cx + 8;
        if (HasImages(s.closeButton))
            captionNeed += ListSize(s.closeButton).cx;
        if (s.sysIcon && s.sysIcon->m_hObject)
            captionNeed += GetBitmapSize(static_cast<HBITMAP>(s.sysIcon->m_hObject)).cx;
        captionNeed += 2 * ListSize(s.header).cx;

        const int n = ButtonCount();
        const int row = left + n * buttonWidth_ + (n - 1) * s.metrics[3] + right;
        width_ = std::max({row, static_cast<int>(textRect_.right) + right, captionNeed});
    }
    const int textHeight = textRect_.bottom - textRect_.top;
    height_ = top + std::max(iconHeight, textHeight) + s.metrics[2] + buttonHeight_ + bottom;

    ::SetWindowPos(m_hWnd, (type_ & MB_TOPMOST) ? HWND_TOPMOST : nullptr, 0, 0, width_, height_,
        SWP_NOMOVE | SWP_NOACTIVATE | ((type_ & MB_TOPMOST) ? 0 : SWP_NOZORDER));
    CenterWindow(parent_);
    SetEdgesRounds(s.rounds[0], s.rounds[1], s.rounds[2], s.rounds[3]);
    SetSizingParams(s.metrics[4], s.metrics[5], s.metrics[6]);

    CreateButtons(s);
    PlaceButtons(s, GetClientInsetBottom());
    CloseButton().EnableWindow((type_ & 0xF) != MB_ABORTRETRYIGNORE && (type_ & 0xF) != MB_YESNO);
    // The focus starts on the first button; the default-button flags move it on by Tab
    // keystrokes, which reach the button once this thread reads its input.
    // They are sent once the box is shown and active (a posted message), so that they reach it.
    buttons_[0].SetFocus();
    PostMessage(kSendTabs, 0, 0);
    return FALSE;
}

void CVSMessageBox::CreateButtons(const MessageBoxSettings& s)
{
    const std::array<int, 3> ids = ButtonIds(type_);
    for (std::size_t i = 0; i < ids.size() && ids[i] != 0; ++i) {
        const int kind = KindIndex(ids[i]);
        CVSButton& b = buttons_[i];
        b.Create("", 0x5001000B, CRect(0, 0, buttonWidth_, buttonHeight_), this, static_cast<UINT>(ids[i]));
        CImageList* images = s.templateSet ? s.templateList : s.buttonImages[static_cast<std::size_t>(kind)];
        b.SetImage(images, 0, true);
        if (s.templateSet) {
            b.SetWindowText(s.buttonTexts[static_cast<std::size_t>(kind)].c_str());
            b.ShowText(true, false);
            b.SetEdges(s.templateIconSize, 0);
        }
    }
}

void CVSMessageBox::PlaceButtons(const MessageBoxSettings& s, int bottomFrame)
{
    const int n = ButtonCount();
    const int y = height_ - buttonHeight_ - bottomFrame;
    const int distance = s.metrics[8];
    std::array<int, 3> xs {};
    if (n == 1) {
        xs[0] = (width_ - buttonWidth_) / 2;
    } else if (distance == 0) {
        const int gap = (width_ - n * buttonWidth_) / (n + 1);
        for (int i = 0; i < n; ++i)
            xs[static_cast<std::size_t>(i)] = gap + i * (buttonWidth_ + gap);
    } else {
        const int group = n * buttonWidth_ + (n - 1) * distance;
        const int start = (width_ - group) / 2;
        for (int i = 0; i < n; ++i)
            xs[static_cast<std::size_t>(i)] = start + i * (buttonWidth_ + distance);
    }
    for (int i = 0; i < n; ++i) {
        CVSButton& b = buttons_[static_cast<std::size_t>(i)];
        if (b.m_hWnd)
            b.SetWindowPos(nullptr, xs[static_cast<std::size_t>(i)], y, buttonWidth_, buttonHeight_,
                SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

BOOL CVSMessageBox::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE
        && (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        return TRUE;
    }
    return CVSDialog::PreTranslateMessage(msg);
}

int CVSMessageBox::TextTop() const
{
    const int iconHeight = iconRect_.bottom - iconRect_.top;
    const int textHeight = textRect_.bottom - textRect_.top;
    int top = textRect_.top;
    if (iconHeight > 0 && textHeight < iconHeight)
        top += (iconHeight - textHeight) / 2;
    return top;
}

void CVSMessageBox::DrawOverSkin(CDC* dc)
{
    HDC hdc = dc->m_hDC;
    HGDIOBJ old = ::SelectObject(hdc, textFont_.m_hObject);
    ::SetTextColor(hdc, settings_.textColor);
    const int mode = ::SetBkMode(hdc, TRANSPARENT);
    RECT r = textRect_;
    const int shift = TextTop() - textRect_.top;
    ::OffsetRect(&r, 0, shift);
    UINT format = DT_WORDBREAK;
    if (type_ & MB_RIGHT)
        format |= DT_RIGHT;
    if (type_ & MB_RTLREADING)
        format |= DT_RTLREADING;
    ::DrawText(hdc, text_.c_str(), -1, &r, format);
    ::SetBkMode(hdc, mode);
    ::SelectObject(hdc, old);
    const int image = IconImage(type_);
    if (image >= 0 && HasImages(settings_.icons))
        settings_.icons->Draw(dc, image, POINT {iconRect_.left, iconRect_.top}, ILD_TRANSPARENT);
}

LRESULT CVSMessageBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == 0) {
            EndDialog(LOWORD(wParam));
            return 0;
        }
        break;
    case kSendTabs: {
        const int tabs = (type_ & MB_DEFBUTTON3) ? 2 : ((type_ & MB_DEFBUTTON2) ? 1 : 0);
        for (int i = 0; i < tabs; ++i) {
            ::keybd_event(static_cast<BYTE>(VK_TAB), 0, 0, 0);
            ::keybd_event(static_cast<BYTE>(VK_TAB), 0, KEYEVENTF_KEYUP, 0);
        }
        return 0;
    }
    case WM_USER: {
        HWND focus = ::GetFocus();
        return (focus ? ::GetDlgCtrlID(focus) : 0) | kFocusMark;
    }
    case WM_DESTROY:
        textFont_.DeleteObject();
        break;
    default:
        break;
    }
    return CVSDialog::WindowProc(message, wParam, lParam);
}

namespace {

INT_PTR RunBox(CWnd* parent, HWND parentHwnd, const char* text, const char* caption, UINT type)
{
    std::lock_guard<std::recursive_mutex> guard(MessageBoxLock());
    CVSMessageBox box(parent);
    box.SetText(text);
    box.SetCaptionText(caption);
    box.SetType(type);
    return box.Run(parentHwnd);
}

}  // namespace

INT_PTR VSMessageBox(CWnd* parent, const char* text, const char* caption, UINT type)
{
    return RunBox(parent, nullptr, text, caption, type);
}

INT_PTR VSMessageBoxHwnd(HWND parent, const char* text, const char* caption, UINT type)
{
    return RunBox(nullptr, parent, text, caption, type);
}

INT_PTR VSAfxMessageBox(const char* text, const char* caption, UINT type, CWnd* parent)
{
    return RunBox(parent, nullptr, text, caption, type);
}
