// Which window the mouse reaches where windows overlap: WS_EX_TRANSPARENT children, layered
// windows, controls that answer HTTRANSPARENT, and ChildWindowFromPointEx's skipping flags.
#include <gtest/gtest.h>

#include <map>

#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;

// Who got the last WM_LBUTTONDOWN among the windows watched.
class Watch {
public:
    static Watch& Instance()
    {
        static Watch w;
        return w;
    }
    HWND Add(HWND hwnd)
    {
        procs_[hwnd] = reinterpret_cast<WNDPROC>(
            SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Watch::Proc)));
        return hwnd;
    }
    void Reset()
    {
        procs_.clear();
        pressed_ = nullptr;
    }
    HWND Pressed() const { return pressed_; }

private:
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        Watch& self = Instance();
        if (msg == WM_LBUTTONDOWN)
            self.pressed_ = hwnd;
        const WNDPROC old = self.procs_[hwnd];
        return old ? CallWindowProc(old, hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
    }
    std::map<HWND, WNDPROC> procs_;
    HWND pressed_ = nullptr;
};

class HitTest : public uitest::ControlTest {
public:
    // A top-level window that takes clicks, above the others.
    HWND Popup(DWORD ex, int x, int y, int w, int h)
    {
        HWND hwnd = CreateWindowEx(
            ex, "Static", "", WS_POPUP | WS_VISIBLE | SS_NOTIFY, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
        made_.push_back(hwnd);
        return Watch::Instance().Add(hwnd);
    }

protected:
    void SetUp() override { Watch::Instance().Reset(); }
    void TearDown() override
    {
        for (HWND h : made_)
            if (IsWindow(h))
                DestroyWindow(h);
        driver_.Pump();
        Watch::Instance().Reset();
    }
    std::vector<HWND> made_;
};

// One scene: the windows over the point (the first made lies on top), the window
// WindowFromPoint names there and the one whose check box state or press shows the click.
struct Scene {
    HWND point;  // the point is this window's centre
    HWND found;  // WindowFromPoint
    HWND pressed;  // gets WM_LBUTTONDOWN
    HWND checkBox = nullptr;  // an auto check box the click must check
};

struct SceneCase {
    const char* name;
    std::function<Scene(Host&, HitTest&)> build;
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

class HitScenes : public HitTest, public ::testing::WithParamInterface<SceneCase> { };

TEST_P(HitScenes, TheClickReachesTheWindowTheRulesName)
{
    Host host;
    Watch::Instance().Add(host.Hwnd());
    const Scene s = GetParam().build(host, *this);
    const POINT pt = uitest::ScreenPoint(s.point);
    EXPECT_EQ(WindowFromPoint(pt), s.found);
    driver_.Click(pt);
    EXPECT_EQ(Watch::Instance().Pressed(), s.pressed);
    if (s.checkBox) {
        EXPECT_EQ(SendMessage(s.checkBox, BM_GETCHECK, 0, 0), BST_CHECKED);
    }
}

HWND Watched(HWND h) { return Watch::Instance().Add(h); }

INSTANTIATE_TEST_SUITE_P(Cases, HitScenes,
    ::testing::Values(
        // WS_EX_TRANSPARENT alone changes the painting order, not who takes the mouse.
        SceneCase {"TransparentChildOverASibling",
            [](Host& host, HitTest&) {
                HWND top = Watched(host.Add("Static", "", SS_NOTIFY, 50, 50, 100, 60, 1, WS_EX_TRANSPARENT));
                Watched(host.Add("Static", "", SS_NOTIFY, 40, 40, 120, 80, 2));
                return Scene {top, top, top};
            }},
        SceneCase {"TransparentCheckBoxChecks",
            [](Host& host, HitTest&) {
                HWND box = Watched(host.Add("Button", "box", BS_AUTOCHECKBOX, 20, 20, 150, 20, 1, WS_EX_TRANSPARENT));
                return Scene {box, box, box, box};
            }},
        SceneCase {"TransparentTopLevelTakesTheClick",
            [](Host&, HitTest& t) {
                HWND over = t.Popup(WS_EX_TRANSPARENT, 100, 100, 80, 50);
                return Scene {over, over, over};
            }},
        SceneCase {"LayeredTopLevelTakesTheClick",
            [](Host&, HitTest& t) {
                HWND over = t.Popup(WS_EX_LAYERED, 100, 100, 80, 50);
                return Scene {over, over, over};
            }},
        // Layered and transparent: the click goes through to what lies below.
        SceneCase {"LayeredTransparentTopLevelIsClickThrough",
            [](Host& host, HitTest& t) {
                HWND under = Watched(host.Add("Button", "under", BS_AUTOCHECKBOX, 90, 110, 120, 20, 3));
                t.Popup(WS_EX_LAYERED | WS_EX_TRANSPARENT, 80, 100, 150, 40);
                return Scene {under, under, under, under};
            }},
        // A static without SS_NOTIFY answers HTTRANSPARENT: the button beneath takes the click.
        SceneCase {"PlainStaticOverAButton",
            [](Host& host, HitTest&) {
                Watched(host.Add("Static", "label", SS_LEFT, 10, 10, 200, 40, 1));
                HWND box = Watched(host.Add("Button", "box", BS_AUTOCHECKBOX, 20, 20, 100, 20, 2));
                return Scene {box, box, box, box};
            }},
        SceneCase {"NotifyingStaticOverAButton",
            [](Host& host, HitTest&) {
                HWND label = Watched(host.Add("Static", "label", SS_LEFT | SS_NOTIFY, 10, 10, 200, 40, 1));
                HWND box = Watched(host.Add("Button", "box", BS_AUTOCHECKBOX, 20, 20, 100, 20, 2));
                return Scene {box, label, label};
            }},
        SceneCase {"GroupBoxOverACheckBox",
            [](Host& host, HitTest&) {
                Watched(host.Add("Button", "group", BS_GROUPBOX, 5, 5, 300, 150, 1, WS_EX_TRANSPARENT));
                HWND box = Watched(host.Add("Button", "box", BS_AUTOCHECKBOX, 20, 30, 100, 20, 2));
                return Scene {box, box, box, box};
            }},
        // Passed on, the point goes as deep as it does from the top: into a panel's button.
        SceneCase {"PlainStaticOverAPanelsButton",
            [](Host& host, HitTest&) {
                Watched(host.Add("Static", "label", SS_LEFT, 0, 0, 300, 200, 1));
                HWND panel = Watched(host.Add("Static", "", SS_NOTIFY, 10, 10, 250, 150, 2));
                HWND box = Watched(CreateWindowEx(0, "Button", "box", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 20, 20,
                    100, 20, panel, reinterpret_cast<HMENU>(3), nullptr, nullptr));
                return Scene {box, box, box, box};
            }},
        // Nothing under the static but its parent: the parent takes the click.
        SceneCase {"PlainStaticOverItsParent",
            [](Host& host, HitTest&) {
                HWND label = Watched(host.Add("Static", "label", SS_LEFT, 10, 10, 100, 20, 1));
                return Scene {label, host.Hwnd(), host.Hwnd()};
            }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HitTest, ChildWindowFromPointExSkipsTransparentChildrenOnlyWhenAsked)
{
    Host host;
    HWND top = host.Add("Static", "", SS_NOTIFY, 50, 50, 100, 60, 1, WS_EX_TRANSPARENT);
    HWND below = host.Add("Static", "", SS_NOTIFY, 40, 40, 120, 80, 2);
    HWND alone = host.Add("Static", "", SS_NOTIFY, 200, 50, 50, 50, 3, WS_EX_TRANSPARENT);
    const struct {
        POINT client;
        UINT flags;
        HWND expected;
    } rows[] = {
        {{60, 60}, CWP_ALL, top},
        {{60, 60}, CWP_SKIPTRANSPARENT, below},
        {{60, 60}, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT, below},
        {{210, 60}, CWP_ALL, alone},
        {{210, 60}, CWP_SKIPTRANSPARENT, host.Hwnd()},
        {{500, 60}, CWP_SKIPTRANSPARENT, nullptr},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ChildWindowFromPointEx(host.Hwnd(), r.client, r.flags), r.expected)
            << r.client.x << "," << r.client.y << " flags " << r.flags;
    EXPECT_EQ(ChildWindowFromPoint(host.Hwnd(), POINT {60, 60}), top);
}

}  // namespace
