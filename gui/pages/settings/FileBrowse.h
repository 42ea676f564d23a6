// The file picker of the online feedback: the skinned browser rooted at the computer, showing
// files as well as folders. Apart from the pages because the shell layer's COM stand-ins cannot
// share a unit with the skin's.
#pragma once

#include <string>

#include "platform/ui/ui.h"

namespace KorvelAV::Settings {

// The picked file's path under `owner`, with `title` as the caption; empty when cancelled.
std::string BrowseForFileToSend(HWND owner, const std::string& title);

}  // namespace KorvelAV::Settings
