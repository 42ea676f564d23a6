// The banner window from the sample skin against a loopback web server, a recording auxiliary
// service and a recording opener: layout and showing after the load, where links lead, the
// reply's time on the wall clock, and records that are dropped or refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/controls/VSButton.h"
#include "gui/shell/DlgBanner.h"
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "platform/shell/execute.h"
#include "platform/systime/systime.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/reference_picture.h"
#include "platform/ui/web/tests/http_server.h"

namespace {

namespace fs = std::filesystem;
using korvelav::testing::Eventually;

// ReplyBanner fills this by position, so the member order has to match the order of its arguments.
struct Reply {
    std::string packageId, fileId;
    bool dontShow = false, wasClicked = false;
    std::int32_t showPeriod = -1;
};

// The auxiliary service's side of the pipe: it takes the program's registration and notes
// every banner reply.
class RecordingAux : public KorvelAV::AuxServiceRpcNull {
public:
    bool RegisterConnection(KorvelAV::RpcServers, const std::string&) override { return true; }
    void ReplyBanner(const std::string& packageId, const std::string& fileId, bool dontShow, bool wasClicked,
        std::int32_t showPeriod) override
    {
        // Held because replies may arrive on a server thread while the test thread polls
        // Replies().
        std::lock_guard lock(mutex);
        replies.push_back({packageId, fileId, dontShow, wasClicked, showPeriod});
    }
    // Returns a copy made under the lock, so tests can index it without holding the mutex. Each
    // call makes a new copy: a reference such as Replies()[0] lasts only to the end of its
    // statement.
    std::vector<Reply> Replies()
    {
        std::lock_guard lock(mutex);
        return replies;
    }
    std::mutex mutex;
    std::vector<Reply> replies;
};

// Height of one link row. It must equal the 30px height of the links in the page style built in
// SetUp, or ClickLink hits the wrong row.
constexpr int kRow = 30;
// The page size each record asks for; the window and child positions expected below are worked out
// from it.
constexpr int kWidth = 300, kHeight = 200;

class BannerTest : public skintest::SkinDialogTest {
protected:
    // The order matters: the web server comes before the page, whose first link needs its port,
    // the auxiliary server runs before the proxy connects, and the proxy exists before the banner
    // that is built on it.
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        CVSCommonPopupDlgResizingTest::InitPopupSkin(
            1705, 1703, 3056, 3055, 1711, 1603, 1602, 2949, 2516, 1707, 12, 9, 7, 0);
        // A fixed screen makes the centred position predictable.
        ui::SetScreenSize(1280, 1024);
        // Installed before the banner exists, so its times come from the test's clock; the old
        // clock is kept for TearDown.
        previousClock = Platform::SysTime::SetWallClock(clock);
        // The process id keeps test processes running at the same time out of each other's folder.
        dir = fs::path(::testing::TempDir()) / ("banner-" + std::to_string(::getpid()));
        fs::create_directories(dir / "banner");
        record = dir / "opened";
        const fs::path opener = dir / "opener.sh";
        // The script appends its first argument and a line end to the record, so Opened() gives
        // one line for each link handed to the opener.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
        ::chmod(opener.c_str(), 0755);
        SetShellOpenerPath(opener.string());
        web = std::make_unique<ui::web::testing::HttpServer>(dir.string());
        ASSERT_GT(web->Port(), 0);
        // The index here is the row given to ClickLink. Row 0 is the banner's own address with the
        // scheme in capitals and no closing slash, row 1 leads to another site, and rows 2 and 3
        // use schemes that are not web addresses.
        const std::string links[] = {"HTTP://127.0.0.1:" + std::to_string(web->Port()) + "/banner",
            "https://example.org/offer?from=banner", "javascript:alert(1)", "file:///etc/passwd"};
        std::string page = "<html><head><style>body{margin:0;background:#FFF6D8;font-family:sans-serif}"
                           "a{display:block;height:30px;line-height:30px;padding-left:12px}</style></head><body>";
        const char* labels[] = {"This banner again", "Our offer", "A script link", "A local file"};
        for (int i = 0; i < 4; ++i)
            page += "<a href='" + links[i] + "'>" + labels[i] + "</a>";
        page += "<p style='margin:12px;color:#704000'><b>Protect three computers</b> for the price of one.</p>";
        std::ofstream(dir / "banner" / "index.html") << page << "</body></html>";
        // 307200 characters of text in the body, for the case of a page too large to show.
        std::ofstream(dir / "large.html") << "<html><body>" << std::string(300 * 1024, 'x') << "</body></html>";
        // The single byte E9 followed by "<" is not valid UTF-8.
        std::ofstream(dir / "latin1.html") << "<html><body>caf\xE9</body></html>";
        // The factory gets the same object the tests hold, which is how a reply sent over the pipe
        // shows up in aux->Replies().
        server = std::make_unique<KorvelAV::Contract::RpcServer>(kAuxPipe,
            std::make_shared<KorvelAV::Contract::ContractProcessorFactory<KorvelAV::AuxServiceRpcProcessor,
                KorvelAV::AuxServiceRpcIf>>(aux));
        server->Start();
        proxy = std::make_unique<KorvelAV::Gui::CAuxServiceRpcProxy>(kAuxPipe);
        proxy->TryConnect();
        ASSERT_TRUE(proxy->IsConnected());
        banner = std::make_unique<CDlgBanner>(*proxy);
        ASSERT_TRUE(banner->Create(CDlgBanner::kTemplate));
    }
    // Takes things down in the reverse order: the banner goes while its proxy still exists, and
    // the proxy before the server it talks to. The opener path and the clock are process-wide, so
    // they are put back for later tests.
    void TearDown() override
    {
        banner.reset();
        proxy.reset();
        server.reset();
        web.reset();
        SetShellOpenerPath("/usr/bin/xdg-open");
        Platform::SysTime::SetWallClock(previousClock);
        fs::remove_all(dir);
        SkinDialogTest::TearDown();
    }
    // Only the address and the package vary; tests use the package id to tell which record a reply
    // or the current banner belongs to.
    KorvelAV::BannerInfo Info(const std::string& file, const std::string& package = "30")
    {
        KorvelAV::BannerInfo info;
        info.packageId = package;
        info.file = file;
        info.xsize = kWidth;
        info.ysize = kHeight;
        info.fileId = "f1";
        return info;
    }
    std::string BannerUrl() const { return web->Url("/banner/"); }
    // Pumps on each try because the load and the showing need this thread to handle its messages.
    // Both the banner's own state and the real window must agree.
    bool Shown()
    {
        return Eventually([&] {
            driver.Pump();
            return banner->Displayed() && ::IsWindowVisible(banner->m_hWnd);
        });
    }
    // Counts replies since the start of the test, not new ones: a test waiting for its third reply
    // passes 3.
    bool Replied(std::size_t n)
    {
        return Eventually([&] {
            driver.Pump();
            return aux->Replies().size() >= n;
        });
    }
    // Clicks the middle of a row, in the document window's coordinates: row 1 gives x 20, y 45.
    // This relies on the page having no body margin and not being scrolled.
    void ClickLink(int row)
    {
        POINT p {20, row * kRow + kRow / 2};
        ::ClientToScreen(banner->DocumentWindow(), &p);
        driver.Click(p);
        driver.Pump();
    }
    // Gives an empty string while the opener has not yet written anything. The opener is a process
    // of its own, so a test expecting a link has to poll.
    std::string Opened()
    {
        std::ifstream in(record);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Screen coordinates turned into the dialog's client coordinates; the rectangle is passed as
    // its two corner points.
    RECT ChildRect(HWND child)
    {
        RECT r {};
        ::GetWindowRect(child, &r);
        ::MapWindowPoints(nullptr, banner->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    // Stands still until a test calls Advance, which counts in milliseconds: advancing 4000 gives
    // a show period of 4.
    std::shared_ptr<Platform::SysTime::VirtualWallClock> clock =
        std::make_shared<Platform::SysTime::VirtualWallClock>(1'800'000'000);
    std::shared_ptr<Platform::SysTime::WallClock> previousClock;
    static constexpr char kAuxPipe[] = "test-banner-aux";
    korvelav::testing::TempRoot root {"kbn"};
    fs::path dir, record;
    std::unique_ptr<ui::web::testing::HttpServer> web;
    std::shared_ptr<RecordingAux> aux = std::make_shared<RecordingAux>();
    std::unique_ptr<KorvelAV::Contract::RpcServer> server;
    std::unique_ptr<KorvelAV::Gui::CAuxServiceRpcProxy> proxy;
    std::unique_ptr<CDlgBanner> banner;
};

TEST_F(BannerTest, ThePageIsLaidOutAndShownTopMostOnlyOnceLoaded)
{
    // The handle is already published once the dialog is created, before any record arrives.
    EXPECT_EQ(BannerWindowHandle().load(), banner->m_hWnd);
    EXPECT_EQ(::GetWindowLong(banner->m_hWnd, GWL_STYLE) & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
    banner->ShowBanner(Info(BannerUrl()));
    EXPECT_FALSE(::IsWindowVisible(banner->m_hWnd)) << "hidden until the page has loaded";
    ASSERT_TRUE(Shown());
    RECT window {};
    ::GetWindowRect(banner->m_hWnd, &window);
    // For the 300 by 200 record the window is 316 by 287, and its left edge is (1280 - 316) / 2 =
    // 482.
    EXPECT_EQ(window.right - window.left, kWidth + 16);
    EXPECT_EQ(window.bottom - window.top, kHeight + 87);
    EXPECT_EQ(window.left, (1280 - (kWidth + 16)) / 2);
    EXPECT_NE(::GetWindowLong(banner->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    const RECT browser = ChildRect(banner->Browser().m_hWnd);
    // The browser runs from 8 to 308, the record's full width, but from 33 to 232, which is 199
    // high, one less than the record's height.
    EXPECT_EQ(browser.left, 8);
    EXPECT_EQ(browser.top, 33);
    EXPECT_EQ(browser.right, kWidth + 8);
    EXPECT_EQ(browser.bottom, kHeight + 32);
    EXPECT_EQ(ChildRect(::GetDlgItem(banner->m_hWnd, CDlgBanner::kCloseCross)).left, kWidth - 20);
    EXPECT_EQ(ChildRect(::GetDlgItem(banner->m_hWnd, CDlgBanner::kCloseButton)).top, kHeight + 37);
    EXPECT_EQ(ChildRect(::GetDlgItem(banner->m_hWnd, CDlgBanner::kLabel)).top, kHeight + 39);
    char cls[64] = {};
    ::GetClassName(banner->DocumentWindow(), cls, sizeof cls);
    EXPECT_STREQ(cls, "Internet Explorer_Server");
    EXPECT_EQ(banner->Browser().BodyScroll(), "no");
    // Showing a banner sends nothing; a reply comes only when it ends.
    EXPECT_TRUE(aux->Replies().empty());
    // The picture includes the page text and colours from SetUp, so changing those calls for a new
    // reference.
    EXPECT_TRUE(ui::testing::MatchesReference(Shot(banner->m_hWnd), std::string(SHELL_TEST_DIR) + "/reference/banner.png"));
}

TEST_F(BannerTest, OwnLinksStayOtherSchemesOpenNothingAWebLinkLeavesAsClicked)
{
    banner->ShowBanner(Info(BannerUrl()));
    ASSERT_TRUE(Shown());
    ClickLink(2);  // javascript:
    ClickLink(3);  // file:
    EXPECT_TRUE(banner->Displayed());
    EXPECT_TRUE(aux->Replies().empty());
    ClickLink(0);  // its own address, in other case and without the slash: loads again inside
    // Waits for the reload to finish, so the next click lands on a loaded page.
    ASSERT_TRUE(Eventually([&] {
        driver.Pump();
        return !banner->Browser().Busy();
    }));
    ASSERT_TRUE(Shown());
    EXPECT_TRUE(aux->Replies().empty());
    // The clock has not moved since the first showing, so the period is 4 seconds whether counted
    // from the first load or the second.
    clock->Advance(4000);
    ClickLink(1);
    ASSERT_TRUE(Replied(1));
    EXPECT_TRUE(aux->Replies()[0].wasClicked);
    EXPECT_FALSE(aux->Replies()[0].dontShow);
    EXPECT_EQ(aux->Replies()[0].showPeriod, 4);
    EXPECT_EQ(aux->Replies()[0].packageId, "30");
    EXPECT_EQ(aux->Replies()[0].fileId, "f1");
    EXPECT_FALSE(::IsWindowVisible(banner->m_hWnd));
    // Compares the whole record, so this also proves that the script, file and own-address clicks
    // opened nothing.
    EXPECT_TRUE(Eventually([&] { return Opened() == "https://example.org/offer?from=banner\n"; })) << Opened();
}

TEST_F(BannerTest, TheCloseButtonRepliesNotClickedWithTheTimeShownAndASecondRecordChangesNothing)
{
    banner->ShowBanner(Info(BannerUrl()));
    ASSERT_TRUE(Shown());
    // This record arrives while another is displayed and is ignored: package 30 and its address
    // stay current.
    banner->ShowBanner(Info(web->Url("/latin1.html"), "31"));
    driver.Pump();
    EXPECT_EQ(banner->Current().packageId, "30");
    EXPECT_EQ(banner->Browser().LocationURL(), BannerUrl());
    clock->Advance(75000);
    // SendMessage returns after the command is handled, and the reply is checked at once, without
    // polling.
    banner->SendMessage(WM_COMMAND, CDlgBanner::kCloseCross, 0);
    ASSERT_EQ(aux->Replies().size(), 1u);
    EXPECT_FALSE(aux->Replies()[0].wasClicked);
    EXPECT_EQ(aux->Replies()[0].showPeriod, 75);
    EXPECT_FALSE(::IsWindowVisible(banner->m_hWnd));
    EXPECT_FALSE(banner->Displayed());
    // Closed: the next record is shown.
    banner->ShowBanner(Info(BannerUrl(), "32"));
    ASSERT_TRUE(Shown());
    // Destroying the window while a banner is displayed also sends its reply.
    banner->DestroyWindow();
    ASSERT_EQ(aux->Replies().size(), 2u);
    EXPECT_EQ(aux->Replies()[1].packageId, "32");
}

TEST_F(BannerTest, PagesThatCannotBeShownLeaveItHiddenAndReplyNotClicked)
{
    // In turn: too much content, text that is not UTF-8, a control character in the address, an
    // address of over 2100 characters, and a page with no file behind it.
    const std::string cases[] = {web->Url("/large.html"), web->Url("/latin1.html"),
        web->Url("/banner/\x01"), web->Url("/" + std::string(2100, 'a')), web->Url("/missing.html")};
    std::size_t n = 0;
    for (const std::string& url : cases) {
        banner->ShowBanner(Info(url));
        // Each refused record must bring its own reply, so the awaited total grows by one per
        // case.
        ASSERT_TRUE(Replied(++n)) << url.substr(0, 60);
        EXPECT_FALSE(aux->Replies().back().wasClicked);
        EXPECT_EQ(aux->Replies().back().showPeriod, 0);
        EXPECT_FALSE(::IsWindowVisible(banner->m_hWnd));
        // It must be free again here, or the next case's record would be ignored as a second one.
        EXPECT_FALSE(banner->Displayed());
    }
}

}  // namespace
