// Rich edits: RTF streamed in and out keeps runs, links, paragraphs and Unicode text; links
// answer the mouse through EN_LINK and the message filter can take clicks away; text streams,
// limits, formats and the clipboard; malformed RTF leaves a consistent control.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/clipboard.h"
#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;

// Feeds rich edit controls RTF and plain text through stream callbacks and compares the text,
// formats and links that come out. The helpers keep the stream data on the stack and pass its
// address as the cookie, which works because SendMessage returns only after the last callback. The
// format helpers read a character by selecting it, so they move the caret and disturb any
// selection a test has made. Many checks stream one control's output into a second one and expect
// both to agree.
struct Source {
    std::string data;
    std::size_t at = 0;
    std::size_t chunk = 4096;
    static DWORD Read(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done)
    {
        auto* s = reinterpret_cast<Source*>(cookie);
        const std::size_t n = std::min({static_cast<std::size_t>(size), s->data.size() - s->at, s->chunk});
        std::memcpy(buffer, s->data.data() + s->at, n);
        s->at += n;
        *done = static_cast<LONG>(n);
        return 0;
    }
    static DWORD Write(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done)
    {
        auto* s = reinterpret_cast<Source*>(cookie);
        s->data.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
        *done = size;
        return 0;
    }
};

// Returns the control's own answer, the number of characters taken in. A caller that needs the
// error code passes out and gets the stream record as the control left it.
LRESULT StreamIn(HWND e, const std::string& data, UINT format = SF_RTF, EDITSTREAM* out = nullptr)
{
    Source s {data};
    EDITSTREAM es;
    es.dwCookie = reinterpret_cast<DWORD_PTR>(&s);
    es.pfnCallback = &Source::Read;
    const LRESULT r = SendMessage(e, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&es));
    if (out)
        *out = es;
    return r;
}

// Collects all that the control writes, however many callbacks it uses.
std::string StreamOut(HWND e, UINT format = SF_RTF)
{
    Source s;
    EDITSTREAM es;
    es.dwCookie = reinterpret_cast<DWORD_PTR>(&s);
    es.pfnCallback = &Source::Write;
    SendMessage(e, EM_STREAMOUT, format, reinterpret_cast<LPARAM>(&es));
    return s.data;
}

// An end of -1 means up to the end of the text. Paragraph ends read as a single \r here, while the
// window text shows them as \r\n.
std::string Range(HWND e, LONG from = 0, LONG to = -1)
{
    // Four bytes for each counted character, the longest UTF-8 form, plus one for the terminator.
    std::string buffer(static_cast<std::size_t>(SendMessage(e, WM_GETTEXTLENGTH, 0, 0)) * 4 + 1, '\0');
    TEXTRANGE tr;
    tr.chrg = {from, to};
    tr.lpstrText = buffer.data();
    SendMessage(e, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr));
    // Going through c_str() cuts the padding off at the first NUL.
    return buffer.c_str();
}

CHARFORMAT2 FormatAt(HWND e, LONG at)
{
    // Exactly one character is selected, so its attributes cannot be mixed.
    SendMessage(e, EM_SETSEL, static_cast<WPARAM>(at), at + 1);
    CHARFORMAT2 f;
    // The message returns the mask of attributes that are uniform, and it is kept in the record
    // for the caller.
    f.dwMask = static_cast<DWORD>(SendMessage(e, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f)));
    return f;
}

PARAFORMAT2 ParaAt(HWND e, LONG at)
{
    // An empty selection is enough, since the paragraph around the caret is what counts.
    SendMessage(e, EM_SETSEL, static_cast<WPARAM>(at), at);
    PARAFORMAT2 p;
    SendMessage(e, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&p));
    return p;
}

// What one character looks like, as one comparable line.
std::string Describe(HWND e, LONG at)
{
    const CHARFORMAT2 f = FormatAt(e, at);
    const PARAFORMAT2 p = ParaAt(e, at);
    char line[200];
    // With automatic colour the stored colour has no meaning, so a fixed aaaaaa is printed and
    // cannot cause a false difference. The mask keeps the effects compared here: fx=40000001 is
    // bold with automatic colour, fx=2 is italic with a colour of its own.
    std::snprintf(line, sizeof line, "fx=%x h=%d c=%06x face=%s align=%d li=%d", f.dwEffects & 0x4000003F,
        static_cast<int>(f.yHeight), (f.dwEffects & CFE_AUTOCOLOR) ? 0xAAAAAA : f.crTextColor, f.szFaceName,
        p.wAlignment, static_cast<int>(p.dxStartIndent));
    return line;
}

class RichEdits : public uitest::ControlTest {
protected:
    // Two controls on one host get different ids, 7 by default and 8 for the second.
    HWND Make(Host& host, DWORD style = ES_MULTILINE, int id = 7)
    {
        HWND e = host.Add(RICHEDIT_CLASS, "", style, 10, 10, 300, 120, id);
        host.Take();
        return e;
    }
};

TEST_F(RichEdits, RtfStreamedInAndOutKeepsRunsLinksParagraphsAndUnicode)
{
    // The empty first entry of the colour table is the automatic colour, so \cf1 is red and \cf2
    // is blue. Font 1 has a Cyrillic character set, which changes how its \' bytes are read.
    const std::string header
        = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Tahoma;}{\\f1\\fcharset204 Arial;}}"
          "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}";
    struct Row {
        const char* name;
        std::string rtf;
        // Expected in UTF-8, with \par as \r and \line as \v.
        std::string text;
        // Heights are in twips and \fs in half points, so \fs20 gives h=200. Colours print with
        // blue first, which makes red 0000ff.
        std::vector<std::pair<LONG, std::string>> chars;  // position, Describe()
        bool link = false;
        // A position inside the link text, looked at in the second control.
        LONG linkAt = 0;
    } rows[] = {
        {"runs", header + "\\f0\\fs20 plain {\\b bold} {\\i\\cf1 red} {\\ul under}\\ulnone  end}",
            "plain bold red under end",
            {{0, "fx=40000000 h=200 c=aaaaaa face=Tahoma align=1 li=0"},
                {6, "fx=40000001 h=200 c=aaaaaa face=Tahoma align=1 li=0"},
                {11, "fx=2 h=200 c=0000ff face=Tahoma align=1 li=0"},
                {15, "fx=40000004 h=200 c=aaaaaa face=Tahoma align=1 li=0"},
                {21, "fx=40000000 h=200 c=aaaaaa face=Tahoma align=1 li=0"}}},
        {"link field",
            header + "see {\\field{\\*\\fldinst{HYPERLINK \"https://example.org/x\"}}{\\fldrslt{\\cf2 here}}} ok}",
            "see here ok", {{4, "fx=20 h=160 c=ff0000 face=Tahoma align=1 li=0"}}, true, 5},
        {"unicode and code pages",
            header + "\\uc1 \\u1055?\\u-3913?x{\\f1 \\'c4\\'e0} \\'e9 \\u-10179?\\u-8704?\\uc0\\u915 y}",
            "\xD0\x9F\xEF\x82\xB7x\xD0\x94\xD0\xB0 \xC3\xA9 \xF0\x9F\x98\x80\xCE\x93y", {}},
        {"paragraphs", header + "\\pard\\qc one\\par\\pard\\li720 two\\line three\\par four}", "one\rtwo\vthree\rfour",
            {{0, "fx=40000000 h=160 c=aaaaaa face=Tahoma align=3 li=0"},
                {4, "fx=40000000 h=160 c=aaaaaa face=Tahoma align=1 li=720"},
                {14, "fx=40000000 h=160 c=aaaaaa face=Tahoma align=1 li=720"}}},
        {"skipped destinations",
            header
                + "{\\*\\generator Writer;}{\\stylesheet{\\s1 Heading;}}{\\*\\unknown {nested} "
                  "text}a\\~b{\\info{\\title T}}c}",
            "a\xC2\xA0"
            "bc",
            {}},
        {"escapes", header + "\\{x\\}\\\\ \\tab y}", "{x}\\ \ty", {}},
    };
    // Each row gets a new host, so no format is carried over from the row before.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Host host;
        HWND a = Make(host);
        HWND b = Make(host, ES_MULTILINE, 8);
        StreamIn(a, row.rtf);
        EXPECT_EQ(Range(a), row.text);
        for (const auto& [at, expected] : row.chars)
            EXPECT_EQ(Describe(a, at), expected) << "at " << at;
        // Streamed out and in again: the same text and the same look, character by character.
        StreamIn(b, StreamOut(a));
        EXPECT_EQ(Range(b), row.text);
        // This size counts bytes and \r\n pairs, so it can run past the last character. That does
        // no harm, as both controls are asked for the same positions.
        const LONG length = static_cast<LONG>(uitest::TextOf(a).size());
        for (LONG i = 0; i < length && i < 40; ++i)
            EXPECT_EQ(Describe(b, i), Describe(a, i)) << "at " << i;
        if (row.link) {
            EXPECT_TRUE(FormatAt(b, row.linkAt).dwEffects & CFE_LINK);
            // The target is not part of the visible text, so only the written RTF can show that it
            // survived.
            EXPECT_NE(StreamOut(b).find("HYPERLINK \"https://example.org/x\""), std::string::npos);
        }
    }
}

TEST_F(RichEdits, AClickOnALinkSendsEnLinkAndTheFilterCanTakeClicksAway)
{
    Host host;
    HWND e = Make(host, ES_MULTILINE | ES_READONLY);
    // The text becomes "go there now", with the link on positions 3 to 8, the end exclusive.
    StreamIn(e, "{\\rtf1 go {\\field{\\*\\fldinst HYPERLINK \"a\"}{\\fldrslt there}} now}");
    // Without these bits in the event mask the control sends neither EN_LINK nor EN_MSGFILTER.
    SendMessage(e, EM_SETEVENTMASK, 0, ENM_LINK | ENM_MOUSEEVENTS);
    std::vector<UINT> links, filtered;
    std::vector<CHARRANGE> ranges;
    // Captured by reference, so the test can switch the filter on between two clicks.
    bool takeDowns = false;
    host.handler = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT* r) {
        if (msg != WM_NOTIFY)
            return false;
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr->code == EN_LINK) {
            const auto* l = reinterpret_cast<const ENLINK*>(lParam);
            links.push_back(l->msg);
            ranges.push_back(l->chrg);
        } else if (hdr->code == EN_MSGFILTER) {
            const auto* f = reinterpret_cast<const MSGFILTER*>(lParam);
            // Every filtered message is noted, but only a button press gets a non-zero answer,
            // which tells the control to ignore it.
            filtered.push_back(f->msg);
            *r = takeDowns && f->msg == WM_LBUTTONDOWN;
            return true;
        }
        *r = 0;
        return true;
    };
    POINTL at;
    // For a rich edit the point goes in wParam and the character index in lParam. Position 4 is
    // the second letter of the link.
    SendMessage(e, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), 4);
    // A few pixels inside the character, so that the click does not land on its edge.
    const POINT link = uitest::ScreenPoint(e, at.x + 3, at.y + 4);
    driver_.Click(link);
    EXPECT_NE(std::find(links.begin(), links.end(), static_cast<UINT>(WM_LBUTTONDOWN)), links.end());
    EXPECT_NE(std::find(links.begin(), links.end(), static_cast<UINT>(WM_LBUTTONUP)), links.end());
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.back().cpMin, 3);
    EXPECT_EQ(ranges.back().cpMax, 8);
    EXPECT_NE(std::find(filtered.begin(), filtered.end(), static_cast<UINT>(WM_LBUTTONDOWN)), filtered.end());

    // Not on the link: the filter still sees the click, EN_LINK does not.
    links.clear();
    // Position 0 belongs to "go", well before the link.
    SendMessage(e, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), 0);
    driver_.Click(uitest::ScreenPoint(e, at.x + 2, at.y + 4));
    EXPECT_TRUE(links.empty());

    // A filtered press neither reaches EN_LINK nor moves the selection.
    SendMessage(e, EM_SETSEL, 0, 0);
    takeDowns = true;
    links.clear();
    driver_.Click(link);
    // Only presses are counted, because the filter lets the release through and it may still be
    // reported.
    EXPECT_EQ(std::count(links.begin(), links.end(), static_cast<UINT>(WM_LBUTTONDOWN)), 0);
    // The start value 9 makes sure that the zeros below were really written by the control.
    DWORD s = 9, f = 9;
    SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&f));
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(f, 0u);
}

TEST_F(RichEdits, MalformedRtfNeverCrashesAndLeavesAConsistentControl)
{
    // Nested deeply enough that a reader calling itself for each brace would run out of stack.
    const std::string deep(100000, '{');
    // The rows cover input cut off at each stage, surplus braces, numbers too large for their
    // type, oversized tables and names, and lone surrogates. The last one gives its length of 16,
    // since the literal would otherwise end at the NUL.
    const std::string rows[] = {
        "",
        "{",
        "{\\rtf1",
        "{\\rtf1\\",
        "{\\rtf1\\'",
        "{\\rtf1\\'z",
        "{\\rtf1 a}}}}}} b",
        "{\\rtf1\\u-99999999999999999999 x\\uc99999999 yz}",
        "{\\rtf1\\fs-5 \\fs999999999999 \\f99999 \\cf77 \\li-2147483648 a}",
        "{\\rtf1{\\fonttbl{\\f0" + std::string(5000, 'A') + ";}}b}",
        "{\\rtf1{\\colortbl" + std::string(20000, ';') + "}\\cf19999 c}",
        "{\\rtf1" + deep + "x" + std::string(100000, '}') + "y}",
        "{\\rtf1\\" + std::string(10000, 'w') + "123456789012345678901234567890 z}",
        "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"unterminated}{\\fldrslt q}}}",
        "{\\rtf1\\ud800? \\udc00? \\ud800?}",
        std::string("{\\rtf1 nul\0byte}", 16),
    };
    for (const std::string& rtf : rows) {
        // Some rows are 200000 characters long, so only the start is put in the trace.
        SCOPED_TRACE(rtf.substr(0, 40));
        Host host;
        HWND e = Make(host);
        StreamIn(e, rtf);
        const std::string text = Range(e);
        // The bound is the default limit of 32767 characters at four bytes each.
        EXPECT_LE(text.size(), 32767u * 4);
        // Still a working control: a round trip and a paint.
        const std::string out = StreamOut(e);
        // rfind with position 0 looks only at the start, so this asks whether the output begins
        // with the RTF header.
        EXPECT_EQ(out.rfind("{\\rtf1", 0), 0u);
        HWND b = Make(host, ES_MULTILINE, 8);
        StreamIn(b, out);
        // Whatever text was made of the bad input has to survive writing and reading unchanged.
        EXPECT_EQ(Range(b), text);
        uitest::Print(e);
    }
}

TEST_F(RichEdits, StreamsHonourTheLimitAndTheCallbacksWord)
{
    Host host;
    HWND e = Make(host);
    // Plain text: LF and CR LF end paragraphs; SFF_SELECTION inserts at the selection.
    EXPECT_EQ(StreamIn(e, "one\ntwo\r\nthree", SF_TEXT), 13);
    // The count was 13 for 14 bytes of input, because \r\n becomes a single paragraph mark.
    EXPECT_EQ(Range(e), "one\rtwo\rthree");
    EXPECT_EQ(uitest::TextOf(e), "one\r\ntwo\r\nthree");
    SendMessage(e, EM_SETSEL, 3, 3);
    // SFF_SELECTION inserts at the caret after "one" and leaves the rest alone, where a plain
    // stream replaces the whole text.
    StreamIn(e, "{\\rtf1 {\\b !}}", SF_RTF | SFF_SELECTION);
    EXPECT_EQ(Range(e), "one!\rtwo\rthree");
    EXPECT_TRUE(FormatAt(e, 3).dwEffects & CFE_BOLD);
    EXPECT_EQ(StreamOut(e, SF_TEXT), "one!\r\ntwo\r\nthree");

    // The text limit cuts what is streamed in.
    SendMessage(e, EM_EXLIMITTEXT, 0, 5);
    // The old text does not count against the limit of 5, because the stream replaces it.
    EXPECT_EQ(StreamIn(e, "{\\rtf1 abcdefghij}"), 5);
    EXPECT_EQ(Range(e), "abcde");

    // A callback that claims more than the buffer holds stops the stream with an error.
    struct Liar {
        static DWORD Read(DWORD_PTR, LPBYTE buffer, LONG size, LONG* done)
        {
            // The buffer is filled exactly to its size, and only the count reported afterwards is
            // false.
            std::memset(buffer, 'x', static_cast<std::size_t>(size));
            *done = size + 100;
            return 0;
        }
    };
    // No cookie is set, since this callback does not look at it.
    EDITSTREAM es;
    es.pfnCallback = &Liar::Read;
    SendMessage(e, EM_STREAMIN, SF_TEXT, reinterpret_cast<LPARAM>(&es));
    // The error is reported in the stream record, so it is checked there and not in the return
    // value.
    EXPECT_NE(es.dwError, 0u);
    EXPECT_EQ(SendMessage(e, EM_STREAMIN, SF_TEXT, 0), 0);
    es.pfnCallback = nullptr;
    EXPECT_EQ(SendMessage(e, EM_STREAMIN, SF_TEXT, reinterpret_cast<LPARAM>(&es)), 0);
}

TEST_F(RichEdits, CharacterFormatsApplyToTheSelectionTheDefaultOrEverything)
{
    Host host;
    HWND e = Make(host);
    SetWindowText(e, "abcdef");
    CHARFORMAT2 bold;
    // Only the attributes named in the mask are applied, so face and size stay as they were.
    bold.dwMask = CFM_BOLD | CFM_COLOR;
    bold.dwEffects = CFE_BOLD;
    bold.crTextColor = RGB(0, 128, 0);
    SendMessage(e, EM_SETSEL, 1, 3);
    EXPECT_TRUE(SendMessage(e, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&bold)));
    // The selection from 1 to 3 covers characters 1 and 2, so 0 and 3 on either side must stay
    // plain.
    EXPECT_FALSE(FormatAt(e, 0).dwEffects & CFE_BOLD);
    EXPECT_TRUE(FormatAt(e, 1).dwEffects & CFE_BOLD);
    EXPECT_EQ(FormatAt(e, 2).crTextColor, RGB(0, 128, 0));
    EXPECT_FALSE(FormatAt(e, 3).dwEffects & CFE_BOLD);
    // A selection that mixes formats leaves the mixed attributes out of the mask.
    SendMessage(e, EM_SETSEL, 0, 3);
    CHARFORMAT2 mixed;
    const auto mask
        = static_cast<DWORD>(SendMessage(e, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&mixed)));
    // Character 0 is plain and 1 and 2 are bold and green, so weight and colour drop out while the
    // common face stays in.
    EXPECT_FALSE(mask & CFM_BOLD);
    EXPECT_FALSE(mask & CFM_COLOR);
    EXPECT_TRUE(mask & CFM_FACE);
    // Typing after a bold character continues bold; SCF_ALL reaches every character.
    SendMessage(e, EM_SETSEL, 3, 3);
    SetFocus(e);
    // No Shift is held, so the key X types a small x.
    driver_.Key('X');
    EXPECT_EQ(Range(e), "abcxdef");
    EXPECT_TRUE(FormatAt(e, 3).dwEffects & CFE_BOLD);
    // The shorter, older record is accepted as well as CHARFORMAT2.
    CHARFORMAT italic;
    italic.dwMask = CFM_ITALIC;
    italic.dwEffects = CFE_ITALIC;
    EXPECT_TRUE(SendMessage(e, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&italic)));
    for (LONG i = 0; i < 7; ++i)
        EXPECT_TRUE(FormatAt(e, i).dwEffects & CFE_ITALIC) << i;
    // A record of neither size is refused.
    CHARFORMAT bad;
    // The size field tells the control which record it has been given, and 12 fits neither.
    bad.cbSize = 12;
    EXPECT_FALSE(SendMessage(e, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&bad)));
    EXPECT_EQ(SendMessage(e, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&bad)), 0);
    EXPECT_FALSE(SendMessage(e, EM_SETCHARFORMAT, SCF_ALL, 0));
}

TEST_F(RichEdits, CopyPutsTextAndRtfOnTheClipboard)
{
    Host host;
    HWND e = Make(host);
    StreamIn(e, "{\\rtf1 one {\\b two}\\par three}");
    // Positions 4 to 11 take "two", the paragraph mark and "thr", so the copy spans two paragraphs
    // and a change of weight.
    SendMessage(e, EM_SETSEL, 4, 11);
    SendMessage(e, WM_COPY, 0, 0);
    ASSERT_TRUE(OpenClipboard(host.Hwnd()));
    // The memory stays the clipboard's property: it is read while the clipboard is open and not
    // freed here.
    const auto* text = static_cast<const char*>(GlobalLock(GetClipboardData(CF_TEXT)));
    ASSERT_NE(text, nullptr);
    // The plain text form writes the paragraph mark as \r\n.
    EXPECT_STREQ(text, "two\r\nthr");
    // Registering the name again gives the same format number that the control used for its copy.
    HANDLE rtf = GetClipboardData(RegisterClipboardFormat(CF_RTF));
    ASSERT_NE(rtf, nullptr);
    // Copied into a string of its own, because the handle must not be used after the clipboard is
    // closed.
    const std::string copied = static_cast<const char*>(GlobalLock(rtf));
    // It has to be closed before the paste, since another window cannot open a clipboard that is
    // still held.
    CloseClipboard();
    EXPECT_EQ(copied.rfind("{\\rtf1", 0), 0u);
    // Pasted into another rich edit, the bold run comes back.
    HWND b = Make(host, ES_MULTILINE, 8);
    SendMessage(b, WM_PASTE, 0, 0);
    EXPECT_EQ(Range(b), "two\rthr");
    // CF_TEXT carries no weight, so bold here shows that the paste took the RTF.
    EXPECT_TRUE(FormatAt(b, 0).dwEffects & CFE_BOLD);
    EXPECT_FALSE(FormatAt(b, 5).dwEffects & CFE_BOLD);
}

}  // namespace
