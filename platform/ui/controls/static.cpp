// "Static": text with alignment, ellipsis and prefix styles, icons, bitmaps, rectangles,
// frames and etched lines; SS_NOTIFY makes it clickable.
#include "platform/ui/controls/control.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

// Draws a passive label, picture, rectangle or line, chosen by the type bits of the window style.
// Creation may load an image named by the window text, and STM_SETICON or STM_SETIMAGE can replace
// it later through SetImage. Paint handles owner-drawn and purely geometric types first and
// returns, then fills the background and draws either the image or the text. Mouse and enable
// notifications go to the parent when SS_NOTIFY is set.
class Static : public Control {
public:
    using Control::Control;

protected:
    // The type is a number held in the low style bits, not a set of flags, so it has to be
    // compared whole.
    DWORD Type() const { return Style() & SS_TYPEMASK; }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_CREATE:
            return Create(reinterpret_cast<const CREATESTRUCT*>(lParam));
        case WM_NCDESTROY:
            if (owned_)
                DeleteObject(owned_);
            owned_ = nullptr;
            return Control::Handle(msg, wParam, lParam);
        case WM_NCHITTEST:
            // Without SS_NOTIFY the mouse falls through to the window beneath, so clicks on a
            // label reach whatever lies under it.
            return (Style() & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_LBUTTONDOWN:
            if (Style() & SS_NOTIFY)
                Command(STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (Style() & SS_NOTIFY)
                Command(STN_DBLCLK);
            return 0;
        case WM_ENABLE:
            if (Style() & SS_NOTIFY)
                Command(wParam ? STN_ENABLE : STN_DISABLE);
            return Control::Handle(msg, wParam, lParam);
        case WM_SETTEXT: {
            // The default procedure stores the text first, so that the repaint draws the new
            // string.
            const LRESULT r = DefWindowProc(Hwnd(), msg, wParam, lParam);
            Redraw();
            return r;
        }
        case STM_SETICON:
            return SetImage(IMAGE_ICON, reinterpret_cast<HANDLE>(wParam));
        case STM_GETICON:
            return imageType_ == IMAGE_ICON ? reinterpret_cast<LRESULT>(image_) : 0;
        case STM_SETIMAGE:
            if (wParam != IMAGE_BITMAP && wParam != IMAGE_ICON && wParam != IMAGE_CURSOR)
                return 0;
            return SetImage(static_cast<UINT>(wParam), reinterpret_cast<HANDLE>(lParam));
        case STM_GETIMAGE:
            // Cursors are stored as icons, so a query for either kind finds an image set as a
            // cursor. Asking for the wrong kind answers 0, not a handle of another type.
            return (wParam == imageType_ || (wParam == IMAGE_CURSOR && imageType_ == IMAGE_ICON))
                ? reinterpret_cast<LRESULT>(image_)
                : 0;
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

    // Swaps the image and hands the previous handle back to the sender. Nothing is deleted here.
    LRESULT SetImage(UINT type, HANDLE image)
    {
        const LRESULT old = reinterpret_cast<LRESULT>(image_);
        image_ = image;
        imageType_ = type == IMAGE_CURSOR ? IMAGE_ICON : type;
        Redraw();
        return old;
    }

    void Paint(HDC dc) override
    {
        const RECT client = Client();
        const DWORD type = Type();
        // The parent draws the whole control, so this branch comes before any background or edge
        // is painted. With no target the area is left as it was.
        if (type == SS_OWNERDRAW) {
            DRAWITEMSTRUCT dis;
            dis.CtlType = ODT_STATIC;
            dis.CtlID = static_cast<UINT>(Id());
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = IsWindowEnabled(Hwnd()) ? 0 : ODS_DISABLED;
            dis.hwndItem = Hwnd();
            dis.hDC = dc;
            dis.rcItem = client;
            if (HWND target = NotifyTarget())
                SendMessage(target, WM_DRAWITEM, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(&dis));
            return;
        }
        HBRUSH brush = CtlColor(dc, WM_CTLCOLORSTATIC);
        RECT r = client;
        switch (type) {
        case SS_BLACKRECT:
        case SS_GRAYRECT:
        case SS_WHITERECT:
            FillRect(dc, &r,
                GetSysColorBrush(type == SS_BLACKRECT ? COLOR_WINDOWFRAME
                        : type == SS_GRAYRECT         ? COLOR_BTNSHADOW
                                                      : COLOR_WINDOW));
            return;
        case SS_BLACKFRAME:
        case SS_GRAYFRAME:
        case SS_WHITEFRAME:
            FrameRect(dc, &r,
                GetSysColorBrush(type == SS_BLACKFRAME ? COLOR_WINDOWFRAME
                        : type == SS_GRAYFRAME         ? COLOR_BTNSHADOW
                                                       : COLOR_WINDOW));
            return;
        case SS_ETCHEDHORZ:
            // Two pixels are enough for the top and bottom edges to meet as one groove, whatever
            // height the control has.
            r.bottom = r.top + 2;
            DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP | BF_BOTTOM);
            return;
        case SS_ETCHEDVERT:
            r.right = r.left + 2;
            DrawEdge(dc, &r, EDGE_ETCHED, BF_LEFT | BF_RIGHT);
            return;
        case SS_ETCHEDFRAME:
            DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
            return;
        default:
            break;
        }
        FillRect(dc, &client, brush);
        // BF_ADJUST shrinks r past the sunken edge, so the image or text below is laid out inside
        // it.
        if (Style() & SS_SUNKEN)
            DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
        if (type == SS_ICON || type == SS_BITMAP) {
            PaintImage(dc, r);
            return;
        }
        const std::string text = Text();
        UINT format = DT_NOCLIP;
        switch (type) {
        case SS_CENTER:
            format |= DT_CENTER | DT_WORDBREAK;
            break;
        case SS_RIGHT:
            format |= DT_RIGHT | DT_WORDBREAK;
            break;
        case SS_SIMPLE:
            format |= DT_SINGLELINE;
            break;
        case SS_LEFTNOWORDWRAP:
            // Lines don't wrap, but line breaks in the text still start new ones because
            // DT_SINGLELINE is not set.
            format |= DT_EXPANDTABS;
            break;
        default:
            format |= DT_WORDBREAK | DT_EXPANDTABS;
            break;
        }
        if (Style() & SS_NOPREFIX)
            format |= DT_NOPREFIX;
        // DrawText centres vertically for single lines only, so word wrapping has to go.
        if (Style() & SS_CENTERIMAGE)
            format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
        if (Style() & SS_EDITCONTROL)
            format |= DT_EDITCONTROL;
        // The ellipsis styles are values of a two-bit field: the word style has the bits of both
        // the end and the path style. Testing single bits would confuse them.
        switch (Style() & SS_ELLIPSISMASK) {
        case SS_ENDELLIPSIS:
            format |= DT_END_ELLIPSIS;
            break;
        case SS_PATHELLIPSIS:
            format |= DT_PATH_ELLIPSIS;
            break;
        case SS_WORDELLIPSIS:
            format |= DT_WORD_ELLIPSIS;
            break;
        default:
            break;
        }
        // An ellipsis appears only where text is cut to the rectangle, so wrapping and DT_NOCLIP,
        // set for the plain styles above, are taken out again.
        if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS))
            format = (format & ~(DT_WORDBREAK | DT_NOCLIP)) | DT_SINGLELINE;
        const HGDIOBJ old = SelectFont(dc);
        SetBkMode(dc, TRANSPARENT);
        // Set after CtlColor so that grey replaces any text colour chosen there.
        if (!IsWindowEnabled(Hwnd()))
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        DrawText(dc, text.c_str(), -1, &r, format);
        SelectObject(dc, old);
    }

    void PaintImage(HDC dc, const RECT& area) const
    {
        if (!image_)
            return;
        int w = 0, h = 0;
        HBITMAP size = nullptr;
        ICONINFO info {};
        const bool icon = imageType_ == IMAGE_ICON;
        if (icon) {
            // GetIconInfo creates new bitmaps that belong to the caller. They serve here for
            // measuring and must be deleted below, or each repaint would leak them.
            if (!GetIconInfo(static_cast<HICON>(image_), &info))
                return;
            size = info.hbmColor ? info.hbmColor : info.hbmMask;
        } else {
            size = static_cast<HBITMAP>(image_);
        }
        BITMAP bm;
        if (size && GetObject(size, sizeof bm, &bm)) {
            w = bm.bmWidth;
            h = bm.bmHeight;
            // An icon without a colour bitmap keeps its two masks stacked in one, so a 32 by 64
            // mask means a 32 by 32 icon.
            if (icon && !info.hbmColor)
                h /= 2;
        }
        // Deleted only now, because size refers to one of these two bitmaps until GetObject has
        // read it.
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
        int x = area.left, y = area.top;
        if (Style() & SS_CENTERIMAGE) {
            // A 32-pixel image in a 100-pixel area starts at 34. A larger image gets a start
            // before the area and loses the same amount on both sides.
            x = (area.left + area.right - w) / 2;
            y = (area.top + area.bottom - h) / 2;
        }
        if (icon) {
            DrawIconEx(dc, x, y, static_cast<HICON>(image_), w, h, 0, nullptr, DI_NORMAL);
            return;
        }
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, image_);
        BitBlt(dc, x, y, w, h, mem, 0, 0, SRCCOPY);
        // The image is taken out of the memory DC before that DC goes, since a bitmap can't be
        // deleted or selected elsewhere while it is still selected.
        SelectObject(mem, old);
        DeleteDC(mem);
    }

    LRESULT Create(const CREATESTRUCT* cs)
    {
        // An icon or bitmap static names its image by its window text: a resource name.
        const DWORD type = static_cast<DWORD>(cs->style) & SS_TYPEMASK;
        if ((type == SS_ICON || type == SS_BITMAP) && cs->lpszName && *cs->lpszName) {
            image_ = type == SS_ICON ? static_cast<HANDLE>(LoadIcon(cs->hInstance, cs->lpszName))
                                     : static_cast<HANDLE>(LoadBitmap(cs->hInstance, cs->lpszName));
            imageType_ = type == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP;
            // Icons from LoadIcon are shared and must not be destroyed, so just a bitmap is
            // recorded for deletion.
            owned_ = type == SS_BITMAP ? image_ : nullptr;
        }
        // A failed load doesn't stop creation: the image stays null and PaintImage draws nothing.
        return 0;
    }

private:
    HANDLE image_ = nullptr;
    // Holds IMAGE_BITMAP or IMAGE_ICON; SetImage turns IMAGE_CURSOR into IMAGE_ICON.
    UINT imageType_ = IMAGE_BITMAP;
    HANDLE owned_ = nullptr;  // a bitmap loaded from the window text, freed with the window
};

}  // namespace

// Without CS_DBLCLKS the window would never receive WM_LBUTTONDBLCLK, and STN_DBLCLK would not be
// sent.
void RegisterStatic() { RegisterControlClass("Static", &Control::Proc<Static>, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW); }

}  // namespace ui::controls
