// Dialog templates in memory (DLGTEMPLATE and DLGTEMPLATEEX), read with every field checked
// against the size of the block they come in.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ui/types.h"

namespace ui {

// A name in a template: absent, an ordinal (0xFFFF followed by a number) or text.
struct NameOrOrdinal {
    bool present = false;
    bool ordinal = false;
    WORD id = 0;
    std::string text;  // UTF-8
};

struct DialogItem {
    DWORD helpId = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    NameOrOrdinal windowClass;
    NameOrOrdinal title;
    std::vector<BYTE> creationData;
};

struct DialogTemplate {
    bool extended = false;
    DWORD helpId = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    std::string title;
    bool hasFont = false;
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::string typeface;
    std::vector<DialogItem> items;
};

// Reads a template of `size` bytes. On failure returns false and names the field and its
// byte offset in `error` ("item 2 class at offset 64: ...").
bool ParseDialogTemplate(const void* data, std::size_t size, DialogTemplate* out, std::string* error);

// The class name of an ordinal class of dialog items (0x80 "Button" ... 0x85 "ComboBox").
const char* DialogItemClassName(WORD atom);

// UTF-16 to UTF-8 and back; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const char16_t* text, std::size_t length);
std::u16string Utf8ToUtf16(const std::string& text);

}  // namespace ui
