/*
 * Checks the shell's helpers for counted texts, product strings, the version of the bases, the
 * connection state and notices to the main window. Texts come from small tables in place of
 * resources. The version test combines a fake core's answer with files under a temporary root, and
 * the notice test creates a window whose procedure collects messages in a global list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "FakeCore.h"
#include "common/testing/testkit.h"
#include "gui/shell/Utilities.h"
#include "platform/netstate/netstate.h"
#include "platform/ui/ui.h"

namespace {

using namespace KorvelAV;
using namespace KorvelAV::Shell;
namespace fs = std::filesystem;

// The table is moved into the returned function, which therefore owns its texts after this call
// ends. An unknown id answers false and leaves the text untouched.
StringSource Strings(std::map<unsigned, std::string> table)
{
    return [table = std::move(table)](unsigned id, std::string& text) {
        const auto found = table.find(id);
        if (found == table.end())
            return false;
        text = found->second;
        return true;
    };
}

TEST(Utilities, CountsTakeTheirFormAndThePatternFormatsOnlyTheCount)
{
    // Three consecutive ids hold the three forms, in the order 0, 1, 2. The patterns differ on
    // purpose: %d, %u, %i, a width and a literal percent sign.
    const StringSource days = Strings({{7370, "%d day"}, {7371, "%d days (few)"}, {7372, "%d days"},
        {35073, "%u threat"}, {35074, "%3d threats (few)"}, {35075, "100%% of %i threats"}});
    struct Case {
        std::uint32_t count;
        int form;
    };
    // The last digit chooses: 1 gives form 0, 2 to 4 give form 1, the rest form 2. The listed
    // counts from 10 to 20 take form 2 whatever their digit, so 12 differs from 22; 111 takes form
    // 0 like 101.
    const Case cases[] = {{1, 0}, {21, 0}, {101, 0}, {111, 0}, {2, 1}, {3, 1}, {4, 1}, {22, 1}, {24, 1}, {0, 2}, {5, 2},
        {10, 2}, {11, 2}, {12, 2}, {14, 2}, {19, 2}, {20, 2}, {25, 2}, {30, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(CountedForm(c.count), c.form) << c.count;
        const std::string expected = c.form == 0 ? std::to_string(c.count) + " day"
            : c.form == 1                        ? std::to_string(c.count) + " days (few)"
                                                 : std::to_string(c.count) + " days";
        EXPECT_EQ(LoadFormattedString(c.count, days), expected) << c.count;
    }
    EXPECT_EQ(FormatThreatCount(1, days), "1 threat");
    // The width counts: 3 is padded to three places, two blanks and the digit.
    EXPECT_EQ(FormatThreatCount(3, days), "  3 threats (few)");
    EXPECT_EQ(FormatThreatCount(7, days), "100% of 7 threats");
    EXPECT_EQ(LoadFormattedString(5, Strings({})), "") << "a missing resource gives an empty text";

    // A skin text with other conversions never reads arguments that were not passed.
    EXPECT_EQ(FormatCount("%s %n %d %d", 4), "%s %n 4 %d");
    // A percent sign at the end starts no conversion and stays as text, so the count does not
    // appear.
    EXPECT_EQ(FormatCount("100%", 4), "100%");
}

TEST(Utilities, ProductNameLanguageAndTextLines)
{
    // Without the resource, a built-in name is used.
    EXPECT_EQ(LoadProductName(Strings({})), "Ulmara Devive");
    EXPECT_EQ(GetProductTitle(Strings({{107, "Korvel"}})), "Korvel");
    // 4 is the fallback: "de", the empty code and, below, a missing string all give it.
    const std::pair<const char*, int> languages[] = {{"ru", 1}, {"ua", 0}, {"en", 2}, {"fr", 3}, {"de", 4}, {"", 4}};
    for (const auto& [code, number] : languages)
        EXPECT_EQ(GetUiLanguage(Strings({{9997, code}})), number) << code;
    EXPECT_EQ(GetUiLanguage(Strings({})), 4);

    // Lines count from 0 and an empty line is a line too, so index 2 lies between the two adjacent
    // line ends.
    const std::string text = "zero\none\n\nthree";
    EXPECT_EQ(GetTextLine(text, 0), "zero");
    EXPECT_EQ(GetTextLine(text, 1), "one");
    EXPECT_EQ(GetTextLine(text, 2), "");
    EXPECT_EQ(GetTextLine(text, 3), "three");
    EXPECT_EQ(GetTextLine(text, 9), "three") << "no further line end: what is left";
    EXPECT_EQ(GetTextLine("", 2), "");
}

class BasesVersionTest : public ::testing::Test {
protected:
    BasesVersionTest() { fs::create_directories(Bases() / "base-7"); }
    fs::path Bases() const { return root_.path() / "opt/korvelav/Bases"; }
    // Binary mode keeps "\r\n" as given. The stream is a temporary, so the file is closed and
    // complete when the statement ends.
    void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

    korvelav::testing::TempRoot root_ {"ksv"};
    shelltest::ServedCore served_ {"shell-version"};
};

TEST_F(BasesVersionTest, TheCoreAnswersFirstAndTheBasesFolderAfter)
{
    // Only the first line is the version, without its carriage return.
    Write(Bases() / "base-7/avbd.ver", "8.1.2\r\nrest\n");
    struct Case {
        const char* what;
        std::string coreAnswer;
        std::string current;  // "avbd.cur"; null-like "-" for none
        std::string version;
    };
    // "base-7/../../.." climbs from base-7 through Bases and korvelav to opt, so it starts inside
    // the folder and ends outside.
    const Case cases[] = {
        {"the core's answer", "9.0", (Bases() / "base-7").string(), "9.0"},
        {"an empty answer: the folder \"avbd.cur\" names", "", (Bases() / "base-7").string(), "8.1.2"},
        {"a name relative to the bases folder", "", "base-7\n", "8.1.2"},
        {"no \"avbd.cur\"", "", "-", ""},
        {"a folder outside the bases folder is not read", "", (root_.path() / "opt/korvelav").string(), ""},
        {"a climb out of the bases folder", "", "base-7/../../..", ""},
        {"the bases folder itself", "", Bases().string(), "7.7.7"},
    };
    // This file exists so that the case outside the folder proves a refusal: were it read, the
    // answer would be "outside" and not empty.
    Write(root_.path() / "opt/korvelav/avbd.ver", "outside\n");
    Write(Bases() / "avbd.ver", "7.7.7");
    for (const Case& c : cases) {
        served_.core->information[INFO_BASES_VERSION] = c.coreAnswer;
        // Removed first, because the "-" case writes none and would otherwise see the one from the
        // case before.
        fs::remove(Bases() / "avbd.cur");
        if (c.current != "-")
            Write(Bases() / "avbd.cur", c.current);
        EXPECT_EQ(GetBasesVersionInfo(served_.proxy), c.version) << c.what;
    }
    served_.proxy.Disconnect();
    Write(Bases() / "avbd.cur", (Bases() / "base-7").string());
    EXPECT_EQ(GetBasesVersionInfo(served_.proxy), "8.1.2") << "the core down";
}

class CountingAux : public KorvelAV::AuxServiceRpcNull {
public:
    std::int32_t CheckInternetConnection() override
    {
        ++asked;
        return answer;
    }
    int asked = 0;
    std::int32_t answer = 1;
};

TEST(Utilities, TheAuxiliaryServiceIsAskedOnlyWhenTheMachineSeesNoConnection)
{
    CountingAux aux;
    // The test cannot choose the machine's real state, so it reads it first and derives both
    // expectations: with a connection the service is not asked, without one it is asked once and
    // its answer decides.
    const bool own = Platform::NetState::HasInternetConnection();
    EXPECT_TRUE(IsInternetConnected(aux));
    EXPECT_EQ(aux.asked, own ? 0 : 1);
    aux.answer = 0;
    EXPECT_EQ(IsInternetConnected(aux), own);
}

// Global because a window procedure is a plain function and cannot reach a test's locals.
std::vector<std::pair<UINT, WPARAM>> g_notices;

LRESULT NoticeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // One wider on each side than the expected 1691 to 1693, so a notice sent as 1690 or 1694 for
    // kinds 0 or 4 would be caught as well.
    if (msg >= 1690 && msg <= 1694)
        g_notices.emplace_back(msg, wParam);
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST(Utilities, ConnectionNoticesGoToTheMainWindowForTheThreeServices)
{
    WNDCLASSEX wc {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = NoticeProc;
    wc.lpszClassName = "ShellNoticeTest";
    RegisterClassEx(&wc);
    HWND window = CreateWindowEx(0, "ShellNoticeTest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    NotifyMainWindow(1, 1);
    EXPECT_TRUE(g_notices.empty()) << "no main window yet";
    SetMainWindow(window);
    // The wParam is ten times the kind, which ties each message to its call: kind 2 must arrive as
    // 1692 with 20. No message loop runs here, so the notices have to arrive during the calls.
    for (int kind = 0; kind <= 4; ++kind)
        NotifyMainWindow(kind, static_cast<WPARAM>(kind * 10));
    // Cleared before the window is destroyed, so the shell does not keep a handle to a dead
    // window.
    SetMainWindow(nullptr);
    DestroyWindow(window);
    EXPECT_EQ(g_notices, (std::vector<std::pair<UINT, WPARAM>> {{1691, 10}, {1692, 20}, {1693, 30}}));
}

}  // namespace
