// Utilities many windows of the interface program share: the product name and interface
// language, counted nouns, the internet test, the bases version and the connection notices to
// the main window. Texts come from the skin's string resources.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "contract/gen-cpp/AuxServiceRpc.h"
#include "gui/connections/RpcProxy.h"
#include "platform/ui/types.h"

namespace KorvelAV::Shell {

// A string resource by number; false when it is missing. The program's is the skin's.
using StringSource = std::function<bool(unsigned id, std::string& text)>;
StringSource SkinStrings();

// String 107, or "Ulmara Devive" when it is missing.
std::string LoadProductName(const StringSource& strings = SkinStrings());
std::string GetProductTitle(const StringSource& strings = SkinStrings());
// String 9997: "ru" 1, "ua" 0, "en" 2, "fr" 3, anything else 4.
int GetUiLanguage(const StringSource& strings = SkinStrings());

// Which of three forms a count takes: 0 (the count ends in 1), 1 (ends in 2 to 4) or 2 (the
// others, 10 to 19 included). The forms are the resources first, first + 1 and first + 2.
int CountedForm(std::uint32_t count);
// The chosen resource formatted with the count. A resource is a pattern for one number: its
// first %d, %i or %u (flags and width allowed) becomes the count and "%%" a percent sign; any
// other conversion stays as written, so a skin text never reads what was not passed.
std::string FormatCountedNoun(unsigned firstForm, std::uint32_t count, const StringSource& strings = SkinStrings());
std::string FormatCount(const std::string& pattern, std::uint32_t count);
// Days (7370 to 7372), the second family (35070 to 35072) and threats (35073 to 35075).
inline constexpr unsigned kDaysForms = 7370;
inline constexpr unsigned kSecondForms = 35070;
inline constexpr unsigned kThreatForms = 35073;
std::string LoadFormattedString(std::uint32_t count, const StringSource& strings = SkinStrings());
std::string FormatThreatCount(std::uint32_t count, const StringSource& strings = SkinStrings());

// The machine's own view first; the auxiliary service's check when it sees no connection.
bool IsInternetConnected(AuxServiceRpcIf& auxService);

// The bases version from the core service, else from the bases folder: "avbd.cur" names the
// current bases folder (inside the bases folder) and that folder's "avbd.ver" holds the version
// on its first line. Empty when neither answers.
std::string GetBasesVersionInfo(Gui::CRpcProxy& core);

// Line `index` (from 0) of a text whose lines end with "\n".
std::string GetTextLine(const std::string& text, int index);

// The main window the notices go to (none: they are dropped).
void SetMainWindow(HWND window);
HWND GetMainWindow();
// Kind 1, 2, 3: sends 1691, 1692 or 1693 with the value as wParam; other kinds do nothing.
void NotifyMainWindow(int kind, WPARAM value);

}  // namespace KorvelAV::Shell
