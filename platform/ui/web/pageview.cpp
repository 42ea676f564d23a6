// The page view under CWebBrowser2: the window chain, the fetch worker and litehtml's document
// container over the layer's DC.
#include <litehtml.h>

#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/imaging.h"
#include "platform/ui/web/WebBrowser2.h"
#include "platform/ui/web/web.h"

namespace ui::web {
namespace {

// Posted to the control window when the worker has finished; wParam: the navigation number.
constexpr UINT kWorkDone = WM_APP + 0x3E0;

// What a page gets before its own styles: the usual block boxes, margins and faces, and hidden
// forms, frames and embedded objects.
constexpr char kMasterCss[] = R"(
html, address, blockquote, body, dd, div, dl, dt, fieldset, h1, h2, h3, h4, h5, h6, header, footer,
hr, menu, nav, ol, p, pre, section, article, aside, center, ul, li, table, main { display: block; }
head, script, style, title, link, meta, noscript, template { display: none; }
iframe, frame, frameset, form, input, button, select, textarea, object, embed, applet { display: none; }
body { margin: 8px; }
li { display: list-item; }
ul, ol { padding-left: 40px; margin-top: 1em; margin-bottom: 1em; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
p, blockquote, dl, pre { margin-top: 1em; margin-bottom: 1em; }
h1 { font-size: 2em; margin: 0.67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: 0.83em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 1em 0; font-weight: bold; }
h4, h5, h6 { margin: 1.33em 0; font-weight: bold; }
b, strong, th { font-weight: bold; }
i, em, cite, var { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
a { color: #0000EE; text-decoration: underline; cursor: pointer; }
center { text-align: center; }
img { display: inline-block; }
table { display: table; border-spacing: 2px; }
tr { display: table-row; }
td, th { display: table-cell; padding: 1px; vertical-align: inherit; }
tbody { display: table-row-group; }
thead { display: table-header-group; }
tfoot { display: table-footer-group; }
br { display: block; }
span, font, small, big, sub, sup, label { display: inline; }
pre { white-space: pre; font-family: monospace; }
hr { border: 1px inset; margin: 0.5em auto; }
)";

// Walks the text one character at a time. n is the number of bytes that must follow the lead byte,
// or -1 for a byte that cannot lead: 0x41 gives 0, 0xC3 gives 1, 0xE2 gives 2, 0xF0 gives 3 and
// 0x80 gives -1.
bool ValidUtf8(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // 0xC0 and 0xC1 are refused because they could only write an ASCII character in two bytes.
        // The length test refuses a character cut off by the end: a lone 0xC3 in a text of size 1
        // has 0 + 1 >= 1.
        if (n < 0 || (n == 1 && c < 0xC2) || i + n >= s.size() + (n == 0 ? 1 : 0))
            return false;
        // Following bytes must have the top bits 10, that is 0x80 to 0xBF.
        for (int k = 1; k <= n; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += n + 1;
    }
    return true;
}

// A page is taken when it is non-empty UTF-8 text without a zero byte that holds markup.
std::string PageProblem(const FetchResult& page, Scheme scheme)
{
    // A local file has no type to check, and a web answer without one is judged by its body alone.
    if (scheme != Scheme::File && !page.contentType.empty() && page.contentType != "text/html"
        && page.contentType != "application/xhtml+xml")
        return "not an HTML page (" + page.contentType + ")";
    if (page.body.empty())
        return "empty page";
    // The body is later passed on as a C string, which would end at the first zero byte.
    if (page.body.find('\0') != std::string::npos)
        return "page holds a zero byte";
    if (!ValidUtf8(page.body))
        return "page is not UTF-8 text";
    if (page.body.find('<') == std::string::npos)
        return "page holds no markup";
    return {};
}

COLORREF Colour(const litehtml::web_color& c) { return RGB(c.red, c.green, c.blue); }

// An alpha of 0 paints nothing; other values fill with the plain colour, since Colour drops alpha.
void Fill(HDC dc, const litehtml::position& p, const litehtml::web_color& c)
{
    if (c.alpha == 0 || p.width <= 0 || p.height <= 0)
        return;
    RECT r {p.x, p.y, p.x + p.width, p.y + p.height};
    HBRUSH brush = CreateSolidBrush(Colour(c));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// litehtml holds a pointer to this as its font handle, from create_font until delete_font.
struct Font {
    HFONT font = nullptr;
};

// The bitmap is owned by the entry in pictures_ and deleted with the PageView. Its pixels carry
// alpha already multiplied in, as AddPicture writes them.
struct Picture {
    HBITMAP bitmap = nullptr;
    int width = 0, height = 0;
};

}  // namespace

// Runs one load at a time in up to two phases: Navigate fetches the page, WorkDone builds the
// document and, if that queued pictures, sends the worker out again before Complete shows the
// page. The document, the windows and the load state belong to the window thread. The worker
// shares just cancel_ and, under lock_, results_, and reports by posting kWorkDone.
class PageView : public litehtml::document_container {
public:
    // The memory DC lets fonts be measured while the page is laid out, when no paint is going on.
    explicit PageView(CWebBrowser2* owner) : owner_(owner), measure_(CreateCompatibleDC(nullptr))
    {
        context_.load_master_stylesheet(kMasterCss);
    }
    // The order counts. The worker uses this object, so it is joined first. The document then
    // gives its fonts back through delete_font, which needs the container still whole.
    ~PageView()
    {
        Stop();
        doc_.reset();
        for (auto& [url, p] : pictures_)
            DeleteObject(p.bitmap);
        DeleteDC(measure_);
    }

    static void Register();
    bool Build(HWND control);
    void Navigate(const std::string& url);
    void WorkDone(unsigned generation);
    // Blocks until the worker has ended; the flag makes a running Fetch abort at its next progress
    // call. The flag is cleared after the join so that the next worker does not start out
    // cancelled.
    void Stop()
    {
        cancel_ = true;
        if (worker_.joinable())
            worker_.join();
        cancel_ = false;
    }
    // Moving the outer window is enough: each frame window passes its new size to its child on
    // WM_SIZE, down to the window that lays the page out again.
    void Resize(HWND control)
    {
        RECT rc {};
        ::GetClientRect(control, &rc);
        if (embedding_)
            ::MoveWindow(embedding_, 0, 0, rc.right, rc.bottom, TRUE);
    }
    bool Busy() const { return loading_; }
    // Stays 0 while pictures are being fetched, since the document then exists but has not been
    // rendered.
    SIZE Size() const { return doc_ && !loading_ ? SIZE {doc_->width(), doc_->height()} : SIZE {0, 0}; }
    std::string scroll;

    // litehtml::document_container
    litehtml::uint_ptr create_font(const char* face, int size, int weight, litehtml::font_style italic,
        unsigned int decoration, litehtml::font_metrics* fm) override
    {
        auto* f = new Font;
        std::string name = face ? face : "";
        // Just the first family of a list is used, without its quotes: "'Arial', serif" becomes
        // "Arial".
        const std::size_t comma = name.find(',');
        if (comma != std::string::npos)
            name.resize(comma);
        while (!name.empty() && (name.front() == ' ' || name.front() == '"' || name.front() == '\''))
            name.erase(0, 1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '"' || name.back() == '\''))
            name.pop_back();
        if (name.empty() || name == "sans-serif" || name == "serif" || name == "monospace")
            name = "Tahoma";
        // The negative height asks for a character height of size pixels; a positive one would
        // count the font's internal leading in.
        f->font = CreateFont(-size, 0, 0, 0, weight, italic == litehtml::fontStyleItalic,
            (decoration & litehtml::font_decoration_underline) != 0,
            (decoration & litehtml::font_decoration_linethrough) != 0, DEFAULT_CHARSET, 0, 0, 0, 0, name.c_str());
        if (fm) {
            // The old font is selected back so that the new one is not held by the DC when
            // delete_font deletes it.
            HGDIOBJ old = SelectObject(measure_, f->font);
            TEXTMETRIC tm {};
            GetTextMetrics(measure_, &tm);
            SelectObject(measure_, old);
            fm->ascent = tm.tmAscent;
            fm->descent = tm.tmDescent;
            fm->height = tm.tmHeight;
            // An estimate: an ascent of 12 gives 6.
            fm->x_height = tm.tmAscent / 2;
            // With an underline or strike-through the spaces must be drawn too, or the line would
            // break between words.
            fm->draw_spaces = italic == litehtml::fontStyleItalic || decoration != 0;
        }
        return reinterpret_cast<litehtml::uint_ptr>(f);
    }
    void delete_font(litehtml::uint_ptr h) override
    {
        auto* f = reinterpret_cast<Font*>(h);
        if (f) {
            DeleteObject(f->font);
            delete f;
        }
    }
    int text_width(const char* text, litehtml::uint_ptr h) override
    {
        auto* f = reinterpret_cast<Font*>(h);
        HGDIOBJ old = SelectObject(measure_, f->font);
        SIZE sz {};
        GetTextExtentPoint32(measure_, text, static_cast<int>(std::strlen(text)), &sz);
        SelectObject(measure_, old);
        return sz.cx;
    }
    // The DC is the one ServerProc passes to the document's draw. The transparent mode keeps the
    // background drawn earlier visible behind the letters.
    void draw_text(litehtml::uint_ptr hdc, const char* text, litehtml::uint_ptr h, litehtml::web_color color,
        const litehtml::position& pos) override
    {
        HDC dc = reinterpret_cast<HDC>(hdc);
        auto* f = reinterpret_cast<Font*>(h);
        HGDIOBJ old = SelectObject(dc, f->font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, Colour(color));
        TextOut(dc, pos.x, pos.y, text, static_cast<int>(std::strlen(text)));
        SelectObject(dc, old);
    }
    // Whole-number result at 96 dots per inch, rounded down: 12 pt gives 16, 10 pt gives 13.
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 13; }
    const char* get_default_font_name() const override { return "Tahoma"; }
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override
    {
        litehtml::position p = marker.pos;
        Fill(reinterpret_cast<HDC>(hdc), p, marker.color);
    }
    // Fetches nothing itself. litehtml calls this while the document is being built, and WorkDone
    // then hands the queue to the worker.
    void load_image(const char* src, const char* baseurl, bool) override
    {
        const std::string url = ResolveAddress(baseurl && *baseurl ? baseurl : url_, src ? src : "");
        // Only pictures from where the page came from, each fetched once.
        if (OriginOf(url) != OriginOf(url_) || OriginOf(url).empty() || !IsAcceptedAddress(url))
            return;
        // Pictures stay in the map across navigations, so a later page reuses them. One that
        // failed was not stored and is queued again by the next page that names it.
        if (pictures_.count(url))
            return;
        for (const std::string& p : pending_)
            if (p == url)
                return;
        pending_.push_back(url);
    }
    // A picture that is missing or could not be decoded takes no room of its own.
    void get_image_size(const char* src, const char* baseurl, litehtml::size& sz) override
    {
        const Picture* p = Find(src, baseurl);
        sz.width = p ? p->width : 0;
        sz.height = p ? p->height : 0;
    }
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override
    {
        HDC dc = reinterpret_cast<HDC>(hdc);
        if (bg.image.empty()) {
            Fill(dc, bg.clip_box, bg.color);
            return;
        }
        const Picture* p = Find(bg.image.c_str(), bg.baseurl.c_str());
        if (!p)
            return;
        // Saving the DC lets RestoreDC drop the clip again, so that it does not cut off what is
        // drawn next.
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, bg.clip_box.x, bg.clip_box.y, bg.clip_box.x + bg.clip_box.width,
            bg.clip_box.y + bg.clip_box.height);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, p->bitmap);
        // AC_SRC_ALPHA expects colours already multiplied by their alpha, which AddPicture takes
        // care of.
        BLENDFUNCTION blend {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // Without a size from the page the picture is drawn at its own.
        const int w = bg.image_size.width > 0 ? bg.image_size.width : p->width;
        const int h = bg.image_size.height > 0 ? bg.image_size.height : p->height;
        AlphaBlend(dc, bg.position_x, bg.position_y, w, h, mem, 0, 0, p->width, p->height, blend);
        SelectObject(mem, old);
        DeleteDC(mem);
        RestoreDC(dc, saved);
    }
    // Draws the borders as straight strips inside the box. Left and right come last, so they own
    // the corners where colours differ. For a box at 0 that is 100 wide, a right border of 3
    // starts at 97.
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p, bool) override
    {
        HDC dc = reinterpret_cast<HDC>(hdc);
        auto visible = [](const litehtml::border& e) {
            return e.width > 0 && e.style != litehtml::border_style_none && e.style != litehtml::border_style_hidden;
        };
        if (visible(b.top))
            Fill(dc, {p.x, p.y, p.width, b.top.width}, b.top.color);
        if (visible(b.bottom))
            Fill(dc, {p.x, p.y + p.height - b.bottom.width, p.width, b.bottom.width}, b.bottom.color);
        if (visible(b.left))
            Fill(dc, {p.x, p.y, b.left.width, p.height}, b.left.color);
        if (visible(b.right))
            Fill(dc, {p.x + p.width - b.right.width, p.y, b.right.width, p.height}, b.right.color);
    }
    void set_caption(const char*) override { }
    // Resolved against the page's own address, so a relative base works. Navigate clears it, as it
    // holds for one page.
    void set_base_url(const char* base) override { base_ = base ? ResolveAddress(url_, base) : std::string(); }
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override { }
    // Just notes the address. Loading from here would drop the document while litehtml is still
    // running code in it; ServerProc follows the link once the mouse call has returned.
    void on_anchor_click(const char* url, const litehtml::element::ptr&) override
    {
        clicked_ = ResolveAddress(base_.empty() ? url_ : base_, url ? url : "");
    }
    void set_cursor(const char*) override { }
    // Changes ASCII letters only. The bytes of longer UTF-8 characters are outside both ranges and
    // stay whole.
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override
    {
        for (char& c : text) {
            if (tt == litehtml::text_transform_uppercase && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
            else if (tt == litehtml::text_transform_lowercase && c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        }
    }
    // Style sheets of other files are not loaded; the page's own style elements are.
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override { }
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override { }
    void del_clip() override { }
    // Gives an empty area until Build has made the document window.
    void get_client_rect(litehtml::position& client) const override
    {
        RECT rc {};
        if (server_)
            ::GetClientRect(server_, &rc);
        client = {0, 0, rc.right, rc.bottom};
    }
    std::shared_ptr<litehtml::element> create_element(
        const char*, const litehtml::string_map&, const std::shared_ptr<litehtml::document>&) override
    {
        // Null leaves the choice of element to litehtml.
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override
    {
        litehtml::position client;
        get_client_rect(client);
        media.type = litehtml::media_type_screen;
        media.width = client.width;
        media.height = client.height;
        media.device_width = GetSystemMetrics(SM_CXSCREEN);
        media.device_height = GetSystemMetrics(SM_CYSCREEN);
        media.color = 8;
        media.monochrome = 0;
        media.color_index = 256;
        // Matches the 96 dots per inch used by pt_to_px.
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override
    {
        language = "en";
        culture.clear();
    }

    LRESULT ServerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    // Resolves the address the same way as load_image, so that the keys agree. The pointer stays
    // good as the map grows.
    const Picture* Find(const char* src, const char* baseurl) const
    {
        const auto it = pictures_.find(ResolveAddress(baseurl && *baseurl ? baseurl : url_, src ? src : ""));
        return it == pictures_.end() ? nullptr : &it->second;
    }
    void StartWorker(std::vector<std::string> urls, bool page);
    void Fail(const std::string& reason);
    void Complete();
    void AddPicture(const std::string& url, const FetchResult& r);
    void LinkClicked(const std::string& url);

    CWebBrowser2* owner_;
    HDC measure_;
    HWND embedding_ = nullptr, view_ = nullptr, server_ = nullptr;
    // Declared before doc_, which is built from it and must not outlive it.
    litehtml::context context_;
    litehtml::document::ptr doc_;
    // The page's address, the base for its links (empty when the page sets none) and the link hit
    // by the mouse message in progress.
    std::string url_, base_, clicked_;
    std::vector<std::string> pending_;
    std::map<std::string, Picture> pictures_;
    // True from Navigate until Complete or Fail. While it is set, painting, resizing and clicks
    // leave doc_ alone, as it may not have been rendered yet.
    bool loading_ = false;
    // Tells WorkDone whether the results hold the page itself or its pictures.
    bool pagePhase_ = true;

    std::thread worker_;
    std::atomic<bool> cancel_ {false};
    // Guards results_, the one container both threads touch.
    std::mutex lock_;
    // Goes up with each navigation. The worker carries a copy, so a message left over from an
    // earlier load can be told apart.
    unsigned generation_ = 0;
    std::vector<std::pair<std::string, FetchResult>> results_;
};

namespace {

// "Shell Embedding" and "Shell DocObject View" keep their one child the size of their client.
LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The WM_SIZE sent during creation finds no child yet and does nothing.
    if (msg == WM_SIZE) {
        if (HWND child = ::GetWindow(hwnd, GW_CHILD))
            ::MoveWindow(child, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    }
    // The child covers the whole client area, so erasing here would only add flicker.
    if (msg == WM_ERASEBKGND)
        return 1;
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT ServerWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The PageView pointer comes in with the creation data. Messages that arrive before it is
    // stored take the default path below.
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        ::SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* view = reinterpret_cast<PageView*>(::GetWindowLongPtr(hwnd, GWLP_USERDATA));
    // Once the window is going, the pointer is cleared so that no later message reaches the view
    // through it.
    if (!view || msg == WM_NCDESTROY) {
        if (msg == WM_NCDESTROY)
            ::SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    }
    return view->ServerProc(hwnd, msg, wParam, lParam);
}

}  // namespace

void PageView::Register()
{
    static std::once_flag once;
    // Window classes belong to the process, while several controls may be created.
    std::call_once(once, [] {
        WNDCLASSEX wc;
        wc.lpfnWndProc = &::DefWindowProc;
        wc.lpszClassName = kWebBrowserClass;
        RegisterClassEx(&wc);
        wc.lpfnWndProc = &FrameProc;
        wc.lpszClassName = kShellEmbeddingClass;
        RegisterClassEx(&wc);
        // Both frame classes share FrameProc, so just the name changes.
        wc.lpszClassName = kDocObjectViewClass;
        RegisterClassEx(&wc);
        wc.lpfnWndProc = &ServerWndProc;
        wc.lpszClassName = kDocumentServerClass;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        RegisterClassEx(&wc);
    });
}

// Each window is made only if its parent was, so testing the last one covers the chain. Windows
// made before a failure are children of the control and go with it.
bool PageView::Build(HWND control)
{
    RECT rc {};
    ::GetClientRect(control, &rc);
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
    embedding_ = ::CreateWindowEx(0, kShellEmbeddingClass, "", style, 0, 0, rc.right, rc.bottom, control, nullptr,
        nullptr, nullptr);
    view_ = embedding_ ? ::CreateWindowEx(0, kDocObjectViewClass, "", style, 0, 0, rc.right, rc.bottom, embedding_,
                             nullptr, nullptr, nullptr)
                       : nullptr;
    // Passing this as the creation parameter is what connects ServerWndProc to the view.
    server_ = view_ ? ::CreateWindowEx(0, kDocumentServerClass, "", WS_CHILD | WS_VISIBLE, 0, 0, rc.right, rc.bottom,
                          view_, nullptr, nullptr, this)
                    : nullptr;
    return server_ != nullptr;
}

void PageView::StartWorker(std::vector<std::string> urls, bool page)
{
    // Assigning to a thread object that is still joinable would end the program, so the old worker
    // is joined first.
    Stop();
    pagePhase_ = page;
    // Copied here so that the worker does not read members the window thread may change.
    const unsigned generation = generation_;
    const HWND control = owner_->m_hWnd;
    worker_ = std::thread([this, urls = std::move(urls), generation, control] {
        std::vector<std::pair<std::string, FetchResult>> results;
        for (const std::string& url : urls) {
            // A cancelled run may give fewer results than addresses, even none.
            if (cancel_)
                break;
            results.emplace_back(url, Fetch(url, &cancel_));
        }
        {
            // The results are stored before the message is posted, so WorkDone finds them in
            // place. The lock is released before the post.
            std::lock_guard lock(lock_);
            results_ = std::move(results);
        }
        ::PostMessage(control, kWorkDone, generation, 0);
    });
}

void PageView::Navigate(const std::string& url)
{
    // Waits for the old worker before changing state. The message it may already have posted is
    // dropped by WorkDone, as the number goes up next.
    Stop();
    ++generation_;
    doc_.reset();
    pending_.clear();
    base_.clear();
    url_ = url;
    loading_ = true;
    if (server_)
        ::InvalidateRect(server_, nullptr, TRUE);
    // A refused address fails through the worker too, so every outcome comes as a message.
    StartWorker({url}, true);
}

void PageView::WorkDone(unsigned generation)
{
    // Drops messages of an earlier navigation and those that come after the load has ended.
    if (generation != generation_ || !loading_)
        return;
    // Posting is the worker's last step, so this wait is short.
    if (worker_.joinable())
        worker_.join();
    std::vector<std::pair<std::string, FetchResult>> results;
    {
        std::lock_guard lock(lock_);
        results.swap(results_);
    }
    if (pagePhase_) {
        if (results.empty() || !results[0].second.ok) {
            Fail(results.empty() ? "cancelled" : results[0].second.error);
            return;
        }
        const std::string problem = PageProblem(results[0].second, SchemeOf(url_));
        if (!problem.empty()) {
            Fail(problem);
            return;
        }
        // From here on the queue holds just what this document asks for while it is being built.
        pending_.clear();
        doc_ = litehtml::document::createFromUTF8(results[0].second.body.c_str(), this, &context_);
        if (!doc_) {
            Fail("page cannot be laid out");
            return;
        }
        // loading_ stays true through this second round, so the completion event waits for the
        // pictures. StartWorker takes its own copy of the queue.
        if (!pending_.empty()) {
            StartWorker(pending_, false);
            return;
        }
    } else {
        // A picture that failed is skipped and does not make the page fail.
        for (const auto& [url, r] : results)
            AddPicture(url, r);
        // Rebuild so that the boxes take the pictures' sizes.
        // (The document asks for sizes while it renders.)
    }
    Complete();
}

void PageView::AddPicture(const std::string& url, const FetchResult& r)
{
    // The kind is decided by the first bytes, not by the name or the content type. The length test
    // keeps both four-byte compares inside the body.
    if (!r.ok || r.body.size() < 8)
        return;
    const bool png = std::memcmp(r.body.data(), "\x89PNG", 4) == 0;
    const bool gif = std::memcmp(r.body.data(), "GIF8", 4) == 0;
    if (!png && !gif)
        return;
    std::string error;
    const auto* data = reinterpret_cast<const BYTE*>(r.body.data());
    std::shared_ptr<Surface> s = png ? DecodePng(data, r.body.size(), &error) : DecodeGif(data, r.body.size(), &error);
    if (!s)
        return;
    BITMAPINFO bi {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = s->width;
    // A negative height makes the bitmap top-down, so row 0 is the top row, as in the loop below.
    bi.bmiHeader.biHeight = -s->height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits)
        return;
    auto* out = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < s->height; ++y)
        for (int x = 0; x < s->width; ++x) {
            const std::uint32_t p = s->At(x, y);
            const std::uint32_t a = p >> 24;
            // Multiplies a channel by alpha with rounding: 200 at alpha 128 gives (25600 + 127) /
            // 255 = 100. Alpha 255 leaves the value as it was.
            auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            // Pixels of 32 bits need no padding at the row's end, so the row length equals the
            // width.
            out[y * s->width + x] = (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8)
                | mul(p & 0xFF);
        }
    pictures_[url] = Picture {bitmap, s->width, s->height};
}

// The state is settled before the event, so a handler sees Busy() as false. The window stays
// white, as no document is left.
void PageView::Fail(const std::string& reason)
{
    doc_.reset();
    loading_ = false;
    if (owner_->onNavigateError)
        owner_->onNavigateError(url_, reason);
}

void PageView::Complete()
{
    RECT rc {};
    ::GetClientRect(server_, &rc);
    // The client size is read only now because size changes during the load did not lay the page
    // out. This render also asks for the picture sizes, so it must follow AddPicture. A width of 0
    // is raised to 1.
    doc_->render(rc.right > 0 ? rc.right : 1);
    loading_ = false;
    ::InvalidateRect(server_, nullptr, TRUE);
    if (owner_->onDocumentComplete)
        owner_->onDocumentComplete(url_);
}

// The owner is asked first and can refuse by setting cancel. This is for clicked links; Navigate2
// goes to Navigate without the event.
void PageView::LinkClicked(const std::string& url)
{
    bool cancel = false;
    if (owner_->onBeforeNavigate2)
        owner_->onBeforeNavigate2(url, cancel);
    // Only a web or file address is loaded; any other scheme (scripts among them) is dropped.
    if (!cancel && SchemeOf(url) != Scheme::None)
        Navigate(url);
}

LRESULT PageView::ServerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_ERASEBKGND:
        // WM_PAINT fills the whole client area itself, so erasing first would flicker.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps {};
        HDC dc = ::BeginPaint(hwnd, &ps);
        RECT rc {};
        ::GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // During a load the window is left white.
        if (doc_ && !loading_) {
            litehtml::position clip {0, 0, rc.right, rc.bottom};
            // The DC travels through litehtml as a plain number and comes back in the drawing
            // calls above. The page is drawn at 0, 0, so client and page coordinates are the same,
            // which the mouse code relies on.
            doc_->draw(reinterpret_cast<litehtml::uint_ptr>(dc), 0, 0, &clip);
        }
        ::EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SIZE:
        if (doc_ && !loading_) {
            // The new client width decides the line breaks, so the page is laid out again, not
            // just repainted.
            doc_->render(LOWORD(lParam) > 0 ? LOWORD(lParam) : 1);
            ::InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
        if (!doc_ || loading_)
            return 0;
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        litehtml::position::vector boxes;
        // Emptied first, so that a non-empty value afterwards means this very message hit a link.
        clicked_.clear();
        if (msg == WM_LBUTTONDOWN)
            doc_->on_lbutton_down(x, y, x, y, boxes);
        else
            doc_->on_lbutton_up(x, y, x, y, boxes);
        // Boxes are returned when the look of an element changed; the whole window is then
        // redrawn.
        if (!boxes.empty())
            ::InvalidateRect(hwnd, nullptr, FALSE);
        // Taken into a local because the navigation may reset the view's state. A string that was
        // moved from has no fixed content, hence the clear.
        const std::string url = std::move(clicked_);
        clicked_.clear();
        // Comes last because it may drop doc_.
        if (!url.empty())
            LinkClicked(url);
        return 0;
    }
    default:
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace ui::web

// The view exists before the window does, so WindowProc can use it from the first message on.
CWebBrowser2::CWebBrowser2() : view_(std::make_unique<ui::web::PageView>(this)) { }

// The window is destroyed here, while view_ is still alive, because its closing messages go
// through the view.
CWebBrowser2::~CWebBrowser2()
{
    view_->Stop();
    if (m_hWnd)
        DestroyWindow();
}

BOOL CWebBrowser2::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // The classes must be registered before the first window is created. A WM_SIZE during
    // CWnd::Create finds no child window yet, and Resize ignores it.
    ui::web::PageView::Register();
    if (!CWnd::Create(kWebBrowserClass, "", style | WS_CLIPCHILDREN, rect, parent, id))
        return FALSE;
    // If this fails, the control window itself remains until it is destroyed, at the latest by the
    // destructor.
    return view_->Build(m_hWnd) ? TRUE : FALSE;
}

// Create must have succeeded first, since the outcome comes back as a message to the control
// window. An earlier load is cancelled, and the call waits for its worker to end.
void CWebBrowser2::Navigate2(const std::string& url, DWORD)
{
    location_ = url;
    view_->Navigate(url);
}

void CWebBrowser2::SetBodyScroll(const std::string& value) { view_->scroll = value; }
std::string CWebBrowser2::BodyScroll() const { return view_->scroll; }
SIZE CWebBrowser2::DocumentSize() const { return view_->Size(); }
bool CWebBrowser2::Busy() const { return view_->Busy(); }

LRESULT CWebBrowser2::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Brings the worker's result onto the window thread, where the events are raised.
    case ui::web::kWorkDone:
        view_->WorkDone(static_cast<unsigned>(wParam));
        return 0;
    case WM_SIZE:
        view_->Resize(m_hWnd);
        break;
    // Joins the worker while the window still exists, so that it does not post to a destroyed one.
    case WM_DESTROY:
        view_->Stop();
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
