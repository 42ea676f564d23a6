// A 1 MB RTF document (runs of bold, italic, colours, two fonts, links and Unicode text in
// paragraphs) streamed into a rich edit, beside the RTF reader parsing it alone; then streamed
// out again and a page painted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/richtext.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;
// The host window, the edit and the off-screen bitmap share this size, so a painted client area
// fills the bitmap exactly.
constexpr int kWidth = 640, kHeight = 480;

// Times each round separately and returns the middle of the sorted times, so one slow round does
// not move the result. Five rounds give index 2, one round gives index 0, and an even count gives
// the upper of the two middle values. The count must be at least 1, since an empty vector has no
// middle.
double Median(int rounds, const std::function<void()>& f)
{
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        f();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Appends whole paragraphs until the size reaches the target, so the result runs past it by at
// most part of a paragraph plus the closing brace. The same size yields the same text on each run.
std::string Document(std::size_t bytes)
{
    // The empty first entry of the colour table is number 0, which makes \cf1 red and \cf2 blue in
    // the paragraphs below.
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Tahoma;}{\\f1\\fcharset204 Arial;}}"
                      "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\n";
    for (int p = 0; rtf.size() < bytes; ++p) {
        // Paragraphs 0, 3, 6 and so on are centred and indented. The \pard in both forms resets
        // the paragraph format, without which the indent would carry on into the next two.
        rtf += p % 3 ? "\\pard\\ql " : "\\pard\\qc\\li360 ";
        rtf += "Paragraph " + std::to_string(p) + " has {\\b bold words}, {\\i\\cf1 red italics}, "
            + "{\\f1 \\'c4\\'e0\\'ed\\'ed\\'fb\\'e5} and \\u1055?\\u1088?\\u1080?\\u1074?\\u1077?\\u1090? text, "
            + "a {\\field{\\*\\fldinst{HYPERLINK \"https://example.org/" + std::to_string(p)
            + "\"}}{\\fldrslt{\\cf2 link}}} and {\\ul underlined} plain text to fill the line.\\par\n";
    }
    return rtf + "}";
}

// Feeds a string to EM_STREAMIN through the cookie. The string is borrowed and has to outlive the
// stream, and the read position never passes its end.
struct Source {
    const std::string* data;
    std::size_t at = 0;
    static DWORD Read(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done)
    {
        auto* s = reinterpret_cast<Source*>(cookie);
        // Hands out the smaller of the request and the remainder: with 100 bytes left and 4096
        // asked for, 100 are copied. At the end this gives 0, which tells the control that the
        // stream is over.
        const std::size_t n = std::min(static_cast<std::size_t>(size), s->data->size() - s->at);
        std::memcpy(buffer, s->data->data() + s->at, n);
        s->at += n;
        *done = static_cast<LONG>(n);
        return 0;
    }
};

// Counts the bytes streamed out and drops them. It reports the full size as written, since a
// smaller figure could end the stream early.
struct Sink {
    std::size_t bytes = 0;
    static DWORD Write(DWORD_PTR cookie, LPBYTE, LONG size, LONG* done)
    {
        reinterpret_cast<Sink*>(cookie)->bytes += static_cast<std::size_t>(size);
        *done = size;
        return 0;
    }
};

}  // namespace

int main()
{
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    const std::string rtf = Document(1 << 20);
    WNDCLASSEX wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "BenchHost";
    RegisterClassEx(&wc);
    HWND host = CreateWindowEx(
        0, "BenchHost", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    HWND edit = CreateWindowEx(0, RICHEDIT_CLASS, "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 0, kWidth,
        kHeight, host, nullptr, nullptr, nullptr);
    // 4 << 20 is 4194304 characters, the same ceiling the parser gets below and well above the 1
    // MB of input.
    SendMessage(edit, EM_EXLIMITTEXT, 0, 4 << 20);

    LRESULT chars = 0;
    const double streamIn = Median(5, [&] {
        // A new Source starts at offset 0. Sharing one between rounds would leave nothing to read
        // after the first.
        Source source {&rtf};
        EDITSTREAM es;
        es.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
        es.pfnCallback = &Source::Read;
        // SF_RTF without SFF_SELECTION replaces the whole content, so rounds do not pile up text,
        // but later ones also pay for discarding the old text.
        chars = SendMessage(edit, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&es));
    });
    std::size_t parsed = 0;
    const double parse = Median(5, [&] {
        ui::controls::rich::Document doc;
        ui::controls::rich::ReadLimits limits;
        limits.maxChars = 4 << 20;
        ui::controls::rich::ReadRtf(rtf, {}, {}, limits, &doc);
        parsed = doc.Size();
    });
    std::printf("stream in %.2f MB of RTF (%ld characters): rich edit %.1f ms, parsing alone %.1f ms (%.2fx)\n",
        static_cast<double>(rtf.size()) / (1 << 20), static_cast<long>(chars), streamIn * 1e3, parse * 1e3,
        streamIn / parse);
    // A difference means that the two times above cover different amounts of text, which makes
    // their ratio less telling.
    if (static_cast<std::size_t>(chars) != parsed)
        std::printf("  (the control kept %ld characters, the parser %zu)\n", static_cast<long>(chars), parsed);

    Sink sink;
    const double streamOut = Median(5, [&] {
        // Reset in each round so that the printed size is that of one stream, not the sum of five.
        sink.bytes = 0;
        EDITSTREAM es;
        es.dwCookie = reinterpret_cast<DWORD_PTR>(&sink);
        es.pfnCallback = &Sink::Write;
        SendMessage(edit, EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&es));
    });
    std::printf("stream out as RTF: %.1f ms (%.2f MB)\n", streamOut * 1e3, static_cast<double>(sink.bytes) / (1 << 20));

    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(kWidth, kHeight, 1, 32, nullptr);
    SelectObject(dc, bitmap);
    // A single round, taken before the repeated paints below, because the first paint cannot be
    // measured twice on the same content.
    const double firstPaint
        = Median(1, [&] { SendMessage(edit, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT); });
    const double paint
        = Median(9, [&] { SendMessage(edit, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT); });
    std::printf("paint a page: first (lays out every line) %.1f ms, again %.2f ms\n", firstPaint * 1e3, paint * 1e3);
    // The DC goes first, since a bitmap should not be deleted while it is selected into one.
    // Destroying the host also destroys the edit, its child.
    DeleteDC(dc);
    DeleteObject(bitmap);
    DestroyWindow(host);
    return 0;
}
