/*
 * Turns bytes from a skin into bitmaps, icons and cursors, stretches template strips into image
 * lists, writes a log that wraps, and searches text for tokens. The SAFEARRAY overloads unwrap
 * their array and join the pointer-and-size path. Icons and cursors share one path: the file's
 * directory is checked and rebuilt in resource form, an entry is picked from it, and that entry's
 * bytes become the handle.
 */
#include "gui/skin/SkinConversions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "gui/skin/SkinScheme.h"

namespace {

// Copies byte by byte, since fields in a file may lie at addresses that are not aligned for their
// type.
template <typename T>
T ReadAt(const BYTE* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// One write may take only part of the data, so the loop goes on with the rest.
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct ArrayBytes {
    const BYTE* data = nullptr;
    std::size_t size = 0;
};

// Expects one dimension of single bytes. A null or empty array gives a null pointer and size 0,
// which the readers answer with a null handle.
ArrayBytes BytesOf(SAFEARRAY* array)
{
    if (!array || !array->pvData)
        return {};
    return {static_cast<const BYTE*>(array->pvData), array->rgsabound[0].cElements};
}

// The resource form of an icon or cursor directory for LookupIconIdFromDirectoryEx, with the
// file's entries checked against the bytes.
bool ResourceDirectory(const BYTE* bytes, std::size_t size, bool icon, std::vector<BYTE>* dir)
{
    // The header is 6 bytes: a zero word, the type (1 for icons, 2 for cursors) and the number of
    // entries.
    if (!bytes || size < 6)
        return false;
    const WORD count = ReadAt<WORD>(bytes + 4);
    if (ReadAt<WORD>(bytes) != 0 || ReadAt<WORD>(bytes + 2) != (icon ? 1 : 2) || count == 0)
        return false;
    // Entries in the file take 16 bytes each: 38 bytes leave 32 after the header, room for two.
    if ((size - 6) / 16 < count)
        return false;
    // A resource entry is 14 bytes, because a 2-byte id takes the place of the file's 4-byte
    // offset.
    dir->assign(6 + 14 * static_cast<std::size_t>(count), 0);
    std::memcpy(dir->data(), bytes, 6);
    for (WORD i = 0; i < count; ++i) {
        const BYTE* e = bytes + 6 + 16 * i;
        const DWORD length = ReadAt<DWORD>(e + 8), offset = ReadAt<DWORD>(e + 12);
        // The offset is checked first, so the subtraction cannot wrap. With 100 bytes, offset 90
        // and length 20, 20 exceeds the 10 left and the file is refused.
        if (length == 0 || offset > size || length > size - offset)
            return false;
        BYTE* r = dir->data() + 6 + 14 * i;
        if (icon) {
            std::memcpy(r, e, 12);
        } else {
            // A stored 0 stands for 256. The cursor form counts the height twice, for image and
            // mask together, so a 32 by 32 entry becomes 32 by 64.
            const WORD w = e[0] ? e[0] : 256, h = static_cast<WORD>(2 * (e[1] ? e[1] : 256)), one = 1;
            std::memcpy(r, &w, 2);
            std::memcpy(r + 2, &h, 2);
            std::memcpy(r + 4, &one, 2);
            std::memcpy(r + 6, &one, 2);
            std::memcpy(r + 8, e + 8, 4);
        }
        // Ids start at 1, because 0 means that nothing was found.
        const WORD id = static_cast<WORD>(i + 1);
        std::memcpy(r + 12, &id, 2);
    }
    return true;
}

HICON FromIconFile(const BYTE* bytes, std::size_t size, bool icon, int cx, int cy, UINT flags)
{
    std::vector<BYTE> dir;
    if (!ResourceDirectory(bytes, size, icon, &dir))
        return nullptr;
    const int id = LookupIconIdFromDirectoryEx(dir.data(), icon ? TRUE : FALSE, cx, cy, flags);
    if (id <= 0)
        return nullptr;
    // Leads from the id back to the file's entry: id 3 is at 6 + 16 * 2 = 38. Its offset and
    // length were already checked against the size by ResourceDirectory.
    const BYTE* e = bytes + 6 + 16 * (id - 1);
    const DWORD length = ReadAt<DWORD>(e + 8), offset = ReadAt<DWORD>(e + 12);
    if (icon)
        return CreateIconFromResourceEx(bytes + offset, length, TRUE, 0x30000, cx, cy, flags);
    // A cursor resource starts with its hot spot.
    std::vector<BYTE> image(4 + static_cast<std::size_t>(length));
    // The hot spot is the 4 bytes at offset 4 of the file's entry; an image of 1000 bytes thus
    // becomes 1004.
    std::memcpy(image.data(), e + 4, 4);
    std::memcpy(image.data() + 4, bytes + offset, length);
    return CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), FALSE, 0x30000, cx, cy, flags);
}

}  // namespace

std::string ResourceNameText(LPCSTR name)
{
    // A value that fits in 16 bits is a numeric id and not a pointer, so it must not be read as
    // text.
    const auto value = reinterpret_cast<std::uintptr_t>(name);
    if (value >> 16)
        return name;
    char buffer[16];
    // The upper half is filled with ones before printing: id 5 becomes 4294901765.
    std::snprintf(buffer, sizeof buffer, "%u", static_cast<unsigned>(0xFFFF0000u | value));
    return buffer;
}

SkinLog::~SkinLog() { Close(); }

bool SkinLog::Open(const std::string& path)
{
    Close();
    // An existing log is kept, since nothing truncates it. A symbolic link as the last part of the
    // path is refused, and a new file is open to its owner alone.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The position is moved once and O_APPEND is not used: with that flag each write would go to
    // the end and the wrap in WriteLine could not work.
    if (fd_ >= 0)
        ::lseek(fd_, 0, SEEK_END);
    return fd_ >= 0;
}

void SkinLog::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // -1 marks the log as closed, so a second Close, as from the destructor, does nothing.
    fd_ = -1;
}

void SkinLog::WriteLine(std::string_view line)
{
    if (fd_ < 0)
        return;
    // Wrap on the write position: once it passes the limit the first half is zeroed and the
    // lines go on from the start, one after another.
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (position >= kWrapSize) {
        struct stat st { };
        const off_t half = ::fstat(fd_, &st) == 0 ? st.st_size / 2 : position / 2;
        ::lseek(fd_, 0, SEEK_SET);
        const char zeros[100] = {};
        // Zeros go out in blocks of 100, so the last may pass the middle: a half of 250 clears 300
        // bytes.
        for (off_t done = 0; done < half; done += 100)
            if (!WriteAll(fd_, zeros, 100))
                break;
        ::lseek(fd_, 0, SEEK_SET);
    }
    WriteAll(fd_, line.data(), line.size());
}

void ReportMissingResource(CSkinScheme& scheme, const char* functionName, UINT id)
{
    // These two ids are left out of the log even when the resource is missing.
    if (!scheme.IsLogging() || id == 32512 || id == 32649)
        return;
    char line[200];
    std::snprintf(line, sizeof line, "Function %s hasn't returned resource with such ID %u;\r\n", functionName, id);
    scheme.WriteLog(line);
}

void ReportMissingResource(CSkinScheme& scheme, const char* functionName, LPCSTR name)
{
    // A numeric id is used as it is and a text name is read as a decimal number; text without
    // leading digits is reported as 0.
    const auto value = reinterpret_cast<std::uintptr_t>(name);
    ReportMissingResource(
        scheme, functionName, static_cast<UINT>(value >> 16 ? std::strtoul(name, nullptr, 10) : value));
}

HBITMAP CreateBitmapFromPackedDib(const BYTE* data, std::size_t size)
{
    constexpr std::size_t kFileHeader = 14;
    if (!data || size < kFileHeader + 40 || data[0] != 'B' || data[1] != 'M')
        return nullptr;
    const DWORD bitsOffset = ReadAt<DWORD>(data + 10);
    BITMAPINFOHEADER header;
    std::memcpy(&header, data + kFileHeader, sizeof header);
    // The header gives its own size, so longer forms than 40 bytes are accepted as long as they
    // fit in the data.
    if (header.biSize < 40 || header.biSize > size - kFileHeader)
        return nullptr;
    // A negative height marks rows stored from the top down. It is widened before the sign is
    // changed, because the lowest 32-bit value has no positive counterpart.
    const long long width = header.biWidth,
                    height = header.biHeight < 0 ? -static_cast<long long>(header.biHeight) : header.biHeight;
    const int bits = header.biBitCount;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return nullptr;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return nullptr;
    if (header.biCompression != BI_RGB && header.biCompression != 3 /* BI_BITFIELDS */)
        return nullptr;
    // With up to 8 bits, a count of 0 means the full table, so 8 bits give 256 colours.
    const std::size_t colours = bits <= 8 ? (header.biClrUsed ? header.biClrUsed : 1u << bits) : header.biClrUsed;
    // The three colour masks follow a 40-byte header as 12 extra bytes.
    const std::size_t masks = header.biCompression == 3 && header.biSize == 40 ? 12 : 0;
    const std::size_t tableEnd = kFileHeader + header.biSize + masks + 4 * colours;
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, which take 32 bytes and not
    // 30.
    const std::size_t stride = static_cast<std::size_t>((width * bits + 31) / 32 * 4);
    if (colours > 256 && bits <= 8)
        return nullptr;
    // The pixels must begin after the colour table and all rows must fit in the data; the offset
    // is tested before it is subtracted.
    if (bitsOffset < tableEnd || bitsOffset > size || stride * static_cast<std::size_t>(height) > size - bitsOffset)
        return nullptr;
    // The info header and colour table are copied so that they sit aligned.
    std::vector<BYTE> info(tableEnd - kFileHeader);
    std::memcpy(info.data(), data + kFileHeader, info.size());
    auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
    HWND desktop = GetDesktopWindow();
    HDC dc = GetDC(desktop);
    HBITMAP bitmap = CreateDIBitmap(dc, &bmi->bmiHeader, CBM_INIT, data + bitsOffset, bmi, DIB_RGB_COLORS);
    ReleaseDC(desktop, dc);
    return bitmap;
}

HBITMAP CreateBitmapFromPackedDib(SAFEARRAY* data)
{
    ArrayBytes b = BytesOf(data);
    return CreateBitmapFromPackedDib(b.data, b.size);
}

HICON CreateIconFromIconFile(const BYTE* bytes, std::size_t size, int cx, int cy, UINT flags)
{
    return FromIconFile(bytes, size, true, cx, cy, flags);
}

HICON CreateIconFromIconFile(SAFEARRAY* bytes, int cx, int cy, UINT flags)
{
    ArrayBytes b = BytesOf(bytes);
    return FromIconFile(b.data, b.size, true, cx, cy, flags);
}

HCURSOR CreateCursorFromCursorFile(const BYTE* bytes, std::size_t size, int cx, int cy, UINT flags)
{
    return FromIconFile(bytes, size, false, cx, cy, flags);
}

HCURSOR CreateCursorFromCursorFile(SAFEARRAY* bytes, int cx, int cy, UINT flags)
{
    ArrayBytes b = BytesOf(bytes);
    return FromIconFile(b.data, b.size, false, cx, cy, flags);
}

BOOL BuildTemplateImageList(CBitmap& bitmap, int imageWidth, CImageList& imageList)
{
    BITMAP info {};
    // Below 10 the two fixed edges of 5 pixels would overlap; at exactly 10 the middle is empty.
    if (!bitmap.GetBitmap(&info) || imageWidth < 10)
        return FALSE;
    // A template cell is 11 pixels wide: 5 for the left edge, 1 to stretch, 5 for the right. A
    // bitmap 60 wide has 5 cells and its last 5 columns are ignored.
    const int cells = info.bmWidth / 11, h = info.bmHeight, w = imageWidth;
    if (cells <= 0)
        return FALSE;
    HWND desktop = GetDesktopWindow();
    HDC screen = GetDC(desktop);
    HDC src = CreateCompatibleDC(screen);
    HDC dst = CreateCompatibleDC(screen);
    HBITMAP strip = CreateCompatibleBitmap(screen, w * cells, h);
    HGDIOBJ oldSrc = SelectObject(src, static_cast<HBITMAP>(bitmap));
    HGDIOBJ oldDst = SelectObject(dst, strip);
    for (int i = 0; i < cells; ++i) {
        const int sx = 11 * i, dx = w * i;
        BitBlt(dst, dx, 0, 5, h, src, sx, 0, SRCCOPY);
        // Only the middle column is stretched. With width 30, cell 1 starts at 11 in the source
        // and 30 in the strip: edges go to 30-34 and 55-59, and column 16 fills 35-54.
        StretchBlt(dst, dx + 5, 0, w - 10, h, src, sx + 5, 0, 1, h, SRCCOPY);
        BitBlt(dst, dx + w - 5, 0, 5, h, src, sx + 6, 0, SRCCOPY);
    }
    // Both bitmaps are selected out before the contexts go; the strip must be free of its context
    // before the image list can use it.
    SelectObject(src, oldSrc);
    SelectObject(dst, oldDst);
    DeleteDC(src);
    DeleteDC(dst);
    ReleaseDC(desktop, screen);
    imageList.DeleteImageList();
    BOOL ok = imageList.Create(w, h, 0xFF, cells, 0);
    if (ok) {
        CBitmap composed;
        // From here composed owns the strip and deletes it at the end of the block; when Create
        // fails, the strip is deleted by hand.
        composed.Attach(strip);
        // Pure green is the mask colour, so those pixels become transparent.
        ok = imageList.Add(&composed, RGB(0, 255, 0)) >= 0;
    } else {
        DeleteObject(strip);
    }
    return ok;
}

// Answers the index of the first match from start on, or the index just after it with
// skipPastToken. The buffer needs no closing zero, because end bounds the search and a match must
// lie wholly before it.
std::size_t FindToken(const char* buffer, std::string_view token, std::size_t end, bool skipPastToken,
    std::size_t start, bool ignoreQuotes)
{
    bool inQuotes = false;
    for (std::size_t k = start; k + token.size() <= end; ++k) {
        // A quote switches the state and is itself skipped, so tokens between quotes do not count.
        // In the text "}" } with its quotes, a search for } passes index 1 and answers 4, or 5
        // when skipping past it.
        if (!ignoreQuotes && buffer[k] == '"') {
            inQuotes = !inQuotes;
            continue;
        }
        if (inQuotes)
            continue;
        if (std::memcmp(buffer + k, token.data(), token.size()) == 0)
            return skipPastToken ? k + token.size() : k;
    }
    // No index is set aside for "not found", so callers must be ready for the exception.
    throw TokenNotFound {};
}
