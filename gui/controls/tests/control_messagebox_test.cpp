// The skinned message box through the windowing layer's driver: its layout for the cases that
// matter, the keys and buttons that end it, the default button's Tabs, two threads that each get
// one box after the other, and a Yes/No/Cancel box with an icon against its reference picture.
// KORVELAV_UPDATE_REFERENCE=1 writes the picture anew instead.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gui/controls/VSMessageBox.h"
#include "gui/controls/tests/control_test_kit.h"
#include "gui/skin/SkinStore.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace kittest;
// Posted to the thread itself with no window; Filter takes it only when hwnd is null, so a message
// with the same number sent to a window is never mistaken for a step.
constexpr UINT kStep = WM_APP + 50;

// Runs steps inside a modal loop of the calling thread, from a message hook that takes a posted
// thread message: each step gets the box (the active window) and answers true when done; a step that is not done yet is tried again until its
// deadline.
class ModalScript {
public:
    using Step = std::function<bool(CVSMessageBox& box)>;
    // Construct the script on the thread that shows the box and before the box opens: the call
    // that shows it blocks in its own message loop, so the steps can only run from the hook set
    // here.
    explicit ModalScript(std::deque<Step> steps) : steps_(std::move(steps))
    {
        // A thread started with std::thread has no message queue until it first asks for a
        // message, and PostThreadMessage fails without one. The second thread of the two-box test
        // depends on this.
        MSG probe;
        ::PeekMessage(&probe, nullptr, 0, 0, PM_NOREMOVE);  // makes the thread's queue
        // A script that was already current on this thread is kept and put back by the destructor,
        // so scripts on one thread must end in the reverse order of their construction.
        previous_ = current();
        current() = this;
        hook_ = ::SetWindowsHookEx(WH_GETMESSAGE, &ModalScript::Filter, nullptr, ::GetCurrentThreadId());
        // The posted step waits in the queue until the box's loop fetches it, so nothing runs
        // before the box has a loop.
        Arm();
    }
    ~ModalScript()
    {
        ::UnhookWindowsHookEx(hook_);
        current() = previous_;
    }
    // Also true after a timeout, because Filter drops the steps that are left; a caller has to
    // look at timedOut as well.
    bool Finished() const { return steps_.empty(); }
    bool timedOut = false;

private:
    // The hook procedure is static and receives no object, so it finds its script here. One
    // pointer per thread keeps two boxes on two threads apart.
    static ModalScript*& current()
    {
        thread_local ModalScript* script = nullptr;
        return script;
    }
    // Gives the front step ten seconds of its own. It is called once per step and not on a retry,
    // so all tries of a step share one deadline.
    void Arm()
    {
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        ::PostThreadMessage(::GetCurrentThreadId(), kStep, 0, 0);
    }
    // Runs while the loop is fetching a message and before that message is dispatched. A step
    // therefore executes inside the box's own loop, and whatever it posts is handled only after it
    // has returned.
    static LRESULT Filter(int code, WPARAM wParam, LPARAM lParam)
    {
        ModalScript* self = current();
        MSG* msg = reinterpret_cast<MSG*>(lParam);
        // The pointer move injected after a failed try has arrived, so input queued ahead of it
        // has been fetched and the step may be tried again. Only PM_REMOVE counts: a message
        // merely peeked at is seen again later and would trigger the retry twice.
        if (self && code == HC_ACTION && wParam == PM_REMOVE && msg && msg->message == WM_MOUSEMOVE && self->waiting_) {
            self->waiting_ = false;
            ::PostThreadMessage(::GetCurrentThreadId(), kStep, 0, 0);
        }
        if (!self || code != HC_ACTION || wParam != PM_REMOVE || !msg || msg->message != kStep || msg->hwnd)
            return ::CallNextHookEx(self ? self->hook_ : nullptr, code, wParam, lParam);
        // The loop still gets this message once the hook returns; as WM_NULL it has no effect
        // there.
        msg->message = WM_NULL;
        // Null while the thread's active window is something other than a message box, for example
        // before the box is up. That counts as a step not yet done, not as a failure.
        auto* box = dynamic_cast<CVSMessageBox*>(CWnd::FromHandlePermanent(::GetActiveWindow()));
        if (!self->steps_.empty()) {
            // The step is tried before the clock is read, so one that succeeds late still counts.
            // This matters for the second of two threads, whose ten seconds already run while it
            // waits for its box.
            if (box && self->steps_.front()(*box)) {
                // Removed only after it has returned, since the deque owns the function object
                // being called.
                self->steps_.pop_front();
                if (!self->steps_.empty())
                    self->Arm();
            } else if (std::chrono::steady_clock::now() > self->deadline_) {
                // The flag is what tells this end from a normal one, as the steps are emptied too.
                // The box is closed with -2, a result no test here expects, so the blocked call
                // returns and the test fails instead of hanging.
                self->timedOut = true;
                self->steps_.clear();
                if (box)
                    box->EndDialog(-2);
            } else {
                // Posted messages come before input: the next try follows a pointer move
                // through the input queue, so that input sent meanwhile is handled first.
                if (box) {
                    // Set before the move is injected, so the hook recognises the move when it
                    // comes.
                    self->waiting_ = true;
                    // A point inside the box, so that the move goes to a window of this thread,
                    // the only one whose hook waits for it.
                    POINT p {2, 2};
                    ::ClientToScreen(box->m_hWnd, &p);
                    ui::InjectMouseMove(p);
                } else {
                    ::PostThreadMessage(::GetCurrentThreadId(), kStep, 0, 0);
                }
            }
        }
        // Returns without calling the next hook: the step message is used up here.
        return 0;
    }
    std::deque<Step> steps_;
    HHOOK hook_ = nullptr;
    ModalScript* previous_ = nullptr;
    bool waiting_ = false;
    // Belongs to the step at the front of the deque.
    std::chrono::steady_clock::time_point deadline_;
};

// A step that presses a key in the box.
ModalScript::Step Key(UINT vk)
{
    // The step is done as soon as the press is injected and does not wait for its effect. The
    // tests put it last, because the key is expected to end the box and no later step would find
    // one.
    return [vk](CVSMessageBox&) {
        ui::InjectKey(vk, true);
        ui::InjectKey(vk, false);
        return true;
    };
}

class MessageBoxTest : public ::testing::Test {
public:
    // Measured text widths and the reference picture both depend on the font, so the suite takes
    // its fonts from one fixed directory.
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        // The look is set through free functions and not per box, so it would carry over from one
        // test to the next; it is reset both here and in TearDown.
        ResetSkinStore();
        parent = Frame(0, 0, 800, 600);
        // The 80 by 24 size returns in the expected values below: 24 in the height of the
        // one-button box, 80 in the gaps of the three-button row.
        SolidList(buttons, 80, 24,
            {RGB(40, 90, 160), RGB(60, 120, 200), RGB(80, 150, 230), RGB(70, 130, 210), RGB(150, 150, 150)});
        SolidList(icons, 35, 35, {RGB(230, 170, 0), RGB(30, 120, 220), RGB(40, 170, 90), RGB(210, 40, 40)});
        SetMessageBoxButtonImages(
            &buttons, &buttons, &buttons, &buttons, &buttons, &buttons, &buttons, &buttons, &buttons);
        // A button space of 76 makes a three-button row 400 pixels wide.
        SetMessageBoxMetrics(600, 12, 12, 76, 0, 4, 4, 0, 0);
        SetMessageBoxLook(nullptr, nullptr, nullptr, &icons, nullptr, nullptr, 0, 0, 0, 0, "DejaVu Sans", 8, true,
            false, "DejaVu Sans", 8, false, false, 0xFFFFFF, 0);
    }
    void TearDown() override
    {
        ::DestroyWindow(parent);
        driver.Pump();
        ResetSkinStore();
    }
    // Runs a box with the steps; answers its result.
    INT_PTR Run(const char* text, const char* caption, UINT type, std::deque<ModalScript::Step> steps)
    {
        // Made before the call that blocks. By the time that call returns, the steps have run
        // inside it, and the two checks tell a completed script from one that timed out or was cut
        // short by a box that ended early.
        ModalScript script(std::move(steps));
        const INT_PTR result = VSMessageBoxHwnd(parent, text, caption, type);
        EXPECT_FALSE(script.timedOut);
        EXPECT_TRUE(script.Finished());
        return result;
    }

    ui::testing::Driver driver;
    HWND parent = nullptr;
    // Handed to the look by address; as members they outlive every box of a test and the reset in
    // TearDown.
    CImageList buttons, icons;
};

TEST_F(MessageBoxTest, LayoutAndKeysFollowTheTypeAndTheText)
{
    const std::string longLine(400, 'w');
    std::string longWords;
    for (int i = 0; i < 60; ++i)
        longWords += "word ";
    // One box per row: check runs while the box is open, then endKey is pressed, and result is
    // what the call must return.
    struct Case {
        const char* name;
        std::string text;
        std::string caption;
        UINT type;
        std::function<void(CVSMessageBox&)> check;
        UINT endKey;
        INT_PTR result;
    };
    const std::vector<Case> cases = {
        {"a long line wraps and grows in height", longWords, "Notice", MB_OK,
            [](CVSMessageBox& box) {
                const RECT& t = box.TextRect();
                EXPECT_LE(t.right - t.left, 600);
                EXPECT_GT(t.bottom - t.top, 30) << "several lines";
                const SIZE w = box.WindowSize();
                // The window ends where the text and the right inset end, so it is the wrapped
                // text, not the 600-pixel limit itself, that decides the width.
                EXPECT_EQ(w.cx, t.right + box.GetClientInsetRight());
                EXPECT_LE(w.cx, 600 + 2 * box.GetClientInsetLeft());
                // From top to bottom: inset, text, a space of 12, a button 24 high, inset.
                EXPECT_EQ(w.cy, box.GetClientInsetTop() + (t.bottom - t.top) + 12 + 24 + box.GetClientInsetBottom());
            },
            VK_RETURN, IDOK},
        {"a long caption sets the width", "Hi", std::string(90, 'C'), MB_OK,
            [](CVSMessageBox& box) {
                // The expected width is measured with the box's own caption font, so it holds for
                // whatever size that font has.
                CClientDC dc(&box);
                HGDIOBJ old = ::SelectObject(dc.m_hDC, box.CaptionFont());
                SIZE extent;
                ::GetTextExtentPoint32(dc.m_hDC, std::string(90, 'C').c_str(), 90, &extent);
                ::SelectObject(dc.m_hDC, old);
                EXPECT_EQ(box.WindowSize().cx, extent.cx + 8);
                RECT r;
                // Compares the real window too, as WindowSize is only what the box reports about
                // itself.
                box.GetWindowRect(&r);
                EXPECT_EQ(r.right - r.left, extent.cx + 8);
            },
            VK_ESCAPE, IDCANCEL},
        {"yes/no has no close box and Escape gives Cancel", "Proceed?", "Question", MB_YESNO | MB_ICONQUESTION,
            [](CVSMessageBox& box) {
                EXPECT_FALSE(box.CloseButton().IsWindowEnabled());
                EXPECT_EQ(box.Button(0).GetDlgCtrlID(), IDYES);
                EXPECT_EQ(box.Button(1).GetDlgCtrlID(), IDNO);
                // A button the type does not use has no window, which shows that this box has
                // exactly two.
                EXPECT_EQ(box.Button(2).m_hWnd, nullptr);
            },
            VK_ESCAPE, IDCANCEL},
        {"abort/retry/ignore has no close box either", "Failed", "Error", MB_ABORTRETRYIGNORE,
            [](CVSMessageBox& box) { EXPECT_FALSE(box.CloseButton().IsWindowEnabled()); }, VK_RETURN, IDABORT},
        {"three buttons of 80 in 400 pixels leave gaps of 40", "Short", "Three", MB_YESNOCANCEL,
            [](CVSMessageBox& box) {
                // Three buttons of 80 and two spaces of 76 make 392, and 8 more, as in the caption
                // case, give 400. The gaps below hold only for this width, hence the assertion.
                ASSERT_EQ(box.WindowSize().cx, 400) << "width from the button row of this case";
                // 400 less 240 for the buttons leaves 160, shared by four gaps of 40. The left
                // edges are thus 40, 160 and 280, each 80 + 40 further on.
                int expectedLeft = 40;
                for (int i = 0; i < 3; ++i) {
                    RECT r;
                    box.Button(i).GetWindowRect(&r);
                    box.ScreenToClient(&r);
                    EXPECT_EQ(r.left, expectedLeft) << "button " << i;
                    EXPECT_EQ(r.right - r.left, 80);
                    EXPECT_EQ(r.bottom, box.WindowSize().cy - box.GetClientInsetBottom());
                    expectedLeft += 120;
                }
            },
            VK_RETURN, IDYES},
        {"two lines beside a 35-pixel icon start lower by half the difference", "First line\nSecond line", "Two",
            MB_OK | MB_ICONINFORMATION,
            [](CVSMessageBox& box) {
                const RECT& icon = box.IconRect();
                const RECT& text = box.TextRect();
                EXPECT_EQ(icon.bottom - icon.top, 35);
                EXPECT_EQ(text.left, icon.right + 12);
                const int h = text.bottom - text.top;
                // The offset checked next is for text shorter than the icon. With a height of 26,
                // for instance, it would be (35 - 26) / 2 = 4, rounded down.
                ASSERT_LT(h, 35);
                // The text rectangle itself stays at the top; the shift shows only in TextTop.
                EXPECT_EQ(box.TextTop(), text.top + (35 - h) / 2);
            },
            VK_RETURN, IDOK},
        {"no icon bits leave no icon room", "Plain", "Plain", MB_OKCANCEL,
            [](CVSMessageBox& box) {
                EXPECT_TRUE(::IsRectEmpty(&box.IconRect()));
                EXPECT_EQ(box.TextRect().left, box.GetClientInsetLeft());
            },
            VK_ESCAPE, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::function<void(CVSMessageBox&)> check = c.check;
        const INT_PTR result = Run(c.text.c_str(), c.caption.c_str(), c.type,
            {[check](CVSMessageBox& box) {
                 // A failed ASSERT inside check leaves only check, so this step still reports done
                 // and the key still ends the box.
                 check(box);
                 return true;
             },
                Key(c.endKey)});
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(MessageBoxTest, DefaultButtonFlagsMoveTheFocusAndEveryButtonEndsWithItsId)
{
    struct Case {
        UINT type;
        int focused;
    };
    const Case cases[]
        = {{MB_YESNOCANCEL, IDYES}, {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO}, {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
            {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE}, {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Lives outside the step so that the last focus seen can still be compared after a
        // timeout.
        int asked = 0;
        const INT_PTR result = Run("Choose", "Default", c.type,
            {[&](CVSMessageBox& box) {
                 // The reply carries two things: the id of the focused button in the low word and
                 // a fixed mark in the high word.
                 asked = static_cast<int>(box.SendMessage(WM_USER) & 0xFFFF);
                 EXPECT_EQ(box.SendMessage(WM_USER) & 0xFFFF0000, CVSMessageBox::kFocusMark);
                 // False makes the script try again, so the focus may settle late; Space is
                 // pressed only once it is on the expected button.
                 return asked == c.focused;
             },
                Key(VK_SPACE)});
        EXPECT_EQ(asked, c.focused);
        EXPECT_EQ(result, c.focused) << "Space presses the focused button";
    }
    // A click on each button of the try/continue set answers its id.
    const int ids[] = {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    for (int i = 0; i < 3; ++i) {
        const INT_PTR result = Run("Click", "Buttons", MB_CANCELTRYCONTINUE, {[&](CVSMessageBox& box) {
            RECT r;
            box.Button(i).GetWindowRect(&r);
            // The centre in screen coordinates, which is what the injected input takes.
            const POINT p {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ui::InjectMouseMove(p);
            ui::InjectMouseButton(WM_LBUTTONDOWN, p);
            ui::InjectMouseButton(WM_LBUTTONUP, p);
            return true;
        }});
        EXPECT_EQ(result, ids[i]);
    }
}

TEST_F(MessageBoxTest, TwoThreadsGetOneBoxAfterTheOther)
{
    // The first box holds the lock until the second thread is known to wait for it.
    std::atomic<bool> otherStarted {false}, otherDone {false};
    // Only the first box is counted in openBoxes; the second adds itself as + 1. Overlapping boxes
    // would give 1 + 1 = 2, boxes in turn give 0 + 1 = 1.
    std::atomic<int> openBoxes {0}, mostOpen {0};
    INT_PTR otherResult = 0;
    std::thread other;
    const INT_PTR first = Run("First", "One", MB_OK,
        {[&](CVSMessageBox&) {
             ++openBoxes;
             // Started from inside the first box's loop, so the first box is certain to be open
             // when the second is asked for.
             other = std::thread([&] {
                 otherStarted = true;
                 // This thread needs a script of its own, because hook, queue and current script
                 // all belong to one thread.
                 ModalScript script({[&](CVSMessageBox&) {
                                         mostOpen = std::max(mostOpen.load(), openBoxes + 1);
                                         return true;
                                     },
                     [](CVSMessageBox& box) {
                         box.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
                         return true;
                     }});
                 HWND none = nullptr;
                 otherResult = VSMessageBoxHwnd(none, "Second", "Two", MB_OK);
                 otherDone = true;
             });
             return true;
         },
            [&](CVSMessageBox&) {
                // The second thread must be blocked on the lock while this box is open.
                if (!otherStarted)
                    return false;
                EXPECT_FALSE(otherDone.load());
                return true;
            },
            [&](CVSMessageBox& box) {
                // Lowered before the message that closes this box: the second box may open as soon
                // as this one ends and must then read 0.
                --openBoxes;
                box.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
                return true;
            }});
    // The second box's activation talks to this thread's windows: keep handling them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!otherDone && std::chrono::steady_clock::now() < deadline) {
        driver.Pump();
        std::this_thread::yield();
    }
    EXPECT_TRUE(otherDone.load());
    // otherResult is a plain variable written by the other thread, so it is read only after the
    // join.
    other.join();
    EXPECT_EQ(first, IDOK);
    EXPECT_EQ(otherResult, IDOK);
    EXPECT_EQ(mostOpen.load(), 1) << "the second box opened only after the first closed";
}

TEST_F(MessageBoxTest, YesNoCancelWithIconMatchesItsReference)
{
    // A complete look: background, caption bar, borders and captioned template buttons.
    CBitmap background;
    {
        HDC screen = ::GetDC(nullptr);
        HDC dc = ::CreateCompatibleDC(screen);
        // Made compatible with the screen and not with dc: a new memory DC holds a monochrome
        // bitmap, and the fill would lose its colour.
        HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 64, 64);
        HGDIOBJ old = ::SelectObject(dc, bitmap);
        FillSolidRectDC(dc, RECT {0, 0, 64, 64}, RGB(236, 240, 246));
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
        ::ReleaseDC(nullptr, screen);
        // From here background owns the bitmap; it had to be selected out of the DC first.
        background.Attach(bitmap);
    }
    CImageList header, bounds, faces;
    SolidList(header, 8, 22, {RGB(30, 70, 130), RGB(40, 90, 160), RGB(30, 70, 130)});
    SolidList(bounds, 3, 3, std::vector<COLORREF>(8, RGB(30, 70, 130)));
    SolidList(faces, 80, 24,
        {RGB(200, 214, 234), RGB(170, 190, 220), RGB(215, 228, 245), RGB(200, 214, 234), RGB(190, 190, 190)});
    // Replaces the plain look from SetUp, as the metrics below replace the wide button space of 76
    // with 12.
    SetMessageBoxLook(&bounds, nullptr, &header, &icons, &background, nullptr, 0, 0, 0, 0, "DejaVu Sans", 9, true,
        false, "DejaVu Sans", 9, false, false, RGB(255, 255, 255), RGB(20, 30, 50));
    SetMessageBoxTemplate(&faces, 0);
    SetMessageBoxMetrics(600, 12, 12, 12, 0, 4, 4, 0, 0);
    ui::Image shot;
    const INT_PTR result = Run("The file has changed.\nSave the changes before closing?", "Unsaved changes",
        MB_YESNOCANCEL | MB_ICONQUESTION,
        {[&](CVSMessageBox& box) {
             ::RedrawWindow(box.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
             // The redraw just before is carried out at once, so the capture shows a fully painted
             // box. It has to happen in a step, as the window is gone when Run returns.
             EXPECT_TRUE(ui::CaptureWindow(box.m_hWnd, &shot));
             return true;
         },
            Key(VK_ESCAPE)});
    EXPECT_EQ(result, IDCANCEL);
    // Stays 0 if the capturing step never ran, and there is then nothing to compare.
    ASSERT_GT(shot.width, 0);
    const std::string reference = std::string(KORVELAV_CONTROLS_TEST_DIR) + "/reference/message_box_yes_no_cancel.png";
    EXPECT_TRUE(ui::testing::MatchesReference(shot, reference, ui::testing::Channels::Colour));
}

}  // namespace
