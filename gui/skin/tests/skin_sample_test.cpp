// The sample skin as the build packed it: everything its source folder names is in the scheme,
// and every image, icon, cursor and colour its dialogs refer to exists.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "gui/controls/ControlSkinning.h"
#include "gui/skin/SkinClassRegistry.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinStore.h"
#include "tools/mkskin/SkinPacker.h"

namespace {

// Carries the number in the pointer value itself, as MAKEINTRESOURCE does, so the result is an id
// and must not be read as text.
LPCSTR Id(UINT n) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(n)); }

// The numeric id of a resource name as the packer writes it.
UINT NumericId(const std::string& name) { return static_cast<UINT>(std::stoul(name) & 0xFFFF); }

std::string Text(const _variant_t& v) { return static_cast<_bstr_t>(v).str(); }

// Searching backwards from position 0 can match at the very start only, so the rest of the string
// is not scanned.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Sets two views of the same skin side by side: the source folder, read once for the suite and
// only read by the tests, and the packed file, loaded into a new scheme for each test. What the
// source lists is the expectation, what the scheme returns is the result.
class SampleSkin : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RegisterControlKit();
        source = new mkskin::Skin(mkskin::ReadFolder(KORVELAV_SAMPLE_SKIN_SOURCE, {KORVELAV_SAMPLE_SKIN_IMAGES}));
    }
    static void TearDownTestSuite()
    {
        delete source;
        source = nullptr;
    }
    void SetUp() override
    {
        // GetSkinSysColor and GetMessageBoxSettings take no scheme, so what they report lives
        // outside this fixture's member. The store is reset before each load to keep one test from
        // seeing the state of the one before.
        ResetSkinStore();
        ASSERT_EQ(scheme.LoadFromFile(KORVELAV_SAMPLE_SKIN), S_OK) << scheme.LastLoadError().reason;
    }

    // The dialog ids of the source, in file order.
    static std::vector<UINT> DialogIds()
    {
        std::vector<UINT> ids;
        for (const std::string& text : source->dialogs) {
            // The 4 steps over the characters id=" and std::stoul stops at the closing quote, so
            // id="30001" gives 30001. The dialog's own id must therefore be the first one in its
            // text.
            const std::size_t at = text.find("id=\"") + 4;
            ids.push_back(static_cast<UINT>(std::stoul(text.substr(at))));
        }
        return ids;
    }

    static mkskin::Skin* source;
    CSkinScheme scheme;
};

mkskin::Skin* SampleSkin::source = nullptr;

TEST_F(SampleSkin, HoldsThePagesOfTheInterfaceProgram)
{
    const std::vector<UINT> ids = DialogIds();
    for (UINT expected : {30001u, 31313u, 7183u, 9102u, 3542u})
        EXPECT_NE(std::find(ids.begin(), ids.end(), expected), ids.end()) << "dialog " << expected;
    // Together with the lookups below, equal counts mean that no source dialog was dropped and
    // none was added in packing.
    EXPECT_EQ(scheme.DialogCount(), ids.size());
    std::set<std::string> kinds;
    for (UINT id : ids) {
        CSkinDialogData* data = scheme.LoadDialogData(Id(id));
        ASSERT_NE(data, nullptr) << "dialog " << id;
        ASSERT_FALSE(data->elements.empty());
        _variant_t v;
        ASSERT_EQ(data->elements[0].Get("class", &v), S_OK) << "dialog " << id;
        EXPECT_EQ(Text(v), "CVSDialog");
        const BYTE* tpl = scheme.LoadDialog(Id(id));
        ASSERT_NE(tpl, nullptr);
        // The first word is put together low byte first. DLGTEMPLATEEX begins with version 1,
        // while the older DLGTEMPLATE begins with its style.
        EXPECT_EQ(tpl[0] | tpl[1] << 8, 1) << "an extended dialog template";
        // Both sets start empty for each dialog: ids and descriptions must be unique within a
        // dialog but may recur in another. The kinds set outside the loop gathers over all
        // dialogs.
        std::set<int> controlIds;
        std::set<std::string> descriptions;
        // Element 0 is the dialog itself, checked above; its controls start at 1.
        for (std::size_t k = 1; k < data->elements.size(); ++k) {
            const SkinAttributes& control = data->elements[k];
            ASSERT_EQ(control.Get("id", &v), S_OK) << "dialog " << id << " control " << k;
            const int controlId = static_cast<int>(v);
            EXPECT_TRUE(controlIds.insert(controlId).second)
                << "dialog " << id << ": control id " << controlId << " twice";
            ASSERT_EQ(control.Get("description", &v), S_OK) << "dialog " << id << " control " << controlId;
            EXPECT_TRUE(descriptions.insert(Text(v)).second)
                << "dialog " << id << ": description " << Text(v) << " twice";
            ASSERT_EQ(control.Get("class", &v), S_OK);
            kinds.insert(Text(v));
        }
    }
    // One of each kind of skinned control appears on some page.
    for (const char* kind : {"CVSLabel", "CVSLinkButton", "CVSEdit", "CVSButton", "CVSCheckBox", "CVSRadioButton",
             "CVSListBox", "CVSComboBox", "CVSImgCombo", "CVSProgressCtrl", "CVSSliderCtrl", "CVSTabCtrl",
             "CVSTreeCtrl", "CVSListCtrl", "CVSUpDownCtrl", "CVSDateTimePickerCtrl", "CVSGroupBox", "CStatic"})
        EXPECT_EQ(kinds.count(kind), 1u) << kind;
}

// Sorts each attribute by its key into colour, image, icon or cursor and looks it up in the
// scheme. Keys that fit no branch are passed over, so a new kind of reference needs its key added
// here to be checked.
TEST_F(SampleSkin, EveryReferenceOfItsDialogsResolves)
{
    for (UINT id : DialogIds()) {
        for (const SkinAttributes& element : scheme.LoadDialogData(Id(id))->elements) {
            for (const auto& [key, value] : element.Values()) {
                const std::string where = "dialog " + std::to_string(id) + " key " + key + "=" + Text(value);
                // Colours are tested first because na_text_color also starts with na_, and the
                // image branch below would otherwise take it for a picture.
                if (StartsWith(key, "clr_") || key == "na_text_color") {
                    COLORREF color = 0;
                    EXPECT_EQ(scheme.ParseColor(value, &color), S_OK) << where;
                } else if (StartsWith(key, "img") || key == "image" || key == "bkg" || key == "bkg_inactive"
                    || key == "bar_bkg" || key == "bar_round" || key == "bounds" || key == "bitmap"
                    || StartsWith(key, "na_")) {
                    // A resource name is 0xFFFF0000 with the id in the low word, so the mask turns
                    // 0xFFFF0064 back into id 100.
                    EXPECT_NE(scheme.FindImage(Id(static_cast<unsigned int>(value) & 0xFFFF)), nullptr) << where;
                } else if (StartsWith(key, "icon")) {
                    // The test owns the handle it gets and destroys it, as it does with the cursor
                    // below.
                    HICON icon = scheme.LoadIcon(Id(static_cast<unsigned int>(value) & 0xFFFF), 16, 16, 0);
                    EXPECT_NE(icon, nullptr) << where;
                    if (icon)
                        DestroyIcon(icon);
                } else if (key == "cursor") {
                    HCURSOR cursor = scheme.LoadCursor(Id(static_cast<unsigned int>(value) & 0xFFFF), 32, 32, 0);
                    EXPECT_NE(cursor, nullptr) << where;
                    if (cursor)
                        DestroyCursor(cursor);
                }
            }
        }
    }
}

TEST_F(SampleSkin, ImagesStringsColoursAndInitValuesLoad)
{
    for (const mkskin::Resource& r : source->bitmaps) {
        const UINT id = NumericId(mkskin::ResourceName(r.id));
        // Stays 0 when the bitmap has no count attribute. A positive count marks an image list,
        // which must split into that many images; the others are fetched as plain bitmaps.
        int count = 0;
        for (const auto& [name, value] : r.attributes)
            if (name == "count")
                count = std::stoi(value);
        if (count > 0) {
            CImageList* list = scheme.LoadCImageList(Id(id));
            ASSERT_NE(list, nullptr) << "image list " << r.id;
            EXPECT_EQ(list->GetImageCount(), count) << "image list " << r.id;
        } else {
            EXPECT_NE(scheme.GetImageBitmap(Id(id)), nullptr) << "bitmap " << r.id;
        }
    }
    for (const mkskin::Resource& r : source->icons) {
        for (int size : {16, 32}) {
            HICON icon = scheme.LoadIcon(Id(NumericId(mkskin::ResourceName(r.id))), size, size, 0);
            EXPECT_NE(icon, nullptr) << "icon " << r.id << " at " << size;
            if (icon)
                DestroyIcon(icon);
        }
    }
    for (const auto& [id, text] : source->strings) {
        std::string loaded;
        // The returned length is compared with the size in bytes, so a letter outside ASCII counts
        // more than once and no terminator is included.
        EXPECT_EQ(scheme.LoadCStringA(id, loaded), static_cast<int>(text.size())) << "string " << id;
        EXPECT_EQ(loaded, text);
    }
    EXPECT_EQ(scheme.GetColor("TEXT_COLOR"), RGB(0x1E, 0x2A, 0x38));
    EXPECT_EQ(static_cast<int>(scheme.GetVariant("ComboWidth")), 17);
    EXPECT_EQ(scheme.SystemColors().size(), 27u) << "the 26 system colours and the brand";
    EXPECT_EQ(GetSkinSysColor(13), RGB(0x2E, 0x6B, 0xB8)) << "clr_highlight";
    EXPECT_EQ(Text(scheme.MessageBoxValues().at("max_width")), "480");
    const MessageBoxSettings mb = GetMessageBoxSettings();
    ASSERT_NE(mb.icons, nullptr) << "the message box's icons";
    EXPECT_EQ(mb.icons->GetImageCount(), 4);
}

// Reads the bitmaps through an index built over the packed file and compares them byte for byte
// with the source, so a wrong offset or length shows up for the bitmap concerned.
TEST_F(SampleSkin, OnDemandIndexGivesBackEveryBitmap)
{
    ASSERT_TRUE(scheme.BuildBitmapIndex(KORVELAV_SAMPLE_SKIN));
    for (const mkskin::Resource& r : source->bitmaps) {
        // The index is asked for the whole name, not just the low word. Names from 0xFFFF0000 up
        // do not fit a signed 32-bit integer, hence long long.
        const long long id = std::stoll(mkskin::ResourceName(r.id));
        const std::vector<BYTE> read = scheme.ReadIndexedBitmap(id);
        EXPECT_TRUE(read == r.bytes) << "bitmap " << r.id << " read back " << read.size() << " bytes of "
                                     << r.bytes.size();
    }
}

// The pixels of a skin bitmap (0x00RRGGBB).
std::vector<std::uint32_t> Pixels(CBitmap* bitmap, SIZE* size)
{
    BITMAP info {};
    ::GetObject(bitmap->m_hObject, sizeof info, &info);
    *size = SIZE {info.bmWidth, info.bmHeight};
    BITMAPINFO bi {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = info.bmWidth;
    // A negative height asks for rows from the top down, so pixel (x, y) is at y * width + x.
    bi.bmiHeader.biHeight = -info.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(info.bmWidth) * info.bmHeight);
    HDC dc = ::GetDC(nullptr);
    ::GetDIBits(dc, static_cast<HBITMAP>(bitmap->m_hObject), 0, static_cast<UINT>(info.bmHeight), pixels.data(), &bi,
        DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, dc);
    // The top byte is no part of the colour; clearing it lets callers compare with values such as
    // 0xFF00FF exactly.
    for (auto& p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

// Relative luminance as WCAG defines it: each channel is made linear, then weighted by how bright
// it looks. Black gives 0 and white gives 1.
double Luminance(std::uint32_t rgb)  // 0x00RRGGBB
{
    const auto channel = [](std::uint32_t v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}

// The WCAG contrast ratio, the same whichever colour comes first. It runs from 1 for equal colours
// to 21 for black on white, (1 + 0.05) / (0 + 0.05).
double Contrast(std::uint32_t a, std::uint32_t b)
{
    const double x = Luminance(a), y = Luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// COLORREF keeps red in its low byte, while Pixels returns it in the high one. RGB(0x1E, 0x2A,
// 0x38) becomes 0x1E2A38.
std::uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

TEST_F(SampleSkin, InactiveCaptionsAreLegibleOnTheirHeadersAndFramesHaveASystemMenu)
{
    for (UINT id : DialogIds()) {
        const SkinAttributes& self = scheme.LoadDialogData(Id(id))->elements.front();
        _variant_t header;
        if (self.Get("na_header", &header) != S_OK)
            continue;  // a page: no frame of its own
        SCOPED_TRACE("dialog " + std::to_string(id));
        _variant_t style;
        ASSERT_EQ(self.Get("style", &style), S_OK);
        EXPECT_TRUE(static_cast<unsigned int>(style) & WS_SYSMENU);
        // The strip of the header's three cells; the caption sits on the middle one.
        CBitmap* strip = scheme.GetImageBitmap(Id(static_cast<unsigned int>(header) & 0xFFFF));
        ASSERT_NE(strip, nullptr);
        SIZE size;
        const std::vector<std::uint32_t> pixels = Pixels(strip, &size);
        // Either key may be absent and is then skipped; each one present has to pass by itself.
        for (const char* key : {"clr_caption_na", "na_text_color"}) {
            _variant_t v;
            if (self.Get(key, &v) != S_OK)
                continue;
            COLORREF colour = 0;
            ASSERT_EQ(scheme.ParseColor(v, &colour), S_OK);
            // Starts above 21, the highest possible ratio, so the first pixel replaces it. The
            // loop keeps the lowest contrast in the middle third of the strip: columns 30 to 59 of
            // one 90 wide.
            double worst = 100;
            for (int y = 0; y < size.cy; ++y)
                for (int x = size.cx / 3; x < 2 * size.cx / 3; ++x)
                    worst = std::min(worst, Contrast(Rgb(colour), pixels[static_cast<std::size_t>(y) * size.cx + x]));
            // 4.5 is the WCAG AA minimum for text of normal size.
            EXPECT_GE(worst, 4.5) << key;
        }
    }
}

TEST_F(SampleSkin, KeyedImagesHaveNoFringeAtTheirKey)
{
    for (const mkskin::Resource& r : source->bitmaps) {
        bool keyed = false;
        // The value is compared as text, so only this exact upper-case spelling selects a bitmap
        // for the check.
        for (const auto& [name, value] : r.attributes)
            keyed = keyed || (name == "mask" && value == "#FF00FF");
        if (!keyed)
            continue;
        CBitmap* bitmap = scheme.GetImageBitmap(Id(NumericId(mkskin::ResourceName(r.id))));
        ASSERT_NE(bitmap, nullptr) << r.id;
        SIZE size;
        int fringe = 0;
        for (std::uint32_t p : Pixels(bitmap, &size)) {
            // For example 0xC040C0 counts, as 192 is over 64 + 60 in both red and blue, while
            // 0xFF00FF itself is the key and does not.
            const unsigned red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
            // Magenta mixed into an edge: red and blue well over green, yet not the key.
            fringe += p != 0xFF00FF && red > green + 60 && blue > green + 60;
        }
        EXPECT_EQ(fringe, 0) << "bitmap " << r.id;
    }
}

}  // namespace
