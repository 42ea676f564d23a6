// Dialogs: creation from templates, the default dialog procedure, modal loops, the dialog
// manager's keyboard interface, the built-in control classes dialogs are made of, and
// accelerator tables.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "platform/ui/controls/control.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/internal.h"
#include "platform/ui/resources.h"

namespace ui::detail {

namespace {

struct DialogInfo {
    HFONT font = nullptr;
    int baseX = 8;
    int baseY = 16;
    WORD defId = 0;
    HWND savedFocus = nullptr;
    bool ended = false;
    INT_PTR result = 0;
};

std::shared_ptr<DialogInfo> Info(HWND dlg)
{
    Lock lock(D().mutex);
    Window* w = Find(dlg);
    if (!w)
        return nullptr;
    if (!w->dialog)
        w->dialog = std::make_shared<DialogInfo>();
    return std::static_pointer_cast<DialogInfo>(w->dialog);
}

int MulDivRound(int a, int b, int c)
{
    const long long p = static_cast<long long>(a) * b;
    return static_cast<int>(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

// Dialog base units of a font: the average width of the letters and the cell height at 96 dpi.
void BaseUnitsFor(WORD points, int* x, int* y)
{
    if (points == 0) {
        *x = 8;
        *y = 16;
        return;
    }
    const int height = (points * 96 * 122 + 72 * 50) / (72 * 100);
    *y = height;
    *x = (height * 46 + 50) / 100;
}

LRESULT DlgCode(HWND hwnd, MSG* msg)
{
    return SendMessage(hwnd, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}

// Every control of a dialog in tab order: z-order, entering children that are control parents.
void Controls(HWND parent, std::vector<HWND>& out)
{
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetWindowLongPtr(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
            Controls(c, out);
            continue;
        }
        out.push_back(c);
    }
}

bool Usable(HWND c) { return IsWindowVisible(c) && IsWindowEnabled(c); }

bool HasMnemonic(const std::string& text, int ch)
{
    const auto lower = [](int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; };
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return lower(static_cast<unsigned char>(text[i + 1])) == lower(ch);
    }
    return false;
}

std::string TextOf(HWND hwnd)
{
    char buffer[512];
    GetWindowText(hwnd, buffer, sizeof buffer);
    return buffer;
}

void FocusControl(HWND dlg, HWND ctl)
{
    if (!ctl)
        return;
    SetFocus(ctl);
    if (DlgCode(ctl, nullptr) & DLGC_HASSETSEL)
        SendMessage(ctl, EM_SETSEL, 0, -1);
    if (auto info = Info(dlg))
        info->savedFocus = ctl;
}

bool Mnemonic(HWND dlg, HWND from, int ch)
{
    std::vector<HWND> list;
    Controls(dlg, list);
    if (list.empty())
        return false;
    auto start = std::find(list.begin(), list.end(), from);
    const std::size_t first = start == list.end() ? 0 : static_cast<std::size_t>(start - list.begin()) + 1;
    for (std::size_t k = 0; k < list.size(); ++k) {
        HWND c = list[(first + k) % list.size()];
        if (!Usable(c))
            continue;
        const LRESULT code = DlgCode(c, nullptr);
        if ((code & DLGC_STATIC) && (GetWindowLongPtr(c, GWL_STYLE) & SS_NOPREFIX) && !(code & DLGC_BUTTON))
            continue;
        if (!HasMnemonic(TextOf(c), ch))
            continue;
        if ((code & DLGC_STATIC) && !(code & DLGC_BUTTON)) {
            FocusControl(dlg, GetNextDlgTabItem(dlg, c, FALSE));
        } else if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
            SendMessage(c, BM_CLICK, 0, 0);
        } else if (code & DLGC_BUTTON) {
            FocusControl(dlg, c);
            SendMessage(c, BM_CLICK, 0, 0);
        } else {
            FocusControl(dlg, c);
        }
        return true;
    }
    return false;
}

struct FontRecord {
    std::string face;
    WORD points;
    WORD weight;
    BYTE italic;
    BYTE charset;
    HFONT font;
};

HFONT DialogFont(const DialogTemplate& t)
{
    // One font per distinct description, kept for the process: dialogs and their controls
    // hand it round by WM_GETFONT and select it to draw, so it is a real font of the text layer.
    static std::mutex mutex;
    static std::vector<FontRecord> fonts;
    std::lock_guard lock(mutex);
    for (const FontRecord& f : fonts)
        if (f.face == t.typeface && f.points == t.pointSize && f.weight == t.weight && f.italic == t.italic
            && f.charset == t.charset)
            return f.font;
    const int height = -static_cast<int>((t.pointSize * 96 + 36) / 72);
    HFONT font = CreateFont(height, 0, 0, 0, t.weight, t.italic, 0, 0, t.charset, 0, 0, 0, 0, t.typeface.c_str());
    fonts.push_back(FontRecord {t.typeface, t.pointSize, t.weight, t.italic, t.charset, font});
    return font;
}

HWND CreateFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param, bool modal)
{
    RegisterSystemClasses();
    DWORD style = t.style;
    DWORD exStyle = t.exStyle;
    if (modal)
        style &= ~WS_VISIBLE;
    if (style & DS_MODALFRAME)
        exStyle |= WS_EX_DLGMODALFRAME;
    if (style & DS_CONTROL) {
        style = (style & ~(WS_CAPTION | WS_SYSMENU | WS_POPUP)) | WS_CHILD;
        exStyle |= WS_EX_CONTROLPARENT;
    }
    const bool child = (style & WS_CHILD) != 0;
    int bx, by;
    BaseUnitsFor(t.hasFont ? t.pointSize : 0, &bx, &by);

    RECT client {0, 0, MulDivRound(t.cx, bx, 4), MulDivRound(t.cy, by, 8)};
    RECT frame = client;
    AdjustWindowRectEx(&frame, style, t.menu.present, exStyle);
    POINT pos {MulDivRound(t.x, bx, 4), MulDivRound(t.y, by, 8)};
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    if (!child && owner && !(style & DS_ABSALIGN))
        ClientToScreen(owner, &pos);
    if (!child && (style & DS_CENTER)) {
        RECT area {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (owner)
            GetWindowRect(TopLevelOf(owner), &area);
        pos.x = area.left + ((area.right - area.left) - width) / 2;
        pos.y = area.top + ((area.bottom - area.top) - height) / 2;
    }
    if (!child) {
        pos.x = std::clamp<int>(pos.x, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - width));
        pos.y = std::clamp<int>(pos.y, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - height));
    } else {
        pos.x += frame.left;
        pos.y += frame.top;
    }

    std::string className = WC_DIALOG;
    LPCSTR classArg = WC_DIALOG;
    if (t.windowClass.present) {
        if (t.windowClass.ordinal)
            classArg = MAKEINTRESOURCE(t.windowClass.id);
        else
            classArg = (className = t.windowClass.text).c_str();
    }
    HWND dlg = CreateWindowEx(exStyle, classArg, t.title.c_str(), style & ~WS_VISIBLE, pos.x, pos.y, width, height,
        owner, nullptr, instance, reinterpret_cast<LPVOID>(param));
    if (!dlg)
        return nullptr;
    // A class of the template's own must reserve DLGWINDOWEXTRA bytes for this, as on Windows.
    SetWindowLongPtr(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    auto info = Info(dlg);
    info->baseX = bx;
    info->baseY = by;
    if (t.hasFont) {
        info->font = DialogFont(t);
        SendMessage(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(info->font), FALSE);
    }
    for (const DialogItem& item : t.items) {
        std::string itemClass;
        if (item.windowClass.ordinal)
            itemClass = DialogItemClassName(item.windowClass.id);
        else
            itemClass = item.windowClass.text;
        std::string title;
        if (item.title.present)
            title = item.title.ordinal ? "#" + std::to_string(item.title.id) : item.title.text;
        const int x = MulDivRound(item.x, bx, 4), y = MulDivRound(item.y, by, 8);
        const int cx = MulDivRound(item.cx, bx, 4), cy = MulDivRound(item.cy, by, 8);
        HWND ctl = CreateWindowEx(item.exStyle | WS_EX_NOPARENTNOTIFY, itemClass.c_str(), title.c_str(),
            (item.style | WS_CHILD), x, y, cx, cy, dlg, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)),
            instance, item.creationData.empty() ? nullptr : const_cast<BYTE*>(item.creationData.data()));
        if (!ctl) {
            if (!(t.style & DS_NOFAILCREATE)) {
                DestroyWindow(dlg);
                return nullptr;
            }
            continue;
        }
        if (info->font)
            SendMessage(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(info->font), FALSE);
        if (itemClass == "Button" && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && info->defId == 0)
            info->defId = static_cast<WORD>(item.id);
    }
    if (!IsWindow(dlg))
        return nullptr;
    HWND focus = GetNextDlgTabItem(dlg, nullptr, FALSE);
    if (SendMessage(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param) && IsWindow(dlg)) {
        if (focus && IsWindow(focus)) {
            info->savedFocus = focus;
            if (child)
                FocusControl(dlg, focus);
        }
    }
    if (!IsWindow(dlg))
        return nullptr;
    if ((style & WS_VISIBLE) && !modal)
        ShowWindow(dlg, SW_SHOWNORMAL);
    return dlg;
}

bool TemplateFromPointer(const DLGTEMPLATE* tmpl, DialogTemplate* out)
{
    std::size_t size = ui::KnownBlockSize(tmpl);
    if (size == 0)
        size = 1 << 20;  // a template built by the caller: its own terminators bound it
    std::string error;
    if (!ParseDialogTemplate(tmpl, size, out, &error)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

bool TemplateFromResource(HINSTANCE instance, LPCSTR name, DialogTemplate* out)
{
    HRSRC res = FindResource(instance, name, RT_DIALOG);
    if (!res)
        return false;
    const void* data = LockResource(LoadResource(instance, res));
    std::string error;
    if (!data || !ParseDialogTemplate(data, SizeofResource(instance, res), out, &error)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

INT_PTR RunModal(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param)
{
    if (owner)
        owner = TopLevelOf(owner);
    const bool disableOwner = owner && IsWindowEnabled(owner);
    if (disableOwner)
        EnableWindow(owner, FALSE);
    HWND dlg = CreateFromTemplate(instance, t, owner, proc, param, true);
    if (!dlg) {
        if (disableOwner)
            EnableWindow(owner, TRUE);
        return -1;
    }
    auto info = Info(dlg);
    if (!info->ended)
        ShowWindow(dlg, SW_SHOWNORMAL);
    MSG msg;
    while (!info->ended && IsWindow(dlg)) {
        if (!GetMessage(&msg, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // The message filter hook may take the message first (the class library's
        // PreTranslateMessage runs there).
        if (CallHooks(WH_MSGFILTER, MSGF_DIALOGBOX, 0, reinterpret_cast<LPARAM>(&msg)) != 0)
            continue;
        if (!IsDialogMessage(dlg, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    const INT_PTR result = info->ended ? info->result : -1;
    if (disableOwner)
        EnableWindow(owner, TRUE);
    if (owner && GetActiveWindow() == dlg)
        SetActiveWindow(owner);
    if (IsWindow(dlg))
        DestroyWindow(dlg);
    return result;
}

struct AccelTable {
    std::vector<ACCEL> entries;
};

std::mutex& AccelMutex()
{
    static std::mutex m;
    return m;
}
std::unordered_set<AccelTable*>& AccelTables()
{
    static auto* set = new std::unordered_set<AccelTable*>;
    return *set;
}

}  // namespace

void RegisterDialogClass()
{
    WNDCLASSEX wc;
    wc.style = CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = &DefDlgProc;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(15 + 1));  // COLOR_BTNFACE + 1
    wc.lpszClassName = WC_DIALOG;
    RegisterSystemClass(wc, 0x8002);

    ui::controls::RegisterClasses();
}

}  // namespace ui::detail

using namespace ui::detail;

HWND CreateDialogIndirectParam(HINSTANCE instance, const DLGTEMPLATE* tmpl, HWND owner, DLGPROC proc, LPARAM param)
{
    ui::DialogTemplate t;
    if (!tmpl || !TemplateFromPointer(tmpl, &t))
        return nullptr;
    return CreateFromTemplate(instance, t, owner, proc, param, false);
}

HWND CreateDialogParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param)
{
    ui::DialogTemplate t;
    if (!TemplateFromResource(instance, templateName, &t))
        return nullptr;
    return CreateFromTemplate(instance, t, owner, proc, param, false);
}

INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const DLGTEMPLATE* tmpl, HWND owner, DLGPROC proc, LPARAM param)
{
    ui::DialogTemplate t;
    if (!tmpl || !TemplateFromPointer(tmpl, &t))
        return -1;
    return RunModal(instance, t, owner, proc, param);
}

INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param)
{
    ui::DialogTemplate t;
    if (!TemplateFromResource(instance, templateName, &t))
        return -1;
    return RunModal(instance, t, owner, proc, param);
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    if (!IsWindow(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto info = Info(dialog);
    info->ended = true;
    info->result = result;
    // Wakes a modal loop waiting on another thread.
    PostMessage(dialog, WM_NULL, 0, 0);
    return TRUE;
}

LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtr(dialog, DWLP_DLGPROC));
    if (proc) {
        const INT_PTR r = proc(dialog, msg, wParam, lParam);
        if (!IsWindow(dialog))
            return 0;
        if (r) {
            switch (msg) {
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
            case 0x0039:  // WM_COMPAREITEM
            case 0x002E:  // WM_VKEYTOITEM
            case 0x002F:  // WM_CHARTOITEM
            case 0x0037:  // WM_QUERYDRAGICON
            case WM_INITDIALOG:
                return r;
            default:
                return GetWindowLongPtr(dialog, DWLP_MSGRESULT);
            }
        }
    }
    auto info = Info(dialog);
    switch (msg) {
    case WM_INITDIALOG:
        return 0;
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        if (!cancel || IsWindowEnabled(cancel))
            PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(dialog, focus))
                info->savedFocus = focus;
        } else {
            HWND target = info->savedFocus;
            if (!target || !IsWindow(target) || !IsChild(dialog, target))
                target = GetNextDlgTabItem(dialog, nullptr, FALSE);
            if (target)
                SetFocus(target);
            else
                SetFocus(dialog);
        }
        return 0;
    case WM_SETFOCUS: {
        HWND target = info->savedFocus;
        if (!target || !IsWindow(target) || !IsChild(dialog, target))
            target = GetNextDlgTabItem(dialog, nullptr, FALSE);
        if (target && target != dialog)
            FocusControl(dialog, target);
        return 0;
    }
    case WM_SHOWWINDOW:
        if (!wParam) {
            HWND focus = GetFocus();
            if (focus && IsChild(dialog, focus))
                info->savedFocus = focus;
        }
        return DefWindowProc(dialog, msg, wParam, lParam);
    case WM_NEXTDLGCTL: {
        HWND target;
        if (LOWORD(lParam))
            target = reinterpret_cast<HWND>(wParam);
        else
            target = GetNextDlgTabItem(dialog, GetFocus(), wParam ? TRUE : FALSE);
        FocusControl(dialog, target);
        return 0;
    }
    case DM_GETDEFID:
        return info->defId ? MAKELRESULT(info->defId, DC_HASDEFID) : 0;
    case DM_SETDEFID: {
        const WORD id = static_cast<WORD>(wParam);
        if (info->defId && info->defId != id)
            if (HWND old = GetDlgItem(dialog, info->defId);
                old && (SendMessage(old, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
                SendMessage(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        info->defId = id;
        if (HWND now = GetDlgItem(dialog, id); now && (SendMessage(now, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON))
            SendMessage(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        return TRUE;
    }
    case WM_GETDLGCODE:
        return 0;
    case WM_SETFONT:
        info->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(info->font);
    default:
        return DefWindowProc(dialog, msg, wParam, lParam);
    }
}

BOOL IsDialogMessage(HWND dialog, MSG* msg)
{
    if (!msg || !IsWindow(dialog) || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)))
        return FALSE;
    switch (msg->message) {
    case WM_KEYDOWN: {
        const LRESULT code = DlgCode(msg->hwnd, msg);
        if (code & DLGC_WANTALLKEYS)
            break;
        switch (msg->wParam) {
        case VK_TAB:
            if (code & DLGC_WANTTAB)
                break;
            SendMessage(dialog, WM_NEXTDLGCTL, (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0, 0);
            return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (code & DLGC_WANTARROWS)
                break;
            const BOOL previous = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
            HWND next = GetNextDlgGroupItem(dialog, msg->hwnd, previous);
            if (next && next != msg->hwnd) {
                FocusControl(dialog, next);
                if (DlgCode(next, nullptr) & DLGC_RADIOBUTTON)
                    SendMessage(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        }
        case VK_RETURN: {
            WORD id = IDOK;
            HWND ctl = nullptr;
            if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
                ctl = msg->hwnd;
                id = static_cast<WORD>(GetDlgCtrlID(ctl));
            } else {
                const LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
                if (HIWORD(def) == DC_HASDEFID)
                    id = LOWORD(def);
                ctl = GetDlgItem(dialog, id);
            }
            if (ctl && !IsWindowEnabled(ctl))
                return TRUE;
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
            return TRUE;
        }
        case VK_ESCAPE: {
            HWND ctl = GetDlgItem(dialog, IDCANCEL);
            if (ctl && !IsWindowEnabled(ctl))
                return TRUE;
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
            return TRUE;
        }
        default:
            break;
        }
        break;
    }
    case WM_CHAR: {
        const LRESULT code = DlgCode(msg->hwnd, msg);
        if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS))
            break;
        if (msg->wParam == '\t' && !(code & DLGC_WANTTAB))
            return TRUE;
        if (msg->wParam == '\r' || msg->wParam == 0x1B)
            return TRUE;
        if (Mnemonic(dialog, msg->hwnd, static_cast<int>(msg->wParam)))
            return TRUE;
        break;
    }
    case WM_SYSCHAR:
        if (Mnemonic(dialog, msg->hwnd, static_cast<int>(msg->wParam)))
            return TRUE;
        break;
    default:
        break;
    }
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> list;
    Controls(dialog, list);
    const auto tabStop = [](HWND c) { return Usable(c) && (GetWindowLongPtr(c, GWL_STYLE) & WS_TABSTOP); };
    if (list.empty())
        return nullptr;
    auto it = control ? std::find(list.begin(), list.end(), control) : list.end();
    const std::size_t n = list.size();
    std::size_t start;
    if (it == list.end())
        start = previous ? 0 : n - 1;  // so that the first step lands on the first or last
    else
        start = static_cast<std::size_t>(it - list.begin());
    for (std::size_t k = 1; k <= n; ++k) {
        const std::size_t i = previous ? (start + n - k) % n : (start + k) % n;
        if (tabStop(list[i]))
            return list[i];
    }
    return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> list;
    Controls(dialog, list);
    auto it = std::find(list.begin(), list.end(), control);
    if (it == list.end())
        return GetNextDlgTabItem(dialog, nullptr, previous);
    const std::size_t i = static_cast<std::size_t>(it - list.begin());
    const auto group = [&](std::size_t k) { return (GetWindowLongPtr(list[k], GWL_STYLE) & WS_GROUP) != 0; };
    std::size_t begin = i;
    while (begin > 0 && !group(begin))
        --begin;
    std::size_t end = i + 1;
    while (end < list.size() && !group(end))
        ++end;
    const std::size_t n = end - begin;
    for (std::size_t k = 1; k < n + 1; ++k) {
        const std::size_t j = begin + (previous ? (i - begin + n - k % n) % n : (i - begin + k) % n);
        if (j != i && Usable(list[j]))
            return list[j];
    }
    return control;
}

BOOL MapDialogRect(HWND dialog, RECT* rect)
{
    if (!rect || !IsWindow(dialog))
        return FALSE;
    auto info = Info(dialog);
    rect->left = MulDivRound(rect->left, info->baseX, 4);
    rect->right = MulDivRound(rect->right, info->baseX, 4);
    rect->top = MulDivRound(rect->top, info->baseY, 8);
    rect->bottom = MulDivRound(rect->bottom, info->baseY, 8);
    return TRUE;
}

LONG GetDialogBaseUnits() { return static_cast<LONG>(MAKELONG(8, 16)); }

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND ctl = GetDlgItem(dialog, id);
    return ctl ? SendMessage(ctl, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text)
{
    HWND ctl = GetDlgItem(dialog, id);
    return ctl ? SetWindowText(ctl, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size)
{
    HWND ctl = GetDlgItem(dialog, id);
    if (!ctl) {
        if (buffer && size > 0)
            buffer[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowText(ctl, buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned)
{
    const std::string text = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    return SetDlgItemText(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned)
{
    char buffer[64];
    if (translated)
        *translated = FALSE;
    if (!GetDlgItemText(dialog, id, buffer, sizeof buffer))
        return 0;
    const char* p = buffer;
    while (*p == ' ')
        ++p;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    while (end && *end == ' ')
        ++end;
    if (end == p || (end && *end) || errno == ERANGE || (!isSigned && (v < 0 || v > 0xFFFFFFFFLL))
        || (isSigned && (v < INT32_MIN || v > INT32_MAX)))
        return 0;
    if (translated)
        *translated = TRUE;
    return static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND ctl = GetDlgItem(dialog, id);
    if (!ctl)
        return FALSE;
    SendMessage(ctl, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count)
{
    if (!entries || count <= 0 || count > 4096) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* table = new AccelTable {std::vector<ACCEL>(entries, entries + count)};
    std::lock_guard lock(AccelMutex());
    AccelTables().insert(table);
    return reinterpret_cast<HACCEL>(table);
}

BOOL DestroyAcceleratorTable(HACCEL table)
{
    auto* t = reinterpret_cast<AccelTable*>(table);
    std::lock_guard lock(AccelMutex());
    if (!AccelTables().erase(t))
        return FALSE;
    delete t;
    return TRUE;
}

HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR name)
{
    HRSRC res = FindResource(instance, name, RT_ACCELERATOR);
    if (!res)
        return nullptr;
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, res)));
    const DWORD size = SizeofResource(instance, res);
    std::vector<ACCEL> entries;
    // Each entry: WORD flags (0x80 marks the last), WORD key, WORD command, WORD padding.
    for (DWORD off = 0; data && off + 8 <= size; off += 8) {
        WORD flags, key, cmd;
        std::memcpy(&flags, data + off, 2);
        std::memcpy(&key, data + off + 2, 2);
        std::memcpy(&cmd, data + off + 4, 2);
        entries.push_back(ACCEL {static_cast<BYTE>(flags & 0x7F), key, cmd});
        if (flags & 0x80)
            break;
    }
    if (entries.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return CreateAcceleratorTable(entries.data(), static_cast<int>(entries.size()));
}

int TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg)
{
    if (!msg || !IsWindow(hwnd))
        return 0;
    std::vector<ACCEL> entries;
    {
        std::lock_guard lock(AccelMutex());
        auto* t = reinterpret_cast<AccelTable*>(table);
        if (!AccelTables().count(t)) {
            SetLastError(ERROR_INVALID_ACCEL_HANDLE);
            return 0;
        }
        entries = t->entries;
    }
    const UINT m = msg->message;
    const bool keyDown = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    const bool charMsg = m == WM_CHAR || m == WM_SYSCHAR;
    if (!keyDown && !charMsg)
        return 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    for (const ACCEL& a : entries) {
        bool match = false;
        if (a.fVirt & FVIRTKEY) {
            match = keyDown && a.key == msg->wParam && shift == ((a.fVirt & FSHIFT) != 0)
                && ctrl == ((a.fVirt & FCONTROL) != 0) && alt == ((a.fVirt & FALT) != 0);
        } else {
            match = charMsg && a.key == msg->wParam && ((a.fVirt & FALT) != 0) == (m == WM_SYSCHAR);
        }
        if (match) {
            SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
            return 1;
        }
    }
    return 0;
}
