#include "ovraux/updater/engine/UpdaterOptions.h"

#include "ovraux/updater/engine/ProductFolders.h"
#include "ovraux/updater/engine/UETool.h"

#include <strings.h>

#include <climits>
#include <cstdio>

namespace UpdateEngine {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

const std::vector<std::string>& UpdaterOptionNames()
{
    static const std::vector<std::string> names {"ProductVersion", "ProductAbbreviation", "ProductName", "Server",
        "UseSSL", "GetLanguage", "ResourceFile", "Appearance", "LookupDir", "TargetDir", "DetailedLog",
        "BreakScriptIfFail", "ProductFamily", "DefaultScript", "VersionFile", "AppID", "IntegratedMode",
        "DefaultTimeout", "TaskID", "WriteVersion", "AdditionalParams", "UseEncryption", "DownloadResume", "Diagnostic",
        "MultimoduleStorage", "UserAgent", "proxy_use", "proxy_auth", "proxy_host", "proxy_port", "proxy_user",
        "proxy_pass", "no_auth_dialog", "pizdata", "CheckUpdatesOnly"};
    return names;
}

const std::vector<std::string>& RequestTypes()
{
    static const std::vector<std::string> types {
        "check", "update", "getlanguage", "configurelanguagepacks", "executescript", "delayedlangreg"};
    return types;
}

const std::vector<std::string>& RepeatableOptions()
{
    static const std::vector<std::string> names {"Server", "LookupDir"};
    return names;
}

int ParseProductFamily(const std::string& text)
{
    const std::string value = TrimBlanks(text);
    long long number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
        if (number > INT_MAX)
            return -1;
    }
    return static_cast<int>(number);
}

std::string ProductNameOf(const std::string& commandLine)
{
    const size_t item = commandLine.find("ProductName");
    if (item == std::string::npos)
        return std::string();
    const size_t equals = commandLine.find('=', item);
    if (equals == std::string::npos)
        return std::string();
    const size_t start = equals + 1;
    if (start < commandLine.size() && commandLine[start] == '"') {
        const size_t close = commandLine.find('"', start + 1);
        return commandLine.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
    }
    size_t end = start;
    while (end < commandLine.size() && !IsBlank(commandLine[end]))
        ++end;
    return commandLine.substr(start, end - start);
}

std::string MaskProxyPassword(const std::string& commandLine)
{
    std::string masked = commandLine;
    // Entries end at a blank outside quotes, as the command-line scanner reads them, so a quoted
    // password is masked whole, blanks and closing quote included. A password item without its
    // value ("-proxy_pass PW", "-proxy_pass= PW") hides the whole entry after it.
    bool hideNext = false;
    size_t pos = 0;
    while (pos < masked.size()) {
        bool unclosed = false;
        const size_t end = FindEntryEnd(masked, pos, " ", "\"'", unclosed);
        if (end == pos) {
            ++pos;
            continue;
        }
        const std::string_view entry = std::string_view(masked).substr(pos, end - pos);
        const size_t secret = ProxyPasswordStart(entry);
        if (secret != std::string_view::npos) {
            for (size_t i = pos + secret; i < end; ++i)
                masked[i] = '*';
            hideNext = secret >= entry.size() || entry.find_first_not_of("\"'", secret) == std::string_view::npos;
        } else if (hideNext) {
            for (size_t i = pos; i < end; ++i)
                masked[i] = '*';
            hideNext = false;
        }
        pos = end + 1;
    }
    return masked;
}

void CUpdaterOptions::SetCommandLine(const std::string& text)
{
    commandLine_ = text;
    productName_ = ProductNameOf(text);
    productDataFolder_ = ProductFolders::EngineDataFolder(productName_);
}

void CUpdaterOptions::LogCommandLine() const
{
    if (commandLine_.empty()) {
        tool_.Log("Command line is unavailable...");
        return;
    }
    tool_.Log("Command line is:");
    tool_.Log(MaskProxyPassword(commandLine_));
}

void CUpdaterOptions::ApplyProductDefaults(const std::string& scriptName)
{
    // A source that cannot be read leaves its option empty; a value read keeps its source, so
    // that a later write goes back to the same file or registry value.
    auto fill = [&](const char* option, const std::string& source) {
        if (!tool_.GetOption(option).empty())
            return;
        std::string value = source, storage;
        if (!tool_.ResolveValue(value, storage) || value.empty())
            return;
        tool_.SetOption(option, value, storage);
    };
    const std::string productName = tool_.GetOption("ProductName");
    // The abbreviation is a value of the product's own key.
    if (!productName.empty())
        fill("ProductAbbreviation", "#Software\\" + productName + "\\Abbr");
    fill("Server", "@up.dat");
    fill("ProductVersion", "@pv.dat");
    fill("UseSSL", "no");
    fill("Appearance", "Normal");
    fill("DefaultScript", scriptName);
    fill("VersionFile", "pv.dat");
    productFamily_ = ParseProductFamily(tool_.GetOption("ProductFamily"));
    if (productFamily_ < 0) {
        tool_.Log("Warning: incorrect value for ProductFamily option, defaulting to 0.");
        productFamily_ = 0;
    }
}

void CUpdaterOptions::ListOptionsAndVariables() const
{
    if (strcasecmp(tool_.GetOption("DetailedLog").c_str(), "yes") != 0)
        return;
    auto line = [&](const std::string& name, const std::string& value) {
        char buffer[2047];
        std::snprintf(buffer, sizeof buffer, "%s = %s\r\n", name.c_str(), value.c_str());
        tool_.Log(buffer);
    };
    tool_.Log("List of updater options:\r\n");
    for (const std::string& name : tool_.OptionNames())
        line(name, ShownValue(name, tool_.GetOption(name)));
    tool_.Log("List of updater variables:\r\n");
    for (const auto& [name, value] : tool_.Variables())
        line(ShownWord(name), ShownWord(value));
}

void CUpdaterOptions::StoreOption(const std::string& option, const std::string& value) const
{
    const std::string storage = tool_.GetOptionStorage(option);
    if (storage.empty())
        return;
    switch (storage.front()) {
    case '@':
        tool_.WriteFileStorage(storage, value);
        break;
    case '#':
        tool_.WriteRegistryStorage(storage, value);
        break;
    case '<':
        tool_.WriteVariablesFileStorage(storage, option, value);
        break;
    default:
        break;
    }
}

}  // namespace UpdateEngine
