/*
 * Compares the update source named on a command line with the one set up on the machine.
 * LoadMachineUpdateSource gathers the servers from the registry and the proxy from the core's
 * SQLite store. RefusalForCaller and WithMachineServers then work on that snapshot, both splitting
 * the command line with a scanner in the same configuration, so they agree on what counts as a
 * "Server" item. The first returns a refusal text or an empty string, the second a completed
 * command line.
 */
#include "ovraux/updater/engine/CallerRule.h"

#include <sqlite3.h>
#include <strings.h>

#include <cstdlib>
#include <filesystem>

#include "ovraux/updater/engine/Scanner.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

namespace UpdateCallers {

namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

constexpr const char* kProductKey = "Software\\Ulmara Devive";

// The core service's option numbers of its proxy.
constexpr int kProxyEnabled = 8;
constexpr int kProxyHost = 10;
constexpr int kProxyPort = 11;
constexpr int kProxyUser = 12;
constexpr int kProxyPassword = 13;
constexpr int kProxyTunnel = 14;

bool EqualNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Anything but an empty string or exactly "0" counts as on, so "00" and "false" are on as well.
bool Flag(const std::string& value) { return !value.empty() && value != "0"; }

// The whole text must be a decimal number: "8080" gives 8080, "80x" gives -1. The test for empty
// is needed because strtol stops at once on an empty string, where *end is already the terminator.
long Number(const std::string& value)
{
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    return end && *end == '\0' && !value.empty() ? number : -1;
}

// A server as written and as the machine names it compare without a trailing "/".
std::string Trimmed(std::string server)
{
    // Takes off every trailing slash, so "host//" and "host" compare equal.
    while (!server.empty() && server.back() == '/')
        server.pop_back();
    return server;
}

std::vector<std::string> SplitServers(const std::string& text)
{
    std::vector<std::string> servers;
    std::string current;
    // The added blank ends the last word, so no second push is needed after the loop:
    // "alpha/;beta" gives "alpha" and "beta". Separators in a row give no empty words.
    for (const char c : text + " ") {
        if (c == ' ' || c == '\t' || c == ';' || c == '\r' || c == '\n') {
            if (!current.empty())
                servers.push_back(Trimmed(current));
            current.clear();
        } else {
            current += c;
        }
    }
    return servers;
}

// The core's stored options, read without writing anything (no store: none).
std::vector<std::pair<int, std::string>> ReadCoreOptions()
{
    std::vector<std::pair<int, std::string>> options;
    const std::string path = (Platform::Paths::ProductDataFolder() / "settings.db").string();
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored))
        return options;
    sqlite3* db = nullptr;
    // Read-only mode neither creates nor changes the store, and a symbolic link in its path makes
    // the open fail.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must be closed;
        // closing null does nothing.
        sqlite3_close(db);
        return options;
    }
    // Waits up to two seconds while another process holds the store locked, instead of failing at
    // once.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    // The range also lets through number 9, which the switch in LoadMachineUpdateSource passes
    // over.
    if (sqlite3_prepare_v2(db, "SELECT id, data FROM settings WHERE id BETWEEN 8 AND 14", -1, &statement, nullptr)
        == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 1);
            // SQLite owns the text only until the next step, so it is copied here; a NULL column
            // becomes an empty string.
            options.emplace_back(sqlite3_column_int(statement, 0), text ? reinterpret_cast<const char*>(text) : "");
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return options;
}

}  // namespace

MachineUpdateSource LoadMachineUpdateSource()
{
    MachineUpdateSource machine;
    std::string servers;
    if (RegistryKey::ReadString(Hive::LocalMachine, kProductKey, "UpdateServer", servers))
        machine.servers = SplitServers(servers);
    // Options without a row keep the defaults of MachineUpdateSource: proxy off, port 0, empty
    // strings.
    for (const auto& [id, value] : ReadCoreOptions()) {
        switch (id) {
        case kProxyEnabled:
            machine.proxyUse = Flag(value);
            break;
        case kProxyHost:
            machine.proxyHost = value;
            break;
        case kProxyPort:
            machine.proxyPort = Number(value);
            break;
        case kProxyUser:
            machine.proxyUser = value;
            break;
        case kProxyPassword:
            machine.proxyPassword = value;
            break;
        case kProxyTunnel:
            machine.proxyAuth = Flag(value);
            break;
        default:
            break;
        }
    }
    return machine;
}

// Walks the items and stops at the first that differs from the machine's. Items that are neither
// "Server" nor "proxy_*" leave `equal` true and pass. A line that makes the scanner throw is
// refused as a whole.
std::string RefusalForCaller(const std::string& commandLine, const MachineUpdateSource& machine)
{
    UpdateEngine::CUEScanner scanner;
    scanner.Configure(UpdateEngine::ScannerConfig::CommandLine());
    scanner.SetText(commandLine);
    UpdateEngine::ScannedEntry entry;
    try {
        while (scanner.Next(entry)) {
            if (!entry.option || entry.words.empty())
                continue;
            const std::string& name = entry.words[0];
            // An item without a value compares as empty, so a bare "-proxy_use" means off.
            const std::string value = entry.pair && entry.words.size() >= 2 ? entry.words[1] : std::string();
            bool equal = true;
            if (EqualNoCase(name, "Server")) {
                // One match among the machine's servers is enough; with no servers set, every
                // "Server" item is refused.
                equal = false;
                for (const std::string& own : machine.servers)
                    equal = equal || own == Trimmed(value);
            } else if (EqualNoCase(name, "proxy_use")) {
                equal = Flag(value) == machine.proxyUse;
            } else if (EqualNoCase(name, "proxy_host")) {
                equal = value == machine.proxyHost;
            } else if (EqualNoCase(name, "proxy_port")) {
                equal = Number(value) == machine.proxyPort;
            } else if (EqualNoCase(name, "proxy_user")) {
                equal = value == machine.proxyUser;
            } else if (EqualNoCase(name, "proxy_pass")) {
                equal = value == machine.proxyPassword;
            } else if (EqualNoCase(name, "proxy_auth")) {
                equal = Flag(value) == machine.proxyAuth;
            } else if (strncasecmp(name.c_str(), "proxy_", 6) == 0) {
                // Any other spelling of a proxy item ("proxy_pass:PW") is no value of the machine.
                equal = false;
            }
            if (!equal) {
                // Only the first ten characters are compared, so "proxy_pass:PW" is also shown as
                // plain "proxy_pass", without the part that follows. Other items are shown with
                // their value, such as "proxy_port=8080".
                const bool secret = strncasecmp(name.c_str(), "proxy_pass", 10) == 0;
                return "Access denied: only root may choose where updates come from (" + (secret ? "proxy_pass" : name)
                    + (secret ? "" : "=" + value) + " is not the machine's own)";
            }
        }
    } catch (const std::exception&) {
        return "Access denied: the command line cannot be read";
    }
    return std::string();
}

std::string WithMachineServers(const std::string& commandLine, const MachineUpdateSource& machine)
{
    UpdateEngine::CUEScanner scanner;
    scanner.Configure(UpdateEngine::ScannerConfig::CommandLine());
    scanner.SetText(commandLine);
    UpdateEngine::ScannedEntry entry;
    try {
        while (scanner.Next(entry))
            if (entry.option && !entry.words.empty() && EqualNoCase(entry.words[0], "Server"))
                return commandLine;
    } catch (const std::exception&) {
        // Unreadable: left as it is, and refused or failed on its own.
        return commandLine;
    }
    std::string line = commandLine;
    // No quotes are needed, since SplitServers has already cut at blanks. Servers "alpha" and
    // "beta" add " -Server=alpha -Server=beta".
    for (const std::string& server : machine.servers)
        line += " -Server=" + server;
    return line;
}

}  // namespace UpdateCallers
