/*
 * Turns a snapshot of state into a flat table of tray menu items, then builds the popup menus from
 * that table. TrayMenuItems takes its texts through a StringSource, cutting many of them by line
 * number out of one multi-line resource, and picks on/off texts, images and greying from the
 * state. The TrayMenu constructor appends each row to the main menu or to one of three sub-menus
 * and links the sub-menus to the rows that open them. Because the menus are linked, the destructor
 * has to take them apart in a fixed order.
 */
#include "gui/shell/TrayMenu.h"

#include "gui/controls/VSPopupMenu.h"

namespace KorvelAV::Shell {

namespace {

constexpr UINT kFieldsString = 0x72;
constexpr UINT kProtectionString = 0xB59;
constexpr UINT kOnString = 0xB63;
constexpr UINT kOffString = 0xB64;
constexpr UINT kSwitchOnString = 0xB65;
constexpr UINT kSwitchOffString = 0xB66;
constexpr UINT kOnImage = 0xB6F;
constexpr UINT kOffImage = 0xB70;
constexpr UINT kChosenImage = 0xA8F;
constexpr UINT kOtherImage = 0x1BCE;

}  // namespace

std::string FormatWithName(const std::string& pattern, const std::string& name)
{
    std::string out;
    int names = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The length test lets a '%' at the very end fall through to the plain copy, so "50%"
        // stays "50%".
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            // With the name "A", "%s %s %s" gives "A A %s". The name goes straight to the output
            // and is not scanned, so a '%' inside it stays plain text.
            if (pattern[i + 1] == 's' && names < 2) {
                out += name;
                ++names;
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

namespace {

std::string Text(const StringSource& strings, UINT id)
{
    std::string text;
    if (strings)
        strings(id, text);
    return text;
}

}  // namespace

std::vector<TrayMenuItem> TrayMenuItems(const TrayMenuState& state, const StringSource& strings)
{
    // The name is filled in before the text is cut into lines, so the limit of two names counts
    // over the whole resource, not per line.
    const std::string fields = FormatWithName(Text(strings, kFieldsString), LoadProductName(strings));
    const auto field = [&](int n) { return GetTextLine(fields, n); };
    const std::string protection = Text(strings, kProtectionString);
    using L = TrayMenuLevel;
    // Row order within a level is the order on screen, as the constructor only appends. The two
    // switch rows share a pair of images that trade places with featureOn, so one of them is
    // marked as the current choice.
    std::vector<TrayMenuItem> items = {
        {L::Main, 107, field(0)},
        {L::Main, kTraySupportCommand, field(15)},
        {L::Main, 0, {}},
        {L::Main, kTrayProtectionItem, protection + " " + Text(strings, state.featureOn ? kOnString : kOffString),
            state.featureOn ? kOnImage : kOffImage, !state.coreConnected, false, L::Protection},
        {L::Main, 0, {}},
        {L::Main, kTrayToolsItem, field(3), 0, false, false, L::Tools},
        {L::Main, 0, {}},
        {L::Main, kTrayUpdateItem, field(2), 0, !state.auxConnected, false, L::Update},
        {L::Main, 0, {}},
        {L::Main, 138, field(5), 0, false, true},
        {L::Main, 0, {}},
        {L::Main, 139, field(6)},
        {L::Update, 2612, field(14)},
        {L::Update, 2613, field(13)},
        {L::Tools, 140, field(7)},
        {L::Tools, 141, field(8)},
        {L::Protection, 2919, Text(strings, kSwitchOnString) + " " + protection,
            state.featureOn ? kChosenImage : kOtherImage},
        {L::Protection, 2920, Text(strings, kSwitchOffString) + " " + protection,
            state.featureOn ? kOtherImage : kChosenImage},
    };
    return items;
}

TrayMenu::TrayMenu(const std::vector<TrayMenuItem>& items)
{
    main_ = std::make_unique<CVSPopupMenu>(nullptr, 2, 10);
    // The order of creation fixes the indexes menuOf uses: 0 protection, 1 tools, 2 update.
    for (int i = 0; i < 3; ++i)
        subs_.push_back(std::make_unique<CVSPopupMenu>(nullptr, 0, 0));
    const auto menuOf = [this](TrayMenuLevel level) -> CVSPopupMenu& {
        switch (level) {
        case TrayMenuLevel::Protection:
            return *subs_[0];
        case TrayMenuLevel::Tools:
            return *subs_[1];
        case TrayMenuLevel::Update:
            return *subs_[2];
        default:
            return *main_;
        }
    };
    // Sub-menus first, so an item that holds one finds its menu made.
    for (const bool mainPass : {false, true}) {
        for (const TrayMenuItem& item : items) {
            if ((item.menu == TrayMenuLevel::Main) != mainPass)
                continue;
            CVSPopupMenu& menu = menuOf(item.menu);
            // The current count is the position after the last item, so each insert appends. A
            // menu without a handle yet, or a failed count of -1, starts at 0. Separators count
            // too: the first main rows are 107 at 0, support at 1, a separator at 2 and protection
            // at 3.
            const int count = menu.m_hMenu ? ::GetMenuItemCount(menu.m_hMenu) : 0;
            const auto position = static_cast<UINT>(count < 0 ? 0 : count);
            if (item.command == 0) {
                menu.InsertSeparator(position);
                continue;
            }
            menu.InsertSkinItemRes(position, item.command, item.text.c_str(), item.image, 0, 0, 0);
            if (item.holds != TrayMenuLevel::Main)
                menu.AttachSubMenu(position, &menuOf(item.holds));
            // Greying goes by position, while the default item below is named by its command,
            // which is what FALSE selects.
            if (item.greyed)
                ::EnableMenuItem(menu.m_hMenu, position, MF_BYPOSITION | MF_GRAYED);
            if (item.isDefault)
                ::SetMenuDefaultItem(menu.m_hMenu, item.command, FALSE);
        }
    }
}

TrayMenu::~TrayMenu()
{
    // The main menu frees the sub-menus' items and their menus with its own.
    main_.reset();
    // Detach makes each wrapper give up its handle before it is deleted, so it does not destroy a
    // menu that already went with the main one.
    for (auto& sub : subs_)
        sub->Detach();
    subs_.clear();
}

}  // namespace KorvelAV::Shell
