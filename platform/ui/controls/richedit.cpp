// "RichEdit20A": text in character runs and paragraphs, laid out with a font per run, with
// selection, keys, links (EN_LINK), the message filter (EN_MSGFILTER), streaming as text and
// RTF, and copying as text and RTF.
#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "platform/ui/clipboard.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/controls/richtext.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

using rich::CharStyle;
using rich::Document;
using rich::ParaStyle;

// Characters the control holds until EM_LIMITTEXT or EM_EXLIMITTEXT sets another limit.
constexpr std::size_t kDefaultLimit = 32767;
// Size of the buffer handed to the stream callback on one call, in both directions.
constexpr std::size_t kStreamChunk = 4096;
// A stream longer than this is cut: RTF of a text within any limit the program sets is far
// shorter, and the bytes are held in memory before they are read.
constexpr std::size_t kMaxStreamBytes = std::size_t {64} << 20;
// Put in dwError when a callback claims more than its buffer or when the stream passes
// kMaxStreamBytes.
constexpr DWORD kErrorTooLong = 8;  // ERROR_NOT_ENOUGH_MEMORY
// Pixels kept free at the left and right of the text. Layout subtracts it twice from the client
// width and adds it once to a line's x.
constexpr int kInset = 1;
constexpr COLORREF kLinkColour = RGB(0, 0, 255);

// A twip is 1/1440 inch and the screen is taken as 96 dots per inch, so 240 twips give 16 pixels.
// MulDiv rounds to the nearest pixel.
int TwipsToPixels(LONG twips) { return MulDiv(twips, 96, 1440); }

// A window over one Document. Messages enter at Handle, which lets the parent filter them and then
// passes them on. Edits meet in ReplaceSelection or SetAllText, which mark the layout stale;
// Layout rebuilds lines_ the next time a position, a line or a paint needs it. Positions are
// character indexes into doc_, and styles are indexes into its tables, which also key the font
// cache. Code that changes text, styles or width must therefore clear laidOut_, and code that
// changes what a style index means must call ForgetFonts.
class RichEdit : public Control {
public:
    using Control::Control;
    // The control owns the cached fonts and the measuring DC. Measuring puts the old font back
    // each time, so no cached font is still selected when it is deleted here.
    ~RichEdit() override
    {
        for (auto& [index, font] : fonts_)
            DeleteObject(font.font);
        if (measure_)
            DeleteDC(measure_);
    }

protected:
    // One laid-out line. The positions are character indexes, and y counts from the top of the
    // document, not of the window; subtract ScrollY() to get a client coordinate.
    struct Line {
        std::size_t start = 0;
        std::size_t end = 0;  // without the break
        // Differs from `end` by one when the line ends at a space, a line break or a paragraph
        // mark. It equals `end` when a long word is cut or the text runs out.
        std::size_t next = 0;  // start of the next line
        int y = 0;
        int height = 0;
        int ascent = 0;
        int x = 0;  // left edge of its first character
    };
    // A font made for one style index, with its metrics and the character widths measured so far.
    // The handle is released by ForgetFonts or the destructor, not by this struct, so copies must
    // not outlive the map entry.
    struct FontInfo {
        HFONT font = nullptr;
        int ascent = 0;
        int descent = 0;
        std::unordered_map<char32_t, int> widths;
    };

    bool Multi() const { return Style() & ES_MULTILINE; }
    bool ReadOnly() const { return Style() & ES_READONLY; }
    std::size_t SelMin() const { return std::min(anchor_, caret_); }
    std::size_t SelMax() const { return std::max(anchor_, caret_); }

    // Fonts and character widths, one entry per character style in use.
    FontInfo& Font(std::uint16_t style)
    {
        // Fonts are made on first use and kept under the style index. The returned reference
        // survives later insertions, as unordered_map does not move its elements, but not a call
        // to ForgetFonts.
        auto it = fonts_.find(style);
        if (it != fonts_.end())
            return it->second;
        const CharStyle& c = doc_.CharStyleAt(style);
        LOGFONT lf;
        // A negative height asks GDI for a character height rather than a cell height. A style of
        // 200 twips gives -13. The floor of 1 matters because a height of 0 would make GDI pick
        // its own default.
        lf.lfHeight = -std::max(1, TwipsToPixels(c.height));
        lf.lfWeight = (c.effects & CFE_BOLD) ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = (c.effects & CFE_ITALIC) ? 1 : 0;
        // Links are underlined through the font itself, so Paint has no separate step for it.
        lf.lfUnderline = (c.effects & (CFE_UNDERLINE | CFE_LINK)) ? 1 : 0;
        lf.lfStrikeOut = (c.effects & CFE_STRIKEOUT) ? 1 : 0;
        lf.lfCharSet = c.charset;
        std::strncpy(lf.lfFaceName, c.face.c_str(), LF_FACESIZE - 1);
        FontInfo info;
        info.font = CreateFontIndirect(&lf);
        // One memory DC serves all measuring. Width relies on it existing, which holds because it
        // calls Font first.
        if (!measure_)
            measure_ = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(measure_, info.font);
        TEXTMETRIC tm;
        GetTextMetrics(measure_, &tm);
        // The old font goes back at once; GDI does not reliably delete a font that is still
        // selected into a DC.
        SelectObject(measure_, old);
        info.ascent = tm.tmAscent;
        info.descent = tm.tmDescent;
        return fonts_.emplace(style, std::move(info)).first->second;
    }

    int Width(std::uint16_t style, char32_t c)
    {
        // Layout, hit testing and painting all add up these single-character widths, so they agree
        // on where a character stands. Measuring whole strings in one of them would make clicks
        // and the selection band drift from the text.
        FontInfo& f = Font(style);
        auto it = f.widths.find(c);
        if (it != f.widths.end())
            return it->second;
        int w = 0;
        if (c == U'\t') {
            // A tab has a fixed width in pixels, whatever the font or its place on the line.
            w = 48;
        } else if (c >= 0x20) {
            // Measured in the same encoding that Paint passes to TextOut. Control characters other
            // than the tab skip this and keep width 0.
            const std::string s = Encode(std::u32string(1, c));
            HGDIOBJ old = SelectObject(measure_, f.font);
            SIZE size {};
            GetTextExtentPoint32(measure_, s.c_str(), static_cast<int>(s.size()), &size);
            SelectObject(measure_, old);
            w = size.cx;
        }
        f.widths.emplace(c, w);
        return w;
    }

    void ForgetFonts()
    {
        // Needed when a style changes in place, because its index stays the same and the cache
        // would go on serving the old font. The widths go with the fonts, so the layout is marked
        // stale too.
        for (auto& [index, font] : fonts_)
            DeleteObject(font.font);
        fonts_.clear();
        laidOut_ = false;
    }

    // Lines: paragraphs broken at line breaks and, in a multi-line control, wrapped at spaces.
    void Layout()
    {
        // Callers may ask for the layout freely: it is rebuilt only after something has cleared
        // laidOut_.
        if (laidOut_)
            return;
        // Set before the work, so a nested call made during it returns at once instead of starting
        // again.
        laidOut_ = true;
        lines_.clear();
        const RECT client = Client();
        // Kept at 1 or more, so a window narrower than the insets still gives a usable width.
        const int width = std::max(1, static_cast<int>(client.right - client.left) - 2 * kInset);
        const auto& text = doc_.text;
        int y = 0;
        std::size_t i = 0;
        // The test comes last so that an empty document still gets one line, which gives the caret
        // a place and a height.
        do {
            const std::size_t paraStart = i;
            // An empty document has no character to read a paragraph style from, so style 0 stands
            // in.
            const ParaStyle para = i < doc_.Size() ? doc_.Para(i) : doc_.ParaStyleAt(0);
            const std::size_t paraEnd = doc_.ParagraphEnd(i);
            y += TwipsToPixels(para.spaceBefore);
            std::size_t lineStart = i;
            while (true) {
                const bool first = lineStart == paraStart;
                // The first line of a paragraph has its own offset from the others. With
                // startIndent 720 and firstOffset -360, it starts at 24 pixels and the following
                // lines at 48.
                const int left = TwipsToPixels(para.startIndent + (first ? para.firstOffset : 0));
                const int avail = std::max(1, width - left - TwipsToPixels(para.rightIndent));
                std::size_t end = lineStart, lastSpace = std::string::npos;
                int x = 0;
                while (end < paraEnd && text[end] != rich::kLineBreak) {
                    const int w = Width(doc_.cs[end], text[end]);
                    // The test on lineStart keeps at least one character on a line even when it is
                    // wider than the space. Without it a very narrow control would produce empty
                    // lines and never advance.
                    if (Multi() && x + w > avail && end > lineStart)
                        break;
                    // Remembered as the place to go back to if a later character does not fit.
                    if (text[end] == U' ')
                        lastSpace = end;
                    x += w;
                    ++end;
                }
                std::size_t next = end;
                // The line overflowed and holds a space. In "ab cd" with room for four characters,
                // the scan stops at 4 and goes back to the space at 2, so the line is [0, 2) and
                // the next starts at 3. The space is drawn on neither line, but still belongs to
                // this one through `next`. With no space to go back to, the word is cut where it
                // stopped fitting.
                if (end < paraEnd && text[end] != rich::kLineBreak && lastSpace != std::string::npos) {
                    end = lastSpace;  // wrap after the last space
                    next = lastSpace + 1;
                } else if (end < paraEnd && text[end] == rich::kLineBreak) {
                    next = end + 1;
                } else if (end >= paraEnd) {
                    // Steps over the paragraph mark, if there is one; the last paragraph may end
                    // with the text instead.
                    next = paraEnd < doc_.Size() ? paraEnd + 1 : paraEnd;
                }
                Line line;
                line.start = lineStart;
                line.end = end;
                line.next = next;
                line.y = y;
                int ascent = 0, descent = 0;
                int lineWidth = 0;
                // The height starts from the style at the line's start, so a line without
                // characters still has one. For an empty paragraph that is the style of its mark;
                // at the end of the text it is style 0.
                const std::uint16_t metricsOf
                    = lineStart < doc_.Size() ? doc_.cs[std::min(lineStart, doc_.Size() - 1)] : std::uint16_t {0};
                ascent = Font(metricsOf).ascent;
                descent = Font(metricsOf).descent;
                for (std::size_t k = lineStart; k < end; ++k) {
                    const FontInfo& f = Font(doc_.cs[k]);
                    ascent = std::max(ascent, f.ascent);
                    descent = std::max(descent, f.descent);
                    lineWidth += Width(doc_.cs[k], text[k]);
                }
                line.ascent = ascent;
                line.height = ascent + descent;
                line.x = kInset + left;
                // A line is never moved left of its indent: both branches floor the shift, so text
                // that is too wide starts at the left edge. Centring 40 pixels of text in 100
                // shifts it by 30. Justified paragraphs match neither branch and are laid out as
                // left aligned.
                if (para.align == PFA_RIGHT)
                    line.x = kInset + std::max(left, width - TwipsToPixels(para.rightIndent) - lineWidth);
                else if (para.align == PFA_CENTER)
                    line.x = kInset + left + std::max(0, (avail - lineWidth) / 2);
                lines_.push_back(line);
                y += line.height;
                // A line that did not advance ends the paragraph, as going on would repeat it for
                // ever. A single-line control keeps just its first line.
                if (next >= paraEnd || next == lineStart || !Multi())
                    break;
                lineStart = next;
            }
            y += TwipsToPixels(para.spaceAfter);
            i = paraEnd < doc_.Size() ? paraEnd + 1 : paraEnd;
            if (!Multi())
                break;
            if (i >= doc_.Size() && paraEnd < doc_.Size()) {
                // A paragraph mark at the very end leaves an empty last line.
                Line empty;
                // All three positions are the text size, so the caret after the last mark has a
                // line of its own. LineOf finds it through its test for the last line, as no
                // position is below this `next`.
                empty.start = empty.end = empty.next = doc_.Size();
                empty.y = y;
                empty.ascent = Font(0).ascent;
                empty.height = Font(0).ascent + Font(0).descent;
                empty.x = kInset;
                lines_.push_back(empty);
                break;
            }
        } while (i < doc_.Size());
        // The text may have lost lines since the last layout. ScrollY and Paint index lines_ with
        // top_, so it is brought back into range before anyone uses it.
        top_ = std::min(top_, lines_.empty() ? 0 : static_cast<int>(lines_.size()) - 1);
        UpdateScrollBar();
    }

    int LineOf(std::size_t pos)
    {
        // A position on a boundary belongs to the later line, because the test is against `next`.
        // The end of the text has no `next` above it and falls to the last line.
        Layout();
        for (std::size_t l = 0; l < lines_.size(); ++l)
            if (pos < lines_[l].next || l + 1 == lines_.size())
                return static_cast<int>(l);
        return 0;
    }

    int ScrollY()
    {
        // Scrolling goes by whole lines: top_ is a line index, and this turns it into the pixel
        // offset of that line.
        Layout();
        return lines_.empty() ? 0 : lines_[static_cast<std::size_t>(top_)].y;
    }

    POINT PosOf(std::size_t pos)
    {
        // The result is in client coordinates, so y is negative for a line above the first visible
        // one. Positions between `end` and `next`, such as a space dropped at a wrap, give the
        // right end of the line.
        Layout();
        if (lines_.empty())
            return {kInset, 0};
        const Line& line = lines_[static_cast<std::size_t>(LineOf(pos))];
        int x = line.x;
        for (std::size_t k = line.start; k < std::min(pos, line.end); ++k)
            x += Width(doc_.cs[k], doc_.text[k]);
        return {x, line.y - ScrollY()};
    }

    std::size_t CharAt(POINT p)
    {
        // Gives a caret position, not a character: a point above the text falls to the first line,
        // one below it to the last, and one beyond a line's end to that end.
        Layout();
        if (lines_.empty())
            return 0;
        const int y = p.y + ScrollY();
        std::size_t l = 0;
        while (l + 1 < lines_.size() && y >= lines_[l].y + lines_[l].height)
            ++l;
        const Line& line = lines_[l];
        int x = line.x;
        for (std::size_t k = line.start; k < line.end; ++k) {
            const int w = Width(doc_.cs[k], doc_.text[k]);
            // The nearer edge wins. On a character 10 pixels wide, a point 4 pixels in gives the
            // position before it and one 5 pixels in the position after it.
            if (p.x < x + w / 2)
                return k;
            x += w;
        }
        return line.end;
    }

    // The character under a client point, or npos when the point is past the line's text.
    std::size_t CharUnder(POINT p)
    {
        // Unlike CharAt, this takes a character's whole box and never the nearest one, so the
        // blank area beside or below a link does not count as the link. Space between paragraphs
        // belongs to no line and gives npos too.
        Layout();
        if (lines_.empty())
            return std::string::npos;
        const int y = p.y + ScrollY();
        for (const Line& line : lines_) {
            if (y < line.y || y >= line.y + line.height)
                continue;
            int x = line.x;
            for (std::size_t k = line.start; k < line.end; ++k) {
                const int w = Width(doc_.cs[k], doc_.text[k]);
                if (p.x >= x && p.x < x + w)
                    return k;
                x += w;
            }
        }
        return std::string::npos;
    }

    // An index past the end is allowed and gives false.
    bool IsLink(std::size_t i) const { return i < doc_.Size() && (doc_.Char(i).effects & CFE_LINK); }

    CHARRANGE LinkRange(std::size_t i) const
    {
        // Grows in both directions while the style index stays the same. Two links side by side
        // with different targets have different styles and stay apart, but a link whose formatting
        // changes midway is also reported as separate ranges. Linked makes sure `i` is on a link
        // first.
        std::size_t b = i, e = i;
        while (b > 0 && IsLink(b - 1) && doc_.cs[b - 1] == doc_.cs[i])
            --b;
        while (e < doc_.Size() && IsLink(e) && doc_.cs[e] == doc_.cs[i])
            ++e;
        return {static_cast<LONG>(b), static_cast<LONG>(e)};
    }

    // EN_MSGFILTER for the keyboard and mouse messages the mask lets out: true when the parent
    // takes the message away from the control.
    bool Filtered(UINT msg, WPARAM wParam, LPARAM lParam)
    {
        const bool key = msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR;
        const bool mouse = (msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK) || msg == WM_MOUSEWHEEL;
        // Keys and mouse messages are let out by separate mask bits; a message of a group not
        // asked for goes straight to the control.
        if (!((key && (mask_ & ENM_KEYEVENTS)) || (mouse && (mask_ & ENM_MOUSEEVENTS))))
            return false;
        MSGFILTER f;
        f.msg = msg;
        f.wParam = wParam;
        f.lParam = lParam;
        return Notify(EN_MSGFILTER, &f.nmhdr) != 0;
    }

    // EN_LINK for a mouse message over a link: true when the parent handled it.
    bool Linked(UINT msg, WPARAM wParam, LPARAM lParam, POINT p)
    {
        // Checked first, so that without the mask bit a mouse move costs no layout or hit test.
        if (!(mask_ & ENM_LINK))
            return false;
        const std::size_t at = CharUnder(p);
        if (at == std::string::npos || !IsLink(at))
            return false;
        ENLINK link;
        link.msg = msg;
        link.wParam = wParam;
        link.lParam = lParam;
        // The range lets the parent read the link's text, for instance with EM_GETTEXTRANGE.
        link.chrg = LinkRange(at);
        return Notify(EN_LINK, &link.nmhdr) != 0;
    }

    void Changed()
    {
        // The state is brought up to date before the parent hears of it, since its EN_CHANGE
        // handler may query the control straight away. Callers must have set the text and the
        // selection before calling this.
        laidOut_ = false;
        modified_ = true;
        Redraw();
        if (mask_ & ENM_CHANGE)
            Command(EN_CHANGE);
    }

    void Select(std::size_t anchor, std::size_t caret)
    {
        // Positions past the end are cut back here, which lets message handlers pass on what the
        // program gave them.
        anchor = std::min(anchor, doc_.Size());
        caret = std::min(caret, doc_.Size());
        // No change means no repaint and no EN_SELCHANGE, so a drag within one character stays
        // quiet.
        if (anchor == anchor_ && caret == caret_)
            return;
        anchor_ = anchor;
        caret_ = caret;
        Redraw();
        if (mask_ & ENM_SELCHANGE) {
            SELCHANGE sc;
            // The range is reported in order, although the anchor may lie after the caret.
            sc.chrg = {static_cast<LONG>(SelMin()), static_cast<LONG>(SelMax())};
            sc.seltyp = SelMin() == SelMax() ? SEL_EMPTY : SEL_TEXT;
            Notify(EN_SELCHANGE, &sc.nmhdr);
        }
    }

    // The style typed text takes: the character before the caret's, or the one set for it.
    std::uint16_t InsertStyle() const
    {
        // A format set for the next typed text wins over the surrounding text.
        if (typing_)
            return *typing_;
        const std::size_t at = SelMin();
        // Right after a paragraph mark the style is taken from the character that follows, so text
        // typed at the start of a paragraph looks like that paragraph and not like the one above.
        if (at > 0 && doc_.text[at - 1] != rich::kParagraph)
            return doc_.cs[at - 1];
        return at < doc_.Size() ? doc_.cs[at] : 0;
    }

    // Replaces the selection with `part`; what passes the limit is dropped (EN_MAXTEXT).
    std::size_t ReplaceSelection(const Document& part)
    {
        const std::size_t from = SelMin(), count = SelMax() - SelMin();
        // Room is counted as if the selection were already gone. With limit 10, 9 characters and 3
        // selected, 6 stay and 4 may come in. The comparison comes before the subtraction because
        // the sizes are unsigned: a limit lowered below the present text gives 0, not a huge
        // number.
        const std::size_t room = limit_ > doc_.Size() - count ? limit_ - (doc_.Size() - count) : 0;
        const std::size_t take = std::min(room, part.Size());
        doc_.Erase(from, count);
        doc_.Insert(from, part, 0, take);
        // The pending style has served its purpose. Further typing finds the same style on the
        // character before the caret.
        typing_.reset();
        // Set directly rather than through Select, so an edit does not send EN_SELCHANGE from
        // here. The caret ends after the inserted text.
        anchor_ = caret_ = from + take;
        Changed();
        if (take < part.Size())
            Command(EN_MAXTEXT);
        return take;
    }

    void ReplaceWithText(const std::string& utf8, bool plain)
    {
        // Style indexes mean something only within one Document, so the styles are looked up in
        // doc_ and interned again in `part`.
        Document part;
        const std::uint16_t cs = part.Intern(doc_.CharStyleAt(plain ? 0 : InsertStyle()));
        const std::uint16_t ps = part.Intern(SelMin() < doc_.Size() ? doc_.Para(SelMin()) : doc_.ParaStyleAt(0));
        // Read without a limit on purpose: ReplaceSelection does the cutting, and it can only send
        // EN_MAXTEXT if it sees the surplus.
        rich::ReadText(utf8, cs, ps, std::string::npos, &part);
        ReplaceSelection(part);
    }

    void SetAllText(const char* text)
    {
        // Does not go through ReplaceSelection, because text set by the program leaves the control
        // unmodified and sends no EN_MAXTEXT; the reader stops at the limit instead. Selection,
        // scroll position and pending style refer to the old text and are reset with it.
        doc_.Clear();
        anchor_ = caret_ = 0;
        top_ = 0;
        typing_.reset();
        Document part;
        // Null counts as empty text.
        rich::ReadText(text ? text : "", 0, 0, limit_, &part);
        doc_.Insert(0, part, 0, part.Size());
        laidOut_ = false;
        modified_ = false;
        Redraw();
        if (mask_ & ENM_CHANGE)
            Command(EN_CHANGE);
    }

    // Applies the fields of `f` its mask names to every style in [from, to).
    static void Apply(const CHARFORMAT2& f, bool full, CharStyle* s)
    {
        const DWORD effects = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED | CFM_LINK;
        const DWORD m = f.dwMask;
        // Works on the one style in `s`. The CFM_ and CFE_ bits of these effects have the same
        // values, so the mask can select effect bits directly. A mask of CFM_BOLD with no effects
        // clears bold and leaves italic alone.
        s->effects = (s->effects & ~(m & effects)) | (f.dwEffects & m & effects);
        if (m & CFM_COLOR) {
            // The automatic colour is a flag beside the colour value, and the two are set
            // together: giving an explicit colour also turns the flag off.
            s->effects = (s->effects & ~CFE_AUTOCOLOR) | (f.dwEffects & CFE_AUTOCOLOR);
            s->colour = f.crTextColor;
        }
        if (m & CFM_SIZE)
            s->height = std::clamp<LONG>(f.yHeight, 20, 32760);
        // The name may fill its array without a terminator, so its length is bounded.
        if (m & CFM_FACE)
            s->face = std::string(f.szFaceName, strnlen(f.szFaceName, LF_FACESIZE));
        if (m & CFM_CHARSET)
            s->charset = f.bCharSet;
        // The weight exists only in the larger structure. It comes after the effects and so
        // overrides CFM_BOLD when both are given: 400 clears bold, 700 sets it.
        if (full && (m & CFM_WEIGHT)) {
            s->effects = f.wWeight >= 401 ? s->effects | CFE_BOLD : s->effects & ~CFE_BOLD;
        }
        // Keeps the rule that only a link style has a target. A leftover target would also keep
        // otherwise equal styles apart.
        if (!(s->effects & CFE_LINK))
            s->link.clear();
    }

    static bool TakeCharFormat(LPARAM lParam, CHARFORMAT2* f, bool* full)
    {
        // Programs may pass either structure, and cbSize tells which. `full` reports whether the
        // extra fields were filled, and Apply must not read them otherwise.
        const auto* in = reinterpret_cast<const CHARFORMATA*>(lParam);
        if (!in || (in->cbSize != sizeof(CHARFORMATA) && in->cbSize != sizeof(CHARFORMAT2A)))
            return false;
        *full = in->cbSize == sizeof(CHARFORMAT2A);
        if (*full)
            *f = *reinterpret_cast<const CHARFORMAT2A*>(lParam);
        else
            static_cast<CHARFORMATA&>(*f) = *in;
        return true;
    }

    LRESULT SetCharFormat(WPARAM flags, LPARAM lParam)
    {
        CHARFORMAT2 f;
        bool full = false;
        if (!TakeCharFormat(lParam, &f, &full))
            return FALSE;
        if (flags & SCF_ALL) {
            // Maps an old style index to its changed one, so each style is changed and interned
            // once however many characters use it; 0xFFFF marks a style not met yet. The size
            // taken here is enough although Intern may add styles, because a character is read
            // once, while it still has its old index.
            std::vector<std::uint16_t> map(doc_.CharStyleCount(), 0xFFFF);
            for (auto& c : doc_.cs) {
                if (map[c] == 0xFFFF) {
                    // A copy is changed and interned as a style of its own.
                    CharStyle s = doc_.CharStyleAt(c);
                    Apply(f, full, &s);
                    map[c] = doc_.Intern(s);
                }
                c = map[c];
            }
            CharStyle s = doc_.CharStyleAt(InsertStyle());
            Apply(f, full, &s);
            // The pending style takes the change too, so that text typed next matches; in an empty
            // document this is all that keeps the format.
            typing_ = doc_.Intern(s);
        } else if (flags & SCF_SELECTION) {
            // With nothing selected the format waits in typing_ for the next insertion, and the
            // loop below runs zero times.
            if (SelMin() == SelMax()) {
                CharStyle s = doc_.CharStyleAt(InsertStyle());
                Apply(f, full, &s);
                typing_ = doc_.Intern(s);
            }
            std::vector<std::uint16_t> map(doc_.CharStyleCount(), 0xFFFF);
            for (std::size_t i = SelMin(); i < SelMax(); ++i) {
                auto& c = doc_.cs[i];
                // As for SCF_ALL, but other text may share the same styles. Changing them in place
                // would format characters outside the selection.
                if (map[c] == 0xFFFF) {
                    CharStyle s = doc_.CharStyleAt(c);
                    Apply(f, full, &s);
                    map[c] = doc_.Intern(s);
                }
                c = map[c];
            }
        } else {
            // With neither flag the default style is edited in place, so its index now stands for
            // a different look.
            Apply(f, full, &doc_.DefaultChar());
        }
        // This also marks the layout stale, which a format change always needs here since widths
        // and heights may differ.
        ForgetFonts();
        Redraw();
        return TRUE;
    }

    static void Fill(const CharStyle& s, CHARFORMAT2* f)
    {
        f->dwEffects = s.effects;
        f->yHeight = s.height;
        f->crTextColor = s.colour;
        f->bCharSet = s.charset;
        // Cleared first and copied one short of the array, so the name is terminated whatever its
        // length.
        std::memset(f->szFaceName, 0, sizeof f->szFaceName);
        std::strncpy(f->szFaceName, s.face.c_str(), LF_FACESIZE - 1);
        f->wWeight = static_cast<WORD>((s.effects & CFE_BOLD) ? FW_BOLD : FW_NORMAL);
    }

    LRESULT GetCharFormat(WPARAM flags, LPARAM lParam)
    {
        // The caller sets cbSize before the call to say which structure it passed; any other size
        // is refused and nothing is written.
        auto* out = reinterpret_cast<CHARFORMATA*>(lParam);
        if (!out || (out->cbSize != sizeof(CHARFORMATA) && out->cbSize != sizeof(CHARFORMAT2A)))
            return 0;
        CHARFORMAT2 f;
        DWORD mask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED | CFM_LINK | CFM_SIZE
            | CFM_COLOR | CFM_FACE | CFM_CHARSET | CFM_OFFSET;
        if (flags & SCF_SELECTION) {
            const std::size_t b = SelMin(), e = SelMax();
            const CharStyle& first = doc_.CharStyleAt(b == e ? InsertStyle() : doc_.cs[b]);
            Fill(first, &f);
            // Attributes that change within the selection leave the mask.
            for (std::size_t i = b + 1; i < e; ++i) {
                // Equal indexes mean equal styles, which spares the comparison for most characters
                // in evenly formatted text.
                if (doc_.cs[i] == doc_.cs[b])
                    continue;
                const CharStyle& s = doc_.Char(i);
                // Comparing with the first character alone is enough: if an attribute varies at
                // all, some character differs from the first. A bold first character and a plain
                // later one leave the bold bit in the XOR, and that bit is taken out of the mask.
                mask &= ~((first.effects ^ s.effects)
                    & (CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED | CFM_LINK));
                if (s.height != first.height)
                    mask &= ~CFM_SIZE;
                if (s.colour != first.colour || ((s.effects ^ first.effects) & CFE_AUTOCOLOR))
                    mask &= ~CFM_COLOR;
                if (s.face != first.face)
                    mask &= ~CFM_FACE;
                if (s.charset != first.charset)
                    mask &= ~CFM_CHARSET;
            }
        } else {
            Fill(doc_.CharStyleAt(0), &f);
        }
        f.dwMask = mask;
        // The caller's buffer is only as large as its cbSize says, so the smaller structure gets
        // just the base part.
        if (out->cbSize == sizeof(CHARFORMAT2A)) {
            f.cbSize = sizeof(CHARFORMAT2A);
            *reinterpret_cast<CHARFORMAT2A*>(out) = f;
        } else {
            *out = static_cast<const CHARFORMATA&>(f);
            // The assignment above copied the local cbSize over the caller's, so it is put back.
            out->cbSize = sizeof(CHARFORMATA);
        }
        return mask;
    }

    LRESULT SetParaFormat(LPARAM lParam)
    {
        const auto* in = reinterpret_cast<const PARAFORMAT*>(lParam);
        if (!in || (in->cbSize != sizeof(PARAFORMAT) && in->cbSize != sizeof(PARAFORMAT2)))
            return FALSE;
        const bool full = in->cbSize == sizeof(PARAFORMAT2);
        const auto* in2 = reinterpret_cast<const PARAFORMAT2*>(lParam);
        // The selection is widened to whole paragraphs, since every character of a paragraph
        // carries its style. In "ab", mark, "cd" with the caret at 1 this gives 0 to 3, mark
        // included; the last paragraph has no mark, hence the cap at the text size.
        const std::size_t b = doc_.ParagraphStart(SelMin());
        std::size_t e = doc_.ParagraphEnd(SelMax());
        e = std::min(e + 1, doc_.Size());
        // Takes the style by value and returns the changed copy, which is then interned.
        auto apply = [&](ParaStyle p) {
            const DWORD m = in->dwMask;
            // Kept within the known values whatever the program passes.
            if (m & PFM_ALIGNMENT)
                p.align = std::clamp<WORD>(in->wAlignment, PFA_LEFT, PFA_JUSTIFY);
            if (m & PFM_STARTINDENT)
                p.startIndent = in->dxStartIndent;
            if (m & PFM_OFFSETINDENT)
                p.startIndent += in->dxStartIndent;
            if (m & PFM_RIGHTINDENT)
                p.rightIndent = in->dxRightIndent;
            if (m & PFM_OFFSET)
                p.firstOffset = -in->dxOffset;
            // The spacing fields lie beyond the end of a plain PARAFORMAT, so they are read only
            // when the size says they are there.
            if (full && (m & PFM_SPACEBEFORE))
                p.spaceBefore = in2->dySpaceBefore;
            if (full && (m & PFM_SPACEAFTER))
                p.spaceAfter = in2->dySpaceAfter;
            return p;
        };
        // Without characters there is nothing to carry the style. It is kept in paraDefault_,
        // which GetParaFormat, StreamIn and Paste read.
        if (doc_.Size() == 0) {
            paraDefault_ = doc_.Intern(apply(doc_.ParaStyleAt(paraDefault_)));
        }
        for (std::size_t i = b; i < e; ++i)
            doc_.ps[i] = doc_.Intern(apply(doc_.Para(i)));
        laidOut_ = false;
        Redraw();
        return TRUE;
    }

    LRESULT GetParaFormat(LPARAM lParam)
    {
        auto* out = reinterpret_cast<PARAFORMAT*>(lParam);
        if (!out || (out->cbSize != sizeof(PARAFORMAT) && out->cbSize != sizeof(PARAFORMAT2)))
            return 0;
        // The paragraph at the start of the selection answers for the whole of it; paragraphs
        // after it are not compared.
        const ParaStyle p = SelMin() < doc_.Size() ? doc_.Para(SelMin()) : doc_.ParaStyleAt(paraDefault_);
        // The mask is written, not read: it tells the caller which fields were filled.
        out->dwMask = PFM_ALIGNMENT | PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET;
        out->wAlignment = p.align;
        out->dxStartIndent = p.startIndent + p.firstOffset;
        out->dxOffset = -p.firstOffset;
        out->dxRightIndent = p.rightIndent;
        if (out->cbSize == sizeof(PARAFORMAT2)) {
            auto* out2 = reinterpret_cast<PARAFORMAT2*>(lParam);
            out2->dwMask |= PFM_SPACEBEFORE | PFM_SPACEAFTER;
            out2->dySpaceBefore = p.spaceBefore;
            out2->dySpaceAfter = p.spaceAfter;
        }
        return out->dwMask;
    }

    LRESULT StreamIn(WPARAM flags, LPARAM lParam)
    {
        auto* es = reinterpret_cast<EDITSTREAM*>(lParam);
        if (!es || !es->pfnCallback || !(flags & (SF_TEXT | SF_RTF)))
            return 0;
        es->dwError = 0;
        std::string data;
        std::vector<BYTE> chunk(kStreamChunk);
        // The whole stream is gathered before any of it is parsed. It ends at a callback error or
        // at a call that delivers nothing. After an error the bytes received so far are still read
        // in below, and dwError tells the program about it.
        while (true) {
            LONG got = 0;
            const DWORD r = es->pfnCallback(es->dwCookie, chunk.data(), static_cast<LONG>(chunk.size()), &got);
            if (r != 0) {
                es->dwError = r;
                break;
            }
            if (got <= 0)
                break;
            // Tested before the append, which would otherwise read beyond the chunk.
            if (got > static_cast<LONG>(chunk.size())) {
                es->dwError = kErrorTooLong;  // the callback claims more than the buffer holds
                break;
            }
            if (data.size() + static_cast<std::size_t>(got) > kMaxStreamBytes) {
                es->dwError = kErrorTooLong;
                break;
            }
            data.append(reinterpret_cast<const char*>(chunk.data()), static_cast<std::size_t>(got));
        }
        const bool selection = flags & SFF_SELECTION;
        // Cleared only now, after the last callback, so the old text stays in place while the
        // program is still delivering.
        if (!selection) {
            doc_.Clear();
            anchor_ = caret_ = 0;
            top_ = 0;
            typing_.reset();
        }
        Document part;
        // The inner min keeps the unsigned subtraction from wrapping when the text is already
        // longer than the limit; the room is then 0.
        const std::size_t room = limit_ - std::min(limit_, doc_.Size() - (SelMax() - SelMin()));
        const CharStyle base = doc_.CharStyleAt(selection ? InsertStyle() : 0);
        const ParaStyle basePara = doc_.ParaStyleAt(paraDefault_);
        // SF_TEXT is 1 and SF_RTF is 2, so a call with both bits set does not match here and is
        // read as RTF.
        if ((flags & 3) == SF_TEXT) {
            rich::ReadText(data, part.Intern(base), part.Intern(basePara), room, &part);
        } else {
            rich::ReadLimits limits;
            limits.maxChars = room;
            rich::ReadRtf(data, base, basePara, limits, &part);
        }
        const std::size_t taken = ReplaceSelection(part);
        // ReplaceSelection left the caret after the text and marked the control modified. A
        // freshly loaded document starts at the top and unmodified instead.
        if (!selection) {
            anchor_ = caret_ = 0;
            modified_ = false;
        }
        return static_cast<LRESULT>(taken);
    }

    LRESULT StreamOut(WPARAM flags, LPARAM lParam)
    {
        auto* es = reinterpret_cast<EDITSTREAM*>(lParam);
        if (!es || !es->pfnCallback || !(flags & (SF_TEXT | SF_RTF)))
            return 0;
        es->dwError = 0;
        const bool selection = flags & SFF_SELECTION;
        const std::size_t b = selection ? SelMin() : 0, e = selection ? SelMax() : doc_.Size();
        // All of the output is built first and then sent in pieces, so the text cannot change
        // between two callbacks.
        const std::string data
            = (flags & 3) == SF_TEXT ? rich::WriteText(doc_, b, e, "\r\n") : rich::WriteRtf(doc_, b, e);
        std::size_t sent = 0;
        std::vector<BYTE> chunk(kStreamChunk);
        // 10000 bytes go out as 4096, 4096 and 1808 if the callback takes all it is offered. If it
        // takes less, the next piece starts at the first byte it left.
        while (sent < data.size()) {
            const std::size_t n = std::min(chunk.size(), data.size() - sent);
            std::memcpy(chunk.data(), data.data() + sent, n);
            LONG took = 0;
            const DWORD r = es->pfnCallback(es->dwCookie, chunk.data(), static_cast<LONG>(n), &took);
            if (r != 0) {
                es->dwError = r;
                break;
            }
            // Taking nothing ends the stream without an error, and a claim above what was offered
            // is not believed. The return value counts the bytes accepted before that.
            if (took <= 0 || static_cast<std::size_t>(took) > n)
                break;
            sent += static_cast<std::size_t>(took);
        }
        return static_cast<LRESULT>(sent);
    }

    void Copy()
    {
        // Copying nothing leaves the clipboard's present content alone.
        if (SelMin() == SelMax())
            return;
        // Both formats go in with one call, so the pasting program can choose the one it
        // understands.
        PutClipboardText(Hwnd(),
            {{CF_TEXT, rich::WriteText(doc_, SelMin(), SelMax(), "\r\n")},
                {RegisterClipboardFormat(CF_RTF), rich::WriteRtf(doc_, SelMin(), SelMax())}});
    }

    void Paste()
    {
        const UINT rtfFormat = RegisterClipboardFormat(CF_RTF);
        std::string data;
        UINT format = 0;
        // The read-only test sits here so that it covers both WM_PASTE and Ctrl+V.
        if (ReadOnly() || !GetClipboardText(Hwnd(), {rtfFormat, CF_TEXT}, &data, &format) || data.empty())
            return;
        if (format == rtfFormat) {
            Document part;
            rich::ReadLimits limits;
            // The reader may go up to the full limit, not just the room left. ReplaceSelection
            // then cuts to the room and can send EN_MAXTEXT.
            limits.maxChars = limit_;
            rich::ReadRtf(data, doc_.CharStyleAt(InsertStyle()), doc_.ParaStyleAt(paraDefault_), limits, &part);
            ReplaceSelection(part);
        } else {
            ReplaceWithText(data, false);
        }
    }

    void EraseSelection()
    {
        // Without this, deleting nothing would still set the modified flag, drop the pending style
        // and send EN_CHANGE. Callers test ReadOnly themselves.
        if (SelMin() == SelMax())
            return;
        Document none;
        ReplaceSelection(none);
    }

    void ScrollTo(int line)
    {
        Layout();
        const int last = std::max(0, static_cast<int>(lines_.size()) - 1);
        // The target may be any number, so callers do their line arithmetic without checks. The
        // last line may be scrolled up to the top.
        line = std::clamp(line, 0, last);
        if (line == top_)
            return;
        top_ = line;
        UpdateScrollBar();
        Redraw();
    }

    int VisibleLines()
    {
        Layout();
        const int h = Client().bottom;
        int n = 0;
        for (std::size_t l = static_cast<std::size_t>(top_); l < lines_.size(); ++l) {
            // Only lines that fit completely count; one cut off at the bottom does not.
            if (lines_[l].y + lines_[l].height - ScrollY() > h)
                break;
            ++n;
        }
        // At least 1, so that paging always moves and ScrollCaret's arithmetic holds in a window
        // lower than one line.
        return std::max(1, n);
    }

    void ScrollCaret()
    {
        const int line = LineOf(caret_);
        if (line < top_)
            ScrollTo(line);
        else if (line >= top_ + VisibleLines())
            ScrollTo(line - VisibleLines() + 1);
    }

    void UpdateScrollBar()
    {
        // Reads top_ and lines_ as they are and must not ask for a layout, because Layout itself
        // calls it at its end.
        if (!(Style() & WS_VSCROLL))
            return;
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMin = 0;
        // The bar counts lines, not pixels. With a page of 1 the thumb can reach the last index,
        // which matches the range ScrollTo allows.
        si.nMax = std::max(0, static_cast<int>(lines_.size()) - 1);
        si.nPage = 1;
        si.nPos = top_;
        SetScrollInfo(Hwnd(), SB_VERT, &si, TRUE);
    }

    void Key(UINT vk)
    {
        // GetKeyState sets the high bit while a key is down, which makes the result negative.
        const bool shift = GetKeyState(VK_SHIFT) < 0;
        const bool ctrl = GetKeyState(VK_CONTROL) < 0;
        Layout();
        std::size_t to = caret_;
        switch (vk) {
        case VK_LEFT:
            // Without Shift, Left and Right first collapse a selection to its near edge instead of
            // moving on from the caret.
            to = (!shift && SelMin() != SelMax()) ? SelMin() : (caret_ > 0 ? caret_ - 1 : 0);
            break;
        case VK_RIGHT:
            to = (!shift && SelMin() != SelMax()) ? SelMax() : std::min(caret_ + 1, doc_.Size());
            break;
        case VK_UP:
        case VK_DOWN: {
            // Moves by pixel position, not by column: the caret's x is looked up on the
            // neighbouring line, which finds the nearest character even when the fonts differ. On
            // the first or last line the key does nothing.
            const int line = LineOf(caret_) + (vk == VK_UP ? -1 : 1);
            if (line < 0 || line >= static_cast<int>(lines_.size()))
                return;
            const POINT p = PosOf(caret_);
            // CharAt expects client coordinates and adds the scroll offset itself, so it is taken
            // off here.
            to = CharAt({p.x, lines_[static_cast<std::size_t>(line)].y - ScrollY()});
            break;
        }
        case VK_HOME:
            to = ctrl ? 0 : lines_.empty() ? 0 : lines_[static_cast<std::size_t>(LineOf(caret_))].start;
            break;
        case VK_END:
            // The end of a wrapped line is the place of the space it was broken at, which LineOf
            // still counts as this line, so the caret stays on it.
            to = ctrl ? doc_.Size() : lines_.empty() ? 0 : lines_[static_cast<std::size_t>(LineOf(caret_))].end;
            break;
        case VK_DELETE:
            if (ReadOnly())
                return;
            // A single character is deleted by selecting it first, so both cases go the same way.
            // At the end of the text nothing gets selected and EraseSelection does nothing.
            if (SelMin() == SelMax() && caret_ < doc_.Size())
                Select(caret_, caret_ + 1);
            EraseSelection();
            ScrollCaret();
            return;
        // Letter keys matter here only with Ctrl; plain letters arrive as WM_CHAR and go to Char.
        case 'A':
            if (ctrl)
                Select(0, doc_.Size());
            return;
        case 'C':
        case VK_INSERT:
            if (ctrl)
                Copy();
            return;
        case 'X':
            if (ctrl && !ReadOnly()) {
                Copy();
                EraseSelection();
            }
            return;
        case 'V':
            if (ctrl)
                Paste();
            return;
        default:
            return;
        }
        // With Shift the anchor stays and the selection grows or shrinks at the caret; without it
        // both ends move together.
        Select(shift ? anchor_ : to, to);
        ScrollCaret();
    }

    void Char(WPARAM c)
    {
        if (ReadOnly())
            return;
        if (c == VK_BACK) {
            // Backspace selects the character before the caret and erases it, as Delete does with
            // the one after.
            if (SelMin() == SelMax() && caret_ > 0)
                Select(caret_ - 1, caret_);
            EraseSelection();
        } else if (c == '\r') {
            // A single-line control ignores Enter, since Layout would never show a second
            // paragraph.
            if (!Multi())
                return;
            ReplaceWithText("\r", false);
        } else if (c >= 0x20 || c == '\t') {
            ReplaceWithText(Encode(std::u32string(1, static_cast<char32_t>(c))), false);
        } else {
            // The other control codes, such as the one Ctrl+C produces, are dropped; Key has
            // already acted on those shortcuts.
            return;
        }
        ScrollCaret();
    }

    void Paint(HDC dc) override
    {
        Layout();
        RECT r = Client();
        const COLORREF back = back_ == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : back_;
        HBRUSH brush = CreateSolidBrush(back);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        // Otherwise TextOut would fill each run's background and paint over the selection band.
        SetBkMode(dc, TRANSPARENT);
        const int scroll = ScrollY();
        const bool focused = GetFocus() == Hwnd();
        // A selection in an unfocused control shows only after EM_HIDESELECTION has turned hiding
        // off.
        const bool showSel = (focused || !hideSelection_) && SelMin() != SelMax();
        // A stock font is selected just to learn which font the DC came with. That one is put back
        // at the end, so no cached font stays selected in a DC the control does not own.
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        const bool enabled = IsWindowEnabled(Hwnd());
        for (std::size_t l = static_cast<std::size_t>(top_); l < lines_.size(); ++l) {
            const Line& line = lines_[l];
            const int y = line.y - scroll;
            if (y >= r.bottom)
                break;
            int x = line.x;
            std::size_t k = line.start;
            while (k < line.end) {
                // A run: one style, all selected or all not.
                const std::uint16_t style = doc_.cs[k];
                // The run breaks where the selection begins or ends as well as where the style
                // changes, so one colour and one font suffice for each TextOut.
                const bool sel = showSel && k >= SelMin() && k < SelMax();
                std::size_t e = k;
                int w = 0;
                std::u32string run;
                while (e < line.end && doc_.cs[e] == style && (showSel && e >= SelMin() && e < SelMax()) == sel) {
                    w += Width(style, doc_.text[e]);
                    if (doc_.text[e] != U'\t')
                        run.push_back(doc_.text[e]);
                    ++e;
                }
                const CharStyle& s = doc_.CharStyleAt(style);
                const FontInfo& f = Font(style);
                // Later rules override earlier ones: window text or the style's own colour, then
                // blue for a link without an explicit colour, then grey when disabled, then the
                // highlight colour for selected text.
                COLORREF colour = (s.effects & CFE_AUTOCOLOR) ? GetSysColor(COLOR_WINDOWTEXT) : s.colour;
                if ((s.effects & CFE_LINK) && (s.effects & CFE_AUTOCOLOR))
                    colour = kLinkColour;
                if (!enabled)
                    colour = GetSysColor(COLOR_GRAYTEXT);
                if (sel) {
                    RECT band {x, y, x + w, y + line.height};
                    FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
                    colour = GetSysColor(COLOR_HIGHLIGHTTEXT);
                }
                SelectObject(dc, f.font);
                SetTextColor(dc, colour);
                const std::string utf8 = Encode(run);
                // Shifts smaller fonts down so that all runs share a baseline. On a line with
                // ascent 20, a font with ascent 12 is drawn 8 pixels lower.
                TextOut(dc, x, y + line.ascent - f.ascent, utf8.c_str(), static_cast<int>(utf8.size()));
                x += w;
                k = e;
            }
        }
        SelectObject(dc, oldFont);
        // The caret is a painted bar one pixel wide, so it moves with a repaint. It is left out
        // when read-only or when text is selected.
        if (focused && SelMin() == SelMax() && !ReadOnly()) {
            const POINT p = PosOf(caret_);
            const int line = LineOf(caret_);
            const int h
                = lines_.empty() ? Font(0).ascent + Font(0).descent : lines_[static_cast<std::size_t>(line)].height;
            RECT caret {p.x, p.y, p.x + 1, p.y + h};
            FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
        }
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MOUSEWHEEL:
            // The parent sees the message before the control acts on it. It may destroy the
            // control while answering, so Dead() is tested before any more work is done.
            if (Filtered(msg, wParam, lParam) || Dead())
                return 0;
            break;
        default:
            break;
        }
        switch (msg) {
        case WM_NCCREATE: {
            const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
            // The window's initial text arrives with its creation.
            if (cs && cs->lpszName)
                SetAllText(cs->lpszName);
            return DefWindowProc(Hwnd(), msg, wParam, lParam);
        }
        case WM_GETDLGCODE: {
            // Tells a dialog to leave arrow keys and characters to the control. A multi-line
            // control asks for all keys, so that Enter and Tab reach it too.
            LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
            if (Multi())
                code |= DLGC_WANTALLKEYS;
            return code;
        }
        case WM_SETTEXT:
            SetAllText(reinterpret_cast<const char*>(lParam));
            return TRUE;
        case WM_GETTEXT:
            if (!lParam || wParam == 0)
                return 0;
            return CopyOut(rich::WriteText(doc_, 0, doc_.Size(), "\r\n"), reinterpret_cast<char*>(lParam), wParam);
        case WM_GETTEXTLENGTH:
            // Built with the same line ends as WM_GETTEXT so that the two agree. It counts bytes
            // of output, not positions: "ab", a paragraph mark and "c" give 5.
            return static_cast<LRESULT>(rich::WriteText(doc_, 0, doc_.Size(), "\r\n").size());
        case WM_SETFONT: {
            // The font becomes the default character format.
            LOGFONT lf;
            // GetObject returns the size it filled, so a handle that is not a font fails the
            // comparison and leaves the format alone.
            if (wParam && GetObject(reinterpret_cast<HGDIOBJ>(wParam), sizeof lf, &lf) == sizeof lf) {
                CharStyle& d = doc_.DefaultChar();
                d.face = std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
                // A negative height is the character height already. A positive one is the cell
                // height, of which about four fifths is taken: 20 becomes 16 pixels, stored as 240
                // twips.
                const int px = lf.lfHeight < 0 ? -lf.lfHeight : std::max(1, lf.lfHeight * 4 / 5);
                d.height = MulDiv(px, 1440, 96);
                d.effects = (d.effects & ~(CFE_BOLD | CFE_ITALIC)) | (lf.lfWeight >= 600 ? CFE_BOLD : 0)
                    | (lf.lfItalic ? CFE_ITALIC : 0);
                // The default style was changed in place, so fonts cached under its index are out
                // of date.
                ForgetFonts();
            }
            return Control::Handle(msg, wParam, lParam);
        }
        case WM_SIZE:
            // A new width can move the wraps.
            laidOut_ = false;
            Redraw();
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            Redraw();
            Command(msg == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
            return 0;
        case WM_SETCURSOR: {
            // Borders, scroll bars and other windows get the default handling.
            if (reinterpret_cast<HWND>(wParam) != Hwnd() || LOWORD(static_cast<DWORD_PTR>(lParam)) != HTCLIENT)
                break;
            // The message carries no position, so the pointer is asked for and turned into client
            // coordinates.
            POINT p;
            GetCursorPos(&p);
            ScreenToClient(Hwnd(), &p);
            // A parent that handled EN_LINK has chosen its own cursor, so the control must not set
            // one over it.
            if (Linked(WM_SETCURSOR, wParam, lParam, p))
                return TRUE;
            const std::size_t at = CharUnder(p);
            SetCursor(LoadCursor(nullptr, at != std::string::npos && IsLink(at) ? IDC_HAND : IDC_IBEAM));
            return TRUE;
        }
        case WM_KEYDOWN:
            Key(static_cast<UINT>(wParam));
            return 0;
        case WM_CHAR:
            Char(wParam);
            return 0;
        case WM_LBUTTONDOWN: {
            const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // A click on a link that the parent handles does not move the caret. Dead() is tested
            // here too, as the parent may have closed the window in reply.
            if (Linked(msg, wParam, lParam, p) || Dead())
                return 0;
            SetFocus(Hwnd());
            const std::size_t at = CharAt(p);
            Select((wParam & MK_SHIFT) ? anchor_ : at, at);
            dragging_ = true;
            // With the capture, the drag goes on while the pointer is outside the window.
            SetCapture(Hwnd());
            return 0;
        }
        case WM_MOUSEMOVE: {
            const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // While a selection is being dragged, links it passes over are not reported.
            if (dragging_) {
                Select(anchor_, CharAt(p));
                return 0;
            }
            Linked(msg, wParam, lParam, p);
            return 0;
        }
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP: {
            const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (msg == WM_LBUTTONUP && dragging_) {
                // Cleared before the capture is released, because ReleaseCapture sends
                // WM_CAPTURECHANGED back to this window.
                dragging_ = false;
                ReleaseCapture();
            }
            Linked(msg, wParam, lParam, p);
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Another window may take the capture without a button-up arriving here; the drag must
            // end then as well.
            dragging_ = false;
            return 0;
        case WM_MOUSEWHEEL:
            // One wheel notch is 120 and moves three lines. Turning towards the user gives a
            // negative value and so scrolls down: -240 moves six lines on.
            ScrollTo(top_ - static_cast<short>(HIWORD(static_cast<DWORD>(wParam))) / 120 * 3);
            return 0;
        case WM_VSCROLL: {
            Layout();
            int line = top_;
            switch (LOWORD(static_cast<DWORD>(wParam))) {
            case SB_LINEUP:
                --line;
                break;
            case SB_LINEDOWN:
                ++line;
                break;
            case SB_PAGEUP:
                line -= VisibleLines();
                break;
            case SB_PAGEDOWN:
                line += VisibleLines();
                break;
            case SB_THUMBTRACK:
            case SB_THUMBPOSITION:
                // The thumb position is a line index already, as UpdateScrollBar set the range in
                // lines.
                line = static_cast<short>(HIWORD(static_cast<DWORD>(wParam)));
                break;
            case SB_TOP:
                line = 0;
                break;
            case SB_BOTTOM:
                // One past the last line; ScrollTo brings it back into range.
                line = static_cast<int>(lines_.size());
                break;
            default:
                break;
            }
            ScrollTo(line);
            return 0;
        }
        case EM_GETSEL:
            if (wParam)
                *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(SelMin());
            if (lParam)
                *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(SelMax());
            // The return value has 16 bits for each end, so larger positions are capped at 0xFFFF.
            // The pointers receive the full values.
            return MAKELRESULT(static_cast<WORD>(std::min<std::size_t>(SelMin(), 0xFFFF)),
                static_cast<WORD>(std::min<std::size_t>(SelMax(), 0xFFFF)));
        case EM_SETSEL: {
            // Narrowed to LONG first, so that -1 is recognised even when it arrives zero-extended
            // in a wider parameter. 0 and -1 select all, a negative start collapses the selection
            // to the caret, and a negative end alone means the end of the text.
            const auto s = static_cast<long long>(static_cast<LONG>(wParam));
            const auto e = static_cast<long long>(static_cast<LONG>(lParam));
            if (s == 0 && e == -1)
                Select(0, doc_.Size());
            else if (s < 0)
                Select(caret_, caret_);
            else
                Select(static_cast<std::size_t>(s), e < 0 ? doc_.Size() : static_cast<std::size_t>(e));
            return 0;
        }
        case EM_EXGETSEL:
            if (auto* r = reinterpret_cast<CHARRANGE*>(lParam)) {
                r->cpMin = static_cast<LONG>(SelMin());
                r->cpMax = static_cast<LONG>(SelMax());
            }
            return 0;
        case EM_EXSETSEL: {
            const auto* r = reinterpret_cast<const CHARRANGE*>(lParam);
            if (!r)
                return static_cast<LRESULT>(SelMax());
            if (r->cpMin == 0 && r->cpMax == -1)
                Select(0, doc_.Size());
            else if (r->cpMin < 0)
                Select(caret_, caret_);
            else
                Select(static_cast<std::size_t>(r->cpMin),
                    r->cpMax < 0 ? doc_.Size() : static_cast<std::size_t>(r->cpMax));
            // Read back after Select, so the caller gets the end as it was cut to the text.
            return static_cast<LRESULT>(SelMax());
        }
        case EM_REPLACESEL:
            // Works in a read-only control too, since that style holds back the user and not the
            // program. Null text erases the selection.
            ReplaceWithText(lParam ? reinterpret_cast<const char*>(lParam) : "", false);
            return 0;
        case EM_GETSELTEXT:
            if (!lParam)
                return 0;
            {
                // The message carries no buffer size: the caller must provide room for the
                // selected text and its terminator.
                const std::string s = rich::WriteText(doc_, SelMin(), SelMax(), "\r");
                std::memcpy(reinterpret_cast<char*>(lParam), s.c_str(), s.size() + 1);
                return static_cast<LRESULT>(SelMax() - SelMin());
            }
        case EM_GETTEXTRANGE: {
            auto* tr = reinterpret_cast<TEXTRANGEA*>(lParam);
            if (!tr || !tr->lpstrText || tr->chrg.cpMin < 0)
                return 0;
            const std::size_t b = std::min(static_cast<std::size_t>(tr->chrg.cpMin), doc_.Size());
            const std::size_t e
                = tr->chrg.cpMax < 0 ? doc_.Size() : std::min(static_cast<std::size_t>(tr->chrg.cpMax), doc_.Size());
            // A reversed range copies nothing and leaves the buffer untouched.
            if (e < b)
                return 0;
            const std::string s = rich::WriteText(doc_, b, e, "\r");
            std::memcpy(tr->lpstrText, s.c_str(), s.size() + 1);
            return static_cast<LRESULT>(e - b);
        }
        case EM_SETCHARFORMAT:
            return SetCharFormat(wParam, lParam);
        case EM_GETCHARFORMAT:
            return GetCharFormat(wParam, lParam);
        case EM_SETPARAFORMAT:
            return SetParaFormat(lParam);
        case EM_GETPARAFORMAT:
            return GetParaFormat(lParam);
        case EM_SETEVENTMASK: {
            // The old mask is returned so that a program can silence notifications for a while and
            // then restore it.
            const LRESULT old = mask_;
            mask_ = static_cast<DWORD>(lParam);
            return old;
        }
        case EM_GETEVENTMASK:
            return mask_;
        case EM_STREAMIN:
            return StreamIn(wParam, lParam);
        case EM_STREAMOUT:
            return StreamOut(wParam, lParam);
        case EM_EXLIMITTEXT:
            // Zero or less selects 65536. Text already longer than the new limit is kept; only
            // later insertions feel it.
            limit_ = lParam > 0 ? static_cast<std::size_t>(lParam) : 65536;
            return 0;
        case EM_LIMITTEXT:
            limit_ = wParam > 0 ? static_cast<std::size_t>(wParam) : 65536;
            return 0;
        case EM_GETLIMITTEXT:
            return static_cast<LRESULT>(limit_);
        case EM_SETBKGNDCOLOR: {
            // Reports the colour in effect, so the default is resolved to the system colour.
            const LRESULT old = back_ == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : back_;
            back_ = wParam ? CLR_DEFAULT : static_cast<COLORREF>(lParam);
            Redraw();
            return old;
        }
        case EM_SETREADONLY: {
            const DWORD style = Style();
            // The window style is the only record of this state; ReadOnly() reads it each time.
            SetWindowLongPtr(Hwnd(), GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
            Redraw();
            return TRUE;
        }
        case EM_HIDESELECTION:
            hideSelection_ = wParam != 0;
            Redraw();
            return 0;
        case EM_GETMODIFY:
            return modified_;
        case EM_SETMODIFY:
            modified_ = wParam != 0;
            return 0;
        case EM_CANUNDO:
            // No edit history is kept, so there is never anything to undo.
            return FALSE;
        case EM_CANPASTE:
            // Asks for the same two formats that Paste accepts.
            return !ReadOnly()
                && (IsClipboardFormatAvailable(CF_TEXT) || IsClipboardFormatAvailable(RegisterClipboardFormat(CF_RTF)));
        case EM_GETLINECOUNT:
            Layout();
            return static_cast<LRESULT>(std::max<std::size_t>(1, lines_.size()));
        case EM_LINEINDEX: {
            Layout();
            // A negative line number means the line with the caret.
            const long long line = static_cast<LONG>(wParam) < 0 ? LineOf(caret_) : static_cast<LONG>(wParam);
            if (lines_.empty())
                return line == 0 ? 0 : -1;
            if (line >= static_cast<long long>(lines_.size()))
                return -1;
            return static_cast<LRESULT>(lines_[static_cast<std::size_t>(line)].start);
        }
        case EM_LINELENGTH: {
            Layout();
            if (lines_.empty())
                return 0;
            // The parameter is a character position, not a line number: the answer is the length
            // of the line holding it, without its break. A negative value again means the caret's
            // line.
            const std::size_t at = static_cast<LONG>(wParam) < 0 ? caret_ : static_cast<std::size_t>(wParam);
            const Line& line = lines_[static_cast<std::size_t>(LineOf(std::min(at, doc_.Size())))];
            return static_cast<LRESULT>(line.end - line.start);
        }
        case EM_LINEFROMCHAR:
        case EM_EXLINEFROMCHAR: {
            // The two messages differ only in which parameter holds the position.
            const auto at = static_cast<LONG>(msg == EM_EXLINEFROMCHAR ? lParam : static_cast<LPARAM>(wParam));
            return LineOf(at < 0 ? caret_ : std::min(static_cast<std::size_t>(at), doc_.Size()));
        }
        case EM_GETFIRSTVISIBLELINE:
            Layout();
            return top_;
        case EM_LINESCROLL:
            // lParam is the number of lines to move; the horizontal amount in wParam is not used.
            ScrollTo(top_ + static_cast<int>(static_cast<LONG>(lParam)));
            return TRUE;
        case EM_SCROLLCARET:
            ScrollCaret();
            return 0;
        case EM_CHARFROMPOS: {
            const auto* p = reinterpret_cast<const POINTL*>(lParam);
            if (!p)
                return -1;
            return static_cast<LRESULT>(CharAt({p->x, p->y}));
        }
        case EM_POSFROMCHAR: {
            auto* p = reinterpret_cast<POINTL*>(wParam);
            // The position equal to the text size is valid: it is where the caret stands after the
            // last character.
            if (!p || lParam < 0 || static_cast<std::size_t>(lParam) > doc_.Size())
                return -1;
            const POINT at = PosOf(static_cast<std::size_t>(lParam));
            p->x = at.x;
            p->y = at.y;
            return 0;
        }
        case WM_COPY:
            Copy();
            return 0;
        case WM_CUT:
            if (!ReadOnly()) {
                Copy();
                EraseSelection();
            }
            return 0;
        case WM_PASTE:
            Paste();
            return 0;
        case WM_CLEAR:
            if (!ReadOnly())
                EraseSelection();
            return 0;
        default:
            break;
        }
        return Control::Handle(msg, wParam, lParam);
    }

private:
    Document doc_;
    // The fixed end of the selection; caret_ is the end that moves. Either may be the greater, so
    // use SelMin() and SelMax() for a range. They are equal when nothing is selected, and neither
    // may pass the text size.
    std::size_t anchor_ = 0;
    std::size_t caret_ = 0;
    // Style index waiting for the next insertion: set by SetCharFormat, used by InsertStyle and
    // dropped once text goes in.
    std::optional<std::uint16_t> typing_;
    // Index of the paragraph style kept for when no character carries one.
    std::uint16_t paraDefault_ = 0;
    std::size_t limit_ = kDefaultLimit;
    DWORD mask_ = 0;
    // CLR_DEFAULT means the system window colour, looked up at each paint.
    COLORREF back_ = CLR_DEFAULT;
    bool modified_ = false;
    bool dragging_ = false;
    bool hideSelection_ = true;
    // False when lines_ no longer matches the text, the fonts or the width. Code that reads lines_
    // calls Layout first.
    bool laidOut_ = false;
    // Index in lines_ of the first visible line, not a pixel offset.
    int top_ = 0;
    std::vector<Line> lines_;
    // Keyed by style index, and so valid only while that index keeps its meaning.
    std::unordered_map<std::uint16_t, FontInfo> fonts_;
    HDC measure_ = nullptr;
};

}  // namespace

// CS_DBLCLKS is needed for Windows to send the double-click messages that Handle passes to the
// parent. The cursor given here is the one shown where WM_SETCURSOR is left to default handling.
void RegisterRichEdit() { RegisterControlClass(RICHEDIT_CLASS, &Control::Proc<RichEdit>, CS_DBLCLKS, IDC_IBEAM); }

}  // namespace ui::controls
