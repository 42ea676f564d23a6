/*
 * Supplies the shell's windows with skin texts, counted nouns, a connection test, the bases
 * version and a way to message the main window. Texts come through a StringSource with a fallback
 * for missing ones; for a counted noun, CountedForm picks the resource and FormatCount puts the
 * number in. The connection test and the bases version each ask one source first and turn to a
 * second only when the first gives nothing. The one piece of shared state is the main window
 * handle, which must be set before notices can arrive.
 */
#include "gui/shell/Utilities.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "gui/shell/Folders.h"
#include "gui/skin/SkinScheme.h"
#include "platform/netstate/netstate.h"
#include "platform/paths/paths.h"
#include "platform/ui/ui.h"

namespace KorvelAV::Shell {

namespace fs = std::filesystem;

namespace {

std::atomic<HWND> g_mainWindow {nullptr};

// The fallback serves for an empty source as well as a failed lookup; a string that is found but
// empty is returned empty.
std::string LoadOr(const StringSource& strings, unsigned id, const std::string& fallback)
{
    std::string text;
    return strings && strings(id, text) ? text : fallback;
}

// A line without its end.
std::string Chomp(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// The folder "avbd.cur" names, when it is the bases folder or lies inside it.
fs::path CurrentBasesFolder(const std::string& named)
{
    if (named.empty())
        return {};
    const fs::path bases = Platform::Paths::BasesFolder().lexically_normal();
    // A relative name is taken from the bases folder, and normalizing folds any ".." before the
    // comparison. With bases in C:\B, "x" becomes C:\B\x and is accepted, while "..\x" becomes
    // C:\x, is "..\x" relative to the bases, and is refused.
    const fs::path folder = (fs::path(named).is_absolute() ? fs::path(named) : bases / named).lexically_normal();
    const auto rel = folder.lexically_relative(bases);
    if (rel.empty() || *rel.begin() == "..")
        return {};
    return folder;
}

}  // namespace

StringSource SkinStrings()
{
    return [](unsigned id, std::string& text) { return CSkinScheme::Instance().LoadCStringA(id, text) >= 0; };
}

std::string LoadProductName(const StringSource& strings) { return LoadOr(strings, 107, "Ulmara Devive"); }

std::string GetProductTitle(const StringSource& strings) { return LoadProductName(strings); }

int GetUiLanguage(const StringSource& strings)
{
    const std::string code = LoadOr(strings, 9997, "");
    if (code == "ru")
        return 1;
    if (code == "ua")
        return 0;
    if (code == "en")
        return 2;
    if (code == "fr")
        return 3;
    return 4;
}

int CountedForm(std::uint32_t count)
{
    // This test must come first: 11 ends in 1 and 12 in 2, yet both take form 2.
    if (count / 10 == 1)
        return 2;
    if (count % 10 == 1)
        return 0;
    // 20 and 25 take form 2 here, which leaves 22 to 24 for form 1; 21 was already caught above.
    if (count % 10 == 0 || count % 10 > 4)
        return 2;
    return 1;
}

std::string FormatCount(const std::string& pattern, std::uint32_t count)
{
    std::string out;
    bool used = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %[flags][width](d|i|u)
        std::size_t j = i + 1;
        // strchr also finds the terminating zero of its list, so a zero character in the pattern
        // has to be ruled out separately.
        while (j < pattern.size() && std::strchr("-+ 0#", pattern[j]) != nullptr && pattern[j] != '\0')
            ++j;
        std::size_t widthStart = j;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && j - widthStart < 3)
            ++j;
        if (!used && j < pattern.size() && (pattern[j] == 'd' || pattern[j] == 'i' || pattern[j] == 'u')) {
            // The specifier is rebuilt from the checked flags and width and ends in 'u' to match
            // the unsigned argument: "%5d" becomes "%5u".
            std::string spec = pattern.substr(i, j - i) + "u";
            char buffer[64];
            // Up to three width digits are accepted, but the buffer limits the result to 63
            // characters.
            std::snprintf(buffer, sizeof buffer, spec.c_str(), count);
            out += buffer;
            used = true;
            i = j;
            continue;
        }
        // Only the '%' is copied and the scan goes on with the next character, so "%s" or a second
        // "%d" comes out unchanged.
        out += '%';
    }
    return out;
}

std::string FormatCountedNoun(unsigned firstForm, std::uint32_t count, const StringSource& strings)
{
    // For days, a count of 3 has form 1 and loads 7371. A missing resource gives an empty text.
    return FormatCount(LoadOr(strings, firstForm + static_cast<unsigned>(CountedForm(count)), ""), count);
}

std::string LoadFormattedString(std::uint32_t count, const StringSource& strings)
{
    return FormatCountedNoun(kDaysForms, count, strings);
}

std::string FormatThreatCount(std::uint32_t count, const StringSource& strings)
{
    return FormatCountedNoun(kThreatForms, count, strings);
}

bool IsInternetConnected(AuxServiceRpcIf& auxService)
{
    if (Platform::NetState::HasInternetConnection())
        return true;
    return auxService.CheckInternetConnection() != 0;
}

std::string GetBasesVersionInfo(Gui::CRpcProxy& core)
{
    std::string version;
    core.QueryInformation(version, INFO_BASES_VERSION);
    if (!version.empty())
        return version;
    const fs::path cur = Platform::Paths::BasesFolder() / "avbd.cur";
    const fs::path folder = CurrentBasesFolder(Chomp(ReadFirstLineLimited(cur.string(), kNoLimit)));
    if (folder.empty())
        return std::string();
    return Chomp(ReadFirstLineLimited((folder / "avbd.ver").string(), kNoLimit));
}

std::string GetTextLine(const std::string& text, int index)
{
    std::size_t start = 0;
    for (int dropped = 0; dropped < index; ++dropped) {
        if (start >= text.size())
            break;
        const auto end = text.find('\n', start);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    const std::string rest = text.substr(std::min(start, text.size()));
    return rest.substr(0, rest.find('\n'));
}

void SetMainWindow(HWND window) { g_mainWindow = window; }
HWND GetMainWindow() { return g_mainWindow; }

void NotifyMainWindow(int kind, WPARAM value)
{
    if (kind < 1 || kind > 3)
        return;
    // The handle is loaded once, so the window tested is the window sent to. SendMessage returns
    // only after the window has handled the message, so the caller waits for it.
    if (HWND window = g_mainWindow.load())
        SendMessage(window, static_cast<UINT>(1690 + kind), value, 0);
}

}  // namespace KorvelAV::Shell
