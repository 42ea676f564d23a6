// The tray icon's menu: its items as a table (texts from the skin, images, greying, the default
// item) and the skinned popup menu built from that table with its three sub-menus.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/shell/Utilities.h"
#include "platform/ui/types.h"

class CVSPopupMenu;

namespace KorvelAV::Shell {

enum class TrayMenuLevel { Main, Protection, Tools, Update };

struct TrayMenuItem {
    TrayMenuLevel menu;
    UINT command;  // 0: a separator
    std::string text;
    UINT image = 0;  // bitmap resource, 0 none
    bool greyed = false;
    bool isDefault = false;
    TrayMenuLevel holds = TrayMenuLevel::Main;  // the sub-menu an item opens; Main: none
};

// What the menu depends on at the moment it opens.
struct TrayMenuState {
    bool featureOn = false;  // GetFeatureStatus of feature 1 answered 1
    bool coreConnected = false;
    bool auxConnected = false;
};

// Commands of the tray menu's items that hold sub-menus.
inline constexpr UINT kTrayProtectionItem = 0xB5D;
inline constexpr UINT kTrayToolsItem = 0x88;
inline constexpr UINT kTrayUpdateItem = 0x87;
inline constexpr UINT kTraySupportCommand = 3005;

// The skin's text with its first two "%s" as `name` and "%%" as a percent sign; any other
// conversion stays as written, so a skin text never reads what was not passed.
std::string FormatWithName(const std::string& pattern, const std::string& name);

// The items in menu order, each menu's items together (main first).
std::vector<TrayMenuItem> TrayMenuItems(const TrayMenuState& state, const StringSource& strings = SkinStrings());

// The skinned menus of the table: the main menu, tracked, and its sub-menus, which go with it.
class TrayMenu {
public:
    explicit TrayMenu(const std::vector<TrayMenuItem>& items);
    ~TrayMenu();
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;
    CVSPopupMenu& Main() { return *main_; }

private:
    std::unique_ptr<CVSPopupMenu> main_;
    std::vector<std::unique_ptr<CVSPopupMenu>> subs_;  // protection, tools, update
};

}  // namespace KorvelAV::Shell
