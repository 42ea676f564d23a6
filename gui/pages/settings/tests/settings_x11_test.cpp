// The settings page from the sample skin on the X11 desktop under a private Xvfb, used with the
// real mouse through XTEST: its check boxes, drawn see-through over the page and the group box
// around them, take clicks and toggle, and Apply clicked afterwards writes what they show.
// Skipped where Xvfb is missing.
#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "common/testing/testkit.h"
#include "fake_core.h"
#include "gui/controls/VSButton.h"
#include "gui/pages/settings/SettingsPage.h"
#include "gui/shell/AppSettings.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "platform/ui/x11/desktop.h"
#include "platform/ui/x11/display.h"
#include "platform/ui/x11/testing/xtest.h"
#include "platform/ui/x11/testing/xvfb.h"
#include "scoped_profile.h"

namespace {

using namespace KorvelAV;
using namespace skintest;
using korvelav::testing::Eventually;
using Page = CPageMainSettings;

class X11SettingsPage : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        std::string error;
        display_ = ui::x11::Display::Connect(server_.Name().c_str(), &error);
        ASSERT_NE(display_, nullptr) << error;
        ASSERT_TRUE(ui::x11::StartDesktop(display_, &error)) << error;
        input_ = std::make_unique<ui::x11::testing::FakeInput>(server_.Name());
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        served_.core->options = {{502, "1"}, {7, "0"}, {9, "1"}, {3, "1"}, {503, "0"}, {504, "1"}, {21, "1"},
            {16, "2"}, {19, "1"}};
        settings_ = std::make_unique<Shell::CAppSettings>();
    }
    void TearDown() override
    {
        if (page_ && page_->m_hWnd)
            page_->DestroyWindow();
        page_.reset();
        if (host_.m_hWnd)
            host_.DestroyWindow();
        driver.Pump();
        ui::x11::StopDesktop();
        SkinDialogTest::TearDown();
    }
    bool PumpUntil(const std::function<bool()>& condition)
    {
        return Eventually([&] {
            driver.Pump();
            return condition();
        });
    }
    bool Viewable(HWND hwnd)
    {
        xcb_connection_t* c = input_->Connection();
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, ui::x11::XWindowOf(hwnd)), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }
    // The page in a host window on the screen, once the server shows the host.
    void Open()
    {
        ASSERT_TRUE(host_.Create(271, nullptr));
        host_.SetWindowPos(nullptr, 40, 30, 640, 420, SWP_NOZORDER);
        ::SetWindowRgn(host_.m_hWnd, nullptr, TRUE);
        Page::Services services;
        services.core = &served_.proxy;
        services.settings = settings_.get();
        services.proxySettings = [](HWND) { };
        services.messageBox = [](HWND, const std::string&, UINT) { return INT_PTR {IDYES}; };
        page_ = std::make_unique<Page>(std::move(services));
        ASSERT_TRUE(page_->CreatePage(&host_));
        page_->ShowPage();
        host_.ShowWindow(SW_SHOW);
        ASSERT_TRUE(PumpUntil([&] { return Viewable(host_.m_hWnd); }));
        served_.core->Calls();
    }
    HWND Item(UINT id) const { return ::GetDlgItem(page_->m_hWnd, static_cast<int>(id)); }
    bool Checked(UINT id) const { return ::SendMessage(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    void Click(UINT id)
    {
        RECT rc {};
        ::GetWindowRect(Item(id), &rc);
        // Apart from a double click on the same box, on the test's clock.
        driver.Clock().Advance(1000);
        input_->Click((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    }
    std::string Stored(std::int32_t option)
    {
        std::lock_guard lock(served_.core->mutex);
        return served_.core->options[option];
    }

    ui::x11::testing::Xvfb server_;
    std::shared_ptr<ui::x11::Display> display_;
    std::unique_ptr<ui::x11::testing::FakeInput> input_;
    korvelav::testing::TempRoot root_ {"kx11s"};
    settingstest::ScopedProfile profile_ {root_.path()};
    settingstest::ServedCore served_ {"settings-x11-core"};
    std::unique_ptr<Shell::CAppSettings> settings_;
    CVSSkinDialogT<CVSDialog> host_ {271, nullptr};
    std::unique_ptr<Page> page_;
};

TEST_F(X11SettingsPage, ClickedCheckBoxesToggleAndApplyWritesThem)
{
    Open();
    ASSERT_TRUE(::GetWindowLongPtr(Item(Page::kStartWithComputer), GWL_EXSTYLE) & WS_EX_TRANSPARENT)
        << "the sample skin's boxes are see-through";
    // One box inside the protection group box, two below it.
    const struct {
        UINT box;
        std::int32_t option;
        bool before;
    } rows[] = {
        {Page::kStartWithComputer, 502, true},
        {Page::kOption503, 503, false},
        {Page::kOption21, 21, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.box);
        ASSERT_EQ(Checked(r.box), r.before);
        Click(r.box);
        ASSERT_TRUE(PumpUntil([&] { return Checked(r.box) != r.before; }));
    }
    EXPECT_TRUE(page_->ApplyEnabled()) << "the page heard of the clicks";

    // A second click on the first box puts it back.
    Click(Page::kStartWithComputer);
    ASSERT_TRUE(PumpUntil([&] { return Checked(Page::kStartWithComputer); }));
    Click(Page::kStartWithComputer);
    ASSERT_TRUE(PumpUntil([&] { return !Checked(Page::kStartWithComputer); }));

    Click(Page::kApply);
    ASSERT_TRUE(PumpUntil([&] { return !page_->ApplyEnabled(); }));
    EXPECT_EQ(Stored(502), "0");
    EXPECT_EQ(Stored(503), "1");
    EXPECT_EQ(Stored(21), "0");
    EXPECT_EQ(Stored(7), "0") << "a box not clicked keeps its value";
}

}  // namespace
