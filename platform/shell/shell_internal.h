// Shared by the files of the shell namespace. Not for use outside platform/shell.
#pragma once

#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace Platform::Shell::detail {

struct Item {
    BYTE kind = 0;
    std::string name;  // name bytes; a drive's mount point
};

// One item (size, kind, name) is well formed.
bool ItemIsValid(const BYTE* item, std::size_t cb);
// The items of a list; false when one is malformed.
bool Decode(PCUIDLIST_RELATIVE pidl, std::vector<Item>* out);
PIDLIST_ABSOLUTE Encode(const std::vector<Item>& items);
// The icon extractor of an item (absolute items, its attributes) over the system images.
HRESULT CreateExtractIcon(const std::vector<Item>& items, SFGAOF attributes, void** out);

}  // namespace Platform::Shell::detail
