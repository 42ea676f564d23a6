// While installed, the program's own strings (LoadString, CString::LoadString, string-table
// blocks), bitmaps, icons and cursors come from the skin first and from the ordinary resources
// when the skin lacks them. Done through the windowing layer's resource redirect: no import
// table is patched and no code page made writable.
#pragma once

void InstallResourceHooks();
void RemoveResourceHooks();
bool ResourceHooksInstalled();
