// The program on an X desktop (a private Xvfb with openbox and a tray manager), driven by the
// mouse: its close button hides the main window and raises the notice that the program stays in
// the notification area, SIGTERM still ends it through its exit while the notice is up, and the
// tray menu's Exit asks the auto-restart question, whose answer ends the program and asks the
// auxiliary service for the delayed start. KORVELAV_SHOT_DIR names a folder that receives a
// picture of each dialog as the program shows it.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/AuxServiceRpc.h"
#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/ulmara/tests/program_run.h"
#include "platform/ui/screen.h"
#include "platform/ui/x11/testing/client.h"
#include "platform/ui/x11/testing/tray_manager.h"
#include "platform/ui/x11/testing/windowmanager.h"
#include "platform/ui/x11/testing/xtest.h"
#include "platform/ui/x11/testing/xvfb.h"

namespace {

using namespace std::chrono_literals;
using korvelav::testing::Eventually;
using ui::x11::testing::Client;
using ulmaratest::ProgramRun;

std::string Property(Client& client, xcb_window_t w, xcb_atom_t property)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(client.Connection(),
        xcb_get_property(client.Connection(), 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    std::string value;
    if (reply)
        value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
            static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return value;
}

bool Viewable(Client& client, xcb_window_t w)
{
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
        client.Connection(), xcb_get_window_attributes(client.Connection(), w), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
}

// The root's children and their children down to `depth`, depth first.
void Collect(Client& client, xcb_window_t parent, int depth, std::vector<xcb_window_t>& out)
{
    xcb_query_tree_reply_t* tree
        = xcb_query_tree_reply(client.Connection(), xcb_query_tree(client.Connection(), parent), nullptr);
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        out.push_back(children[i]);
        if (depth > 0)
            Collect(client, children[i], depth - 1, out);
    }
    std::free(tree);
}

// A viewable window of the program named `title` whose window type is `type`
// ("_NET_WM_WINDOW_TYPE_NORMAL", "_DIALOG", "_POPUP_MENU"; empty title: any), or none.
xcb_window_t FindShown(Client& client, const std::string& title, const std::string& type)
{
    std::vector<xcb_window_t> windows;
    Collect(client, client.Root(), 3, windows);
    const xcb_atom_t wanted = client.Atom(type);
    for (const xcb_window_t w : windows) {
        if (!title.empty() && Property(client, w, XCB_ATOM_WM_NAME) != title)
            continue;
        const std::string kind = Property(client, w, client.Atom("_NET_WM_WINDOW_TYPE"));
        if (kind.size() == sizeof(xcb_atom_t) && *reinterpret_cast<const xcb_atom_t*>(kind.data()) == wanted
            && Viewable(client, w))
            return w;
    }
    return XCB_NONE;
}

// A point of `w` on the screen.
std::pair<int, int> ScreenPoint(Client& client, xcb_window_t w, int x, int y)
{
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(client.Connection(),
        xcb_translate_coordinates(
            client.Connection(), w, client.Root(), static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)),
        nullptr);
    std::pair<int, int> point {-1, -1};
    if (at)
        point = {at->dst_x, at->dst_y};
    std::free(at);
    return point;
}

void ClickAt(ui::x11::testing::FakeInput& input, Client& client, xcb_window_t w, int x, int y)
{
    const auto [sx, sy] = ScreenPoint(client, w, x, y);
    ASSERT_GE(sx, 0);
    input.Click(sx, sy);
}

// The window's pixels as they stand on the screen (empty when it cannot be read).
ui::Image Pixels(Client& client, xcb_window_t w)
{
    ui::Image out;
    xcb_get_geometry_reply_t* g
        = xcb_get_geometry_reply(client.Connection(), xcb_get_geometry(client.Connection(), w), nullptr);
    if (!g)
        return out;
    const int width = g->width, height = g->height;
    std::free(g);
    xcb_get_image_reply_t* image = xcb_get_image_reply(client.Connection(),
        xcb_get_image(client.Connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, static_cast<std::uint16_t>(width),
            static_cast<std::uint16_t>(height), ~0u),
        nullptr);
    if (!image)
        return out;
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
    if (static_cast<std::size_t>(xcb_get_image_data_length(image)) >= 4u * static_cast<std::size_t>(width * height)) {
        out.width = width;
        out.height = height;
        for (int i = 0; i < width * height; ++i)
            out.pixels.push_back(0xFF000000u | data[i]);
    }
    std::free(image);
    return out;
}

// Whether a dialog shows its skin: its background inside the left margin is light, not black.
bool Painted(Client& client, xcb_window_t w)
{
    const ui::Image image = Pixels(client, w);
    if (image.width < 16 || image.height < 16)
        return false;
    const std::uint32_t p = image.At(8, image.height / 2);
    return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 128;
}

// Whether the window has the keyboard focus, as a dialog the window manager has activated does.
bool Focused(Client& client, xcb_window_t w)
{
    xcb_get_input_focus_reply_t* f
        = xcb_get_input_focus_reply(client.Connection(), xcb_get_input_focus(client.Connection()), nullptr);
    const bool focused = f && f->focus == w;
    std::free(f);
    return focused;
}

// With KORVELAV_SHOT_DIR set, the window's pixels as NAME.png there.
void Shot(Client& client, xcb_window_t w, const std::string& name)
{
    const char* dir = std::getenv("KORVELAV_SHOT_DIR");
    if (dir && *dir) {
        EXPECT_TRUE(ui::SavePng(Pixels(client, w), std::string(dir) + "/" + name + ".png"));
    }
}

// An auxiliary service that notes the delayed commands it is asked to run.
class RecordingAux : public KorvelAV::AuxServiceRpcNull {
public:
    bool RegisterConnection(const KorvelAV::RpcServers, const std::string&) override { return true; }
    void ExecuteDelayed(const std::string& cmdline, const std::int32_t period) override
    {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(cmdline, period);
    }
    std::vector<std::pair<std::string, std::int32_t>> Calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::int32_t>> calls_;
};

// The desktop, the program on it with its main window shown and its tray icon docked.
class UlmaraOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        aux_ = std::make_shared<RecordingAux>();
        auxServer_ = std::make_unique<KorvelAV::Contract::RpcServer>(KorvelAV::Gui::kAuxServicePipe,
            std::make_shared<KorvelAV::Contract::ContractProcessorFactory<KorvelAV::AuxServiceRpcProcessor,
                KorvelAV::AuxServiceRpcIf>>(aux_));
        auxServer_->Start();
        ulmara_ = std::make_unique<ProgramRun>(root_.path(), std::vector<std::string> {"/auto"}, ULMARA_PATH,
            server_.Name());
        ASSERT_TRUE(Eventually(
            [&] {
                main_ = FindShown(client_, "KorvelAV", "_NET_WM_WINDOW_TYPE_NORMAL");
                return main_ != XCB_NONE && Painted(client_, main_);
            },
            60s, 20ms))
            << ulmaratest::ReadLog(root_.path());
        ASSERT_TRUE(Eventually([&] { return Log().find("Start-up complete") != std::string::npos; }, 60s, 20ms));
        ASSERT_TRUE(Eventually([&] { return !tray_.Docked().empty(); }, 30s, 20ms)) << "the tray icon docks";
    }
    void TearDown() override
    {
        ulmara_.reset();
        auxServer_->Stop();
    }

    std::string Log() { return ulmaratest::ReadLog(root_.path()); }

    // Clicks the main window's close button and waits for the notice over the hidden window.
    xcb_window_t CloseToTheNotice()
    {
        // The close button's middle.
        ClickAt(input_, client_, main_, 614 + 9, 6 + 9);
        const bool hidden = Eventually([&] { return !Viewable(client_, main_); }, 30s, 20ms);
        EXPECT_TRUE(hidden) << "the window hides\n" << Log();
        xcb_window_t notice = XCB_NONE;
        EXPECT_TRUE(hidden && Eventually(
            [&] {
                notice = FindShown(client_, "KorvelAV", "_NET_WM_WINDOW_TYPE_DIALOG");
                return notice != XCB_NONE && Painted(client_, notice) && Focused(client_, notice);
            },
            30s, 20ms))
            << "the notice shows";
        return notice;
    }

    ui::x11::testing::Xvfb server_ {"1024x768x24"};
    ui::x11::testing::WindowManager manager_ {server_.Name()};
    ui::x11::testing::TrayManager tray_ {server_.Name()};
    korvelav::testing::TempRoot root_ {"ulx"};
    Client client_ {server_.Name()};
    ui::x11::testing::FakeInput input_ {server_.Name()};
    std::shared_ptr<RecordingAux> aux_;
    std::unique_ptr<KorvelAV::Contract::RpcServer> auxServer_;
    std::unique_ptr<ProgramRun> ulmara_;
    xcb_window_t main_ = XCB_NONE;
};

TEST_F(UlmaraOnTheDesktop, TheCloseButtonHidesTheMainWindowAndSigtermStillExitsUnderTheNotice)
{
    const xcb_window_t notice = CloseToTheNotice();
    ASSERT_NE(notice, XCB_NONE);
    ulmara_->Signal(SIGTERM);
    EXPECT_EQ(ulmara_->Wait(), 0);
    EXPECT_NE(Log().find("Application exited (0)"), std::string::npos);
    EXPECT_TRUE(aux_->Calls().empty()) << "the session's end asks nothing";
}

TEST_F(UlmaraOnTheDesktop, TheNoticeLeavesTheProgramInTheTrayAndExitAsksTheRestartQuestion)
{
    const xcb_window_t notice = CloseToTheNotice();
    ASSERT_NE(notice, XCB_NONE);
    Shot(client_, notice, "main_close");
    // The notice's Close button.
    ClickAt(input_, client_, notice, 156 + 48, 146 + 13);
    ASSERT_TRUE(Eventually([&] { return FindShown(client_, "", "_NET_WM_WINDOW_TYPE_DIALOG") == XCB_NONE; }, 30s, 20ms))
        << "the notice closes";
    EXPECT_FALSE(Viewable(client_, main_)) << "the main window stays hidden";
    EXPECT_TRUE(ulmara_->Running());
    EXPECT_TRUE(Viewable(client_, tray_.Docked().front())) << "the program stays in the tray";
    EXPECT_EQ(Log().find("Exit"), std::string::npos);

    // The tray menu by a right click on the icon; Exit is its last item.
    tray_.Click(tray_.Docked().front(), 3, 1);
    xcb_window_t menu = XCB_NONE;
    ASSERT_TRUE(Eventually(
        [&] {
            menu = FindShown(client_, "", "_NET_WM_WINDOW_TYPE_POPUP_MENU");
            return menu != XCB_NONE;
        },
        30s, 20ms))
        << "the tray menu opens";
    xcb_get_geometry_reply_t* g
        = xcb_get_geometry_reply(client_.Connection(), xcb_get_geometry(client_.Connection(), menu), nullptr);
    ASSERT_NE(g, nullptr);
    const int width = g->width, height = g->height;
    std::free(g);
    Shot(client_, menu, "tray_menu");
    ClickAt(input_, client_, menu, width / 2, height - 8);

    xcb_window_t question = XCB_NONE;
    ASSERT_TRUE(Eventually(
        [&] {
            question = FindShown(client_, "KorvelAV", "_NET_WM_WINDOW_TYPE_DIALOG");
            return question != XCB_NONE && Painted(client_, question) && Focused(client_, question);
        },
        30s, 20ms))
        << "Exit asks the restart question\n"
        << Log();
    EXPECT_TRUE(ulmara_->Running()) << "the question waits for its answer";
    // "Start again after" with its first choice (5 minutes), then OK.
    const std::uint32_t box = Pixels(client_, question).At(24 + 7, 74 + 9);
    ClickAt(input_, client_, question, 24 + 7, 74 + 9);
    EXPECT_TRUE(Eventually([&] { return Pixels(client_, question).At(24 + 7, 74 + 9) != box; }, 10s, 20ms))
        << "the box shows its check";
    Shot(client_, question, "auto_restart");
    ClickAt(input_, client_, question, 130 + 48, 126 + 13);
    EXPECT_EQ(ulmara_->Wait(), 0) << Log();
    EXPECT_NE(Log().find("Application exited (0)"), std::string::npos);
    const auto calls = aux_->Calls();
    ASSERT_EQ(calls.size(), 1u) << Log();
    EXPECT_EQ(calls[0].first, std::string("\"") + ULMARA_PATH + "\" /min");
    EXPECT_EQ(calls[0].second, 300);
}

}  // namespace
