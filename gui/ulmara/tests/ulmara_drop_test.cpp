// The program on an X desktop (a private Xvfb with openbox) with the real services: a file
// dragged onto the main window by XDND becomes a custom scan of the core that finds the test
// file, built at run time.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "common/testing/testkit.h"
#include "engine/tests/testkit.h"
#include "gui/connections/RpcProxy.h"
#include "gui/ulmara/tests/program_run.h"
#include "ovrcorp/settings/Settings.h"
#include "platform/ui/x11/testing/client.h"
#include "platform/ui/x11/testing/drop_source.h"
#include "platform/ui/x11/testing/windowmanager.h"
#include "platform/ui/x11/testing/xvfb.h"

namespace {

using namespace KorvelAV;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvelav::testing::Eventually;
using ui::x11::testing::DropSource;
using ulmaratest::ProgramRun;

// The viewable client window named `title` among the root's children and theirs, or none.
xcb_window_t FindViewable(xcb_connection_t* c, xcb_window_t parent, const std::string& title, int depth)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
    if (!tree)
        return XCB_NONE;
    xcb_window_t found = XCB_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_NONE; ++i) {
        xcb_get_property_reply_t* name = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
        xcb_get_window_attributes_reply_t* a
            = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        if (name && a && a->map_state == XCB_MAP_STATE_VIEWABLE
            && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                   static_cast<std::size_t>(xcb_get_property_value_length(name)))
                == title)
            found = children[i];
        std::free(name);
        std::free(a);
        if (found == XCB_NONE && depth > 0)
            found = FindViewable(c, children[i], title, depth - 1);
    }
    std::free(tree);
    return found;
}

TEST(UlmaraDrop, AFileDraggedOntoTheMainWindowIsScannedByTheCore)
{
    ui::x11::testing::Xvfb server("1024x768x24");
    ui::x11::testing::WindowManager manager(server.Name());
    korvelav::testing::TempRoot root("uld");
    testkit::MakeBasesFolder(root.path() / "opt/korvelav/Bases/base-1", testkit::EicarSignature());
    // The on-access monitor would check the opens of every other test on this machine.
    fs::create_directories(root.data());
    CSettings(CSettings::DefaultDatabasePath()).SetOption(15, "0");
    const fs::path file = root.path() / "dropped" / "eicar.com";
    fs::create_directories(file.parent_path());
    testkit::WriteFile(file.string(), testkit::Eicar());

    ProgramRun core(root.path(), {"/debug"}, OVRCORP_PATH);
    ProgramRun aux(root.path(), {"/debug"}, OVRAUX_PATH);
    Gui::CRpcProxy proxy;
    ASSERT_TRUE(Eventually(
        [&] {
            proxy.TryConnect();
            return proxy.IsConnected();
        },
        90s, 20ms));

    ProgramRun ulmara(root.path(), {"/auto"}, ULMARA_PATH, server.Name());
    ui::x11::testing::Client client(server.Name());
    xcb_window_t main = XCB_NONE;
    ASSERT_TRUE(Eventually(
        [&] {
            main = FindViewable(client.Connection(), client.Root(), "KorvelAV", 3);
            return main != XCB_NONE
                && ulmaratest::ReadLog(root.path()).find("Start-up complete") != std::string::npos;
        },
        60s, 20ms))
        << ulmaratest::ReadLog(root.path());

    // Over the main window's page, away from its buttons.
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        client.Connection(), xcb_translate_coordinates(client.Connection(), main, client.Root(), 400, 250), nullptr);
    ASSERT_NE(at, nullptr);
    const std::uint32_t point = static_cast<std::uint32_t>(at->dst_x) << 16 | static_cast<std::uint32_t>(at->dst_y);
    std::free(at);
    DropSource source(client.Connection(), "file://" + file.string() + "\r\n");
    source.Send(main, DropSource::kEnter, 5u << 24, source.Atom(DropSource::kUriList));
    source.Send(main, DropSource::kPosition, 0, point, XCB_CURRENT_TIME, source.Atom(DropSource::kCopy));
    xcb_client_message_event_t status {};
    ASSERT_TRUE(source.Await(DropSource::kStatus, &status));
    EXPECT_EQ(status.data.data32[1] & 1, 1u) << "the main window takes files";
    source.Send(main, DropSource::kDrop, 0, XCB_CURRENT_TIME);
    xcb_client_message_event_t finished {};
    ASSERT_TRUE(source.Await(DropSource::kFinished, &finished));
    EXPECT_EQ(finished.data.data32[1] & 1, 1u);

    const std::regex started("Scan request of kind 2 started task ([0-9]+)");
    std::smatch match;
    std::string log;
    ASSERT_TRUE(Eventually(
        [&] {
            log = ulmaratest::ReadLog(root.path());
            return std::regex_search(log, match, started);
        },
        60s, 20ms))
        << log;
    EXPECT_NE(log.find("Handed-over scan of " + file.string()), std::string::npos) << log;
    const std::int64_t task = std::stoll(match[1]);
    ASSERT_TRUE(Eventually(
        [&] {
            CollectionDelta delta;
            proxy.GetCollectionDelta(delta, task, 0);
            return !delta.changeList.empty();
        },
        60s, 20ms));
    CollectionDelta delta;
    proxy.GetCollectionDelta(delta, task, 0);
    ASSERT_EQ(delta.changeList.size(), 1u);
    ThreatEntry entry;
    proxy.GetThreatEntry(entry, task, delta.changeList.begin()->first);
    EXPECT_EQ(entry.path, file.string());
    EXPECT_EQ(entry.name, "EICAR-Test-File");

    ulmara.Signal(SIGTERM);
    EXPECT_EQ(ulmara.Wait(), 0);
    aux.Signal(SIGINT);
    EXPECT_EQ(aux.Wait(60s), 0);
    core.Signal(SIGINT);
    EXPECT_EQ(core.Wait(60s), 0);
}

}  // namespace
