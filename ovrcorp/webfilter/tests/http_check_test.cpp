// The web check of requests and responses over the network-filter kit's injection backend, its
// answers byte for byte, unblock links, and the URL splitter.
#include "ovrcorp/webfilter/tests/PackageFixture.h"
#include "ovrcorp/webfilter/tests/WebFilterFixture.h"
#include "platform/netkit/tests/netkit_harness.h"

#include <regex>

namespace webfiltertest {
namespace {

namespace PF = ProtocolFilters;
using WebFilter::Category;

// Drives CWebFilterImpl::FilterHttpObject with requests and responses and compares what comes out
// with the expected bytes. Most tests go through Exchange, where the kit parses the traffic, its
// object event asks the filter for an answer, and that answer is posted to the connection. One
// test skips the kit's traffic and hands objects to the filter itself, so that it controls the
// order of requests and responses on one connection. SetUp gives each HttpCheck test its own
// filter and store, so rules and lifted blocks don't carry over. The URL splitter is checked on
// its own by a table.
const std::string kResponse = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello";

// The fields stand in the order the filter writes them, because the tests compare whole answers.
// The status comes without its line end, and an empty body still gives "Content-Length: 0".
std::string Answer(const std::string& status, const std::string& body)
{
    return status + "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nContent-Type: text/html\r\n\r\n" + body;
}

std::string Get(const std::string& target, const std::string& host)
{
    return "GET " + target + " HTTP/1.1\r\n" + (host.empty() ? "" : "Host: " + host + "\r\n") + "\r\n";
}

// The page's unblock link: what its first href holds.
std::string LinkIn(const std::string& page)
{
    // The searched text is 6 characters long, so the link starts at at + 6 and runs up to the next
    // quote. A page without a link gives an empty string.
    const std::size_t at = page.find("href=\"");
    if (at == std::string::npos)
        return {};
    const std::size_t end = page.find('"', at + 6);
    return page.substr(at + 6, end - at - 6);
}

// Fixture with one blocked and one restricted domain, wired to the kit as a caller of the filter
// would be. The event handler reaches the filter through this.
class HttpCheck : public netkit_test::KitTest {
protected:
    void SetUp() override
    {
        filter.emplace((root.path() / "WebFilter.db").string());
        // AddUserRule gives -1 on failure, so the assertion ends the set-up before a test could
        // run without its rules.
        ASSERT_GT(filter->AddUserRule("blocked.test", Category::Blocked), 0);
        ASSERT_GT(filter->AddUserRule("restricted.test", Category::ContentRestricted), 0);
        filter->SetProductVersion("7.1.2");
        filter->SetEnabled(true);
        StartKit({PF::ProxyFilter, PF::HTTPFilter});
        // What the network filter does with the check's answer: post the object, or the answer
        // made in its place.
        events.onObject = [this](PF::ConnectionId id, PF::PFObject* object) {
            // The pointer comparison decides ownership: the same object still belongs to the kit
            // and must not be freed here, while a new one is this handler's to free, and not
            // before it has been posted.
            PF::PFObject* answer = filter->FilterHttpObject(id, object);
            PF::PostObject(id, answer);
            if (answer != object)
                PF::FreeObject(answer);
        };
    }

    // One request and, when it reached the server, its response: what the client got.
    std::string Exchange(const std::string& request, const std::string& response = kResponse, bool* forwarded = nullptr)
    {
        // A fresh connection for each exchange keeps requests left waiting by an earlier one from
        // being paired with this response.
        const auto id = Connect();
        backend->FromLocal(id, request);
        // Forwarded means that the server got exactly the request's bytes; a request changed on
        // its way would count as not sent.
        const bool sent = backend->ToRemote(id) == request;
        if (forwarded)
            *forwarded = sent;
        // A blocked request gets no server response, so what ToLocal then returns is the filter's
        // own answer.
        if (sent)
            backend->FromRemote(id, response);
        return backend->ToLocal(id);
    }

    // Declared before filter and so destroyed after it: the filter's store lies under this root.
    korvelav::testing::TempRoot root;
    // Optional because the filter needs the store's path at construction, which SetUp supplies.
    std::optional<WebFilter::CWebFilterImpl> filter;
};

TEST_F(HttpCheck, BlockAnswerIsTheFilledTemplateWithThreeHeaderLines)
{
    // %DOMAIN% appears twice to show that each occurrence is filled in, not just the first. The
    // domain comes out in lower case, while %URL_OPENED% keeps the host as the client wrote it,
    // followed by the target.
    filter->SetBlockedText("<p>%DOMAIN% and %DOMAIN%</p><a href=\"%UNLOCK_URL%\">%URL_OPENED%</a> v%OVR_VER%");
    // Starts as true so that the check below passes only if Exchange has really cleared it.
    bool forwarded = true;
    const std::string got = Exchange(Get("/path?q=1", "www.Blocked.test"), kResponse, &forwarded);
    EXPECT_FALSE(forwarded) << "a blocked request never reaches the server";
    // Comparing with a link made separately relies on the codec giving the same code for the same
    // name each time.
    const std::string link = filter->Unblock().MakeUrl("www.blocked.test");
    EXPECT_EQ(got,
        Answer("HTTP/1.1 403 Forbidden",
            "<p>www.blocked.test and www.blocked.test</p><a href=\"" + link
                + "\">www.Blocked.test/path?q=1</a> v7.1.2"));
    // 16 bytes of name and a padding byte fill two cipher blocks.
    EXPECT_TRUE(std::regex_match(link, std::regex("/OVR-unblock/www\\.blocked\\.test/[0-9A-F]{64}"))) << link;

    // The clock decides the digits, so only their shape is checked. The blank line in front and
    // the end anchor make the date and time the whole body.
    filter->SetBlockedText("%CUR_DATE% %CUR_TIME%");
    const std::string dated = Exchange(Get("/", "blocked.test"));
    EXPECT_TRUE(std::regex_search(dated, std::regex("\r\n\r\n\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))) << dated;

    // An empty text still blocks: the client gets the 403 with an empty body.
    filter->SetBlockedText("");
    EXPECT_EQ(Exchange(Get("/", "blocked.test")), Answer("HTTP/1.1 403 Forbidden", ""));
}

TEST_F(HttpCheck, HostComesFromTheAbsoluteUrlOrElseTheHostHeader)
{
    // An absolute URL decides even against a Host field that says otherwise, in both directions.
    // With repeated Host fields one blocked name is enough. The lookalikes end in the rule's text
    // but not at a dot: "notblocked.test" is no subdomain of "blocked.test".
    const struct {
        const char* what;
        std::string request;
        bool blocked;
    } cases[] = {
        {"absolute form over another Host", Get("http://blocked.test/x", "allowed.test"), true},
        {"absolute form of an allowed host over a blocked Host", Get("http://allowed.test/x", "blocked.test"), true},
        {"absolute form of an allowed host", Get("http://allowed.test/x", "allowed.test"), false},
        {"absolute form with user and port", Get("http://me:pw@sub.blocked.test:8080/", ""), true},
        {"absolute form with a trailing dot", Get("http://blocked.test./x", ""), true},
        {"origin form", Get("/x", "blocked.test"), true},
        {"Host in capitals", Get("/x", "WWW.BLOCKED.TEST"), true},
        {"Host with port 80", Get("/x", "blocked.test:80"), true},
        {"Host with a port", Get("/x", "blocked.test:8080"), true},
        {"Host with a trailing dot", Get("/x", "blocked.test."), true},
        {"Host with a trailing dot and a port", Get("/x", "blocked.test.:8080"), true},
        {"Host padded with blanks", Get("/x", "  blocked.test \t"), true},
        {"a second Host field", "GET /x HTTP/1.1\r\nHost: allowed.test\r\nHost: blocked.test\r\n\r\n", true},
        {"a second host field in lower case", "GET /x HTTP/1.1\r\nHost: allowed.test\r\nhost: blocked.test\r\n\r\n",
            true},
        {"an IPv6 literal with a port", Get("/x", "[::1]:8080"), false},
        {"a lookalike", Get("/x", "notblocked.test"), false},
        {"a lookalike with a port", Get("/x", "notblocked.test:80"), false},
        {"no Host at all", Get("/x", ""), false},
    };
    for (const auto& c : cases) {
        const std::string got = Exchange(c.request);
        // rfind with position 0 can match only at the start, so this tests a prefix; the block
        // page's body doesn't matter here.
        EXPECT_EQ(got.rfind("HTTP/1.1 403 Forbidden\r\n", 0) == 0, c.blocked) << c.what << ": " << got;
        if (!c.blocked) {
            EXPECT_EQ(got, kResponse) << c.what;
        }
    }
}

TEST_F(HttpCheck, RestrictedDomainsPassOnlyTextImagesAndScript)
{
    // Restricted content is refused with an empty 403, without the block page's text.
    const std::string refused = Answer("HTTP/1.1 403 Forbidden", "");
    // The type is matched from its start without regard to case, blanks or parameters: " image/gif
    // ;q=1" passes and "xtext/html" does not. "text/" fails for want of a subtype. An empty field
    // and an absent one are separate cases, and both are refused.
    const struct {
        const char* contentType;  // null: no Content-Type field
        bool passes;
    } cases[] = {
        {"text/html; charset=utf-8", true},
        {"image/png", true},
        {"application/x-javascript", true},
        {"TEXT/Plain", true},
        {" image/gif ;q=1", true},
        {"application/javascript", false},
        {"application/x-shockwave-flash", false},
        {"text/", false},
        {"xtext/html", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        const std::string response = std::string("HTTP/1.1 200 OK\r\n")
            + (c.contentType ? std::string("Content-Type: ") + c.contentType + "\r\n" : "")
            + "Content-Length: 2\r\n\r\nok";
        EXPECT_EQ(Exchange(Get("/", "www.restricted.test"), response), c.passes ? response : refused)
            << (c.contentType ? c.contentType : "(none)");
    }
    // No block page and no unblock link for restricted content: the unblock path is a request like
    // any other.
    const std::string unblock = filter->Unblock().MakeUrl("restricted.test");
    bool forwarded = false;
    // An allowed content type, so that a refusal here could only come from the unblock path being
    // treated specially.
    const std::string page = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nok";
    EXPECT_EQ(Exchange(Get(unblock, "restricted.test"), page, &forwarded), page);
    EXPECT_TRUE(forwarded);
}

TEST_F(HttpCheck, RedirectToABlockedDomainGetsItsBlockPage)
{
    filter->SetBlockedText("%DOMAIN% %URL_OPENED%");
    // The requested host is allowed, so the block can only come from the Location field. The page
    // names the redirect's target, with the domain lowered and the URL as the server sent it.
    const std::string redirect
        = "HTTP/1.1 302 Found\r\nLocation: http://Sub.Blocked.test/landing\r\nContent-Length: 0\r\n\r\n";
    EXPECT_EQ(Exchange(Get("/go", "allowed.test"), redirect),
        Answer("HTTP/1.1 403 Forbidden", "sub.blocked.test http://Sub.Blocked.test/landing"));
    // A relative Location names no host to check, so the redirect reaches the client unchanged.
    const std::string relative = "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n";
    EXPECT_EQ(Exchange(Get("/go", "allowed.test"), relative), relative);
}

// The pending request of a connection, seen through objects handed straight to the check.
TEST_F(HttpCheck, EachResponseIsCheckedWithItsOwnRequestUntilCloseOrSwitchOff)
{
    // Builds an object the test owns and frees at scope end; first line and headers are filled,
    // and nothing is written for a body.
    auto object = [](int type, const std::string& first, const std::string& headers) {
        PF::PFObject* o = PF::CreateObject(type, 3);
        o->stream(PF::kFirstLine)->write(first);
        o->stream(PF::kHeaders)->write(headers);
        return std::unique_ptr<PF::PFObject, void (*)(PF::PFObject*)>(o, PF::FreeObject);
    };
    // All objects here use connection number 7, so they share one queue of waiting requests. A
    // restricted request passes too, since its verdict falls on the response.
    auto request = [&](const char* host) {
        auto r = object(PF::HttpRequest, "GET / HTTP/1.1\r\n", std::string("Host: ") + host + "\r\n\r\n");
        EXPECT_EQ(filter->FilterHttpObject(7, r.get()), r.get()) << host;
    };
    // A response without Content-Type: refused only when it belongs to the restricted domain.
    auto refused = [&]() {
        auto r = object(PF::HttpResponse, "HTTP/1.1 200 OK\r\n", "Content-Length: 0\r\n\r\n");
        PF::PFObject* answer = filter->FilterHttpObject(7, r.get());
        // Getting the same pointer back means it passed, and r frees it; only a replacement has to
        // be freed by hand.
        if (answer == r.get())
            return false;
        PF::FreeObject(answer);
        return true;
    };
    request("restricted.test");
    EXPECT_TRUE(refused());
    EXPECT_FALSE(refused()) << "the first response ends it";
    // Pipelined requests: each response is checked with its own request's host.
    request("restricted.test");
    request("allowed.test");
    EXPECT_TRUE(refused()) << "the first response belongs to the restricted request";
    EXPECT_FALSE(refused()) << "the second belongs to the allowed one";
    // The same pair in reverse order: the oldest request is taken first, so the allowed one's
    // response passes although a restricted request is waiting.
    request("allowed.test");
    request("restricted.test");
    EXPECT_FALSE(refused());
    EXPECT_TRUE(refused());
    // An interim answer leaves its request waiting for the final one.
    request("restricted.test");
    {
        // Either outcome is accepted for the interim answer itself; what counts is that the
        // request is still queued afterwards.
        auto r = object(PF::HttpResponse, "HTTP/1.1 100 Continue\r\n", "\r\n");
        PF::PFObject* answer = filter->FilterHttpObject(7, r.get());
        if (answer != r.get())
            PF::FreeObject(answer);
    }
    EXPECT_TRUE(refused()) << "the final answer of the restricted request";
    request("restricted.test");
    filter->ConnectionClosed(7);
    EXPECT_FALSE(refused()) << "a closed connection's requests are forgotten";
    // Were the request kept while the filter is off, the next response would be refused once it is
    // on again.
    request("restricted.test");
    filter->SetEnabled(false);
    filter->SetEnabled(true);
    EXPECT_FALSE(refused()) << "switching off clears it";

    // An object that is neither an HTTP request nor a response comes back untouched.
    auto mail = object(PF::IncomingMail, "", "");
    EXPECT_EQ(filter->FilterHttpObject(7, mail.get()), mail.get());
}

TEST_F(HttpCheck, UnblockLinkLiftsTheBlockForTheDomainAndItsSubdomainsOnly)
{
    filter->SetBlockedText("<a href=\"%UNLOCK_URL%\">unblock</a>");
    const std::string link = LinkIn(Exchange(Get("/", "shop.blocked.test")));
    ASSERT_FALSE(link.empty());

    // A second filter has its own codec, whose code for the same name the first one must not
    // accept.
    WebFilter::CWebFilterImpl other((root.path() / "other.db").string());
    const std::string stale = other.Unblock().MakeUrl("shop.blocked.test");
    // These have to run before the good link, which would lift the block and let them all through.
    // They cover text added to the link, another filter's code, a prefix in the wrong case, and a
    // valid code moved to another name.
    for (const std::string& bad : {link + "?x=1", link + "/", link + "/more", stale,
             "/ovr-unblock/shop.blocked.test/" + link.substr(link.rfind('/') + 1),
             "/OVR-unblock/other.blocked.test/" + link.substr(link.rfind('/') + 1)}) {
        EXPECT_EQ(LinkIn(Exchange(Get(bad, "shop.blocked.test"))), link) << "block page again for " << bad;
    }
    EXPECT_EQ(Exchange(Get(link, "shop.blocked.test")), Answer("HTTP/1.1 200 OK", ""));
    // Unblocked domains are looked up before user rules, and by parent domains too, so the lifted
    // name wins over the rule for "blocked.test" and covers its subdomains.
    for (const char* host : {"shop.blocked.test", "a.shop.blocked.test"})
        EXPECT_EQ(Exchange(Get("/", host)), kResponse) << host;
    EXPECT_NE(Exchange(Get("/", "blocked.test")), kResponse) << "the parent stays blocked";
    EXPECT_EQ(Exchange(Get("http://shop.blocked.test/", "")), kResponse) << "absolute form too";
}

// The project's block page, packed as the service reads it; what came from the request is
// escaped in the page, and its link still unblocks that exact name.
TEST_F(HttpCheck, ProjectPageEscapesTheRequestAndItsLinkStillWorks)
{
    packagetest::Machine machine;
    // ReadPackage is given no key, so the container goes into the program folder, beside the
    // configuration it was packed with.
    const fs::path file = machine.ProgramFolder() / "WFBlockedText.dat";
    machine.Pack(file, packagetest::ReadFile(BLOCK_PAGE_TEMPLATE));
    std::string text;
    ASSERT_TRUE(WebFilter::ReadPackage(text, file.string()));
    filter->SetBlockedText(text);

    // A host made of characters that could break out of an attribute or open a tag; its capital S
    // also shows that the domain is lowered before it is put into the page.
    const std::string host = "\"'<Script>.blocked.test";
    const std::string page = Exchange(Get("/<script>alert(\"x\")</script>'", host));
    ASSERT_EQ(page.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << page;
    EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
    EXPECT_EQ(page.find("\"'"), std::string::npos) << page;
    EXPECT_NE(page.find("&quot;&#39;&lt;script&gt;.blocked.test"), std::string::npos) << page;
    EXPECT_NE(page.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&#39;"), std::string::npos) << page;
    EXPECT_NE(page.find("KorvelAV 7.1.2"), std::string::npos);
    // The first percent sign of the page has to be the one that starts the encoded name in the
    // link.
    EXPECT_EQ(page.find('%'), page.find("%22%27%3Cscript%3E")) << "every variable replaced";

    const std::string link = LinkIn(page);
    // In the link the name is percent-encoded rather than HTML-escaped, with the dots left as they
    // are.
    ASSERT_EQ(link.rfind("/OVR-unblock/%22%27%3Cscript%3E.blocked.test/", 0), 0u) << link;
    EXPECT_EQ(Exchange(Get(link, host)), Answer("HTTP/1.1 200 OK", ""));
    EXPECT_EQ(Exchange(Get("/", host)), kResponse);
    // The block was lifted for the name with its quotes and brackets, so the plain "script"
    // subdomain stays blocked.
    EXPECT_NE(Exchange(Get("/", "script.blocked.test")), kResponse);
}

TEST(CrackUrl, Cases)
{
    // The longest host accepted; one more "h" makes the URL fail.
    const std::string longHost(255, 'h');
    // Host and path may hold 255 characters each, and the path's slash counts: 254 "p" fit, 255 do
    // not. User data ends at the last "@", and brackets, port and scheme are dropped. Valid
    // escapes in the path are decoded, while broken ones such as "%zz" stay as text. A port must
    // be a number below 65536, and the host keeps its case.
    const struct {
        std::string url;
        bool ok;
        std::string host, path;
    } cases[] = {
        {"http://example.com/path", true, "example.com", "/path"},
        {"HTTP://Example.COM", true, "Example.COM", ""},
        {"http://user:pw@example.com:8080/a%20b%2Fc?q=%41#f", true, "example.com", "/a b/c?q=A#f"},
        {"http://a@b@example.com/", true, "example.com", "/"},
        {"http://example.com?q", true, "example.com", "?q"},
        {"https://[::1]:443/x", true, "::1", "/x"},
        {"http://example.com/%zz%4", true, "example.com", "/%zz%4"},
        {"svn+ssh://host.example/repo", true, "host.example", "/repo"},
        {"http://" + longHost + "/", true, longHost, "/"},
        {"http://" + longHost + "h/", false, "", ""},
        {"http://h/" + std::string(254, 'p'), true, "h", "/" + std::string(254, 'p')},
        {"http://h/" + std::string(255, 'p'), false, "", ""},
        {"http://h/" + std::string(250, '%') + "%41", true, "h", "/" + std::string(250, '%') + "A"},
        {"/relative/path", false, "", ""},
        {"example.com/path", false, "", ""},
        {"example.com:80", false, "", ""},
        {"http:/one-slash", false, "", ""},
        {"http://", false, "", ""},
        {"http://:80/", false, "", ""},
        {"http://h:65536/", false, "", ""},
        {"http://h:8a/", false, "", ""},
        {"http://[::1/", false, "", ""},
        {"1http://h/", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto cracked = WebFilter::CrackUrl(c.url);
        // Stops at the first case whose outcome is wrong; host and path are compared only for URLs
        // that were split.
        ASSERT_EQ(cracked.has_value(), c.ok) << c.url;
        if (cracked) {
            EXPECT_EQ(cracked->host, c.host) << c.url;
            EXPECT_EQ(cracked->path, c.path) << c.url;
        }
    }
}

}  // namespace
}  // namespace webfiltertest
