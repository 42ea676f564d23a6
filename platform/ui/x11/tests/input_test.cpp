// What the desktop makes of the server's keys and of a drag's file list, without a server.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <string>
#include <vector>

#include "platform/ui/x11/keys.h"
#include "platform/ui/x11/urilist.h"

namespace {

using ui::x11::KeysymToVirtualKey;
using ui::x11::ParseUriList;

TEST(X11Keysyms, BecomeTheVirtualKeysOfTheirKeys)
{
    const std::pair<xkb_keysym_t, UINT> cases[] = {
        {XKB_KEY_a, 'A'},
        {XKB_KEY_Z, 'Z'},
        {XKB_KEY_0, '0'},
        {XKB_KEY_9, '9'},
        {XKB_KEY_F1, VK_F1},
        {XKB_KEY_F10, VK_F10},
        {XKB_KEY_F24, 0x87},
        {XKB_KEY_KP_0, 0x60},
        {XKB_KEY_KP_Enter, VK_RETURN},
        {XKB_KEY_Return, VK_RETURN},
        {XKB_KEY_Escape, VK_ESCAPE},
        {XKB_KEY_ISO_Left_Tab, VK_TAB},
        {XKB_KEY_Left, VK_LEFT},
        {XKB_KEY_KP_Down, VK_DOWN},
        {XKB_KEY_Prior, VK_PRIOR},
        // Key messages carry the side-less modifiers.
        {XKB_KEY_Shift_R, VK_SHIFT},
        {XKB_KEY_Control_L, VK_CONTROL},
        {XKB_KEY_Alt_L, VK_MENU},
        {XKB_KEY_ISO_Level3_Shift, VK_MENU},
        {XKB_KEY_comma, 0xBC},
        {XKB_KEY_slash, 0xBF},
        {XKB_KEY_eacute, 0},
        {XKB_KEY_VoidSymbol, 0},
    };
    for (const auto& [sym, vk] : cases)
        EXPECT_EQ(KeysymToVirtualKey(sym), vk) << std::hex << sym;
}

TEST(X11UriList, GivesTheLocalFilePathsAndRefusesTheRest)
{
    struct Case {
        const char* data;
        const char* host;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"file:///tmp/a\r\nfile:///tmp/b\r\n", "", {"/tmp/a", "/tmp/b"}},
        {"file:///tmp/last-line-without-ending", "", {"/tmp/last-line-without-ending"}},
        {"file:///a\nfile:///b\n", "", {"/a", "/b"}},  // bare LF endings
        {"# comment\r\n\r\nFILE:///x\r\n", "", {"/x"}},
        {"file://localhost/x%20y\r\n", "", {"/x y"}},
        {"file://box/own\r\nfile://other/not\r\n", "box", {"/own"}},
        {"file:/short/form\r\n", "", {"/short/form"}},
        {"file:///%C3%A9t%e9\r\n", "", {"/\xC3\xA9t\xE9"}},  // bytes kept, UTF-8 or not
        {"file:///q?x=1#frag\r\n", "", {"/q"}},
        {"file:///a%00b\r\n", "", {}},  // an escaped zero byte
        {"file:///a%2\r\n", "", {}},  // a cut escape
        {"file:///a%zz\r\n", "", {}},  // not hexadecimal
        {"file:///a\x01"
         "b\r\n",
            "", {}},  // a control byte
        {"file://host\r\n", "", {}},  // no path
        {"file:relative\r\n", "", {}},
        {"http://x/y\r\nsmb://s/share\r\n", "", {}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths {"left over"};
        EXPECT_EQ(ParseUriList(c.data, &paths, c.host), !c.paths.empty()) << c.data;
        EXPECT_EQ(paths, c.paths) << c.data;
    }
}

}  // namespace
