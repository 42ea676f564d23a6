#include "ovraux/updater/engine/EngineError.h"
#include "ovraux/updater/engine/Scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace UpdateEngine {
namespace {

enum class Grammar { Variables, Script, CommandLine };

ScannerConfig ConfigOf(Grammar grammar)
{
    switch (grammar) {
    case Grammar::Variables:
        return ScannerConfig::VariablesFile();
    case Grammar::Script:
        return ScannerConfig::ScriptFile();
    case Grammar::CommandLine:
        return ScannerConfig::CommandLine();
    }
    return {};
}

// One entry written as its words, with "-" in front for an option and "=" behind a pair's name.
std::string Show(const ScannedEntry& entry)
{
    std::string text = entry.option ? "-" : "";
    for (size_t i = 0; i < entry.words.size(); ++i) {
        text += (i ? "|" : "") + entry.words[i] + (i == 0 && entry.pair ? "=" : "");
    }
    return text;
}

std::vector<std::string> Scan(Grammar grammar, const std::string& text)
{
    CUEScanner scanner;
    scanner.Configure(ConfigOf(grammar));
    scanner.SetText(text);
    std::vector<std::string> entries;
    ScannedEntry entry;
    while (scanner.Next(entry))
        entries.push_back(Show(entry));
    return entries;
}

struct ScanCase {
    const char* what;
    Grammar grammar;
    std::string text;
    std::vector<std::string> entries;
};

TEST(ScannerTest, EntriesOfTheThreeGrammars)
{
    const std::vector<ScanCase> cases {
        // Variables files: lines, comments with either marker, quotes, blanks trimmed.
        {"pairs on lines of any end", Grammar::Variables, "a=1\r\nb = 2 \nc=3", {"a=|1", "b=|2", "c=|3"}},
        {"comment markers", Grammar::Variables, "; one\n// two\n  ;three\nx=1", {"x=|1"}},
        {"a marker later in the line stays", Grammar::Variables, "x=1 ; not a comment", {"x=|1 ; not a comment"}},
        {"quoted value keeps blanks and quotes go", Grammar::Variables, "x=\"  a b \"", {"x=|a b"}},
        {"apostrophes quote too", Grammar::Variables, "x='it \"is\"'", {"x=|it \"is\""}},
        {"a quote spans a line end", Grammar::Variables, "x=\"a\nb\"\ny=2", {"x=|a\nb", "y=|2"}},
        {"only the first separator splits", Grammar::Variables, "x=a=b", {"x=|a=b"}},
        {"a separator inside quotes does not", Grammar::Variables, "\"a=b\"=c", {"a=b=|c"}},
        {"a header is a word", Grammar::Variables, "[general]\n", {"[general]"}},
        {"empty value", Grammar::Variables, "x=", {"x="}},
        {"no name", Grammar::Variables, "=value\nx=1", {"x=|1"}},
        {"no prefixes in files", Grammar::Variables, "-x=1", {"-x=|1"}},
        // Script files: words split at blanks, the pair separator still ends the first word.
        {"script words", Grammar::Script, "copy  a.bin   %TargetDir%b.bin\r\n", {"copy|a.bin|%TargetDir%b.bin"}},
        {"script quotes", Grammar::Script, "exec \"my prog\" 'x y' wait", {"exec|my prog|x y|wait"}},
        {"script comments", Grammar::Script, ";c\n//c\ndelete f", {"delete|f"}},
        {"script line with a separator", Grammar::Script, "exec p --a=1 2", {"exec p --a=|1|2"}},
        // Command lines: entries end at blanks; "/" and "-" mark options.
        {"verb and options", Grammar::CommandLine, "update -ProductName=\"Ulmara Devive\" /x=1",
            {"update", "-ProductName=|Ulmara Devive", "-x=|1"}},
        {"blanks in a row", Grammar::CommandLine, "  check   -a=b  ", {"check", "-a=|b"}},
        {"only the first prefix goes", Grammar::CommandLine, "--x=1 -/y", {"--x=|1", "-/y"}},
        {"quoted entry is no option", Grammar::CommandLine, "\"-x=1 2\"", {"-x=1 2"}},
        {"variables file names", Grammar::CommandLine, "@vars.ini -@more.ini", {"@vars.ini", "-@more.ini"}},
        {"no comments on a command line", Grammar::CommandLine, ";x //y", {";x", "-/y"}},
        {"empty text", Grammar::CommandLine, "", {}},
    };
    for (const ScanCase& c : cases) {
        EXPECT_EQ(Scan(c.grammar, c.text), c.entries) << c.what;
    }
}

TEST(ScannerTest, AnEntryWithoutEndIsAnError)
{
    for (const auto& [grammar, text] :
        std::vector<std::pair<Grammar, std::string>> {{Grammar::Variables, "x=1\ny=\"open"},
            {Grammar::Script, "exec 'prog"}, {Grammar::CommandLine, "update -proxy_pass=\"a b"}}) {
        CUEScanner scanner;
        scanner.Configure(ConfigOf(grammar));
        scanner.SetText(text);
        ScannedEntry entry;
        try {
            while (scanner.Next(entry)) { }
            ADD_FAILURE() << "no error for " << text;
        } catch (const engine_error& e) {
            EXPECT_STREQ(e.what(), "unexpected end of file") << text;
        }
    }
}

}  // namespace
}  // namespace UpdateEngine
