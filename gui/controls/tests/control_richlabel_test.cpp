// Rich labels: the mark-up parser's text, runs and links for well-formed and malformed input,
// and the label through the windowing layer's driver: the cursor, link clicks to the parent or
// the opener, colours, and clicks off a link passed on to the parent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "gui/controls/RichMarkup.h"
#include "gui/controls/VSRichLabel.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/shell/execute.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;
namespace fs = std::filesystem;

// Tests the mark-up parser as a function and then the label windows that use such mark-up. The
// first test compares plain text and character ranges; the fixture's tests put text into a rich
// edit, drive the mouse over it and see where a click ends up. A click can reach the parent,
// recorded by ParentRecorder, or start the shell opener, which the fixture points at a script that
// writes its argument to a file.
TEST(RichMarkup, TextRunsAndLinks)
{
    struct Case {
        const char* name;
        const char* markup;
        const char* plain;
        // Offsets count characters of the label and not bytes of plain. A line break is one
        // position though plain holds two characters for it: in "x\r\nyz" the z is at 3. A
        // two-byte UTF-8 letter is also one. Runs are listed in the order their tags close, so the
        // inner run of a nested pair comes first.
        std::vector<std::array<long, 2>> runs;  // start, end
        // A link yields a run over the same range as well, so it appears in both lists.
        std::vector<std::array<long, 2>> links;
    };
    const Case cases[] = {
        {"plain text", "Hello world", "Hello world", {}, {}},
        {"nested kinds", "a<b>bo<i>th</i></b>c", "abothc", {{3, 5}, {1, 5}}, {}},
        {"line breaks count once", "x<br>y<B>z</B>", "x\r\nyz", {{3, 4}}, {}},
        {"every break is one", "a\rb<b>\nc</b>\r\n", "a\r\nb\r\nc\r\n", {{3, 5}}, {}},
        {"two links", "<a id=1>one</a> and <a id=\"2\">two</a>", "one and two", {{0, 3}, {8, 11}}, {{0, 3}, {8, 11}}},
        {"an unclosed tag runs to the end", "ab<u>cd", "abcd", {{2, 4}}, {}},
        {"unknown tags are dropped", "<p>x</p><blink>y", "xy", {}, {}},
        {"a stray closing tag is dropped", "x</b>y", "xy", {}, {}},
        {"a < that starts no tag stays", "1 < 2 <", "1 < 2 <", {}, {}},
        {"an unterminated quote keeps the text", "<a href=\"x>t", "<a href=\"x>t", {}, {}},
        {"characters, not bytes", "\xC3\xA9<b>\xC3\xA9</b>", "\xC3\xA9\xC3\xA9", {{1, 2}}, {}},
        {"entities are text, never tags", "<b>&lt;a href=&quot;x&quot;&gt;&amp;</b>", "<a href=\"x\">&", {{0, 13}}, {}},
        {"an unknown entity stays", "&nbsp;&amp", "&nbsp;&amp", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MarkupText t = ParseRichMarkup(c.markup, 96);
        EXPECT_EQ(t.plain, c.plain);
        std::vector<std::array<long, 2>> runs, links;
        for (const MarkupRun& r : t.runs)
            runs.push_back({r.start, r.end});
        for (const MarkupLink& l : t.links)
            links.push_back({l.start, l.end});
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(links, c.links);
    }
    // Tag attributes are matched in any case, and values may stand with or without quotes.
    const MarkupText f = ParseRichMarkup("<font NAME=Serif Color=0000FF size=\"12\">t</font><a HREF=https://x.org>l</a>", 96);
    ASSERT_EQ(f.runs.size(), 2u);
    EXPECT_EQ(f.runs[0].face, "Serif");
    EXPECT_EQ(f.runs[0].color, RGB(0, 0, 255)) << "RRGGBB, red in the high byte";
    EXPECT_EQ(f.runs[0].sizeTwips, 240);
    // A size of 12 is 12 * 20 = 240 twips at 96 dpi and is scaled down at higher ones: 240 * 96 /
    // 120 = 192.
    EXPECT_EQ(ParseRichMarkup("<font size=12>t</font>", 120).runs[0].sizeTwips, 192);
    ASSERT_EQ(f.links.size(), 1u);
    EXPECT_TRUE(f.links[0].hasAddress);
    EXPECT_EQ(f.links[0].address, "https://x.org");
}

// Records what a rich label sends its parent.
class ParentRecorder : public CSubclassWnd {
public:
    // One entry per recorded message: the message, its wParam and its lParam.
    std::vector<std::array<LPARAM, 3>> seen;
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // Records link notices and button releases and forwards every message, so the window's
        // handling is unchanged.
        if (msg == WM_VS_RICHLINK || msg == WM_LBUTTONUP)
            seen.push_back({static_cast<LPARAM>(msg), static_cast<LPARAM>(wParam), lParam});
        return CSubclassWnd::WindowProc(hwnd, msg, wParam, lParam);
    }
};

// Holds a frame with a recording hook, a rich edit taken over by the label, and a private
// directory for the opener script and its record.
class RichLabelTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        frame = Frame(100, 100, 400, 200, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
        ASSERT_TRUE(parent.HookWindow(frame));
        HWND edit = ::CreateWindowEx(0, RICHEDIT_CLASS, "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 380, 100,
            frame, reinterpret_cast<HMENU>(static_cast<INT_PTR>(5)), nullptr, nullptr);
        ASSERT_TRUE(label.SubclassSkinned(edit));
        // The process id keeps test processes running at the same time out of each other's files.
        dir = fs::path(::testing::TempDir()) / ("richlabel-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        record = dir / "record";
        const fs::path script = dir / "opener.sh";
        // The script writes to a temporary name and then renames it. Opened polls for the record's
        // existence, so the file must be complete the moment it appears under its final name.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record.string() << ".tmp'\nmv '"
                              << record.string() << ".tmp' '" << record.string() << "'\n";
        ::chmod(script.c_str(), 0755);
        // The opener path outlives the test, so TearDown sets it back.
        SetShellOpenerPath(script.string());
        driver.Pump();
    }
    void TearDown() override
    {
        label.DestroyWindow();
        parent.HookWindow(nullptr);
        ::DestroyWindow(frame);
        driver.Pump();
        SetShellOpenerPath("/usr/bin/xdg-open");
        fs::remove_all(dir);
    }
    // The screen point of character `index` (its middle).
    POINT CharPoint(long index)
    {
        // This rich edit form of the message fills a POINTL with the character's top left corner
        // in client coordinates. A few pixels are added to land on the glyph, and the driver wants
        // screen coordinates.
        POINTL p {};
        ::SendMessage(label.m_hWnd, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), index);
        POINT s {p.x + 3, p.y + 5};
        ::ClientToScreen(label.m_hWnd, &s);
        return s;
    }
    std::string Opened(std::chrono::milliseconds wait)
    {
        // Returns as soon as the record exists, and an empty string if none appears in time. A
        // record left from an earlier click would be returned at once, so it must be removed
        // between clicks.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        std::ifstream in(record);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    ui::testing::Driver driver;
    HWND frame = nullptr;
    ParentRecorder parent;
    CVSRichLabel label;
    fs::path dir, record;
};

TEST_F(RichLabelTest, PlainTextKeepsTheArrowAndClicksReachTheParent)
{
    label.SetRichText("Just some words");
    EXPECT_FALSE(label.HasLinks());
    char text[64] = {};
    ::GetWindowText(label.m_hWnd, text, sizeof text);
    EXPECT_STREQ(text, "Just some words");
    driver.MoveTo(CharPoint(3));
    EXPECT_EQ(::GetCursor(), ::LoadCursor(nullptr, IDC_ARROW));
    driver.Click(CharPoint(3));
    // The recorder would also have kept a link notice, so a size of 1 shows that the release alone
    // was sent.
    ASSERT_EQ(parent.seen.size(), 1u);
    EXPECT_EQ(parent.seen[0][0], static_cast<LPARAM>(WM_LBUTTONUP));
}

TEST_F(RichLabelTest, LinkClicksGoToTheParentOrTheOpener)
{
    label.SetRichText("<a id=1>first</a> <a id=2>second</a> <a href=\"https://example.org/x\">web</a> "
                      "<a href=\"file:///etc/passwd\">file</a> <a href=\"javascript:alert(1)\">js</a>");
    ASSERT_EQ(label.Links().size(), 5u);
    // In "first second" the second link covers characters 6 to 11, so 8 is inside it.
    driver.MoveTo(CharPoint(8));
    EXPECT_EQ(::GetCursor(), ::LoadCursor(nullptr, IDC_HAND)) << "the hand over a link";
    driver.Click(CharPoint(8));
    ASSERT_EQ(parent.seen.size(), 1u);
    EXPECT_EQ(parent.seen[0][0], static_cast<LPARAM>(WM_VS_RICHLINK));
    // For a link with an id and no address, wParam carries the id.
    EXPECT_EQ(parent.seen[0][1], 2);
    parent.seen.clear();

    driver.Click(CharPoint(label.Links()[2].start + 1));
    EXPECT_EQ(Opened(std::chrono::seconds(10)), "https://example.org/x");
    EXPECT_TRUE(parent.seen.empty()) << "an address sends nothing to the parent";
    fs::remove(record);

    // Links 3 and 4 have addresses with the file and javascript schemes. They must reach neither
    // the parent nor the opener, and the one wait after the loop covers both clicks.
    for (int k : {3, 4}) {
        driver.Click(CharPoint(label.Links()[static_cast<std::size_t>(k)].start));
        EXPECT_TRUE(parent.seen.empty()) << "link " << k << " sent " << (parent.seen.empty() ? 0 : parent.seen[0][0]);
    }
    EXPECT_EQ(Opened(std::chrono::milliseconds(300)), "") << "file: and javascript: spawn nothing";
}

TEST_F(RichLabelTest, FontColourIsApplied)
{
    label.SetRichText("a<font color=0000FF>blue</font>");
    // Selects the l of "ablue", inside the coloured run that starts at 1.
    CHARRANGE r {2, 3};
    ::SendMessage(label.m_hWnd, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
    CHARFORMAT2 f;
    ::SendMessage(label.m_hWnd, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
    // The colour field means something only when its mask bit is set.
    EXPECT_TRUE(f.dwMask & CFM_COLOR);
    EXPECT_EQ(f.crTextColor, RGB(0, 0, 255));
}

// The effects of character `index` of a rich edit.
CHARFORMAT2 CharFormat(HWND edit, LONG index)
{
    // Selecting a single character keeps the answer from mixing several formats. The edit's
    // selection is left changed.
    CHARRANGE r {index, index + 1};
    ::SendMessage(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
    CHARFORMAT2 f;
    ::SendMessage(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
    return f;
}

std::string WindowText(HWND window)
{
    // The extra place is for the terminating null; the resize then cuts the string to the number
    // of characters copied.
    std::string text(static_cast<std::size_t>(::GetWindowTextLength(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(::GetWindowText(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

TEST_F(RichLabelTest, XhtmlTextBecomesRunsAndLinks)
{
    HWND edit = ::CreateWindowEx(0, RICHEDIT_CLASS, "", WS_CHILD | WS_VISIBLE, 10, 120, 380, 60, frame,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(6)), nullptr, nullptr);
    CVSRichLabel2 xhtml;
    ASSERT_TRUE(xhtml.SubclassSkinned(edit));
    xhtml.SetRichText("<b>bold</b> <i>it</i>\n<font size=\"12\">big</font> <a href=\"https://example.org/\">here</a>");
    EXPECT_FALSE(xhtml.Rtf().empty());
    const std::string text = WindowText(edit);
    ASSERT_EQ(text.substr(0, 7), "bold it");
    // A failed find gives npos, which becomes -1 in a LONG; that is what the next two checks look
    // for.
    const LONG big = static_cast<LONG>(text.find("big")), here = static_cast<LONG>(text.find("here"));
    ASSERT_NE(big, -1) << text;
    ASSERT_NE(here, -1) << text;
    // "bold it" is 7 characters long, so a line end that vanished would put "big" at 7.
    EXPECT_GT(big, 7) << "the line end is a break";
    struct Case {
        LONG index;
        DWORD effects;  // of CFE_BOLD, CFE_ITALIC, CFE_LINK
        LONG height;  // 0: the default
    };
    // Index 4 is the space between the bold and italic words and must carry neither effect. The
    // height 240 is size 12 in twips.
    const Case cases[] = {{0, CFE_BOLD, 0}, {3, CFE_BOLD, 0}, {4, 0, 0}, {5, CFE_ITALIC, 0}, {big, 0, 240},
        {here, CFE_LINK, 0}, {here + 3, CFE_LINK, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const CHARFORMAT2 f = CharFormat(edit, c.index);
        EXPECT_EQ(f.dwEffects & (CFE_BOLD | CFE_ITALIC | CFE_LINK), c.effects);
        if (c.height) {
            EXPECT_EQ(f.yHeight, c.height);
        }
    }
    // ParseRichMarkup lets an unclosed tag run to the end of the text; this label refuses such
    // input as a whole and drops the text it showed before.
    xhtml.SetRichText("<b>unclosed");
    EXPECT_EQ(xhtml.Rtf(), "");
    EXPECT_EQ(WindowText(edit), "") << "what does not convert empties the label";
    xhtml.DestroyWindow();
}

}  // namespace
