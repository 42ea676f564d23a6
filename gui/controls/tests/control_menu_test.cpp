// Subclass chains, the menu skinning manager and the skinned popup menu, through the windowing
// layer's driver: unhooking in either order, WM_NCDESTROY, popups that follow a menu window's
// life, the edit's context menu in skin colours, selection changes that repaint two items, and
// an owner-drawn menu against its reference picture.
// KORVELAV_UPDATE_REFERENCE=1 writes the picture anew instead.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gui/controls/SkinMenuMgr.h"
#include "gui/controls/SubclassWnd.h"
#include "gui/controls/VSDraw.h"
#include "gui/controls/VSPopupMenu.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinStore.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_USER + 50)
        Log().push_back("window");
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND PlainWindow()
{
    static const bool registered = [] {
        WNDCLASSEX wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "KitPlainWindow";
        return ::RegisterClassEx(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return ::CreateWindowEx(
        0, "KitPlainWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
}

class Member : public CSubclassWnd {
public:
    explicit Member(std::string name) : name_(std::move(name)) { }
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_USER + 50)
            Log().push_back(name_);
        return CSubclassWnd::WindowProc(hwnd, msg, wParam, lParam);
    }

private:
    std::string name_;
};

std::vector<std::string> Ping(HWND hwnd)
{
    Log().clear();
    ::SendMessage(hwnd, WM_USER + 50, 0, 0);
    return Log();
}

TEST(SubclassChain, TwoMembersUnhookInEitherOrder)
{
    using Lines = std::vector<std::string>;
    struct {
        const char* name;
        bool firstGoesFirst;
        Lines afterOne;
    } const cases[] = {
        {"the first hooked leaves first", true, {"second", "window"}},
        {"the chain head leaves first", false, {"first", "window"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = PlainWindow();
        const LONG_PTR original = ::GetWindowLongPtr(hwnd, GWLP_WNDPROC);
        Member first("first"), second("second");
        ASSERT_TRUE(first.HookWindow(hwnd));
        ASSERT_TRUE(second.HookWindow(hwnd));
        EXPECT_FALSE(first.HookWindow(hwnd)) << "a member hooks one window once";
        EXPECT_EQ(Ping(hwnd), (Lines {"second", "first", "window"})) << "the last hooked sees it first";
        (c.firstGoesFirst ? first : second).HookWindow(nullptr);
        EXPECT_EQ(Ping(hwnd), c.afterOne);
        EXPECT_NE(::GetWindowLongPtr(hwnd, GWLP_WNDPROC), original);
        (c.firstGoesFirst ? second : first).HookWindow(nullptr);
        EXPECT_EQ(Ping(hwnd), (Lines {"window"}));
        EXPECT_EQ(::GetWindowLongPtr(hwnd, GWLP_WNDPROC), original) << "the window's own procedure is back";
        ::DestroyWindow(hwnd);
    }
}

TEST(SubclassChain, ADestroyedWindowUnhooksEveryMember)
{
    HWND hwnd = PlainWindow();
    Member first("first"), second("second");
    ASSERT_TRUE(first.HookWindow(hwnd));
    ASSERT_TRUE(second.HookWindow(hwnd));
    ::DestroyWindow(hwnd);
    EXPECT_FALSE(first.IsHooked());
    EXPECT_FALSE(second.IsHooked());
    EXPECT_EQ(first.SendMessage(WM_USER + 50), 0) << "not hooked: nothing is sent";
    HWND again = PlainWindow();
    EXPECT_TRUE(first.HookWindow(again)) << "a member unhooked by destruction hooks anew";
    EXPECT_EQ(Ping(again), (std::vector<std::string> {"first", "window"}));
    ::DestroyWindow(again);
}

// An owner window that runs one step of a script each time a menu loop goes idle and ends the
// menu when the script runs out, so no test can hang in the loop; it hands owner-drawn items to the current
// popup and counts what was drawn.
class MenuOwner : public CSubclassWnd {
public:
    MenuOwner() : hwnd(PlainWindow()) { HookWindow(hwnd); }
    ~MenuOwner() override
    {
        HookWindow(nullptr);
        ::DestroyWindow(hwnd);
    }
    LRESULT WindowProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_ENTERIDLE:
            if (wParam == MSGF_MENU) {
                menuWindow = reinterpret_cast<HWND>(lParam);
                if (steps.empty()) {
                    ::EndMenu();
                } else {
                    auto step = std::move(steps.front());
                    steps.pop_front();
                    step();
                    // The loop goes idle again only after a message, whatever the step did.
                    ::PostMessage(hwnd, WM_NULL, 0, 0);
                }
            }
            return 0;
        case WM_MEASUREITEM:
            MeasureCurrentPopupItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_DRAWITEM:
            ++drawn;
            DrawCurrentPopupItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        default:
            return CSubclassWnd::WindowProc(h, msg, wParam, lParam);
        }
    }
    HWND hwnd;
    HWND menuWindow = nullptr;
    int drawn = 0;
    std::deque<std::function<void()>> steps;
};

class SkinnedMenus : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        ResetSkinStore();
        SetSkinSysColor(4, RGB(0x20, 0x40, 0x60));  // menu background
        SetSkinSysColor(70, RGB(0xF0, 0xA0, 0x10));  // selection
        SetSkinSysColor(7, RGB(0xFF, 0xFF, 0xFF));  // text
        SetSkinSysColor(71, RGB(0x10, 0x10, 0x10));  // selected text
        SetSkinSysColor(17, RGB(0x80, 0x80, 0x90));  // disabled text
        GetSkinMenuMgr().Install(0, 0);
    }
    void TearDown() override
    {
        GetSkinMenuMgr().Uninstall();
        ResetSkinStore();
        driver.Pump();
    }
    ui::testing::Driver driver;
};

TEST_F(SkinnedMenus, AMenuWindowHasOnePopupWhileVisibleAndNoneWhileHidden)
{
    MenuOwner owner;
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenu(menu, MF_STRING, 1, "One");
    ::AppendMenu(menu, MF_STRING, 2, "Two");
    std::vector<std::size_t> counts;
    CVSPopupMenu* seen = nullptr;
    owner.steps = {
        [&] {
            counts.push_back(GetSkinMenuMgr().PopupCount());
            seen = GetSkinMenuMgr().PopupOf(owner.menuWindow);
            ::ShowWindow(owner.menuWindow, SW_HIDE);
            counts.push_back(GetSkinMenuMgr().PopupCount());
            ::ShowWindow(owner.menuWindow, SW_SHOWNA);
            counts.push_back(GetSkinMenuMgr().PopupCount());
            ::ShowWindow(owner.menuWindow, SW_SHOWNA);
            counts.push_back(GetSkinMenuMgr().PopupCount());
        },
    };
    ::TrackPopupMenu(menu, TPM_RETURNCMD, 100, 100, 0, owner.hwnd, nullptr);
    EXPECT_EQ(counts, (std::vector<std::size_t> {1, 0, 1, 1}));
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(GetSkinMenuMgr().PopupCount(), 0u) << "the closed menu's popup is deleted";
    EXPECT_EQ(GetLastMenuWindow(), nullptr) << "the destroyed menu window is forgotten";
    ::DestroyMenu(menu);
}

TEST_F(SkinnedMenus, TheEditsContextMenuOpensInSkinColoursAndItsPopupGoesWithIt)
{
    HWND frame = PlainWindow();
    ::MoveWindow(frame, 100, 100, 200, 80, TRUE);
    HWND edit = ::CreateWindowEx(
        0, "Edit", "some text", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 150, 24, frame, nullptr, nullptr, nullptr);
    MenuOwner watcher;  // only for its script; the edit owns its menu
    struct EditWatch : CSubclassWnd {
        std::function<void(HWND)> idle;
        LRESULT WindowProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) override
        {
            if (msg == WM_ENTERIDLE && wParam == MSGF_MENU) {
                if (idle)
                    idle(reinterpret_cast<HWND>(lParam));
                ::EndMenu();
                return 0;
            }
            return CSubclassWnd::WindowProc(h, msg, wParam, lParam);
        }
    } watch;
    ASSERT_TRUE(watch.HookWindow(edit));
    bool opened = false;
    std::size_t popups = 0;
    std::uint32_t corner = 0, body = 0;
    watch.idle = [&](HWND menuWindow) {
        if (opened)
            return;
        opened = true;
        popups = GetSkinMenuMgr().PopupCount();
        ::UpdateWindow(menuWindow);
        ui::Image shot;
        ASSERT_TRUE(ui::CaptureWindow(menuWindow, &shot));
        corner = shot.At(0, 0) & 0xFFFFFF;
        body = shot.At(shot.width - 4, shot.height / 2) & 0xFFFFFF;
    };
    RECT r;
    ::GetWindowRect(edit, &r);
    const POINT at {r.left + 20, r.top + 10};
    driver.Press(at, WM_RBUTTONDOWN);
    driver.Release(at, WM_RBUTTONUP);
    driver.Pump();
    ASSERT_TRUE(opened) << "the edit opened its menu";
    EXPECT_EQ(popups, 1u);
    EXPECT_EQ(corner, 0x646464u) << "the skinned frame's outline";
    EXPECT_EQ(body, 0x204060u) << "the menu background in the skin's colour";
    EXPECT_EQ(GetSkinMenuMgr().PopupCount(), 0u) << "closing the menu deleted its popup";
    watch.HookWindow(nullptr);
    ::DestroyWindow(frame);
}

// Solid 16 x 16 bitmaps for item images and check marks.
HBITMAP SolidBitmap(int w, int h, COLORREF colour, COLORREF inner = CLR_INVALID)
{
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    const RECT all {0, 0, w, h};
    FillSolidRectDC(dc, all, colour);
    if (inner != CLR_INVALID)
        FillSolidRectDC(dc, RECT {w / 4, h / 4, w - w / 4, h - h / 4}, inner);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    return bitmap;
}

TEST_F(SkinnedMenus, ArrowKeysRepaintOnlyTheTwoItemsInvolved)
{
    MenuOwner owner;
    CVSPopupMenu popup(nullptr, 0, 0);
    for (UINT i = 0; i < 6; ++i)
        popup.InsertSkinItem(i, 100 + i, ("Item " + std::to_string(i)).c_str(), nullptr, nullptr, nullptr, nullptr);
    std::vector<int> drawnPerStep;
    auto press = [&](UINT key) {
        return [&, key] {
            owner.drawn = 0;
            ui::InjectKey(key, true);
            ui::InjectKey(key, false);
        };
    };
    auto note = [&] { drawnPerStep.push_back(owner.drawn); };
    owner.steps = {
        [&] { owner.drawn = 0; }, press(VK_DOWN), note, press(VK_DOWN), note, press(VK_DOWN), note, press(VK_UP), note};
    popup.TrackPopup(TPM_RETURNCMD, 100, 100, owner.hwnd);
    ASSERT_EQ(drawnPerStep.size(), 4u);
    EXPECT_EQ(drawnPerStep[0], 1) << "the first selection touches one item";
    EXPECT_EQ(drawnPerStep[1], 2);
    EXPECT_EQ(drawnPerStep[2], 2);
    EXPECT_EQ(drawnPerStep[3], 2);
}

TEST_F(SkinnedMenus, AnOwnerDrawnMenuMatchesItsReferencePicture)
{
    MenuOwner owner;
    CVSPopupMenu popup(nullptr, 0, 0);
    popup.SetSeparatorColors(RGB(0x50, 0x60, 0x70), RGB(0x90, 0xA0, 0xB0));
    popup.InsertSkinItem(0, 201, "Open report", SolidBitmap(12, 12, RGB(0x30, 0xC0, 0x30)), nullptr, nullptr, nullptr);
    popup.InsertSkinItem(1, 202, "Disabled item", nullptr, nullptr, nullptr, nullptr);
    popup.InsertSkinItem(2, 203, "Checked item", nullptr, SolidBitmap(10, 10, RGB(0xFF, 0, 0xFF), RGB(0xFF, 0xFF, 0)),
        SolidBitmap(10, 10, RGB(0xFF, 0, 0xFF)), nullptr);
    popup.InsertSeparator(3);
    popup.InsertSkinItem(4, 204, "", nullptr, nullptr, nullptr, SolidBitmap(90, 12, RGB(0x70, 0x30, 0x90)));
    popup.InsertSkinItem(5, 205, "Default item", nullptr, nullptr, nullptr, nullptr);
    ::EnableMenuItem(popup.m_hMenu, 202, MF_GRAYED);
    ::CheckMenuItem(popup.m_hMenu, 203, MF_CHECKED);
    ::SetMenuDefaultItem(popup.m_hMenu, 205, FALSE);
    ui::Image shot;
    owner.steps = {[&] {
                       ui::InjectKey(VK_DOWN, true);
                       ui::InjectKey(VK_DOWN, false);
                   },
        [&] {
            ::RedrawWindow(owner.menuWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
            ASSERT_TRUE(ui::CaptureWindow(owner.menuWindow, &shot));
        }};
    popup.TrackPopup(TPM_RETURNCMD, 100, 100, owner.hwnd);
    ASSERT_GT(shot.width, 0);
    const std::string reference = std::string(KORVELAV_CONTROLS_TEST_DIR) + "/reference/owner_drawn_menu.png";
    EXPECT_TRUE(ui::testing::MatchesReference(shot, reference, ui::testing::Channels::Colour));
}

}  // namespace

namespace {

// Items built from the sample skin's menu images, loaded by number through the skin.
TEST_F(SkinnedMenus, TheSampleSkinCarriesTheMenuImagesItemsLoadByNumber)
{
    ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
    CVSPopupMenu popup(nullptr, 0, 0);
    ASSERT_TRUE(popup.InsertSkinItemRes(0, 301, "Checked", 0, 1025, 1026, 0));
    ASSERT_TRUE(popup.InsertSkinItemRes(1, 302, "", 0, 0, 0, 1027));
    EXPECT_EQ(popup.CommandIds(), (std::vector<WORD> {301, 302}));
    MENUITEMINFO info {};
    info.fMask = MIIM_DATA | MIIM_CHECKMARKS;
    ASSERT_TRUE(::GetMenuItemInfo(popup.m_hMenu, 0, TRUE, &info));
    EXPECT_NE(info.hbmpChecked, nullptr);
    EXPECT_NE(info.hbmpUnchecked, nullptr);
    MEASUREITEMSTRUCT measure {};
    measure.CtlType = ODT_MENU;
    measure.itemData = info.dwItemData;
    popup.MeasureItem(&measure);
    EXPECT_EQ(measure.itemHeight, 16u) << "the fixed item height";
    info.fMask = MIIM_DATA;
    ASSERT_TRUE(::GetMenuItemInfo(popup.m_hMenu, 1, TRUE, &info));
    measure.itemData = info.dwItemData;
    popup.MeasureItem(&measure);
    EXPECT_EQ(measure.itemWidth, 8u) << "an image-only item takes the image's size";
    EXPECT_EQ(measure.itemHeight, 20u);
    UnloadSkin();
}

}  // namespace

namespace {

// With flag bit 1 every skinned menu window is the band wider and its items start after it.
TEST_F(SkinnedMenus, TheBandFlagWidensTheMenuWindowByTheBand)
{
    auto measure = [&](DWORD flags, int band) {
        GetSkinMenuMgr().Install(flags, band);
        MenuOwner owner;
        HMENU menu = ::CreatePopupMenu();
        ::AppendMenu(menu, MF_STRING, 1, "First item");
        ::AppendMenu(menu, MF_STRING, 2, "Second item");
        std::pair<int, int> sizes {0, 0};  // window width, client left in the window
        owner.steps = {[&] {
            RECT window, client;
            ::GetWindowRect(owner.menuWindow, &window);
            ::GetClientRect(owner.menuWindow, &client);
            POINT origin {0, 0};
            ::ClientToScreen(owner.menuWindow, &origin);
            sizes = {window.right - window.left, origin.x - window.left};
        }};
        ::TrackPopupMenu(menu, TPM_RETURNCMD, 100, 100, 0, owner.hwnd, nullptr);
        ::DestroyMenu(menu);
        return sizes;
    };
    const auto plain = measure(0, 0);
    const auto banded = measure(CVSPopupMenu::kBandFlag, 30);
    ASSERT_GT(plain.first, 0);
    EXPECT_EQ(banded.first, plain.first + 30);
    EXPECT_EQ(banded.second, plain.second + 30);
}

}  // namespace

namespace {

// The manager's cache takes the skin's menu colours, by system colour index, at each install.
TEST_F(SkinnedMenus, EachInstallCopiesTheSkinsMenuColoursIntoTheCache)
{
    CSkinGlobals* cache = GetSkinMenuMgr().Globals();
    EXPECT_EQ(cache->GetColor(COLOR_MENU), static_cast<COLORREF>(RGB(0x20, 0x40, 0x60)));
    EXPECT_EQ(cache->GetColor(COLOR_HIGHLIGHT), static_cast<COLORREF>(RGB(0xF0, 0xA0, 0x10)));
    EXPECT_EQ(cache->GetColor(COLOR_GRAYTEXT), static_cast<COLORREF>(RGB(0x80, 0x80, 0x90)));
    EXPECT_EQ(cache->GetColor(COLOR_BTNSHADOW), static_cast<COLORREF>(RGB(0x80, 0x80, 0x90))) << "16 from slot 17";
    SetSkinSysColor(4, RGB(0x01, 0x77, 0x02));
    GetSkinMenuMgr().Install(0, 0);
    EXPECT_EQ(cache->GetColor(COLOR_MENU), static_cast<COLORREF>(RGB(0x01, 0x77, 0x02)));
}

}  // namespace
