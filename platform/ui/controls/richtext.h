// The rich edit's document: characters with a character style each and paragraphs with a
// paragraph style, and its RTF reader and writer. The reader trusts nothing in its input: it
// bounds group depth, table sizes, numbers and the text it keeps, skips what it does not know
// and never reads past the end.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/ui/controls/richedit.h"

namespace ui::controls::rich {

struct CharStyle {
    DWORD effects = CFE_AUTOCOLOR;  // CFE_BOLD ... CFE_LINK, CFE_AUTOCOLOR
    LONG height = 160;  // twips
    COLORREF colour = 0;
    BYTE charset = 0;
    std::string face = "MS Shell Dlg";
    std::string link;  // the address of a link run read from a HYPERLINK field
    auto Key() const { return std::tie(effects, height, colour, charset, face, link); }
    bool operator==(const CharStyle& o) const { return Key() == o.Key(); }
    bool operator<(const CharStyle& o) const { return Key() < o.Key(); }
};

struct ParaStyle {
    WORD align = PFA_LEFT;
    LONG startIndent = 0;  // twips, all five
    LONG rightIndent = 0;
    LONG firstOffset = 0;  // of the first line against the others (RTF \fi)
    LONG spaceBefore = 0;
    LONG spaceAfter = 0;
    auto Key() const { return std::tie(align, startIndent, rightIndent, firstOffset, spaceBefore, spaceAfter); }
    bool operator==(const ParaStyle& o) const { return Key() == o.Key(); }
    bool operator<(const ParaStyle& o) const { return Key() < o.Key(); }
};

constexpr char32_t kParagraph = U'\r';
constexpr char32_t kLineBreak = U'\v';

// Text with one character style and one paragraph style per character (the paragraph's style
// is the one of every character in it). Style 0 is the default style and stays that.
class Document {
public:
    Document();

    std::u32string text;
    std::vector<std::uint16_t> cs;
    std::vector<std::uint16_t> ps;

    std::size_t Size() const { return text.size(); }
    const CharStyle& Char(std::size_t i) const { return chars_[cs[i]]; }
    const ParaStyle& Para(std::size_t i) const { return paras_[ps[i]]; }
    const CharStyle& CharStyleAt(std::uint16_t index) const { return chars_[index]; }
    const ParaStyle& ParaStyleAt(std::uint16_t index) const { return paras_[index]; }
    std::size_t CharStyleCount() const { return chars_.size(); }
    CharStyle& DefaultChar() { return chars_[0]; }
    // The index of a style, added when new; once the table is full, the default.
    std::uint16_t Intern(const CharStyle& style);
    std::uint16_t Intern(const ParaStyle& style);

    void Append(char32_t c, std::uint16_t charStyle, std::uint16_t paraStyle);
    // Inserts `from[begin, end)` at `at`, its styles carried over into this document's tables.
    void Insert(std::size_t at, const Document& from, std::size_t begin, std::size_t end);
    void Erase(std::size_t at, std::size_t count);
    void Clear();
    // The paragraph around position `i`: [first, last) without its mark.
    std::size_t ParagraphStart(std::size_t i) const;
    std::size_t ParagraphEnd(std::size_t i) const;

private:
    std::vector<CharStyle> chars_;
    std::vector<ParaStyle> paras_;
    std::map<CharStyle, std::uint16_t> charIndex_;
    std::map<ParaStyle, std::uint16_t> paraIndex_;
};

struct ReadLimits {
    std::size_t maxChars = 32767;  // characters past it are dropped
    int maxDepth = 128;  // groups nested deeper are read for their braces only
    std::size_t maxTableEntries = 1024;  // font and colour tables
};

// Reads RTF into `out` (emptied first), starting from `base` and `basePara`. Text that is not
// RTF (no "{\rtf" at its start) is read as plain text. Answers whether the characters were cut
// at the limit.
bool ReadRtf(
    std::string_view data, const CharStyle& base, const ParaStyle& basePara, const ReadLimits& limits, Document* out);
// Plain UTF-8 text: CR LF, LF and CR each end a paragraph.
bool ReadText(
    std::string_view data, std::uint16_t charStyle, std::uint16_t paraStyle, std::size_t maxChars, Document* out);

// RTF of `doc[begin, end)` with its font and colour tables, runs, links and paragraphs.
std::string WriteRtf(const Document& doc, std::size_t begin, std::size_t end);
// UTF-8 of `doc[begin, end)`; a paragraph mark becomes `paragraph` ("\r\n" or "\r").
std::string WriteText(const Document& doc, std::size_t begin, std::size_t end, const char* paragraph);

}  // namespace ui::controls::rich
