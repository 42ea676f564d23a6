// The animated picture control against giflib, as the best average of a few rounds:
// - the program's GIF 7053 (80 x 80, 16 frames, delay 10) split into frame GIFs and each decoded
//   through the picture loader, beside giflib's DGifSlurp of the whole GIF (goal: at most 1.5x);
// - CVSRichLabel2 taking a 100 KB XHTML text (conversion and streaming into the rich edit) beside
//   libxslt's parse and transform of the same document alone (goal: at most 1.2x);
// - the CPU time of the process per frame while the worker plays the GIF on the real clock.
//   controls_popups_bench [ROUNDS] [REPEATS]
#include <gif_lib.h>
#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gui/controls/GifSplit.h"
#include "gui/controls/PictureEx.h"
#include "gui/controls/VSRichLabel.h"
#include "gui/controls/XhtmlToRtf.h"
#include "platform/ui/driver.h"
#include "platform/ui/picture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the mean time of one call in microseconds, taken from the fastest round. Both counts
// must be positive: with no rounds the result stays at the 1e300 starting value.
double Best(int rounds, int repeats, const std::function<void()>& work)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            work();
        // The clock is read once around the whole inner loop, so its own cost is spread over the
        // repeats: 20 calls in 3000 us count as 150 us each. Keeping the minimum drops rounds that
        // other work on the machine slowed down.
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats);
    }
    return best;
}

// The bytes of program resource `id` of type `type`.
std::vector<std::uint8_t> Resource(UINT id, const char* type)
{
    // Each step runs only if the one before it succeeded, so a missing resource comes back as an
    // empty vector, which main checks for the GIF.
    HRSRC found = ::FindResource(nullptr, MAKEINTRESOURCE(id), type);
    HGLOBAL data = found ? ::LoadResource(nullptr, found) : nullptr;
    const auto* bytes = data ? static_cast<const std::uint8_t*>(::LockResource(data)) : nullptr;
    return bytes ? std::vector<std::uint8_t>(bytes, bytes + ::SizeofResource(nullptr, found))
                 : std::vector<std::uint8_t>();
}

// About 100 KB of the texts' XHTML: paragraphs with bold, italic, underlined, sized and linked
// words and line breaks.
std::string LongXhtml()
{
    std::string text;
    // The size is tested before a paragraph is added, so the text ends on a whole paragraph and
    // passes 102400 bytes by less than one of them.
    for (int i = 0; text.size() < 100 * 1024; ++i)
        text += "<p>Item " + std::to_string(i)
            + ": <b>scanned</b> <i>archive</i> <u>entry</u> and "
              "<font size=\"10\">a larger note</font><br/>see <a href=\"https://example.org/"
            + std::to_string(i) + "\">details</a> &amp; more</p>\n";
    return text;
}

// libxslt's transform alone of the same document with the same stylesheet, parsed once.
struct PlainTransform {
    // Owned by this object and freed in the destructor; stays null if the text is not well-formed
    // XML or does not compile as a stylesheet.
    xsltStylesheetPtr sheet = nullptr;
    explicit PlainTransform(std::string sheetText)
    {
        // The placeholder is filled in before parsing. Searching again from the start still ends,
        // because the "0" put in does not contain the mark.
        const std::string mark = "__rtf_codepage__";
        for (std::size_t at = sheetText.find(mark); at != std::string::npos; at = sheetText.find(mark))
            sheetText.replace(at, mark.size(), "0");
        // Once compiled, the stylesheet owns doc, so xsltFreeStylesheet releases both and doc must
        // not be freed separately.
        xmlDocPtr doc = xmlReadMemory(
            sheetText.data(), static_cast<int>(sheetText.size()), "xhtml2rtf.xsl", "UTF-8", XML_PARSE_NONET);
        sheet = doc ? xsltParseStylesheetDoc(doc) : nullptr;
    }
    ~PlainTransform()
    {
        if (sheet)
            xsltFreeStylesheet(sheet);
    }
    // Parses, transforms and serializes one document and returns the output length in bytes.
    // Compiling the stylesheet happens in the constructor, so its cost stays out of the timed
    // calls.
    std::size_t Run(const std::string& document) const
    {
        xmlDocPtr doc = xmlReadMemory(
            document.data(), static_cast<int>(document.size()), "fragment.xml", "UTF-8", XML_PARSE_NONET);
        xmlDocPtr result = xsltApplyStylesheet(sheet, doc, nullptr);
        xmlChar* out = nullptr;
        int length = 0;
        xsltSaveResultToString(&out, &length, result, sheet);
        xmlFree(out);
        xmlFreeDoc(result);
        xmlFreeDoc(doc);
        return static_cast<std::size_t>(length);
    }
};

// A read position over bytes it does not own; the vector has to outlive the decoding.
struct Reader {
    const std::vector<std::uint8_t>* data;
    std::size_t pos = 0;
};

// Input callback for giflib, which hands back the Reader given to DGifOpen as UserData. Near the
// end it returns a short count, then 0: with 5 bytes left and 10 asked for, it copies 5.
int Read(GifFileType* gif, GifByteType* bytes, int length)
{
    auto* r = static_cast<Reader*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), r->data->size() - r->pos);
    std::memcpy(bytes, r->data->data() + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

// User plus system time of the whole process, so a worker thread's share is counted even while
// main sleeps. Seconds and microseconds are summed apart: 1 s and 250000 us give 1.25.
double CpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::vector<std::uint8_t> gif = Resource(7053, "GIF");
    if (gif.empty()) {
        std::printf("GIF 7053 missing\n");
        return 1;
    }

    // The split is repeated inside the timed work, so the figure covers cutting the GIF apart as
    // well as decoding the frames.
    const double ours = Best(rounds, repeats, [&] {
        for (const Controls::GifFrame& f : Controls::SplitGifFrames(gif.data(), gif.size())) {
            HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, f.data.size());
            std::memcpy(::GlobalLock(block), f.data.data(), f.data.size());
            ::GlobalUnlock(block);
            IStream* stream = nullptr;
            ::CreateStreamOnHGlobal(block, TRUE, &stream);
            IPicture* picture = nullptr;
            ::OleLoadPicture(
                stream, static_cast<LONG>(f.data.size()), FALSE, IID_IPicture, reinterpret_cast<void**>(&picture));
            if (picture)
                picture->Release();
            // The stream was created with TRUE, which makes its final release free block as well;
            // a GlobalFree here would free it twice.
            stream->Release();
        }
    });
    const double giflib = Best(rounds, repeats, [&] {
        // A new Reader for each pass, since the previous one was left at the position where
        // reading stopped.
        Reader r {&gif};
        int error = 0;
        GifFileType* g = DGifOpen(&r, Read, &error);
        DGifSlurp(g);
        DGifCloseFile(g, &error);
    });
    std::printf("split and decode GIF 7053 (80x80, 16 frames): %.1f us; giflib DGifSlurp: %.1f us; ratio %.2f "
                "(goal <= 1.5)\n",
        ours, giflib, ours / giflib);

    {
        ui::testing::Driver driver;
        const std::string xhtml = LongXhtml();
        HWND frame = ::CreateWindowEx(
            0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr, nullptr, nullptr);
        HWND edit = ::CreateWindowEx(
            0, RICHEDIT_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, 480, 380, frame, nullptr, nullptr, nullptr);
        CVSRichLabel2 label;
        label.SubclassSkinned(edit);
        // One text takes far longer than one GIF, so repeats are cut to a tenth: 20 becomes 2,
        // while 5 would become 0 and is raised to 1.
        const int labelRounds = std::max(1, rounds), labelRepeats = std::max(1, repeats / 10);
        // SendMessage returns after the window procedure has handled the text, so the work done in
        // that handler falls inside the measured time.
        const double shown = Best(labelRounds, labelRepeats,
            [&] { ::SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(xhtml.c_str())); });
        const std::size_t rtfSize = label.Rtf().size();
        std::string body = xhtml;
        // Both loops resume at the spot just rewritten. They move on because "<br/>" contains
        // neither "<br>" nor a newline.
        for (std::size_t at = body.find("<br>"); at != std::string::npos; at = body.find("<br>", at))
            body.replace(at, 4, "<br/>");
        for (std::size_t at = body.find('\n'); at != std::string::npos; at = body.find('\n', at))
            body.replace(at, 1, "<br/>");
        // The paragraphs need a single root element to parse as XML, and the wrapper also declares
        // the namespaces.
        const std::string document = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
                                     "xmlns:xhtml2rtf=\"urn:korvelav:xhtml2rtf\"><body>"
            + body + "</body></html>";
        const std::vector<std::uint8_t> sheet = Resource(kXhtmlToRtfStylesheet, "XSL");
        PlainTransform plain(std::string(sheet.begin(), sheet.end()));
        std::size_t plainSize = 0;
        const double transform = Best(labelRounds, labelRepeats, [&] { plainSize = plain.Run(document); });
        std::printf("CVSRichLabel2 of %zu KB XHTML (%zu bytes RTF): %.1f us; libxslt parse and transform alone "
                    "(%zu bytes): %.1f us; ratio %.2f (goal <= 1.2)\n",
            xhtml.size() / 1024, rtfSize, shown, plainSize, transform, shown / transform);
        // Destroying the frame would destroy its child too, so the label's window goes first,
        // while its handle is still valid.
        label.DestroyWindow();
        ::DestroyWindow(frame);
        driver.Pump();
    }

    // CPU per frame while playing on the real clock for about two seconds (100 ms per frame).
    Controls::CPictureEx picture;
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, gif.size());
    std::memcpy(::GlobalLock(block), gif.data(), gif.size());
    ::GlobalUnlock(block);
    // The block is freed right after a successful load and before playback starts, so the picture
    // must not depend on it once Load has returned.
    if (!picture.Load(block, static_cast<DWORD>(gif.size()))) {
        std::printf("load failed\n");
        return 1;
    }
    ::GlobalFree(block);
    // Read after loading and before Draw, so the load is left out and the first drawing is
    // counted.
    const double cpu0 = CpuSeconds();
    picture.Draw();
    const auto end = Clock::now() + std::chrono::seconds(2);
    // The main thread sleeps in 50 ms steps and uses next to no CPU itself, so the difference
    // reflects the playback.
    while (Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Playback stops before the CPU time and the frame count are read, so both cover the same
    // span.
    picture.Stop();
    const double cpu = CpuSeconds() - cpu0;
    const auto frames = picture.FramesShown();
    // Seconds become milliseconds per frame: 0.04 s over 20 frames is 2 ms. With no frames shown
    // it prints 0 instead of dividing by zero.
    std::printf("animation: %llu frames in 2 s, CPU %.3f ms per frame\n", static_cast<unsigned long long>(frames),
        frames ? cpu * 1000.0 / static_cast<double>(frames) : 0.0);
    return 0;
}
