// Text: faces and metrics from the DejaVu set only, repeatable pixels, and DrawText's
// measuring, word breaks, prefixes and ellipses.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/tests/gdi_testkit.h"
#include "platform/ui/ui.h"

using uitest::Canvas;

namespace {

// Each test gets a fresh canvas with the 11 pixel font selected. Tests that select another font
// put this one back before they delete theirs, because a font must not be deleted while a device
// context holds it.
class Text : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, so that no font is looked up before the
    // directory is set.
    static void SetUpTestSuite() { ui::UseFontDirectories({uitest::kDejaVuDir}); }
    void SetUp() override
    {
        // A negative height asks for the em size, here 11 pixels, and not for the height of the
        // cell.
        font_ = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
        old_ = SelectObject(canvas_.dc, font_);
    }
    void TearDown() override
    {
        SelectObject(canvas_.dc, old_);
        DeleteObject(font_);
    }
    // Measures with whatever font the canvas holds at the moment, so callers select the font
    // first.
    int Width(const char* s)
    {
        SIZE sz;
        GetTextExtentPoint32(canvas_.dc, s, static_cast<int>(std::strlen(s)), &sz);
        return sz.cx;
    }
    Canvas canvas_ {120, 40};
    HFONT font_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

TEST_F(Text, ProgramFacesResolveToDejaVuSansWithItsMetrics)
{
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(canvas_.dc, &tm));
    // DejaVu Sans: Windows ascent 1901 and descent 483 of 2048 units, at 11 pixels per em.
    EXPECT_EQ(tm.tmAscent, 10);
    // 483 * 11 / 2048 is 2.59 and rounds to 3, while the ascent, 1901 * 11 / 2048 = 10.2, rounds
    // to 10. Together they make the height 13, and 13 less the em of 11 leaves 2 of internal
    // leading.
    EXPECT_EQ(tm.tmDescent, 3);
    EXPECT_EQ(tm.tmHeight, 13);
    EXPECT_EQ(tm.tmInternalLeading, 2);
    for (const char* face : {"Verdana", "MS Shell Dlg", "Arial", "DejaVu Sans"}) {
        HFONT f = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, face);
        SelectObject(canvas_.dc, f);
        EXPECT_EQ(Width("Scan now"), [&] {
            SelectObject(canvas_.dc, font_);
            return Width("Scan now");
        }()) << face;
        SelectObject(canvas_.dc, font_);
        DeleteObject(f);
    }
    // A positive height is the cell height.
    HFONT cell = CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
    SelectObject(canvas_.dc, cell);
    GetTextMetrics(canvas_.dc, &tm);
    // A cell of 13 is what the 11 pixel em gives as well, so both ways of asking meet at the same
    // height.
    EXPECT_EQ(tm.tmHeight, 13);
    SelectObject(canvas_.dc, font_);
    DeleteObject(cell);
}

TEST_F(Text, SameTextGivesTheSamePixelsEveryTime)
{
    auto draw = [&] {
        // Starting from a white canvas keeps one run's pixels from showing in the next.
        canvas_.Fill(RGB(255, 255, 255));
        SetBkMode(canvas_.dc, TRANSPARENT);
        TextOut(canvas_.dc, 2, 2, "Quarantine 42", 13);
        return canvas_.Pixels();
    };
    const auto first = draw();
    EXPECT_EQ(draw(), first);
    // Counts the pixels that are no longer white, because two blank pictures would also be equal.
    int ink = 0;
    for (COLORREF c : first)
        ink += c != RGB(255, 255, 255);
    EXPECT_GT(ink, 40);
    // Nothing drawn outside the text's cell.
    const int w = Width("Quarantine 42");
    // The cell starts at (2, 2) and is 13 high and as wide as the measured text. One more column
    // on the right is left unchecked.
    for (int y = 0; y < canvas_.height; ++y)
        for (int x = 0; x < canvas_.width; ++x)
            if (x < 2 || y < 2 || x >= 2 + w + 1 || y >= 2 + 13) {
                ASSERT_EQ(first[static_cast<std::size_t>(y) * canvas_.width + x], RGB(255, 255, 255)) << x << "," << y;
            }
    // Opaque mode paints the cell in the background colour.
    canvas_.Fill(RGB(255, 255, 255));
    SetBkMode(canvas_.dc, OPAQUE);
    SetBkColor(canvas_.dc, RGB(0, 255, 0));
    TextOut(canvas_.dc, 0, 0, "i", 1);
    // Row 12 is the last of the 13 pixel cell and lies below the letter, which has no descender,
    // so only the background fill can colour it.
    EXPECT_EQ(canvas_.At(0, 12), RGB(0, 255, 0));
}

// Runs measured again are answered from what was shaped before: the answer must be the one
// for that run's own bytes and font, also once many other runs have been measured.
TEST_F(Text, RemeasuredRunsKeepTheirOwnWidths)
{
    const char text[] = "Scan now WWW";
    std::vector<int> first;
    // Measures every prefix of the twelve characters, from "S" to the whole text. They share their
    // first bytes, so an answer that ignored the length would show up.
    for (int n = 1; n <= 12; ++n) {
        SIZE sz;
        GetTextExtentPoint32(canvas_.dc, text, n, &sz);
        first.push_back(sz.cx);
    }
    // Each added character, the spaces included, must make the run wider.
    for (int n = 1; n < 12; ++n)
        EXPECT_LT(first[static_cast<std::size_t>(n - 1)], first[static_cast<std::size_t>(n)]) << n;
    // The same bytes in another font must give another width, so the bytes alone cannot decide the
    // answer.
    HFONT bold = CreateFont(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
    SelectObject(canvas_.dc, bold);
    const int boldWidth = Width(text);
    SelectObject(canvas_.dc, font_);
    EXPECT_NE(boldWidth, first.back());
    // Measures 3000 different runs, "W0" to "W2999", between the first and the second measuring of
    // the prefixes.
    for (int i = 0; i < 3000; ++i)
        Width(("W" + std::to_string(i)).c_str());
    for (int n = 1; n <= 12; ++n) {
        SIZE sz;
        GetTextExtentPoint32(canvas_.dc, text, n, &sz);
        EXPECT_EQ(sz.cx, first[static_cast<std::size_t>(n - 1)]) << n;
    }
    SelectObject(canvas_.dc, bold);
    EXPECT_EQ(Width(text), boldWidth);
    SelectObject(canvas_.dc, font_);
    DeleteObject(bold);
}

TEST_F(Text, ClippingDoesNotChangeTheBlendedPixels)
{
    // A clip edge inside the glyphs regroups the pixels of each row; the blend must not change.
    auto draw = [&](int clipLeft) {
        // Background and text differ in all three channels, with red and blue rising and green
        // falling, so a blend that goes wrong in one channel is visible.
        canvas_.Fill(RGB(40, 200, 90));
        SetBkMode(canvas_.dc, TRANSPARENT);
        SetTextColor(canvas_.dc, RGB(200, 30, 120));
        // IntersectClipRect can only narrow the clip, so without the save and restore one call's
        // edge would also limit the following ones.
        const int saved = SaveDC(canvas_.dc);
        IntersectClipRect(canvas_.dc, clipLeft, 0, canvas_.width, canvas_.height);
        TextOut(canvas_.dc, 1, 1, "Wgm@Q%&", 7);
        RestoreDC(canvas_.dc, saved);
        return canvas_.Pixels();
    };
    // A clip from 0 covers the whole canvas and serves as the reference.
    const auto whole = draw(0);
    // Several edges, so that rows are cut at different places in the glyphs. Only pixels from the
    // edge rightwards are compared, as text left of it is clipped away.
    for (int left : {3, 5, 6, 7}) {
        const auto part = draw(left);
        for (int y = 0; y < canvas_.height; ++y)
            for (int x = left; x < canvas_.width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * canvas_.width + x;
                ASSERT_EQ(part[i], whole[i]) << "clip " << left << " at " << x << "," << y;
            }
    }
}

TEST_F(Text, DrawTextMeasuresBreaksAndShortens)
{
    const int line = 13;
    // The height is both DrawText's answer and the height the rectangle must end up with.
    struct Case {
        const char* name;
        std::string text;
        UINT format;
        int width;  // of the rectangle given
        int height;
        int right;  // expected right edge after DT_CALCRECT, -1 not checked
    };
    // Two pixels more than this holds "one two" but not the third word, so the text breaks into
    // two lines of 26 pixels in all, and the wider line sets the right edge without the space at
    // the break.
    const int oneTwo = Width("one two");
    const Case cases[] = {
        {"single line", "Hello", DT_SINGLELINE, 200, line, Width("Hello")},
        {"prefix mark not measured", "&File", DT_SINGLELINE, 200, line, Width("File")},
        {"double ampersand is one", "A && B", DT_SINGLELINE, 200, line, Width("A & B")},
        {"no prefix keeps it", "&File", DT_SINGLELINE | DT_NOPREFIX, 200, line, Width("&File")},
        {"lines", "a\nbb\r\nccc", 0, 200, 3 * line, Width("ccc")},
        {"word break", "one two three", DT_WORDBREAK, oneTwo + 2, 2 * line, oneTwo},
        {"long word stays whole", "antivirus", DT_WORDBREAK, 5, line, Width("antivirus")},
    };
    for (const Case& c : cases) {
        // The rectangle does not start at the origin, so a result that forgot the offset fails:
        // two lines must end at 5 + 26 = 31.
        RECT r {10, 5, 10 + c.width, 100};
        EXPECT_EQ(DrawText(canvas_.dc, c.text.c_str(), -1, &r, c.format | DT_CALCRECT), c.height) << c.name;
        EXPECT_EQ(r.bottom, 5 + c.height) << c.name;
        if (c.right >= 0) {
            EXPECT_EQ(r.right, 10 + c.right) << c.name;
        }
    }
    struct Shorten {
        const char* name;
        const char* text;
        UINT format;
        const char* keeps;  // the text that must remain
    };
    const Shorten shorten[] = {
        {"end ellipsis", "Scanning the whole computer", DT_END_ELLIPSIS, "Scan"},
        {"path ellipsis", "C:\\Program Files\\Korvel\\bases\\daily.avc", DT_PATH_ELLIPSIS, "...\\daily.avc"},
        {"word ellipsis", "Unbelievably long", DT_WORD_ELLIPSIS, "Unb"},
    };
    const int narrow = Width("Scanning th");
    for (const Shorten& s : shorten) {
        // DT_MODIFYSTRING writes the shortened text back, so the call needs a writable copy with
        // room to spare.
        char buffer[128];
        std::strcpy(buffer, s.text);
        // The path gets just enough width for a short beginning, the dots and the file name; the
        // other two texts get the width of "Scanning th".
        RECT r {0, 0, s.format == DT_PATH_ELLIPSIS ? Width("C:\\P...\\daily.avc") + 1 : narrow, line};
        DrawTextEx(canvas_.dc, buffer, -1, &r, s.format | DT_SINGLELINE | DT_MODIFYSTRING | DT_CALCRECT, nullptr);
        const std::string out = buffer;
        EXPECT_NE(out.find(s.keeps), std::string::npos) << s.name << ": " << out;
        // Ten characters are the backslash and the file name, which a shortened path must keep at
        // its end. The other two formats end in the three dots.
        EXPECT_EQ(out.substr(out.size() - (s.format == DT_PATH_ELLIPSIS ? 10 : 3)),
            s.format == DT_PATH_ELLIPSIS ? std::string("\\daily.avc") : std::string("..."))
            << s.name << ": " << out;
        EXPECT_LE(Width(buffer), r.right) << s.name;
    }
    // Vertical centring answers the offset to the bottom of the text.
    RECT box {0, 0, 100, 33};
    // The free 33 - 13 = 20 pixels are halved, so the text starts at 10 and its bottom is at 23.
    EXPECT_EQ(DrawText(canvas_.dc, "Hi", -1, &box, DT_SINGLELINE | DT_VCENTER), 10 + line);
}

TEST_F(Text, DrawTextClipsToItsRectangleUnlessToldNot)
{
    canvas_.Fill(RGB(255, 255, 255));
    // Only 6 pixels wide, so the text runs well past the right edge.
    RECT r {0, 0, 6, 13};
    DrawText(canvas_.dc, "WWWW", -1, &r, DT_SINGLELINE);
    for (int y = 0; y < canvas_.height; ++y)
        for (int x = 6; x < canvas_.width; ++x)
            ASSERT_EQ(canvas_.At(x, y), RGB(255, 255, 255));
    DrawText(canvas_.dc, "WWWW", -1, &r, DT_SINGLELINE | DT_NOCLIP);
    // The canvas is not filled again, but the loop above has shown column 10 to be white, so any
    // ink there comes from the second call.
    bool beyond = false;
    for (int y = 0; y < 13; ++y)
        beyond = beyond || canvas_.At(10, y) != RGB(255, 255, 255);
    EXPECT_TRUE(beyond);
}

TEST_F(Text, MarlettSymbolsAreDrawn)
{
    HFONT marlett = CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, SYMBOL_CHARSET, 0, 0, 0, 0, "Marlett");
    SelectObject(canvas_.dc, marlett);
    // The symbol is as wide as the em of 13 pixels, which puts its centre at (6, 6) and its lower
    // left corner at (0, 12).
    EXPECT_EQ(Width("r"), 13);
    canvas_.Fill(RGB(255, 255, 255));
    SetBkMode(canvas_.dc, TRANSPARENT);
    TextOut(canvas_.dc, 0, 0, "r", 1);  // the close cross: its centre is inked, its corners not
    EXPECT_EQ(canvas_.At(6, 6), RGB(0, 0, 0));
    EXPECT_EQ(canvas_.At(0, 12), RGB(255, 255, 255));
    SelectObject(canvas_.dc, font_);
    DeleteObject(marlett);
}

}  // namespace
