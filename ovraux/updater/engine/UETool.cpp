#include "ovraux/updater/engine/UETool.h"

#include "ovraux/updater/engine/EngineError.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>

namespace UpdateEngine {
namespace {

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// A variables or script file the engine itself chose: any file, reached without links of other
// users and without following a link in its place.
std::optional<std::string> ReadTextFile(const std::string& path)
{
    std::error_code error;
    const std::string full = std::filesystem::absolute(path, error).string();
    if (error)
        return std::nullopt;
    return ReadStorageText(StoragePolicy({"/"}, {}), full, CUETool::kMaxTextFileBytes);
}

}  // namespace

bool NoCaseLess::operator()(const std::string& a, const std::string& b) const
{
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string ShownValue(const std::string& name, const std::string& value)
{
    return EqualNoCase(name, "proxy_pass") ? std::string(value.size(), '*') : value;
}

std::size_t ProxyPasswordStart(std::string_view entry)
{
    static constexpr char kName[] = "proxy_pass";
    static constexpr std::size_t kNameSize = sizeof kName - 1;
    for (std::size_t at = 1; at + kNameSize <= entry.size(); ++at) {
        if ((entry[at - 1] != '-' && entry[at - 1] != '/') || strncasecmp(entry.data() + at, kName, kNameSize) != 0)
            continue;
        const std::size_t end = at + kNameSize;
        if (end == entry.size() || entry[end] == '"' || entry[end] == '\'')
            return entry.size();
        if (entry[end] == '=' || entry[end] == ':')
            return end + 1;
    }
    return std::string_view::npos;
}

std::string ShownWord(const std::string& word)
{
    const std::size_t secret = ProxyPasswordStart("-" + word);
    if (secret == std::string_view::npos || secret > word.size())
        return word;
    return word.substr(0, secret - 1) + std::string(word.size() - secret + 1, '*');
}

void CUETool::Reset(
    std::vector<std::string> optionNames, std::vector<std::string> verbs, std::vector<std::string> repeatable)
{
    optionNames_ = std::move(optionNames);
    verbs_ = std::move(verbs);
    repeatable_ = std::move(repeatable);
    options_.clear();
    variables_.clear();
    chosenVerbs_.clear();
    scriptLines_.clear();
    policy_ = StoragePolicy::ForProduct();
    scanner_.Clear();
}

void CUETool::Log(const std::string& text) const
{
    if (log_)
        log_->OnLog(text);
}

std::string CUETool::OptionName(const std::string& name) const
{
    for (const std::string& option : optionNames_) {
        if (EqualNoCase(option, name))
            return option;
    }
    return std::string();
}

void CUETool::SetOption(const std::string& name, const std::string& value, const std::string& storage)
{
    const std::string option = OptionName(TrimBlanks(name));
    if (option.empty())
        return;
    std::string text = TrimBlanks(value);
    Option& entry = options_[option];
    const bool repeatable = std::any_of(
        repeatable_.begin(), repeatable_.end(), [&](const std::string& r) { return EqualNoCase(r, option); });
    if (option == "Server") {
        if (!StartsWithNoCase(text, "http://") && !StartsWithNoCase(text, "https://"))
            text = "http://" + text;
        if (text.back() != '/')
            text += "/";
    }
    if (!repeatable)
        entry.values.clear();
    entry.values.push_back(std::move(text));
    entry.storage = storage;
}

std::string CUETool::GetOption(const std::string& name) const
{
    auto it = options_.find(name);
    return it == options_.end() || it->second.values.empty() ? std::string() : it->second.values.front();
}

std::vector<std::string> CUETool::GetOptionValues(const std::string& name) const
{
    auto it = options_.find(name);
    return it == options_.end() ? std::vector<std::string>() : it->second.values;
}

std::string CUETool::GetOptionStorage(const std::string& name) const
{
    auto it = options_.find(name);
    return it == options_.end() ? std::string() : it->second.storage;
}

void CUETool::SetVariable(const std::string& name, const std::string& value)
{
    const std::string key = TrimBlanks(name);
    if (!key.empty())
        variables_[key] = TrimBlanks(value);
}

std::string CUETool::GetVariable(const std::string& name) const
{
    auto it = variables_.find(name);
    return it == variables_.end() ? std::string() : it->second;
}

void CUETool::ReadEntries(
    const std::string& text, const ScannerConfig& config, const std::function<void(ScannedEntry&)>& each)
{
    scanner_.Configure(config);
    scanner_.SetText(text);
    ScannedEntry entry;
    while (scanner_.Next(entry))
        each(entry);
    scanner_.Clear();
}

void CUETool::ParseCommandLine(const std::string& commandLine)
{
    std::vector<std::string> files;
    // The entry after a password item without its value may be the password: it is neither kept
    // nor shown.
    bool hideNext = false;
    ReadEntries(commandLine, ScannerConfig::CommandLine(), [&](ScannedEntry& entry) {
        const std::string& name = entry.words[0];
        const bool hasValue = entry.pair && entry.words.size() >= 2;
        const bool hidden = hideNext;
        hideNext = entry.option && EqualNoCase(name, "proxy_pass") && (!hasValue || entry.words[1].empty());
        if (hidden && !hideNext) {
            Log("Warning: an entry after a proxy password item without its value is ignored.");
            return;
        }
        if (!hasValue && name.front() == '@') {
            files.push_back(name.substr(1));
        } else if (entry.option && !hasValue) {
            if (IsOptionName(name)) {
                Log("Warning: no value specified for: " + name);
            } else {
                SetVariable(name, std::string());
            }
        } else if (entry.option) {
            std::string value = entry.words[1];
            std::string storage;
            if (!ResolveValue(value, storage)) {
                Log("Warning: couldn't read " + name + " from " + ShownValue(name, entry.words[1]));
            } else if (IsOptionName(name)) {
                SetOption(name, value, storage);
            } else {
                SetVariable(name, value);
            }
        } else {
            const bool verb
                = std::any_of(verbs_.begin(), verbs_.end(), [&](const std::string& v) { return EqualNoCase(v, name); });
            if (!chosenVerbs_.empty()) {
                Log("Warning: misplaced verb: " + ShownWord(name) + ", ignored.");
            } else if (verb && entry.pair) {
                Log("Warning: misused verb: " + name + ", ignored.");
            } else if (verb) {
                for (const std::string& v : verbs_) {
                    if (EqualNoCase(v, name))
                        chosenVerbs_.push_back(v);
                }
            } else {
                Log("Warning: unknown verb: " + ShownWord(name) + ", ignored.");
            }
        }
    });

    // Command lines of the interface program name no variables file: the run goes on with its
    // options and the product's defaults.
    if (files.empty())
        Log("No variables file specified.");
    for (const std::string& name : files) {
        const std::string path = FindVariablesFile(name);
        if (path.empty())
            Log("Warning: variables file not found: " + name);
    }
}

std::string CUETool::FindVariablesFile(const std::string& name)
{
    std::vector<std::string> candidates;
    if (!name.empty() && name.front() == '/') {
        candidates.push_back(name);
    } else if (!name.empty()) {
        std::error_code ignored;
        candidates.push_back((std::filesystem::current_path(ignored) / name).string());
        candidates.push_back(InBaseFolder(name));
    }
    for (const std::string& path : candidates) {
        // A variables file named by a caller is one of the product's files, as every storage.
        if (policy_.AllowsFile(path) && ReadVariablesFile(path))
            return path;
    }
    return std::string();
}

bool CUETool::ReadVariablesFile(const std::string& path)
{
    const std::optional<std::string> text = ReadTextFile(path);
    if (!text)
        return false;
    Log("Processing variables file: " + path);
    bool general = false;
    bool inSection = false;
    std::string header;
    ReadEntries(*text, ScannerConfig::VariablesFile(), [&](ScannedEntry& entry) {
        const std::string& name = entry.words[0];
        const std::string original = entry.words.size() > 1 ? entry.words[1] : std::string();
        if (name.front() == '[') {
            header = name;
            inSection = true;
            general = name.size() == 9 && EqualNoCase(name, "[general]");
            return;
        }
        const bool option = IsOptionName(name);
        if (general && !option) {
            Log("Warning! " + name + "=" + ShownValue(name, original) + " encountered in [General] section of " + path
                + " file. Line ignored.");
            return;
        }
        if (!general && option) {
            Log("Warning! " + name + "=" + ShownValue(name, original) + " encountered in " + header + " section of "
                + path + " file. Line ignored.");
            return;
        }
        if (!inSection)
            return;
        std::string value = original;
        std::string storage;
        if (!ResolveValue(value, storage)) {
            Log("Warning: couldn't read " + name + " from " + ShownValue(name, original));
        } else if (general) {
            SetOption(name, value, storage.empty() ? "<" + path : storage);
        } else {
            SetVariable(name, value);
        }
    });
    return true;
}

bool CUETool::ReadScriptFile(const std::string& path)
{
    scriptLines_.clear();
    const std::optional<std::string> text = ReadTextFile(path);
    if (!text) {
        Log("Warning: script file not found: " + path);
        return false;
    }
    ReadEntries(*text, ScannerConfig::ScriptFile(), [&](ScannedEntry& entry) {
        for (std::string& word : entry.words)
            ExpandVariables(word);
        scriptLines_.push_back(std::move(entry.words));
    });
    return true;
}

void CUETool::ExpandFolderVariable(std::string& word) const
{
    size_t open = word.find('%');
    size_t close = open == std::string::npos ? open : word.find('%', open + 1);
    if (close == std::string::npos) {
        open = word.find('{');
        close = open == std::string::npos ? open : word.find('}', open + 1);
    }
    if (close == std::string::npos)
        return;
    const std::string value = GetVariable(word.substr(open + 1, close - open - 1));
    if (!value.empty())
        word.replace(open, close - open + 1, value + "/");
}

void CUETool::ExpandVariables(std::string& word) const
{
    ExpandFolderVariable(word);
    for (int substitutions = 0;; ++substitutions) {
        const size_t open = word.find('%');
        const size_t close = open == std::string::npos ? open : word.find('%', open + 1);
        if (close == std::string::npos)
            return;
        if (substitutions == kMaxSubstitutions) {
            Log("Warning: too many variable substitutions, stopped at: " + word.substr(0, 256));
            return;
        }
        const std::string name = word.substr(open + 1, close - open - 1);
        word.replace(open, close - open + 1, name.empty() ? std::string("%") : GetVariable(name));
    }
}

}  // namespace UpdateEngine
