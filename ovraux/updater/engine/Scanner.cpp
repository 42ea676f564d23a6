#include "ovraux/updater/engine/Scanner.h"

#include "ovraux/updater/engine/EngineError.h"

namespace UpdateEngine {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string TrimBlanks(std::string_view text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

size_t FindEntryEnd(
    std::string_view text, size_t pos, std::string_view separators, std::string_view quotes, bool& unclosed)
{
    char quote = 0;
    size_t end = pos;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (quotes.find(c) != std::string_view::npos) {
            quote = c;
        } else if (separators.find(c) != std::string_view::npos) {
            break;
        }
    }
    unclosed = quote != 0;
    return end;
}

ScannerConfig ScannerConfig::VariablesFile() { return {"\r\n", "", {"//", ";"}, "\"'", "", '='}; }
ScannerConfig ScannerConfig::ScriptFile() { return {"\r\n", " ", {";", "//"}, "'\"", "", '='}; }
ScannerConfig ScannerConfig::CommandLine() { return {" ", "", {}, "\"'", "/-", '='}; }

void CUEScanner::SetText(std::string text)
{
    text_ = std::move(text);
    pos_ = 0;
}

bool CUEScanner::Next(ScannedEntry& entry)
{
    while (pos_ < text_.size()) {
        bool unclosed = false;
        const size_t end = FindEntryEnd(text_, pos_, config_.lineSeparators, config_.quotes, unclosed);
        if (unclosed)
            throw engine_error("unexpected end of file");
        const std::string_view text = std::string_view(text_).substr(pos_, end - pos_);
        pos_ = end + 1;
        if (Parse(text, entry))
            return true;
    }
    return false;
}

bool CUEScanner::Parse(std::string_view text, ScannedEntry& entry) const
{
    entry = ScannedEntry();
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    for (const std::string& marker : config_.commentMarkers) {
        if (text.substr(0, marker.size()) == marker)
            return false;
    }
    if (config_.optionPrefixes.find(text.front()) != std::string::npos) {
        entry.option = true;
        text.remove_prefix(1);
    }

    size_t pair = std::string_view::npos;
    char quote = 0;
    for (size_t i = 0; i < text.size() && config_.pairSeparator; ++i) {
        if (quote) {
            if (text[i] == quote)
                quote = 0;
        } else if (IsQuote(text[i])) {
            quote = text[i];
        } else if (text[i] == config_.pairSeparator) {
            pair = i;
            break;
        }
    }
    if (pair == std::string_view::npos) {
        entry.words = SplitWords(text, config_.wordSeparators);
    } else {
        entry.pair = true;
        std::string name;
        for (const std::string& piece : SplitWords(text.substr(0, pair), ""))
            name += piece;
        if (name.empty())
            return false;  // "=value": nothing to name
        entry.words.push_back(std::move(name));
        for (std::string& word : SplitWords(text.substr(pair + 1), config_.wordSeparators)) {
            entry.words.push_back(std::move(word));
        }
    }
    return !entry.words.empty();
}

std::vector<std::string> CUEScanner::SplitWords(std::string_view text, std::string_view separators) const
{
    std::vector<std::string> words;
    std::string current;
    auto flush = [&] {
        std::string word = TrimBlanks(current);
        if (!word.empty())
            words.push_back(std::move(word));
        current.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsQuote(c)) {
            flush();
            const size_t close = text.find(c, i + 1);  // Next() saw every quote closed
            current = text.substr(i + 1, (close == std::string_view::npos ? text.size() : close) - i - 1);
            flush();
            i = close == std::string_view::npos ? text.size() : close;
        } else if (separators.find(c) != std::string_view::npos) {
            flush();
        } else {
            current.push_back(c);
        }
    }
    flush();
    return words;
}

}  // namespace UpdateEngine
