// Menus: items and their lookups, templates, popup menus tracked with keys and the mouse,
// owner-drawn items, what hooks see of the menu window, and the system menu on Alt+Space.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/driver.h"
#include "platform/ui/menu.h"
#include "platform/ui/mfc/afxmenu.h"
#include "platform/ui/screen.h"
#include "platform/ui/tests/ui_testkit.h"

using uitest::Recorder;

namespace {

enum : UINT { kOpen = 100, kSave = 101, kClose = 102, kDisabled = 103, kInner = 200, kInner2 = 201 };

// Pulls the item texts of a menu, "-" for separators and "[...]" around a submenu's items.
std::string Shape(HMENU menu)
{
    std::string out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (i)
            out += ",";
        if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) {
            out += "-";
            continue;
        }
        char text[64];
        GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        out += text;
        if (HMENU sub = GetSubMenu(menu, i))
            out += "[" + Shape(sub) + "]";
        else
            out += "=" + std::to_string(GetMenuItemID(menu, i));
    }
    return out;
}

class Menus : public ::testing::Test {
protected:
    void SetUp() override
    {
        Recorder::ClassName();
        Recorder::Instance().Clear();
        Recorder::Instance().handler = [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* r) {
            return Owner(hwnd, msg, wParam, lParam, r);
        };
        owner_ = CreateWindowEx(0, Recorder::ClassName(), "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300,
            nullptr, nullptr, nullptr, nullptr);
        SetForegroundWindow(owner_);
        SetFocus(owner_);
        driver_.Pump();

        menu_ = CreatePopupMenu();
        sub_ = CreatePopupMenu();
        AppendMenu(sub_, MF_STRING, kInner, "&Inner");
        AppendMenu(sub_, MF_STRING, kInner2, "In&ner two");
        AppendMenu(menu_, MF_STRING, kOpen, "&Open\tCtrl+O");
        AppendMenu(menu_, MF_SEPARATOR, 0, nullptr);
        AppendMenu(menu_, MF_STRING, kSave, "&Save");
        AppendMenu(menu_, MF_STRING | MF_GRAYED, kDisabled, "&Disabled");
        AppendMenu(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(sub_), "&More");
        AppendMenu(menu_, MF_STRING, kClose, "&Close");
    }
    void TearDown() override
    {
        Recorder::Instance().handler = nullptr;
        DestroyMenu(menu_);
        if (IsWindow(owner_))
            DestroyWindow(owner_);
        driver_.Pump();
    }

    // Each time the menu loop goes idle the next step runs; with none left the menu is ended,
    // so a script that does not reach a command cannot hang the test.
    bool Owner(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* r)
    {
        if (hwnd != owner_)
            return false;
        switch (msg) {
        case WM_ENTERIDLE:
            if (wParam == MSGF_MENU) {
                menuWindow_ = reinterpret_cast<HWND>(lParam);
                if (steps_.empty()) {
                    ranOut_ = true;
                    EndMenu();
                } else {
                    auto step = std::move(steps_.front());
                    steps_.pop_front();
                    step();
                }
            }
            return true;
        case WM_INITMENU:
            initMenus_.push_back(reinterpret_cast<HMENU>(wParam));
            return false;
        case WM_INITMENUPOPUP:
            notes_.push_back("init " + std::string(reinterpret_cast<HMENU>(wParam) == menu_ ? "menu" : "other")
                + (HIWORD(lParam) ? " system" : ""));
            return false;
        case WM_MENUSELECT:
            if (HIWORD(wParam) == 0xFFFF)
                notes_.push_back("select end");
            else
                notes_.push_back(
                    "select " + std::to_string(LOWORD(wParam)) + ((HIWORD(wParam) & MF_POPUP) ? " popup" : ""));
            return false;
        case WM_MEASUREITEM: {
            auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            if (viaObjects_) {
                *r = CMenu::DispatchMeasureItem(mis);
                return true;
            }
            if (mis->CtlType != ODT_MENU)
                return false;
            notes_.push_back("measure " + std::to_string(mis->itemID) + " data " + std::to_string(mis->itemData));
            mis->itemWidth = 120;
            mis->itemHeight = static_cast<UINT>(mis->itemData);
            *r = TRUE;
            return true;
        }
        case WM_DRAWITEM: {
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            if (viaObjects_) {
                *r = CMenu::DispatchDrawItem(dis);
                return true;
            }
            if (dis->CtlType != ODT_MENU)
                return false;
            drawn_.push_back(dis->itemID * 10 + ((dis->itemState & ODS_SELECTED) ? 1 : 0));
            EXPECT_EQ(reinterpret_cast<HMENU>(dis->hwndItem), drawMenu_);
            HBRUSH b = CreateSolidBrush((dis->itemState & ODS_SELECTED) ? RGB(0, 0, 255) : RGB(0, 200, 0));
            FillRect(dis->hDC, &dis->rcItem, b);
            DeleteObject(b);
            *r = TRUE;
            return true;
        }
        case WM_COMMAND:
            commands_.push_back(LOWORD(wParam));
            return true;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) != SC_KEYMENU && (wParam & 0xFFF0) != SC_MOUSEMENU)
                commands_.push_back(static_cast<UINT>(wParam & 0xFFF0));
            return false;
        default:
            return false;
        }
    }

    UINT Track(UINT flags = TPM_RETURNCMD, HMENU menu = nullptr)
    {
        return static_cast<UINT>(TrackPopupMenu(menu ? menu : menu_, flags, 150, 150, 0, owner_, nullptr));
    }
    static std::function<void()> Keys(std::vector<UINT> keys)
    {
        return [keys] {
            for (UINT k : keys) {
                ui::InjectKey(k, true);
                ui::InjectKey(k, false);
            }
        };
    }
    std::function<void()> ClickItem(HMENU menu, UINT position)
    {
        return [this, menu, position] {
            RECT r {};
            ASSERT_TRUE(GetMenuItemRect(owner_, menu, position, &r)) << "item " << position;
            const POINT c {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ui::InjectMouseMove(c);
            ui::InjectMouseButton(WM_LBUTTONDOWN, c);
            ui::InjectMouseButton(WM_LBUTTONUP, c);
        };
    }

    ui::testing::Driver driver_;
    HWND owner_ = nullptr;
    HMENU menu_ = nullptr, sub_ = nullptr, drawMenu_ = nullptr;
    HWND menuWindow_ = nullptr;
    std::deque<std::function<void()>> steps_;
    bool ranOut_ = false;
    bool viaObjects_ = false;
    std::vector<std::string> notes_;
    std::vector<UINT> drawn_;
    std::vector<UINT> commands_;
    std::vector<HMENU> initMenus_;
};

TEST_F(Menus, ItemsAreFoundByPositionAndByCommandThroughSubmenus)
{
    EXPECT_EQ(Shape(menu_), "&Open\tCtrl+O=100,-,&Save=101,&Disabled=103,&More[&Inner=200,In&ner two=201],&Close=102");
    // By command the search goes into submenus.
    EXPECT_EQ(CheckMenuItem(menu_, kInner, MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(GetMenuState(sub_, kInner, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    EXPECT_EQ(GetMenuState(menu_, 4, MF_BYPOSITION) & (MF_POPUP | 0xFF00), MF_POPUP | (2u << 8));
    EXPECT_EQ(GetMenuState(menu_, 999, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_EQ(GetMenuItemID(menu_, 4), static_cast<UINT>(-1));  // a submenu has no command

    MENUITEMINFO info;
    info.fMask = MIIM_STRING | MIIM_ID | MIIM_DATA | MIIM_FTYPE;
    info.fType = MFT_STRING;
    info.wID = 300;
    info.dwItemData = 77;
    info.dwTypeData = const_cast<char*>("Über");
    ASSERT_TRUE(InsertMenuItem(menu_, kSave, FALSE, &info));  // before the item with that command
    char text[4] = {};
    MENUITEMINFO back;
    back.fMask = MIIM_STRING | MIIM_DATA | MIIM_ID;
    back.dwTypeData = text;
    back.cch = sizeof text;
    ASSERT_TRUE(GetMenuItemInfo(menu_, 2, TRUE, &back));
    EXPECT_EQ(back.wID, 300u);
    EXPECT_EQ(back.dwItemData, 77u);
    EXPECT_EQ(back.cch, 5u);  // the whole length, UTF-8 bytes
    EXPECT_EQ(std::string(text), "Üb");  // cut to the buffer, always ended

    EXPECT_TRUE(SetMenuDefaultItem(menu_, kClose, FALSE));
    EXPECT_EQ(GetMenuDefaultItem(menu_, FALSE, 0), kClose);
    EXPECT_EQ(GetMenuDefaultItem(menu_, TRUE, 0), 6u);
    EXPECT_TRUE(CheckMenuRadioItem(menu_, 0, 2, 2, MF_BYPOSITION));
    EXPECT_EQ(GetMenuState(menu_, 2, MF_BYPOSITION) & (MF_CHECKED | MFT_RADIOCHECK), MF_CHECKED | MFT_RADIOCHECK);
    EXPECT_EQ(EnableMenuItem(menu_, kDisabled, MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
}

TEST_F(Menus, RemovingKeepsASubmenuDeletingDestroysItAndStaleHandlesFail)
{
    ASSERT_TRUE(RemoveMenu(menu_, 4, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(sub_));
    ASSERT_TRUE(InsertMenu(menu_, 4, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sub_), "&More"));
    ASSERT_TRUE(DeleteMenu(menu_, 4, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(sub_));
    EXPECT_EQ(GetMenuItemCount(sub_), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);

    // A menu cannot become its own descendant.
    HMENU a = CreatePopupMenu(), b = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(a, MF_POPUP, reinterpret_cast<UINT_PTR>(b), "b"));
    EXPECT_FALSE(AppendMenu(b, MF_POPUP, reinterpret_cast<UINT_PTR>(a), "a"));
    EXPECT_FALSE(AppendMenu(a, MF_POPUP, reinterpret_cast<UINT_PTR>(a), "self"));
    ASSERT_TRUE(DestroyMenu(a));
    EXPECT_FALSE(IsMenu(b));
    EXPECT_FALSE(DestroyMenu(a));
    HMENU fresh = CreatePopupMenu();
    EXPECT_NE(fresh, a);  // handles are not reused
    DestroyMenu(fresh);
}

// Menu templates: words of flags and ids, UTF-16 texts.
std::vector<BYTE> Template(std::initializer_list<std::pair<WORD, std::u16string>> items, std::vector<WORD> ids)
{
    std::vector<BYTE> out = {0, 0, 0, 0};
    auto word = [&](WORD w) {
        out.push_back(static_cast<BYTE>(w));
        out.push_back(static_cast<BYTE>(w >> 8));
    };
    std::size_t next = 0;
    for (auto& [flags, text] : items) {
        word(flags);
        if (!(flags & MF_POPUP))
            word(ids.at(next++));
        for (char16_t c : text)
            word(static_cast<WORD>(c));
        word(0);
    }
    return out;
}

TEST_F(Menus, TemplatesLoadAndMalformedOnesAreRefused)
{
    const auto good = Template({{MF_POPUP, u"&File"}, {0, u"&Open"}, {MF_GRAYED, u"Gr\u00e4y"}, {0, u""},
                                   {MF_END, u"E\U0001F600"}, {MF_POPUP | MF_END, u"Help"}, {MF_END, u"About"}},
        {1, 2, 0, 3, 4});
    HMENU menu = LoadMenuIndirectSized(good.data(), good.size());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Shape(menu), "&File[&Open=1,Gräy=2,-,E\xF0\x9F\x98\x80=3],Help[About=4]");
    EXPECT_EQ(GetMenuState(menu, 2, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    DestroyMenu(menu);

    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"cut inside a text", std::vector<BYTE>(good.begin(), good.begin() + 12)},
        {"a level without an end", Template({{0, u"a"}, {0, u"b"}}, {1, 2})},
        {"a popup cut after its header", Template({{MF_POPUP | MF_END, u"p"}}, {})},
        {"an unknown version",
            [&] {
                auto b = good;
                b[0] = 2;
                return b;
            }()},
        {"an offset past the end",
            [&] {
                auto b = good;
                b[2] = 0xFF;
                b[3] = 0xFF;
                return b;
            }()},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadMenuIndirectSized(c.bytes.data(), c.bytes.size()), nullptr) << c.what;
    }
}

TEST_F(Menus, KeysChooseTheCommand)
{
    struct Case {
        const char* what;
        std::vector<UINT> keys;
        UINT expected;
    } cases[] = {
        {"down and enter", {VK_DOWN, VK_RETURN}, kOpen},
        {"down skips the separator", {VK_DOWN, VK_DOWN, VK_RETURN}, kSave},
        {"up wraps to the last", {VK_UP, VK_RETURN}, kClose},
        {"home and end", {VK_END, VK_HOME, VK_RETURN}, kOpen},
        {"mnemonic letter", {'S'}, kSave},
        {"escape", {VK_ESCAPE}, 0},
        {"a disabled item is not chosen", {'D', VK_RETURN}, 0},
        {"right opens the submenu", {'M', VK_DOWN, VK_RETURN}, kInner2},
        {"left closes it again", {VK_UP, VK_UP, VK_RIGHT, VK_LEFT, VK_DOWN, VK_RETURN}, kClose},
        {"escape closes one level", {'M', VK_ESCAPE, VK_DOWN, VK_RETURN}, kClose},
        {"a mnemonic in the submenu", {'M', 'N'}, kInner2},
    };
    for (const auto& c : cases) {
        steps_ = {Keys(c.keys)};
        ranOut_ = false;
        EXPECT_EQ(Track(), c.expected) << c.what;
        EXPECT_FALSE(IsWindow(menuWindow_)) << c.what;
        EXPECT_FALSE(ranOut_) << c.what;
        driver_.Pump();
    }
}

TEST_F(Menus, AClickOnAnItemChoosesItAndAClickElsewhereDismisses)
{
    steps_ = {ClickItem(menu_, 2)};
    EXPECT_EQ(Track(), kSave);

    // Pointing at the submenu opens it; its item is then clicked.
    steps_ = {[this] {
                  RECT r {};
                  ASSERT_TRUE(GetMenuItemRect(owner_, menu_, 4, &r));
                  ui::InjectMouseMove(POINT {r.left + 5, r.top + 3});
              },
        ClickItem(sub_, 1)};
    EXPECT_EQ(Track(), kInner2);

    // Clicks on a disabled item or a separator do nothing; one outside ends the menu.
    steps_ = {ClickItem(menu_, 3), ClickItem(menu_, 1), [] {
                  ui::InjectMouseButton(WM_LBUTTONDOWN, POINT {5, 5});
                  ui::InjectMouseButton(WM_LBUTTONUP, POINT {5, 5});
              }};
    EXPECT_EQ(Track(), 0u);
    EXPECT_FALSE(ranOut_);
    driver_.Pump();
    EXPECT_TRUE(commands_.empty());

    // Without TPM_RETURNCMD the command is posted to the owner as WM_COMMAND.
    steps_ = {ClickItem(menu_, 5)};
    EXPECT_EQ(Track(TPM_LEFTALIGN), TRUE);
    EXPECT_TRUE(commands_.empty());
    driver_.Pump();
    EXPECT_EQ(commands_, std::vector<UINT> {kClose});
}

TEST_F(Menus, TheOwnerIsToldOfOpeningSelectionAndEndUnlessNoNotify)
{
    steps_ = {Keys({VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT})};
    Track();
    EXPECT_EQ(notes_,
        (std::vector<std::string> {"init menu", "select 100", "select 101", "select 103", "select 4 popup",
            "init other", "select 200", "select end"}));
    notes_.clear();
    steps_ = {Keys({VK_DOWN, VK_RIGHT, VK_ESCAPE, VK_ESCAPE})};
    Track(TPM_RETURNCMD | TPM_NONOTIFY);
    EXPECT_TRUE(notes_.empty());
}

TEST_F(Menus, OwnerDrawnItemsAreMeasuredAndDrawnByTheOwner)
{
    HMENU menu = CreatePopupMenu();
    drawMenu_ = menu;
    AppendMenu(menu, MF_OWNERDRAW, 7, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(24)));
    AppendMenu(menu, MF_OWNERDRAW, 8, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(40)));
    AppendMenu(menu, MF_OWNERDRAW, 9, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(16)));
    std::vector<ui::Image> shots;
    RECT first {}, second {}, window {};
    auto shoot = [&] {
        ui::Image image;
        ASSERT_TRUE(ui::CaptureWindow(menuWindow_, &image));
        shots.push_back(image);
    };
    steps_ = {[&] {
                  ASSERT_TRUE(GetMenuItemRect(owner_, menu, 0, &first));
                  ASSERT_TRUE(GetMenuItemRect(owner_, menu, 1, &second));
                  GetWindowRect(menuWindow_, &window);
                  shoot();
                  Keys({VK_DOWN, VK_DOWN})();
              },
        [&] {
            shoot();
            ui::InjectKey(VK_ESCAPE, true);
        }};
    Track(TPM_RETURNCMD, menu);
    EXPECT_EQ(notes_[1], "measure 7 data 24");
    EXPECT_EQ(notes_[2], "measure 8 data 40");
    EXPECT_EQ(first.right - first.left, 120);
    EXPECT_EQ(first.bottom - first.top, 24);
    EXPECT_EQ(second.bottom - second.top, 40);
    EXPECT_EQ(second.top, first.bottom);
    ASSERT_EQ(shots.size(), 2u);
    // Points in the middle of each item, in the pictures' coordinates.
    const int x = first.left - window.left + 10;
    const int y1 = (first.top + first.bottom) / 2 - window.top, y2 = (second.top + second.bottom) / 2 - window.top;
    EXPECT_EQ(shots[0].At(x, y1) & 0xFFFFFF, 0x00C800u);  // green: not selected
    EXPECT_EQ(shots[0].At(x, y2) & 0xFFFFFF, 0x00C800u);
    EXPECT_EQ(shots[1].At(x, y1) & 0xFFFFFF, 0x00C800u);  // the selection moved on
    EXPECT_EQ(shots[1].At(x, y2) & 0xFFFFFF, 0x0000FFu);  // blue: selected
    // Every item drawn on opening; moving the selection redraws the two items involved only.
    const std::vector<UINT> expected = {70, 80, 90, 70, 81};
    EXPECT_EQ(drawn_, expected);
    DestroyMenu(menu);
}

// Records what a thread hook sees of the menu windows, as a menu skinning manager does.
std::vector<std::string>* hookLog = nullptr;
HHOOK hook = nullptr;
LRESULT WatchMenus(int code, WPARAM wParam, LPARAM lParam)
{
    auto* cwp = reinterpret_cast<CWPSTRUCT*>(lParam);
    char cls[32] = {};
    if (code == HC_ACTION && GetClassName(cwp->hwnd, cls, sizeof cls) > 0 && std::strcmp(cls, MENU_CLASS) == 0
        && hookLog) {
        switch (cwp->message) {
        case WM_CREATE:
            hookLog->push_back("create");
            break;
        case WM_SHOWWINDOW:
            hookLog->push_back(cwp->wParam ? "show" : "hide");
            break;
        case WM_WINDOWPOSCHANGING: {
            auto* pos = reinterpret_cast<WINDOWPOS*>(cwp->lParam);
            if (pos->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))
                hookLog->push_back((pos->flags & SWP_SHOWWINDOW) ? "pos show" : "pos hide");
            break;
        }
        case MN_SIZEWINDOW:
            hookLog->push_back("size");
            break;
        case MN_SELECTITEM:
            hookLog->push_back("select " + std::to_string(cwp->wParam));
            break;
        case WM_PRINTCLIENT:
            if (hookLog->empty() || hookLog->back() != "print")
                hookLog->push_back("print");
            break;
        case WM_DESTROY:
            hookLog->push_back("destroy");
            break;
        default:
            break;
        }
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

LRESULT Tint(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    // A subclasser paints over what the menu drew, as a skin recolours a system menu.
    LRESULT r = DefSubclassProc(hwnd, msg, wParam, lParam);
    if (msg == WM_PRINTCLIENT) {
        ++*reinterpret_cast<int*>(data);
        RECT c;
        GetClientRect(hwnd, &c);
        c.right = 4;
        HBRUSH b = CreateSolidBrush(RGB(255, 0, 255));
        FillRect(reinterpret_cast<HDC>(wParam), &c, b);
        DeleteObject(b);
    }
    return r;
}

TEST_F(Menus, HooksAndSubclassersSeeTheMenuWindowAsOnThePlatform)
{
    std::vector<std::string> log;
    hookLog = &log;
    hook = SetWindowsHookEx(WH_CALLWNDPROC, WatchMenus, nullptr, GetCurrentThreadId());
    int prints = 0;
    ui::Image shot;
    steps_ = {[&] {
                  ASSERT_TRUE(SetWindowSubclass(menuWindow_, Tint, 1, reinterpret_cast<DWORD_PTR>(&prints)));
                  InvalidateRect(menuWindow_, nullptr, TRUE);
              },
        [&] {
            ASSERT_TRUE(ui::CaptureWindow(menuWindow_, &shot));
            Keys({VK_DOWN})();
        },
        Keys({VK_ESCAPE})};
    Track();
    UnhookWindowsHookEx(hook);
    hookLog = nullptr;
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "create", "size", "show", "pos show", "print", "select 0", "print", "hide", "pos hide", "destroy"}));
    EXPECT_GE(prints, 1);
    ASSERT_GT(shot.width, 10);
    EXPECT_EQ(shot.At(2, shot.height / 2) & 0xFFFFFF, 0xFF00FFu);
    EXPECT_FALSE(IsWindow(menuWindow_));
}

TEST_F(Menus, AltSpaceOpensTheSystemMenuAndItsCommandGoesBackAsSysCommand)
{
    steps_ = {Keys({'N'})};  // Mi&nimize
    driver_.AltKey(VK_SPACE);
    driver_.Pump();
    EXPECT_EQ(notes_.front(), "init other system");
    EXPECT_EQ(commands_, std::vector<UINT> {SC_MINIMIZE});
    EXPECT_TRUE(IsIconic(owner_));

    // Restored and maximized, Maximize is disabled and Restore is not.
    ShowWindow(owner_, SW_MAXIMIZE);
    commands_.clear();
    steps_ = {Keys({'X', 'R'})};
    driver_.AltKey(VK_SPACE);
    driver_.Pump();
    EXPECT_EQ(commands_, std::vector<UINT> {SC_RESTORE});
    EXPECT_FALSE(IsZoomed(owner_));
    EXPECT_EQ(GetMenuState(GetSystemMenu(owner_, FALSE), SC_MAXIMIZE, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);

    // A window without a system menu gets none.
    HWND plain = CreateWindowEx(
        0, Recorder::ClassName(), "plain", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    SetFocus(plain);
    notes_.clear();
    driver_.AltKey(VK_SPACE);
    EXPECT_TRUE(notes_.empty());
    DestroyWindow(plain);
}

// An owner-drawn menu object of the class library: it measures and draws its own items.
class Swatches : public CMenu {
public:
    std::vector<std::string> calls;
    void MeasureItem(LPMEASUREITEMSTRUCT mis) override
    {
        calls.push_back("measure " + std::to_string(mis->itemID));
        mis->itemWidth = 50;
        mis->itemHeight = 20;
    }
    void DrawItem(LPDRAWITEMSTRUCT dis) override
    {
        calls.push_back("draw " + std::to_string(dis->itemID) + ((dis->itemState & ODS_SELECTED) ? " selected" : ""));
    }
};

TEST_F(Menus, MenuObjectsOwnTheirMenuMeasureAndDrawTheirItems)
{
    HMENU handle = nullptr;
    {
        Swatches swatches;
        ASSERT_TRUE(swatches.CreatePopupMenu());
        handle = swatches;
        swatches.AppendMenu(MF_OWNERDRAW, 1, nullptr);
        swatches.AppendMenu(MF_OWNERDRAW, 2, nullptr);
        EXPECT_EQ(CMenu::FromHandle(handle), &swatches);
        CString text;
        CMenu::FromHandle(menu_)->GetMenuString(kSave, text, MF_BYCOMMAND);
        EXPECT_EQ(text.str(), "&Save");
        EXPECT_EQ(CMenu::FromHandle(menu_)->GetSubMenu(4)->GetSafeHmenu(), sub_);

        viaObjects_ = true;
        steps_ = {Keys({VK_DOWN}), Keys({VK_DOWN, VK_RETURN})};
        CWnd* owner = CWnd::FromHandle(owner_);
        EXPECT_EQ(swatches.TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner), 2);
        viaObjects_ = false;
        EXPECT_EQ(swatches.calls,
            (std::vector<std::string> {"measure 1", "measure 2", "draw 1", "draw 2", "draw 1 selected"}));
    }
    // The object took its menu with it; the temporary wrapper of another menu did not.
    EXPECT_FALSE(IsMenu(handle));
    EXPECT_TRUE(IsMenu(menu_));
}

TEST_F(Menus, TrackingRefusesBadHandlesAndASecondMenuOnTheThread)
{
    EXPECT_FALSE(TrackPopupMenu(reinterpret_cast<HMENU>(0x1234), TPM_RETURNCMD, 0, 0, 0, owner_, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
    EXPECT_FALSE(TrackPopupMenu(menu_, TPM_RETURNCMD, 0, 0, 0, reinterpret_cast<HWND>(0x777), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    BOOL nested = TRUE;
    DWORD error = 0;
    steps_ = {[&] {
        nested = TrackPopupMenu(sub_, TPM_RETURNCMD, 0, 0, 0, owner_, nullptr);
        error = GetLastError();
        EndMenu();
    }};
    EXPECT_EQ(Track(), 0u);
    EXPECT_FALSE(nested);
    EXPECT_EQ(error, ERROR_POPUP_ALREADY_ACTIVE);

    // A popup near the screen's corner is kept on the screen, and alignment flags move it.
    RECT at {};
    steps_ = {[&] {
        GetWindowRect(menuWindow_, &at);
        EndMenu();
    }};
    TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTALIGN | TPM_BOTTOMALIGN, 300, 400, 0, owner_, nullptr);
    EXPECT_EQ(at.right, 300);
    EXPECT_EQ(at.bottom, 400);
    TrackPopupMenu(
        menu_, TPM_RETURNCMD, GetSystemMetrics(SM_CXSCREEN) - 2, GetSystemMetrics(SM_CYSCREEN) - 2, 0, owner_, nullptr);
    steps_ = {[&] {
        GetWindowRect(menuWindow_, &at);
        EndMenu();
    }};
    TrackPopupMenu(
        menu_, TPM_RETURNCMD, GetSystemMetrics(SM_CXSCREEN) - 2, GetSystemMetrics(SM_CYSCREEN) - 2, 0, owner_, nullptr);
    EXPECT_EQ(at.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(at.bottom, GetSystemMetrics(SM_CYSCREEN));
}

// A window's menu bar: "&File" and "&Edit" open popups, "&Now" is a command on the bar itself and
// "&Gray" a grayed one.
class MenuBars : public Menus {
protected:
    enum : UINT { kCut = 300, kCopy = 301, kNow = 302, kGray = 303 };
    void SetUp() override
    {
        Menus::SetUp();
        bar_ = CreateMenu();
        file_ = CreatePopupMenu();
        edit_ = CreatePopupMenu();
        AppendMenu(file_, MF_STRING, kOpen, "&Open");
        AppendMenu(file_, MF_STRING, kSave, "&Save");
        AppendMenu(edit_, MF_STRING, kCut, "Cu&t");
        AppendMenu(edit_, MF_STRING, kCopy, "&Copy");
        AppendMenu(bar_, MF_POPUP, reinterpret_cast<UINT_PTR>(file_), "&File");
        AppendMenu(bar_, MF_POPUP, reinterpret_cast<UINT_PTR>(edit_), "&Edit");
        AppendMenu(bar_, MF_STRING, kNow, "&Now");
        AppendMenu(bar_, MF_STRING | MF_GRAYED, kGray, "&Gray");
        ASSERT_TRUE(SetMenu(owner_, bar_));
        driver_.Pump();
    }
    void TearDown() override
    {
        SetMenu(owner_, nullptr);
        DestroyMenu(bar_);
        Menus::TearDown();
    }
    RECT BarItem(UINT position)
    {
        RECT r {};
        EXPECT_TRUE(GetMenuItemRect(owner_, bar_, position, &r)) << "bar item " << position;
        return r;
    }
    static POINT Centre(const RECT& r) { return POINT {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    static std::function<void()> ClickAt(POINT p)
    {
        return [p] {
            ui::InjectMouseMove(p);
            ui::InjectMouseButton(WM_LBUTTONDOWN, p);
            ui::InjectMouseButton(WM_LBUTTONUP, p);
        };
    }
    HMENU OpenMenu() const { return reinterpret_cast<HMENU>(SendMessage(menuWindow_, MN_GETHMENU, 0, 0)); }

    HMENU bar_ = nullptr, file_ = nullptr, edit_ = nullptr;
};

TEST_F(MenuBars, TheBarTakesItsStripAboveTheClientAreaAndIsDrawnInTheFrame)
{
    RECT client {};
    GetClientRect(owner_, &client);
    SetMenu(owner_, nullptr);
    RECT bare {};
    GetClientRect(owner_, &bare);
    EXPECT_EQ(client.bottom, bare.bottom - GetSystemMetrics(SM_CYMENU));
    ASSERT_TRUE(SetMenu(owner_, bar_));
    EXPECT_EQ(GetMenu(owner_), bar_);

    POINT origin {0, 0};
    ClientToScreen(owner_, &origin);
    const RECT file = BarItem(0), edit = BarItem(1);
    EXPECT_EQ(file.bottom, origin.y);
    EXPECT_EQ(file.top, origin.y - GetSystemMetrics(SM_CYMENU));
    EXPECT_EQ(file.left, origin.x);
    EXPECT_EQ(edit.left, file.right) << "items follow each other in one row";
    const POINT c = Centre(edit);
    EXPECT_EQ(SendMessage(owner_, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), HTMENU);

    // The frame shows the bar: menu colour around the items, text inside them.
    RedrawWindow(owner_, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
    ui::Image shot;
    RECT window {};
    GetWindowRect(owner_, &window);
    ASSERT_TRUE(ui::CaptureWindow(owner_, &shot));
    const auto pixel = [&](int x, int y) { return shot.At(x - window.left, y - window.top) & 0xFFFFFF; };
    const auto rgb = [](COLORREF c) {
        return static_cast<std::uint32_t>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    };
    EXPECT_EQ(pixel(file.left + 1, file.top + 1), rgb(GetSysColor(COLOR_MENU)));
    int text = 0;
    for (int y = file.top; y < file.bottom; ++y)
        for (int x = file.left; x < file.right; ++x)
            text += pixel(x, y) == rgb(GetSysColor(COLOR_MENUTEXT));
    EXPECT_GT(text, 10) << "the item's text is drawn";

    // DrawMenuBar repaints the frame only.
    Recorder::Instance().Clear();
    ASSERT_TRUE(DrawMenuBar(owner_));
    driver_.Pump();
    const auto log = Recorder::Instance().Take();
    EXPECT_NE(std::find(log.begin(), log.end(), "owner:WM_NCPAINT"), log.end());

    // Without the menu the strip is client area again; a child window has no bar.
    SetMenu(owner_, nullptr);
    RECT restored {};
    GetClientRect(owner_, &restored);
    EXPECT_EQ(restored.bottom, bare.bottom);
    EXPECT_NE(SendMessage(owner_, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), HTMENU);
    HWND child = CreateWindowEx(
        0, Recorder::ClassName(), "child", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, owner_, nullptr, nullptr, nullptr);
    EXPECT_FALSE(SetMenu(child, bar_));
    DestroyWindow(child);
}

TEST_F(MenuBars, AltF10AndMnemonicsReachTheBarAndItsPopups)
{
    struct Case {
        const char* what;
        std::function<void()> start;
        std::vector<UINT> keys;  // once the menu is up
        UINT expected;
        bool tracked = true;
    } cases[] = {
        {"Alt alone, then down and enter", [this] { driver_.Key(VK_MENU); }, {VK_DOWN, VK_RETURN}, kOpen},
        {"F10, right, down and enter", [this] { driver_.Key(VK_F10); }, {VK_RIGHT, VK_DOWN, VK_RETURN}, kCut},
        {"Alt+F and a mnemonic of the popup", [this] { driver_.AltKey('F'); }, {'S'}, kSave},
        {"Alt+E opens with its first item selected", [this] { driver_.AltKey('E'); }, {VK_RETURN}, kCut},
        {"right from a popup opens the next one", [this] { driver_.AltKey('F'); }, {VK_RIGHT, VK_DOWN, VK_RETURN},
            kCopy},
        {"left from the first popup wraps to the bar's end", [this] { driver_.AltKey('F'); },
            {VK_LEFT, VK_LEFT, VK_RETURN}, kNow},
        {"a command on the bar", [this] { driver_.Key(VK_MENU); }, {VK_RIGHT, VK_RIGHT, VK_RETURN}, kNow},
        {"Alt+N chooses the bar's command at once", [this] { driver_.AltKey('N'); }, {}, kNow},
        {"a grayed bar item is not chosen", [this] { driver_.AltKey('G'); }, {VK_RETURN, VK_ESCAPE}, 0},
        {"escape goes back to the bar, then right", [this] { driver_.AltKey('F'); },
            {VK_ESCAPE, VK_RIGHT, VK_DOWN, VK_RETURN}, kCut},
        {"escape twice ends the menu", [this] { driver_.AltKey('F'); }, {VK_ESCAPE, VK_ESCAPE}, 0},
        {"Alt again ends it", [this] { driver_.Key(VK_MENU); }, {VK_MENU}, 0},
        {"Alt+Space is still the system menu", [this] { driver_.AltKey(VK_SPACE); }, {'C'}, SC_CLOSE},
        {"a letter that no item has opens nothing", [this] { driver_.AltKey('Q'); }, {}, 0, false},
    };
    for (const auto& c : cases) {
        commands_.clear();
        initMenus_.clear();
        ranOut_ = false;
        if (c.keys.empty())
            steps_.clear();
        else
            steps_ = {Keys(c.keys)};
        if (c.expected == SC_CLOSE)
            Recorder::Instance().handler = [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* r) {
                if (hwnd == owner_ && msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
                    commands_.push_back(SC_CLOSE);
                    return true;  // the window stays for the next cases
                }
                return Owner(hwnd, msg, wParam, lParam, r);
            };
        c.start();
        driver_.Pump();
        EXPECT_EQ(commands_, c.expected ? std::vector<UINT> {c.expected} : std::vector<UINT> {}) << c.what;
        EXPECT_FALSE(ranOut_) << c.what << ": the menu ended before its keys ran out";
        EXPECT_EQ(!initMenus_.empty(), c.tracked) << c.what;
        EXPECT_TRUE(steps_.empty()) << c.what;
        EXPECT_FALSE(IsWindow(menuWindow_)) << c.what;
        Recorder::Instance().handler = [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* r) {
            return Owner(hwnd, msg, wParam, lParam, r);
        };
    }
}

TEST_F(MenuBars, TheOwnerSeesTheBarOpenItsPopupBelowTheItemAndEnd)
{
    RECT popup {};
    steps_ = {[&] {
        GetWindowRect(menuWindow_, &popup);
        Keys({VK_ESCAPE, VK_ESCAPE})();
    }};
    driver_.AltKey('E');
    driver_.Pump();
    const RECT edit = BarItem(1);
    EXPECT_EQ(popup.left, edit.left);
    EXPECT_EQ(popup.top, edit.bottom);
    EXPECT_EQ(initMenus_, std::vector<HMENU> {bar_});
    EXPECT_EQ(notes_, (std::vector<std::string> {"select 1 popup", "init other", "select 300", "select end"}));
}

TEST_F(MenuBars, TheMouseOpensMovesBetweenAndChoosesFromTheBar)
{
    const RECT file = BarItem(0), edit = BarItem(1), now = BarItem(2);
    struct Case {
        const char* what;
        std::vector<std::function<void()>> steps;
        UINT expected;
    };
    HMENU seen = nullptr;
    const std::vector<Case> cases = {
        {"a click opens the popup and one on its item chooses it", {ClickItem(file_, 1)}, kSave},
        {"pointing at another bar item moves the popup there",
            {[&] { ui::InjectMouseMove(Centre(edit)); },
                [&] {
                    seen = OpenMenu();
                    ClickItem(edit_, 1)();
                }},
            kCopy},
        {"a second click on the open item closes the menu", {ClickAt(Centre(file))}, 0},
        {"a click elsewhere dismisses it", {ClickAt(POINT {file.left + 5, file.bottom + 150})}, 0},
    };
    for (const auto& c : cases) {
        commands_.clear();
        ranOut_ = false;
        steps_.assign(c.steps.begin(), c.steps.end());
        ClickAt(Centre(file))();
        driver_.Pump();
        EXPECT_EQ(commands_, c.expected ? std::vector<UINT> {c.expected} : std::vector<UINT> {}) << c.what;
        EXPECT_FALSE(ranOut_) << c.what;
        EXPECT_FALSE(IsWindow(menuWindow_)) << c.what;
    }
    EXPECT_EQ(seen, edit_);

    // A click on a command of the bar chooses it without a popup; on a grayed one it does not.
    commands_.clear();
    ClickAt(Centre(now))();
    driver_.Pump();
    EXPECT_EQ(commands_, std::vector<UINT> {kNow});
    commands_.clear();
    steps_.clear();
    ClickAt(Centre(BarItem(3)))();
    driver_.Pump();
    EXPECT_TRUE(commands_.empty());
}

TEST_F(Menus, ExtendedTemplatesFromTheResourceCompilerLoadAndEveryCutOneIsRefused)
{
    HMENU menu = LoadMenu(nullptr, MAKEINTRESOURCE(201));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Shape(menu), "&View[&Large=70000,&Small=70001,-,&Refresh=70002],&Go=9");
    HMENU view = GetSubMenu(menu, 0);
    EXPECT_EQ(GetMenuDefaultItem(view, FALSE, 0), 70002u);
    MENUITEMINFO info;
    info.fMask = MIIM_FTYPE | MIIM_STATE;
    ASSERT_TRUE(GetMenuItemInfo(view, 70000, FALSE, &info));
    EXPECT_EQ(info.fType & MFT_RADIOCHECK, MFT_RADIOCHECK);
    EXPECT_EQ(info.fState & MFS_CHECKED, MFS_CHECKED);
    EXPECT_EQ(GetMenuState(menu, 9, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    DestroyMenu(menu);

    // Whatever the cut (inside a double word, a text, the padding or a popup's help id), a
    // template that ends early is refused, plain or extended.
    for (int id : {200, 201}) {
        HRSRC found = FindResource(nullptr, MAKEINTRESOURCE(id), RT_MENU);
        ASSERT_NE(found, nullptr);
        const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
        const std::size_t size = SizeofResource(nullptr, found);
        HMENU whole = LoadMenuIndirectSized(bytes, size);
        EXPECT_NE(whole, nullptr) << id;
        DestroyMenu(whole);
        for (std::size_t n = 0; n < size; ++n)
            EXPECT_EQ(LoadMenuIndirectSized(bytes, n), nullptr) << "menu " << id << " cut at " << n;
    }
}

}  // namespace
