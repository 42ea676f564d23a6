// The rich edit's document model and its RTF reader and writer.
#include "platform/ui/controls/richtext.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/ui/controls/control.h"

namespace ui::controls::rich {

// Style 0 of both tables exists from the start. Intern falls back on it when a table is full, and
// the RTF reader uses paragraph style 0 as a placeholder.
Document::Document()
{
    chars_.emplace_back();
    paras_.emplace_back();
    charIndex_.emplace(chars_[0], 0);
    paraIndex_.emplace(paras_[0], 0);
}

// Returns the index of an equal style or adds a new one, so runs can be compared by index alone.
// The common style 0 is found without a search of the map.
std::uint16_t Document::Intern(const CharStyle& style)
{
    if (style == chars_[0])
        return 0;
    if (auto it = charIndex_.find(style); it != charIndex_.end())
        return it->second;
    // Indices are 16 bits wide. Once the table holds 0xFFFF styles, further new ones fall back to
    // style 0 instead of wrapping round to a wrong index.
    if (chars_.size() >= 0xFFFF)
        return 0;
    const auto index = static_cast<std::uint16_t>(chars_.size());
    chars_.push_back(style);
    charIndex_.emplace(style, index);
    return index;
}

std::uint16_t Document::Intern(const ParaStyle& style)
{
    if (auto it = paraIndex_.find(style); it != paraIndex_.end())
        return it->second;
    if (paras_.size() >= 0xFFFF)
        return 0;
    const auto index = static_cast<std::uint16_t>(paras_.size());
    paras_.push_back(style);
    paraIndex_.emplace(style, index);
    return index;
}

// The three arrays run in parallel, one entry per code point; whatever changes the length of one
// must change the others alike. The indices must come from this document's Intern.
void Document::Append(char32_t c, std::uint16_t charStyle, std::uint16_t paraStyle)
{
    text.push_back(c);
    cs.push_back(charStyle);
    ps.push_back(paraStyle);
}

// Copies [begin, end) of another document before position `at`. An index means something only in
// its own document, so each style is interned here first. Positions past the end are clamped and
// an empty range does nothing.
void Document::Insert(std::size_t at, const Document& from, std::size_t begin, std::size_t end)
{
    at = std::min(at, Size());
    end = std::min(end, from.Size());
    if (begin >= end)
        return;
    std::vector<std::uint16_t> c(end - begin), p(end - begin);
    // Style tables are small beside the text: map each index once.
    std::vector<int> cmap(from.chars_.size(), -1), pmap(from.paras_.size(), -1);
    // -1 marks a style not mapped yet. If the range uses style 7 a thousand times, Intern runs for
    // it once and the other 999 characters read the map.
    for (std::size_t i = begin; i < end; ++i) {
        int& m = cmap[from.cs[i]];
        if (m < 0)
            m = Intern(from.chars_[from.cs[i]]);
        c[i - begin] = static_cast<std::uint16_t>(m);
        int& n = pmap[from.ps[i]];
        if (n < 0)
            n = Intern(from.paras_[from.ps[i]]);
        p[i - begin] = static_cast<std::uint16_t>(n);
    }
    const auto off = static_cast<std::ptrdiff_t>(at);
    text.insert(text.begin() + off, from.text.begin() + static_cast<std::ptrdiff_t>(begin),
        from.text.begin() + static_cast<std::ptrdiff_t>(end));
    cs.insert(cs.begin() + off, c.begin(), c.end());
    ps.insert(ps.begin() + off, p.begin(), p.end());
}

void Document::Erase(std::size_t at, std::size_t count)
{
    at = std::min(at, Size());
    // Clamping against what is left, not testing at + count, lets a caller pass a huge count for
    // "to the end" without overflow.
    count = std::min(count, Size() - at);
    const auto b = static_cast<std::ptrdiff_t>(at), e = static_cast<std::ptrdiff_t>(at + count);
    text.erase(text.begin() + b, text.begin() + e);
    cs.erase(cs.begin() + b, cs.begin() + e);
    ps.erase(ps.begin() + b, ps.begin() + e);
}

// Drops the text but keeps the style tables, so indices interned earlier stay valid. ReadRtf
// relies on this: it interns the base styles before ReadText clears the document again.
void Document::Clear()
{
    text.clear();
    cs.clear();
    ps.clear();
}

// Looks at the character before i, so a position on a paragraph's mark still belongs to the
// paragraph that mark ends. In "ab", CR, "cd", positions 0 to 2 give 0 and 3 to 5 give 3.
std::size_t Document::ParagraphStart(std::size_t i) const
{
    i = std::min(i, Size());
    while (i > 0 && text[i - 1] != kParagraph)
        --i;
    return i;
}

// Returns the position of the mark itself, not the one after it, or Size() for a last paragraph
// without a mark. A position past the end comes back unchanged.
std::size_t Document::ParagraphEnd(std::size_t i) const
{
    while (i < Size() && text[i] != kParagraph)
        ++i;
    return i;
}

namespace {

// Single-byte code pages as tables built once from iconv; a byte a page lacks is U+FFFD.
// Double-byte pages are read byte by byte as Windows-1252.
using CodeTable = std::array<char32_t, 256>;

const CodeTable& CodePage(int page)
{
    // The mutex guards both the lookup and the building of a table. Tables are never removed or
    // changed once built, so the returned reference stays good after the lock is released.
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<CodeTable>> tables;
    switch (page) {
    case 874:
    case 1250:
    case 1251:
    case 1252:
    case 1253:
    case 1254:
    case 1255:
    case 1256:
    case 1257:
    case 1258:
        break;
    default:
        // Done before the lookup, so all unlisted pages share one slot and the map can't grow with
        // whatever numbers a document names.
        page = 1252;
    }
    std::lock_guard lock(mutex);
    auto& slot = tables[page];
    if (!slot) {
        slot = std::make_unique<CodeTable>();
        // If iconv can't open the page, this is the table that stays: ASCII as it is and U+FFFD
        // for the upper half.
        for (int b = 0; b < 256; ++b)
            (*slot)[static_cast<std::size_t>(b)] = b < 0x80 ? static_cast<char32_t>(b) : 0xFFFD;
        const std::string name = "CP" + std::to_string(page);
        // The byte order is named so that iconv writes no byte order mark, which would take up the
        // four bytes meant for the character.
        iconv_t cd = iconv_open("UTF-32LE", name.c_str());
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            for (int b = 0x80; b < 256; ++b) {
                char in = static_cast<char>(b);
                unsigned char out[4] = {};
                char* pin = &in;
                char* pout = reinterpret_cast<char*>(out);
                std::size_t nin = 1, nout = 4;
                // Returns the converter to its initial state, so that no byte's result depends on
                // the one before.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                // nout reaches 0 only when a whole UTF-32 unit was written; otherwise the U+FFFD
                // set above stays.
                if (iconv(cd, &pin, &nin, &pout, &nout) != static_cast<std::size_t>(-1) && nout == 0)
                    (*slot)[static_cast<std::size_t>(b)] = static_cast<char32_t>(
                        out[0] | out[1] << 8 | out[2] << 16 | static_cast<unsigned>(out[3]) << 24);
            }
            iconv_close(cd);
        }
    }
    return *slot;
}

// A charset with a code page of its own overrides the document's page: 204 gives 1251 whatever
// \ansicpg said. Charsets not listed use `ansi`, the document's page.
int CodePageOfCharset(int charset, int ansi)
{
    switch (charset) {
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        return ansi;
    }
}

enum class Dest { Text, FontTable, FontName, ColourTable, FieldInst, FieldResult, Skip };

// What a group scopes: an opening brace copies the whole state and the closing brace brings the
// old one back. What has to outlive a group, such as the font table, is kept in the reader
// instead.
struct State {
    CharStyle cs;
    ParaStyle ps;
    Dest dest = Dest::Text;
    int uc = 1;
    int codePage = 1252;
};

constexpr LONG kMaxNumber = 0x7FFFFFFF;

// Reads RTF in one pass. Run splits the input into braces, control words and bytes; Word changes
// the top state or its destination, and Char is the one place that adds to the document. The input
// and the limits are held by reference, so both must outlive the reader.
class RtfReader {
public:
    RtfReader(std::string_view data, const ReadLimits& limits, Document* out)
        : in_(data), limits_(limits), out_(out) { }

    bool Run(const CharStyle& base, const ParaStyle& basePara)
    {
        State s;
        s.cs = base;
        s.ps = basePara;
        // This bottom state stands for the text outside all groups. Close never pops it, so Top()
        // is valid throughout.
        stack_.push_back(s);
        defaultFace_ = base.face;
        while (pos_ < in_.size()) {
            const char c = in_[pos_++];
            switch (c) {
            case '{':
                Open();
                break;
            case '}':
                Close();
                break;
            case '\\':
                Control();
                break;
            // Raw line ends only wrap the source; paragraphs come from \par.
            case '\r':
            case '\n':
                break;
            default:
                Byte(static_cast<unsigned char>(c));
            }
        }
        // The last paragraph may have no mark, and its characters still carry the placeholder
        // style.
        EndParagraph(false);
        return cut_;
    }

private:
    State& Top() { return stack_.back(); }

    void Open()
    {
        // Groups too deep are counted, not stored, and their contents are skipped until the count
        // is back to 0. With maxDepth 3 the bottom state and two groups fit; a third nested group
        // is the first to be skipped.
        if (static_cast<int>(stack_.size()) >= limits_.maxDepth) {
            ++overflow_;
            return;
        }
        stack_.push_back(stack_.back());
        pendingStar_ = false;
    }

    void Close()
    {
        // The innermost open braces are the counted ones, so they close before any stored state is
        // popped.
        if (overflow_ > 0) {
            --overflow_;
            return;
        }
        if (stack_.size() <= 1)
            return;  // unbalanced: ignore the extra brace
        // Copied, because the checks below compare the group just left with the one around it, and
        // the pop destroys the original.
        const State done = stack_.back();
        stack_.pop_back();
        // Inner groups inherit the destination. In {\*\fldinst{HYPERLINK "x"}} the inner brace
        // still leaves FieldInst on top; only the outer one ends the instruction.
        if (done.dest == Dest::FieldInst && Top().dest != Dest::FieldInst)
            TakeFieldInstruction();
        // Catches a font entry whose name had no closing semicolon.
        if (done.dest == Dest::FontName && Top().dest == Dest::FontTable)
            EndFont();
        if (done.dest == Dest::FontTable && Top().dest != Dest::FontTable)
            SelectFont(Top(), defaultFont_);  // text without \f is in the default font
    }

    bool Skipping() const { return overflow_ > 0 || stack_.back().dest == Dest::Skip; }

    // A control word or symbol after a backslash.
    void Control()
    {
        if (pos_ >= in_.size())
            return;
        const char c = in_[pos_];
        if (!IsLetter(c)) {
            ++pos_;
            Symbol(c);
            return;
        }
        std::string word;
        while (pos_ < in_.size() && IsLetter(in_[pos_])) {
            // Longer words are read to their end but cut at 32 letters. No word the reader knows
            // is that long, so a cut word matches nothing.
            if (word.size() < 32)
                word.push_back(in_[pos_]);
            ++pos_;
        }
        bool hasNumber = false;
        long long number = 0;
        bool negative = false;
        // A minus counts as a sign only when a digit follows; otherwise it stays in the input and
        // is read as text.
        if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && IsDigit(in_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        while (pos_ < in_.size() && IsDigit(in_[pos_])) {
            hasNumber = true;
            // Capping at each digit keeps the product far inside long long however many digits
            // come, and the result fits a LONG with either sign.
            number = std::min<long long>(number * 10 + (in_[pos_] - '0'), kMaxNumber);
            ++pos_;
        }
        if (pos_ < in_.size() && in_[pos_] == ' ')
            ++pos_;
        const LONG n = static_cast<LONG>(negative ? -number : number);
        Word(word, hasNumber, n);
    }

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    void Symbol(char c)
    {
        switch (c) {
        case '\\':
        case '{':
        case '}':
            Byte(static_cast<unsigned char>(c));
            break;
        case '~':
            Char(0xA0);
            break;
        case '_':
            Char(0x2011);
            break;
        case '-':
            break;
        case '*':
            pendingStar_ = true;
            // Returns past the reset below: the star has to last until the next control word,
            // which Word then judges.
            return;
        case '\'': {
            int value = 0, digits = 0;
            // Takes at most two hex digits: \'e9 is 14 * 16 + 9 = 233, looked up in the current
            // code page. With no digit after the quote nothing is added.
            while (digits < 2 && pos_ < in_.size() && Hex(in_[pos_]) >= 0) {
                value = value * 16 + Hex(in_[pos_]);
                ++pos_;
                ++digits;
            }
            if (digits > 0)
                Encoded(static_cast<unsigned char>(value));
            break;
        }
        case '\r':
        case '\n':
            // A backslash before a raw line end is another way to write \par. For CR LF the LF
            // that remains is dropped by Run.
            Word("par", false, 0);
            break;
        default:
            break;
        }
        pendingStar_ = false;
    }

    static int Hex(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    void Word(const std::string& w, bool hasNumber, LONG n)
    {
        const bool star = pendingStar_;
        pendingStar_ = false;
        State& s = Top();
        // Comes before the destinations, so nothing inside a skipped group can switch reading on
        // again. Its inner groups inherit Skip, and the brace that ends it brings the old
        // destination back.
        if (Skipping())
            return;
        // Destinations.
        if (w == "fonttbl") {
            s.dest = Dest::FontTable;
            return;
        }
        if (w == "colortbl") {
            s.dest = Dest::ColourTable;
            colour_ = {};
            return;
        }
        // The known destinations are tested before the star, since \fldinst is normally written as
        // \*\fldinst and would otherwise be skipped as unknown.
        if (w == "fldinst") {
            s.dest = Dest::FieldInst;
            instruction_.clear();
            return;
        }
        if (w == "fldrslt") {
            s.dest = Dest::FieldResult;
            if (fieldLink_) {
                // Set in the group's own state, so the link ends with the result's closing brace.
                // The instruction has to come before the result for its address to be known here.
                s.cs.effects |= CFE_LINK;
                s.cs.link = fieldAddress_;
            }
            return;
        }
        if (w == "field") {
            // Forgets the last field's link, so that a field of another kind doesn't inherit its
            // address.
            fieldLink_ = false;
            fieldAddress_.clear();
            return;
        }
        static const char* const kSkipped[] = {"stylesheet", "info", "pict", "object", "header", "footer", "headerl",
            "headerr", "headerf", "footerl", "footerr", "footerf", "footnote", "listtable", "listoverridetable",
            "revtbl", "rsidtbl", "xmlnstbl", "generator", "themedata", "colorschememapping", "latentstyles",
            "datastore", "filetbl", "pntext", "pntxta", "pntxtb", "bkmkstart", "bkmkend", "txe", "xe", "tc"};
        for (const char* k : kSkipped)
            if (w == k) {
                s.dest = Dest::Skip;
                return;
            }
        if (star) {
            // An ignorable destination this reader does not know.
            s.dest = Dest::Skip;
            return;
        }
        if (s.dest == Dest::FontTable || s.dest == Dest::FontName) {
            // Here \f defines a font instead of choosing one, so these words must not reach
            // CharWord.
            FontWord(w, hasNumber, n);
            return;
        }
        if (s.dest == Dest::ColourTable) {
            const int v = std::clamp<LONG>(n, 0, 255);
            if (w == "red")
                colour_.r = v;
            else if (w == "green")
                colour_.g = v;
            else if (w == "blue")
                colour_.b = v;
            colour_.any = true;
            return;
        }
        CharWord(s, w, hasNumber, n);
    }

    void FontWord(const std::string& w, bool hasNumber, LONG n)
    {
        State& s = Top();
        // Each \f begins a new entry; the bytes that follow are its name until a semicolon or the
        // closing brace.
        if (w == "f" && hasNumber) {
            font_ = {};
            font_.number = n;
            fontOpen_ = true;
            s.dest = Dest::FontName;
        } else if (w == "fcharset") {
            font_.charset = std::clamp<LONG>(n, 0, 255);
        }
    }

    void EndFont()
    {
        // The semicolon and the closing brace both lead here; the flag lets only the first of them
        // store the font.
        if (!fontOpen_)
            return;
        fontOpen_ = false;
        // A full table still lets a font number it already holds be defined again.
        if (fonts_.size() < limits_.maxTableEntries || fonts_.count(font_.number))
            fonts_[font_.number] = Font {font_.name, font_.charset};
        font_ = {};
    }

    void CharWord(State& s, const std::string& w, bool hasNumber, LONG n)
    {
        // A switch without a number is on: \b and \b1 set bold, \b0 clears it.
        const bool on = !hasNumber || n != 0;
        auto flag = [&](DWORD bit) {
            if (on)
                s.cs.effects |= bit;
            else
                s.cs.effects &= ~bit;
        };
        if (w == "par") {
            Char(kParagraph);
        } else if (w == "line") {
            Char(kLineBreak);
        } else if (w == "tab") {
            Char(U'\t');
        } else if (w == "emdash") {
            Char(0x2014);
        } else if (w == "endash") {
            Char(0x2013);
        } else if (w == "bullet") {
            Char(0x2022);
        } else if (w == "lquote") {
            Char(0x2018);
        } else if (w == "rquote") {
            Char(0x2019);
        } else if (w == "ldblquote") {
            Char(0x201C);
        } else if (w == "rdblquote") {
            Char(0x201D);
        } else if (w == "u" && hasNumber) {
            UnicodeWord(n);
        } else if (w == "uc") {
            s.uc = std::clamp<LONG>(n, 0, 16);
        } else if (w == "b") {
            flag(CFE_BOLD);
        } else if (w == "i") {
            flag(CFE_ITALIC);
        } else if (w == "ul") {
            flag(CFE_UNDERLINE);
        } else if (w == "ulnone") {
            s.cs.effects &= ~CFE_UNDERLINE;
        } else if (w == "strike") {
            flag(CFE_STRIKEOUT);
        } else if (w == "fs") {
            // Half-points to twips: \fs24 is 12 points, 24 * 10 = 240 twips. The cap keeps the
            // height at 32760 or less.
            s.cs.height = std::clamp<LONG>(n, 1, 3276) * 10;  // half-points
        } else if (w == "f") {
            SelectFont(s, n);
        } else if (w == "cf") {
            // The usual table opens with a bare semicolon, an entry without components. That
            // entry, index 0 and an index outside the table all mean the automatic colour.
            if (n > 0 && static_cast<std::size_t>(n) < colours_.size() && colours_[static_cast<std::size_t>(n)].any) {
                s.cs.colour = colours_[static_cast<std::size_t>(n)].Value();
                s.cs.effects &= ~CFE_AUTOCOLOR;
            } else {
                s.cs.effects |= CFE_AUTOCOLOR;
                s.cs.colour = 0;
            }
        } else if (w == "plain") {
            // \plain resets character formatting, but a link comes from the field around the text,
            // so it is saved and put back.
            const std::string link = s.cs.link;
            const bool linked = s.cs.effects & CFE_LINK;
            s.cs = CharStyle {};
            SelectFont(s, defaultFont_);
            if (linked) {
                s.cs.effects |= CFE_LINK;
                s.cs.link = link;
            }
            s.cs.height = 240;
        } else if (w == "pard") {
            s.ps = ParaStyle {};
        } else if (w == "ql") {
            s.ps.align = PFA_LEFT;
        } else if (w == "qr") {
            s.ps.align = PFA_RIGHT;
        } else if (w == "qc") {
            s.ps.align = PFA_CENTER;
        } else if (w == "qj") {
            s.ps.align = PFA_JUSTIFY;
        } else if (w == "li") {
            s.ps.startIndent = Twips(n);
        } else if (w == "ri") {
            s.ps.rightIndent = Twips(n);
        } else if (w == "fi") {
            s.ps.firstOffset = Twips(n);
        } else if (w == "sb") {
            s.ps.spaceBefore = Twips(n);
        } else if (w == "sa") {
            s.ps.spaceAfter = Twips(n);
        } else if (w == "ansicpg") {
            ansi_ = static_cast<int>(n);
            // The state holds a page already worked out, so a new document page has to be applied
            // to it at once.
            s.codePage = CodePageOfCharset(Top().cs.charset, ansi_);
        } else if (w == "deff") {
            // Only noted: \deff stands before the font table it points into, and Close applies it
            // when that table ends.
            defaultFont_ = n;
        }
    }

    static LONG Twips(LONG n) { return std::clamp<LONG>(n, -31680, 31680); }  // 22 inches

    void SelectFont(State& s, LONG n)
    {
        auto it = fonts_.find(n);
        // An unknown font number leaves face, charset and code page as they were.
        if (it == fonts_.end())
            return;
        if (!it->second.name.empty())
            s.cs.face = it->second.name;
        s.cs.charset = static_cast<BYTE>(it->second.charset);
        s.codePage = CodePageOfCharset(it->second.charset, ansi_);
    }

    void UnicodeWord(LONG n)
    {
        char32_t c = static_cast<char32_t>(n < 0 ? n + 65536 : n) & 0xFFFF;
        if (c >= 0xD800 && c <= 0xDBFF) {
            high_ = c;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            // Joins a surrogate pair: 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // U+1F600. A low half with no high half stored adds nothing.
            if (high_)
                Char(0x10000 + ((high_ - 0xD800) << 10) + (c - 0xDC00));
            high_ = 0;
        } else {
            Char(c);
        }
        // Must follow the calls to Char, which set the count to 0. The fallback after the first
        // half of a pair is consumed before it gets to Char, so high_ is still there for the
        // second half.
        skip_ = Top().uc;
    }

    // A byte of text: plain ASCII, or a byte of the current code page.
    void Byte(unsigned char b)
    {
        // Handed over before Consumed is asked, because Encoded asks it too and one byte must not
        // be counted twice.
        if (b >= 0x80) {
            Encoded(b);
            return;
        }
        // The order matters: text in a skipped group doesn't use up the fallback count.
        if (Skipping() || Consumed() || b < 0x20)
            return;  // raw control characters are no text in RTF
        State& s = Top();
        switch (s.dest) {
        case Dest::FontName:
            if (b == ';')
                EndFont();
            else if (font_.name.size() < 64)
                font_.name.push_back(static_cast<char>(b));
            break;
        case Dest::FontTable:
            break;
        case Dest::ColourTable:
            // The semicolon ends an entry even when no component came before it; that empty entry
            // keeps its place so that later \cf indices match.
            if (b == ';') {
                if (colours_.size() < limits_.maxTableEntries)
                    colours_.push_back(colour_);
                colour_ = {};
            }
            break;
        case Dest::FieldInst:
            if (instruction_.size() < 2048)
                instruction_.push_back(static_cast<char>(b));
            break;
        default:
            Char(b);
        }
    }

    // Turns one byte of the current code page into a character. Font names and instructions keep
    // it as UTF-8, as their strings mix it with plain ASCII.
    void Encoded(unsigned char b)
    {
        if (Skipping() || Consumed())
            return;
        State& s = Top();
        const char32_t c = CodePage(s.codePage)[b];
        if (s.dest == Dest::FontName) {
            if (font_.name.size() < 64)
                font_.name += Encode(std::u32string(1, c));
        } else if (s.dest == Dest::FieldInst) {
            if (instruction_.size() < 2048)
                instruction_ += Encode(std::u32string(1, c));
        } else if (s.dest == Dest::Text || s.dest == Dest::FieldResult) {
            Char(c);
        }
    }

    // The characters after a \u that stand in for it.
    bool Consumed()
    {
        if (skip_ <= 0)
            return false;
        --skip_;
        return true;
    }

    void Char(char32_t c)
    {
        skip_ = 0;
        if (Skipping())
            return;
        if (c < 0x20 && c != U'\t' && c != kParagraph && c != kLineBreak)
            return;
        State& s = Top();
        if (s.dest == Dest::FieldInst) {
            if (c < 0x80 && instruction_.size() < 2048)
                instruction_.push_back(static_cast<char>(c));
            return;
        }
        if (s.dest != Dest::Text && s.dest != Dest::FieldResult)
            return;
        // Past the limit the reader still runs through the input but adds nothing, and the caller
        // learns of the cut from Run's result.
        if (out_->Size() >= limits_.maxChars) {
            cut_ = true;
            return;
        }
        // Neighbouring characters mostly share a style, so the map is searched only when the style
        // changes. haveLast_ forces the search for the first character.
        if (!(s.cs == lastChar_) || !haveLast_) {
            lastChar_ = s.cs;
            lastCharIndex_ = out_->Intern(s.cs);
            haveLast_ = true;
        }
        // Paragraph style 0 is a placeholder; EndParagraph overwrites it once the paragraph is
        // complete.
        out_->Append(c, lastCharIndex_, 0);
        lastPara_ = s.ps;
        if (c == kParagraph) {
            // The formatting in force at the mark decides for the whole paragraph: in "abc\qc\par"
            // the three letters are centred too.
            paraStyle_ = s.ps;
            EndParagraph(true);
        }
    }

    // Gives the paragraph just ended (or the last, unended one) its style.
    void EndParagraph(bool ended)
    {
        // The unended paragraph uses the style noted at its last character, since by the end of
        // the input the groups that set it are closed.
        const ParaStyle& p = ended ? paraStyle_ : lastPara_;
        const std::uint16_t index = out_->Intern(p);
        for (std::size_t i = paragraphStart_; i < out_->Size(); ++i)
            out_->ps[i] = index;
        paragraphStart_ = out_->Size();
    }

    // Called when the instruction group closes, before the result is read. Other kinds of field
    // leave fieldLink_ false, and their result is read as plain text.
    void TakeFieldInstruction()
    {
        // HYPERLINK "address" (switches such as \l may come before the address).
        const std::string& t = instruction_;
        const auto at = t.find("HYPERLINK");
        if (at == std::string::npos)
            return;
        fieldLink_ = true;
        const auto open = t.find('"', at);
        if (open != std::string::npos) {
            const auto close = t.find('"', open + 1);
            // Takes what stands between the quotes, spaces included; if the closing quote is
            // missing, the rest of the instruction.
            fieldAddress_ = t.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        } else {
            // 9 is the length of "HYPERLINK". An address without quotes runs from the next
            // non-space to the following space or the end.
            std::size_t b = at + 9;
            while (b < t.size() && t[b] == ' ')
                ++b;
            std::size_t e = b;
            while (e < t.size() && t[e] != ' ')
                ++e;
            fieldAddress_ = t.substr(b, e - b);
        }
    }

    struct Font {
        std::string name;
        LONG charset = 0;
    };
    struct FontEntry {
        LONG number = 0;
        LONG charset = 0;
        std::string name;
    };
    struct Colour {
        int r = 0, g = 0, b = 0;
        // Tells an entry with no components, the automatic colour, from an explicit black.
        bool any = false;
        COLORREF Value() const { return RGB(r, g, b); }
    };

    std::string_view in_;
    std::size_t pos_ = 0;
    const ReadLimits& limits_;
    Document* out_;
    std::vector<State> stack_;
    // Open groups beyond maxDepth that have no state on the stack.
    int overflow_ = 0;
    bool pendingStar_ = false;
    bool cut_ = false;
    int skip_ = 0;
    char32_t high_ = 0;
    int ansi_ = 1252;
    LONG defaultFont_ = 0;
    std::string defaultFace_;
    std::map<LONG, Font> fonts_;
    FontEntry font_;
    bool fontOpen_ = false;
    std::vector<Colour> colours_;
    Colour colour_;
    std::string instruction_;
    bool fieldLink_ = false;
    std::string fieldAddress_;
    CharStyle lastChar_;
    std::uint16_t lastCharIndex_ = 0;
    bool haveLast_ = false;
    ParaStyle paraStyle_;
    ParaStyle lastPara_;
    // The first character that still has the placeholder paragraph style.
    std::size_t paragraphStart_ = 0;
};

}  // namespace

bool ReadRtf(
    std::string_view data, const CharStyle& base, const ParaStyle& basePara, const ReadLimits& limits, Document* out)
{
    out->Clear();
    // Input without the RTF signature is taken as plain text in the base styles. Both ways replace
    // the document's text and return true when the limit cut it short.
    if (data.substr(0, 5) != "{\\rtf")
        return ReadText(data, out->Intern(base), out->Intern(basePara), limits.maxChars, out);
    RtfReader reader(data, limits, out);
    return reader.Run(base, basePara);
}

bool ReadText(
    std::string_view data, std::uint16_t charStyle, std::uint16_t paraStyle, std::size_t maxChars, Document* out)
{
    out->Clear();
    const std::u32string text = Decode(std::string(data));
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // CR LF becomes one mark: the CR is kept and the LF stepped over. A lone LF becomes a mark
        // on its own.
        if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
            ++i;
        if (c == U'\n')
            c = kParagraph;
        if (c == 0)
            break;
        // Tested only when there is a character to add, so a text of exactly maxChars isn't
        // reported as cut.
        if (out->Size() >= maxChars)
            return true;
        out->Append(c, charStyle, paraStyle);
    }
    return false;
}

namespace {

// Writes no delimiter after the number, so the caller must follow it with something that can't be
// read as one more digit.
void PutNumber(std::string* out, const char* word, long long n)
{
    *out += word;
    *out += std::to_string(n);
}

// Escapes one character of a run. The paragraph mark isn't handled here: WriteRtf writes \par
// itself.
void PutText(std::string* out, char32_t c)
{
    if (c == U'\\' || c == U'{' || c == U'}') {
        out->push_back('\\');
        out->push_back(static_cast<char>(c));
    } else if (c == U'\t') {
        *out += "\\tab ";
    } else if (c == kLineBreak) {
        *out += "\\line ";
    } else if (c < 0x20) {
        // other control characters are not text
    } else if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x10000) {
        PutNumber(out, "\\u", c >= 0x8000 ? static_cast<long long>(c) - 65536 : static_cast<long long>(c));
        out->push_back('?');
    } else {
        const char32_t v = c - 0x10000;
        PutNumber(out, "\\u", static_cast<long long>(0xD800 + (v >> 10)) - 65536);
        out->push_back('?');
        PutNumber(out, "\\u", static_cast<long long>(0xDC00 + (v & 0x3FF)) - 65536);
        out->push_back('?');
    }
}

// Names only the effects that are on. WriteRtf puts each run in its own group, so nothing has to
// be switched off afterwards. The caller adds the space that ends the last word.
std::string RunWords(const CharStyle& c, std::size_t face, std::size_t colour)
{
    std::string words;
    PutNumber(&words, "\\f", static_cast<long long>(face));
    // Twips back to half-points, 240 / 10 = 24, and at least 1 so that a tiny height isn't written
    // as 0.
    PutNumber(&words, "\\fs", std::max<LONG>(1, c.height / 10));
    if (c.effects & CFE_BOLD)
        words += "\\b";
    if (c.effects & CFE_ITALIC)
        words += "\\i";
    if (c.effects & CFE_UNDERLINE)
        words += "\\ul";
    if (c.effects & CFE_STRIKEOUT)
        words += "\\strike";
    PutNumber(&words, "\\cf", static_cast<long long>(colour));
    return words;
}

void PutName(std::string* out, const std::string& s)
{
    for (char32_t c : Decode(s))
        if (c != U';')
            PutText(out, c);
}

}  // namespace

// Writes the body first: the font and colour tables fill up as runs are met, yet they must stand
// before the text in the output. Positions past the end are clamped, and an empty range still
// gives a valid document.
std::string WriteRtf(const Document& doc, std::size_t begin, std::size_t end)
{
    end = std::min(end, doc.Size());
    begin = std::min(begin, end);
    std::vector<std::string> faces;
    std::vector<BYTE> charsets;
    std::vector<COLORREF> colours;
    auto faceIndex = [&](const CharStyle& c) {
        for (std::size_t i = 0; i < faces.size(); ++i)
            if (faces[i] == c.face && charsets[i] == c.charset)
                return i;
        faces.push_back(c.face);
        charsets.push_back(c.charset);
        return faces.size() - 1;
    };
    auto colourIndex = [&](const CharStyle& c) -> std::size_t {
        if (c.effects & CFE_AUTOCOLOR)
            return 0;
        auto it = std::find(colours.begin(), colours.end(), c.colour);
        // One more than the position, because the written table opens with an empty entry for the
        // automatic colour: the first real colour is \cf1.
        if (it != colours.end())
            return static_cast<std::size_t>(it - colours.begin()) + 1;
        colours.push_back(c.colour);
        return colours.size();
    };
    // Registered before any run, so that the default style's face is font 0, the one \deff0 names.
    faceIndex(doc.CharStyleAt(0));

    std::string body;
    std::size_t i = begin;
    bool paraOpen = false;
    while (i < end) {
        // Each paragraph opens with \pard and its full formatting, so nothing carries over from
        // the one before. A range that begins in the middle of a paragraph gets this too.
        if (!paraOpen) {
            const ParaStyle& p = doc.Para(i);
            body += "\\pard";
            body += p.align == PFA_RIGHT ? "\\qr"
                : p.align == PFA_CENTER  ? "\\qc"
                : p.align == PFA_JUSTIFY ? "\\qj"
                                         : "\\ql";
            if (p.startIndent)
                PutNumber(&body, "\\li", p.startIndent);
            if (p.rightIndent)
                PutNumber(&body, "\\ri", p.rightIndent);
            if (p.firstOffset)
                PutNumber(&body, "\\fi", p.firstOffset);
            if (p.spaceBefore)
                PutNumber(&body, "\\sb", p.spaceBefore);
            if (p.spaceAfter)
                PutNumber(&body, "\\sa", p.spaceAfter);
            body += ' ';
            paraOpen = true;
        }
        if (doc.text[i] == kParagraph) {
            // The mark keeps its character style, as the text before it.
            body += '{' + RunWords(doc.Char(i), faceIndex(doc.Char(i)), colourIndex(doc.Char(i))) + "\\par}\n";
            paraOpen = false;
            ++i;
            continue;
        }
        // One run: the same style up to the paragraph's end.
        const std::uint16_t style = doc.cs[i];
        // The character at i is no mark here, so the run has at least one character and the outer
        // loop moves on.
        std::size_t j = i;
        while (j < end && doc.cs[j] == style && doc.text[j] != kParagraph)
            ++j;
        const CharStyle& c = doc.CharStyleAt(style);
        const std::string words = RunWords(c, faceIndex(c), colourIndex(c));
        std::string text;
        for (std::size_t k = i; k < j; ++k)
            PutText(&text, doc.text[k]);
        if (c.effects & CFE_LINK) {
            body += "{\\field{\\*\\fldinst{HYPERLINK \"";
            // Quotes, backslashes and braces would end the address or be read as RTF syntax, so
            // they are left out, as are control characters.
            for (char ch : c.link)
                if (ch != '"' && ch != '\\' && ch != '{' && ch != '}' && static_cast<unsigned char>(ch) >= 0x20)
                    body.push_back(ch);
            body += "\"}}{\\fldrslt{" + words + ' ' + text + "}}}";
        } else {
            body += '{' + words + ' ' + text + '}';
        }
        i = j;
    }

    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    for (std::size_t f = 0; f < faces.size(); ++f) {
        PutNumber(&out, "{\\f", static_cast<long long>(f));
        PutNumber(&out, "\\fnil\\fcharset", charsets[f]);
        out += ' ';
        PutName(&out, faces[f]);
        out += ";}";
    }
    out += "}\n{\\colortbl ;";
    for (COLORREF c : colours) {
        PutNumber(&out, "\\red", GetRValue(c));
        PutNumber(&out, "\\green", GetGValue(c));
        PutNumber(&out, "\\blue", GetBValue(c));
        out += ';';
    }
    out += "}\n";
    out += body;
    out += "}\n";
    return out;
}

// Puts `paragraph`, which must not be null, in place of each mark; a last paragraph without a mark
// gets none after it. With "\r\n", "a", CR, "b" becomes "a\r\nb".
std::string WriteText(const Document& doc, std::size_t begin, std::size_t end, const char* paragraph)
{
    end = std::min(end, doc.Size());
    std::u32string part;
    std::string out;
    for (std::size_t i = std::min(begin, end); i < end; ++i) {
        if (doc.text[i] == kParagraph) {
            out += Encode(part);
            part.clear();
            out += paragraph;
        } else {
            part.push_back(doc.text[i]);
        }
    }
    return out + Encode(part);
}

}  // namespace ui::controls::rich
