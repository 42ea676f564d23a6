// Small conversions between skin data and windowing objects: resource-name keys, the
// missing-resource log, bitmaps from packed DIBs, icons and cursors from icon-file bytes, and a
// quote-aware token search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ole/ole.h"
#include "platform/ui/mfc/afxwin.h"
#include "platform/ui/mfc/afxgdi.h"

// The table key of a Windows resource name: the text itself, or for a number n (high 16 bits
// zero) the decimal text of 0xFFFF0000 | n.
std::string ResourceNameText(LPCSTR name);
inline std::string ResourceNameText(UINT id)
{
    return ResourceNameText(reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id & 0xFFFF)));
}

// The missing-resource log: a file that wraps at 100000 bytes by zeroing its first half and
// writing on from the start.
class SkinLog {
public:
    static constexpr std::int64_t kWrapSize = 100000;
    SkinLog() = default;
    ~SkinLog();
    SkinLog(const SkinLog&) = delete;
    SkinLog& operator=(const SkinLog&) = delete;

    bool Open(const std::string& path);  // created with mode 0600 when absent; appends
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    void WriteLine(std::string_view line);

private:
    int fd_ = -1;
};

class CSkinScheme;
void ReportMissingResource(CSkinScheme& scheme, const char* functionName, UINT id);
void ReportMissingResource(CSkinScheme& scheme, const char* functionName, LPCSTR name);

// A bitmap from a packed DIB (file header, info header, bits); null when the bytes do not hold
// a whole, readable bitmap.
HBITMAP CreateBitmapFromPackedDib(const BYTE* data, std::size_t size);
HBITMAP CreateBitmapFromPackedDib(SAFEARRAY* data);

// The best image of an icon (or cursor) file for cx x cy; null for an empty directory, an
// entry pointing outside the bytes or an image the reader rejects.
HICON CreateIconFromIconFile(const BYTE* bytes, std::size_t size, int cx, int cy, UINT flags);
HICON CreateIconFromIconFile(SAFEARRAY* bytes, int cx, int cy, UINT flags);
HCURSOR CreateCursorFromCursorFile(const BYTE* bytes, std::size_t size, int cx, int cy, UINT flags);
HCURSOR CreateCursorFromCursorFile(SAFEARRAY* bytes, int cx, int cy, UINT flags);

// Template image list: 11-pixel cells whose edges are copied and whose middle column is
// stretched to `imageWidth`; masked by pure green.
BOOL BuildTemplateImageList(CBitmap& bitmap, int imageWidth, CImageList& imageList);

// Thrown by FindToken when the token is not found before `end`.
struct TokenNotFound { };

// Position of `token` in buffer[start, end): behind it when skipPastToken. With ignoreQuotes
// false, text between double quotes is not searched.
std::size_t FindToken(const char* buffer, std::string_view token, std::size_t end, bool skipPastToken,
    std::size_t start, bool ignoreQuotes);
