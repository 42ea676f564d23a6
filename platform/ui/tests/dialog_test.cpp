// Dialog templates, dialogs from resources, the dialog manager's keyboard interface, modal
// loops on several threads, resources and system information.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ui/dialog_template.h"
#include "platform/ui/driver.h"
#include "platform/ui/resources.h"
#include "platform/ui/tests/ui_testkit.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Writes an extended template header the way the skin builds one: fields in order, a zero
// byte before each name when the position is odd, font fields only when the style asks.
Bytes SkinTemplate(
    DWORD style, short cx, short cy, const std::u16string& title, const std::u16string& face, WORD points)
{
    // Builds the bytes strictly front to back, so the size of b is the current offset. With this
    // field order the offset is even at each pad call: the fixed part ends at 26, menu and class
    // words take it to 30, and the title follows. The two single-byte font fields come as a pair,
    // so the offset stays even after them too.
    Bytes b;
    const auto u8 = [&](unsigned v) { b.push_back(static_cast<unsigned char>(v)); };
    // Low byte first, as templates are little-endian: 400 is 0x0190 and goes out as 90 01.
    const auto u16 = [&](unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    };
    // Low word first, so WS_POPUP with DS_SHELLFONT, 0x80000048, is stored as 48 00 00 80.
    const auto u32 = [&](unsigned v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // Aligns to two bytes by the offset from the start of the template, not by the length of the
    // last field, so it must run before the string it aligns.
    const auto pad = [&] {
        if (b.size() % 2)
            u8(0);
    };
    // Names are UTF-16 units closed by a zero word. An empty title or face is therefore one zero
    // word and still takes two bytes.
    const auto wide = [&](const std::u16string& s) {
        for (char16_t c : s)
            u16(c);
        u16(0);
    };
    // Version 1 followed by 0xFFFF is what tells an extended template from a classic one, whose
    // first four bytes are the style. These two words must come first.
    u16(1);
    u16(0xFFFF);
    u32(0);  // help id
    u32(0);  // ex style
    u32(style);  // style
    u16(0);  // items
    u16(0);
    u16(0);
    u16(static_cast<unsigned>(cx));
    u16(static_cast<unsigned>(cy));
    pad();
    u16(0);  // menu
    pad();
    u16(0);  // class
    pad();
    wide(title);
    // DS_SHELLFONT is both bits of 0x48 and DS_SETFONT is 0x40 alone, so both font cases write
    // this block. The case without a font ends right after the title, and the parser must not look
    // for font fields there.
    if (style & 0x48) {
        u16(points);
        // Weight, italic and charset belong to the extended form only; a classic header has just
        // the point size and the face.
        u16(400);
        u8(0);
        u8(1);
        pad();
        wide(face);
    }
    return b;
}

// TRUE for WM_INITDIALOG lets the dialog manager place the focus itself; FALSE for the rest leaves
// each message to the default dialog handling.
INT_PTR CALLBACK_Quiet(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

// One header variant with the client size it must produce. The style alone decides whether face
// and point size are written at all.
struct SkinCase {
    const char* name;
    DWORD style;
    std::u16string face;
    int clientWidth, clientHeight;  // 100 x 50 dialog units in the font's base units
};

// Holds no state of its own: each case builds its template and its window from scratch in the test
// body.
class SkinTemplates : public ::testing::TestWithParam<SkinCase> { };

TEST_P(SkinTemplates, ExtendedHeaderGivesTheDialogWindow)
{
    const SkinCase& c = GetParam();
    const Bytes bytes = SkinTemplate(c.style, 100, 50, u"Skinned", c.face, 8);
    ui::DialogTemplate t;
    std::string error;
    // The bytes are parsed directly first, so a wrong field shows up here with the parser's own
    // error text before a window is made from them.
    ASSERT_TRUE(ui::ParseDialogTemplate(bytes.data(), bytes.size(), &t, &error)) << error;
    EXPECT_TRUE(t.extended);
    EXPECT_EQ(t.title, "Skinned");
    // DS_SHELLFONT contains the DS_SETFONT bit, so this one test covers both font styles.
    EXPECT_EQ(t.hasFont, (c.style & DS_SETFONT) != 0);
    EXPECT_EQ(t.typeface, t.hasFont ? "Tahoma" : "");
    // A GMEM_FIXED handle is itself the address of the memory, which is why block can be cast to a
    // template pointer below without keeping the result of GlobalLock.
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    HWND dlg = CreateDialogIndirectParam(nullptr, static_cast<const DLGTEMPLATE*>(block), nullptr, &CALLBACK_Quiet, 0);
    ASSERT_NE(dlg, nullptr);
    char title[32];
    GetWindowText(dlg, title, sizeof title);
    EXPECT_STREQ(title, "Skinned");
    RECT client;
    // The template's size is that of the client area, so the client rectangle is compared and
    // frame or caption don't enter into it.
    GetClientRect(dlg, &client);
    EXPECT_EQ(client.right, c.clientWidth);
    EXPECT_EQ(client.bottom, c.clientHeight);
    // The header announces zero items, so no child may appear.
    EXPECT_EQ(GetWindow(dlg, GW_CHILD), nullptr);
    DestroyWindow(dlg);
    GlobalFree(block);
}

// Width is units * base / 4 and height units * base / 8. Tahoma 8 with base units 6 x 13 gives 100
// * 6 / 4 = 150 and 50 * 13 / 8 = 81.25, so 81. The case without a font expects 200 x 100, which
// is what base units of 8 x 16 give.
INSTANTIATE_TEST_SUITE_P(Cases, SkinTemplates,
    ::testing::Values(SkinCase {"WithFont", WS_POPUP | DS_SETFONT, u"Tahoma", 150, 81},
        SkinCase {"ShellFontOddTitle", WS_POPUP | DS_SHELLFONT, u"Tahoma", 150, 81},
        SkinCase {"WithoutFont", WS_POPUP, u"", 200, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// A damage recipe for one good template: cut it short or overwrite one word, then expect the error
// to contain field. As 0 means no patch, the word at offset 0 can't be patched.
struct BadCase {
    const char* name;
    std::size_t cut;  // bytes kept (0: all)
    std::size_t patchAt;  // offset to overwrite (0: none)
    unsigned short patch;
    const char* field;
};

class BadTemplates : public ::testing::TestWithParam<BadCase> { };

TEST_P(BadTemplates, AreRefusedNamingTheFieldAndOffset)
{
    const BadCase& c = GetParam();
    // A classic template with one button item.
    Bytes b = {0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 40, 0, 20, 0,  // header, 1 item
        0, 0, 0, 0, 'T', 0, 0, 0, 0, 0};  // menu, class, "T", pad
    // The header and its strings take 28 bytes, so the item starts at offset 28, a multiple of
    // four as items require. Its fixed part ends at 46, the class ordinal 0x80 sits at 48, "OK"
    // starts at 50 and the whole template is 58 bytes. The offsets in the cases rest on this
    // layout; a change in the bytes moves them.
    const Bytes item = {0, 0, 0, 0x50, 0, 0, 0, 0, 1, 0, 1, 0, 30, 0, 10, 0, 1, 0,  // item header, id 1
        0xFF, 0xFF, 0x80, 0, 'O', 0, 'K', 0, 0, 0, 0, 0};  // Button, "OK", no data
    b.insert(b.end(), item.begin(), item.end());
    // The patch is written low byte first over two bytes: 5000 is 0x1388, so offsets 8 and 9, the
    // item count, become 88 13.
    if (c.patchAt) {
        b[c.patchAt] = static_cast<unsigned char>(c.patch & 0xFF);
        b[c.patchAt + 1] = static_cast<unsigned char>(c.patch >> 8);
    }
    // Only the size passed on shrinks; the bytes beyond it stay in the vector. A parser that read
    // past its size would find valid data and succeed, and the test would fail.
    const std::size_t size = c.cut ? c.cut : b.size();
    ui::DialogTemplate t;
    std::string error;
    ASSERT_FALSE(ui::ParseDialogTemplate(b.data(), size, &t, &error));
    // The message must name the field being read when the data ran out or made no sense, as well
    // as where.
    EXPECT_NE(error.find(c.field), std::string::npos) << error;
    EXPECT_NE(error.find("at offset"), std::string::npos) << error;
}

// Each cut falls inside the field it names: 7 leaves three of the four bytes of the extended
// style, 23 halves the title's "T", 30 stops two bytes into the item, and 52 keeps the "O" of "OK"
// but neither the "K" nor the terminator.
INSTANTIATE_TEST_SUITE_P(Cases, BadTemplates,
    ::testing::Values(BadCase {"CutInHeader", 7, 0, 0, "dwExtendedStyle"}, BadCase {"CutInTitle", 23, 0, 0, "title"},
        BadCase {"CutInItem", 30, 0, 0, "item 0"}, BadCase {"CutInItemText", 52, 0, 0, "item 0 title"},
        BadCase {"UnknownClassOrdinal", 0, 48, 0x99, "item 0 windowClass"},
        BadCase {"TooManyItems", 0, 8, 5000, "cdit"}),
    [](const auto& info) { return std::string(info.param.name); });

// Logs the ids of clicked controls into the vector whose address is in DWLP_USER. Until a test
// stores that address, commands are accepted but not logged. It doesn't end the dialog for OK or
// Cancel, so one dialog can take several commands in a row.
INT_PTR RecordingDialog(HWND dlg, UINT msg, WPARAM wParam, LPARAM)
{
    if (msg == WM_INITDIALOG)
        return TRUE;
    if (msg == WM_COMMAND) {
        auto* log = reinterpret_cast<std::vector<int>*>(GetWindowLongPtr(dlg, DWLP_USER));
        // BN_CLICKED is 0, so the commands Enter and Escape produce pass this test too, while
        // notifications such as EN_CHANGE from the edit control are dropped.
        if (log && HIWORD(wParam) == BN_CLICKED)
            log->push_back(LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

TEST(ResourceDialogs, MkresDialogWithItemsGivesTheExpectedWindowTree)
{
    HWND dlg = CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(100), nullptr, &RecordingDialog, 0);
    ASSERT_NE(dlg, nullptr);
    // Tahoma 8 gives base units of 6 x 13: x * 6 / 4, y * 13 / 8; a 3-pixel frame and a 22-pixel caption.
    EXPECT_EQ(ui::testing::Driver::Tree(dlg),
        "#32770 \"Settings\" (15,16)-(321,239)\n"
        "  Static \"&Name:\" id=-1 (29,56)-(89,69)\n"
        "  Edit \"\" id=10 (93,52)-(303,72)\n"
        "  Button \"&Enable\" id=11 (29,82)-(149,98)\n"
        "  Button \"&Low\" id=12 (29,106)-(119,122)\n"
        "  Button \"&High\" id=13 (29,126)-(119,142)\n"
        "  Button \"OK\" id=1 (153,204)-(228,227)\n"
        "  Button \"Cancel\" id=2 (236,204)-(311,227)\n");
    HWND named = CreateDialogParam(nullptr, "plain", nullptr, &RecordingDialog, 0);
    ASSERT_NE(named, nullptr) << "names are found without regard to case";
    DestroyWindow(named);
    DestroyWindow(dlg);
}

class DialogKeys : public ::testing::Test {
protected:
    // The log's address is stored only after creation, so commands_ starts empty whatever the
    // dialog sent while it was being built. The pending messages are pumped last, so each test
    // begins with a settled dialog and focus.
    void SetUp() override
    {
        dlg_ = CreateDialogParam(nullptr, MAKEINTRESOURCE(100), nullptr, &RecordingDialog, 0);
        ASSERT_NE(dlg_, nullptr);
        SetWindowLongPtr(dlg_, DWLP_USER, reinterpret_cast<LONG_PTR>(&commands_));
        ShowWindow(dlg_, SW_SHOW);
        driver_.RouteThrough(dlg_);
        driver_.Pump();
    }
    // The route is taken back before the window goes, so the driver isn't left pointing at a
    // destroyed dialog.
    void TearDown() override
    {
        driver_.RouteThrough(nullptr);
        DestroyWindow(dlg_);
        driver_.Pump();
    }
    int FocusId() { return GetDlgCtrlID(GetFocus()); }
    void Key(UINT vk) { driver_.Key(vk); }

    ui::testing::Driver driver_;
    HWND dlg_ = nullptr;
    // The dialog holds this vector's address, so it must outlive dlg_; TearDown destroys the
    // window while the fixture's members still exist.
    std::vector<int> commands_;
};

TEST_F(DialogKeys, TabAndShiftTabWalkTheTabStopsAndArrowsStayInTheGroup)
{
    EXPECT_EQ(FocusId(), 10) << "the first tab stop has the focus after WM_INITDIALOG returns TRUE";
    std::vector<int> order;
    // Five presses make a full round. Radio button 13 is missing from the order because 12 and 13
    // form one group that Tab enters at a single place; the fifth press wraps from Cancel back to
    // the edit control.
    for (int i = 0; i < 5; ++i) {
        Key(VK_TAB);
        order.push_back(FocusId());
    }
    EXPECT_EQ(order, (std::vector<int> {11, 12, 1, 2, 10}));
    // Going backwards wraps as well: from 10, the first stop, to 2, the last.
    driver_.KeyDown(VK_SHIFT);
    Key(VK_TAB);
    driver_.KeyUp(VK_SHIFT);
    EXPECT_EQ(FocusId(), 2);
    SetFocus(GetDlgItem(dlg_, 12));
    Key(VK_DOWN);
    EXPECT_EQ(FocusId(), 13);
    EXPECT_EQ(IsDlgButtonChecked(dlg_, 13), BST_CHECKED) << "moving into an automatic radio button checks it";
    EXPECT_EQ(IsDlgButtonChecked(dlg_, 12), BST_UNCHECKED);
    Key(VK_DOWN);
    EXPECT_EQ(FocusId(), 12) << "arrows wrap inside the group";
}

TEST_F(DialogKeys, EnterEscapeAndMnemonics)
{
    // The focus is in the edit control, so Enter falls to the default button OK, and Escape gives
    // IDCANCEL wherever the focus is.
    Key(VK_RETURN);
    Key(VK_ESCAPE);
    EXPECT_EQ(commands_, (std::vector<int> {IDOK, IDCANCEL}));
    commands_.clear();
    // Enter on a focused push button presses that one.
    SetFocus(GetDlgItem(dlg_, IDCANCEL));
    Key(VK_RETURN);
    EXPECT_EQ(commands_, (std::vector<int> {IDCANCEL}));
    commands_.clear();
    // The mnemonic of a check box acts as a click: it toggles the box and sends its command, so
    // both effects are checked.
    driver_.AltKey('E');
    EXPECT_EQ(IsDlgButtonChecked(dlg_, 11), BST_CHECKED);
    EXPECT_EQ(commands_, (std::vector<int> {11}));
    // The label with this mnemonic has id -1 and can't take the focus itself, so the focus goes on
    // to the edit control that follows it.
    driver_.AltKey('N');
    EXPECT_EQ(FocusId(), 10) << "a label's mnemonic moves to the control after it";
    // Typed text goes to the edit control; Alt+letter of no control changes nothing.
    Key('H');
    // "H" is also the mnemonic of "&High", but without Alt it must reach the edit control as text.
    // With Shift up, the virtual keys give lower-case letters.
    Key('I');
    char text[16];
    GetDlgItemText(dlg_, 10, text, sizeof text);
    EXPECT_STREQ(text, "hi");
    driver_.AltKey('Q');
    EXPECT_EQ(FocusId(), 10);
}

}  // namespace

namespace {

// Both dialogs share this procedure and its counter. Neither ends before both have had
// WM_INITDIALOG, so the test can only finish if two modal loops really run side by side; if one
// call had to wait for the other, it would hang. The counter is atomic because two threads raise
// and read it.
INT_PTR EndsWhenBothAreUp(HWND dlg, UINT msg, WPARAM, LPARAM lParam)
{
    static std::atomic<int> up {0};
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtr(dlg, DWLP_USER, lParam);
        ++up;
        // The first dialog to come up gets no message when the second one does, so each looks at
        // the counter again on its own 10 ms timer.
        SetTimer(dlg, 1, 10, nullptr);
        return TRUE;
    }
    if (msg == WM_TIMER && up.load() >= 2) {
        KillTimer(dlg, 1);
        EndDialog(dlg, GetWindowLongPtr(dlg, DWLP_USER));
        return TRUE;
    }
    if (msg == WM_APP) {
        SetWindowLongPtr(dlg, DWLP_MSGRESULT, 77);
        return TRUE;
    }
    return FALSE;
}

TEST(ModalDialogs, RunOnTwoThreadsAtOnceAndEachReturnsItsEndDialogValue)
{
    INT_PTR workerResult = 0;
    // The two dialogs get different values, 22 and 11, so a result handed to the wrong thread's
    // call would be noticed. The join comes before workerResult is read, as it is a plain variable
    // written by the worker.
    std::thread worker([&] { workerResult = DialogBoxParam(nullptr, "PLAIN", nullptr, &EndsWhenBothAreUp, 22); });
    const INT_PTR uiResult = DialogBoxParam(nullptr, "PLAIN", nullptr, &EndsWhenBothAreUp, 11);
    worker.join();
    EXPECT_EQ(uiResult, 11);
    EXPECT_EQ(workerResult, 22);
}

// Publishes its window through the atomic that lParam points to, then does what the worker sends:
// WM_APP asks for an answer and WM_APP + 1 ends the dialog.
INT_PTR AnswersAndEnds(HWND dlg, UINT msg, WPARAM, LPARAM lParam)
{
    if (msg == WM_INITDIALOG) {
        *reinterpret_cast<std::atomic<HWND>*>(lParam) = dlg;
        return TRUE;
    }
    if (msg == WM_APP) {
        // The return value of a dialog procedure only says that the message was handled. What
        // SendMessage gives the sender has to be put into DWLP_MSGRESULT.
        SetWindowLongPtr(dlg, DWLP_MSGRESULT, 77);
        return TRUE;
    }
    if (msg == WM_APP + 1) {
        EndDialog(dlg, 5);
        return TRUE;
    }
    return FALSE;
}

TEST(ModalDialogs, AWorkersSendIsAnsweredDuringTheModalLoopAndOwnersAreDisabledMeanwhile)
{
    HWND owner = CreateWindowEx(0, uitest::Recorder::ClassName(), "owner", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
        nullptr, nullptr, nullptr);
    std::atomic<HWND> dlg {nullptr};
    LRESULT answered = 0;
    bool ownerDisabled = false;
    // The window handle exists only once WM_INITDIALOG has run inside DialogBoxParam on the main
    // thread, so the worker spins until it is published. Both sends then need the main thread to
    // dispatch them, which its modal loop does.
    std::thread worker([&] {
        while (!dlg.load())
            std::this_thread::yield();
        answered = SendMessage(dlg, WM_APP, 0, 0);
        // Read between the two sends, while the dialog is certainly still open; after the second
        // one the owner may already be enabled again.
        ownerDisabled = !IsWindowEnabled(owner);
        SendMessage(dlg, WM_APP + 1, 0, 0);
    });
    const INT_PTR r = DialogBoxParam(nullptr, "PLAIN", owner, &AnswersAndEnds, reinterpret_cast<LPARAM>(&dlg));
    // answered and ownerDisabled are plain variables written by the worker, so they may only be
    // read after the join.
    worker.join();
    EXPECT_EQ(r, 5);
    EXPECT_EQ(answered, 77);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner is enabled again after the dialog";
    EXPECT_FALSE(IsWindow(dlg.load()));
    DestroyWindow(owner);
}

struct StringCase {
    const char* name;
    UINT id;
    int size;
    const char* text;
};

class Strings : public ::testing::TestWithParam<StringCase> { };

TEST_P(Strings, LoadStringFindsCutsAtCharacterBoundariesAndMisses)
{
    const StringCase& c = GetParam();
    char buffer[64];
    // Filled with a visible character so that the terminator has to come from LoadString; without
    // it the comparison would run on into the x's.
    std::memset(buffer, 'x', sizeof buffer);
    const int n = LoadString(nullptr, c.id, buffer, c.size);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
}

// String 102 is seven bytes: "Gr", two two-byte characters and "e". A size of 4 leaves three bytes
// for text, which would split the first of them, so only "Gr" fits; a size of 5 takes it whole.
// Strings are stored in blocks of 16 ids, so 101 and 103 share the block 96 to 111 while 120 is in
// the next. The literal is split because "e" would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(Cases, Strings,
    ::testing::Values(StringCase {"Found", 101, 64, "Hello"},
        StringCase {"Utf8", 102, 64,
            "Gr\xC3\xBC\xC3\x9F"
            "e"},
        StringCase {"CutBeforeATwoByteCharacter", 102, 4, "Gr"}, StringCase {"CutAfterIt", 102, 5, "Gr\xC3\xBC"},
        StringCase {"OtherBlock", 120, 64, "Second block"}, StringCase {"EmptySlotInABlock", 103, 64, ""},
        StringCase {"NoBlock", 5000, 64, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Resources, CustomTypesIconsBitmapsMenusAndAccelerators)
{
    HRSRC skin = FindResource(nullptr, "UI", "skin");
    ASSERT_NE(skin, nullptr);
    // The data is the seven characters without a terminator, so it is compared by length and not
    // as a C string.
    EXPECT_EQ(SizeofResource(nullptr, skin), 7u);
    EXPECT_EQ(std::memcmp(LockResource(LoadResource(nullptr, skin)), "<skin/>", 7), 0);
    EXPECT_EQ(FindResource(nullptr, "NOPE", "skin"), nullptr);
    // The last error tells a missing name of a known type from an unknown type, so it is read
    // right after each failed lookup.
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(FindResource(nullptr, "UI", "NOTYPE"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);

    HRSRC group = FindResource(nullptr, MAKEINTRESOURCE(1), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    const auto* g = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, group)));
    // A group is a 6-byte header plus one 14-byte entry per image. The image count is at offset 4.
    ASSERT_EQ(SizeofResource(nullptr, group), 6u + 14u);
    EXPECT_EQ(g[4], 1) << "one image";
    // The entry starts at offset 6 and its last word, at 18, is the id of the RT_ICON resource
    // with the pixels. The group is of use only if that id can be found.
    const WORD iconId = static_cast<WORD>(g[18] | (g[19] << 8));
    EXPECT_NE(FindResource(nullptr, MAKEINTRESOURCE(iconId), RT_ICON), nullptr);
    HRSRC bmp = FindResource(nullptr, MAKEINTRESOURCE(400), RT_BITMAP);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, bmp), 40u + 16u) << "the file header is not part of the resource";
    const auto* menu = static_cast<const unsigned char*>(
        LockResource(LoadResource(nullptr, FindResource(nullptr, MAKEINTRESOURCE(200), RT_MENU))));
    ASSERT_NE(menu, nullptr);
    // The menu's own header takes four bytes, so offset 4 holds the first item's flags: MF_POPUP
    // 0x10 plus MF_END 0x80.
    EXPECT_EQ(menu[4], 0x90) << "popup and last item";

    HWND w = CreateWindowEx(0, uitest::Recorder::ClassName(), "acc", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
        nullptr, nullptr, nullptr);
    HACCEL accel = LoadAccelerators(nullptr, MAKEINTRESOURCE(300));
    ASSERT_NE(accel, nullptr);
    std::vector<WPARAM> commands;
    // The recorder is shared, and this handler refers to the local vector, so it has to be removed
    // before the test returns. Returning false lets the message go on as usual after it is noted.
    uitest::Recorder::Instance().handler = [&](HWND, UINT m, WPARAM wp, LPARAM, LRESULT*) {
        if (m == WM_COMMAND)
            commands.push_back(wp);
        return false;
    };
    MSG f5 {w, WM_KEYDOWN, VK_F5, 0, 0, {}};
    EXPECT_EQ(TranslateAccelerator(w, accel, &f5), 1);
    MSG plainA {w, WM_KEYDOWN, 'A', 0, 0, {}};
    EXPECT_EQ(TranslateAccelerator(w, accel, &plainA), 0) << "Ctrl is not down";
    // Only F5 may have sent a command. The high word 1 marks it as coming from an accelerator,
    // where a menu would give 0.
    EXPECT_EQ(commands, (std::vector<WPARAM> {MAKEWPARAM(1001, 1)}));
    uitest::Recorder::Instance().handler = nullptr;
    EXPECT_TRUE(DestroyAcceleratorTable(accel));
    EXPECT_FALSE(DestroyAcceleratorTable(accel));
    DestroyWindow(w);
}

TEST(Modules, FileNameProcAddressesAndWithdrawnEntries)
{
    char path[4096];
    ASSERT_GT(GetModuleFileName(nullptr, path, sizeof path), 0u);
    // readlink writes no terminator; the zeroed array and the byte held back supply it.
    char exe[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_STREQ(path, exe);
    HMODULE user = LoadLibrary("USER32.DLL");
    ASSERT_NE(user, nullptr);
    EXPECT_NE(GetProcAddress(user, "SetLayeredWindowAttributes"), nullptr);
    EXPECT_EQ(GetProcAddress(user, "NoSuchEntry"), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "SetLayeredWindowAttributes"), nullptr) << "the program exports nothing";
    // Once withdrawn, the entry must look like one the library doesn't have, although the library
    // itself still loads.
    ui::WithdrawProc("SetThemeAppProperties");
    EXPECT_EQ(GetProcAddress(LoadLibrary("uxtheme.dll"), "SetThemeAppProperties"), nullptr);
    EXPECT_EQ(LoadLibrary("nosuch.dll"), nullptr);
}

TEST(SystemInformation, MetricsVersionAndGlobalBlocks)
{
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 22);
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 17);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    OSVERSIONINFOEX v;
    // The structure is passed just as constructed and must be accepted; a size that fits no known
    // layout, as set below, must be refused.
    ASSERT_TRUE(GetVersionEx(&v));
    EXPECT_EQ(v.dwMajorVersion, 6u);
    EXPECT_EQ(v.dwPlatformId, 2u);
    v.dwOSVersionInfoSize = 3;
    EXPECT_FALSE(GetVersionEx(&v));
    // GHND asks for zeroed memory, so the last of the 100 bytes is checked as well as the size.
    HGLOBAL b = GlobalAlloc(GHND, 100);
    EXPECT_EQ(GlobalSize(b), 100u);
    EXPECT_EQ(static_cast<unsigned char*>(GlobalLock(b))[99], 0);
    // A null return means success here. The freed handle must then be recognised as gone, with
    // size 0.
    EXPECT_EQ(GlobalFree(b), nullptr);
    EXPECT_EQ(GlobalSize(b), 0u);
}

}  // namespace
