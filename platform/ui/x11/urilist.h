// The "text/uri-list" data of a drag: the local file paths it names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ui::x11 {

// Paths of the file URIs in `data` (lines ended by CR LF or LF, '#' lines are comments).
// A URI must be "file:" with an empty or "localhost" host (or `hostname`), an absolute path and
// only valid escapes; an escaped zero byte refuses the URI. Bytes of a path are kept as they are
// (names need not be UTF-8). False when no line gives a path.
bool ParseUriList(std::string_view data, std::vector<std::string>* paths, std::string_view hostname = {});

}  // namespace ui::x11
