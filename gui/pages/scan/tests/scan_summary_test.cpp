// The scan summary from the sample skin: the report's mark-up and what the rich label shows of it,
// the files it opens through a recording launcher, the copied report, and the restart question
// that reaches an auxiliary service in process. KORVELAV_UPDATE_REFERENCE=1 writes the picture anew.
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "gui/controls/VSButton.h"
#include "gui/controls/VSMessageBox.h"
#include "gui/pages/scan/ScanSummary.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "platform/shell/execute.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/controls/richedit.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace KorvelAV;
using namespace KorvelAV::Gui;
using namespace skintest;

// The server and the proxy find each other by this name, so both must use the same constant.
constexpr char kAuxPipe[] = "summary-aux";

std::string S(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

// Takes the place of the auxiliary service behind a real RPC server, so the restart request
// crosses the pipe but ends in a counter instead of a reboot.
class RecordingAux : public AuxServiceRpcNull {
public:
    bool RegisterConnection(const RpcServers, const std::string&) override { return true; }
    bool RebootSystem() override
    {
        ++reboots;
        return true;
    }
    // Atomic because the server may handle the call on a thread other than the one the test reads
    // from.
    std::atomic<int> reboots {0};
};

// Fixed statistics whose values differ from one another, so a number in the wrong place of the
// report is noticed. The elapsed 3725 seconds are 1 hour, 2 minutes and 5 seconds, shown as
// 01:02:05.
TaskInfo Info()
{
    TaskInfo info;
    info.startTime = 0;
    info.timeElapsed = 3725;
    info.statistics.filesScanned = 1200;
    info.statistics.filesFound = 3;
    info.statistics.procScanned = 80;
    info.statistics.procFound = 0;
    info.statistics.itemsSkipped = 4;
    return info;
}

// Builds a cache from pairs of path and status. Ids run from 1 in row order and also end the
// threat names, so the second row is Trojan.Test.2.
std::shared_ptr<CThreatsCache> Cache(const std::vector<std::pair<std::string, int>>& rows)
{
    auto cache = std::make_shared<CThreatsCache>(17, true);
    std::int64_t id = 1;
    for (const auto& [path, status] : rows) {
        auto entry = std::make_shared<RThreatEntry>();
        entry->threat.id = id;
        entry->threat.path = path;
        entry->threat.name = "Trojan.Test." + std::to_string(id);
        entry->threat.status = static_cast<ActionStatus>(status);
        cache->items[id] = entry;
        // The map finds an entry by id while this list keeps the row order, so both must be
        // filled. The postfix step stores the current id first and only then moves on to the next
        // row's.
        cache->order.push_back(id++);
    }
    return cache;
}

// A file that cannot be opened reads as an empty string, so the caller's search for its content
// fails.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ViewText(HWND view)
{
    const auto n = ::SendMessage(view, WM_GETTEXTLENGTH, 0, 0);
    // Four bytes for each counted character, enough for the longest UTF-8 sequence, plus the
    // terminator: 10 characters get 41 bytes.
    std::string buffer(static_cast<std::size_t>(n) * 4 + 1, '\0');
    TEXTRANGE tr;
    tr.chrg.cpMin = 0;
    tr.chrg.cpMax = static_cast<LONG>(n);
    tr.lpstrText = buffer.data();
    ::SendMessage(view, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr));
    // Returned through c_str so that the string ends at the terminator and not at the end of the
    // oversized buffer.
    return buffer.c_str();
}

// Selects the single character at the given position and asks for the format of the selection. The
// view's selection is left there afterwards.
COLORREF ColourAt(HWND view, LONG at)
{
    ::SendMessage(view, EM_SETSEL, static_cast<WPARAM>(at), at + 1);
    CHARFORMAT2 f;
    ::SendMessage(view, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
    return f.crTextColor;
}

// Each test gets its own auxiliary service and proxy, and opens summary windows whose launcher and
// message box only record what they are given.
class ScanSummaryTest : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        CVSCommonPopupDlgResizingTest::InitPopupSkin(
            1705, 1703, 3056, 3055, 1711, 1603, 1602, 2949, 2516, 1707, 12, 9, 7, 0);
        // The server has to be started before the proxy tries to connect to its pipe.
        server_ = std::make_unique<Contract::RpcServer>(kAuxPipe,
            std::make_shared<Contract::ContractProcessorFactory<AuxServiceRpcProcessor, AuxServiceRpcIf>>(aux_));
        server_->Start();
        proxy_.TryConnect();
        // The summary code keeps a pointer to this fixture's member, so TearDown must take it back
        // before the fixture is destroyed.
        SetSummaryAuxProxy(&proxy_);
    }
    void TearDown() override
    {
        SetSummaryAuxProxy(nullptr);
        SkinDialogTest::TearDown();
    }
    // A summary window made from the sample skin, with the launcher and the message box recorded.
    std::unique_ptr<CScanSummary> Open(std::shared_ptr<CThreatsCache> cache, int mode = 0)
    {
        auto summary = std::make_unique<CScanSummary>(std::move(cache), Info(), CScanSummary::kFull, mode, nullptr);
        // Set before the window is created, as is the asker below, so nothing can reach the real
        // launcher or message box.
        summary->SetLauncher([this](HWND, const std::string& path) {
            launched.push_back(path);
            return launchAnswer;
        });
        summary->SetAsker([this](HWND, const std::string& text, const std::string&, UINT type) {
            // Text and flags are joined into one string, so a single comparison covers both the
            // wording and the kind of message box.
            asked.push_back(text + "|" + std::to_string(type));
            return askAnswer;
        });
        EXPECT_TRUE(summary->Create(CScanSummary::kTemplate));
        summary->ShowSkinnedWindow(SW_SHOW);
        driver.Pump();
        return summary;
    }

    korvelav::testing::TempRoot root_ {"kgs"};
    std::shared_ptr<RecordingAux> aux_ = std::make_shared<RecordingAux>();
    std::unique_ptr<Contract::RpcServer> server_;
    CAuxServiceRpcProxy proxy_ {kAuxPipe};
    std::vector<std::string> launched, asked;
    // By the ShellExecute convention a value above 32 is success, so 42 passes and SE_ERR_NOASSOC,
    // which is 31, counts as a failure.
    INT_PTR launchAnswer = 42;
    int askAnswer = IDYES;
};

TEST_F(ScanSummaryTest, TheReportHoldsTheStatisticsAndOneColouredLinePerThreat)
{
    // The baseline is a full report with no rows: statistics appear, but neither the list heading
    // nor the threat count may.
    const std::string none = CScanSummary::BuildReport(Cache({}).get(), Info(), CScanSummary::kFull, 0);
    EXPECT_NE(none.find("01:02:05"), std::string::npos) << none;
    EXPECT_NE(none.find(FormatText(S(182), {"1200", "3"})), std::string::npos) << none;
    // The 4 is the skipped items from the statistics; the 0 is the number of failed actions, which
    // come from the rows.
    EXPECT_NE(none.find(FormatText(S(183), {"4", "0"})), std::string::npos) << none;
    EXPECT_EQ(none.find(S(169)), std::string::npos) << "no threat list without threats";
    EXPECT_EQ(none.find(FormatText(S(177), {"0"})), std::string::npos) << "no threat count without threats";

    struct Case {
        int status;
        std::string statusText;
    };
    // Three statuses have a text, each in a colour of its own. Both the unknown 99 and 0 must
    // yield an empty status, not a stray font tag.
    const Case cases[] = {
        {7, "<font color=\"0B9A01\" name=\"Arial\">" + S(2501) + "</font>"},
        {12, "<font color=\"E16A00\" name=\"Arial\">" + S(2504) + "</font>"},
        {11, "<font color=\"0085F1\" name=\"Arial\">" + S(2502) + "</font>"},
        {99, ""},
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Mode 1 leaves out the statistics, so the report can be compared whole: the list heading
        // and one line.
        const std::string report = CScanSummary::BuildReport(
            Cache({{"/home/u/a&b/x<1>.exe", c.status}}).get(), Info(), CScanSummary::kQuick, 1);
        // The path is split after its last slash, and each part is escaped separately: the name
        // x<1>.exe gets &lt; and &gt;, the folder a&b gets &amp; and keeps its closing slash.
        EXPECT_EQ(
            report, S(169) + FormatText(S(170), {"x&lt;1&gt;.exe", "Trojan.Test.1", c.statusText, "/home/u/a&amp;b/"}));
    }
    // The counts: failed actions on line 183, the results on 184.
    const std::string counts = CScanSummary::BuildReport(
        Cache({{"/a", 11}, {"/b", 13}, {"/c", 7}, {"/d", 4}, {"/e", 18}, {"/f", 1}}).get(), Info(), 0, 0);
    // Of six threats two failed, and the other four are split 2, 1 and 1 over the result line. The
    // 4 in this line is again the skipped items, not those four.
    EXPECT_NE(counts.find(FormatText(S(183), {"4", "2"})), std::string::npos) << counts;
    EXPECT_NE(counts.find(FormatText(S(177), {"6"}) + FormatText(S(184), {"2", "1", "1"})), std::string::npos)
        << counts;
}

TEST_F(ScanSummaryTest, FormattingTakesOnlyItsValues)
{
    // Values are strings taken in order whatever the conversion letter says, so the number formats
    // do not convert anything. A doubled percent sign uses up no value.
    EXPECT_EQ(FormatText("%s and %d, %I64d %lld %X%%", {"a", "1", "2", "3", "F"}), "a and 1, 2 3 F%");
    EXPECT_EQ(FormatText("%s %s %n %p", {"only"}), "only %s %n %p") << "a conversion without a value stays";
    // 90061 is 86400 + 3600 + 60 + 1: one day, one hour, one minute and one second. Here the day
    // has its own field, so the hours start again from 0.
    EXPECT_EQ(FormatTimeSpan("%D days %H:%M:%S", 90061), "1 days 01:01:01");
    EXPECT_EQ(EscapeMarkup("<b>\"&\"</b>"), "&lt;b&gt;&quot;&amp;&quot;&lt;/b&gt;");
}

TEST_F(ScanSummaryTest, TheWindowShowsNamesLiterallyInTheirRowsColours)
{
    auto cache = Cache({{"/home/u/a<i>.exe", 7}, {"/home/u/failed.exe", 8}});
    // A threat name that looks like mark-up. If it were not escaped, the rich label would turn it
    // into bold text and the search for the literal tags would fail.
    cache->GetAt(0)->threat.name = "<b>bold</b>";
    auto summary = Open(cache);
    HWND view = ::GetDlgItem(summary->m_hWnd, CScanSummary::kReport);
    const std::string text = ViewText(view);
    const std::size_t name = text.find("a<i>.exe: <b>bold</b>");
    ASSERT_NE(name, std::string::npos) << text;
    EXPECT_NE(text.find("failed.exe: Trojan.Test.2, " + S(2503) + " (in /home/u/)"), std::string::npos) << text;
    // Both searches begin at the first threat's name, so the same words earlier in the report
    // cannot be taken for the status.
    const std::size_t deleted = text.find(S(2501), name);
    const std::size_t failed = text.find(S(2503), name);
    ASSERT_NE(deleted, std::string::npos);
    ASSERT_NE(failed, std::string::npos);
    // The mark-up writes the colour as red, green, blue in hex, so 0B9A01 becomes these three
    // bytes in the same order.
    EXPECT_EQ(ColourAt(view, static_cast<LONG>(deleted)), RGB(0x0B, 0x9A, 0x01));
    EXPECT_EQ(ColourAt(view, static_cast<LONG>(failed)), RGB(0xE1, 0x6A, 0x00));
    RECT window;
    summary->GetWindowRect(&window);
    EXPECT_EQ(window.right - window.left, 700);
    EXPECT_EQ(window.bottom - window.top, 500);
    askAnswer = IDNO;
    summary->DestroyWindow();
}

TEST_F(ScanSummaryTest, TextAndRtfFilesArePrivateAndReachTheLauncher)
{
    auto summary = Open(Cache({{"/home/u/eicar.com", 11}}));
    EXPECT_TRUE(summary->OpenAsText());
    ASSERT_EQ(launched.size(), 1u);
    const std::string text = launched[0];
    EXPECT_EQ(text.substr(text.size() - 4), ".txt");
    EXPECT_EQ(text.substr(text.find_last_of('/') + 1, 3), "QA_");
    struct stat file {
    }, folder {};
    // lstat looks at the name itself, so a symbolic link in the file's place would not pass with
    // its target's mode. The file must be readable and writable by its owner alone, and the folder
    // closed to others.
    ASSERT_EQ(::lstat(text.c_str(), &file), 0);
    ASSERT_EQ(::stat(text.substr(0, text.find_last_of('/')).c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_NE(ReadFile(text).find("eicar.com"), std::string::npos);

    // With no program for the type the call reports failure, but the file has been written and its
    // path handed over by then. The user gets one error message.
    launchAnswer = SE_ERR_NOASSOC;
    EXPECT_FALSE(summary->OpenAsRtf());
    ASSERT_EQ(launched.size(), 2u);
    const std::string rtf = launched[1];
    EXPECT_EQ(rtf.substr(rtf.size() - 4), ".rtf");
    EXPECT_NE(rtf, text);
    EXPECT_EQ(ReadFile(rtf).rfind("{\\rtf", 0), 0u);
    ASSERT_EQ(::lstat(rtf.c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(asked, (std::vector<std::string> {S(286) + "|" + std::to_string(MB_ICONHAND)}));
    // Only the two files were made: no other name stays behind.
    int files = 0;
    // The comparison yields 0 or 1, so the sum is the number of names that begin with QA_.
    for (const auto& entry : std::filesystem::directory_iterator(text.substr(0, text.find_last_of('/'))))
        files += entry.path().filename().string().rfind("QA_", 0) == 0;
    EXPECT_EQ(files, 2);
    // A failed launch must leave the button usable for another try.
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(summary->m_hWnd, CScanSummary::kOpenRtf)));

    summary->CopyReport();
    ASSERT_TRUE(::OpenClipboard(nullptr));
    HANDLE data = ::GetClipboardData(CF_TEXT);
    // The text is copied into a string of its own before the unlock and the close, because the
    // clipboard owns the memory behind the pointer.
    const std::string copied = data ? static_cast<const char*>(::GlobalLock(data)) : "";
    if (data)
        ::GlobalUnlock(data);
    ::CloseClipboard();
    EXPECT_EQ(copied, ViewText(::GetDlgItem(summary->m_hWnd, CScanSummary::kReport)));
    EXPECT_NE(copied.find("eicar.com"), std::string::npos);
    summary->DestroyWindow();
}

TEST_F(ScanSummaryTest, ClosingAfterARestartNeedingActionAsksOnceAndRestarts)
{
    struct Case {
        std::vector<std::pair<std::string, int>> rows;
        int answer;
        int asks;
        int reboots;
    };
    // Status 5 or 9 in any row raises the question: 7 with 5 asks, 7 with 11 does not. The third
    // case asks but answers No, so there is no restart.
    const Case cases[] = {
        {{{"/a", 7}, {"/b", 5}}, IDYES, 1, 1},
        {{{"/a", 9}}, IDYES, 1, 1},
        {{{"/a", 13}, {"/b", 9}}, IDNO, 1, 0},
        {{{"/a", 7}, {"/b", 11}}, IDYES, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.front().second);
        asked.clear();
        aux_->reboots = 0;
        askAnswer = c.answer;
        auto summary = Open(Cache(c.rows));
        // The question belongs to closing the window, so the tallies are read only after it is
        // destroyed and its messages are pumped.
        summary->DestroyWindow();
        driver.Pump();
        EXPECT_EQ(static_cast<int>(asked.size()), c.asks);
        if (c.asks) {
            EXPECT_EQ(asked[0], S(CScanSummary::kRestartString) + "|" + std::to_string(MB_YESNO | MB_ICONQUESTION));
        }
        EXPECT_EQ(aux_->reboots.load(), c.reboots);
    }
}

TEST_F(ScanSummaryTest, TheWindowMatchesItsReference)
{
    auto summary = Open(Cache({{"/home/user/Downloads/eicar.com", 11}, {"/home/user/Downloads/dropper.exe", 8},
        {"/home/user/Documents/archive.zip", 7}}));
    // Activation is sent explicitly, so the picture does not depend on whether the window happened
    // to get the focus.
    summary->SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_TRUE(ui::testing::MatchesReference(
        Shot(summary->m_hWnd), std::string(KORVELAV_SCAN_TEST_DIR) + "/reference/scan_summary.png"));
    summary->DestroyWindow();
}

}  // namespace
