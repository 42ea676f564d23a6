/*
 * Writes small skin texts to files, loads them and checks what the scheme then hands out, from
 * result codes and strings to dialog templates, bitmaps and settings. Each test has a scheme of
 * its own, but system colours and the message box and browse dialog settings live in a store
 * outside it, so that store is reset before each test. A test loads first and queries afterwards;
 * templates, bitmaps and image lists are expected to be built once and then shared. Where a skin
 * has several entries with one id, the first is expected to win.
 */
#include <gtest/gtest.h>

#include "gui/skin/tests/skin_fixture.h"

namespace {

using skintest::Bitmap;
using skintest::PackedDib;
using skintest::Skin;

class SkinSchemeTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSkinStore(); }
    // Wraps the sections in a skin document, writes it and loads it into the fixture's scheme. A
    // second call within a test is a reload over what the first one left.
    HRESULT Load(const std::string& sections) { return scheme.LoadFromFile(files.Write(Skin(sections))); }

    skintest::SkinFiles files;
    CSkinScheme scheme;
};

// Dialogs, bitmaps and icons carry ids of 4294901760 (0xFFFF0000) plus a small number, and are
// looked up by the small number alone: 4294901860 is found as Id(100). Strings use their plain
// number.
LPCSTR Id(UINT n) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(n)); }

TEST_F(SkinSchemeTest, LoadResults)
{
    // Where a stray comment stands matters: among bitmaps it fails the load, among controls it is
    // passed over. The document type case is well-formed XML, so its failure comes from the
    // declaration and not from broken syntax.
    struct {
        const char* name;
        std::string text;
        HRESULT hr;
    } const cases[] = {
        {"only a root", Skin(""), S_OK},
        {"comment among bitmaps", Skin("<bitmaps>" + Bitmap("id='1'", PackedDib(2, 2, 0)) + "<!-- x --></bitmaps>"),
            E_NOINTERFACE},
        {"comment among controls is skipped",
            Skin("<dialogs><d id='1'><controls><!-- x --><c class='CVSButton'/></controls></d></dialogs>"), S_OK},
        {"truncated", Skin("<strings><s id='1'>a</s>").substr(0, 90), E_INVALIDARG},
        {"string without id", Skin("<strings><s>a</s></strings>"), DISP_E_TYPEMISMATCH},
        {"colour without rgb", Skin("<colors><c id='A'/></colors>"), DISP_E_TYPEMISMATCH},
        {"document type declared", "<!DOCTYPE ui [<!ENTITY e 'x'>]><ui>&e;</ui>", E_INVALIDARG},
        {"text is no skin", "plain text", E_INVALIDARG},
    };
    // One scheme serves all cases, so a load that succeeds after a failed one also shows that the
    // failure left nothing in the way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scheme.LoadFromFile(files.Write(c.text)), c.hr);
    }
    EXPECT_EQ(scheme.LoadFromFile(files.Path("absent.xml")), E_INVALIDARG);
    EXPECT_EQ(LoadSkin(files.Path("absent.xml").c_str()), E_INVALIDARG) << "a missing ui.xml ends the start";
}

TEST_F(SkinSchemeTest, AMalformedSkinSaysWhere)
{
    // The wrong closing tag stands on the third line of the text, and lines count from 1.
    EXPECT_EQ(scheme.LoadFromFile(files.Write("<ui>\n<strings>\n<s id='1'>a</t>\n</strings></ui>")), E_INVALIDARG);
    EXPECT_EQ(scheme.LastLoadError().line, 3);
    EXPECT_GT(scheme.LastLoadError().column, 0);
    EXPECT_FALSE(scheme.LastLoadError().reason.empty());
}

TEST_F(SkinSchemeTest, OnlyARootLeavesEverythingEmptyAndBuiltIn)
{
    ASSERT_EQ(Load(""), S_OK);
    // Counts are never negative, so a sum of zero means that each of them is zero.
    EXPECT_EQ(scheme.DialogCount() + scheme.ImageCount() + scheme.ImageListCount() + scheme.StringCount(), 0u);
    EXPECT_TRUE(scheme.SystemColors().empty());
    const MessageBoxSettings mb = GetMessageBoxSettings();
    // This is the built-in width limit, the same slot that max_width fills when a skin gives it.
    EXPECT_EQ(mb.metrics[0], 600);
    EXPECT_FALSE(mb.lookSet);
    EXPECT_EQ(GetBrowseDialogSettings().borderWidth, 10);
}

TEST_F(SkinSchemeTest, StringsColoursAndVariables)
{
    ASSERT_EQ(
        Load("<strings><s id='7'>first</s><s id='7'>second</s><s id='8'></s><s id='9'>Grüße</s></strings>"
             "<colors><c id='TEXT_RED' rgb='255'/><c id='TEXT_RED' rgb='1'/><c id='clr_window' rgb='17'/></colors>"
             "<variables><v id='ComboHeight' value='21'/></variables>"
             "<init><sys_colors clr_window='34' clr_menu='51'/></init>"),
        S_OK);
    // The junk text proves that a failed or empty lookup clears the output instead of leaving it
    // alone.
    std::string out = "junk";
    // The result is the length in bytes: 5 for "first", 0 for a string that is there but empty,
    // and -1 for an unknown id. Both of the last two empty the output, so only the result tells
    // them apart.
    EXPECT_EQ(scheme.LoadCStringA(7, out), 5);
    EXPECT_EQ(out, "first");
    EXPECT_EQ(scheme.LoadCStringW(8, out), 0);
    EXPECT_EQ(out, "");
    // Three plain letters and two letters of two bytes each make 3 + 4 = 7.
    EXPECT_EQ(scheme.LoadCStringW(9, out), 7) << "UTF-8 bytes";
    out = "junk";
    EXPECT_EQ(scheme.LoadCStringA(99, out), -1);
    EXPECT_EQ(out, "");

    EXPECT_EQ(scheme.GetColor("TEXT_RED"), 255u);
    EXPECT_EQ(scheme.GetColor("clr_window"), 17u) << "the colours section before the system colours";
    EXPECT_EQ(scheme.GetColor("clr_menu"), 51u);
    // An unknown name gives all bits set, a value no RGB colour has.
    EXPECT_EQ(scheme.GetColor("NOPE"), 0xFFFFFFFFu);

    // A string may be a colour name or hexadecimal digits, so "ff00" gives 0xFF00, while a number
    // is taken as it is. An empty string succeeds with the "no colour" value.
    struct {
        _variant_t value;
        HRESULT hr;
        COLORREF color;
    } const colours[] = {
        {_variant_t("TEXT_RED"), S_OK, 255},
        {_variant_t("ff00"), S_OK, 0xFF00},
        {_variant_t("zz"), E_INVALIDARG, 0},
        {_variant_t(255), S_OK, 255},
        {_variant_t(""), S_OK, 0xFFFFFFFF},
    };
    for (const auto& c : colours) {
        // Starting from 12345 shows that the output is written even on failure: "zz" leaves 0
        // behind.
        COLORREF color = 12345;
        EXPECT_EQ(scheme.ParseColor(c.value, &color), c.hr);
        EXPECT_EQ(color, c.color);
    }

    _variant_t height = scheme.GetVariant("ComboHeight");
    EXPECT_EQ(height.vt, VT_BSTR) << "variables keep the value as read";
    // The conversion to a number happens here, on use, not while the skin is read.
    EXPECT_EQ(static_cast<int>(height), 21);
    EXPECT_EQ(scheme.GetVariant("Nope").vt, VT_EMPTY);
}

// Copies the bytes instead of casting the pointer, so the offset need not be aligned.
WORD Word(const BYTE* t, std::size_t at)
{
    WORD w;
    std::memcpy(&w, t + at, 2);
    return w;
}

DWORD Dword(const BYTE* t, std::size_t at)
{
    DWORD d;
    std::memcpy(&d, t + at, 4);
    return d;
}

TEST_F(SkinSchemeTest, DialogsKeepTheirSetsAndBuildTemplates)
{
    // Style 72 is 0x48, which is DS_SETFONT (0x40) plus DS_FIXEDSYS (0x08). The three different
    // ids become 100, 101 and 102.
    ASSERT_EQ(
        Load("<dialogs>"
             "<d id='4294901860' locked='x' style='72' font_typeface='MS Shell Dlg' font_pointsize='8' caption='Hi'>"
             "<controls><c id='1' class='CVSButton' locked='y'/><c id='2' class='CVSLabel'/></controls></d>"
             "<d id='4294901860' caption='second'/>"
             "<d id='4294901861' style='72' font_typeface='Tahoma'/>"
             "<d id='4294901862' style='1'/>"
             "</dialogs>"),
        S_OK);
    CSkinDialogData* data = scheme.LoadDialogData(Id(100));
    ASSERT_NE(data, nullptr);
    // The dialog itself plus its two controls; the second dialog of the same id adds nothing.
    ASSERT_EQ(data->elements.size(), 3u);
    // A "locked" attribute is dropped from the dialog's own set but kept in a control's.
    EXPECT_FALSE(data->elements[0].Has("locked"));
    EXPECT_TRUE(data->elements[1].Has("locked"));
    _variant_t caption;
    ASSERT_EQ(data->elements[0].Get("caption", &caption), S_OK);
    EXPECT_EQ(static_cast<_bstr_t>(caption).str(), "Hi") << "the first dialog of an id is kept";
    // An unknown name and a null output pointer fail with different codes.
    EXPECT_EQ(data->elements[0].Get("nope", &caption), E_INVALIDARG);
    EXPECT_EQ(data->elements[0].Get("caption", nullptr), E_POINTER);

    // Header: dlgVer, signature, helpID, exStyle, style at 12, cDlgItems, x, y, cx, cy; then
    // menu (26), class (28) and title (30).
    const BYTE* shell = scheme.LoadDialog(Id(100));
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(Word(shell, 0), 1);
    EXPECT_EQ(Word(shell, 2), 0xFFFF);
    EXPECT_EQ(Dword(shell, 12), 0x40u) << "fixed-system dropped for MS Shell Dlg";
    // The title "Hi" takes three WORDs: 'H' at 30, 'i' at 32 and the closing zero at 34, which
    // puts the point size at 36.
    EXPECT_EQ(Word(shell, 30), 'H');
    EXPECT_EQ(Word(shell, 34), 0);
    EXPECT_EQ(Word(shell, 36), 8) << "point size follows the title";
    EXPECT_EQ(scheme.LoadDialog(Id(100)), shell) << "built once";

    const BYTE* tahoma = scheme.LoadDialog(Id(101));
    ASSERT_NE(tahoma, nullptr);
    // With any font face other than the shell one tested above, here Tahoma, both style bits stay.
    EXPECT_EQ(Dword(tahoma, 12), 0x48u);
    CSkinDialogData* plain = scheme.LoadDialogData(Id(102));
    // This call builds the template, so it has to come before TemplateSize is asked.
    ASSERT_NE(scheme.LoadDialog(Id(102)), nullptr);
    // The title starts at 30 and takes one WORD, which makes 32. Style 1 lacks DS_SETFONT, so no
    // font data follows.
    EXPECT_EQ(plain->TemplateSize(), 32u) << "no caption: one zero WORD of title, and no font block";
    EXPECT_EQ(scheme.LoadDialog(Id(103)), nullptr);
}

TEST_F(SkinSchemeTest, BitmapsImagesAndImageLists)
{
    // A count of 0 or no count at all makes a single image; 10 and 4 make image lists.
    ASSERT_EQ(Load("<bitmaps>" + Bitmap("id='4294901760' count='0'", PackedDib(4, 3, 0x123456))
                  + Bitmap("id='4294901761'", PackedDib(4, 3, 0))
                  + Bitmap("id='4294901762' count='10'", PackedDib(160, 16, 0xFF0000))
                  + Bitmap("id='4294901763' count='4'", PackedDib(44, 8, 0x00FF00))
                  + "<bitmap id='4294901764' dt:dt='bin.hex'>424D00</bitmap>"
                    "</bitmaps>"),
        S_OK);
    // The singles are 0, 1 and 4. The truncated one counts too, because its bytes are only decoded
    // when somebody asks for the bitmap.
    EXPECT_EQ(scheme.ImageCount(), 3u);
    EXPECT_EQ(scheme.ImageListCount(), 2u);
    EXPECT_TRUE(scheme.FindImage(Id(0))->single);
    EXPECT_FALSE(scheme.FindImage(Id(2))->single);

    CBitmap* first = scheme.GetImageBitmap(Id(0));
    ASSERT_NE(first, nullptr);
    BITMAP info {};
    first->GetBitmap(&info);
    EXPECT_EQ(info.bmWidth, 4);
    EXPECT_EQ(info.bmHeight, 3);
    EXPECT_EQ(scheme.GetImageBitmap(Id(0)), first);
    // The two GetImageBitmap calls returned the same object and each added a use.
    EXPECT_EQ(scheme.FindImage(Id(0))->useCount, 2u);
    HBITMAP copy = scheme.LoadBitmap(Id(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, static_cast<HBITMAP>(*first)) << "the caller's own copy";
    // LoadBitmap hands over ownership, so the caller deletes the copy; the shared bitmap from
    // GetImageBitmap stays with the scheme.
    DeleteObject(copy);
    EXPECT_EQ(scheme.GetImageBitmap(Id(4)), nullptr) << "a truncated bitmap makes nothing";
    EXPECT_EQ(scheme.GetImageBitmap(Id(9)), nullptr);

    CImageList* list = scheme.LoadCImageList(Id(2));
    ASSERT_NE(list, nullptr);
    IMAGEINFO image {};
    ASSERT_TRUE(list->GetImageInfo(0, &image));
    // The strip is 160 wide and holds 10 images, so each is 16 wide.
    EXPECT_EQ(image.rcImage.right - image.rcImage.left, 16);
    EXPECT_EQ(list->GetImageCount(), 10);
    EXPECT_EQ(scheme.LoadCImageList(Id(2)), list);
    EXPECT_EQ(scheme.LoadCImageList(Id(0)), nullptr) << "a single image is no image list";

    CImageList* tpl = scheme.LoadTplCImageList(Id(3), 30);
    ASSERT_NE(tpl, nullptr);
    EXPECT_EQ(tpl->GetImageCount(), 4);
    EXPECT_EQ(scheme.LoadTplCImageList(Id(3), 30), tpl);
    // The width is part of what identifies a built list: asking for 30 again returns the same
    // list, 40 makes another beside it.
    CImageList* wider = scheme.LoadTplCImageList(Id(3), 40);
    ASSERT_NE(wider, nullptr);
    EXPECT_NE(wider, tpl);
    EXPECT_EQ(scheme.LoadTplCImageList(Id(9), 30), nullptr);
}

TEST_F(SkinSchemeTest, SystemColoursFromBrandThenSingleColours)
{
    ASSERT_EQ(Load("<init><sys_colors brand='4' clr_window='291' locked='L3'/></init>"), S_OK);
    EXPECT_EQ(GetSkinSysColor(5), 291u) << "the single colour overrides the brand's";
    EXPECT_EQ(GetSkinSysColor(13), 0xC56A31u) << "the rest comes from the brand's scheme";
    // The 26 colour names plus "brand"; "locked" is not among them and is read through LockedText.
    EXPECT_EQ(scheme.SystemColors().size(), 27u);
    EXPECT_EQ(scheme.SystemColors().at("clr_window"), 291u);
    EXPECT_EQ(scheme.SystemColors().at("brand"), 4u);
    EXPECT_EQ(scheme.LockedText(3), "L3");

    // Clears the brand's colours from the store, which the second load would otherwise start from.
    ResetSkinStore();
    ASSERT_EQ(Load("<init><mb_init/></init>"), S_OK);
    // An init section is enough to create the names, each at 0, and "brand" from the first load is
    // gone.
    EXPECT_EQ(scheme.SystemColors().size(), 26u) << "the 26 names even without sys_colors";
    EXPECT_EQ(scheme.SystemColors().at("clr_highlight"), 0u);
}

TEST_F(SkinSchemeTest, ColourStoreSlotsAndSchemes)
{
    EXPECT_EQ(GetSkinSysColor(5), 0u);
    // Slot 6 is not one the store keeps: reading gives all bits set, and the write that follows
    // has no effect.
    EXPECT_EQ(GetSkinSysColor(6), 0xFFFFFFFFu);
    SetSkinSysColor(6, 1);
    EXPECT_EQ(GetSkinSysColor(6), 0xFFFFFFFFu);
    SetSkinColorScheme(3);
    EXPECT_EQ(GetSkinSysColor(82), 0x0000F7u);
    SetSkinColorScheme(5);
    // The number of an unknown scheme is still remembered, although the colours of scheme 3 stay
    // in force.
    EXPECT_EQ(GetSkinColorScheme(), 5);
    EXPECT_EQ(GetSkinSysColor(82), 0x0000F7u) << "an unknown scheme changes no colour";
    SetSkinColorScheme(1);
    // Scheme 1 takes this slot from the system's own button shadow colour.
    EXPECT_EQ(GetSkinSysColor(82), GetSysColor(COLOR_BTNSHADOW));
}

TEST_F(SkinSchemeTest, MessageBoxAndBrowseDialogSettings)
{
    // Its id ends up as 5, the number that img_bounds names in the cases below.
    const std::string list = Bitmap("id='4294901765' count='2'", PackedDib(20, 10, 0xFF));
    // The look counts as set only when img_bounds is given. Caption weights above 400 are bold, so
    // 400 and 401 lie on either side of the border.
    struct {
        const char* name;
        std::string mb;
        bool look;
        bool bold;
        int maxWidth;
        const char* okText;
    } const cases[] = {
        {"no img_bounds", "<mb_init max_width='500' text_ok='Fine'/>", false, true, 500, "Fine"},
        {"no texts", "<mb_init/>", false, true, 600, "OK"},
        {"weight 400", "<mb_init img_bounds='5' caption_font_weight='400'/>", true, false, 600, "OK"},
        {"weight 401", "<mb_init img_bounds='5' caption_font_weight='401' caption_font_typeface='Sans'/>", true, true,
            600, "OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, a value from one case, such as "Fine", could carry over into the
        // next.
        ResetSkinStore();
        ASSERT_EQ(Load("<bitmaps>" + list + "</bitmaps><init>" + c.mb + "</init>"), S_OK);
        const MessageBoxSettings mb = GetMessageBoxSettings();
        EXPECT_EQ(mb.lookSet, c.look);
        EXPECT_EQ(mb.metrics[0], c.maxWidth);
        EXPECT_EQ(mb.buttonTexts[0], c.okText);
        EXPECT_EQ(mb.buttonTexts[8], "Continue");
        // Bold is compared only where a look is set, so the bold column means nothing in the first
        // two cases.
        if (c.look) {
            EXPECT_EQ(mb.captionFont.bold, c.bold);
            EXPECT_NE(mb.bounds, nullptr);
            EXPECT_EQ(mb.captionColor, 0xFFFFFFu);
        }
    }
    // The store still holds the last case, the one that names a typeface.
    EXPECT_EQ(GetMessageBoxSettings().captionFont.face, "Sans");

    // Only one value is given, so the border width and closeY must come from the built-in
    // settings.
    ASSERT_EQ(Load("<init><browse_init sysclose_x='3'/></init>"), S_OK);
    const BrowseDialogSettings b = GetBrowseDialogSettings();
    EXPECT_EQ(b.borderWidth, 10);
    EXPECT_EQ(b.closeX, 3);
    EXPECT_EQ(b.closeY, 7);
}

TEST_F(SkinSchemeTest, ABitmapNameOfTheMessageBoxThatTheSkinLacksIsNull)
{
    // Bitmap 5 exists and 77 and 78 do not, so the look is set while two of its images are
    // missing. Code that draws a message box has to expect null there.
    ASSERT_EQ(Load("<bitmaps>" + Bitmap("id='4294901765' count='2'", PackedDib(20, 10, 0xFF))
                  + "</bitmaps><init><mb_init img_bounds='5' img_bkg='77' img_ok='78'/></init>"),
        S_OK);
    const MessageBoxSettings mb = GetMessageBoxSettings();
    EXPECT_TRUE(mb.lookSet);
    EXPECT_EQ(mb.background, nullptr);
    EXPECT_EQ(mb.buttonImages[0], nullptr);
    EXPECT_EQ(scheme.MessageBoxValues().count("img_bkg"), 1u) << "the value as read is kept";
}

TEST_F(SkinSchemeTest, BinariesIconsAndReload)
{
    // The four base64 characters stand for three bytes. The icon's twelve hex digits make six
    // bytes, the length of an icon directory's header alone, with no room for the entry it
    // announces.
    ASSERT_EQ(Load("<binarys><b id='logo' bintype='png' dt:dt='bin.base64'>AAEC</b></binarys>"
                   "<icons><i id='4294901761' dt:dt='bin.hex'>000001000100</i></icons>"
                   "<strings><s id='1'>a</s></strings>"),
        S_OK);
    const CSkinBinary* logo = scheme.FindBinary("logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->type, "png");
    ASSERT_EQ(logo->data.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(logo->data.parray->rgsabound[0].cElements, 3u);
    EXPECT_EQ(scheme.LoadIcon(Id(1), 32, 32, 0), nullptr) << "a directory whose entry lies outside the bytes";
    EXPECT_EQ(scheme.LoadIcon(Id(2), 32, 32, 0), nullptr);

    // This skin has strings but no binaries, so only the strings are replaced.
    ASSERT_EQ(Load("<strings><s id='2'>b</s></strings>"), S_OK);
    std::string out;
    EXPECT_EQ(scheme.LoadCStringA(1, out), -1) << "a reload replaces the strings";
    EXPECT_NE(scheme.FindBinary("logo"), nullptr) << "binaries stay until their own section is read";
}

}  // namespace

namespace {

TEST_F(SkinSchemeTest, OnDemandBitmapsAreReadAgainFromTheFile)
{
    // The packer is given plain numbers; the ids looked up afterwards are 4294901760 higher.
    mkskin::Skin skin;
    skin.strings = {{1, "a"}};
    skin.bitmaps.push_back({"1", PackedDib(6, 2, 0x445566), {}});
    skin.bitmaps.push_back({"2", PackedDib(6, 2, 0x445566), {{"count", "2"}}});
    const std::string text = mkskin::Pack(skin);
    const std::string path = files.Write(text);
    ASSERT_EQ(scheme.LoadFromFile(path), S_OK);
    // Indexing an absent file fails and leaves on-demand reading off, so the scheme works on as
    // before.
    EXPECT_FALSE(scheme.BuildBitmapIndex(files.Path("absent.xml")));
    EXPECT_FALSE(scheme.OnDemand());
    ASSERT_TRUE(scheme.BuildBitmapIndex(path));
    // The index is searched by the full id, not by the small number that Id() takes; an unknown id
    // gives no bytes.
    EXPECT_EQ(scheme.ReadIndexedBitmap(4294901761LL), PackedDib(6, 2, 0x445566));
    EXPECT_TRUE(scheme.ReadIndexedBitmap(7).empty());

    ASSERT_NE(scheme.GetImageBitmap(Id(1)), nullptr);
    // GetImageBitmap took the only use, so giving it back brings the count to zero and the bitmap
    // is dropped.
    scheme.ReleaseImageUse(Id(1));
    EXPECT_TRUE(scheme.FindImage(Id(1))->unloaded) << "the last use lets the bitmap go";
    scheme.ReleaseImageUse(Id(2));
    EXPECT_FALSE(scheme.FindImage(Id(2))->unloaded) << "image lists stay";
    // The dropped bitmap comes back through the index, and the caller notices no difference.
    CBitmap* again = scheme.GetImageBitmap(Id(1));
    ASSERT_NE(again, nullptr);
    BITMAP info {};
    again->GetBitmap(&info);
    EXPECT_EQ(info.bmWidth, 6);
    HBITMAP copy = scheme.LoadBitmap(Id(1));
    ASSERT_NE(copy, nullptr) << "decoded straight from the file";
    DeleteObject(copy);

    // A file cut after indexing gives nothing rather than bytes from elsewhere.
    files.Write(text.substr(0, text.size() / 2));
    // The index still holds positions from the whole file, so a read has to notice that its bytes
    // are no longer there.
    EXPECT_TRUE(scheme.ReadIndexedBitmap(4294901762LL).empty());
    EXPECT_EQ(scheme.LoadBitmap(Id(2)), nullptr);
}

}  // namespace
