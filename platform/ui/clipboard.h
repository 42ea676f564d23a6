// The clipboard with the calling conventions of the Windows API. Text (CF_TEXT) is UTF-8 ending
// in a zero byte; other formats are registered by name ("Rich Text Format"). Headless it lives
// in the process; a desktop backend may carry it to the desktop's clipboard. One window (or
// thread) has it open at a time; data handed to SetClipboardData belongs to the clipboard.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/ui.h"

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_HDROP = 15;
constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr UINT WM_CLIPBOARDUPDATE = 0x031D;

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();  // makes the opener the owner
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
UINT EnumClipboardFormats(UINT format);
int CountClipboardFormats();
UINT RegisterClipboardFormat(LPCSTR name);
int GetClipboardFormatName(UINT format, LPSTR buffer, int size);
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();

namespace ui {

// Where the clipboard's contents live beyond the process: the desktop backend's selection.
// Offered sees every format and its bytes when the clipboard is closed after a change;
// Fetch is asked for a format the process does not hold (false: the desktop has none), and
// Available whether the desktop has it. What Fetch hands back is kept only until the
// clipboard is closed, so the next opener asks the desktop again.
class ClipboardBackend {
public:
    virtual ~ClipboardBackend() = default;
    virtual void Offered(const std::vector<std::pair<UINT, std::string>>& formats) = 0;
    virtual bool Fetch(UINT format, std::string* bytes) = 0;
    virtual bool Available(UINT) { return false; }
};
// Set while no clipboard function runs (at start and end of the program or a test).
void SetClipboardBackend(ClipboardBackend* backend);
// The backend's word that another program took the desktop's clipboard: what the process
// held is dropped and it owns the clipboard no more.
void ClipboardTakenElsewhere();

}  // namespace ui
