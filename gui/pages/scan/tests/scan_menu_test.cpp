// The scan menu page from the sample skin: its buttons and links queue the scan of their kind,
// Enter queues nothing, and the custom scan asks its browser for the paths,
// queueing the chosen paths, nothing when it is cancelled.
#include <memory>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "gui/controls/VSButton.h"
#include "gui/pages/scan/PageMainSystemScan.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/tests/skin_dialog_fixture.h"

namespace {

using namespace KorvelAV;
using namespace KorvelAV::Gui;
using namespace skintest;

class ScanMenuTest : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        // The page is created as a child, so it needs a window to live in; this one does nothing
        // beyond the default handling.
        WNDCLASSEX wc {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "ScanMenuParent";
        RegisterClassEx(&wc);
        parent_ = CreateWindowEx(0, "ScanMenuParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 466, 370, nullptr, nullptr,
            nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        // An empty browser is enough for the tests that never reach the custom scan.
        Open({});
    }
    void Open(ScanPathsBrowser browser)
    {
        // Can be called again within a test: the new page is built first, then the assignment
        // destroys the old one. Both use the same queue for that moment.
        page_ = std::make_unique<CPageMainSystemScan>(queue_, std::move(browser));
        ASSERT_TRUE(page_->CreatePage(CWnd::FromHandle(parent_)));
        page_->ShowPage();
        driver.Pump();
    }
    void TearDown() override
    {
        // The page goes before its parent window. That window is checked, because TearDown also
        // runs when SetUp stopped early, before creating it.
        page_.reset();
        if (parent_)
            DestroyWindow(parent_);
        SkinDialogTest::TearDown();
    }
    // The kinds queued since the last look, with the paths of a custom scan.
    std::string Queued()
    {
        std::string out;
        Shell::CScanRequest request;
        // Popping empties the queue, so each look shows just what came since the previous one. A
        // request reads "kind/flag" with ":path" added for each path, so a custom scan of /tmp
        // gives "2/1:/tmp".
        while (queue_.Pop(request)) {
            out += (out.empty() ? "" : " ") + std::to_string(request.kind) + "/" + std::to_string(request.flag);
            for (const auto& path : request.paths)
                out += ":" + path;
        }
        return out;
    }

    korvelav::testing::TempRoot root_ {"ksc"};
    // No core service runs in these tests: they end at the queue, which is given the proxy but has
    // nobody to reach through it.
    Gui::CRpcProxy proxy_ {"scan-menu-nobody"};
    Shell::CScanRequestQueue queue_ {proxy_};
    HWND parent_ = nullptr;
    // Declared after the queue, since the page uses it and must be destroyed first.
    std::unique_ptr<CPageMainSystemScan> page_;
};

TEST_F(ScanMenuTest, ButtonsAndLinksQueueTheirKindAndEnterNothing)
{
    struct Case {
        UINT message;
        WPARAM wParam;
        const char* queued;
    };
    const UINT link = CPageMainSystemScan::kLinkMessage;
    // Quick and full scans have one button and two link ids each, and all ask for the summary with
    // flag 1. Link 1700 belongs to neither and must queue nothing. IDOK and IDCANCEL are the
    // commands a dialog makes of Enter and Escape.
    for (const Case c : {Case {WM_COMMAND, MAKEWPARAM(CPageMainSystemScan::kQuick, BN_CLICKED), "0/1"},
             Case {WM_COMMAND, MAKEWPARAM(CPageMainSystemScan::kFull, BN_CLICKED), "1/1"}, Case {link, 1697, "0/1"},
             Case {link, 1680, "0/1"}, Case {link, 1606, "1/1"}, Case {link, 1695, "1/1"}, Case {link, 1700, ""},
             Case {WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), ""}, Case {WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), ""}}) {
        SCOPED_TRACE(std::to_string(c.message) + "/" + std::to_string(c.wParam));
        EXPECT_EQ(::SendMessage(page_->m_hWnd, c.message, c.wParam, 0), 0);
        EXPECT_EQ(Queued(), c.queued);
        EXPECT_TRUE(::IsWindow(page_->m_hWnd)) << "Enter and Escape leave the page";
    }
    ::SendMessage(page_->m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
    // The key message itself is tried beside the IDOK command above, as it reaches the page by
    // another way.
    driver.Pump();
    EXPECT_EQ(Queued(), "");
}

TEST_F(ScanMenuTest, ACustomScanQueuesTheChosenPathsAndNothingWhenCancelled)
{
    struct Case {
        bool confirm;
        std::vector<std::string> paths;
        const char* queued;
    };
    // The cancelled case fills in a path on purpose: the browser's answer decides, not the
    // contents of the list. A confirmed but empty list queues nothing either.
    for (const Case& c : {Case {false, {"/home/u/a"}, ""}, Case {true, {}, ""},
             Case {true, {"/home/u/Downloads", "/tmp/x y"}, "2/1:/home/u/Downloads:/tmp/x y"}}) {
        std::vector<std::string> titles;
        // The page takes its browser when it is built, so every case needs a page of its own.
        Open([&](CWnd*, const std::string& title, std::vector<std::string>* paths) {
            titles.push_back(title);
            *paths = c.paths;
            return c.confirm;
        });
        // The custom scan has two links and a button. All three must ask the browser and, when it
        // confirms, queue the same request.
        for (const WPARAM id : {WPARAM {1682}, WPARAM {1696}})
            ::SendMessage(page_->m_hWnd, CPageMainSystemScan::kLinkMessage, id, 0);
        ::SendMessage(page_->m_hWnd, WM_COMMAND, MAKEWPARAM(CPageMainSystemScan::kCustom, BN_CLICKED), 0);
        // An empty expected text starts with its terminator, so the first character tells whether
        // three requests or none are due.
        const std::string three = c.queued[0] ? std::string(c.queued) + " " + c.queued + " " + c.queued : "";
        EXPECT_EQ(Queued(), three);
        std::string title;
        CSkinScheme::Instance().LoadCStringA(CPageMainSystemScan::kBrowseTitle, title);
        // The browser is asked three times in every case, even when it cancels, and with the title
        // from the skin.
        EXPECT_EQ(titles, std::vector<std::string>(3, title));
    }
}

}  // namespace
