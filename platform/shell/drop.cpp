#include "platform/shell/drop.h"

#include <algorithm>
#include <cstring>

namespace Platform::Shell {

HDROP MakeDropBlock(const std::vector<std::string>& paths, POINT point, bool nonClient, DWORD firstOffset)
{
    firstOffset = std::max<DWORD>(firstOffset, sizeof(DROPFILES));
    std::size_t size = firstOffset + 1;
    for (const auto& p : paths)
        size += p.size() + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block)
        return nullptr;
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    DROPFILES header {firstOffset, point, nonClient ? TRUE : FALSE, FALSE};
    std::memcpy(bytes, &header, sizeof header);
    std::size_t at = firstOffset;
    for (const auto& p : paths) {
        // A zero inside a path would end it early and shift every later one.
        const std::size_t n = std::min(p.size(), std::strlen(p.c_str()));
        std::memcpy(bytes + at, p.data(), n);
        at += n + 1;
    }
    GlobalUnlock(block);
    return reinterpret_cast<HDROP>(block);
}

bool ReadDropBlock(HDROP drop, std::vector<std::string>* paths)
{
    paths->clear();
    auto block = reinterpret_cast<HGLOBAL>(drop);
    const std::size_t size = block ? GlobalSize(block) : 0;
    if (size < sizeof(DROPFILES))
        return false;
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
    if (!bytes)
        return false;
    DROPFILES header;
    std::memcpy(&header, bytes, sizeof header);
    bool ok = !header.fWide && header.pFiles >= sizeof(DROPFILES) && header.pFiles < size;
    std::size_t at = ok ? header.pFiles : size;
    while (ok) {
        const void* end = std::memchr(bytes + at, 0, size - at);
        if (!end) {
            ok = false;  // a path that runs past the block
            break;
        }
        const std::size_t n = static_cast<const BYTE*>(end) - (bytes + at);
        if (n == 0)
            break;  // the list's ending zero
        paths->emplace_back(reinterpret_cast<const char*>(bytes + at), n);
        at += n + 1;
        if (at >= size) {
            ok = false;  // no ending zero
            break;
        }
    }
    GlobalUnlock(block);
    if (!ok)
        paths->clear();
    return ok;
}

}  // namespace Platform::Shell

UINT DragQueryFile(HDROP drop, UINT index, LPSTR buffer, UINT size)
{
    std::vector<std::string> paths;
    if (!Platform::Shell::ReadDropBlock(drop, &paths))
        return 0;
    if (index == 0xFFFFFFFF)
        return static_cast<UINT>(paths.size());
    if (index >= paths.size())
        return 0;
    const std::string& p = paths[index];
    if (!buffer || size == 0)
        return static_cast<UINT>(p.size());
    const std::size_t n = std::min<std::size_t>(p.size(), size - 1);
    std::memcpy(buffer, p.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP drop, POINT* point)
{
    auto block = reinterpret_cast<HGLOBAL>(drop);
    if (!point || !block || GlobalSize(block) < sizeof(DROPFILES))
        return FALSE;
    DROPFILES header;
    std::memcpy(&header, GlobalLock(block), sizeof header);
    GlobalUnlock(block);
    *point = header.pt;
    return !header.fNC;
}

void DragFinish(HDROP drop)
{
    if (drop)
        GlobalFree(reinterpret_cast<HGLOBAL>(drop));
}

void DragAcceptFiles(HWND hwnd, BOOL accept)
{
    const LONG_PTR ex = GetWindowLongPtr(hwnd, GWL_EXSTYLE);
    SetWindowLongPtr(
        hwnd, GWL_EXSTYLE, accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~static_cast<LONG_PTR>(WS_EX_ACCEPTFILES)));
}
