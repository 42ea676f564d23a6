// DrawText: lines, word breaks, prefixes, tabs, the three ellipsis styles, alignment and the
// measuring mode.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/text_internal.h"
#include "platform/ui/ui.h"

using namespace ui;

namespace {

// Holds one output line after its prefix marks are gone; the underline offset counts bytes of this
// stripped text, and -1 means no underline.
struct Line {
    std::string text;
    int underline = -1;  // byte of the prefixed character
};

// Removes prefix marks: "&x" underlines x, "&&" is one '&'.
Line StripPrefix(const std::string& in, UINT format)
{
    // "Save && E&xit" becomes "Save & Exit" with underline 8, the byte of the x. With several
    // marks the last one wins, since each overwrites the offset.
    Line out;
    if (format & DT_NOPREFIX) {
        out.text = in;
        return out;
    }
    for (std::size_t i = 0; i < in.size(); ++i) {
        // The length test keeps the read of the following byte inside the string; a lone '&' at
        // the very end fails it and is dropped below.
        if (in[i] == '&' && i + 1 < in.size()) {
            ++i;
            if (in[i] != '&')
                out.underline = static_cast<int>(out.text.size());
        } else if (in[i] == '&') {
            continue;
        }
        out.text += in[i];
    }
    return out;
}

// Measures text in one font. DrawTextEx sets lf first, then m from it, and tab last because tab is
// a multiple of m.aveWidth; tab 0 means tabs are not expanded.
struct Measurer {
    LOGFONT lf;
    int tab = 0;
    FontMetrics m;
    int Width(const std::string& s) const
    {
        if (tab <= 0 || s.find('\t') == std::string::npos) {
            ShapedText st;
            ShapeText(lf, s.data(), static_cast<int>(s.size()), &st);
            return st.width;
        }
        int x = 0;
        std::size_t start = 0;
        for (;;) {
            const std::size_t t = s.find('\t', start);
            const std::string part = s.substr(start, t == std::string::npos ? std::string::npos : t - start);
            ShapedText st;
            ShapeText(lf, part.data(), static_cast<int>(part.size()), &st);
            x += st.width;
            if (t == std::string::npos)
                return x;
            // Moves to the next stop even from exactly on one: with tab 40, x 57 goes to 80 and x
            // 40 also goes to 80. The drawing loop uses the same formula, so both must change
            // together.
            x = (x / tab + 1) * tab;
            start = t + 1;
        }
    }
};

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the character that ends at
// `end`, so a cut does not split a character.
std::size_t PrevChar(const std::string& s, std::size_t end)
{
    if (end == 0)
        return 0;
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        --i;
    return i;
}

// The line shortened from its end until it and "..." fit.
std::string EndEllipsis(const Measurer& m, const std::string& text, int width)
{
    if (m.Width(text) <= width)
        return text;
    // With 8-pixel characters and a width of 48, "Settings" (64) loses characters until "Set..."
    // measures exactly 48.
    std::size_t n = text.size();
    while (n > 0) {
        n = PrevChar(text, n);
        const std::string candidate = text.substr(0, n) + "...";
        if (m.Width(candidate) <= width)
            return candidate;
    }
    // The dots are returned even where they are wider than the space, so a caller can't take the
    // result as fitting.
    return "...";
}

// A path shortened in its middle: the last component is kept, the start cut before it.
std::string PathEllipsis(const Measurer& m, const std::string& text, int width)
{
    if (m.Width(text) <= width)
        return text;
    const std::size_t slash = text.find_last_of("\\/");
    if (slash == std::string::npos)
        return EndEllipsis(m, text, width);
    // The separator stays with the last component: at 8 pixels a character and a width of 120,
    // "C:/work/notes/a.txt" becomes "C:/wor.../a.txt".
    const std::string last = text.substr(slash);
    std::size_t n = slash;
    while (n > 0) {
        n = PrevChar(text, n);
        const std::string candidate = text.substr(0, n) + "..." + last;
        if (m.Width(candidate) <= width)
            return candidate;
    }
    // Reached when even "..." plus the last component is too wide, so that string is then cut at
    // its own end.
    return EndEllipsis(m, "..." + last, width);
}

// Splits one paragraph at spaces so that each line fits; a word wider than the rectangle
// stays whole on its own line.
std::vector<std::string> WordBreak(const Measurer& m, const std::string& text, int width)
{
    // Gathers words with their following spaces into `current` and flushes it when the next word
    // would overflow. The word is measured without its trailing spaces, so spaces at the end of a
    // line don't force a break.
    std::vector<std::string> lines;
    std::string current;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size() && text[end] != ' ')
            ++end;
        std::size_t after = end;
        while (after < text.size() && text[after] == ' ')
            ++after;
        const std::string word = text.substr(i, end - i);
        const std::string spaces = text.substr(end, after - end);
        // The empty test lets a word wider than the rectangle start a line; without it an empty
        // line would be pushed before it.
        if (!current.empty() && m.Width(current + word) > width) {
            while (!current.empty() && current.back() == ' ')
                current.pop_back();
            lines.push_back(current);
            current.clear();
        }
        current += word + spaces;
        i = after;
    }
    while (!current.empty() && current.back() == ' ')
        current.pop_back();
    // Runs for empty text as well, so a blank paragraph still yields one line and keeps its
    // height.
    lines.push_back(current);
    return lines;
}

}  // namespace

// Works in stages: split into paragraphs, strip prefixes, break at words, shorten with dots,
// measure, then report the size or draw. Returns 0 before touching the rectangle when an argument
// or the font metrics fail.
int DrawTextEx(HDC dc, LPSTR text, int count, RECT* rect, UINT format, DRAWTEXTPARAMS* params)
{
    if (!text || !rect || !DcFromHandle(dc))
        return 0;
    if (count < 0)
        count = static_cast<int>(std::strlen(text));
    Measurer m;
    m.lf = DcFont(dc);
    if (!FontMetricsOf(m.lf, &m.m))
        return 0;
    // The tab length counts average character widths: the default of 8 at an average width of 6
    // gives stops 48 pixels apart.
    if (format & DT_EXPANDTABS)
        m.tab = (params && params->iTabLength > 0 ? params->iTabLength : 8) * m.m.aveWidth;
    const int lineHeight = m.m.height;
    const int leftMargin = params ? params->iLeftMargin : 0, rightMargin = params ? params->iRightMargin : 0;
    RECT r = *rect;
    r.left += leftMargin;
    r.right -= rightMargin;
    const int width = r.right - r.left;

    // Paragraphs, then lines.
    std::vector<std::string> paragraphs;
    const std::string all(text, static_cast<std::size_t>(count));
    if (format & DT_SINGLELINE) {
        std::string one;
        // Line ends vanish without a space in their place, so "a\r\nb" is drawn as "ab".
        for (char ch : all)
            if (ch != '\r' && ch != '\n')
                one += ch;
        paragraphs.push_back(one);
    } else {
        std::string cur;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i] == '\r' || all[i] == '\n') {
                paragraphs.push_back(cur);
                cur.clear();
                // Skips the second half of a CR LF pair, which would otherwise add a blank line. A
                // lone CR or LF also ends a paragraph.
                if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n')
                    ++i;
            } else {
                cur += all[i];
            }
        }
        paragraphs.push_back(cur);
    }
    std::vector<Line> lines;
    for (const std::string& p : paragraphs) {
        // Stripping comes before breaking so that the marks take no width. Each paragraph can have
        // its own underline.
        Line stripped = StripPrefix(p, format);
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
            // Breaking works on the shown text; the prefix mark stays with its line.
            int seen = 0;
            for (const std::string& piece : WordBreak(m, stripped.text, width)) {
                Line l {piece, -1};
                // Searching from the end of the previous piece keeps repeated words apart: in "go
                // go" the second piece is found at 3, not 0, so an underline at 3 becomes 0 in its
                // line.
                const std::size_t at = stripped.text.find(piece, static_cast<std::size_t>(seen));
                if (stripped.underline >= 0 && at != std::string::npos && stripped.underline >= static_cast<int>(at)
                    && stripped.underline < static_cast<int>(at + piece.size()))
                    l.underline = stripped.underline - static_cast<int>(at);
                if (at != std::string::npos)
                    seen = static_cast<int>(at + piece.size());
                lines.push_back(l);
            }
        } else {
            lines.push_back(stripped);
        }
    }
    const bool modify = (format & DT_MODIFYSTRING) != 0;
    std::string modified;
    for (Line& l : lines) {
        const std::string before = l.text;
        // The path style is tested first and wins when several ellipsis flags are set.
        if (format & DT_PATH_ELLIPSIS)
            l.text = PathEllipsis(m, l.text, width);
        else if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))
            l.text = EndEllipsis(m, l.text, width);
        // Drops an underline that would fall on or after the dots: in "Setti..." (8 bytes) offsets
        // from 5 up are dropped and 4 stays.
        if (l.text != before && l.underline >= static_cast<int>(l.text.size()) - 3)
            l.underline = -1;
        if (modify) {
            if (!modified.empty())
                modified += "\r\n";
            modified += l.text;
        }
    }
    // A result more than four bytes longer than `count` is not written back; the caller's text
    // then stays unchanged although the shortened lines are still measured or drawn.
    if (modify && modified.size() <= static_cast<std::size_t>(count) + 4)
        std::memcpy(text, modified.c_str(), modified.size() + 1);

    // Each line shaped once: for its width and then for drawing.
    std::vector<ShapedText> shaped(lines.size());
    std::vector<int> widths(lines.size());
    int maxWidth = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines with expanded tabs leave their ShapedText empty. The drawing loop tests the same
        // condition and so doesn't use the empty entry; keep the two tests alike.
        if (m.tab > 0 && lines[i].text.find('\t') != std::string::npos) {
            widths[i] = m.Width(lines[i].text);
        } else {
            ShapeText(m.lf, lines[i].text.data(), static_cast<int>(lines[i].text.size()), &shaped[i]);
            widths[i] = shaped[i].width;
        }
        maxWidth = std::max(maxWidth, widths[i]);
    }
    const int height = lineHeight * static_cast<int>(lines.size());
    if (format & DT_CALCRECT) {
        // The margins were taken off for the layout and are added back here; left and top stay as
        // given.
        rect->right = rect->left + leftMargin + maxWidth + rightMargin;
        rect->bottom = rect->top + height;
        if (params)
            params->uiLengthDrawn = static_cast<UINT>(count);
        return height;
    }
    int y = r.top;
    // Vertical placement applies to single lines; several lines start at the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = r.top + (r.bottom - r.top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = r.bottom - lineHeight;
    }
    const int top = y;
    const RECT* clip = (format & DT_NOCLIP) ? nullptr : rect;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const Line& l = lines[li];
        const int w = widths[li];
        int x = r.left;
        if (format & DT_CENTER)
            x = r.left + (width - w) / 2;
        else if (format & DT_RIGHT)
            x = r.right - w;
        const int ul = (format & DT_HIDEPREFIX) ? -1 : l.underline;
        if (!(format & DT_PREFIXONLY) || ul >= 0) {
            if (m.tab > 0 && l.text.find('\t') != std::string::npos) {
                int px = x;
                std::size_t start = 0;
                for (;;) {
                    const std::size_t t = l.text.find('\t', start);
                    const std::string part
                        = l.text.substr(start, t == std::string::npos ? std::string::npos : t - start);
                    DrawLine(dc, px, y, part.data(), static_cast<int>(part.size()), clip, true, -1, -1);
                    px += m.Width(part);
                    if (t == std::string::npos)
                        break;
                    // Stops count from the line's own start, not from the DC's origin: with x 100,
                    // tab 40 and px 157 the next part starts at 180.
                    px = x + ((px - x) / m.tab + 1) * m.tab;
                    start = t + 1;
                }
            } else {
                DrawLine(dc, x, y, l.text.data(), static_cast<int>(l.text.size()), clip, !(format & DT_PREFIXONLY), ul,
                    ul >= 0 ? ul + 1 : -1, &shaped[li]);
            }
        }
        y += lineHeight;
    }
    if (params)
        params->uiLengthDrawn = static_cast<UINT>(count);
    // Here the result reaches from the rectangle's top to the text's bottom: a 16-pixel line
    // centred in 40 pixels starts at 12 and returns 28.
    if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)))
        return top - rect->top + height;
    return height;
}

int DrawText(HDC dc, LPCSTR text, int count, RECT* rect, UINT format)
{
    if (!text)
        return 0;
    if (count < 0)
        count = static_cast<int>(std::strlen(text));
    // Only DT_MODIFYSTRING writes into the text; otherwise work on a copy.
    std::string copy(text, static_cast<std::size_t>(count));
    // The added bytes are zeros and are not drawn, because `count` still gives the original
    // length.
    copy.resize(copy.size() + 4);
    const int result = DrawTextEx(dc, copy.data(), count, rect, format & ~DT_MODIFYSTRING, nullptr);
    return result;
}
