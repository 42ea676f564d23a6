// The skinned message box: a kit dialog on an in-memory template, drawn with the message-box
// look of the skin store (frame, caption, icon set, button images), sized to its text, with the
// button sets and flags of the Windows message box. One re-entrant process-wide lock is held for
// the whole modal run of a box, so a second thread's box waits until the open one is closed.
#pragma once

#include <array>
#include <mutex>
#include <string>

#include "gui/controls/VSButton.h"
#include "gui/skin/SkinDialog.h"
#include "gui/skin/SkinStore.h"

// Message-box type word.
constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
               MB_RETRYCANCEL = 0x5, MB_CANCELTRYCONTINUE = 0x6;
constexpr UINT MB_ICONHAND = 0x10, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30,
               MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40, MB_ICONINFORMATION = 0x40;
constexpr UINT MB_DEFBUTTON1 = 0x0, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_TOPMOST = 0x40000, MB_RIGHT = 0x80000, MB_RTLREADING = 0x100000;
constexpr int IDTRYAGAIN = 10, IDCONTINUE = 11;

class CVSMessageBox : public CVSDialog {
    DECLARE_DYNAMIC(CVSMessageBox)
public:
    // The answer to WM_USER: the focused control's id OR this mark.
    static constexpr LRESULT kFocusMark = 0x534B0000;

    explicit CVSMessageBox(CWnd* parent);
    ~CVSMessageBox() override;

    void SetText(const char* text) { text_ = text ? text : ""; }
    void SetCaptionText(const char* caption) { caption_ = caption ? caption : ""; }
    void SetType(UINT type) { type_ = type; }
    // Runs the box modally over the parent given at construction (or `parentHwnd`).
    INT_PTR Run(HWND parentHwnd);

    BOOL OnInitDialog() override;
    // Escape ends every set with Cancel, also where the frame's close box is disabled.
    BOOL PreTranslateMessage(MSG* msg) override;

    // What the layout computed, for tests.
    const RECT& IconRect() const { return iconRect_; }
    const RECT& TextRect() const { return textRect_; }
    SIZE WindowSize() const { return SIZE {width_, height_}; }
    SIZE ButtonSize() const { return SIZE {buttonWidth_, buttonHeight_}; }
    // The top at which the text is drawn.
    int TextTop() const;
    CVSButton& Button(int i) { return buttons_[static_cast<std::size_t>(i)]; }
    int ButtonCount() const;

    // The ids of a button set (low four bits of the type), left to right; 0 ends the list.
    static std::array<int, 3> ButtonIds(UINT type);
    // The image of the icon list for the icon bits, or -1.
    static int IconImage(UINT type);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void DrawOverSkin(CDC* dc) override;

private:
    void CreateButtons(const MessageBoxSettings& s);
    void PlaceButtons(const MessageBoxSettings& s, int bottomFrame);

    std::string text_;
    std::string caption_;
    UINT type_ = 0;
    RECT iconRect_ {0, 0, 0, 0};
    RECT textRect_ {0, 0, 0, 0};
    int width_ = 0, height_ = 0;
    int buttonWidth_ = 0, buttonHeight_ = 0;
    std::array<CVSButton, 3> buttons_;
    CFont textFont_;
    MessageBoxSettings settings_;
    CWnd* parent_ = nullptr;
    std::array<WORD, 12> template_ {};
};

// The lock every message box and the kit's message-box setters take (re-entrant).
std::recursive_mutex& MessageBoxLock();

INT_PTR VSMessageBox(CWnd* parent, const char* text, const char* caption, UINT type);
INT_PTR VSMessageBoxHwnd(HWND parent, const char* text, const char* caption, UINT type);
INT_PTR VSAfxMessageBox(const char* text, const char* caption, UINT type, CWnd* parent);

// The nine captions from the program's string resources, in the order OK, Cancel, Yes, No,
// Retry, Abort, Ignore, Try, Continue; a zero id leaves that caption, an id without a string
// gives an empty caption.
void SetMessageBoxButtonTextIds(const std::array<UINT, 9>& ids);
// The caption icon place: a value and an optional pair (used only when both are non-zero).
void SetMessageBoxIconPlace(int value, const POINT* pair);
struct MessageBoxIconPlace {
    int value = 0;
    POINT pair {0, 0};
};
MessageBoxIconPlace GetMessageBoxIconPlace();
