// The clipboard: text and registered formats, who may open it, data ownership, and a
// desktop backend that is offered what was copied and asked for what the process lacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <map>
#include <thread>
#include <vector>

#include "platform/ui/clipboard.h"

namespace {

// Exercises the process-wide clipboard through the Win32 calls, first alone and then with a fake
// desktop behind it. Text makes a block that ends in a zero byte and SetClipboardData hands it to
// the clipboard. Read copies a block back whole, so expected strings are given a length one
// greater than their text. The clipboard outlives a single test, so a test must close it and take
// its fake backend out before it ends.
HGLOBAL Text(const std::string& s)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, s.size() + 1);
    std::memcpy(GlobalLock(h), s.c_str(), s.size() + 1);
    GlobalUnlock(h);
    return h;
}

std::string Read(UINT format)
{
    HANDLE h = GetClipboardData(format);
    if (!h)
        return "<none>";
    const char* p = static_cast<const char*>(GlobalLock(h));
    std::string out(p, GlobalSize(h));
    GlobalUnlock(h);
    return out;
}

// Plays the desktop's side: offered keeps the latest offer only, held is what other programs have
// copied, and fetches counts questions, including those answered with false.
class FakeDesktop : public ui::ClipboardBackend {
public:
    std::vector<std::pair<UINT, std::string>> offered;
    std::map<UINT, std::string> held;
    int fetches = 0;
    void Offered(const std::vector<std::pair<UINT, std::string>>& formats) override { offered = formats; }
    bool Fetch(UINT format, std::string* bytes) override
    {
        ++fetches;
        auto it = held.find(format);
        if (it == held.end())
            return false;
        *bytes = it->second;
        return true;
    }
};

TEST(Clipboard, TextAndRichTextAreCopiedAndReadBack)
{
    const UINT rtf = RegisterClipboardFormat("Rich Text Format");
    EXPECT_GE(rtf, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormat("rich text format"), rtf);  // names ignore case
    char name[32];
    // The length returned leaves out the closing zero.
    EXPECT_EQ(GetClipboardFormatName(rtf, name, sizeof name), 16);
    EXPECT_STREQ(name, "Rich Text Format");

    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_NE(SetClipboardData(CF_TEXT, Text("Grüße")), nullptr);
    EXPECT_NE(SetClipboardData(rtf, Text("{\\rtf1 x}")), nullptr);
    EXPECT_NE(SetClipboardData(CF_TEXT, Text("replaced")), nullptr);  // the old block is freed
    // Enumeration starts from 0 and ends with 0. CF_TEXT still comes first although its data was
    // set again after the rich text.
    EXPECT_EQ(EnumClipboardFormats(0), CF_TEXT);
    EXPECT_EQ(EnumClipboardFormats(CF_TEXT), rtf);
    EXPECT_EQ(EnumClipboardFormats(rtf), 0u);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);

    EXPECT_TRUE(IsClipboardFormatAvailable(rtf));
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);  // only while open
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(Read(CF_TEXT), std::string("replaced", 9));
    EXPECT_EQ(Read(rtf), std::string("{\\rtf1 x}", 10));
    ASSERT_TRUE(CloseClipboard());

    // A large copy is kept whole.
    const std::string big(10 << 20, 'x');
    // 10 << 20 is 10,485,760 bytes, and the block read back has one more for the zero.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, Text(big));
    EXPECT_EQ(Read(CF_TEXT).size(), big.size() + 1);
    CloseClipboard();
}

TEST(Clipboard, OneOpenerAtATime)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Starts as TRUE so that the check after join fails unless the thread really got a refusal.
    BOOL other = TRUE;
    DWORD error = 0;
    std::thread t([&] {
        other = OpenClipboard(nullptr);
        // The last error belongs to the thread that made the call, so it must be read here and not
        // after join.
        error = GetLastError();
    });
    t.join();
    EXPECT_FALSE(other);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(OpenClipboard(nullptr));  // the opener may open again
    // One close is enough after two opens by the same thread; the next thread can then open.
    CloseClipboard();
    std::thread after([&] {
        other = OpenClipboard(nullptr);
        if (other) {
            EXPECT_EQ(SetClipboardData(CF_TEXT, Text("x")) != nullptr, true);
            CloseClipboard();
        }
    });
    after.join();
    EXPECT_TRUE(other);
    EXPECT_EQ(SetClipboardData(CF_TEXT, Text("closed")), nullptr);
}

TEST(Clipboard, TheDesktopIsOfferedCopiesAndAskedForWhatTheProcessLacks)
{
    FakeDesktop desktop;
    ui::SetClipboardBackend(&desktop);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, Text("mine"));
    CloseClipboard();
    // Looked at after CloseClipboard, when the copy is complete.
    ASSERT_EQ(desktop.offered.size(), 1u);
    EXPECT_EQ(desktop.offered[0].second, std::string("mine", 5));

    // Emptied by an opener without an owner window, the clipboard asks the desktop; text from
    // outside is cut at its first zero byte and always ends in one.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    // Ten characters, a zero and four more make 15 bytes; Read gives the first ten and one zero,
    // 11 in all.
    desktop.held[CF_TEXT] = std::string("from xclip\0junk", 15);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(Read(CF_TEXT), std::string("from xclip", 11));
    EXPECT_EQ(Read(RegisterClipboardFormat("Rich Text Format")), "<none>");
    CloseClipboard();
    // One for the text and one for the rich text the desktop did not have.
    EXPECT_EQ(desktop.fetches, 2);
    // The backend is a local object, so it is taken out before it goes out of scope.
    ui::SetClipboardBackend(nullptr);
}

TEST(Clipboard, WhatTheDesktopGaveIsAskedAgainAndAProgramTakingTheClipboardEndsOwnership)
{
    FakeDesktop desktop;
    ui::SetClipboardBackend(&desktop);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    // Held without a closing zero; the six bytes read below include the one added on the way in.
    desktop.held[CF_TEXT] = "first";
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(Read(CF_TEXT), std::string("first", 6));
    CloseClipboard();
    desktop.held[CF_TEXT] = "second";
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(Read(CF_TEXT), std::string("second", 7)) << "a newer copy elsewhere is seen";
    CloseClipboard();

    // The process owns its copy until another program takes the clipboard; while an opener
    // reads, its blocks stay until it closes.
    ASSERT_TRUE(OpenClipboard(reinterpret_cast<HWND>(0x10)));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, Text("mine"));
    CloseClipboard();
    EXPECT_EQ(GetClipboardOwner(), reinterpret_cast<HWND>(0x10));
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Called while the clipboard is open, so "mine" can still be read below. After the close the
    // owner is gone and the text comes from the desktop again.
    ui::ClipboardTakenElsewhere();
    EXPECT_EQ(Read(CF_TEXT), std::string("mine", 5));
    CloseClipboard();
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    EXPECT_FALSE(IsClipboardFormatAvailable(RegisterClipboardFormat("Rich Text Format")));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(Read(CF_TEXT), std::string("second", 7));
    CloseClipboard();
    ui::SetClipboardBackend(nullptr);
}

}  // namespace
