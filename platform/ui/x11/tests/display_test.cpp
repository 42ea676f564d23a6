// The shared X connection: connecting, atoms, the event filters and a server that goes away.
#include "platform/ui/x11/display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "platform/ui/x11/testing/xvfb.h"

namespace {

using korvelav::testing::Eventually;
using ui::x11::Display;

TEST(X11Connect, RefusesMissingOrBadDisplays)
{
    const char* saved = std::getenv("DISPLAY");
    const std::string previous = saved != nullptr ? saved : "";
    ::unsetenv("DISPLAY");
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "no X display is set"},
        {"", "no X display is set"},
        {"::not a display", "cannot open X display \"::not a display\""},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(Display::Connect(c.name, &error), nullptr) << (c.name ? c.name : "(null)");
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
    if (saved != nullptr)
        ::setenv("DISPLAY", previous.c_str(), 1);
}

class X11Display : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        display_ = Display::Connect(server_.Name().c_str(), &error);
        ASSERT_NE(display_, nullptr) << error;
    }

    // A window on the display's connection that reports its property changes.
    xcb_window_t PropertyWindow()
    {
        xcb_window_t w = xcb_generate_id(display_->Connection());
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(display_->Connection(), XCB_COPY_FROM_PARENT, w, display_->Root(), 0, 0, 10, 10, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        return w;
    }
    void ChangeProperty(xcb_window_t w, xcb_atom_t property)
    {
        const char value[] = "x";
        xcb_change_property(display_->Connection(), XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_STRING, 8, 1, value);
        display_->Flush();
    }

    ui::x11::testing::Xvfb server_;
    std::shared_ptr<Display> display_;
};

TEST_F(X11Display, KnowsItsScreenAndInternsAtomsAsTheServerDoes)
{
    EXPECT_EQ(display_->Screen()->width_in_pixels, 1280);
    EXPECT_EQ(display_->Screen()->height_in_pixels, 1024);
    EXPECT_NE(display_->Root(), static_cast<xcb_window_t>(XCB_NONE));

    // Another client of the same server sees the same atoms.
    xcb_connection_t* other = xcb_connect(server_.Name().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    const std::vector<std::string> names {"_NET_WORKAREA", "XdndAware", "UTF8_STRING"};
    const std::vector<xcb_atom_t> batch = display_->Atoms({"_NET_WORKAREA", "XdndAware", "UTF8_STRING"});
    ASSERT_EQ(batch.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            other, xcb_intern_atom(other, 1, static_cast<std::uint16_t>(names[i].size()), names[i].c_str()), nullptr);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(batch[i], reply->atom) << names[i];
        EXPECT_EQ(display_->Atom(names[i]), reply->atom) << names[i];
        std::free(reply);
        EXPECT_EQ(display_->AtomName(batch[i]), names[i]);
    }
    xcb_disconnect(other);
    EXPECT_EQ(display_->AtomName(XCB_ATOM_STRING), "STRING");
    EXPECT_EQ(display_->AtomName(0x7ffffff0), "");
}

TEST_F(X11Display, FiltersSeeEventsInOrderUntilOneTakesIt)
{
    const xcb_window_t window = PropertyWindow();
    const xcb_atom_t property = display_->Atom("_KORVELAV_TEST");
    std::mutex mutex;
    std::vector<std::string> seen;
    auto record = [&](const char* who, const xcb_generic_event_t* e) {
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        if (p->window != window || p->atom != property)
            return false;
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(who);
        return true;
    };
    const int a = display_->AddEventFilter([&](const xcb_generic_event_t* e) {
        record("a", e);
        return false;  // looks, does not take
    });
    const int b = display_->AddEventFilter([&](const xcb_generic_event_t* e) { return record("b", e); });
    const int c = display_->AddEventFilter([&](const xcb_generic_event_t* e) { return record("c", e); });
    auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    };

    ChangeProperty(window, property);
    ASSERT_TRUE(Eventually([&] { return count() == 2; }));
    // The next event goes to a and then c once b is gone.
    display_->RemoveEventFilter(b);
    ChangeProperty(window, property);
    ASSERT_TRUE(Eventually([&] { return count() == 4; }));
    display_->RemoveEventFilter(a);
    display_->RemoveEventFilter(c);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string> {"a", "b", "a", "c"}));
}

TEST_F(X11Display, AFilterMayRemoveItselfOnTheEventThread)
{
    const xcb_window_t window = PropertyWindow();
    const xcb_atom_t property = display_->Atom("_KORVELAV_TEST");
    std::atomic<int> calls {0};
    auto id = std::make_shared<std::atomic<int>>(0);
    *id = display_->AddEventFilter([&, id](const xcb_generic_event_t* e) {
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        ++calls;
        display_->RemoveEventFilter(*id);  // must not wait for its own call
        return true;
    });
    std::atomic<int> after {0};
    const int counter = display_->AddEventFilter([&](const xcb_generic_event_t* e) {
        if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
            ++after;
        return false;
    });
    ChangeProperty(window, property);
    ChangeProperty(window, property);
    ASSERT_TRUE(Eventually([&] { return after.load() == 1; }));
    EXPECT_EQ(calls.load(), 1);
    display_->RemoveEventFilter(counter);
}

TEST_F(X11Display, AServerThatGoesAwayIsReportedOnce)
{
    std::mutex mutex;
    std::vector<std::string> errors;
    display_->AddLostListener([&](const std::string& error) {
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(error);
    });
    display_->Sync();
    EXPECT_FALSE(display_->Lost());
    server_.Stop();
    ASSERT_TRUE(Eventually([&] { return display_->Lost(); }, std::chrono::seconds(30)));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("closed by the server"), std::string::npos) << errors[0];
    EXPECT_EQ(display_->Error(), errors[0]);
    // Requests on a lost connection fail without blocking, and the display closes cleanly.
    EXPECT_EQ(display_->AtomName(XCB_ATOM_STRING), "");
}

TEST_F(X11Display, CurrentIsTheDisplayInUse)
{
    EXPECT_EQ(Display::Current(), nullptr);
    Display::Use(display_);
    EXPECT_EQ(Display::Current(), display_);
    Display::Use(nullptr);
    EXPECT_EQ(Display::Current(), nullptr);
}

}  // namespace
