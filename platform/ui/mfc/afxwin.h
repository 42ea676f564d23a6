// The class-library layer over the windowing layer: strings, run-time class checks, window
// objects with message maps and reflection, dialogs with data exchange, and the application
// object with its message loop. Text is UTF-8.
#pragma once

#include <cstdarg>
#include <memory>
#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"

// ---- Strings ---------------------------------------------------------------------------------

class CString {
public:
    CString() = default;
    // A null pointer counts as empty text, because building a std::string from null is undefined.
    // The assignment, += and pointer operators below make the same substitution. The constructor
    // is implicit, so a literal can be passed wherever a CString is expected.
    CString(const char* s) : s_(s ? s : "") { }
    CString(const std::string& s) : s_(s) { }
    // A zero or negative repeat gives empty text; without the test a negative count would turn
    // into a huge size_t. CString('-', 3) gives "---". Since c is one byte, only an ASCII
    // character can be repeated this way.
    CString(char c, int repeat = 1) : s_(repeat > 0 ? static_cast<std::size_t>(repeat) : 0, c) { }

    // Lengths and positions count characters (code points), never bytes; no operation cuts a
    // character in two. GetAt, [] and SetAt read and write the first byte of a character (for
    // ASCII syntax).
    int GetLength() const;
    // The bytes the text takes (what a buffer or a byte-counted call needs).
    int ByteLength() const { return static_cast<int>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    // The pointer leads into s_ and stays valid until the text is changed or the object dies. The
    // conversion does not take place for arguments passed through "...", so a CString given to
    // Format for %s has to go through GetString().
    operator const char*() const { return s_.c_str(); }
    const char* GetString() const { return s_.c_str(); }
    const std::string& str() const { return s_; }
    // The index counts characters: in "aéb" the letter é takes two bytes, so 'b' is at position 2,
    // GetLength() is 3 and ByteLength() is 4.
    char GetAt(int i) const;
    // Returns a copy, so writing goes through SetAt. An int index matches this operator exactly;
    // an index of another integer type can be ambiguous with the built-in subscript on the const
    // char* conversion.
    char operator[](int i) const { return GetAt(i); }
    void SetAt(int i, char c);

    CString& operator=(const char* s)
    {
        s_ = s ? s : "";
        return *this;
    }
    CString& operator+=(const CString& o)
    {
        s_ += o.s_;
        return *this;
    }
    CString& operator+=(const char* s)
    {
        s_ += s ? s : "";
        return *this;
    }
    // Appends a single byte, so a character that takes several bytes in UTF-8 has to be added as a
    // string instead.
    CString& operator+=(char c)
    {
        s_ += c;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString(std::string(a ? a : "") + b.s_); }
    // Without this overload, text + 'x' would be ambiguous: the char could become a CString, or
    // the text could become a pointer with the char added to it as an offset.
    friend CString operator+(const CString& a, char b) { return CString(a.s_ + b); }
    friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
    // Compares contents, and a null pointer equals empty text. Without this overload the compiler
    // could not choose between making a CString of the right side and comparing two raw pointers.
    friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }
    friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    // Orders by bytes, which for valid UTF-8 is also code point order. Case counts: "Z" (0x5A)
    // comes before "a" (0x61). It agrees with ==, so a CString can be the key of a sorted
    // container.
    friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

    int Compare(const char* s) const;
    // Without case in every script (Unicode case folding).
    int CompareNoCase(const char* s) const;
    CString Left(int n) const;
    CString Mid(int first, int count = -1) const;
    CString Right(int n) const;
    int Find(char c, int start = 0) const;
    int Find(const char* s, int start = 0) const;
    int ReverseFind(char c) const;
    int Replace(const char* from, const char* to);
    int Replace(char from, char to);
    int Remove(char c);
    int Insert(int index, const char* s);
    int Delete(int index, int count = 1);
    CString& MakeUpper();
    CString& MakeLower();
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    // The attribute lets the compiler check arguments against the format. The hidden this pointer
    // is argument 1, hence format 2 and first variable argument 3; the numbers have to move if a
    // parameter is added.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Loads a string resource of the resource module; false (and empty) when there is none.
    BOOL LoadString(UINT id);
    // Text written through the returned pointer is not settled until ReleaseBuffer has been told
    // its length, so call that before using the object in any other way, and drop the pointer
    // afterwards.
    char* GetBuffer(int minLength);
    char* GetBufferSetLength(int length);
    // Takes the length of the text written into the buffer (-1: up to its first zero byte).
    void ReleaseBuffer(int newLength = -1);

private:
    void FormatV(const char* format, va_list args, bool append);
    std::string s_;
};

// ---- Geometry --------------------------------------------------------------------------------

class CPoint : public POINT {
public:
    CPoint() = default;
    // The coordinates are assigned in the body because they belong to POINT, and a constructor's
    // initializer list cannot name members of a base class. CSize and CRect do the same.
    CPoint(int x0, int y0) { x = x0, y = y0; }
    CPoint(POINT p) { x = p.x, y = p.y; }
    // Unpacks a mouse message: x is the low word and y the high word, both signed, as positions
    // left of or above the origin are negative. 0x0014FFFB gives x = -5, y = 20. It is explicit so
    // that a plain integer does not silently become a point.
    explicit CPoint(LPARAM lParam) { x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam); }
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
};

class CSize : public SIZE {
public:
    CSize() = default;
    CSize(int w, int h) { cx = w, cy = h; }
};

class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    CRect(const RECT& r) : RECT(r) { }
    // The right and bottom edges lie outside the rectangle, so a plain difference is the size:
    // CRect(10, 20, 110, 70) is 100 wide and 50 high. Swapped edges give a negative value.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // The leading :: is needed here and in the wrappers of CWnd: inside the class the bare name
    // finds the member, which hides the windowing function of the same name.
    bool IsRectEmpty() const { return ::IsRectEmpty(this) != FALSE; }
    bool PtInRect(POINT p) const { return ::PtInRect(this, p) != FALSE; }
    void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
    void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
    // Both opposite edges move inward, so the size shrinks by twice the argument: a width of 100
    // deflated by dx = 10 becomes 80.
    void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
    // These conversions let a CRect be passed without & to calls that fill or read a rectangle,
    // such as GetClientRect(rect). The pointer is to the object itself, so the call writes
    // straight into it.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

// ---- Objects and run-time classes ------------------------------------------------------------

class CObject;

// One static record per class, linked to the record of its base through m_pBaseClass. Records are
// identified by address. The IMPLEMENT_ macros fill the fields by position, so a change in their
// order has to be made there too.
struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    bool IsDerivedFrom(const CRuntimeClass* base) const;
    // Answers null for a class set up with IMPLEMENT_DYNAMIC, whose factory pointer is null. With
    // IMPLEMENT_DYNCREATE the object comes from new, so the caller takes ownership of it.
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

class CObject {
public:
    // Has to be virtual because objects are deleted through base pointers, for example one that
    // CRuntimeClass::CreateObject returned as a CObject*.
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    // GetRuntimeClass is virtual, so the test starts at the object's real class and not at the
    // type of the pointer. A class without DECLARE_DYNAMIC inherits its base's answer and cannot
    // be told apart from that base.
    bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
    static const CRuntimeClass classCObject;
};

// Pastes the class name onto "class": RUNTIME_CLASS(CWnd) becomes (&CWnd::classCWnd). Every class
// used with it therefore needs a static record named in that pattern, as CObject has in
// classCObject.
#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)
// Leaves the access level at public, so a class that goes on with private or protected members has
// to say so after the macro.
#define DECLARE_DYNAMIC(class_name)                                                                                    \
public:                                                                                                                \
    static const CRuntimeClass class##class_name;                                                                      \
    const CRuntimeClass* GetRuntimeClass() const override;
// Defines the static record, so it belongs in exactly one source file. The record holds only
// constants and addresses and needs no code to run at start-up, so constructors of other static
// objects can already use it.
#define IMPLEMENT_DYNAMIC(class_name, base_class)                                                                      \
    const CRuntimeClass class_name::class##class_name                                                                  \
        = {#class_name, static_cast<int>(sizeof(class_name)), nullptr, RUNTIME_CLASS(base_class)};                     \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }
#define DECLARE_DYNCREATE(class_name)                                                                                  \
    DECLARE_DYNAMIC(class_name)                                                                                        \
    static CObject* CreateObject();
// Used in place of IMPLEMENT_DYNAMIC, not beside it, since both define the record and
// GetRuntimeClass. The class needs a default constructor for the new expression here.
#define IMPLEMENT_DYNCREATE(class_name, base_class)                                                                    \
    CObject* class_name::CreateObject() { return new class_name; }                                                     \
    const CRuntimeClass class_name::class##class_name                                                                  \
        = {#class_name, static_cast<int>(sizeof(class_name)), &class_name::CreateObject, RUNTIME_CLASS(base_class)};   \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

CObject* AfxDynamicDownCast(const CRuntimeClass* cls, CObject* object);
// The static_cast does no checking of its own; it relies on AfxDynamicDownCast having tested the
// object's class record. A null result stays null through the cast.
#define DYNAMIC_DOWNCAST(class_name, object)                                                                           \
    (static_cast<class_name*>(AfxDynamicDownCast(RUNTIME_CLASS(class_name), (object))))

// ---- Message maps ----------------------------------------------------------------------------

class CCmdTarget;

// One entry: the message, notification code and id range it answers, and a thunk that calls
// the member function with the message's arguments unpacked.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    // Zero in entries made without a notification code. BN_CLICKED is also 0, so a button click
    // and a menu command with the same id look alike to ON_COMMAND. Negative codes are stored as
    // UINT, so they have to be compared as UINT too.
    UINT nCode;
    // The range includes both ends. ON_COMMAND(5, f) stores 5 and 5, and ON_COMMAND_RANGE(100,
    // 109, f) stores 100 and 109. Reflected entries store 0, because the control that receives
    // them is itself the source.
    UINT nID;
    UINT nLastID;
    // False means the entry did not handle the message after all. Thunks for void handlers leave
    // *result alone, so the caller has to give it a starting value before the call.
    bool (*pfn)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

// The base map is reached through a function because each map is a static local of its
// GetThisMessageMap and exists once that has been called. The entries carry no count; their end is
// marked by the entry with a null pfn.
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// The message number map entries use for every WM_CTLCOLOR* message.
constexpr UINT WM_CTLCOLOR = 0x0019;

// Leaves the access level at protected, so members meant to be public need a new specifier after
// it. GetThisMessageMap is static so that a derived map can link to it without an object, while
// GetMessageMap finds the map of the object's real class.
#define DECLARE_MESSAGE_MAP()                                                                                          \
protected:                                                                                                             \
    static const AFX_MSGMAP* GetThisMessageMap();                                                                      \
    const AFX_MSGMAP* GetMessageMap() const override;

// Opens a function and an array that END_MESSAGE_MAP closes, so only entry macros may stand
// between the two. Each entry brings its own trailing comma. baseClass should be the direct base:
// naming a more distant one drops the handlers of the classes in between from the chain.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                         \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }                                  \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                                    \
    {                                                                                                                  \
        using ThisClass [[maybe_unused]] = theClass;                                                                   \
        using TheBaseClass = baseClass;                                                                                \
        static const AFX_MSGMAP_ENTRY messageEntries[] = {
// Adds the terminating entry with its null pfn, closes the array and builds the map record. The
// record and the entries are static, so the returned pointer stays valid for the rest of the
// program.
#define END_MESSAGE_MAP()                                                                                              \
    {                                                                                                                  \
        0, 0, 0, 0, nullptr                                                                                            \
    }                                                                                                                  \
    }                                                                                                                  \
    ;                                                                                                                  \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &messageEntries[0]};                       \
    return &messageMap;                                                                                                \
    }

// The lambda captures nothing, which is what lets it convert to the plain function pointer in pfn.
// The downcast holds because an entry is looked up in the target's own map chain, so the target is
// a ThisClass or derives from it. It reports the message as handled once the body has run; a
// handler that also wants the default action calls Default().
#define AFX_THUNK(body)                                                                                                \
    [](CCmdTarget* target_, WPARAM wParam_, LPARAM lParam_, LRESULT* result_) -> bool {                                \
        auto* self_ = static_cast<ThisClass*>(target_);                                                                \
        (void)self_, (void)wParam_, (void)lParam_, (void)result_;                                                      \
        body;                                                                                                          \
        return true;                                                                                                   \
    }

#define ON_MESSAGE(message, memberFxn) {message, 0, 0, 0, AFX_THUNK(*result_ = self_->memberFxn(wParam_, lParam_))},
#define ON_COMMAND(id, memberFxn)                                                                                      \
    {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), AFX_THUNK(self_->memberFxn())},
// One handler serves the whole range and is told which command came: with ids 100 to 109, command
// 104 calls memberFxn(104). The low word is taken because the high word of wParam carries the
// notification code.
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                                                        \
    {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(idLast), AFX_THUNK(self_->memberFxn(LOWORD(wParam_)))},
#define ON_CONTROL(code, id, memberFxn)                                                                                \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), AFX_THUNK(self_->memberFxn())},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
// The handler gets the notification header and the result pointer and writes any answer itself.
// Common control codes are negative, so the cast matters: NM_CLICK, which is -2, is stored as
// 0xFFFFFFFE.
#define ON_NOTIFY(code, id, memberFxn)                                                                                 \
    {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id),                                 \
        AFX_THUNK(self_->memberFxn(reinterpret_cast<NMHDR*>(lParam_), result_))},
// Handles in the control's own class a notification the control sent to its parent. Adding
// WM_REFLECT_BASE keeps it apart from a plain WM_COMMAND, which the same window could receive from
// children of its own.
#define ON_CONTROL_REFLECT(code, memberFxn)                                                                            \
    {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(code), 0, 0, AFX_THUNK(self_->memberFxn())},
// Differs from ON_CONTROL_REFLECT in that the member function decides: if it returns FALSE, the
// thunk reports the notification as not handled. It therefore has to return a BOOL, and AFX_THUNK,
// which reports true every time, cannot be used.
#define ON_CONTROL_REFLECT_EX(code, memberFxn)                                                                         \
    {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(code), 0, 0,                                                      \
        [](CCmdTarget* t, WPARAM, LPARAM, LRESULT*) -> bool {                                                          \
            return static_cast<ThisClass*>(t)->memberFxn() != FALSE;                                                   \
        }},
#define ON_NOTIFY_REFLECT(code, memberFxn)                                                                             \
    {WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0,                                                       \
        AFX_THUNK(self_->memberFxn(reinterpret_cast<NMHDR*>(lParam_), result_))},
// WM_CTLCOLOR* reach map entries as WM_CTLCOLOR with this record in lParam.
struct AFX_CTLCOLOR {
    HDC dc;
    HWND control;
    UINT type;  // CTLCOLOR_MSGBOX 0 .. CTLCOLOR_STATIC 6
};
// The control picks its own colours in CtlColor. A null brush means it has no preference, and the
// message is then reported as not handled. ON_WM_CTLCOLOR below reports it as handled whatever
// brush comes back.
#define ON_WM_CTLCOLOR_REFLECT()                                                                                       \
    {WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM l, LRESULT* r) -> bool {                 \
         const auto* c = reinterpret_cast<const AFX_CTLCOLOR*>(l);                                                     \
         HBRUSH b = static_cast<ThisClass*>(t)->CtlColor(CDC::FromHandle(c->dc), c->type);                             \
         *r = reinterpret_cast<LRESULT>(b);                                                                            \
         return b != nullptr;                                                                                          \
     }},
// The value returned by OnCreate becomes the message result: 0 lets creation go on and -1 makes it
// fail, so a handler has to return the base's result or its own and not simply any number.
#define ON_WM_CREATE()                                                                                                 \
    {WM_CREATE, 0, 0, 0, AFX_THUNK(*result_ = self_->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam_)))},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, AFX_THUNK(self_->OnDestroy())},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, AFX_THUNK(self_->OnPaint())},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, AFX_THUNK(self_->OnClose())},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, 0, AFX_THUNK(self_->OnTimer(wParam_))},
#define ON_WM_SIZE()                                                                                                   \
    {WM_SIZE, 0, 0, 0, AFX_THUNK(self_->OnSize(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_)))},
// Positions are read as signed words, since a window can lie left of or above the origin.
// ON_WM_SIZE uses plain LOWORD and HIWORD because a width or height is not negative.
#define ON_WM_MOVE() {WM_MOVE, 0, 0, 0, AFX_THUNK(self_->OnMove(GET_X_LPARAM(lParam_), GET_Y_LPARAM(lParam_)))},
#define AFX_MOUSE(msg, fn) {msg, 0, 0, 0, AFX_THUNK(self_->fn(static_cast<UINT>(wParam_), CPoint(lParam_)))},
#define ON_WM_LBUTTONDOWN() AFX_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MOUSEMOVE() AFX_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_MOUSEHOVER() AFX_MOUSE(WM_MOUSEHOVER, OnMouseHover)
#define ON_WM_MOUSELEAVE() {WM_MOUSELEAVE, 0, 0, 0, AFX_THUNK(self_->OnMouseLeave())},
// wParam carries two values: key flags in the low word and the signed rotation in the high word,
// so 0x00780000 is +120, one notch forward. The point is in screen coordinates, unlike that of the
// button and move messages, and needs ScreenToClient before hit testing.
#define ON_WM_MOUSEWHEEL()                                                                                             \
    {WM_MOUSEWHEEL, 0, 0, 0,                                                                                           \
        AFX_THUNK(*result_ = self_->OnMouseWheel(LOWORD(wParam_), GET_WHEEL_DELTA_WPARAM(wParam_), CPoint(lParam_)))},
// The low word of lParam is the repeat count; the high word holds the scan code and the key-state
// flags. For OnKeyDown and OnKeyUp the first argument is a virtual key code, for OnChar a
// character code.
#define AFX_KEY(msg, fn)                                                                                               \
    {msg, 0, 0, 0, AFX_THUNK(self_->fn(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_)))},
#define ON_WM_KEYDOWN() AFX_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() AFX_KEY(WM_CHAR, OnChar)
#define ON_WM_SYSCOMMAND()                                                                                             \
    {WM_SYSCOMMAND, 0, 0, 0, AFX_THUNK(self_->OnSysCommand(static_cast<UINT>(wParam_), lParam_))},
// wParam names the window that loses the focus, and for ON_WM_KILLFOCUS the one that gains it.
// Either can be null, for instance when the focus comes from another program.
#define ON_WM_SETFOCUS()                                                                                               \
    {WM_SETFOCUS, 0, 0, 0, AFX_THUNK(self_->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_))))},
#define ON_WM_KILLFOCUS()                                                                                              \
    {WM_KILLFOCUS, 0, 0, 0, AFX_THUNK(self_->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_))))},
#define ON_WM_ERASEBKGND()                                                                                             \
    {WM_ERASEBKGND, 0, 0, 0,                                                                                           \
        AFX_THUNK(*result_ = self_->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam_))))},
#define ON_WM_SHOWWINDOW()                                                                                             \
    {WM_SHOWWINDOW, 0, 0, 0, AFX_THUNK(self_->OnShowWindow(static_cast<BOOL>(wParam_), static_cast<UINT>(lParam_)))},
#define ON_WM_ACTIVATE()                                                                                               \
    {WM_ACTIVATE, 0, 0, 0,                                                                                             \
        AFX_THUNK(                                                                                                     \
            self_->OnActivate(LOWORD(wParam_), CWnd::FromHandle(reinterpret_cast<HWND>(lParam_)), HIWORD(wParam_)))},
// The low word of lParam is the hit-test code and the high word the mouse message that caused it.
// A nonzero result says the cursor has been set and stops further handling.
#define ON_WM_SETCURSOR()                                                                                              \
    {WM_SETCURSOR, 0, 0, 0,                                                                                            \
        AFX_THUNK(*result_ = self_->OnSetCursor(                                                                       \
                      CWnd::FromHandle(reinterpret_cast<HWND>(wParam_)), LOWORD(lParam_), HIWORD(lParam_)))},
#define ON_WM_NCHITTEST() {WM_NCHITTEST, 0, 0, 0, AFX_THUNK(*result_ = self_->OnNcHitTest(CPoint(lParam_)))},
#define ON_WM_GETDLGCODE() {WM_GETDLGCODE, 0, 0, 0, AFX_THUNK(*result_ = self_->OnGetDlgCode())},
#define ON_WM_CTLCOLOR()                                                                                               \
    {                                                                                                                  \
        WM_CTLCOLOR, 0, 0, 0,                                                                                          \
            AFX_THUNK(const auto* c_ = reinterpret_cast<const AFX_CTLCOLOR*>(lParam_);                                 \
                      *result_ = reinterpret_cast<LRESULT>(                                                            \
                          self_->OnCtlColor(CDC::FromHandle(c_->dc), CWnd::FromHandle(c_->control), c_->type)))        \
    }                                                                                                                  \
    ,
#define ON_WM_WINDOWPOSCHANGED()                                                                                       \
    {WM_WINDOWPOSCHANGED, 0, 0, 0, AFX_THUNK(self_->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam_)))},
// The handler may edit the record to change the coming move or resize. WM_WINDOWPOSCHANGED arrives
// afterwards, when the new position is already in force.
#define ON_WM_WINDOWPOSCHANGING()                                                                                      \
    {WM_WINDOWPOSCHANGING, 0, 0, 0, AFX_THUNK(self_->OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam_)))},
#define ON_WM_GETMINMAXINFO()                                                                                          \
    {WM_GETMINMAXINFO, 0, 0, 0, AFX_THUNK(self_->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam_)))},
#define ON_WM_CAPTURECHANGED()                                                                                         \
    {WM_CAPTURECHANGED, 0, 0, 0, AFX_THUNK(self_->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam_))))},
#define ON_WM_ENABLE() {WM_ENABLE, 0, 0, 0, AFX_THUNK(self_->OnEnable(static_cast<BOOL>(wParam_)))},

// The root of the message map chain, which is why it declares the two map functions by hand:
// DECLARE_MESSAGE_MAP would mark GetMessageMap as an override, and there is nothing above to
// override.
class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    static const AFX_MSGMAP* GetThisMessageMap();

protected:
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // Finds the first entry of this object's map chain that answers the message.
    const AFX_MSGMAP_ENTRY* FindEntry(UINT message, UINT code, UINT id) const;
};

// ---- Device contexts and drawing objects -----------------------------------------------------

#include "platform/ui/mfc/afxgdi.h"

// ---- Windows ---------------------------------------------------------------------------------

class CToolTipCtrl;

// Tool flags the class library adds for its own tools: a tool that is no button, and one that
// shows in an inactive window too.
constexpr UINT TTF_NOTBUTTON = 0x80000000;
constexpr UINT TTF_ALWAYSTIP = 0x40000000;

// Stands for one window handle. Copying is disabled because two objects would then claim the same
// window.
class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
    DECLARE_MESSAGE_MAP()
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Null while no window is attached. The thin wrappers below pass it on without testing it.
    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }
    // A call through a null pointer is undefined, so a caller whose pointer may be null tests it.
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The permanent object of a window, or a temporary one kept until the thread goes idle.
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);
    // Ends the life of the temporary objects FromHandle made. A pointer from FromHandle,
    // GetParent, GetFocus or GetDlgItem should therefore not be stored for later; keep the HWND
    // and look the object up again.
    static void DeleteTempMap();
    BOOL Attach(HWND hwnd);
    HWND Detach();

    virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
        LPVOID param = nullptr);
    // idOrMenu has two uses, as in the windowing call: for a child window it is the control id
    // cast to HMENU, for other windows a menu handle.
    virtual BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int cx,
        int cy, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
    virtual BOOL DestroyWindow();
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    // The record is passed by reference before the window exists, so an override can still change
    // its class, styles, position or size.
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual void PreSubclassWindow();
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Whether the message was handled is kept apart from its result, since 0 is a valid answer to
    // many messages and could not also mean "not handled".
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default handling of the message being handled now on this thread.
    LRESULT Default();
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A control's own chance at a notification its parent got, before the parent handles it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    static BOOL ReflectLastMsg(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Called after the window is gone and the object detached; frames and dialogs made with
    // new may delete themselves here.
    virtual void PostNcDestroy();

    // Tooltips for the tools OnToolHitTest finds under the mouse, shown by a tooltip of the
    // window's own; mouse messages reach it through AfxPreTranslateMessage.
    BOOL EnableToolTips(BOOL enable = TRUE);
    // The tool at a client point: fills `ti` and answers its id, or -1 for none. By default
    // each visible child window is a tool with callback text (TTF_IDISHWND).
    virtual INT_PTR OnToolHitTest(CPoint point, TOOLINFO* ti) const;
    // Adds the tool under the mouse to the window's tooltip and relays the message to it.
    void FilterToolTipMessage(MSG* msg);
    BOOL ToolTipsEnabled() const { return m_toolTipsEnabled; }

    void SendMessageToDescendants(
        UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE, BOOL onlyPermanent = FALSE);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessage(m_hWnd, message, wParam, lParam);
    }
    // Returns before the message is handled, so anything wParam or lParam points to has to live
    // until then; the address of a local variable will not do. SendMessage returns after the
    // handling and has no such limit.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::PostMessage(m_hWnd, message, wParam, lParam);
    }
    // The answer is whether the window was visible before, not whether the call worked.
    // EnableWindow likewise reports the earlier state: nonzero if the window was disabled.
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, cx, cy, repaint); }
    // Turns corners into position and size: a rectangle of 10, 20, 110, 70 becomes x = 10, y = 20,
    // 100 wide, 50 high.
    void MoveWindow(const RECT& r, BOOL repaint = TRUE)
    {
        ::MoveWindow(m_hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
    }
    // A null `after` becomes a null handle, which is HWND_TOP: the window goes to the top of the Z
    // order unless flags contain SWP_NOZORDER.
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags)
    {
        return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
    }
    void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
    void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(LPRECT r) const;
    void ClientToScreen(LPRECT r) const;
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(LPCRECT r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    // With the default flags the window is repainted before the call returns. Invalidate only
    // marks the area, and the painting waits for a later WM_PAINT or for UpdateWindow.
    BOOL RedrawWindow(LPCRECT r = nullptr, HRGN rgn = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE)
    {
        return ::RedrawWindow(m_hWnd, r, rgn, flags);
    }
    void SetWindowText(LPCTSTR text) { ::SetWindowText(m_hWnd, text); }
    void GetWindowText(CString& out) const;
    int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    int SetDlgCtrlID(int id) { return static_cast<int>(::SetWindowLongPtr(m_hWnd, GWLP_ID, id)); }
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    // Gives the owner of a top-level window and null for a child. GetParent gives the parent for a
    // child window, but the owner for an owned popup.
    CWnd* GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    // Without a proc the timer arrives as WM_TIMER and reaches OnTimer through ON_WM_TIMER. Using
    // an id that is already running on this window replaces that timer.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr)
    {
        return ::SetTimer(m_hWnd, id, elapse, proc);
    }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    // The window uses the font but does not take it over, so whoever created it has to keep it
    // alive as long as the window draws with it and delete it afterwards.
    void SetFont(HFONT font, BOOL redraw = TRUE) { SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw); }
    HFONT GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
    void CenterWindow(CWnd* alternateOwner = nullptr);

    // Handlers that message maps name; each does the default handling.
    int OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
    // The parameters here are unnamed because Default() works from the message being handled now,
    // so passing changed arguments to the base handler has no effect. These functions are not
    // virtual: a derived version runs because an entry in that class's map names it, and without
    // the entry it is not called for the message.
    void OnDestroy() { Default(); }
    void OnPaint() { Default(); }
    void OnClose() { Default(); }
    void OnTimer(UINT_PTR) { Default(); }
    void OnSize(UINT, int, int) { Default(); }
    void OnMove(int, int) { Default(); }
    void OnLButtonDown(UINT, CPoint) { Default(); }
    void OnLButtonUp(UINT, CPoint) { Default(); }
    void OnLButtonDblClk(UINT, CPoint) { Default(); }
    void OnRButtonDown(UINT, CPoint) { Default(); }
    void OnRButtonUp(UINT, CPoint) { Default(); }
    void OnMouseMove(UINT, CPoint) { Default(); }
    void OnMouseHover(UINT, CPoint) { Default(); }
    void OnMouseLeave() { Default(); }
    BOOL OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
    void OnKeyDown(UINT, UINT, UINT) { Default(); }
    void OnKeyUp(UINT, UINT, UINT) { Default(); }
    void OnChar(UINT, UINT, UINT) { Default(); }
    void OnSysCommand(UINT, LPARAM) { Default(); }
    void OnSetFocus(CWnd*) { Default(); }
    void OnKillFocus(CWnd*) { Default(); }
    BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
    void OnShowWindow(BOOL, UINT) { Default(); }
    void OnActivate(UINT, CWnd*, BOOL) { Default(); }
    BOOL OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
    LRESULT OnNcHitTest(CPoint) { return Default(); }
    UINT OnGetDlgCode() { return static_cast<UINT>(Default()); }
    HBRUSH OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
    void OnWindowPosChanged(WINDOWPOS*) { Default(); }
    void OnWindowPosChanging(WINDOWPOS*) { Default(); }
    void OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
    void OnCaptureChanged(CWnd*) { Default(); }
    void OnEnable(BOOL) { Default(); }

protected:
    WNDPROC m_pfnSuper = nullptr;

    // The two callbacks are free functions, so they need friendship to reach the protected
    // members.
    friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend LRESULT AfxCbtHook(int, WPARAM, LPARAM);
    void AfterNcDestroy();
    // Sets the object that the next window created on this thread is attached to.
    static void HookCreation(CWnd* object);
    // Goes with HookCreation. An object left set after a failed creation would be attached to the
    // next, unrelated window made on the thread.
    static void UnhookCreation();

private:
    bool m_toolTipsEnabled = false;
    // CToolTipCtrl is only declared at this point, and a unique_ptr needs the full type to delete
    // it. That is why the destructor of CWnd is declared above and defined elsewhere; an inline
    // default would not compile here.
    std::unique_ptr<CToolTipCtrl> m_toolTip;
    TOOLINFO m_lastTool {};  // the tool added to m_toolTip (hwnd null: none)
};

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Dialogs and data exchange ---------------------------------------------------------------

struct CUserException { };

// Carries one pass over a dialog's controls and the direction of that pass. With
// m_bSaveAndValidate TRUE values go from the controls to the variables, with FALSE from the
// variables to the controls.
class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL save) : m_pDlgWnd(dialog), m_bSaveAndValidate(save) { }
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
    HWND PrepareCtrl(int id);
    // Ends the exchange: the control named last gets the focus and UpdateData answers FALSE.
    [[noreturn]] void Fail();

private:
    // The control that Fail() gives the focus to, so it has to be up to date before a check can
    // fail.
    HWND last_ = nullptr;
};

// The value is a reference because the same call serves both directions: it is written when saving
// and read when filling the control.
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// Takes no control id, so a failure points at the control exchanged last. Call it directly after
// the DDX_Text of the same value; with another exchange in between, the focus would go to the
// wrong control.
void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
    DECLARE_MESSAGE_MAP()
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    explicit CDialog(LPCTSTR templateName, CWnd* parent = nullptr);

    virtual INT_PTR DoModal();
    // The two Create functions of this class hide those of CWnd, so on a CDialog the name takes a
    // template and not a class name and rectangle.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL Create(LPCTSTR templateName, CWnd* parent = nullptr);
    virtual BOOL CreateIndirect(const DLGTEMPLATE* tmpl, CWnd* parent = nullptr);
    BOOL InitModalIndirect(const DLGTEMPLATE* tmpl, CWnd* parent = nullptr);
    // Meant for a dialog run by DoModal, where the result becomes DoModal's answer. It does not
    // end a modeless dialog, which is closed with DestroyWindow, so such a dialog needs its own
    // OnOK and OnCancel.
    void EndDialog(int result) { ::EndDialog(m_hWnd, result); }

    // Return TRUE to let the focus go to the first control, or FALSE if the override has set the
    // focus itself.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL UpdateData(BOOL save = TRUE);
    // One override describes both directions, so it should not assume that values are being saved.
    // Fail() does not return: exchanges after the failing one are skipped, while variables already
    // read keep their new values.
    virtual void DoDataExchange(CDataExchange* dx);
    BOOL PreTranslateMessage(MSG* msg) override;
    // With lParam 0, wParam is a direction: 0 for the next control and 1 for the previous.
    // GotoDlgCtrl passes lParam 1, which makes wParam a window handle. The message also keeps the
    // default button's border right, which a bare SetFocus does not.
    void NextDlgCtrl() const { ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
    void PrevDlgCtrl() const { ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
    void GotoDlgCtrl(CWnd* control)
    {
        ::SendMessage(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control ? control->m_hWnd : nullptr), 1);
    }
    void SetDefID(UINT id) { ::SendMessage(m_hWnd, DM_SETDEFID, id, 0); }
    // The id is in the low word; the high word is DC_HASDEFID if there is a default button. The
    // whole value is 0 if there is none, so take LOWORD before comparing with an id.
    DWORD GetDefID() const { return static_cast<DWORD>(::SendMessage(m_hWnd, DM_GETDEFID, 0, 0)); }

protected:
    // These are plain pointers and the class declares no destructor, so destroying the dialog
    // object frees neither the name, the template nor the parent.
    LPCTSTR m_lpszTemplateName = nullptr;
    const DLGTEMPLATE* m_lpDialogTemplate = nullptr;
    CWnd* m_pParentWnd = nullptr;

    friend INT_PTR AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
    // The template of the dialog: from memory, or the resource named at construction.
    const DLGTEMPLATE* Template(HINSTANCE* instance) const;
};

// ---- The application -------------------------------------------------------------------------

class CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)
public:
    CWnd* m_pMainWnd = nullptr;
    MSG m_msgCur {};
    // The base answers FALSE, so an application has to override this and return TRUE to get as far
    // as its message loop.
    virtual BOOL InitInstance() { return FALSE; }
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual BOOL OnIdle(LONG count);
    // After the loop ends m_msgCur holds the quit message, whose wParam is the exit code:
    // PostQuitMessage(3) makes this return 3. An override that cleans up should still return the
    // base's value.
    virtual int ExitInstance() { return static_cast<int>(m_msgCur.wParam); }
    // Retrieves and handles one message; false once the quit message comes.
    virtual BOOL PumpMessage();
};

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;
    HINSTANCE m_hInstance = nullptr;
    // Held as a pointer, not as a CString, so a name stored here has to outlive the application
    // object, as a literal does.
    LPCTSTR m_pszAppName = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// Kept apart from the instance handle so that strings and dialogs can come from another module,
// such as one with translated resources, while the program's own instance stays the same.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE instance);
// Offers a message to the windows it is for, innermost first, then to the thread.
BOOL AfxPreTranslateMessage(MSG* msg);
// Starts the application object: InitInstance, then Run; the result is the exit code.
int AfxWinMain();

// The standard controls' wrappers (CButton, CEdit, CListBox ...) come with this header.
#include "platform/ui/mfc/afxctrl.h"
