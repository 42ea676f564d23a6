// The scanner shared by the engine's three text grammars: command line, variables files and
// script files. It walks a text entry by entry; each entry is a list of words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace UpdateEngine {

struct ScannerConfig {
    std::string lineSeparators;  // an entry ends at one of these outside quotes
    std::string wordSeparators;  // split the words after the pair separator
    std::vector<std::string> commentMarkers;  // an entry beginning with one yields nothing
    std::string quotes;  // text between two equal ones is one word
    std::string optionPrefixes;  // removed from an entry's start; marks an option
    char pairSeparator = '=';  // ends the entry's first word

    static ScannerConfig VariablesFile();
    static ScannerConfig ScriptFile();
    static ScannerConfig CommandLine();
};

struct ScannedEntry {
    bool option = false;  // began with an option prefix
    bool pair = false;  // held the pair separator
    std::vector<std::string> words;
};

class CUEScanner {
public:
    void Configure(const ScannerConfig& config) { config_ = config; }
    void SetText(std::string text);
    void Clear() { SetText(std::string()); }

    // The next entry that has words; false at the end of the text. An entry whose quote is
    // never closed throws engine_error("unexpected end of file").
    bool Next(ScannedEntry& entry);

private:
    bool Parse(std::string_view text, ScannedEntry& entry) const;
    std::vector<std::string> SplitWords(std::string_view text, std::string_view separators) const;
    bool IsQuote(char c) const { return config_.quotes.find(c) != std::string::npos; }

    ScannerConfig config_;
    std::string text_;
    size_t pos_ = 0;
};

// Where the entry that begins at `pos` ends: the first of `separators` outside quotes, or the
// text's end; `unclosed` tells whether a quote was still open there.
size_t FindEntryEnd(
    std::string_view text, size_t pos, std::string_view separators, std::string_view quotes, bool& unclosed);

// The text without blanks (spaces and tabs) at either end.
std::string TrimBlanks(std::string_view text);

}  // namespace UpdateEngine
