// Tooltips: the message table, relayed mouse moves that show a tool's tip after the initial
// delay and hide it after the auto-pop delay, text asked for by callback, the maximum width.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;

// Fixture for a tip control owned by a host window with one push button on it. Tests relay mouse
// messages and move the driver's clock; the host's handler logs what the tip sends back and
// answers its text requests from answer_ and setItem_. Those two fields can be changed in mid-test
// and take effect at the next request.
class ToolTipsTest : public uitest::ControlTest {
protected:
    void SetUp() override
    {
        tip_ = CreateWindowEx(
            WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP, 0, 0, 0, 0, host_.Hwnd(), nullptr, nullptr, nullptr);
        // A fatal failure here makes gtest skip the test body, so no test runs against a null tip.
        ASSERT_NE(tip_, nullptr);
        button_ = host_.Add("Button", "b", BS_PUSHBUTTON, 10, 10, 80, 30, 41);
        // WM_NOTIFY messages from other windows, such as the button, are turned away before
        // anything is logged. The exact comparisons of codes_ in the tests depend on that.
        host_.handler = [this](UINT msg, WPARAM, LPARAM lParam, LRESULT* r) {
            if (msg != WM_NOTIFY)
                return false;
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            if (hdr->hwndFrom != tip_)
                return false;
            codes_.push_back(hdr->code);
            if (hdr->code == TTN_GETDISPINFOA) {
                auto* di = reinterpret_cast<NMTTDISPINFOA*>(lParam);
                ids_.push_back(di->hdr.idFrom);
                // szText holds 80 characters, so at most 79 are copied and a longer answer is cut.
                std::strncpy(di->szText, answer_.c_str(), sizeof di->szText - 1);
                // The text pointer aims into the notification structure itself, so it needs no
                // storage beyond the life of that structure.
                di->lpszText = di->szText;
                di->uFlags |= setItem_ ? TTF_DI_SETITEM : 0;
            }
            *r = 0;
            return true;
        };
    }
    void TearDown() override
    {
        // The handler goes first, so notifications sent while the tip is being destroyed are no
        // longer logged or answered by this fixture.
        host_.handler = nullptr;
        DestroyWindow(tip_);
    }

    // A mouse move over `hwnd` at a client point, relayed as a program's loop would.
    void Relay(HWND hwnd, int x, int y, UINT message = WM_MOUSEMOVE)
    {
        POINT screen {x, y};
        ClientToScreen(hwnd, &screen);
        // The cursor is moved to the same spot the message reports, so the tip finds both in
        // agreement. For the button at (10, 10), client point (20, 10) is host point (30, 20).
        driver_.MoveTo(screen);
        MSG m {};
        m.hwnd = hwnd;
        m.message = message;
        // The coordinates stay relative to `hwnd`, as in a real mouse message; only the cursor
        // uses the screen point.
        m.lParam = MAKELPARAM(x, y);
        SendMessage(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    }

    Host host_;
    HWND tip_ = nullptr;
    HWND button_ = nullptr;
    // Notification codes in order of arrival. Tests clear it just before the step whose
    // notifications they compare.
    std::vector<UINT> codes_;
    std::vector<UINT_PTR> ids_;
    std::string answer_ = "from the owner";
    // When true, the reply carries TTF_DI_SETITEM, which tells the tip to store the answer as the
    // tool's text and not ask again.
    bool setItem_ = false;
};

TEST_F(ToolTipsTest, MessagesAnswerAsDocumented)
{
    TOOLINFO ti;
    // The pair of hwnd and uId identifies a tool. That is why adding it twice fails, and why `get`
    // below needs no rectangle to find it.
    ti.hwnd = host_.Hwnd();
    ti.uId = 5;
    ti.rect = {100, 100, 150, 150};
    ti.lpszText = const_cast<LPSTR>("five");
    EXPECT_TRUE(SendMessage(tip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
    EXPECT_FALSE(SendMessage(tip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));  // the same tool again
    EXPECT_FALSE(SendMessage(tip_, TTM_ADDTOOL, 0, 0));
    // A cbSize of 8 is too small for any TOOLINFO layout, so the control must refuse it.
    TOOLINFO tiny;
    tiny.cbSize = 8;
    EXPECT_FALSE(SendMessage(tip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tiny)));
    // A count of one shows that the three refused additions left nothing behind.
    EXPECT_EQ(SendMessage(tip_, TTM_GETTOOLCOUNT, 0, 0), 1);

    char buffer[80] = {};
    TOOLINFO get;
    get.hwnd = host_.Hwnd();
    get.uId = 5;
    get.lpszText = buffer;
    // wParam is the buffer size and the answer counts the characters copied without the
    // terminator, 4 for "five".
    EXPECT_EQ(SendMessage(tip_, TTM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(&get)), 4);
    EXPECT_STREQ(buffer, "five");
    ti.lpszText = const_cast<LPSTR>("FIVE");
    SendMessage(tip_, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessage(tip_, TTM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(&get));
    EXPECT_STREQ(buffer, "FIVE");
    // A buffer of two bytes takes one character and the terminator.
    EXPECT_EQ(SendMessage(tip_, TTM_GETTEXT, 2, reinterpret_cast<LPARAM>(&get)), 1);
    EXPECT_STREQ(buffer, "F");

    TTHITTESTINFO hit;
    hit.hwnd = host_.Hwnd();
    // Hit points are in the client area of the tool's window. (120, 120) lies inside the rectangle
    // from 100 to 150, while (10, 120) is left of it.
    hit.pt = {120, 120};
    EXPECT_TRUE(SendMessage(tip_, TTM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    EXPECT_EQ(hit.ti.uId, 5u);
    hit.pt = {10, 120};
    EXPECT_FALSE(SendMessage(tip_, TTM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));

    // The rows run in order on one control, so each starts from the state the earlier ones left.
    // Setting the width answers the previous width: -1 for none, then 300. An automatic delay of
    // 1000 gives an auto-pop of ten times that, 10000, and a reshow of a fifth, 200; -1 brings
    // back the defaults.
    struct Row {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
    } rows[] = {
        {TTM_GETMAXTIPWIDTH, 0, 0, -1},
        {TTM_SETMAXTIPWIDTH, 0, 300, -1},
        {TTM_SETMAXTIPWIDTH, 0, 200, 300},
        {TTM_GETDELAYTIME, TTDT_INITIAL, 0, 500},
        {TTM_GETDELAYTIME, TTDT_AUTOPOP, 0, 5000},
        {TTM_GETDELAYTIME, TTDT_RESHOW, 0, 100},
        {TTM_SETDELAYTIME, TTDT_INITIAL, 200, 0},
        {TTM_GETDELAYTIME, TTDT_INITIAL, 0, 200},
        {TTM_SETDELAYTIME, TTDT_AUTOMATIC, 1000, 0},
        {TTM_GETDELAYTIME, TTDT_AUTOPOP, 0, 10000},
        {TTM_GETDELAYTIME, TTDT_RESHOW, 0, 200},
        {TTM_SETDELAYTIME, TTDT_AUTOMATIC, -1, 0},
        {TTM_GETDELAYTIME, TTDT_INITIAL, 0, 500},
        {TTM_GETCURRENTTOOL, 0, 0, FALSE},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SendMessage(tip_, r.msg, r.wParam, r.lParam), r.expected) << std::hex << r.msg;

    // Deletion goes by hwnd and uId as well, so it does not matter that `ti` has had its text
    // changed.
    SendMessage(tip_, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(SendMessage(tip_, TTM_GETTOOLCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessage(tip_, TTM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(&get)), 0);
}

TEST_F(ToolTipsTest, ARelayedHoverShowsTheCallbackTextAfterTheDelayAndPopsLater)
{
    TOOLINFO ti;
    // With TTF_IDISHWND the uId is a window handle and the whole button is the tool, so no
    // rectangle is set.
    ti.uFlags = TTF_IDISHWND;
    ti.hwnd = host_.Hwnd();
    ti.uId = reinterpret_cast<UINT_PTR>(button_);
    ti.lpszText = LPSTR_TEXTCALLBACK;
    ASSERT_TRUE(SendMessage(tip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));

    Relay(button_, 20, 10);
    // The default initial delay is 500 ms. After 400 nothing may show, and the text must not even
    // have been asked for; 150 more makes 550 and passes the limit.
    driver_.Advance(400);
    EXPECT_FALSE(IsWindowVisible(tip_));
    EXPECT_TRUE(codes_.empty());
    driver_.Advance(150);
    ASSERT_TRUE(IsWindowVisible(tip_));
    EXPECT_EQ(codes_, (std::vector<UINT> {TTN_GETDISPINFOA, TTN_SHOW}));
    EXPECT_EQ(ids_, (std::vector<UINT_PTR> {reinterpret_cast<UINT_PTR>(button_)}));
    EXPECT_TRUE(SendMessage(tip_, TTM_GETCURRENTTOOL, 0, 0));
    // The tip is drawn in the info colours with the text.
    auto picture = uitest::Print(tip_);
    // Counts the pixels in text colour along the middle row of the tip; each comparison adds 0 or
    // 1.
    int ink = 0;
    for (int x = 0; x < picture->width; ++x)
        ink += GetPixel(picture->dc, x, picture->height / 2) == GetSysColor(COLOR_INFOTEXT);
    EXPECT_GT(ink, 2);

    // Moving within the tool keeps it; the auto-pop delay hides it.
    codes_.clear();
    Relay(button_, 30, 12);
    driver_.Advance(5000);
    EXPECT_FALSE(IsWindowVisible(tip_));
    // A lone TTN_POP also shows that the move inside the tool caused no new text request and no
    // second show.
    EXPECT_EQ(codes_, (std::vector<UINT> {TTN_POP}));

    // Leaving the tool and coming back asks for the text again: it was not kept.
    codes_.clear();
    // Host point (200, 200) is outside the button, which spans 10 to 90 by 10 to 40, so the tip
    // sees the mouse leave.
    Relay(host_.Hwnd(), 200, 200);
    Relay(button_, 20, 10);
    driver_.Advance(600);
    EXPECT_EQ(codes_, (std::vector<UINT> {TTN_GETDISPINFOA, TTN_SHOW}));

    // A click hides it at once and it does not come back while the mouse stays.
    codes_.clear();
    Relay(button_, 20, 10, WM_LBUTTONDOWN);
    EXPECT_FALSE(IsWindowVisible(tip_));
    EXPECT_EQ(codes_, (std::vector<UINT> {TTN_POP}));
    // One pixel further is a real move but still inside the tool, so it must not start the delay
    // again after the click.
    Relay(button_, 21, 10);
    driver_.Advance(600);
    EXPECT_FALSE(IsWindowVisible(tip_));
}

TEST_F(ToolTipsTest, TheMaximumWidthWrapsLongTextAndAnEmptyAnswerShowsNothing)
{
    TOOLINFO ti;
    ti.uFlags = TTF_IDISHWND;
    ti.hwnd = host_.Hwnd();
    ti.uId = reinterpret_cast<UINT_PTR>(button_);
    ti.lpszText = LPSTR_TEXTCALLBACK;
    SendMessage(tip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    answer_ = "a rather long tip text that needs several lines";
    // Leaves the tool first so that every call starts a fresh hover, then waits past the initial
    // delay and returns the tip's window rectangle. If a tip is still up, the leaving also
    // produces a TTN_POP.
    auto show = [&] {
        Relay(host_.Hwnd(), 300, 250);
        Relay(button_, 20, 10);
        driver_.Advance(600);
        RECT r {};
        GetWindowRect(tip_, &r);
        return r;
    };
    // No maximum width is set yet, so this is the unwrapped size against which the narrow tip is
    // compared.
    const RECT wide = show();
    SendMessage(tip_, TTM_SETMAXTIPWIDTH, 0, 80);
    const RECT narrow = show();
    // The limit of 80 applies to the text; the extra 10 leaves room for the tip's margins and
    // border.
    EXPECT_LE(narrow.right - narrow.left, 80 + 10);
    EXPECT_GT(narrow.bottom - narrow.top, wide.bottom - wide.top);

    answer_.clear();
    Relay(host_.Hwnd(), 300, 250);
    // Cleared after the leave, because hiding the previous tip logs a TTN_POP that does not belong
    // to the empty answer.
    codes_.clear();
    Relay(button_, 20, 10);
    driver_.Advance(600);
    EXPECT_FALSE(IsWindowVisible(tip_));
    // The owner is asked, but an empty answer leads to neither a TTN_SHOW nor a later TTN_POP.
    EXPECT_EQ(codes_, (std::vector<UINT> {TTN_GETDISPINFOA}));

    // TTF_DI_SETITEM keeps the answer: no second question.
    answer_ = "kept";
    setItem_ = true;
    show();
    codes_.clear();
    show();
    // The first show() stored the text. The second pops that tip on leaving and shows it again
    // without a TTN_GETDISPINFO between.
    EXPECT_EQ(codes_, (std::vector<UINT> {TTN_POP, TTN_SHOW}));
}

}  // namespace
