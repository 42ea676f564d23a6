// XHTML fragments to RTF: line ends, breaks, the subset's runs and links, escaping, the
// character set by language, and "" for what is not well-formed.
#include <gtest/gtest.h>

#include <thread>

#include "gui/controls/XhtmlToRtf.h"

namespace {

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

TEST(XhtmlToRtf, WhatIsNotWellFormedGivesNothing)
{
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
    for (const Case c : {Case {1049, "\\fcharset3 "}, Case {1033, "\\fcharset0 "}, Case {1031, "\\fcharset0 "}}) {
        const std::string rtf = XhtmlToRtf("x", c.language);
        EXPECT_NE(rtf.find(c.charset), std::string::npos) << c.language << ": " << rtf;
    }
    // The one-argument form takes the calling thread's language; another thread keeps its own.
    SetThreadLanguage(1049);
    EXPECT_NE(XhtmlToRtf("x").find("\\fcharset3 "), std::string::npos);
    std::string other;
    std::thread t([&] { other = XhtmlToRtf("x"); });
    t.join();
    EXPECT_NE(other.find("\\fcharset0 "), std::string::npos);
    SetThreadLanguage(1033);
}

}  // namespace
