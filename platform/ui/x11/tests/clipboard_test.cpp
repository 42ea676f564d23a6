// The CLIPBOARD selection against Debian's xclip and against an owner of the test's own that
// answers badly, under a private Xvfb.
#include "platform/ui/x11/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/testkit.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11/session.h"
#include "platform/ui/x11/testing/client.h"
#include "platform/ui/x11/testing/xvfb.h"

namespace {

using korvelav::testing::Eventually;
using ui::x11::Display;
using ui::x11::SelectionClipboard;

// xclip on the test's display. Run() waits for it to end and returns what it printed; Start()
// leaves it serving in the foreground until the object goes.
class Xclip {
public:
    Xclip(const std::string& display, std::vector<std::string> args) : display_(display), args_(std::move(args)) { }
    ~Xclip() { Stop(); }

    bool Start(const std::string& input)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);  // its progress lines
            ::dup2(null, 2);
            ::setenv("DISPLAY", display_.c_str(), 1);
            std::vector<char*> argv;
            std::string name = "xclip";
            argv.push_back(name.data());
            for (auto& a : args_)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp("xclip", argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        out_ = out[0];
        for (std::size_t done = 0; done < input.size();) {
            const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
            if (n <= 0 && errno != EINTR)
                break;
            done += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        ::close(in[1]);
        return pid_ > 0;
    }

    // Waits for the end and gives its output; false when it failed or took too long.
    bool Run(std::string* output)
    {
        if (!Start(""))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        char buffer[65536];
        for (;;) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p {out_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            output->append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    void Stop()
    {
        if (out_ >= 0)
            ::close(out_);
        out_ = -1;
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
        pid_ = -1;
    }

private:
    std::string display_;
    std::vector<std::string> args_;
    pid_t pid_ = -1;
    int out_ = -1;
};

HGLOBAL Block(const std::string& bytes)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

// What the clipboard hands out for a format, "<none>" when nothing.
std::string Read(UINT format)
{
    if (!OpenClipboard(nullptr))
        return "<not open>";
    std::string out = "<none>";
    if (HANDLE h = GetClipboardData(format)) {
        const char* p = static_cast<const char*>(GlobalLock(h));
        out.assign(p, GlobalSize(h));
        GlobalUnlock(h);
        if (format == CF_TEXT && !out.empty())
            out.pop_back();  // the ending zero
    }
    CloseClipboard();
    return out;
}

void Copy(HWND owner, const std::vector<std::pair<UINT, std::string>>& formats)
{
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    for (const auto& [format, bytes] : formats)
        SetClipboardData(format, Block(format == CF_TEXT ? bytes + '\0' : bytes));
    CloseClipboard();
}

class DesktopClipboard : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new ui::x11::testing::Xvfb(); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override { Use(SelectionClipboard::Limits {}); }
    void TearDown() override
    {
        ui::SetClipboardBackend(nullptr);
        clipboard_.reset();
        Copy(nullptr, {});  // nothing left for the next test
    }
    void Use(SelectionClipboard::Limits limits)
    {
        ui::SetClipboardBackend(nullptr);
        clipboard_.reset();
        std::string error;
        display_ = Display::Connect(server_->Name().c_str(), &error);
        ASSERT_NE(display_, nullptr) << error;
        clipboard_ = std::make_unique<SelectionClipboard>(display_, limits);
        ui::SetClipboardBackend(clipboard_.get());
    }
    std::string XclipOut(const std::string& target)
    {
        std::string out;
        Xclip x(server_->Name(), {"-selection", "clipboard", "-o", "-t", target});
        EXPECT_TRUE(x.Run(&out)) << "xclip -o -t " << target;
        return out;
    }

    static ui::x11::testing::Xvfb* server_;
    std::shared_ptr<Display> display_;
    std::unique_ptr<SelectionClipboard> clipboard_;
    const UINT rtf_ = RegisterClipboardFormat("Rich Text Format");
};
ui::x11::testing::Xvfb* DesktopClipboard::server_ = nullptr;

TEST_F(DesktopClipboard, WhatTheProgramCopiesReadsBackThroughXclip)
{
    Copy(nullptr,
        {{CF_TEXT,
             "Gr\xC3\xBC\xC3\x9F"
             "e \xE2\x82\xAC"},
            {rtf_, "{\\rtf1 bold}"}});
    struct Case {
        const char* target;
        std::string expected;
    } cases[] = {
        {"UTF8_STRING",
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xAC"},
        {"text/plain;charset=utf-8",
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xAC"},
        {"STRING",
            "Gr\xFC\xDF"
            "e ?"},  // Latin-1, the euro sign has no place in it
        {"text/rtf", "{\\rtf1 bold}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XclipOut(c.target), c.expected) << c.target;
    const std::string targets = XclipOut("TARGETS");
    for (const char* t : {"TARGETS", "UTF8_STRING", "STRING", "TEXT", "text/rtf"})
        EXPECT_NE(targets.find(t), std::string::npos) << t << " in " << targets;

    // Text alone offers no rich text.
    Copy(nullptr, {{CF_TEXT, "plain"}});
    EXPECT_EQ(XclipOut("TARGETS").find("text/rtf"), std::string::npos);
}

// A program's start-up: with $DISPLAY set the desktop comes up with the CLIPBOARD selection
// behind the clipboard functions; without it, and after the stop, the layer is headless.
class DesktopSession : public DesktopClipboard {
protected:
    void SetUp() override { }
    void TearDown() override
    {
        ui::x11::StopDesktopSession();
        Copy(nullptr, {});
    }
};

TEST_F(DesktopSession, StartsOnTheDisplayWithItsClipboardAndIsHeadlessWithoutOne)
{
    std::string error = "unset";
    ::unsetenv("DISPLAY");
    EXPECT_FALSE(ui::x11::StartDesktopSession(&error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(Display::Current(), nullptr);

    ::setenv("DISPLAY", server_->Name().c_str(), 1);
    ASSERT_TRUE(ui::x11::StartDesktopSession(&error)) << error;
    ::unsetenv("DISPLAY");
    EXPECT_NE(Display::Current(), nullptr);
    Copy(nullptr, {{CF_TEXT, "from the session"}});
    EXPECT_EQ(XclipOut("UTF8_STRING"), "from the session");

    ui::x11::StopDesktopSession();
    EXPECT_EQ(Display::Current(), nullptr);
    Copy(nullptr, {{CF_TEXT, "in the process"}});
    EXPECT_EQ(Read(CF_TEXT), "in the process");
}

TEST_F(DesktopClipboard, TextSetWithXclipPastesIntoAnEditAndTakesTheClipboardFromTheProgram)
{
    HWND edit = CreateWindowEx(
        0, "Edit", "", WS_POPUP | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 200, 24, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    SetWindowText(edit, "mine");
    SendMessage(edit, EM_SETSEL, 0, -1);
    SendMessage(edit, WM_COPY, 0, 0);
    EXPECT_EQ(GetClipboardOwner(), edit);

    Xclip serving(server_->Name(), {"-selection", "clipboard", "-i", "-quiet"});
    ASSERT_TRUE(serving.Start("from xclip \xE2\x9C\x93"));
    EXPECT_TRUE(Eventually([] { return GetClipboardOwner() == nullptr; })) << "xclip took the selection";
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(rtf_));
    SetWindowText(edit, "");
    SendMessage(edit, WM_PASTE, 0, 0);
    char text[64] = {};
    GetWindowText(edit, text, sizeof text);
    EXPECT_STREQ(text, "from xclip \xE2\x9C\x93");
    serving.Stop();

    Xclip rich(server_->Name(), {"-selection", "clipboard", "-i", "-quiet", "-t", "text/rtf"});
    ASSERT_TRUE(rich.Start("{\\rtf1 from xclip}"));
    EXPECT_TRUE(Eventually([&] { return Read(rtf_) == "{\\rtf1 from xclip}"; }));
    EXPECT_EQ(Read(CF_TEXT), "<none>");
    DestroyWindow(edit);
}

TEST_F(DesktopClipboard, TenMegabytesGoBothWaysInSteps)
{
    std::string big;
    big.reserve(10u << 20);
    for (int line = 0; big.size() < (10u << 20); ++line)
        big += "line " + std::to_string(line) + " of the large copy\n";
    big.resize(10u << 20);
    Copy(nullptr, {{CF_TEXT, big}});
    const std::string out = XclipOut("UTF8_STRING");
    EXPECT_EQ(out.size(), big.size());
    EXPECT_TRUE(out == big) << "the copy reads back unchanged";

    std::string back = big;
    back[0] = 'L';
    Xclip serving(server_->Name(), {"-selection", "clipboard", "-i", "-quiet"});
    ASSERT_TRUE(serving.Start(back));
    // The process held the old text until xclip took the selection.
    std::string pasted;
    EXPECT_TRUE(Eventually([&] {
        pasted = Read(CF_TEXT);
        return !pasted.empty() && pasted[0] == 'L';
    }));
    EXPECT_EQ(pasted.size(), back.size());
    EXPECT_TRUE(pasted == back) << "the paste arrives unchanged";
}

// An owner of the test's own, on its own connection, answering every request with `answer`.
class Owner {
public:
    using Answer = std::function<void(xcb_connection_t*, const xcb_selection_request_event_t&)>;
    Owner(const std::string& display, Answer answer) : client_(display), answer_(std::move(answer))
    {
        xcb_connection_t* c = client_.Connection();
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(
            c, 0, window, client_.Root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(c, window, client_.Atom("CLIPBOARD"), XCB_CURRENT_TIME);
        client_.Sync();
        client_.Start([this](const xcb_generic_event_t* e) {
            const int type = e->response_type & 0x7F;
            if (type == XCB_SELECTION_REQUEST)
                answer_(client_.Connection(), *reinterpret_cast<const xcb_selection_request_event_t*>(e));
            else if (type == XCB_PROPERTY_NOTIFY && onDelete
                && reinterpret_cast<const xcb_property_notify_event_t*>(e)->state == XCB_PROPERTY_DELETE)
                onDelete(client_.Connection(), *reinterpret_cast<const xcb_property_notify_event_t*>(e));
        });
    }
    ~Owner() { client_.Stop(); }
    static void Notify(xcb_connection_t* c, const xcb_selection_request_event_t& r, xcb_atom_t property)
    {
        xcb_selection_notify_event_t n {};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.requestor = r.requestor;
        n.selection = r.selection;
        n.target = r.target;
        n.property = property;
        xcb_send_event(c, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
        xcb_flush(c);
    }
    // Called for each property the requestor deletes while an INCR step is due.
    std::function<void(xcb_connection_t*, const xcb_property_notify_event_t&)> onDelete;

private:
    ui::x11::testing::Client client_;
    Answer answer_;
};

TEST_F(DesktopClipboard, MalformedAnswersAreRefusedAndSizesAreNotTakenOnTrust)
{
    SelectionClipboard::Limits limits;
    limits.maxBytes = 64u << 10;
    limits.wait = std::chrono::milliseconds(500);
    Use(limits);
    const std::string name = server_->Name();
    using Answer = Owner::Answer;
    const auto write = [](xcb_connection_t* c, const xcb_selection_request_event_t& r, xcb_atom_t type,
                           std::uint8_t format, const std::string& data) {
        const std::uint32_t units = static_cast<std::uint32_t>(data.size() / (format / 8));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, r.property, type, format, units, data.data());
    };
    struct Case {
        const char* what;
        Answer answer;
        bool incrFlood = false;
    };
    const Case cases[] = {
        {"text in 32-bit items",
            [&](xcb_connection_t* c, const xcb_selection_request_event_t& r) {
                write(c, r, r.target, 32, "abcdefgh");
                Owner::Notify(c, r, r.property);
            }},
        {"a type that is no text",
            [&](xcb_connection_t* c, const xcb_selection_request_event_t& r) {
                write(c, r, XCB_ATOM_INTEGER, 8, "12345678");
                Owner::Notify(c, r, r.property);
            }},
        {"no answer at all", [](xcb_connection_t*, const xcb_selection_request_event_t&) {}},
        {"an answer that names no data",
            [](xcb_connection_t* c, const xcb_selection_request_event_t& r) { Owner::Notify(c, r, r.property); }},
        {"more than the limit in one property",
            [&](xcb_connection_t* c, const xcb_selection_request_event_t& r) {
                write(c, r, r.target, 8, std::string(100u << 10, 'x'));
                Owner::Notify(c, r, r.property);
            }},
        {"INCR steps that never end",
            [&](xcb_connection_t* c, const xcb_selection_request_event_t& r) {
                const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, r.requestor, XCB_CW_EVENT_MASK, &mask);
                const std::uint32_t announced = 16;  // a small size it does not keep to
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, r.property,
                    xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 4, "INCR"), nullptr)->atom, 32, 1, &announced);
                Owner::Notify(c, r, r.property);
            },
            true},
    };
    for (const auto& c : cases) {
        Owner owner(name, c.answer);
        if (c.incrFlood)
            owner.onDelete = [&](xcb_connection_t* conn, const xcb_property_notify_event_t& e) {
                const std::string step(16u << 10, 'y');
                xcb_change_property(conn, XCB_PROP_MODE_REPLACE, e.window, e.atom, XCB_ATOM_STRING, 8,
                    static_cast<std::uint32_t>(step.size()), step.data());
                xcb_flush(conn);
            };
        EXPECT_TRUE(Eventually([] { return GetClipboardOwner() == nullptr; }));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Read(CF_TEXT), "<none>") << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.what << " ends in time";
    }

    // A sound answer after all of these still arrives (with the usual wait, so that a busy
    // machine does not decide the case).
    Use(SelectionClipboard::Limits {});
    Owner good(name, [&](xcb_connection_t* c, const xcb_selection_request_event_t& r) {
        write(c, r, r.target, 8, "fine");
        Owner::Notify(c, r, r.property);
    });
    EXPECT_EQ(Read(CF_TEXT), "fine");
}

}  // namespace
