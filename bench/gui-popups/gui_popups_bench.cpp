// Two figures, each the best average of a few rounds:
// - an 800 x 600 popup of the resizable base, drawn from the sample skin, repainted from its
//   cached frame (invalidate and update) beside one BitBlt of an 800 x 600 bitmap into the
//   popup's window DC (goal: at most 2x);
// - XhtmlToRtf of a 4 KB fragment beside libxslt alone parsing the same wrapped fragment and
//   applying the already compiled stylesheet (goal: at most 1.2x).
//   gui_popups_bench [ROUNDS] [REPEATS]
#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "gui/pages/base/VSCommonPopupDlgResizingTest.h"
#include "gui/controls/XhtmlToRtf.h"
#include "gui/skin/SkinScheme.h"
#include "platform/ui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times a whole round and divides by the repeats, so short work is not lost in the cost of reading
// the clock: 50 calls in 5,000 us give 100 us. Both counts must be at least 1 for a meaningful
// result.
double Best(int rounds, int repeats, const std::function<void()>& work)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            work();
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats);
    }
    return best;
}

class BenchPopup : public CVSCommonPopupDlgResizingTest {
public:
    BenchPopup() : CVSCommonPopupDlgResizingTest(4711, TRUE, nullptr) { }
    // Creates the window from a template built in memory and only then sets the caption, size and
    // close button, since these act on an existing window. Returns false if creation fails, before
    // any of them is touched.
    bool Open()
    {
        DLGTEMPLATE t {};
        t.style = WS_POPUP | WS_VISIBLE;
        // In the Win32 layout the header fills 18 of the buffer's 24 bytes. The three zero words
        // after it are read as no menu, the default dialog class and an empty title, so the buffer
        // must stay zeroed and longer than the header.
        std::memcpy(words_.data(), &t, sizeof t);
        if (!CreateIndirect(reinterpret_cast<const DLGTEMPLATE*>(words_.data()), nullptr))
            return false;
        SetCaptionHeight(33);
        // The size has to match the bitmap copied in main, or the two times would cover different
        // areas.
        SetWindowPos(nullptr, 40, 40, 800, 600, SWP_NOZORDER);
        AddCaptionButton(kClose);
        return true;
    }

private:
    std::array<WORD, 12> words_ {};
};

// Adds whole paragraphs until the text reaches 4,096 bytes, so it ends slightly above that and
// never inside a tag. The bare br tags and line feeds are not ready for an XML parser as they
// stand; main rewrites them for the libxslt run.
std::string Fragment4k()
{
    std::string out;
    for (int i = 0; out.size() < 4096; ++i)
        out += "<p>Line " + std::to_string(i) + " with <b>bold</b>, <i>italic</i> and <u>underlined</u> words, "
            + "<font size=\"10\">a sized run</font> and <a href=\"https://example.org/" + std::to_string(i)
            + "\">a link</a>.<br>Then more text.</p>\n";
    return out;
}

// Returns an empty string when the resource is not found or cannot be loaded. Parsing that yields
// no stylesheet, and main then stops with its error message.
std::string StylesheetText()
{
    HMODULE module = GetModuleHandle(nullptr);
    HRSRC found = FindResource(module, MAKEINTRESOURCE(kXhtmlToRtfStylesheet), "XSL");
    HGLOBAL data = found ? LoadResource(module, found) : nullptr;
    const char* bytes = data ? static_cast<const char*>(LockResource(data)) : nullptr;
    // The length comes from the resource itself, because resource data need not end in a zero
    // byte.
    std::string text = bytes ? std::string(bytes, SizeofResource(module, found)) : std::string();
    const std::size_t at = text.find("__rtf_codepage__");
    // The marker is 16 characters long, the count replaced here. Only its first occurrence is
    // changed.
    if (at != std::string::npos)
        text.replace(at, 16, "0");
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 50;

    if (LoadSkin(KORVELAV_SAMPLE_SKIN) != S_OK) {
        std::printf("the sample skin %s could not be loaded\n", KORVELAV_SAMPLE_SKIN);
        return 1;
    }
    SetUpPopupSkins();
    BenchPopup popup;
    if (!popup.Open()) {
        std::printf("the popup could not be created\n");
        return 1;
    }
    popup.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    popup.UpdateWindow();  // the frame cache is drawn once here
    const double repaint = Best(rounds, repeats, [&] {
        // FALSE leaves the background unerased, and UpdateWindow paints at once, so each repeat is
        // one complete paint and nothing more.
        popup.Invalidate(FALSE);
        popup.UpdateWindow();
    });
    // The window DC covers the caption and borders as well as the client area, so the copy spans
    // the whole popup.
    HDC window = ::GetWindowDC(popup.m_hWnd);
    HDC mem = ::CreateCompatibleDC(window);
    HBITMAP bitmap = ::CreateCompatibleBitmap(window, 800, 600);
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    const double blit = Best(rounds, repeats, [&] { ::BitBlt(window, 0, 0, 800, 600, mem, 0, 0, SRCCOPY); });
    ::SelectObject(mem, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(mem);
    ::ReleaseDC(popup.m_hWnd, window);
    popup.DestroyWindow();
    std::printf("repaint 800x600 popup from its cached frame: %.1f us; one BitBlt 800x600: %.1f us; ratio %.2f "
                "(goal <= 2)\n",
        repaint, blit, repaint / blit);

    const std::string fragment = Fragment4k();
    std::string body = fragment;
    // Searching again from the same place cannot loop forever, because the closed form no longer
    // contains the searched text.
    for (std::size_t at = body.find("<br>"); at != std::string::npos; at = body.find("<br>", at))
        body.replace(at, 4, "<br/>");
    for (std::size_t at = body.find('\n'); at != std::string::npos; at = body.find('\n', at))
        body.replace(at, 1, "<br/>");
    const std::string wrapped = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
                                "xmlns:xhtml2rtf=\"urn:korvelav:xhtml2rtf\"><body>"
        + body + "</body></html>";
    const std::string sheetText = StylesheetText();
    xmlDoc* sheetDoc = xmlReadMemory(
        sheetText.data(), static_cast<int>(sheetText.size()), "xhtml2rtf.xsl", "UTF-8", XML_PARSE_NONET);
    // On success the stylesheet takes over the parsed document, so freeing the stylesheet later
    // frees both and sheetDoc must not be freed separately.
    xsltStylesheet* sheet = sheetDoc ? xsltParseStylesheetDoc(sheetDoc) : nullptr;
    // The trial conversion shows that the path works and takes any first-call cost out of the
    // timed rounds.
    if (!sheet || XhtmlToRtf(fragment, 1033).empty()) {
        std::printf("the stylesheet or the conversion failed\n");
        return 1;
    }
    // Adding up the output sizes gives both loops a result that is used, so the compiler cannot
    // drop the work.
    std::size_t sink = 0;
    const double ours = Best(rounds, repeats, [&] { sink += XhtmlToRtf(fragment, 1033).size(); });
    // Parsing, transforming, writing out and freeing are all timed, while the stylesheet is
    // compiled once beforehand.
    const double libxslt = Best(rounds, repeats, [&] {
        xmlDoc* doc
            = xmlReadMemory(wrapped.data(), static_cast<int>(wrapped.size()), "fragment.xml", "UTF-8", XML_PARSE_NONET);
        xmlDoc* result = xsltApplyStylesheet(sheet, doc, nullptr);
        xmlChar* out = nullptr;
        int length = 0;
        xsltSaveResultToString(&out, &length, result, sheet);
        sink += static_cast<std::size_t>(length);
        xmlFree(out);
        xmlFreeDoc(result);
        xmlFreeDoc(doc);
    });
    xsltFreeStylesheet(sheet);
    std::printf("XhtmlToRtf of a %zu-byte fragment: %.1f us; libxslt parse and transform: %.1f us; ratio %.2f "
                "(goal <= 1.2)\n",
        fragment.size(), ours, libxslt, ours / libxslt);
    // Gives exit code 0 when any output was produced and 1 when every result was empty.
    return sink == 0;
}
