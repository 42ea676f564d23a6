// Resources linked into a program (compiled from a resource script by tools/mkres), the
// layer's own module with its exported entries, and memory blocks.
#pragma once

#include <cstddef>
#include <string>

#include "platform/ui/gdi.h"
#include "platform/ui/types.h"

namespace ui {

// One resource as tools/mkres emits it. A type or name is a number (`typeName`/`name` null)
// or upper-case text.
struct ResourceEntry {
    UINT_PTR typeId;
    const char* typeName;
    UINT_PTR nameId;
    const char* name;
    WORD language;
    const unsigned char* data;
    std::size_t size;
};

// Adds resources to the program's own module (what GetModuleHandle(nullptr) names). Called
// from the static initialiser of the generated file; returns true so it can initialise a flag.
bool RegisterResources(const ResourceEntry* entries, std::size_t count);
// The same for the layer's own module (its script, platform/ui/layer.json).
bool RegisterLayerResources(const ResourceEntry* entries, std::size_t count);

// The layer's own module: LoadLibrary and GetModuleHandle give it for the system library names
// the program asks for ("user32.dll", "uxtheme.dll", ...); GetProcAddress finds what is exported
// here. Tests withdraw an entry to reach the code path of a system that lacks it.
void ExportProc(const char* name, FARPROC proc);
void WithdrawProc(const char* name);

// The size of a resource or GlobalAlloc block that `data` points into the start of; 0 if unknown.
std::size_t KnownBlockSize(const void* data);

// Asked first for the program's own strings, bitmaps, icons and cursors (the interface
// program's skin). Each answer is null or false when the provider has nothing, and the ordinary
// resources answer. Strings are also offered as string-table blocks to FindResource(RT_STRING).
class ResourceRedirect {
public:
    virtual ~ResourceRedirect() = default;
    virtual bool String(UINT id, std::string* utf8) = 0;
    virtual HBITMAP Bitmap(LPCSTR name) = 0;
    virtual HICON Icon(LPCSTR name, int cx, int cy, UINT flags) = 0;
    virtual HCURSOR Cursor(LPCSTR name, int cx, int cy, UINT flags) = 0;
};
// Null removes the provider. Blocks built from it stay valid for the life of the process.
void SetResourceRedirect(ResourceRedirect* redirect);
ResourceRedirect* GetResourceRedirect();
// True for the program's own module (null or GetModuleHandle(nullptr)).
bool IsProgramModule(HMODULE module);

// The screen size GetSystemMetrics reports and the desktop window covers.
void SetScreenSize(int width, int height);
// The part of the screen not taken by a taskbar or panel (SPI_GETWORKAREA); an empty rectangle
// means the whole screen, which is also where it starts.
void SetWorkArea(const RECT& area);

}  // namespace ui
