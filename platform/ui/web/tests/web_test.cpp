// The page view's address rules, its fetcher against a loopback server, and pages laid out and
// drawn in the window chain of the web browser control.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>

#include "common/testing/testkit.h"
#include "platform/ui/driver.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/reference_picture.h"
#include "platform/ui/web/WebBrowser2.h"
#include "platform/ui/web/tests/http_server.h"
#include "platform/ui/web/web.h"

namespace {

namespace fs = std::filesystem;
using korvelav::testing::Eventually;

std::string Canonical(const std::string& url, DWORD flags = URL_ESCAPE_UNSAFE)
{
    char out[ui::web::kMaxAddressLength];
    DWORD size = sizeof out;
    return UrlCanonicalize(url.c_str(), out, &size, flags) == S_OK ? std::string(out, size) : "<failed>";
}

TEST(WebAddress, CanonicalFormsAndComparison)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"HTTP://Example.ORG/Offer", "http://example.org/Offer"},
        {"http://example.org", "http://example.org/"},
        {"http://example.org/a/./b/../c", "http://example.org/a/c"},
        {"http://example.org/a b<c>", "http://example.org/a%20b%3Cc%3E"},
        {"http://example.org/\xD0\x96", "http://example.org/%D0%96"},
        {"http://example.org/a\\b?x=1#y", "http://example.org/a/b?x=1#y"},
        {"javascript:alert(1)", "javascript:alert(1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Canonical(c.in), c.out) << c.in;
    char small[8];
    DWORD size = sizeof small;
    EXPECT_EQ(UrlCanonicalize("http://example.org/", small, &size, 0), E_POINTER);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(UrlCompare("http://a/b/", "http://a/b", TRUE), 0);
    EXPECT_NE(UrlCompare("http://a/b/", "http://a/b", FALSE), 0);
    EXPECT_NE(UrlCompare("http://a/b", "http://a/c", TRUE), 0);
}

TEST(WebAddress, AcceptedAddressesAndResolution)
{
    struct Case {
        std::string url;
        bool accepted;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/x.html", true},
        {"https://example.org/", true},
        {"file:///tmp/page.html", true},
        {"javascript:alert(1)", false},
        {"ftp://example.org/", false},
        {"http:///nohost", false},
        {"http://example.org/a\x01" "b", false},
        {"http://example.org/a b", false},
        {"http://example.org/" + std::string(2084 - 19, 'a'), true},
        {"http://example.org/" + std::string(2085 - 19, 'a'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::web::IsAcceptedAddress(c.url), c.accepted) << c.url.substr(0, 40);
    using ui::web::ResolveAddress;
    EXPECT_EQ(ResolveAddress("http://h:1/a/b.html?q", "c.png"), "http://h:1/a/c.png");
    EXPECT_EQ(ResolveAddress("http://h:1/a/b.html", "/c.png"), "http://h:1/c.png");
    EXPECT_EQ(ResolveAddress("http://h:1/a/b.html", "//other/c.png"), "http://other/c.png");
    EXPECT_EQ(ResolveAddress("http://h:1/a/b.html", "javascript:x()"), "javascript:x()");
    EXPECT_EQ(ui::web::OriginOf("HTTP://user@Host:80/x"), "http://host:80");
}

class WebFetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) / ("web-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        Write("page.html", "<html><body><p>Hello</p></body></html>");
        Write("large.html", "<html><body>" + std::string(ui::web::kMaxPageBytes, 'x') + "</body></html>");
        server = std::make_unique<ui::web::testing::HttpServer>(dir.string());
        ASSERT_GT(server->Port(), 0);
    }
    void TearDown() override
    {
        server.reset();
        fs::remove_all(dir);
    }
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
    fs::path dir;
    std::unique_ptr<ui::web::testing::HttpServer> server;
};

TEST_F(WebFetch, PagesWithinTheLimitsArriveOthersAreRefused)
{
    const ui::web::FetchResult page = ui::web::Fetch(server->Url("/page.html"));
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(page.contentType, "text/html");
    EXPECT_NE(page.body.find("Hello"), std::string::npos);

    const ui::web::FetchResult file = ui::web::Fetch("file://" + (dir / "page.html").string());
    EXPECT_TRUE(file.ok) << file.error;

    const ui::web::FetchResult large = ui::web::Fetch(server->Url("/large.html"));
    EXPECT_FALSE(large.ok);
    EXPECT_TRUE(large.body.empty());
    EXPECT_FALSE(ui::web::Fetch(server->Url("/missing.html")).ok);
    EXPECT_FALSE(ui::web::Fetch(server->Url("/page.html\x01")).ok);
    // Over its time: a socket that listens and never answers.
    const int quiet = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(quiet, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(quiet, 4), 0);
    ::getsockname(quiet, reinterpret_cast<sockaddr*>(&a), &len);
    const ui::web::FetchResult slow = ui::web::Fetch(
        "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", nullptr, ui::web::kMaxPageBytes, 300);
    ::close(quiet);
    EXPECT_FALSE(slow.ok);
    EXPECT_NE(slow.error.find("timed out"), std::string::npos) << slow.error;
}

// A top-level window holding the control, and what its events said.
class PageViewTest : public WebFetch {
protected:
    void SetUp() override
    {
        WebFetch::SetUp();
        ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
        ui::SetScreenSize(800, 600);
        ASSERT_TRUE(frame.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 50, 50, 240, 160, nullptr, nullptr));
        ASSERT_TRUE(browser.Create(WS_CHILD | WS_VISIBLE, RECT {0, 0, 240, 160}, &frame, 5000));
        browser.onDocumentComplete = [this](const std::string& url) { completed.push_back(url); };
        browser.onNavigateError = [this](const std::string& url, const std::string& why) {
            errors.push_back(url + " " + why);
        };
        browser.onBeforeNavigate2 = [this](const std::string& url, bool& cancel) {
            links.push_back(url);
            cancel = cancelLinks;
        };
    }
    void TearDown() override
    {
        browser.DestroyWindow();
        frame.DestroyWindow();
        WebFetch::TearDown();
    }
    bool Settled(std::size_t events)
    {
        return Eventually([&] {
            driver.Pump();
            return completed.size() + errors.size() >= events;
        });
    }
    POINT InDocument(int x, int y)
    {
        HWND doc = ::FindWindowEx(::FindWindowEx(::FindWindowEx(browser.m_hWnd, nullptr, kShellEmbeddingClass, nullptr),
                                      nullptr, kDocObjectViewClass, nullptr),
            nullptr, kDocumentServerClass, nullptr);
        POINT p {x, y};
        ::ClientToScreen(doc, &p);
        return p;
    }

    ui::testing::Driver driver;
    CWnd frame;
    CWebBrowser2 browser;
    std::vector<std::string> completed, errors, links;
    bool cancelLinks = true;
};

TEST_F(PageViewTest, APageWithAPictureIsDrawnAndItsLinksAskFirst)
{
    ui::Image dot;
    dot.width = 24;
    dot.height = 24;
    dot.pixels.assign(24 * 24, 0xFFCC3300u);
    ASSERT_TRUE(ui::SavePng(dot, (dir / "dot.png").string()));
    Write("view.html",
        "<html><head><style>body{margin:0;background:#F0F4FA} a{display:block;height:24px}</style></head><body>"
        "<h3 style='margin:4px'>KorvelAV news</h3><img src='dot.png' width='24' height='24'>"
        "<a href='other.html'>Relative link</a><a href='javascript:alert(1)'>Script link</a>"
        "<script>document.write('never')</script><form><input value='no'></form></body></html>");
    browser.Navigate2(server->Url("/view.html"));
    ASSERT_TRUE(Settled(1));
    ASSERT_EQ(completed.size(), 1u) << (errors.empty() ? "" : errors[0]);
    EXPECT_EQ(browser.DocumentSize().cx, 240);

    ui::Image shot;
    ASSERT_TRUE(ui::CaptureWindow(frame.m_hWnd, &shot));
    EXPECT_TRUE(ui::testing::MatchesReference(shot, std::string(WEB_TEST_DIR) + "/reference/page_view.png"));

    // The links lie below the heading and the picture: find them by their rows.
    const int firstLink = browser.DocumentSize().cy - 48;
    driver.Click(InDocument(20, firstLink + 12));
    driver.Click(InDocument(20, firstLink + 36));
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], server->Url("/other.html"));
    EXPECT_EQ(links[1], "javascript:alert(1)");
    EXPECT_EQ(completed.size(), 1u);
}

TEST_F(PageViewTest, PagesThatCannotBeShownEndInTheErrorEvent)
{
    Write("latin1.html", "<html><body>caf\xE9</body></html>");
    Write("zero.html", std::string("<html><body>a\0b</body></html>", 27));
    Write("plain.txt", "no markup here");
    const std::string cases[] = {server->Url("/large.html"), server->Url("/latin1.html"), server->Url("/zero.html"),
        server->Url("/plain.txt"), server->Url("/missing.html"), "javascript:alert(1)",
        "http://127.0.0.1/" + std::string(2100, 'a')};
    std::size_t n = 0;
    for (const std::string& url : cases) {
        browser.Navigate2(url);
        ASSERT_TRUE(Settled(++n)) << url.substr(0, 60);
        EXPECT_EQ(errors.size(), n) << url.substr(0, 60);
    }
    EXPECT_TRUE(completed.empty());
    EXPECT_EQ(browser.DocumentSize().cx, 0);
}

}  // namespace
