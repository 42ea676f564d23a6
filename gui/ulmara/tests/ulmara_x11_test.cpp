// The program on an X desktop (a private Xvfb with openbox), driven by the mouse: its main window
// shows, its close button hides it to the notification area, and SIGTERM still ends it through
// its exit.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include "common/testing/testkit.h"
#include "gui/ulmara/tests/program_run.h"
#include "platform/ui/x11/testing/client.h"
#include "platform/ui/x11/testing/windowmanager.h"
#include "platform/ui/x11/testing/xtest.h"
#include "platform/ui/x11/testing/xvfb.h"

namespace {

using namespace std::chrono_literals;
using korvelav::testing::Eventually;
using ulmaratest::ProgramRun;

// The client window named `title` among the root's children and their children, or none.
xcb_window_t FindWindow(ui::x11::testing::Client& client, xcb_window_t parent, const std::string& title, int depth)
{
    xcb_query_tree_reply_t* tree
        = xcb_query_tree_reply(client.Connection(), xcb_query_tree(client.Connection(), parent), nullptr);
    if (!tree)
        return XCB_NONE;
    xcb_window_t found = XCB_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_NONE; ++i) {
        xcb_get_property_reply_t* name = xcb_get_property_reply(client.Connection(),
            xcb_get_property(client.Connection(), 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            nullptr);
        if (name
            && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                   static_cast<std::size_t>(xcb_get_property_value_length(name)))
                == title)
            found = children[i];
        std::free(name);
        if (found == XCB_NONE && depth > 0)
            found = FindWindow(client, children[i], title, depth - 1);
    }
    std::free(tree);
    return found;
}

bool Viewable(ui::x11::testing::Client& client, xcb_window_t w)
{
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
        client.Connection(), xcb_get_window_attributes(client.Connection(), w), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
}

TEST(UlmaraOnTheDesktop, TheCloseButtonHidesTheMainWindowAndSigtermStillExits)
{
    ui::x11::testing::Xvfb server("1024x768x24");
    ui::x11::testing::WindowManager manager(server.Name());
    korvelav::testing::TempRoot root("ulx");
    ProgramRun ulmara(root.path(), {"/auto"}, ULMARA_PATH, server.Name());
    ui::x11::testing::Client client(server.Name());
    xcb_window_t main = XCB_NONE;
    ASSERT_TRUE(Eventually(
        [&] {
            main = FindWindow(client, client.Root(), "KorvelAV", 3);
            return main != XCB_NONE && Viewable(client, main);
        },
        60s, 20ms))
        << ulmaratest::ReadLog(root.path());
    ASSERT_TRUE(Eventually(
        [&] { return ulmaratest::ReadLog(root.path()).find("Start-up complete") != std::string::npos; }, 60s, 20ms));

    // The close button's middle, from the window's place on the screen.
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(client.Connection(),
        xcb_translate_coordinates(client.Connection(), main, client.Root(), 614 + 9, 6 + 9), nullptr);
    ASSERT_NE(at, nullptr);
    ui::x11::testing::FakeInput input(server.Name());
    input.Click(at->dst_x, at->dst_y);
    std::free(at);
    EXPECT_TRUE(Eventually([&] { return !Viewable(client, main); }, 30s, 20ms)) << "the window stays shown";

    ulmara.Signal(SIGTERM);
    EXPECT_EQ(ulmara.Wait(), 0);
    EXPECT_NE(ulmaratest::ReadLog(root.path()).find("Application exited (0)"), std::string::npos);
}

}  // namespace
