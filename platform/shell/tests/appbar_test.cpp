// The taskbar's edge and place follow the work area the desktop announces.
#include <gtest/gtest.h>

#include "platform/shell/appbar.h"
#include "platform/ui/resources.h"

namespace {

TEST(AppBar, TheTaskbarIsWhereTheWorkAreaLeavesRoom)
{
    ui::SetScreenSize(1280, 1024);
    struct Case {
        RECT work;
        UINT edge;
        RECT strip;
        UINT_PTR state;
    };
    const Case cases[] = {
        {{0, 0, 1280, 984}, ABE_BOTTOM, {0, 984, 1280, 1024}, ABS_ALWAYSONTOP},
        {{0, 28, 1280, 1024}, ABE_TOP, {0, 0, 1280, 28}, ABS_ALWAYSONTOP},
        {{64, 0, 1280, 1024}, ABE_LEFT, {0, 0, 64, 1024}, ABS_ALWAYSONTOP},
        {{0, 0, 1200, 1024}, ABE_RIGHT, {1200, 0, 1280, 1024}, ABS_ALWAYSONTOP},
        // A top bar and a wider dock on the left: the dock is the taskbar.
        {{70, 24, 1280, 1024}, ABE_LEFT, {0, 0, 70, 1024}, ABS_ALWAYSONTOP},
        // No panel at all: an empty strip under the screen, as an auto-hidden taskbar.
        {{0, 0, 0, 0}, ABE_BOTTOM, {0, 1024, 1280, 1024}, ABS_AUTOHIDE},
    };
    for (const Case& c : cases) {
        ui::SetWorkArea(c.work);
        APPBARDATA data {};
        data.cbSize = sizeof data;
        ASSERT_EQ(SHAppBarMessage(ABM_GETTASKBARPOS, &data), static_cast<UINT_PTR>(TRUE));
        EXPECT_EQ(data.uEdge, c.edge) << c.work.left << "," << c.work.top;
        EXPECT_TRUE(EqualRect(&data.rc, &c.strip))
            << data.rc.left << "," << data.rc.top << " " << data.rc.right << "," << data.rc.bottom;
        EXPECT_EQ(SHAppBarMessage(ABM_GETSTATE, &data), c.state);
        // The auto-hidden bar is on the reported edge only, and only when there is no panel.
        for (UINT e = ABE_LEFT; e <= ABE_BOTTOM; ++e) {
            data.uEdge = e;
            const bool hidden = SHAppBarMessage(ABM_GETAUTOHIDEBAR, &data) != 0;
            EXPECT_EQ(hidden, c.state == ABS_AUTOHIDE && e == c.edge) << "edge " << e;
        }
    }
    APPBARDATA small {};
    small.cbSize = sizeof small - 1;
    EXPECT_EQ(SHAppBarMessage(ABM_GETTASKBARPOS, &small), 0u);
    EXPECT_EQ(SHAppBarMessage(ABM_GETTASKBARPOS, nullptr), 0u);
    ui::SetWorkArea(RECT {});
}

}  // namespace
