/*
 * Implements the string, window, dialog and application classes and the message routing that joins
 * them. A window being created is caught by a CBT hook, which binds it to the waiting CWnd and
 * installs AfxWndProc; from then on messages go through WindowProc and OnWndMsg to the message
 * maps, and unhandled ones to the window's former procedure. The handle map is shared by the
 * process under a mutex, while the creation slot, the current message and the temporary objects
 * belong to a thread. Run pumps messages, offers them to PreTranslateMessage before dispatch and
 * discards the temporary objects when idle. Dialogs move data through DoDataExchange, where a
 * failed check throws and UpdateData turns that into FALSE.
 */
#include "platform/ui/mfc/afxwin.h"

#include "platform/ui/chars.h"
#include "platform/ui/controls/controls.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

// ---- CString ---------------------------------------------------------------------------------

namespace {
// A fixed set of ASCII characters compared directly, so the result does not depend on the locale
// and a negative char value is harmless, unlike with std::isspace.
bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
// Brings a signed length into 0..max: with max 10, -3 gives 0 and 15 gives 10.
std::size_t Clamp(int v, std::size_t max) { return v < 0 ? 0 : std::min(static_cast<std::size_t>(v), max); }
// Positions in CString count characters, while s_ stores bytes. Negative positions become 0 here,
// before ui::chars converts them to byte offsets.
std::size_t Chars(int v) { return v < 0 ? 0 : static_cast<std::size_t>(v); }
int Index(const std::string& s, std::size_t offset) { return static_cast<int>(ui::chars::IndexOfOffset(s, offset)); }
}  // namespace

int CString::GetLength() const { return static_cast<int>(ui::chars::Count(s_)); }

// A negative index is turned into s_.size(), which makes at() throw std::out_of_range instead of
// returning the first character.
char CString::GetAt(int i) const
{
    const std::size_t at = ui::chars::Offset(s_, Chars(i));
    return s_.at(i < 0 ? s_.size() : at);
}

void CString::SetAt(int i, char c)
{
    const std::size_t at = ui::chars::Offset(s_, Chars(i));
    if (i < 0 || at >= s_.size())
        throw std::out_of_range("CString::SetAt");
    // The whole character at the index is replaced by the single byte c, so the byte length
    // shrinks when the old character took more than one byte.
    s_.replace(at, ui::chars::Offset(std::string_view(s_).substr(at), 1), 1, c);
}

int CString::Compare(const char* s) const
{
    const int r = s_.compare(s ? s : "");
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int CString::CompareNoCase(const char* s) const { return ui::chars::CompareNoCase(s_, s ? s : ""); }

CString CString::Left(int n) const { return CString(std::string(ui::chars::Cut(s_, Chars(n)))); }

CString CString::Mid(int first, int count) const
{
    // A negative count means up to the end of the string.
    return CString(std::string(
        ui::chars::Sub(s_, Chars(first), count < 0 ? std::string_view::npos : static_cast<std::size_t>(count))));
}

CString CString::Right(int n) const
{
    const std::size_t total = ui::chars::Count(s_);
    // Asking for more characters than there are yields the whole string: with 3 characters,
    // Right(5) gives k = 3 and starts at 0. Without the limit, total - k would wrap around, as
    // both are unsigned.
    const std::size_t k = std::min(Chars(n), total);
    return CString(std::string(ui::chars::Sub(s_, total - k)));
}

int CString::Find(char c, int start) const
{
    const auto p = s_.find(c, ui::chars::Offset(s_, Chars(start)));
    return p == std::string::npos ? -1 : Index(s_, p);
}

int CString::Find(const char* s, int start) const
{
    // A start equal to the length is still allowed, so searching there for an empty string returns
    // the length rather than -1.
    if (!s || start > GetLength())
        return -1;
    const auto p = s_.find(s, ui::chars::Offset(s_, Chars(start)));
    return p == std::string::npos ? -1 : Index(s_, p);
}

int CString::ReverseFind(char c) const
{
    const auto p = s_.rfind(c);
    return p == std::string::npos ? -1 : Index(s_, p);
}

int CString::Replace(const char* from, const char* to)
{
    if (!from || !*from)
        return 0;
    const std::string f = from, t = to ? to : "";
    int count = 0;
    // The search resumes behind the inserted text, so a replacement that contains the pattern is
    // not replaced again. Replacing "a" by "aa" in "aba" gives "aabaa" and a count of 2; resuming
    // at p would not end.
    for (std::size_t p = s_.find(f); p != std::string::npos; p = s_.find(f, p + t.size())) {
        s_.replace(p, f.size(), t);
        ++count;
    }
    return count;
}

int CString::Replace(char from, char to)
{
    int count = 0;
    for (char& c : s_)
        if (c == from) {
            c = to;
            ++count;
        }
    return count;
}

int CString::Remove(char c)
{
    const std::size_t before = s_.size();
    s_.erase(std::remove(s_.begin(), s_.end(), c), s_.end());
    return static_cast<int>(before - s_.size());
}

int CString::Insert(int index, const char* s)
{
    s_.insert(ui::chars::Offset(s_, Chars(index)), s ? s : "");
    return GetLength();
}

int CString::Delete(int index, int count)
{
    const std::size_t i = ui::chars::Offset(s_, Chars(index));
    // A zero or negative count removes nothing, and the current length is returned in either case.
    if (count > 0)
        s_.erase(i, ui::chars::Offset(std::string_view(s_).substr(i), static_cast<std::size_t>(count)));
    return GetLength();
}

CString& CString::MakeUpper()
{
    s_ = ui::chars::Upper(s_);
    return *this;
}

CString& CString::MakeLower()
{
    s_ = ui::chars::Lower(s_);
    return *this;
}

CString& CString::TrimLeft()
{
    std::size_t i = 0;
    while (i < s_.size() && Space(s_[i]))
        ++i;
    s_.erase(0, i);
    return *this;
}

CString& CString::TrimRight()
{
    while (!s_.empty() && Space(s_.back()))
        s_.pop_back();
    return *this;
}

// The tail is cut first, so the erase at the front has fewer bytes to move.
CString& CString::Trim() { return TrimRight().TrimLeft(); }

// Formats in two passes, the first to measure and the second to write. Format and AppendFormat
// both end up here. The result is built apart from s_, so an argument may point into this string's
// own text. If measuring fails, the string stays as it was.
void CString::FormatV(const char* format, va_list args, bool append)
{
    va_list copy;
    // vsnprintf uses up the list it is given, so the measuring pass works on a copy and leaves
    // args intact for the second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0)
        return;
    // One extra byte holds the terminator vsnprintf writes; the resize below removes it again.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    if (append)
        s_ += out;
    else
        s_ = out;
}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args, false);
    va_end(args);
}

void CString::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args, true);
    va_end(args);
}

BOOL CString::LoadString(UINT id)
{
    // The buffer bounds what can be loaded: at most 4095 bytes of text and the terminator. A
    // failed load leaves the string empty and returns FALSE.
    char buffer[4096];
    const int n = ::LoadString(AfxGetResourceHandle(), id, buffer, sizeof buffer);
    s_.assign(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
    return n > 0;
}

// Returns writable storage of at least minLength bytes and does not shrink a longer string. The
// pointer holds until the string is next changed. After writing, call ReleaseBuffer so that the
// length matches the text again.
char* CString::GetBuffer(int minLength)
{
    if (minLength > ByteLength())
        s_.resize(static_cast<std::size_t>(minLength));
    return s_.data();
}

char* CString::GetBufferSetLength(int length)
{
    s_.resize(Clamp(length, static_cast<std::size_t>(1) << 30));
    return s_.data();
}

// A negative length means the text ends at its first NUL, which suits a caller that filled the
// buffer through a C function. A longer length than the buffer holds is limited to its size.
void CString::ReleaseBuffer(int newLength)
{
    // A length in bytes, as the buffer holds them; a cut inside a character drops that character.
    if (newLength < 0)
        s_.resize(std::strlen(s_.c_str()));
    else
        s_.resize(ui::chars::CutBytes(s_, Clamp(newLength, s_.size())).size());
}

// ---- Run-time classes ------------------------------------------------------------------------

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr, nullptr};
const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const
{
    // The walk starts at the class itself, so a class counts as derived from itself; it ends at
    // CObject, whose base pointer is null.
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base)
            return true;
    return false;
}

CObject* AfxDynamicDownCast(const CRuntimeClass* cls, CObject* object)
{
    return object && object->IsKindOf(cls) ? object : nullptr;
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

// ---- Message maps ----------------------------------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // The end of each chain of maps: a table with nothing but the terminator, recognised by its
    // null handler, and no base map to continue with.
    static const AFX_MSGMAP_ENTRY none[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, none};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Searches the most derived class's map first and then its bases, so a derived entry hides a base
// entry for the same message. Within a map the first match wins. An entry with nID 0 accepts any
// id; otherwise the id must lie in the range, so 100..110 accepts 105 but not 111.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(UINT message, UINT code, UINT id) const
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e)
            if (e->nMessage == message && e->nCode == code && (e->nID == 0 || (id >= e->nID && id <= e->nLastID)))
                return e;
        if (!map->pfnGetBaseMap)
            break;
    }
    return nullptr;
}

// ---- Handle maps and per-thread state --------------------------------------------------------

namespace {

// State that must not be shared between threads, since window creation, hooks and message handling
// run on the thread that owns the window.
struct ThreadState {
    // The object waiting for its window. HookCreation sets it and AfxCbtHook takes it when the
    // next window on this thread is created.
    CWnd* creating = nullptr;
    HHOOK cbt = nullptr;
    MSG current {};  // the message the window procedure handles now
    std::map<HWND, std::unique_ptr<CWnd>> tempWindows;
    std::map<HDC, std::unique_ptr<CDC>> tempDcs;
};

thread_local ThreadState tState;

std::mutex& MapMutex()
{
    static std::mutex m;
    return m;
}
// Use it with MapMutex held. The map is not deleted at exit, so a CWnd destroyed during static
// destruction can still look itself up.
std::map<HWND, CWnd*>& Permanent()
{
    static auto* map = new std::map<HWND, CWnd*>;
    return *map;
}

CWinApp* gApp = nullptr;
HINSTANCE gResources = nullptr;

}  // namespace

CDC* CDC::FromHandle(HDC dc)
{
    if (!dc)
        return nullptr;
    // One wrapper serves repeated requests for the same DC on this thread until DeleteTempMap
    // clears it.
    auto& slot = tState.tempDcs[dc];
    if (!slot) {
        slot = std::make_unique<CDC>();
        slot->m_hDC = dc;
    }
    return slot.get();
}

// Runs inside CreateWindowEx, before the new window gets its first message. Binding the object at
// this point lets its message map see the creation messages too, which would be missed if it were
// attached after the call returned.
LRESULT AfxCbtHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && tState.creating) {
        CWnd* object = tState.creating;
        // Cleared before anything else runs, so that windows created from here on, such as a
        // dialog's controls, are not bound to the same object.
        tState.creating = nullptr;
        HWND hwnd = reinterpret_cast<HWND>(wParam);
        object->Attach(hwnd);
        object->PreSubclassWindow();
        auto old
            = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
        // When AfxWndProc was already installed, it must not be saved as the former procedure:
        // DefWindowProc would then call back into AfxWndProc without end.
        if (old != &AfxWndProc)
            object->m_pfnSuper = old;
    }
    return CallNextHookEx(tState.cbt, code, wParam, lParam);
}

void CWnd::HookCreation(CWnd* object)
{
    // The hook is installed once per thread and kept; while no object is waiting it just passes
    // the call on.
    if (!tState.cbt)
        tState.cbt = SetWindowsHookEx(WH_CBT, &AfxCbtHook, nullptr, GetCurrentThreadId());
    tState.creating = object;
}

// Needed after a creation attempt as well: if the hook was not reached, the object would otherwise
// stay armed and be bound to an unrelated window later.
void CWnd::UnhookCreation() { tState.creating = nullptr; }

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* object = CWnd::FromHandlePermanent(hwnd);
    if (!object)
        return DefWindowProc(hwnd, message, wParam, lParam);
    // Handlers can send messages that re-enter this procedure. Saving and restoring the current
    // message makes Default work on the right one after such a nested call returns.
    const MSG saved = tState.current;
    tState.current = MSG {hwnd, message, wParam, lParam, 0, {}};
    const LRESULT r = object->WindowProc(message, wParam, lParam);
    tState.current = saved;
    // WM_NCDESTROY is the last message a window gets. The object is released after its handler has
    // run, and is not touched afterwards, because PostNcDestroy may delete it.
    if (message == WM_NCDESTROY)
        object->AfterNcDestroy();
    return r;
}

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    // The window is destroyed just when this object is its registered owner. Temporary wrappers,
    // and objects whose window is already gone, fall to the other branch and merely let go of the
    // handle.
    if (m_hWnd && ::IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this) {
        // The object goes first: the window must not call into it afterwards.
        HWND hwnd = m_hWnd;
        // Clears m_hWnd, hence the copy taken above. It also puts the former procedure back, so
        // the messages sent during destruction go there.
        UnsubclassWindow();
        ::DestroyWindow(hwnd);
    } else if (m_hWnd) {
        Detach();
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    std::lock_guard lock(MapMutex());
    auto it = Permanent().find(hwnd);
    return it == Permanent().end() ? nullptr : it->second;
}

// Returns the permanent object when there is one, otherwise a wrapper private to this thread. The
// wrapper lasts until the next idle cleanup, so use it at once and do not store it.
CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    if (CWnd* p = FromHandlePermanent(hwnd))
        return p;
    auto& slot = tState.tempWindows[hwnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hwnd;
    }
    return slot.get();
}

// Called from OnIdle when the message queue has run empty, a point where no handler dispatched by
// that loop is still using a temporary object.
void CWnd::DeleteTempMap()
{
    for (auto& [h, w] : tState.tempWindows)
        w->m_hWnd = nullptr;  // temporary objects never own their windows
    tState.tempWindows.clear();
    for (auto& [h, dc] : tState.tempDcs)
        dc->m_hDC = nullptr;  // a temporary object never deletes the DC it stands for
    tState.tempDcs.clear();
    AfxDeleteTempGdiObjects();
}

BOOL CWnd::Attach(HWND hwnd)
{
    // Keeps the pairing one to one: an object that has a window, or a window that has an object,
    // is refused. The test and the insertion share one lock, so two threads cannot both claim a
    // handle.
    if (!hwnd || m_hWnd)
        return FALSE;
    std::lock_guard lock(MapMutex());
    if (Permanent().count(hwnd))
        return FALSE;
    Permanent()[hwnd] = this;
    m_hWnd = hwnd;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND hwnd = m_hWnd;
    if (hwnd) {
        std::lock_guard lock(MapMutex());
        auto it = Permanent().find(hwnd);
        if (it != Permanent().end() && it->second == this)
            Permanent().erase(it);
    }
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }
void CWnd::PreSubclassWindow() { }
BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }
void CWnd::PostNcDestroy() { }

BOOL CWnd::Create(
    LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id, LPVOID param)
{
    // Turns the rectangle into a position and a size: {10, 20, 110, 50} becomes 100 by 30 at (10,
    // 20). For a child window the menu parameter carries the control id.
    return CreateEx(0, className, windowName, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
        rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
        param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int cx, int cy,
    HWND parent, HMENU idOrMenu, LPVOID param)
{
    CREATESTRUCT cs;
    cs.dwExStyle = exStyle;
    cs.lpszClass = className;
    cs.lpszName = windowName;
    cs.style = static_cast<LONG>(style);
    cs.x = x;
    cs.y = y;
    cs.cx = cx;
    cs.cy = cy;
    cs.hwndParent = parent;
    cs.hMenu = idOrMenu;
    cs.lpCreateParams = param;
    cs.hInstance = AfxGetInstanceHandle();
    // Overrides may change cs or refuse the creation. This happens before the hook is armed, so a
    // window made by an override is not mistaken for this one.
    if (!PreCreateWindow(cs))
        return FALSE;
    HookCreation(this);
    HWND hwnd = ::CreateWindowEx(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
        cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    UnhookCreation();
    // Creation can still fail after the hook has bound the handle. Detaching removes the dead
    // handle from the map and leaves the object free for another attempt.
    if (!hwnd) {
        if (m_hWnd)
            Detach();
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    return ::DestroyWindow(m_hWnd);
}

// Takes over an existing window with the same steps as AfxCbtHook: attach, PreSubclassWindow, then
// replace the procedure. The object has to be registered first, because AfxWndProc looks it up for
// the next message.
BOOL CWnd::SubclassWindow(HWND hwnd)
{
    if (!Attach(hwnd))
        return FALSE;
    PreSubclassWindow();
    auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (old != &AfxWndProc)
        m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    HWND control = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return control ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    // The procedure is restored while m_hWnd is still set, as Detach clears it.
    if (m_pfnSuper && m_hWnd)
        SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

void CWnd::AfterNcDestroy()
{
    Detach();
    m_pfnSuper = nullptr;
    // Comes last because an override may delete the object; by now it has left the map and holds
    // no handle.
    PostNcDestroy();
}

// Hands a message to the procedure that was in place before AfxWndProc, which gives a subclassed
// control its built-in behaviour. Windows without one get the system default.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnSuper)
        return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

// Repeats the default handling with the parameters AfxWndProc received, so values a handler has
// changed in its own copies have no effect here.
LRESULT CWnd::Default()
{
    const MSG& m = tState.current;
    return DefWindowProc(m.message, m.wParam, m.lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// Gives a control the chance to handle a notification it sent to its parent. The message number is
// shifted by WM_REFLECT_BASE, so entries for reflected messages cannot be confused with those for
// messages sent to the control directly.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    UINT code = 0;
    if (message == WM_COMMAND)
        code = HIWORD(wParam);
    else if (message == WM_NOTIFY)
        code = reinterpret_cast<NMHDR*>(lParam)->code;
    const AFX_MSGMAP_ENTRY* e = FindEntry(WM_REFLECT_BASE + message, code, 0);
    if (!e)
        return FALSE;
    LRESULT r = 0;
    const bool handled = e->pfn(this, wParam, lParam, &r);
    if (result)
        *result = r;
    return handled ? TRUE : FALSE;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    return ReflectChildNotify(message, wParam, lParam, result);
}

BOOL CWnd::ReflectLastMsg(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // A control without a permanent object has no message map of its own to ask, so FALSE sends
    // the message on to the parent's handlers.
    CWnd* object = FromHandlePermanent(child);
    return object ? object->OnChildNotify(message, wParam, lParam, result) : FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const HWND control = reinterpret_cast<HWND>(lParam);
    // The control's own object is asked first; the parent's map is searched when it declines.
    if (control && ReflectLastMsg(control, WM_COMMAND, wParam, lParam, nullptr))
        return TRUE;
    // Menus (code 0) and accelerators (code 1) both reach ON_COMMAND entries.
    UINT code = HIWORD(wParam);
    // An accelerator for id 5 arrives with code 1 and no control, and becomes code 0, id 5, just
    // like the menu command. With a control present, 1 is a real notification code and is kept.
    if (!control && code == 1)
        code = 0;
    const AFX_MSGMAP_ENTRY* e = FindEntry(WM_COMMAND, code, LOWORD(wParam));
    if (!e)
        return FALSE;
    LRESULT ignored;
    return e->pfn(this, wParam, lParam, &ignored) ? TRUE : FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result)
{
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (!hdr)
        return FALSE;
    // Same order as in OnCommand: the sending control first, then this window's entries for the
    // notification code and id.
    if (ReflectLastMsg(hdr->hwndFrom, WM_NOTIFY, hdr->idFrom, lParam, result))
        return TRUE;
    const AFX_MSGMAP_ENTRY* e = FindEntry(WM_NOTIFY, hdr->code, static_cast<UINT>(hdr->idFrom));
    return e && e->pfn(this, hdr->idFrom, lParam, result);
}

// Sorts messages by how their handler is found. FALSE tells WindowProc to run the default
// handling, so result matters just when TRUE is returned.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *result = 0;
        return TRUE;
    }
    if (message == WM_NOTIFY)
        return OnNotify(wParam, lParam, result);
    // Owner-draw messages go to the control's own object first.
    if (message == WM_DRAWITEM || message == WM_MEASUREITEM || message == WM_COMPAREITEM || message == WM_DELETEITEM) {
        // The measure structure has no window handle, so that control is looked up by its id. For
        // a menu item hwndItem is a menu handle, which matches no permanent window, and the
        // message goes on to this window's own entry below.
        HWND control = nullptr;
        if (message == WM_DRAWITEM)
            control = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem;
        else if (message == WM_COMPAREITEM)
            control = reinterpret_cast<const COMPAREITEMSTRUCT*>(lParam)->hwndItem;
        else if (message == WM_DELETEITEM)
            control = reinterpret_cast<const DELETEITEMSTRUCT*>(lParam)->hwndItem;
        else
            control = ::GetDlgItem(m_hWnd, static_cast<int>(reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlID));
        LRESULT r = 0;
        if (control && ReflectLastMsg(control, message, wParam, lParam, &r)) {
            *result = r;
            return TRUE;
        }
    }
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        // The message number becomes a type counted from WM_CTLCOLORMSGBOX, so one entry serves
        // the whole family: WM_CTLCOLOREDIT, the next number, gives 1.
        AFX_CTLCOLOR c {reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), message - WM_CTLCOLORMSGBOX};
        LRESULT r = 0;
        if (CWnd* control = FromHandlePermanent(c.control)) {
            // The control's reflected handler decides just when it returns a brush; a zero result
            // leaves the choice to the parent.
            if (const AFX_MSGMAP_ENTRY* e = control->FindEntry(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0);
                e && e->pfn(control, 0, reinterpret_cast<LPARAM>(&c), &r) && r) {
                *result = r;
                return TRUE;
            }
        }
        if (const AFX_MSGMAP_ENTRY* e = FindEntry(WM_CTLCOLOR, 0, 0)) {
            e->pfn(this, 0, reinterpret_cast<LPARAM>(&c), result);
            return TRUE;
        }
        return FALSE;
    }
    const AFX_MSGMAP_ENTRY* e = FindEntry(message, 0, 0);
    if (!e)
        return FALSE;
    *result = 0;
    return e->pfn(this, wParam, lParam, result) ? TRUE : FALSE;
}

// Visits a child before that child's own descendants. With onlyPermanent set, windows without an
// object are skipped but still searched, so objects nested below them are reached.
void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep, BOOL onlyPermanent)
{
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!onlyPermanent || FromHandlePermanent(child))
            ::SendMessage(child, message, wParam, lParam);
        if (deep) {
            // FromHandle supplies a temporary object where there is no permanent one, so the
            // recursion can go through plain windows.
            CWnd* object = FromHandle(child);
            object->SendMessageToDescendants(message, wParam, lParam, deep, onlyPermanent);
        }
    }
}

void CWnd::GetWindowText(CString& out) const
{
    const int n = ::GetWindowTextLength(m_hWnd);
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    ::GetWindowText(m_hWnd, text.data(), n + 1);
    // The reported length may exceed the text actually copied, so the string is cut at the
    // terminator.
    text.resize(std::strlen(text.c_str()));
    out = CString(text);
}

void CWnd::ScreenToClient(LPRECT r) const
{
    POINT a {r->left, r->top}, b {r->right, r->bottom};
    ::ScreenToClient(m_hWnd, &a);
    ::ScreenToClient(m_hWnd, &b);
    *r = RECT {a.x, a.y, b.x, b.y};
}

void CWnd::ClientToScreen(LPRECT r) const
{
    POINT a {r->left, r->top}, b {r->right, r->bottom};
    ::ClientToScreen(m_hWnd, &a);
    ::ClientToScreen(m_hWnd, &b);
    *r = RECT {a.x, a.y, b.x, b.y};
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags)
{
    const DWORD style = GetStyle();
    // Bits are removed before others are added, so a bit named in both ends up set: style 6 with
    // remove 2 and add 1 gives 5. FALSE means nothing changed, and the window is then not touched.
    const DWORD changed = (style & ~remove) | add;
    if (changed == style)
        return FALSE;
    ::SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags)
{
    const DWORD style = GetExStyle();
    const DWORD changed = (style & ~remove) | add;
    if (changed == style)
        return FALSE;
    ::SetWindowLongPtr(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(changed));
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    // The screen is the area to centre in unless an owner or parent is found below.
    RECT me, area {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    ::GetWindowRect(m_hWnd, &me);
    HWND around = alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    // A child is centred in its parent, even if another owner was passed.
    if (GetStyle() & WS_CHILD)
        around = ::GetParent(m_hWnd);
    if (around)
        ::GetWindowRect(around, &area);
    // Half of the spare room goes on the near side: a window 200 wide in an area from 100 to 900
    // gets x = 100 + (800 - 200) / 2 = 400.
    POINT p {area.left + (area.right - area.left - (me.right - me.left)) / 2,
        area.top + (area.bottom - area.top - (me.bottom - me.top)) / 2};
    // SetWindowPos expects a child's position in its parent's client coordinates, while the
    // calculation used screen coordinates.
    if ((GetStyle() & WS_CHILD) && around)
        ::ScreenToClient(around, &p);
    ::SetWindowPos(m_hWnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// An empty map that passes the search on to CCmdTarget, where the chain ends.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

// ---- Data exchange ---------------------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int id)
{
    // Remembered so that Fail can put the focus on the control whose exchange or check went wrong.
    last_ = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    return last_;
}

// Does not return: the exception leaves DoDataExchange and is caught in UpdateData. The exchange
// functions rely on this, as they use the parsed value right after the call.
void CDataExchange::Fail()
{
    if (m_bSaveAndValidate && last_)
        ::SetFocus(last_);
    throw CUserException {};
}

void DDX_Text(CDataExchange* dx, int id, CString& value)
{
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        CWnd::FromHandle(control)->GetWindowText(value);
    } else {
        ::SetWindowText(control, value);
    }
}

namespace {
// Accepts a decimal number with surrounding white space and nothing else: " 42 " gives 42, while
// "12a" is refused because parsing stops at the a. Empty text is refused explicitly, since strtoll
// would report it as 0.
bool ParseLong(const CString& text, long long min, long long max, long long* out)
{
    CString t = text;
    t.Trim();
    if (t.IsEmpty())
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const long long v = std::strtoll(t, &end, 10);
    if (*end || errno == ERANGE || v < min || v > max)
        return false;
    *out = v;
    return true;
}
}  // namespace

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        CString text;
        CWnd::FromHandle(control)->GetWindowText(text);
        long long v;
        // value is assigned after the check, so text that does not parse leaves the caller's
        // variable unchanged.
        if (!ParseLong(text, INT32_MIN, INT32_MAX, &v))
            dx->Fail();
        value = static_cast<int>(v);
    } else {
        ::SetWindowText(control, std::to_string(value).c_str());
    }
}

void DDX_Text(CDataExchange* dx, int id, UINT& value)
{
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        CString text;
        CWnd::FromHandle(control)->GetWindowText(text);
        long long v;
        // Parsing in a wider signed type lets the range check reject "-1", which would otherwise
        // turn into a large unsigned number.
        if (!ParseLong(text, 0, UINT32_MAX, &v))
            dx->Fail();
        value = static_cast<UINT>(v);
    } else {
        ::SetWindowText(control, std::to_string(value).c_str());
    }
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessage(control, BM_GETCHECK, 0, 0));
    else
        ::SendMessage(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange* dx, int id, int& value)
{
    // The group starts at the control named; value is the index of the checked one, -1 for none.
    HWND first = dx->PrepareCtrl(id);
    HWND dialog = dx->m_pDlgWnd->m_hWnd;
    int index = 0;
    if (dx->m_bSaveAndValidate)
        value = -1;
    // Walks the siblings in window order. A control in the group that is not a button takes up an
    // index as well. When loading, a value of -1 matches no index and leaves the whole group
    // unchecked.
    for (HWND c = first; c; c = ::GetWindow(c, GW_HWNDNEXT), ++index) {
        // The next control with WS_GROUP begins another group. The first one is exempt because it
        // normally carries that style itself.
        if (c != first && (::GetWindowLongPtr(c, GWL_STYLE) & WS_GROUP))
            break;
        if (dx->m_bSaveAndValidate) {
            if (::SendMessage(c, BM_GETCHECK, 0, 0) == BST_CHECKED)
                value = index;
        } else {
            ::SendMessage(c, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
    (void)dialog;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    // DoDataExchange runs for each UpdateData, but the control is bound just the first time; a
    // second SubclassWindow would be refused and count as a failure.
    if (control.m_hWnd)
        return;
    HWND hwnd = dx->PrepareCtrl(id);
    if (!hwnd || !control.SubclassWindow(hwnd))
        dx->Fail();
}

// Call it right after the DDX call for the same control: it checks the value just read, and on
// failure the focus goes to the control prepared last. The variable already holds the rejected
// value by then.
void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max)
{
    if (dx->m_bSaveAndValidate && (value < min || value > max))
        dx->Fail();
}

// ---- Dialogs ---------------------------------------------------------------------------------

INT_PTR AfxDlgProc(HWND hwnd, UINT message, WPARAM, LPARAM)
{
    // The creation hook has already bound the dialog object, so it can be found here. Other
    // messages return FALSE and so get the dialog manager's default handling; the message map has
    // seen them earlier, through AfxWndProc.
    if (message == WM_INITDIALOG)
        if (auto* dialog = DYNAMIC_DOWNCAST(CDialog, CWnd::FromHandlePermanent(hwnd)))
            return dialog->OnInitDialog();
    return FALSE;
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_lpszTemplateName(MAKEINTRESOURCE(templateId)), m_pParentWnd(parent)
{ }

CDialog::CDialog(LPCTSTR templateName, CWnd* parent) : m_lpszTemplateName(templateName), m_pParentWnd(parent) { }

const DLGTEMPLATE* CDialog::Template(HINSTANCE* instance) const
{
    *instance = AfxGetResourceHandle();
    // A template in memory takes precedence over a resource name.
    if (m_lpDialogTemplate)
        return m_lpDialogTemplate;
    if (!m_lpszTemplateName)
        return nullptr;
    HRSRC res = ::FindResource(*instance, m_lpszTemplateName, RT_DIALOG);
    return res ? static_cast<const DLGTEMPLATE*>(::LockResource(::LoadResource(*instance, res))) : nullptr;
}

namespace {

LRESULT ModalFilter(int code, WPARAM wParam, LPARAM lParam)
{
    // A message that PreTranslateMessage consumed is reported as 1, which keeps the modal loop
    // from dispatching it.
    if (code == MSGF_DIALOGBOX && lParam && AfxPreTranslateMessage(reinterpret_cast<MSG*>(lParam)))
        return 1;
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

// Returns the value given to EndDialog, or -1 when no template is found. Without an explicit
// parent the application's main window is used, so that it is disabled while the dialog runs.
INT_PTR CDialog::DoModal()
{
    HINSTANCE instance;
    const DLGTEMPLATE* tmpl = Template(&instance);
    if (!tmpl)
        return -1;
    HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : (AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr);
    // The modal loop offers each message to PreTranslateMessage through the message filter
    // hook, as the program's own loop does; one hook serves nested dialogs.
    thread_local int modalDepth = 0;
    thread_local HHOOK filter = nullptr;
    // Installed when the depth goes from 0 to 1 and removed when it returns to 0. A dialog opened
    // from another one runs at depth 2 and shares the hook, so messages are not offered twice.
    if (modalDepth++ == 0)
        filter = ::SetWindowsHookEx(WH_MSGFILTER, &ModalFilter, nullptr, ::GetCurrentThreadId());
    HookCreation(this);
    const INT_PTR r = ::DialogBoxIndirectParam(instance, tmpl, parent, &AfxDlgProc, reinterpret_cast<LPARAM>(this));
    UnhookCreation();
    if (--modalDepth == 0 && filter) {
        ::UnhookWindowsHookEx(filter);
        filter = nullptr;
    }
    if (m_hWnd)
        Detach();
    return r;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) { return Create(MAKEINTRESOURCE(templateId), parent); }

BOOL CDialog::Create(LPCTSTR templateName, CWnd* parent)
{
    m_lpszTemplateName = templateName;
    m_pParentWnd = parent;
    HINSTANCE instance;
    const DLGTEMPLATE* tmpl = Template(&instance);
    return tmpl ? CreateIndirect(tmpl, parent) : FALSE;
}

BOOL CDialog::CreateIndirect(const DLGTEMPLATE* tmpl, CWnd* parent)
{
    HookCreation(this);
    HWND hwnd = ::CreateDialogIndirectParam(
        AfxGetResourceHandle(), tmpl, parent ? parent->m_hWnd : nullptr, &AfxDlgProc, reinterpret_cast<LPARAM>(this));
    UnhookCreation();
    // As in CWnd::CreateEx, a failed creation may leave the object bound to a handle that no
    // longer exists.
    if (!hwnd && m_hWnd)
        Detach();
    return hwnd != nullptr;
}

BOOL CDialog::InitModalIndirect(const DLGTEMPLATE* tmpl, CWnd* parent)
{
    // Just the pointer is stored, so the template must stay valid until DoModal has used it.
    m_lpDialogTemplate = tmpl;
    m_pParentWnd = parent;
    return tmpl != nullptr;
}

BOOL CDialog::OnInitDialog()
{
    // Fills the controls from the members, and is the point where DDX_Control first binds them. An
    // override should call this version before it uses such controls.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // A failed check keeps the dialog open, with the focus on the control at fault.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) { }

// Runs the exchange in the direction given by save: TRUE reads the controls into the members,
// FALSE fills the controls. Members exchanged before a failure keep their new values. Exceptions
// other than CUserException pass through.
BOOL CDialog::UpdateData(BOOL save)
{
    CDataExchange dx(this, save);
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

// Takes keyboard messages meant for the dialog or a window inside it. TRUE means IsDialogMessage
// has already processed the message, so the caller must not translate or dispatch it again.
BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    // A modeless dialog's keyboard interface runs in the program's own loop.
    if (m_hWnd && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST
        && (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd)))
        return ::IsDialogMessage(m_hWnd, msg);
    return FALSE;
}

// A button click has notification code 0, the same as a menu command, so ON_COMMAND entries serve
// both.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

// ---- The application -------------------------------------------------------------------------

CWinApp::CWinApp(LPCTSTR appName) : m_hInstance(::GetModuleHandle(nullptr)), m_pszAppName(appName)
{
    gApp = this;
    // A resource module chosen earlier through AfxSetResourceHandle is kept.
    if (!gResources)
        gResources = m_hInstance;
}

CWinApp::~CWinApp()
{
    if (gApp == this)
        gApp = nullptr;
}

CWinApp* AfxGetApp() { return gApp; }
CWnd* AfxGetMainWnd() { return gApp ? gApp->m_pMainWnd : nullptr; }
HINSTANCE AfxGetInstanceHandle() { return gApp ? gApp->m_hInstance : ::GetModuleHandle(nullptr); }
HINSTANCE AfxGetResourceHandle() { return gResources ? gResources : ::GetModuleHandle(nullptr); }
void AfxSetResourceHandle(HINSTANCE instance) { gResources = instance; }

// Returns the previous setting. Enabling just sets the flag; the tooltip window is made by
// FilterToolTipMessage on the first mouse message.
BOOL CWnd::EnableToolTips(BOOL enable)
{
    const bool was = m_toolTipsEnabled;
    m_toolTipsEnabled = enable != FALSE;
    if (!m_toolTipsEnabled && m_toolTip && ::IsWindow(m_toolTip->m_hWnd))
        m_toolTip->Pop();
    return was;
}

// Treats each visible direct child as one tool and returns its control id. A negative result means
// no tool, so a child with id -1 shows no tooltip. Overrides can define tools that are not
// windows.
INT_PTR CWnd::OnToolHitTest(CPoint point, TOOLINFO* ti) const
{
    HWND child = ::ChildWindowFromPointEx(m_hWnd, point, CWP_SKIPINVISIBLE);
    if (!child || child == m_hWnd || !ti)
        return -1;
    ti->hwnd = m_hWnd;
    ti->uId = reinterpret_cast<UINT_PTR>(child);
    ti->uFlags |= TTF_IDISHWND;
    // Makes the tooltip ask the window in ti->hwnd for the text when it is about to be shown.
    ti->lpszText = LPSTR_TEXTCALLBACK;
    return ::GetDlgCtrlID(child);
}

void CWnd::FilterToolTipMessage(MSG* msg)
{
    // The tooltip itself ignores what is not a move or a click.
    if (msg->message < WM_MOUSEFIRST || msg->message > WM_MOUSELAST || !m_toolTipsEnabled || !m_hWnd)
        return;
    // Created on first use, and again if its window has been destroyed. The remembered tool is
    // cleared with it, because a new tooltip knows no tools.
    if (!m_toolTip || !::IsWindow(m_toolTip->m_hWnd)) {
        m_toolTip = std::make_unique<CToolTipCtrl>();
        m_lastTool = {};
        if (!m_toolTip->Create(this, TTS_ALWAYSTIP)) {
            m_toolTip.reset();
            return;
        }
    }
    // The message's coordinates refer to the window under the mouse, which may be a child, so they
    // pass through screen coordinates to reach this window's.
    POINT screen {GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
    ::ClientToScreen(msg->hwnd, &screen);
    POINT client = screen;
    ::ScreenToClient(m_hWnd, &client);
    TOOLINFO ti;
    const INT_PTR hit = OnToolHitTest(CPoint(client.x, client.y), &ti);
    // While the mouse stays on one tool its registration is left alone; otherwise the old tool is
    // removed before the new one is added, so at most one is registered.
    const bool same = hit >= 0 && m_lastTool.hwnd && ti.hwnd == m_lastTool.hwnd && ti.uId == m_lastTool.uId;
    if (!same) {
        if (m_lastTool.hwnd)
            m_toolTip->SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&m_lastTool));
        // Cleared before the attempt to add, so that if adding fails the next mouse message tries
        // again.
        m_lastTool = {};
        if (hit >= 0 && m_toolTip->SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti))) {
            m_lastTool = ti;
            m_lastTool.lpszText = nullptr;  // the tooltip keeps its own copy
        }
    }
    // The tooltip matches a tool by the window it belongs to: relay the message as that
    // window's.
    MSG relay = *msg;
    if (m_lastTool.hwnd) {
        relay.hwnd = (m_lastTool.uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(m_lastTool.uId) : m_lastTool.hwnd;
        // The position has to be relative to the window the relayed message now names.
        POINT p = screen;
        ::ScreenToClient(relay.hwnd, &p);
        relay.lParam = MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
    }
    m_toolTip->RelayEvent(&relay);
}

// Returns TRUE when the message has been consumed and must not be dispatched. For a key pressed in
// a dialog's edit control the order is the edit control, the dialog, then the application. The
// walk ends at the first window without WS_CHILD, so a dialog's owner is not asked.
BOOL AfxPreTranslateMessage(MSG* msg)
{
    // The innermost window with tooltips sees the mouse first; the message goes on.
    if (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST)
        for (HWND h = msg->hwnd; h; h = (::GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD) ? ::GetParent(h) : nullptr)
            if (CWnd* object = CWnd::FromHandlePermanent(h); object && object->ToolTipsEnabled()) {
                object->FilterToolTipMessage(msg);
                break;
            }
    for (HWND h = msg->hwnd; h; h = (::GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD) ? ::GetParent(h) : nullptr)
        if (CWnd* object = CWnd::FromHandlePermanent(h); object && object->PreTranslateMessage(msg))
            return TRUE;
    return gApp ? gApp->PreTranslateMessage(msg) : FALSE;
}

BOOL CWinThread::PreTranslateMessage(MSG*) { return FALSE; }

// Run calls this with 0, 1, 2 and so on while the queue is empty, until it returns FALSE. An
// override with more work to do returns TRUE, and should call this version so that temporary
// objects are released.
BOOL CWinThread::OnIdle(LONG count)
{
    if (count == 0)
        CWnd::DeleteTempMap();
    return FALSE;
}

BOOL CWinThread::PumpMessage()
{
    // GetMessage waits for a message and returns 0 for WM_QUIT, which ends Run.
    if (!::GetMessage(&m_msgCur, nullptr, 0, 0))
        return FALSE;
    if (!AfxPreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessage(&m_msgCur);
    }
    return TRUE;
}

int CWinThread::Run()
{
    for (;;) {
        MSG peek;
        LONG idle = 0;
        // The queue is examined without removing anything, so PumpMessage still finds the message.
        // Idle work stops as soon as one arrives, and the count starts again at 0 after each
        // message handled.
        while (!::PeekMessage(&peek, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(idle++)) { }
        if (!PumpMessage())
            return ExitInstance();
    }
}

int AfxWinMain()
{
    CWinApp* app = AfxGetApp();
    // The application object has to exist before this is called, because its constructor registers
    // it; without one the result is -1.
    if (!app)
        return -1;
    // When initialisation declines, the message loop is skipped but ExitInstance still runs and
    // supplies the exit code.
    if (!app->InitInstance())
        return app->ExitInstance();
    return app->Run();
}
