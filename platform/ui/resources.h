// Resources linked into a program (compiled from a resource script by tools/mkres), the
// layer's own module with its exported entries, and memory blocks.
#pragma once

#include <cstddef>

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

// The layer's own module: LoadLibrary and GetModuleHandle give it for the system library names
// the program asks for ("user32.dll", "uxtheme.dll", ...); GetProcAddress finds what is exported
// here. Tests withdraw an entry to reach the code path of a system that lacks it.
void ExportProc(const char* name, FARPROC proc);
void WithdrawProc(const char* name);

// The size of a resource or GlobalAlloc block that `data` points into the start of; 0 if unknown.
std::size_t KnownBlockSize(const void* data);

// The screen size GetSystemMetrics reports and the desktop window covers.
void SetScreenSize(int width, int height);

}  // namespace ui
