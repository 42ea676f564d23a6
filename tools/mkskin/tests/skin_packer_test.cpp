/*
 * Tests the packer in memory and through temporary folders. Small hand-built images that just meet
 * the format checks serve as valid input, and the refusal cases change one thing in them or in the
 * text. Successful packing is checked by looking for fragments of the output, and failures by
 * looking for a fragment of the PackError message, so wording outside those fragments can change
 * freely.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "common/testing/testkit.h"
#include "tools/mkskin/SkinPacker.h"

namespace fs = std::filesystem;
using mkskin::PackError;

namespace {

// The smallest bitmap with some pixel data: a 14-byte file header, a 40-byte info header and 4
// bytes of bits. The bits offset, 54, is the lowest value the check accepts for that header size.
std::vector<unsigned char> BitmapBytes()
{
    std::vector<unsigned char> b(14 + 40 + 4, 0);
    b[0] = 'B';
    b[1] = 'M';
    b[10] = 54;
    b[14] = 40;
    return b;
}

// One directory entry and a 4-byte image, 26 bytes in all. The image starts at 22, straight after
// the directory, and ends exactly at the end of the file, so any larger size is out of range.
// `type` is 1 for an icon and 2 for a cursor.
std::vector<unsigned char> IconBytes(unsigned char type)
{
    std::vector<unsigned char> b(6 + 16 + 4, 0);
    b[2] = type;
    b[4] = 1;
    b[6 + 8] = 4;  // image size
    b[6 + 12] = 22;  // image offset
    return b;
}

// A source folder built up by chained calls in a temporary directory.
class Folder {
public:
    Folder& File(const std::string& name, const std::string& text)
    {
        // Creates the directories in the name, so "dialogs/a.xml" works on an empty folder. Bytes
        // does not do this and needs its directory to exist.
        fs::create_directories((root_.path() / name).parent_path());
        // The unnamed stream closes at the end of the statement, so the content is on disk before
        // the next call. Binary mode keeps "\r\n" as the test wrote it.
        std::ofstream(root_.path() / name, std::ios::binary) << text;
        return *this;
    }
    Folder& Bytes(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        std::ofstream(root_.path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return *this;
    }
    fs::path Path() const { return root_.path(); }

private:
    korvelav::testing::TempRoot root_ {"kvmkskin"};
};

// Returns "" when the folder was read without an error. No image folders are passed, so images
// must lie in the folder itself.
std::string ErrorOf(const Folder& folder)
{
    try {
        mkskin::ReadFolder(folder.Path());
    } catch (const PackError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(SkinPacker, ColorsAndResourceNames)
{
    // Covers the three accepted forms, the largest 32-bit number and the first one above it, and
    // texts that are close to a colour but are refused.
    struct Case {
        const char* text;
        const char* number;  // nullptr: refused
    } colors[] = {
        {"#FF0000", "255"},  // red is the lowest byte of a COLORREF
        {"#0000ff", "16711680"},
        {"#102030", "3153936"},
        {"0xFF00FF", "16711935"},
        {"4294967295", "4294967295"},
        {"4294967296", nullptr},
        {"#12345", nullptr},
        {"#GG0000", nullptr},
        {"red", nullptr},
        {"", nullptr},
    };
    for (const Case& c : colors) {
        if (c.number) {
            EXPECT_EQ(mkskin::ColorNumber(c.text), c.number) << c.text;
        } else {
            EXPECT_THROW(mkskin::ColorNumber(c.text), PackError) << c.text;
        }
    }
    // Ids below 65536 are added to 4294901760 (0xFFFF0000), so 100 gives 4294901860. That result
    // is also an input here, to show that a converted id is left alone.
    const std::pair<const char*, const char*> names[] = {
        {"100", "4294901860"},
        {"0", "4294901760"},
        {"65535", "4294967295"},
        {"65536", "65536"},
        {"4294901860", "4294901860"},
        {"MAINICON", "MAINICON"},
        {"", ""},
    };
    for (const auto& [id, name] : names)
        EXPECT_EQ(mkskin::ResourceName(id), name) << id;
}

TEST(SkinPacker, PacksEverySectionAsTheLoaderReadsIt)
{
    mkskin::Skin skin;
    // Each attribute takes a different path: clr_back is a colour by its name, brush by the shape
    // of its value, description is exempt, and tag starts with '#' but is too short for a colour.
    skin.dialogs.push_back("<dialog id='30001' clr_back='#FF0000' caption='A &amp; B' description='#Main' tag='#123' "
                           "brush='#00FF00'><controls><c id='7' clr_text='#00FF00'/></controls></dialog>");
    skin.bitmaps.push_back({"1000", BitmapBytes(), {{"count", "2"}, {"mask", "#FF00FF"}}});
    skin.icons.push_back({"360", IconBytes(1), {}});
    skin.cursors.push_back({"1050", IconBytes(2), {}});
    skin.binaries.push_back({"blob", {1, 2, 3}, {{"bintype", "raw"}}});
    skin.strings.emplace_back(9999, "line one\n<two> & \"three\"");
    skin.colors.emplace_back("TEXT_COLOR", "#0000FF");
    skin.variables.emplace_back("ComboWidth", "180");
    skin.init = "<sys_colors brand='2' clr_window='#FFFFFF'/><browse_init border_width='8'/>";
    const std::string text = mkskin::Pack(skin);

    // The resource ids are 4294901760 plus the source id, such as 1000 giving 4294902760. "424D"
    // is "BM" in hex, and "AQID" is the bytes 1, 2, 3 in base64.
    for (const char* expected :
        {"<ui xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">", "id=\"4294931761\"", "clr_back=\"255\"",
            "description=\"#Main\"", "tag=\"#123\"", "brush=\"65280\"", "clr_text=\"65280\"", "caption=\"A &amp; B\"",
            "<bitmaps>\n<bitmap id=\"4294902760\" count=\"2\" mask=\"16711935\" dt:dt=\"bin.hex\">424D",
            "<icon id=\"4294902120\" dt:dt=\"bin.base64\">", "<cursor id=\"4294902810\"",
            "<binary id=\"blob\" bintype=\"raw\" dt:dt=\"bin.base64\">AQID</binary>",
            "<string id=\"9999\">line one&#10;&lt;two&gt; &amp; &quot;three&quot;</string>",
            "<color id=\"TEXT_COLOR\" rgb=\"16711680\"/>", "<variable id=\"ComboWidth\" value=\"180\"/>",
            "<sys_colors brand=\"2\" clr_window=\"16777215\"/>", "<browse_init border_width=\"8\"/>"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    EXPECT_LT(text.find("<dialogs>"), text.find("<bitmaps>"));
    skin = {};
    // Comments stand directly under the root, deeper inside "controls" and in the init text, so
    // the removal has to reach every level. The word "note" occurs nowhere else, which makes
    // searching for it enough.
    skin.dialogs.push_back("<d id='1'><!-- note --><controls><?pi x?><c id='2'/><!-- note --></controls></d>");
    skin.init = "<!-- note --><mb_init/>";
    EXPECT_EQ(mkskin::Pack(skin).find("note"), std::string::npos) << "the loader stops at a comment among items";
    EXPECT_EQ(mkskin::Pack(skin).find("<?pi"), std::string::npos);
    EXPECT_EQ(mkskin::Pack({}).find("<dialogs>"), std::string::npos) << "an empty section is left out";
}

TEST(SkinPacker, RefusesWhatTheLoaderCouldNotRead)
{
    // `what` labels the case in a failure report, and `message` is the part of the error text that
    // must appear.
    struct Case {
        const char* what;
        mkskin::Skin skin;
        const char* message;
    };
    // Applies one change to an empty Skin, so each case in the table shows just the part that is
    // wrong.
    auto with = [](auto change) {
        mkskin::Skin s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"dialog not well-formed",
            with([](mkskin::Skin& s) { s.dialogs.push_back("<dialog id='1'><controls></dialog>"); }), "dialog 1:1"},
        {"dialog without id", with([](mkskin::Skin& s) { s.dialogs.push_back("<dialog caption='x'/>"); }), "no \"id\""},
        {"document type",
            with([](mkskin::Skin& s) { s.dialogs.push_back("<!DOCTYPE d [<!ENTITY e 'x'>]><d id='1'>&e;</d>"); }),
            "document type"},
        {"bad dialog colour", with([](mkskin::Skin& s) { s.dialogs.push_back("<d id='1' clr_text='#12'/>"); }),
            "clr_text"},
        {"bad colour of a *color key",
            with([](mkskin::Skin& s) { s.dialogs.push_back("<d id='1' na_text_color='#GG0000'/>"); }), "na_text_color"},
        {"bitmap not a bitmap", with([](mkskin::Skin& s) {
             // An icon of 26 bytes is shorter than the 54 bytes of bitmap headers, so it fails on
             // length.
             s.bitmaps.push_back({"1", IconBytes(1), {}});
         }),
            "not a bitmap"},
        {"bitmap bits past the end", with([](mkskin::Skin& s) {
             auto b = BitmapBytes();
             // The file has 58 bytes, so bits starting at 200 lie beyond it.
             b[10] = 200;
             s.bitmaps.push_back({"1", b, {}});
         }),
            "outside the file"},
        {"cursor given as icon", with([](mkskin::Skin& s) {
             // The layout is valid and only the type number says cursor, which shows that the list
             // an image is put in decides what it must be.
             s.icons.push_back({"1", IconBytes(2), {}});
         }),
            "not an icon"},
        {"icon image past the end", with([](mkskin::Skin& s) {
             auto b = IconBytes(1);
             // The directory now claims 200 bytes at offset 22, where 4 remain.
             b[6 + 8] = 200;
             s.icons.push_back({"1", b, {}});
         }),
            "outside the file"},
        {"bad colour", with([](mkskin::Skin& s) { s.colors.emplace_back("X", "blue"); }), "colour X"},
        {"bad init colour", with([](mkskin::Skin& s) { s.init = "<sys_colors clr_window='#zzzzzz'/>"; }), "clr_window"},
    };
    for (const Case& c : cases) {
        try {
            mkskin::Pack(c.skin);
            // Reached only when Pack accepted the skin; without this line such a case would pass
            // unnoticed.
            ADD_FAILURE() << c.what << ": packed";
        } catch (const PackError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(SkinPacker, ReadsAFolder)
{
    Folder folder;
    // A second directory outside the skin folder, passed as an image folder to test the fallback
    // lookup.
    korvelav::testing::TempRoot drawn {"kvmkskinimg"};
    // The length 58 must match what BitmapBytes returns. The temporary vector lives until the end
    // of the statement, so the pointer is valid during the write.
    std::ofstream(drawn.path() / "drawn.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(BitmapBytes().data()), 58);
    // Dialog b is written before a, so that creation order cannot stand in for sorting. The
    // strings mix a comment, a blank line, tab and blank separators, both kinds of line ending and
    // each escape.
    folder.File("dialogs/b.xml", "<dialog id='2'/>")
        .File("dialogs/a.xml", "<dialog id='1'/>")
        .File("dialogs/notes.txt", "not a dialog")
        .File("strings.txt", "# comment\n\n100\tTab\\there\r\n101 \\\\ and\\n\n102 two\\r\\nlines\n")
        .File("colors.txt", "TEXT_COLOR   #010203\n")
        .File("variables.txt", "ComboWidth 180 px\n")
        .File("init.xml", "<init><mb_init max_width='480'/></init>")
        .File("images.txt", "bitmap 1000 own.bmp count=3 mask=#FF00FF\nbitmap 1001 drawn.bmp\nicon 360 app.ico\n")
        .Bytes("own.bmp", BitmapBytes())
        .Bytes("app.ico", IconBytes(1));
    const mkskin::Skin skin = mkskin::ReadFolder(folder.Path(), {drawn.path()});
    // Two, not three: the .txt file in "dialogs" is ignored.
    ASSERT_EQ(skin.dialogs.size(), 2u);
    EXPECT_NE(skin.dialogs[0].find("id='1'"), std::string::npos) << "dialog files are taken in name order";
    ASSERT_EQ(skin.strings.size(), 3u);
    // The real tab separates key and value, the escaped one ends up in the text, and the CR of the
    // line ending is gone.
    EXPECT_EQ(skin.strings[0], (std::pair<std::uint32_t, std::string> {100, "Tab\there"}));
    EXPECT_EQ(skin.strings[1].second, "\\ and\n");
    EXPECT_EQ(skin.strings[2].second, "two\r\nlines");
    EXPECT_EQ(skin.colors.at(0), (std::pair<std::string, std::string> {"TEXT_COLOR", "#010203"}));
    EXPECT_EQ(skin.variables.at(0).second, "180 px");
    EXPECT_NE(skin.init.find("mb_init"), std::string::npos);
    ASSERT_EQ(skin.bitmaps.size(), 2u);
    EXPECT_EQ(skin.bitmaps[0].attributes.size(), 2u);
    EXPECT_EQ(skin.bitmaps[1].bytes, BitmapBytes()) << "found in the image folder";
    ASSERT_EQ(skin.icons.size(), 1u);
    const auto files = mkskin::SourceFiles(folder.Path(), {drawn.path()});
    EXPECT_EQ(files.size(), 2u + 1u + 5u + 3u) << "dialog files, their folder, the five tables and three images";
}

TEST(SkinPacker, FolderErrorsNameTheFileAndLine)
{
    // `files` holds pairs of name and content that make up the whole source folder of a case.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* message;
    };
    const Case cases[] = {
        {"dialog", {{"dialogs/main.xml", "<dialog id='1'>\n<controls>\n</dialog>"}}, "main.xml:3"},
        {"string id", {{"strings.txt", "100 ok\nabc text\n"}}, "strings.txt:2: a string id"},
        {"string escape", {{"strings.txt", "100 bad \\q\n"}}, "strings.txt:1: unknown escape"},
        {"colour", {{"colors.txt", "\nX nocolour\n"}}, "colors.txt:2"},
        {"image kind", {{"images.txt", "picture 1 a.bmp\n"}}, "images.txt:1: the kind"},
        {"image missing", {{"images.txt", "bitmap 1 none.bmp\n"}}, "no image file none.bmp"},
        {"image outside the folder", {{"images.txt", "bitmap 1 ../x.bmp\n"}}, "relative to the skin folder"},
        {"image line short", {{"images.txt", "bitmap 1\n"}}, "expected: kind id file"},
        {"image attribute", {{"images.txt", "bitmap 1 a.bmp count\n"}, {"a.bmp", "BM"}}, "expected name=value"},
        {"image of the wrong kind",
            {{"images.txt", "bitmap 1 a.bmp\n"}, {"a.bmp", "not a bitmap at all, but long enough to be one......"}},
            "images.txt:1: a.bmp: not a bitmap"},
        {"init", {{"init.xml", "<init><sys_colors</init>"}}, "init.xml:1"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so files from an earlier one cannot cause the error.
        Folder folder;
        for (const auto& [name, text] : c.files)
            folder.File(name, text);
        const std::string error = ErrorOf(folder);
        // If nothing was thrown, the error is empty, the search fails and the case is reported.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": \"" << error << "\"";
    }
}
