/*
 * Judges a program by its executable path against XML rules: listed programs are reported as
 * threats, and certain file names are accepted only in their expected folders. Load parses the
 * text into a fresh rule set and puts it in place under the lock; Check holds the same lock for
 * its whole lookup, so it never sees a half-replaced set. With empty rules Check accepts every
 * path. Lookups compare strings exactly, so both rule paths and process paths go through the same
 * normalisation.
 */
#include "ovrcorp/ProcessAnalyser/ProcessAnalyser.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Lexically normalised absolute or relative path, "." and ".." resolved, no trailing slash.
std::string NormalisePath(const std::string& path)
{
    if (path.empty())
        return path;
    std::string result = fs::path(path).lexically_normal().string();
    // Normalising "/usr/bin/" keeps its final slash, which would spoil exact comparison; the size
    // test leaves the root "/" whole.
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

std::string FileName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/init" gives "/", while a bare "init" gives an empty string, which FolderMatches treats as no
// match.
std::string ParentFolder(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The cast matters because std::tolower is undefined for negative char values, which bytes above
// 127 can be.
char LowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

size_t FindNoCase(const std::string& text, const std::string& what, size_t from = 0)
{
    // An empty search text counts as not found; otherwise ReplaceAllNoCase would match it without
    // end.
    if (what.empty() || text.size() < what.size())
        return std::string::npos;
    for (size_t i = from; i + what.size() <= text.size(); ++i) {
        bool equal = true;
        for (size_t j = 0; j < what.size() && equal; ++j)
            equal = LowerAscii(text[i + j]) == LowerAscii(what[j]);
        if (equal)
            return i;
    }
    return std::string::npos;
}

std::string ReplaceAllNoCase(std::string text, const std::string& what, const std::string& with)
{
    size_t pos = 0;
    while ((pos = FindNoCase(text, what, pos)) != std::string::npos) {
        text.replace(pos, what.size(), with);
        // Continues after the inserted text, so a replacement that itself contains the searched
        // text is not expanded again.
        pos += with.size();
    }
    return text;
}

// A missing attribute and an empty one both return an empty string; only the present flag tells
// them apart.
std::string Attribute(const rapidxml::xml_node<>* node, const char* name, bool* present = nullptr)
{
    const rapidxml::xml_attribute<>* attribute = node->first_attribute(name);
    if (present)
        *present = attribute != nullptr;
    return attribute ? std::string(attribute->value(), attribute->value_size()) : std::string();
}

std::string CanonicalFolder(const std::string& folder)
{
    // Symbolic links are resolved in the part of the path that exists; on an error the folder is
    // only normalised as text.
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(folder, ec);
    return ec ? NormalisePath(folder) : NormalisePath(canonical.string());
}

}  // namespace

std::vector<CProcessAnalyser::Alias> CProcessAnalyser::MachineAliases()
{
    // Folders as the kernel reports executables: resolved, so /bin on a merged /usr is /usr/bin.
    auto folders = [](std::initializer_list<const char*> names) {
        std::vector<std::string> result;
        for (const char* name : names) {
            std::string folder = CanonicalFolder(name);
            // With /bin and /sbin linked into /usr, the four system folders shrink to two.
            if (std::find(result.begin(), result.end(), folder) == result.end())
                result.push_back(folder);
        }
        return result;
    };
    // One machine architecture: the native and the compatibility folders are the same, so the
    // three forms of each alias stand for the same list.
    const auto system = folders({"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
    const auto programs = folders({"/opt"});
    return {
        {"%SYSTEM32%", system},
        {"%SYSTEM32(x86)%", system},
        {"%SYSTEM32(any)%", system},
        {"%ProgramFiles%", programs},
        {"%ProgramFiles(x86)%", programs},
        {"%ProgramFiles(any)%", programs},
    };
}

CProcessAnalyser::CProcessAnalyser(PackageReader reader, std::vector<Alias> aliases)
    : reader_(std::move(reader)), aliases_([&] {
          for (auto& alias : aliases)
              for (auto& folder : alias.folders)
                  folder = NormalisePath(folder);
          return std::move(aliases);
      }())
{
    LOG4CPLUS_DEBUG(log4cplus::Logger::getInstance("main"), "CProcessAnalyser::CProcessAnalyser");
}

CProcessAnalyser::~CProcessAnalyser()
{
    LOG4CPLUS_DEBUG(log4cplus::Logger::getInstance("main"), "CProcessAnalyser::~CProcessAnalyser");
}

bool CProcessAnalyser::Parse(std::string text, Rules& rules)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    // rapidxml parses in place: it needs a writable, zero-terminated buffer, and its nodes point
    // into it. The buffer must therefore outlive the document, and values are copied out by
    // Attribute. Malformed XML throws, which Load catches.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    rapidxml::xml_document<> document;
    document.parse<rapidxml::parse_default>(buffer.data());

    const rapidxml::xml_node<>* root = document.first_node("ProcessAnalyser");
    if (!root)
        return false;
    bool hasVersion = false;
    std::string versionText = Attribute(root, "version", &hasVersion);
    int version = 0;
    auto [end, ec] = std::from_chars(versionText.data(), versionText.data() + versionText.size(), version);
    // The whole attribute must be the number 1: "1.0" stops at the dot and is refused, as is an
    // empty value.
    if (!hasVersion || ec != std::errc() || end != versionText.data() + versionText.size() || version != 1)
        return false;

    if (const auto* sys = root->first_node("SysApplications")) {
        bool hasDefault = false;
        rules.systemDefaultName = Attribute(sys, "defThreatName", &hasDefault);
        if (!hasDefault)
            return false;
        for (const auto* app = sys->first_node("SysApp"); app; app = app->next_sibling("SysApp")) {
            std::string path = Attribute(app, "path");
            if (path.empty())
                continue;
            // "%SYSTEM32%/cron" is stored under "cron" with the folder "%SYSTEM32%", whose alias
            // is expanded only when matching. A later entry with the same file name replaces the
            // earlier one.
            rules.system[FileName(path)] = {ParentFolder(path), Attribute(app, "threatName")};
        }
    }
    if (const auto* enemies = root->first_node("EnemyApplications")) {
        rules.enemyDefaultName = Attribute(enemies, "defThreatName");
        for (const auto* app = enemies->first_node("EnemyApp"); app; app = app->next_sibling("EnemyApp")) {
            std::string path = Attribute(app, "path");
            if (path.empty())
                continue;
            // A path written without a folder stays a bare file name, which Check matches wherever
            // the program lies.
            rules.enemy[NormalisePath(path)] = Attribute(app, "threatName");
        }
    }
    return true;
}

bool CProcessAnalyser::Load(const std::string& rulesPath)
{
    // Parsing fills a local set, so a failed load leaves the rules in use untouched.
    Rules rules;
    try {
        std::string text;
        if (!reader_ || !reader_(text, rulesPath))
            return false;
        if (!Parse(std::move(text), rules))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    std::lock_guard guard(lock_);
    rules_ = std::move(rules);
    return true;
}

// The alias is found in any letter case, but the expanded folder must equal the process folder
// exactly. For example, "%system32%/cups" with "/usr/bin" becomes "/usr/bin/cups".
bool CProcessAnalyser::FolderMatches(const std::string& ruleFolder, const std::string& processFolder) const
{
    for (const auto& alias : aliases_) {
        if (FindNoCase(ruleFolder, alias.text) == std::string::npos)
            continue;
        for (const auto& folder : alias.folders)
            if (NormalisePath(ReplaceAllNoCase(ruleFolder, alias.text, folder)) == processFolder)
                return true;
    }
    // A folder named without an alias: as written, or as it resolves on this machine.
    std::string folder = NormalisePath(ruleFolder);
    if (folder.empty())
        return false;
    // Only absolute folders are resolved, since a relative one would depend on the service's
    // current directory.
    return folder == processFolder || (folder[0] == '/' && CanonicalFolder(folder) == processFolder);
}

// Returns true for an accepted program and leaves threatName alone; on false it fills threatName
// unless that is null.
bool CProcessAnalyser::Check(pid_t /*pid*/, const std::string& executablePath, std::string* threatName) const
{
    std::lock_guard guard(lock_);
    const std::string path = NormalisePath(executablePath);
    const std::string name = FileName(path);

    auto enemy = rules_.enemy.find(path);
    // The full path is tried before the bare name, so a rule for one exact location supplies its
    // own threat name. Enemy rules also come before system rules, so a listed program is reported
    // even from a system folder.
    if (enemy == rules_.enemy.end())
        enemy = rules_.enemy.find(name);
    if (enemy != rules_.enemy.end()) {
        if (threatName)
            *threatName = enemy->second.empty() ? rules_.enemyDefaultName : enemy->second;
        return false;
    }

    auto system = rules_.system.find(name);
    if (system == rules_.system.end())
        return true;
    const auto& [ruleFolder, ruleThreat] = system->second;
    if (FolderMatches(ruleFolder, ParentFolder(path)))
        return true;
    // A rule without its own threat name takes the default of its section.
    if (threatName)
        *threatName = ruleThreat.empty() ? rules_.systemDefaultName : ruleThreat;
    return false;
}
