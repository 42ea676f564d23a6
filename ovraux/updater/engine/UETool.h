// The engine's tool object: its option and variable stores, the command line, variables files
// and script files it reads, the storages values come from and go back to, and the
// substitution of variables inside words.
#pragma once

#include "ovraux/updater/engine/Scanner.h"
#include "ovraux/updater/engine/Storages.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace AuxNet {
class CProxySession;
}

namespace UpdateEngine {

class CLogNotifications;
struct AnswerLine;

// What the engine hands the request sender before the first request.
struct RequestSettings {
    std::string userAgent = "Updater";
    bool noAuthDialog = false;
    bool proxyUse = false, proxyAuth = false;
    std::string proxyHost, proxyUser, proxyPass;
    int proxyPort = 0;
    bool useSsl = false, sslFallback = false, encryption = false;
};

// Orders names without regard to ASCII case.
struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

class CUETool {
public:
    struct Option {
        std::vector<std::string> values;  // one, except for the repeatable options
        std::string storage;  // where the value came from and goes back to
    };
    using VariableMap = std::map<std::string, std::string, NoCaseLess>;
    using ScriptLine = std::vector<std::string>;

    // A variable that holds its own reference would expand without end: expansion stops here.
    static constexpr int kMaxSubstitutions = 64;
    // A storage whose value names a further storage is followed this many times at most.
    static constexpr int kMaxStorageHops = 16;
    // Variables and script files larger than this are not read.
    static constexpr size_t kMaxTextFileBytes = 16u << 20;

    CUETool();
    ~CUETool();
    CUETool(const CUETool&) = delete;
    CUETool& operator=(const CUETool&) = delete;

    // Empties every store and takes the option names, the verbs and the options that may hold
    // several values. The storage policy becomes the product's.
    void Reset(
        std::vector<std::string> optionNames, std::vector<std::string> verbs, std::vector<std::string> repeatable);
    void SetStoragePolicy(StoragePolicy policy) { policy_ = std::move(policy); }
    void SetBaseFolder(std::string folder) { baseFolder_ = std::move(folder); }
    const std::string& BaseFolder() const { return baseFolder_; }
    void SetLogSink(CLogNotifications* sink) { log_ = sink; }
    void Log(const std::string& text) const;

    // The option's spelling in the table, or empty when `name` names no option.
    std::string OptionName(const std::string& name) const;
    bool IsOptionName(const std::string& name) const { return !OptionName(name).empty(); }
    void SetOption(const std::string& name, const std::string& value, const std::string& storage);
    // Forgets every value of the option.
    void ClearOption(const std::string& name) { options_.erase(name); }
    // The option's first value; empty when it has none.
    std::string GetOption(const std::string& name) const;
    std::vector<std::string> GetOptionValues(const std::string& name) const;
    std::string GetOptionStorage(const std::string& name) const;
    const std::vector<std::string>& OptionNames() const { return optionNames_; }

    void SetVariable(const std::string& name, const std::string& value);
    std::string GetVariable(const std::string& name) const;
    const VariableMap& Variables() const { return variables_; }

    // The verb the command line chose (at most one).
    const std::vector<std::string>& ChosenVerbs() const { return chosenVerbs_; }
    const std::vector<ScriptLine>& ScriptLines() const { return scriptLines_; }

    void ParseCommandLine(const std::string& commandLine);
    // False when the file cannot be opened.
    bool ReadVariablesFile(const std::string& path);
    bool ReadScriptFile(const std::string& path);

    void ExpandVariables(std::string& word) const;
    void ExpandFolderVariable(std::string& word) const;

    // Follows "@" and "#" values to what they hold; `storage` gets the last storage read (it
    // stays as it was for a plain value). False when a storage cannot be read.
    bool ResolveValue(std::string& value, std::string& storage) const;
    // "@" values: the first line of the file. On failure `result` is the path, or "file error."
    // for an empty line.
    bool ReadFileValue(const std::string& value, std::string& result, std::string& storage) const;
    // "#" values: a string or number value, from HKLM and then HKCU when no root is named.
    bool ReadRegistryValue(const std::string& value, std::string& result, std::string& storage) const;

    void WriteFileStorage(const std::string& storage, const std::string& value) const;
    void WriteRegistryStorage(const std::string& storage, const std::string& value) const;
    void WriteVariablesFileStorage(const std::string& storage, const std::string& name, const std::string& value) const;

    // The request sender. The session takes the run's user agent and proxy (stored as the
    // product's proxy, or direct); with TLS asked for, "http://" URLs are opened as "https://".
    void ConfigureSession(const RequestSettings& settings);
    bool SessionConfigured() const { return session_ != nullptr; }

    // What reading a URL sees: the answer's status once its headers are in, then its body
    // block by block; either returning false ends the transfer.
    struct UrlSink {
        std::function<bool(long status)> answered;
        std::function<bool(const char* data, std::size_t size)> body;
    };
    struct UrlResult {
        bool answered = false;  // an answer came (no answer: the URL could not be opened)
        long status = 0;
        bool complete = false;  // the transfer ran to its end without being ended by the sink
        std::string error;
    };
    // One GET of `url`, with "Range: bytes=N-" when `startOffset` is not 0; once `stop` is set
    // the transfer ends. A URL that is not http or https ends the run (-9).
    UrlResult OpenUrl(const std::string& url, std::uint64_t startOffset, const UrlSink& sink,
        const std::atomic<bool>* stop = nullptr);
    // Asks the server: the answer, up to its first kAnswerBytes, is parsed into Response().
    // False when no answer with status 200 came; in strict mode that ends the run (-11).
    // A set `stop` ends the request at once.
    bool SendRequest(const std::string& url, bool strict, const std::atomic<bool>* stop = nullptr);
    const std::vector<AnswerLine>& Response() const { return *response_; }
    const std::string& ResponseText() const { return responseText_; }

private:
    // A relative path taken in the base folder.
    std::string InBaseFolder(const std::string& path) const;
    std::string FindVariablesFile(const std::string& name);
    void ReadEntries(
        const std::string& text, const ScannerConfig& config, const std::function<void(ScannedEntry&)>& each);

    std::vector<std::string> optionNames_;
    std::vector<std::string> verbs_;
    std::vector<std::string> repeatable_;
    std::map<std::string, Option, NoCaseLess> options_;
    VariableMap variables_;
    std::vector<std::string> chosenVerbs_;
    std::vector<ScriptLine> scriptLines_;
    std::string baseFolder_;
    StoragePolicy policy_;
    CLogNotifications* log_ = nullptr;
    CUEScanner scanner_;
    std::unique_ptr<AuxNet::CProxySession> session_;
    bool useSsl_ = false;
    // The time and rate bounds of every request, read when the session is configured.
    struct RequestBounds {
        long totalSeconds = 3600;
        std::int64_t minMeanBytesPerSecond = 1024;
        long rateGraceSeconds = 30;
    } bounds_;
    std::unique_ptr<std::vector<AnswerLine>> response_;
    std::string responseText_;
};

// The value as it may be shown: the proxy password masked, every character a "*".
std::string ShownValue(const std::string& name, const std::string& value);
// Where the password begins in a command-line entry that holds a proxy password item
// ("-proxy_pass" or "/proxy_pass", any case, after a quote or not, followed by "=", ":", a quote
// or the entry's end): after the "=" or ":", or the entry's size when nothing follows the name;
// npos for any other entry.
std::size_t ProxyPasswordStart(std::string_view entry);
// The word as it may be logged: the password of a proxy password item masked.
std::string ShownWord(const std::string& word);

}  // namespace UpdateEngine
