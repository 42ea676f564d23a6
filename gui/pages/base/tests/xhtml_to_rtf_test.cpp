// XHTML fragments to RTF: line ends, breaks, the subset's runs and links, escaping, the
// character set by language, "" for what is not well-formed, and the RTF read back by the rich
// edit with its runs and links.
#include <gtest/gtest.h>

#include <thread>

#include "gui/controls/XhtmlToRtf.h"
#include "platform/ui/controls/richedit.h"
#include "platform/ui/driver.h"

namespace {

// Cuts off the fixed header and the closing brace, leaving the converted body. The header has
// character set 0 and no colour table, so this suits only such output. Anything else comes back
// inside a marker text, which makes the comparison fail and shows the whole RTF.
std::string Body(const std::string& rtf)
{
    const std::string head = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset0 Tahoma;}}\\f0\\fs16 ";
    if (rtf.rfind(head, 0) != 0 || rtf.empty() || rtf.back() != '}')
        return "<no rtf: " + rtf + ">";
    return rtf.substr(head.size(), rtf.size() - head.size() - 1);
}

TEST(XhtmlToRtf, TheSubsetBecomesRtf)
{
    struct Case {
        const char* fragment;
        const char* body;
    };
    // RTF gives font sizes in half points, so size 10 becomes \fs20. A colour name adds no control
    // word, but its group stays. The empty fragment must still yield header and brace: for an RTF
    // of "" Body would return its marker and not "".
    const Case cases[] = {
        {"plain", "plain"},
        {"a\r\nb\nc", "a\\line b\\line c"},
        {"a\r\n\r\nb", "a\\line \\line b"},
        {"one<br>two<br/>three", "one\\line two\\line three"},
        {"<p>first</p><p>second</p>", "first\\par second\\par "},
        {"<b>B</b><i>I</i><u>U</u>", "{\\b B}{\\i I}{\\ul U}"},
        {"<b>bold <i>both</i></b>", "{\\b bold {\\i both}}"},
        {"<font size=\"10\">big</font>", "{\\fs20 big}"},
        {"<font color=\"red\">as is</font>", "{as is}"},
        {"see <a href=\"https://example.org/a\">here</a>",
            "see {\\field{\\*\\fldinst{HYPERLINK \"https://example.org/a\"}}{\\fldrslt{\\ul here}}}"},
        // RTF's own characters in the text and in an address are escaped.
        {"{x} \\ y", "\\{x\\} \\\\ y"},
        {"<a href=\"a{b}\">t</a>", "{\\field{\\*\\fldinst{HYPERLINK \"a\\{b\\}\"}}{\\fldrslt{\\ul t}}}"},
        {"&amp; &lt;", "& <"},
        {"<span>kept</span>", "kept"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Body(XhtmlToRtf(c.fragment, 1033)), c.body) << c.fragment;
}

TEST(XhtmlToRtf, FontColoursGoIntoOneColourTableInTheOrderOfFirstUse)
{
    const std::string rtf = XhtmlToRtf("<font color=\"E16A00\">a</font><font color=\"#0b9a01\">b</font>"
                                       "<font color=\"e16a00\">c</font><font color=\"12345\">d</font>",
        1033);
    // The lone semicolon that opens the table is entry 0, the default colour, so the first real
    // colour is \cf1. E16A00 splits into E1, 6A and 00, that is 225, 106 and 0. Its lower-case
    // form finds the same entry, so a and c share \cf1.
    EXPECT_EQ(rtf,
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset0 Tahoma;}}{\\colortbl ;\\red225\\green106\\blue0;"
        "\\red11\\green154\\blue1;}\\f0\\fs16 {\\cf1 a}{\\cf2 b}{\\cf1 c}{d}}")
        << "a colour that is not six hexadecimal digits is left out";
}

TEST(XhtmlToRtf, WhatIsNotWellFormedGivesNothing)
{
    // The cases cover a tag left open, crossed tags, a bare less-than sign, an end tag without a
    // start, an unknown entity, and an entity declared by the fragment's own DOCTYPE. Nothing
    // converted before the error is returned.
    for (const char* bad : {"<b>unclosed", "<b><i>crossed</b></i>", "a < b", "</body><x>", "&undefined;",
             "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>&e;"})
        EXPECT_EQ(XhtmlToRtf(bad, 1033), "") << bad;
}

TEST(XhtmlToRtf, TheCharacterSetFollowsTheLanguage)
{
    struct Case {
        unsigned language;
        const char* charset;
    };
    // The space after each number is part of the search, so a longer number that begins with the
    // same digit does not match.
    for (const Case c : {Case {1049, "\\fcharset3 "}, Case {1033, "\\fcharset0 "}, Case {1031, "\\fcharset0 "}}) {
        const std::string rtf = XhtmlToRtf("x", c.language);
        EXPECT_NE(rtf.find(c.charset), std::string::npos) << c.language << ": " << rtf;
    }
    // The one-argument form takes the calling thread's language; another thread keeps its own.
    SetThreadLanguage(1049);
    EXPECT_NE(XhtmlToRtf("x").find("\\fcharset3 "), std::string::npos);
    std::string other;
    // Never sets a language, so it must get the default although the main thread is at 1049. The
    // join before the check makes reading the result free of a race.
    std::thread t([&] { other = XhtmlToRtf("x"); });
    t.join();
    EXPECT_NE(other.find("\\fcharset0 "), std::string::npos);
    // Puts the language back, since later tests may run on this same thread.
    SetThreadLanguage(1033);
}

std::string Range(HWND e, LONG from, LONG to)
{
    // Up to four UTF-8 bytes for each character and one for the terminator. The caller must pass
    // from no greater than to.
    std::string buffer(static_cast<std::size_t>(to - from) * 4 + 1, '\0');
    TEXTRANGE tr;
    tr.chrg = {from, to};
    tr.lpstrText = buffer.data();
    ::SendMessage(e, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr));
    return buffer.c_str();
}

// Works by selecting the one character at the position, so it moves the control's selection.
// Effects other than these four are masked out, and the expected values can be compared exactly.
DWORD EffectsAt(HWND e, LONG at)
{
    ::SendMessage(e, EM_SETSEL, static_cast<WPARAM>(at), at + 1);
    CHARFORMAT2 f;
    ::SendMessage(e, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
    return f.dwEffects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_LINK);
}

TEST(XhtmlToRtf, TheRichEditKeepsTheRunsBreaksAndLinks)
{
    ui::testing::Driver driver;
    HWND e = ::CreateWindowEx(0, RICHEDIT_CLASS, "", WS_POPUP | ES_MULTILINE | ES_READONLY, 0, 0, 400, 200, nullptr,
        nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    const std::string rtf = XhtmlToRtf(
        "plain <b>bold</b> <i>it</i> <u>under</u>\nnext <a href=\"https://example.org/k\">link</a> {end}", 1033);
    ASSERT_FALSE(rtf.empty());
    ASSERT_TRUE(StreamRtfInto(e, rtf));
    //                       0         1         2         3
    //                       0123456789012345678901234567890123456
    const std::string text = "plain bold it under\vnext link {end}";
    EXPECT_EQ(Range(e, 0, static_cast<LONG>(text.size())), text);
    struct Case {
        LONG at;
        DWORD effects;
    };
    const Case cases[] = {
        {0, 0},
        {6, CFE_BOLD},
        {9, CFE_BOLD},
        {10, 0},
        {11, CFE_ITALIC},
        {14, CFE_UNDERLINE},
        {20, 0},
        {25, CFE_LINK | CFE_UNDERLINE},
        {28, CFE_LINK | CFE_UNDERLINE},
        {30, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EffectsAt(e, c.at), c.effects)
            << "at " << c.at << " '" << text[static_cast<std::size_t>(c.at)] << "'";
    // The link keeps its address: streamed out again, the field names it.
    std::string out;
    EDITSTREAM es;
    es.dwCookie = reinterpret_cast<DWORD_PTR>(&out);
    // The control may deliver its output in several pieces, so each is appended. Returning 0 lets
    // the stream go on, and done tells it how much was taken. The lambda captures nothing, as a
    // plain function pointer requires, and finds the string through the cookie.
    es.pfnCallback = [](DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) -> DWORD {
        reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<const char*>(buffer), size);
        *done = size;
        return 0;
    };
    ::SendMessage(e, EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&es));
    EXPECT_NE(out.find("HYPERLINK \"https://example.org/k\""), std::string::npos) << out;

    // Nothing converted, nothing shown; another window is no rich edit.
    ASSERT_TRUE(StreamRtfInto(e, XhtmlToRtf("<b>unclosed", 1033)));
    // The control held the earlier text, so streaming "" succeeded and also emptied it.
    EXPECT_EQ(::GetWindowTextLength(e), 0);
    HWND plain = ::CreateWindowEx(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(StreamRtfInto(plain, rtf));
    ::DestroyWindow(plain);
    ::DestroyWindow(e);
}

}  // namespace
