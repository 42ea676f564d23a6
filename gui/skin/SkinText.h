// Text operations of the skin engine: the language index of the skin's strings and the filling
// of text templates with named values.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Stores the language index in the skin's string provider (the process-wide scheme).
void SetSkinLanguageIndex(int index);
int GetSkinLanguageIndex();

// The language index a string resource gives: its decimal number (blanks around it allowed, a
// sign allowed); 1 when the resource is missing or holds no number that fits in an int.
int SkinLanguageIndexFromText(const std::string* text);

// A pattern starting with '#' has the '#' dropped and each %name% of `values` replaced by its
// value (the first pair of that name); "%%" gives one '%'. A '%' that opens no known name stays
// as it is, so "50% of %n%" keeps its first '%'. Values are not scanned again. A pattern without
// the leading '#' is returned unchanged.
std::string FormatSkinTemplate(
    std::string_view pattern, const std::vector<std::pair<std::string, std::string>>& values);
