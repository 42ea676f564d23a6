#include "gui/skin/SkinStore.h"

#include <iterator>
#include <map>

namespace {

struct Store {
    std::mutex lock;  // the message-box lock; it also covers the colours and the browse frame
    int scheme = 0;
    std::map<int, COLORREF> colors;
    MessageBoxSettings messageBox;
    BrowseDialogSettings browse;
};

Store& TheStore()
{
    static Store store;
    return store;
}

bool HasSlot(int index)
{
    switch (index) {
    case 4:
    case 5:
    case 7:
    case 8:
    case 10:
    case 11:
    case 13:
    case 14:
    case 17:
    case 18:
        return true;
    default:
        return index >= 70 && index <= 85;
    }
}

constexpr int kSlots[]
    = {4, 5, 7, 8, 10, 11, 13, 14, 17, 18, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85};
constexpr DWORD kFromSystem = 0xFFFFFFFF;  // the slot takes a Windows system colour (below)

// The built-in colour schemes 1 to 4, one row per slot in the order of kSlots.
constexpr DWORD kSchemes[26][4] = {
    {0xF7F7F7, 0xF7F7F7, 0xF7F7F7, 0xFFFFFF},
    {0xF7F7F7, 0xF7F7F7, 0xF7F7F7, 0xFFFFFF},
    {0x404040, 0x000001, 0x000000, 0x000000},
    {0x404040, 0x000001, 0x000000, 0x000000},
    {0xA7A0A0, 0xB6B6B6, 0x0A83AA, 0x6A6A6A},
    {0xD7D4D4, 0xDEDEDE, 0x91C7D9, 0xDBDBDB},
    {0x969696, 0x969696, 0x7CCBEA, 0xC56A31},
    {0x010101, 0x010101, 0x010101, 0xFFFFFF},
    {0x8C8C8C, 0x8C8C8C, 0x0A83AA, 0xC9C9C9},
    {0x404040, 0x000001, 0x000000, 0x000000},
    {0x878787, 0x878787, 0x7CCBEA, 0xC56A31},
    {0xF7F7F7, 0xF7F7F7, 0x010101, 0xFFFFFF},
    {0xF7F7F7, 0xF7F7F7, 0xF7F7F7, 0xFFFFFF},
    {0x878787, 0xBBBBBC, 0x36A4D0, 0xF2F2F2},
    {0xF7F7F7, 0xF7F7F7, 0xF7F7F7, 0x515151},
    {0x3D3D3D, 0x515151, 0x565656, 0x000000},
    {0x3D3D3D, 0x515151, 0x636363, 0x000000},
    {0x3D3D3D, 0x515151, 0x5C5C5C, 0x000000},
    {0x3D3D3D, 0x515151, 0x565656, 0x000000},
    {0xA8A8A8, 0xB0B0B0, 0x74A9BB, 0xBDBDBD},
    {0xF0F0F0, 0xF0F0F0, 0xE7F0F3, 0xFFFFFF},
    {0x646464, 0x808080, 0x808080, 0xBEBEBE},
    {kFromSystem, kFromSystem, 0x0000F7, 0xFFFFFF},
    {kFromSystem, kFromSystem, 0x010101, 0x515151},
    {kFromSystem, kFromSystem, 0xFFFFFF, 0xFFFFFF},
    {0xA7A0A0, 0xB6B6B6, 0x0A83AA, 0xAAAAAA},
};

COLORREF SystemColorOfSlot(int slot)
{
    switch (slot) {
    case 82:
        return GetSysColor(COLOR_BTNSHADOW);
    case 83:
        return GetSysColor(COLOR_BTNTEXT);
    default:
        return GetSysColor(COLOR_BTNFACE);
    }
}

void FillScheme(std::map<int, COLORREF>& colors, int scheme)
{
    if (scheme < 1 || scheme > 4)
        return;
    for (std::size_t row = 0; row < std::size(kSlots); ++row) {
        DWORD value = kSchemes[row][scheme - 1];
        colors[kSlots[row]] = value == kFromSystem ? SystemColorOfSlot(kSlots[row]) : value;
    }
}

}  // namespace

void SetSkinColorScheme(int scheme)
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    s.scheme = scheme;
    FillScheme(s.colors, scheme);
}

int GetSkinColorScheme()
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.scheme;
}

void SetSkinBrand(DWORD brand) { SetSkinColorScheme(static_cast<int>(brand)); }

void SetSkinSysColor(int index, COLORREF color)
{
    if (!HasSlot(index))
        return;
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    s.colors[index] = color;
}

COLORREF GetSkinSysColor(int index)
{
    if (!HasSlot(index))
        return 0xFFFFFFFF;
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.colors.find(index);
    return it != s.colors.end() ? it->second : 0;
}

void SetMessageBoxMetrics(int maxWidth, int iconSpace, int textButtonSpace, int buttonsSpace, int headerDown,
    int defBorder, int defClientBorder, int addBorderWidth, int buttonsDistance)
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    s.messageBox.metrics = {maxWidth, iconSpace, textButtonSpace, buttonsSpace, headerDown, defBorder, defClientBorder,
        addBorderWidth, buttonsDistance};
}

void SetMessageBoxLook(CImageList* bounds, CImageList* closeButton, CImageList* header, CImageList* icons,
    CBitmap* background, CBitmap* sysIcon, int roundLt, int roundRt, int roundRb, int roundLb, const char* captionFace,
    int captionPointSize, bool captionBold, bool captionItalic, const char* face, int pointSize, bool bold, bool italic,
    COLORREF captionColor, COLORREF textColor)
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    MessageBoxSettings& m = s.messageBox;
    m.lookSet = true;
    m.bounds = bounds;
    m.closeButton = closeButton;
    m.header = header;
    m.icons = icons;
    m.background = background;
    m.sysIcon = sysIcon;
    m.rounds = {roundLt, roundRt, roundRb, roundLb};
    m.captionFont = {captionFace ? captionFace : m.captionFont.face, captionPointSize, captionBold, captionItalic};
    m.textFont = {face ? face : m.textFont.face, pointSize, bold, italic};
    m.captionColor = captionColor;
    m.textColor = textColor;
}

void SetMessageBoxNaLook(CImageList* header, CImageList* bounds, COLORREF textColor)
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    s.messageBox.naHeader = header;
    s.messageBox.naBounds = bounds;
    s.messageBox.naTextColor = textColor;
}

void SetMessageBoxButtonImages(CImageList* ok, CImageList* cancel, CImageList* yes, CImageList* no, CImageList* retry,
    CImageList* abort, CImageList* ignore, CImageList* tryAgain, CImageList* cont)
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    s.messageBox.buttonImages = {ok, cancel, yes, no, retry, abort, ignore, tryAgain, cont};
}

void SetMessageBoxTemplate(CImageList* templateList, int iconSize)
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    s.messageBox.templateList = templateList;
    s.messageBox.templateIconSize = iconSize;
    s.messageBox.templateSet = true;
}

void SetMessageBoxButtonTexts(const char* ok, const char* cancel, const char* yes, const char* no, const char* retry,
    const char* abort, const char* ignore, const char* tryAgain, const char* cont)
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    const char* texts[] = {ok, cancel, yes, no, retry, abort, ignore, tryAgain, cont};
    for (std::size_t k = 0; k < 9; ++k)
        s.messageBox.buttonTexts[k] = texts[k] ? texts[k] : "";
}

void SetBrowseDialogFrame(int borderWidth, int closeX, int closeY)
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    s.browse = {borderWidth, closeX, closeY};
}

MessageBoxSettings GetMessageBoxSettings()
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.messageBox;
}

BrowseDialogSettings GetBrowseDialogSettings()
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.browse;
}

void ResetSkinStore()
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    s.scheme = 0;
    s.colors.clear();
    s.messageBox = MessageBoxSettings();
    s.browse = BrowseDialogSettings();
}
