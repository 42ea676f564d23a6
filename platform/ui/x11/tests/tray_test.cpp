// The system tray over XEmbed under a private Xvfb, with a small tray host of the test's own
// that owns the tray selection, takes dock requests and embeds the icon windows.
#include "platform/ui/x11/tray.h"

#include <poll.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/testkit.h"
#include "platform/ui/gdi.h"
#include "platform/ui/driver.h"
#include "platform/ui/tests/ui_testkit.h"
#include "platform/ui/x11/testing/client.h"
#include "platform/ui/x11/testing/xvfb.h"

namespace {

using korvelav::testing::Eventually;
using ui::x11::Display;
using ui::x11::XEmbedTray;

constexpr UINT kNotify = WM_APP + 9;
constexpr UINT kId = 77;

// A tray manager: owns _NET_SYSTEM_TRAY_S0, announces itself, and embeds what asks to dock
// into a row of 24 x 24 places in its own window at the screen's top-left corner.
class TrayHost {
public:
    // `announce` false: the host takes the selection but neither announces itself nor reads its
    // events until Announce() and Listen() are called.
    explicit TrayHost(const std::string& display, bool announce = true) : client_(display)
    {
        c_ = client_.Connection();
        root_ = client_.Root();
        selection_ = client_.Atom("_NET_SYSTEM_TRAY_S0");
        opcode_ = client_.Atom("_NET_SYSTEM_TRAY_OPCODE");
        xembed_ = client_.Atom("_XEMBED");
        manager_ = client_.Atom("MANAGER");
        window_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {client_.Screen()->white_pixel, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 240, 24, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_, window_);
        xcb_set_selection_owner(c_, window_, selection_, XCB_CURRENT_TIME);
        client_.Sync();
        if (announce) {
            Announce();
            Listen();
        }
    }
    void Announce()
    {
        xcb_client_message_event_t m {};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = root_;
        m.type = manager_;
        m.data.data32[1] = selection_;
        m.data.data32[2] = window_;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&m));
        xcb_flush(c_);
    }
    // Takes the dock requests (opcode 0); other opcodes only count, in order, as Marks().
    void Listen()
    {
        client_.Start([this](const xcb_generic_event_t* e) {
            if ((e->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
                return;
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
            if (m->type == opcode_ && m->data.data32[1] == 0)
                Embed(m->data.data32[2]);
            else if (m->type == opcode_)
                ++marks_;
        });
    }
    xcb_window_t Window() const { return window_; }
    int Marks() const { return marks_; }
    ~TrayHost() { client_.Stop(); }

    std::vector<xcb_window_t> Docked()
    {
        std::lock_guard lock(mutex_);
        return docked_;
    }
    // The pixel at (x, y) of a docked window as 0xRRGGBB.
    std::uint32_t Pixel(xcb_window_t w, int x, int y)
    {
        xcb_get_image_reply_t* r = xcb_get_image_reply(c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                1, 1, ~0u),
            nullptr);
        std::uint32_t p = 0xFFFFFFFF;
        if (r && xcb_get_image_data_length(r) >= 4)
            std::memcpy(&p, xcb_get_image_data(r), 4);
        std::free(r);
        return p == 0xFFFFFFFF ? p : (p & 0xFFFFFF);
    }
    // A click through XTEST in the middle of a docked window.
    void Click(xcb_window_t w, std::uint8_t button, int times = 1)
    {
        xcb_translate_coordinates_reply_t* at
            = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 12, 12), nullptr);
        ASSERT_NE(at, nullptr);
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, at->dst_x, at->dst_y, 0);
        std::free(at);
        for (int i = 0; i < times; ++i) {
            xcb_test_fake_input(c_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        xcb_flush(c_);
    }

private:
    void Embed(xcb_window_t icon)
    {
        std::lock_guard lock(mutex_);
        const std::int16_t x = static_cast<std::int16_t>(24 * docked_.size());
        xcb_reparent_window(c_, icon, window_, x, 0);
        const std::uint32_t size[] = {24, 24};
        xcb_configure_window(c_, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_client_message_event_t m {};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = icon;
        m.type = xembed_;
        m.data.data32[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
        m.data.data32[3] = window_;
        xcb_send_event(c_, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(c_);
        docked_.push_back(icon);
    }

    ui::x11::testing::Client client_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE, window_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_NONE, opcode_ = XCB_NONE, xembed_ = XCB_NONE, manager_ = XCB_NONE;
    std::atomic<int> marks_ {0};
    std::mutex mutex_;
    std::vector<xcb_window_t> docked_;
};

// The program's side: a hidden window that owns the icon, keeps its notify messages and adds
// the icon again when "TaskbarCreated" arrives.
std::vector<LPARAM>* gReceived = nullptr;
HICON gIcon = nullptr;
int gAnnounced = 0;  // "TaskbarCreated" messages seen

NOTIFYICONDATA Data(HWND hwnd, UINT flags)
{
    NOTIFYICONDATA d;
    d.hWnd = hwnd;
    d.uID = kId;
    d.uFlags = flags;
    d.uCallbackMessage = kNotify;
    d.hIcon = gIcon;
    std::strncpy(d.szTip, "KorvelAV", sizeof d.szTip - 1);
    return d;
}

LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    static const UINT created = RegisterWindowMessage("TaskbarCreated");
    if (msg == kNotify && wParam == kId && gReceived && lParam != WM_MOUSEMOVE)
        gReceived->push_back(lParam);
    if (msg == created) {
        // The first announcement is the host's start, before the program has an icon.
        if (gAnnounced++ > 0) {
            NOTIFYICONDATA d = Data(hwnd, NIF_MESSAGE | NIF_ICON | NIF_TIP);
            Shell_NotifyIcon(NIM_ADD, &d);
        }
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A 16 x 16 icon in one colour.
HICON SolidIcon(std::uint32_t bgrx)
{
    std::vector<std::uint32_t> colour(16 * 16, bgrx);
    std::vector<std::uint8_t> mask(16 * 2, 0);  // opaque everywhere
    ICONINFO info;
    info.hbmColor = CreateBitmap(16, 16, 1, 32, colour.data());
    info.hbmMask = CreateBitmap(16, 16, 1, 1, mask.data());
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return icon;
}

class DesktopTray : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        display_ = Display::Connect(server_.Name().c_str(), &error);
        ASSERT_NE(display_, nullptr) << error;
        tray_ = std::make_unique<XEmbedTray>(display_);
        Platform::Shell::SetTrayHost(tray_.get());
        WNDCLASSEX wc;
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = "TrayTestOwner";
        RegisterClassEx(&wc);
        owner_ = CreateWindowEx(0, "TrayTestOwner", "owner", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        gIcon = SolidIcon(0x00FF0000);
        gReceived = &received_;
        gAnnounced = 0;
    }
    // A host that has started and been seen by the tray.
    std::unique_ptr<TrayHost> StartHost()
    {
        const int before = gAnnounced;
        auto host = std::make_unique<TrayHost>(server_.Name());
        EXPECT_TRUE(Pump([&] { return gAnnounced > before; })) << "the tray sees the new host";
        return host;
    }
    void TearDown() override
    {
        gReceived = nullptr;
        NOTIFYICONDATA d = Data(owner_, 0);
        Shell_NotifyIcon(NIM_DELETE, &d);
        DestroyWindow(owner_);
        Platform::Shell::SetTrayHost(nullptr);
        tray_.reset();
        DestroyIcon(gIcon);
    }
    bool Pump(const std::function<bool()>& done) { return uitest::PumpUntil(done); }
    bool Received(LPARAM code) { return std::find(received_.begin(), received_.end(), code) != received_.end(); }

    ui::x11::testing::Xvfb server_;
    std::shared_ptr<Display> display_;
    std::unique_ptr<XEmbedTray> tray_;
    HWND owner_ = nullptr;
    std::vector<LPARAM> received_;
};

TEST_F(DesktopTray, TheIconDocksShowsAndItsClicksBecomeTheNotifyMessage)
{
    auto started = StartHost();
    TrayHost& host = *started;
    NOTIFYICONDATA d = Data(owner_, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    ASSERT_TRUE(Eventually([&] { return host.Docked().size() == 1; })) << "the icon asks to dock";
    const xcb_window_t window = host.Docked()[0];
    EXPECT_EQ(window, tray_->IconWindow(owner_, kId));
    EXPECT_TRUE(Eventually([&] { return host.Pixel(window, 12, 12) == 0xFF0000u; }))
        << "the icon is drawn at the size the host gave it";
    EXPECT_EQ(host.Pixel(window, 23, 23), 0xFF0000u);

    struct Case {
        const char* what;
        std::uint8_t button;
        int clicks;
        std::vector<LPARAM> expected;
    } cases[] = {
        // In this order no case's first press follows a press of the same button.
        {"a left click", 1, 1, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"a right click", 3, 1, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
        {"a double click", 1, 2, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
    };
    for (const auto& c : cases) {
        received_.clear();
        host.Click(window, c.button, c.clicks);
        EXPECT_TRUE(Pump([&] { return received_.size() >= c.expected.size(); })) << c.what;
        EXPECT_EQ(received_, c.expected) << c.what;
    }
}

TEST_F(DesktopTray, ARestartedHostGetsTheIconAgainThroughTaskbarCreated)
{
    auto host = StartHost();
    NOTIFYICONDATA d = Data(owner_, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    ASSERT_TRUE(Eventually([&] { return host->Docked().size() == 1; }));
    const xcb_window_t first = host->Docked()[0];
    host.reset();
    host = std::make_unique<TrayHost>(server_.Name());
    ASSERT_TRUE(Pump([&] { return host->Docked().size() == 1; })) << "the program adds its icon again";
    const xcb_window_t second = host->Docked()[0];
    EXPECT_NE(second, first);
    EXPECT_EQ(second, tray_->IconWindow(owner_, kId));
    EXPECT_TRUE(Eventually([&] { return host->Pixel(second, 12, 12) == 0xFF0000u; }));
    received_.clear();
    host->Click(second, 3);
    EXPECT_TRUE(Pump([&] { return Received(WM_RBUTTONUP); }));
}

// A host whose announcement reaches the program only after the icon found it and asked to dock,
// and which has not embedded it yet: the icon stays as it is, and is docked once.
TEST_F(DesktopTray, ALateAnnouncementOfTheHostAnIconAskedDocksItOnce)
{
    gAnnounced = 1;  // every "TaskbarCreated" from here on has the program add its icon again
    TrayHost host(server_.Name(), false);
    NOTIFYICONDATA d = Data(owner_, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    const xcb_window_t asked = tray_->IconWindow(owner_, kId);
    ASSERT_NE(asked, static_cast<xcb_window_t>(XCB_NONE));

    // The tray's own filter sees the announcement before this later one does.
    const xcb_atom_t manager = display_->Atom("MANAGER");
    std::atomic<bool> heard {false};
    const int filter = display_->AddEventFilter([&](const xcb_generic_event_t* e) {
        if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE
            && reinterpret_cast<const xcb_client_message_event_t*>(e)->type == manager)
            heard = true;
        return false;
    });
    host.Announce();
    ASSERT_TRUE(Eventually([&] { return heard.load(); })) << "the announcement reaches the program";
    display_->RemoveEventFilter(filter);
    // A "TaskbarCreated" the announcement caused is handled now, before the host reads.
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);

    // A mark sent after everything the program sent so far: once the host has it, it has read
    // every dock request before it.
    xcb_connection_t* c = display_->Connection();
    xcb_client_message_event_t mark {};
    mark.response_type = XCB_CLIENT_MESSAGE;
    mark.format = 32;
    mark.window = host.Window();
    mark.type = display_->Atom("_NET_SYSTEM_TRAY_OPCODE");
    mark.data.data32[1] = 99;
    xcb_send_event(c, 0, host.Window(), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&mark));
    xcb_flush(c);
    host.Listen();
    ASSERT_TRUE(Eventually([&] { return host.Marks() == 1; }));
    EXPECT_EQ(host.Docked(), std::vector<xcb_window_t> {asked}) << "one dock, of the window that asked";
    EXPECT_EQ(tray_->IconWindow(owner_, kId), asked);
}

TEST_F(DesktopTray, ABalloonShowsByTheIconAndItsClickIsReported)
{
    auto started = StartHost();
    TrayHost& host = *started;
    NOTIFYICONDATA d = Data(owner_, NIF_MESSAGE | NIF_ICON);
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    ASSERT_TRUE(Eventually([&] { return host.Docked().size() == 1; }));
    d.uFlags = NIF_INFO;
    std::strncpy(d.szInfoTitle, "Threat found", sizeof d.szInfoTitle - 1);
    std::strncpy(d.szInfo, "A file was quarantined.", sizeof d.szInfo - 1);
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &d));
    EXPECT_TRUE(Pump([&] { return Received(NIN_BALLOONSHOW); }));
    HWND balloon = tray_->Balloon(owner_, kId);
    ASSERT_NE(balloon, nullptr);
    EXPECT_TRUE(IsWindowVisible(balloon));
    RECT r;
    GetWindowRect(balloon, &r);
    EXPECT_LE(r.top, 24 + 2) << "below an icon at the top of the screen";

    // A change of the tip alone shows no second balloon.
    d.uFlags = NIF_TIP;
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &d));
    EXPECT_EQ(tray_->Balloon(owner_, kId), balloon);

    const POINT centre {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ui::InjectMouseMove(centre);
    ui::InjectMouseButton(WM_LBUTTONDOWN, centre);
    ui::InjectMouseButton(WM_LBUTTONUP, centre);
    EXPECT_TRUE(Pump([&] { return Received(NIN_BALLOONUSERCLICK); }));
    EXPECT_FALSE(IsWindow(balloon));
}

}  // namespace
