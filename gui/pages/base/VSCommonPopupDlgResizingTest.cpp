#include "gui/pages/base/VSCommonPopupDlgResizingTest.h"

#include <cstring>

#include "gui/skin/SkinDraw.h"
#include "gui/skin/SkinScheme.h"
#include "platform/shell/appbar.h"

namespace {

constexpr int kBorder = 4;

SIZE IconSize(const CImageList& list)
{
    int cx = 0, cy = 0;
    if (list.m_hImageList)
        ImageList_GetIconSize(list.m_hImageList, &cx, &cy);
    return SIZE {cx, cy};
}

// Draws `image` of `list` repeated across [left, right) x [top, bottom).
void Tile(HDC dc, const CImageList& list, int image, int left, int top, int right, int bottom)
{
    const SIZE s = IconSize(list);
    if (s.cx <= 0 || s.cy <= 0 || right <= left || bottom <= top)
        return;
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, left, top, right, bottom);
    for (int y = top; y < bottom; y += s.cy)
        for (int x = left; x < right; x += s.cx)
            ImageList_Draw(list.m_hImageList, image, dc, x, y, ILD_TRANSPARENT);
    RestoreDC(dc, saved);
}

}  // namespace

PopupSkin& CVSCommonPopupDlgResizingTest::Skin() { return PopupSkinStore(); }

void CVSCommonPopupDlgResizingTest::InitPopupSkin(UINT header, UINT frame, UINT inactiveHeader, UINT inactiveFrame,
    UINT captionButtons, UINT closeId, UINT minimizeId, UINT maximizeId, UINT icon, UINT background, int iconX,
    int iconY, int topRadius, int bottomRadius)
{
    InitPopupSkinStore(header, frame, inactiveHeader, inactiveFrame, captionButtons, closeId, minimizeId, maximizeId,
        icon, background, iconX, iconY, topRadius, bottomRadius);
}

void SetUpPopupSkins()
{
    const auto value = [](const char* name) {
        const _variant_t v = CSkinScheme::Instance().GetVariant(name);
        if (v.vt == VT_EMPTY)
            return 0;
        try {
            return static_cast<int>(v);
        } catch (const _com_error&) {
            return 0;
        }
    };
    CVSCommonPopupDlgResizingTest::InitPopupSkin(1705, 1703, 3056, 3055, 1711, 1603, 1602, 2949, 2516, 1707,
        value("CommonDlgIconPosX"), value("CommonDlgIconPosY"), 7, 0);
}

CVSCommonPopupDlgResizingTest::CVSCommonPopupDlgResizingTest() { SetCaptionInFrame(true); }

CVSCommonPopupDlgResizingTest::CVSCommonPopupDlgResizingTest(UINT templateId, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(templateId, parent)
{
    SetCaptionInFrame(true);
}

CVSCommonPopupDlgResizingTest::CVSCommonPopupDlgResizingTest(UINT templateId, BOOL resizable, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(templateId, parent), resizable_(resizable)
{
    SetCaptionInFrame(true);
}

CVSCommonPopupDlgResizingTest::~CVSCommonPopupDlgResizingTest()
{
    if (accelerators_)
        DestroyAcceleratorTable(accelerators_);
}

void CVSCommonPopupDlgResizingTest::SetMaxTrackWidth(int width)
{
    maxTrack_[0] = width;
    maxTrack_[1] = GetSystemMetrics(SM_CYFULLSCREEN);
}

BOOL CVSCommonPopupDlgResizingTest::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    PopupSkin& s = Skin();
    SetCustomRepresentation(s.background, s.header.m_hImageList ? &s.header : nullptr, nullptr, nullptr,
        s.frame.m_hImageList ? &s.frame : nullptr, true);
    SetMBInactiveHeader(s.inactiveHeader.m_hImageList ? &s.inactiveHeader : nullptr,
        s.inactiveFrame.m_hImageList ? &s.inactiveFrame : nullptr, kNoColor);
    ApplyRoundCorners(s.topRadius, s.topRadius, s.bottomRadius, s.bottomRadius);
    SetCaptionOffset(0);
    if (!accelerators_)
        accelerators_ = LoadAccelerators(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDR_POPUP_ACCELERATORS));
    ModifyStyle(0, WS_THICKFRAME);
    frameStale_ = TRUE;
    return TRUE;
}

void CVSCommonPopupDlgResizingTest::AddCaptionButton(int kind)
{
    const PopupSkin& s = Skin();
    CVSButton* button = kind == kClose ? &closeButton_ : kind == kMinimize ? &minimizeButton_ : &maximizeButton_;
    const UINT id = kind == kClose ? s.closeId : kind == kMinimize ? s.minimizeId : s.maximizeId;
    if (!button->m_hWnd)
        button->Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT {0, 0, 1, 1}, this, id);
    const SIZE glyph = IconSize(s.captionButtons);
    RECT client {};
    GetClientRect(&client);
    int right = client.right - 7;
    if (kind == kClose)
        button->SetImage(const_cast<CImageList*>(&s.captionButtons), 5, true);
    else if (kind == kMaximize)
        button->SetImage(const_cast<CImageList*>(&s.maximize), 0, true);
    else {
        button->SetImage(const_cast<CImageList*>(&s.captionButtons), 0, true);
        right -= glyph.cx;
    }
    button->MoveWindow(right - glyph.cx, client.top + 4, glyph.cx, glyph.cy, TRUE);
}

void CVSCommonPopupDlgResizingTest::ApplyRoundCorners(int topLeft, int topRight, int bottomRight, int bottomLeft)
{
    if (!m_hWnd || !::IsWindow(m_hWnd))
        return;
    // The stored radii: left-top, right-top, right-bottom, left-bottom.
    const std::array<int, 4> stored = CornerRadii();
    const int r[4] = {topLeft < 0 ? stored[0] : topLeft, topRight < 0 ? stored[1] : topRight,
        bottomRight < 0 ? stored[2] : bottomRight, bottomLeft < 0 ? stored[3] : bottomLeft};
    SetEdgesRounds(r[0], r[1], r[2], r[3]);
    const SIZE size = WindowSize();
    const int w = size.cx, h = size.cy;
    HRGN region = CreateRectRgn(0, 0, w, h);
    auto cut = [&](int left, int top, int right, int bottom, int el, int et, int er, int eb) {
        HRGN square = CreateRectRgn(left, top, right, bottom);
        HRGN ellipse = CreateEllipticRgn(el, et, er, eb);
        CombineRgn(square, square, ellipse, RGN_DIFF);
        CombineRgn(region, region, square, RGN_DIFF);
        DeleteObject(square);
        DeleteObject(ellipse);
    };
    if (r[0] > 0)
        cut(0, 0, r[0], r[0], 0, 0, 2 * r[0], 2 * r[0]);
    if (r[1] > 0)
        cut(w - r[1], 0, w + 1, r[1], w - 2 * r[1], 0, w + 1, 2 * r[1]);
    if (r[2] > 0)
        cut(w - r[2], h - r[2], w + 1, h + 1, w - 2 * r[2], h - 2 * r[2], w + 1, h + 1);
    if (r[3] > 0)
        cut(0, h - r[3], r[3], h + 1, 0, h - 2 * r[3], 2 * r[3], h + 1);
    SetWindowRgn(m_hWnd, region, TRUE);
}

void CVSCommonPopupDlgResizingTest::ToggleMaximize()
{
    const PopupSkin& s = Skin();
    if (!maximized_) {
        if (maximizeButton_.m_hWnd)
            maximizeButton_.SetImage(const_cast<CImageList*>(&s.restore), 0, true);
        GetWindowRect(&normalRect_);
        RECT target {};
        ::GetClientRect(GetDesktopWindow(), &target);
        APPBARDATA bar {};
        bar.cbSize = sizeof bar;
        if (SHAppBarMessage(ABM_GETTASKBARPOS, &bar) && !SHAppBarMessage(ABM_GETAUTOHIDEBAR, &bar)) {
            switch (bar.uEdge) {
            case ABE_LEFT:
                target.left += bar.rc.right - bar.rc.left;
                break;
            case ABE_TOP:
                target.top += bar.rc.bottom - bar.rc.top;
                break;
            case ABE_RIGHT:
                target.right -= bar.rc.right - bar.rc.left;
                break;
            default:
                target.bottom -= bar.rc.bottom - bar.rc.top;
                break;
            }
        }
        MoveWindow(target.left, target.top, target.right - target.left, target.bottom - target.top, TRUE);
    } else {
        if (maximizeButton_.m_hWnd)
            maximizeButton_.SetImage(const_cast<CImageList*>(&s.maximize), 0, true);
        SetWindowPos(nullptr, normalRect_.left, normalRect_.top, normalRect_.right - normalRect_.left,
            normalRect_.bottom - normalRect_.top, 0);
        ShowSkinnedWindow(SW_SHOWNORMAL);
    }
    maximized_ = !maximized_;
}

LRESULT CVSCommonPopupDlgResizingTest::HitTestPoint(
    POINT p, SIZE size, bool resizable, bool maximized, int captionHeight, const RECT& sysMenu)
{
    if (maximized)
        return HTCLIENT;
    const int x = p.x, y = p.y, w = size.cx, h = size.cy;
    if (resizable) {
        if (x < kBorder && y < kBorder)
            return HTTOPLEFT;
        if (x < kBorder && y > h - kBorder)
            return HTBOTTOMLEFT;
        if (x > w - kBorder && y < kBorder)
            return HTTOPRIGHT;
        if (x > w - 2 * kBorder && y > h - 2 * kBorder)
            return HTBOTTOMRIGHT;
        if (x < kBorder)
            return HTLEFT;
        if (y < kBorder)
            return HTTOP;
        if (x > w - kBorder)
            return HTRIGHT;
        if (y > h - kBorder)
            return HTBOTTOM;
    }
    if (captionHeight < 0)
        return -1;  // the default answer
    if (y >= captionHeight)
        return HTCLIENT;
    return PtInRect(&sysMenu, p) ? HTSYSMENU : HTCAPTION;
}

SIZE CVSCommonPopupDlgResizingTest::WindowSize() const
{
    RECT rc {};
    ::GetWindowRect(m_hWnd, &rc);
    return SIZE {rc.right - rc.left, rc.bottom - rc.top};
}

void CVSCommonPopupDlgResizingTest::Resized()
{
    frameStale_ = TRUE;
    const SIZE size = WindowSize();
    PostMessage(WM_POPUP_RESIZED, static_cast<WPARAM>(size.cx), static_cast<LPARAM>(size.cy));
    const PopupSkin& s = Skin();
    ApplyRoundCorners(s.topRadius, s.topRadius, s.bottomRadius, s.bottomRadius);
    Invalidate(FALSE);
}

void CVSCommonPopupDlgResizingTest::RenderFrameCache()
{
    const PopupSkin& s = Skin();
    const SIZE size = WindowSize();
    const int w = size.cx, h = size.cy;
    const bool inactive = !IsActiveSkin();
    CClientDC screen(this);
    CDC mem;
    mem.CreateCompatibleDC(&screen);
    frameCache_.DeleteObject();
    frameCache_.CreateCompatibleBitmap(&screen, w > 0 ? w : 1, h > 0 ? h : 1);
    CBitmap* old = mem.SelectObject(&frameCache_);
    const CImageList& header = inactive && s.inactiveHeader.m_hImageList ? s.inactiveHeader : s.header;
    const CImageList& frame = inactive && s.inactiveFrame.m_hImageList ? s.inactiveFrame : s.frame;
    const int caption = IconSize(header).cy > 0 ? IconSize(header).cy : (CaptionHeight() > 0 ? CaptionHeight() : 0);
    // The body background below the caption.
    if (s.background && s.background->m_hObject)
        DrawSkinBitmapPart(&mem, RECT {0, caption, w, h}, static_cast<HBITMAP>(s.background->m_hObject), nullptr);
    else {
        RECT body {0, caption, w, h};
        FillRect(mem.m_hDC, &body, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    // The header: left piece, the middle stretched, the right piece.
    const SIZE hs = IconSize(header);
    if (hs.cx > 0) {
        ImageList_Draw(header.m_hImageList, 0, mem.m_hDC, 0, 0, ILD_TRANSPARENT);
        Tile(mem.m_hDC, header, 1, hs.cx, 0, w - hs.cx, hs.cy);
        ImageList_Draw(header.m_hImageList, 2, mem.m_hDC, w - hs.cx, 0, ILD_TRANSPARENT);
    }
    // The frame: corners 0, 2, 4, 6 and the edges 1, 3, 5, 7 between them, below the caption.
    const SIZE fs = IconSize(frame);
    if (fs.cx > 0 && fs.cy > 0) {
        const HDC d = mem.m_hDC;
        const HIMAGELIST f = frame.m_hImageList;
        ImageList_Draw(f, 0, d, 0, caption, ILD_NORMAL);
        Tile(d, frame, 1, fs.cx, caption, w - fs.cx, caption + fs.cy);
        ImageList_Draw(f, 2, d, w - fs.cx, caption, ILD_NORMAL);
        Tile(d, frame, 3, w - fs.cx, caption + fs.cy, w, h - fs.cy);
        ImageList_Draw(f, 4, d, w - fs.cx, h - fs.cy, ILD_NORMAL);
        Tile(d, frame, 5, fs.cx, h - fs.cy, w - fs.cx, h);
        ImageList_Draw(f, 6, d, 0, h - fs.cy, ILD_NORMAL);
        Tile(d, frame, 7, 0, caption + fs.cy, fs.cx, h - fs.cy);
    }
    // The caption text, vertically centred on the caption band.
    if (CaptionShown() && CaptionText()[0]) {
        HGDIOBJ oldFont = CaptionFont() ? SelectObject(mem.m_hDC, CaptionFont()) : nullptr;
        mem.SetBkMode(TRANSPARENT);
        const COLORREF inactiveColour = InactiveCaptionColor();
        mem.SetTextColor(inactive && inactiveColour != kNoColor ? inactiveColour : CaptionColor());
        RECT text {20 + CaptionLeft(), CaptionOffset(), w - 40, caption + CaptionOffset()};
        mem.DrawText(CaptionText(), static_cast<int>(std::strlen(CaptionText())), &text,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
        if (oldFont)
            SelectObject(mem.m_hDC, oldFont);
    }
    DrawFrameExtras(&mem);
    mem.SelectObject(old);
    cacheInactive_ = inactive;
}

void CVSCommonPopupDlgResizingTest::DrawFrame(CDC* dc)
{
    if (frameStale_ || !frameCache_.m_hObject || cacheInactive_ != !IsActiveSkin())
        RenderFrameCache();
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(&frameCache_);
    const SIZE size = WindowSize();
    dc->BitBlt(0, 0, size.cx, size.cy, &mem, 0, 0, SRCCOPY);
    mem.SelectObject(old);
    DrawOverSkin(dc);
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        char name[16] = {};
        if (GetClassName(child, name, sizeof name) && strcasecmp(name, "Button") == 0)
            ::RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    frameStale_ = FALSE;
}

void CVSCommonPopupDlgResizingTest::PaintNonClient()
{
    if (!frameCache_.m_hObject)
        return;
    CWindowDC dc(this);
    RECT client {};
    GetClientRect(&client);
    ExcludeClipRect(dc.m_hDC, client.left, client.top, client.right, client.bottom);
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    CBitmap* old = mem.SelectObject(&frameCache_);
    const SIZE size = WindowSize();
    dc.BitBlt(0, 0, size.cx, size.cy, &mem, 0, 0, SRCCOPY);
    mem.SelectObject(old);
}

BOOL CVSCommonPopupDlgResizingTest::PreTranslateMessage(MSG* msg)
{
    if (msg->message >= WM_KEYFIRST && msg->message < 266 && accelerators_ &&
        TranslateAccelerator(m_hWnd, accelerators_, msg))
        return TRUE;
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
        OnCancel();
        return TRUE;
    }
    if (msg->message == WM_LBUTTONUP && msg->hwnd) {
        if (closeButton_.m_hWnd && msg->hwnd == closeButton_.m_hWnd) {
            OnCancel();
            return TRUE;
        }
        if (minimizeButton_.m_hWnd && msg->hwnd == minimizeButton_.m_hWnd)
            ShowSkinnedWindow(SW_MINIMIZE);
        else if (maximizeButton_.m_hWnd && msg->hwnd == maximizeButton_.m_hWnd) {
            POINT cursor {};
            GetCursorPos(&cursor);
            RECT rc {};
            maximizeButton_.GetWindowRect(&rc);
            if (PtInRect(&rc, cursor))
                ToggleMaximize();
        }
    }
    return CVSSkinDialogT<CVSDialog>::PreTranslateMessage(msg);
}

LRESULT CVSCommonPopupDlgResizingTest::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        CPaintDC dc(this);
        DrawFrame(&dc);
        CBitmap* icon = popupIcon_ ? popupIcon_ : Skin().icon;
        if (icon && icon->m_hObject)
            DrawSkinBitmap(&dc, Skin().iconPosition.x, Skin().iconPosition.y, static_cast<HBITMAP>(icon->m_hObject),
                nullptr, true);
        OnAfterPaint(&dc);
        SendMessage(WM_NCPAINT, 1, 0);
        return 0;
    }
    case WM_SIZE: {
        const LRESULT r = CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
        Resized();
        return r;
    }
    case WM_EXITSIZEMOVE:
        if (resizable_)
            Resized();
        return 0;
    case WM_ENTERSIZEMOVE:
        return 0;
    case WM_NCCALCSIZE:
        // The popup draws its own frame: the client area is the whole window.
        return 0;
    case WM_NCHITTEST: {
        RECT window {};
        GetWindowRect(&window);
        const POINT p {GET_X_LPARAM(lParam) - window.left, GET_Y_LPARAM(lParam) - window.top};
        const LRESULT hit =
            HitTestPoint(p, WindowSize(), resizable_ != FALSE, maximized_ != FALSE, CaptionHeight(), SysMenuRect());
        if (hit == -1)
            return DefWindowProc(message, wParam, lParam);
        return hit;
    }
    case WM_NCLBUTTONDBLCLK:
        if (!maximized_ && wParam == HTCAPTION) {
            ToggleMaximize();
            return 0;
        }
        break;
    case WM_LBUTTONDBLCLK:
        if (maximized_ && GET_Y_LPARAM(lParam) <= CaptionHeight())
            ToggleMaximize();
        break;
    case WM_ACTIVATE: {
        const LRESULT r = CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
        frameStale_ = TRUE;
        Invalidate(FALSE);
        return r;
    }
    case WM_NCPAINT:
        PaintNonClient();
        return 0;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        if (minTrack_[0] > 0)
            info->ptMinTrackSize.x = minTrack_[0];
        if (minTrack_[1] > 0)
            info->ptMinTrackSize.y = minTrack_[1];
        if (maxTrack_[0] > 0)
            info->ptMaxTrackSize.x = maxTrack_[0];
        if (maxTrack_[1] > 0)
            info->ptMaxTrackSize.y = maxTrack_[1];
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == ID_POPUP_CLOSE) {
            OnCancel();
            return 0;
        }
        break;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}
