// Dropped-file blocks (WM_DROPFILES): a DROPFILES header followed by zero-ended UTF-8 paths and
// one more zero. Readers check every offset and length against the block's size.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ui.h"

struct HDROP__;
using HDROP = HDROP__*;

constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;

struct DROPFILES {
    DWORD pFiles;  // offset of the first path from the start of the block
    POINT pt;  // drop point in the client area of the target window
    BOOL fNC;  // the point is in the non-client area
    BOOL fWide;  // paths are UTF-16 (refused: paths here are UTF-8)
};

// The count of paths with index 0xFFFFFFFF; else the length of path `index`, copied into
// `buffer` (cut to `size`, always ended) when one is given. 0 for a malformed block.
UINT DragQueryFile(HDROP drop, UINT index, LPSTR buffer, UINT size);
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);
// Sets or clears WS_EX_ACCEPTFILES.
void DragAcceptFiles(HWND hwnd, BOOL accept);

namespace Platform::Shell {

// A block for `paths`, owned by whoever receives it (freed by DragFinish). The first path starts
// at `firstOffset` (at least the header's size; the bytes between stay zero).
HDROP MakeDropBlock(const std::vector<std::string>& paths, POINT point, bool nonClient = false,
    DWORD firstOffset = sizeof(DROPFILES));
// The paths of a block; false for a malformed one.
bool ReadDropBlock(HDROP drop, std::vector<std::string>* paths);

}  // namespace Platform::Shell
