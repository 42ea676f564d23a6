// The sample skin as the build packed it: everything its source folder names is in the scheme,
// and every image, icon, cursor and colour its dialogs refer to exists.
#include <gtest/gtest.h>

#include <set>

#include "gui/controls/ControlSkinning.h"
#include "gui/skin/SkinClassRegistry.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinStore.h"
#include "tools/mkskin/SkinPacker.h"

namespace {

LPCSTR Id(UINT n) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(n)); }

// The numeric id of a resource name as the packer writes it.
UINT NumericId(const std::string& name) { return static_cast<UINT>(std::stoul(name) & 0xFFFF); }

std::string Text(const _variant_t& v) { return static_cast<_bstr_t>(v).str(); }

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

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
        ResetSkinStore();
        ASSERT_EQ(scheme.LoadFromFile(KORVELAV_SAMPLE_SKIN), S_OK) << scheme.LastLoadError().reason;
    }

    // The dialog ids of the source, in file order.
    static std::vector<UINT> DialogIds()
    {
        std::vector<UINT> ids;
        for (const std::string& text : source->dialogs) {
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
        EXPECT_EQ(tpl[0] | tpl[1] << 8, 1) << "an extended dialog template";
        std::set<int> controlIds;
        std::set<std::string> descriptions;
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

TEST_F(SampleSkin, EveryReferenceOfItsDialogsResolves)
{
    for (UINT id : DialogIds()) {
        for (const SkinAttributes& element : scheme.LoadDialogData(Id(id))->elements) {
            for (const auto& [key, value] : element.Values()) {
                const std::string where = "dialog " + std::to_string(id) + " key " + key + "=" + Text(value);
                if (StartsWith(key, "clr_") || key == "na_text_color") {
                    COLORREF color = 0;
                    EXPECT_EQ(scheme.ParseColor(value, &color), S_OK) << where;
                } else if (StartsWith(key, "img") || key == "image" || key == "bkg" || key == "bkg_inactive"
                    || key == "bar_bkg" || key == "bar_round" || key == "bounds" || key == "bitmap"
                    || StartsWith(key, "na_")) {
                    EXPECT_NE(scheme.FindImage(Id(static_cast<unsigned int>(value) & 0xFFFF)), nullptr) << where;
                } else if (StartsWith(key, "icon")) {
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
        EXPECT_EQ(scheme.LoadCStringA(id, loaded), static_cast<int>(text.size())) << "string " << id;
        EXPECT_EQ(loaded, text);
    }
    EXPECT_EQ(scheme.GetColor("TEXT_COLOR"), RGB(0x1E, 0x2A, 0x38));
    EXPECT_EQ(static_cast<int>(scheme.GetVariant("ComboWidth")), 180);
    EXPECT_EQ(scheme.SystemColors().size(), 27u) << "the 26 system colours and the brand";
    EXPECT_EQ(GetSkinSysColor(13), RGB(0x2E, 0x6B, 0xB8)) << "clr_highlight";
    EXPECT_EQ(Text(scheme.MessageBoxValues().at("max_width")), "480");
}

TEST_F(SampleSkin, OnDemandIndexGivesBackEveryBitmap)
{
    ASSERT_TRUE(scheme.BuildBitmapIndex(KORVELAV_SAMPLE_SKIN));
    for (const mkskin::Resource& r : source->bitmaps) {
        const long long id = std::stoll(mkskin::ResourceName(r.id));
        const std::vector<BYTE> read = scheme.ReadIndexedBitmap(id);
        EXPECT_TRUE(read == r.bytes) << "bitmap " << r.id << " read back " << read.size() << " bytes of "
                                     << r.bytes.size();
    }
}

}  // namespace
