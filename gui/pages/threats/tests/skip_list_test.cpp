// The skip list page from the sample skin over a core service in process: folders first, what is
// shown as a folder, the buttons by the selection, removing, adding, sending, and the tick that
// refills only when the number of entries changes.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/VSListCtrl.h"
#include "gui/pages/threats/DlgSendingFiles.h"
#include "gui/pages/threats/SkipListPage.h"
#include "gui/pages/threats/tests/fake_services.h"
#include "gui/shell/Utilities.h"

namespace {

using namespace KorvelAV;
using namespace threatstest;
using Strings = std::vector<std::string>;

// Drives a real skip list page inside the window chain it needs, main dialog, threats dialog,
// page, and checks its rows, its buttons and the calls it makes to the core service. Open replaces
// the page's question box, sending dialog and internet check with functions that record or answer
// from the fixture's fields, so no test waits for a user. The fake service only records additions
// and removals and leaves its list as it was; a test that needs other entries sets them with
// SetSkipList. Temporary files and folders decide how a path is shown.
class SkipListTest : public SampleSkinTest {
protected:
    void SetUp() override
    {
        SampleSkinTest::SetUp();
        ASSERT_TRUE(main_.Create(30001, nullptr));
        ASSERT_TRUE(threats_.Create(129, &main_));
        threats_.ShowWindow(SW_SHOW);
        main_.ShowSkinnedWindow(SW_SHOW);
        driver.Pump();
    }
    void TearDown() override
    {
        // The page goes before its parent windows, and it is null when the set-up failed before
        // Open.
        if (page_)
            page_->DestroyWindow();
        page_.reset();
        threats_.DestroyWindow();
        main_.DestroyWindow();
        driver.Pump();
        SampleSkinTest::TearDown();
    }
    CSkipListPage& Open()
    {
        page_ = std::make_unique<CSkipListPage>(&threats_);
        // The proxy and the replacements are set before Create, because the list is already filled
        // from the service and the buttons are set when Open returns.
        page_->SetRpcProxy(&core.proxy);
        page_->SetAsker([this](CWnd*, const std::string& text, const std::string& caption, UINT type) {
            asked.push_back(text + " | " + caption + " | " + std::to_string(type));
            return answer;
        });
        page_->SetSender([this](CDlgSendingFiles& dialog) {
            for (const auto& [path, threat] : dialog.Files())
                sent.push_back(path + " [" + threat + "]");
            return INT_PTR {1};
        });
        page_->SetInternetCheck([this] { return online; });
        EXPECT_TRUE(page_->Create(CSkipListPage::kTemplate, &threats_));
        page_->ShowWindow(SW_SHOW);
        driver.Pump();
        return *page_;
    }
    // "text/image/id" of every row.
    Strings Rows()
    {
        Strings rows;
        CVSListCtrl* list = page_->List();
        for (int n = 0; list && n < list->GetItemCount(); ++n) {
            LVITEM item {};
            char text[512] = {};
            item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
            // One GetItem call fetches all three values. Image 0 marks a folder and 1 a file, and
            // lParam holds the service's id, which tells rows with equal paths apart.
            item.iItem = n;
            item.pszText = text;
            item.cchTextMax = sizeof text;
            list->GetItem(&item);
            rows.push_back(std::string(text) + "/" + std::to_string(item.iImage) + "/" + std::to_string(item.lParam));
        }
        return rows;
    }
    bool Enabled(UINT id) { return ::IsWindowEnabled(::GetDlgItem(page_->m_hWnd, static_cast<int>(id))) != FALSE; }
    std::string Path(const char* name) { return (root.path() / name).string(); }
    void MakeFile(const char* name) { std::ofstream(Path(name)) << "x"; }
    void MakeFolder(const char* name) { std::filesystem::create_directories(Path(name)); }
    void CtrlA()
    {
        // The message for the A key carries no sign of Control, so the key is held through the
        // driver first and released only after the page has seen the message.
        driver.KeyDown(VK_CONTROL);
        driver.Pump();
        MSG msg {page_->List()->m_hWnd, WM_KEYDOWN, 'A', 0, 0, {}};
        page_->PreTranslateMessage(&msg);
        driver.KeyUp(VK_CONTROL);
        driver.Pump();
    }

    // Declared before page_ and so destroyed after it, since the page keeps a pointer to this
    // proxy.
    CoreInProcess<FakeCore> core {"skip-list-core"};
    CVSSkinDialogT<CVSDialog> main_ {30001, nullptr};
    CVSSkinDialogT<CVSDialog> threats_ {129, nullptr};
    std::unique_ptr<CSkipListPage> page_;
    Strings asked, sent;
    INT_PTR answer = IDYES;
    bool online = true;
};

TEST_F(SkipListTest, AnEmptyListHasNoRowsAndOnlyAddEnabled)
{
    Open();
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(Enabled(CSkipListPage::kAdd));
    EXPECT_FALSE(Enabled(CSkipListPage::kRemove));
    EXPECT_FALSE(Enabled(CSkipListPage::kSend));
}

TEST_F(SkipListTest, FoldersComeFirstEachGroupInTheServiceOrderAndEqualPathsMakeTwoRows)
{
    // These must exist before Open, because the page looks at the disk to tell files from folders.
    MakeFile("f1");
    MakeFile("f2");
    MakeFolder("d1");
    MakeFolder("d2");
    // A missing path on an existing mount is shown as a folder; a relative one, which the drive
    // query cannot tell, as a file.
    core.fake->SetSkipList({Skip(1, Path("f1")), Skip(2, Path("d1")), Skip(3, Path("gone")), Skip(4, Path("f2")),
        Skip(5, Path("d2")), Skip(6, "relative/name"), Skip(7, Path("f1"))});
    Open();
    // The ids run 2, 3, 5 and then 1, 4, 6, 7: each group keeps the service's order and is not
    // sorted by name, as "gone" between d1 and d2 shows.
    EXPECT_EQ(Rows(), (Strings {Path("d1") + "/0/2", Path("gone") + "/0/3", Path("d2") + "/0/5", Path("f1") + "/1/1",
                          Path("f2") + "/1/4", "relative/name/1/6", Path("f1") + "/1/7"}));
}

TEST_F(SkipListTest, ClickAndCtrlAEnableRemoveAndSend)
{
    MakeFile("a");
    MakeFile("b");
    core.fake->SetSkipList({Skip(1, Path("a")), Skip(2, Path("b"))});
    CSkipListPage& page = Open();
    RECT row;
    page.List()->GetItemRect(1, &row, LVIR_BOUNDS);
    POINT at {row.left + 20, (row.top + row.bottom) / 2};
    ::ClientToScreen(page.List()->m_hWnd, &at);
    driver.Click(at);
    EXPECT_EQ(page.List()->GetSelectedCount(), 1u);
    EXPECT_TRUE(Enabled(CSkipListPage::kRemove)) << "a click in the list updates the buttons";
    // Index -1 addresses every row, so this clears the selection; Remove stays enabled with no row
    // selected.
    page.List()->SetItemState(-1, 0, LVIS_SELECTED);
    EXPECT_TRUE(Enabled(CSkipListPage::kRemove)) << "a change of the selection alone does not";
    CtrlA();
    EXPECT_EQ(page.List()->GetSelectedCount(), 2u);
    EXPECT_TRUE(Enabled(CSkipListPage::kRemove));
    EXPECT_TRUE(Enabled(CSkipListPage::kSend));
}

TEST_F(SkipListTest, RemovingThreeRowsMakesThreeCallsInRowOrderAndOneRefillAndNoChangesNothing)
{
    core.fake->SetSkipList({Skip(1, Path("a")), Skip(2, Path("b")), Skip(3, Path("c")), Skip(4, Path("d"))});
    CSkipListPage& page = Open();
    // None of the four paths exists, so all count as folders and keep the service's order: rows 0,
    // 2 and 3 hold the ids 1, 3 and 4.
    for (int row : {0, 2, 3})
        page.List()->SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);

    answer = IDNO;
    const int before = core.fake->SkipReads();
    page.Remove();
    EXPECT_TRUE(core.fake->Calls().empty());
    EXPECT_EQ(core.fake->SkipReads(), before);
    ASSERT_EQ(asked.size(), 1u);
    // 36 is MB_YESNO (4) plus MB_ICONQUESTION (32).
    EXPECT_EQ(asked[0], "Remove the selected objects from the skip list? | " + Shell::LoadProductName() + " | 36");

    answer = IDYES;
    page.Remove();
    EXPECT_EQ(core.fake->Calls(), (Strings {"remove 1", "remove 3", "remove 4"}));
    // The fake still holds all four entries after the removals, so the refill shows in the number
    // of reads and not in the rows.
    EXPECT_EQ(core.fake->SkipReads(), before + 1) << "one refill after the removals";
}

TEST_F(SkipListTest, AddSendsTheChosenPathRecursiveAndAnItemWithoutAPathAddsNothing)
{
    MakeFolder("dir");
    CSkipListPage& page = Open();
    struct Case {
        bool chosen;
        std::string path;
        Strings calls;
    };
    // The expected calls add up from case to case, as the record is not cleared: the last case
    // repeats the line of the one before. The second case confirms the choice but gives no path.
    const Case cases[] = {
        {false, "", {}},
        {true, "", {}},
        {true, Path("dir"), {"add " + Path("dir") + " recursive folder"}},
        {true, Path("gone"), {"add " + Path("dir") + " recursive folder", "add " + Path("gone") + " recursive folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string title;
        UINT flags = 0;
        // Set anew in each round, because the function refers to that round's title, flags and
        // case.
        page.SetBrowser([&](CWnd*, const std::string& t, UINT f, std::string* path) {
            title = t;
            flags = f;
            *path = c.path;
            return c.chosen;
        });
        page.Add();
        EXPECT_EQ(title, "Choose a file or folder");
        EXPECT_EQ(flags, 0x4000u);
        EXPECT_EQ(core.fake->Calls(), c.calls);
    }
}

TEST_F(SkipListTest, SendingOffersTheExistingFilesOfTheWholeListOnly)
{
    MakeFile("one");
    MakeFile("two");
    MakeFolder("dir");
    struct Case {
        const char* name;
        std::vector<SkipItem> list;
        bool online;
        Strings sent;
        std::size_t questions;
    };
    const Case cases[] = {
        {"files, a folder and a missing path",
            {Skip(1, Path("one")), Skip(2, Path("dir")), Skip(3, Path("gone")), Skip(4, Path("two"))}, true,
            {Path("one") + " []", Path("two") + " []"}, 0},
        {"only folders", {Skip(2, Path("dir")), Skip(3, Path("gone"))}, true, {}, 0},
        {"no internet", {Skip(1, Path("one"))}, false, {}, 1},
    };
    CSkipListPage& page = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        asked.clear();
        core.fake->SetSkipList(c.list);
        online = c.online;
        // The page was opened over an empty list, no row is selected and no tick has passed, so
        // the files offered must come from a new read of the service. With only folders there is
        // neither a question nor a sending dialog.
        page.SendFiles();
        EXPECT_EQ(sent, c.sent);
        ASSERT_EQ(asked.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(asked[0],
                "The files cannot be sent: there is no internet connection. | " + Shell::LoadProductName() + " | 16");
        }
    }
}

TEST_F(SkipListTest, TheTickRefillsOnlyWhenTheNumberOfEntriesChanges)
{
    core.fake->SetSkipList({Skip(1, Path("a")), Skip(2, Path("b"))});
    CSkipListPage& page = Open();
    page.List()->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);

    // Another client removes one entry and adds another: same count, nothing changes.
    core.fake->SetSkipList({Skip(1, Path("a")), Skip(3, Path("c"))});
    driver.Advance(CSkipListPage::kTimerPeriod);
    // The service now holds a and c, but the count is still 2, so the row of the removed entry b
    // stays.
    EXPECT_EQ(Rows(), (Strings {Path("a") + "/0/1", Path("b") + "/0/2"}));
    EXPECT_EQ(page.List()->GetSelectedCount(), 1u) << "an unchanged count keeps the selection";

    core.fake->SetSkipList({Skip(1, Path("a")), Skip(3, Path("c")), Skip(4, Path("d"))});
    driver.Advance(CSkipListPage::kTimerPeriod);
    // The count went from 2 to 3, and the refill takes the whole list, so the earlier exchange of
    // b for c shows up too.
    EXPECT_EQ(Rows(), (Strings {Path("a") + "/0/1", Path("c") + "/0/3", Path("d") + "/0/4"}));

    // The service goes away: an empty answer clears the rows.
    core.server.Stop();
    // Without a connection the proxy's answer has no entries. The count falls from 3 to 0, so the
    // same rule that refills the list empties it.
    core.proxy.Disconnect();
    driver.Advance(CSkipListPage::kTimerPeriod);
    EXPECT_TRUE(Rows().empty());
}

}  // namespace
