// Text by characters: cutting, searching, case changes and comparisons without case on
// Cyrillic, Greek, combining marks and bytes that are no UTF-8; no result splits a character.
#include "platform/ui/chars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/ui/mfc/afxwin.h"

namespace {

// Well-formed UTF-8 throughout (the inputs of these cases are).
bool WellFormed(const std::string& s)
{
    // The step is made inside the loop, one whole character at a time, so i always stands where a
    // lead byte is due.
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length: 0xD0 >> 5 is 6, so two bytes; 0xE2 >> 4
        // is 14, so three. A continuation byte in this place gives 0 and fails.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// make is a function so that the string work runs inside the test body and not while the table is
// being built.
struct StringCase {
    const char* name;
    std::function<CString()> make;
    const char* expected;
};

class CharacterStrings : public ::testing::TestWithParam<StringCase> { };

TEST_P(CharacterStrings, CutAndChangeByCharacters)
{
    const CString result = GetParam().make();
    EXPECT_STREQ(result, GetParam().expected);
    // Says on its own whether a character was split, apart from the comparison above.
    EXPECT_TRUE(WellFormed(result.str()));
}

INSTANTIATE_TEST_SUITE_P(Cases, CharacterStrings,
    ::testing::Values(StringCase {"LeftCyrillic", [] { return CString("Привет, мир").Left(6); }, "Привет"},
        StringCase {"MidCyrillic", [] { return CString("Привет, мир").Mid(8, 2); }, "ми"},
        StringCase {"RightGreek", [] { return CString("Καλημέρα").Right(4); }, "μέρα"},
        // A combining acute after each e: the mark is a character of its own, kept whole.
        StringCase {"LeftCombining", [] { return CString("e\xCC\x81te\xCC\x81").Left(2); }, "e\xCC\x81"},
        StringCase {"UpperCyrillic", [] { return CString("привет").MakeUpper(); }, "ПРИВЕТ"},
        StringCase {"UpperSharpS", [] { return CString("straße").MakeUpper(); }, "STRASSE"},
        StringCase {"LowerGreekFinalSigma", [] { return CString("ΟΔΥΣΣΕΥΣ").MakeLower(); }, "οδυσσευς"},
        StringCase {"DeleteInsertCyrillic",
            [] {
                // From абвгд two characters go at index 1, leaving агд, and ё goes in at the same
                // index. Byte offsets would cut the letters apart.
                CString s("абвгд");
                s.Delete(1, 2);
                s.Insert(1, "ё");
                return s;
            },
            "аёгд"},
        StringCase {"ReleaseInsideACharacter",
            [] {
                CString s;
                // Жук takes six bytes. Releasing at 3 keeps Ж and half of у, and that half must be
                // dropped.
                std::strcpy(s.GetBuffer(16), "Жук");
                s.ReleaseBuffer(3);  // the third byte starts the second character
                return s;
            },
            "Ж"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CharacterPositions, LengthsAndFindsCountCharacters)
{
    const CString text("Мир и МИР");
    EXPECT_EQ(text.GetLength(), 9);
    // Seven Cyrillic letters of two bytes and two spaces make 16.
    EXPECT_EQ(text.ByteLength(), 16);
    EXPECT_EQ(text.Find("и"), 1);
    EXPECT_EQ(text.Find(' ', 4), 5);
    EXPECT_EQ(text.ReverseFind(' '), 5);
    EXPECT_EQ(text.GetAt(3), ' ');
    EXPECT_EQ(text.GetAt(6), '\xD0') << "the first byte of М";
    // The answer is a character index: as a byte offset the second МИР would be at 10. Starting at
    // 1 skips the match at 0.
    EXPECT_EQ(ui::chars::FindNoCase(text.str(), "мир", 1), 6u);
    EXPECT_EQ(ui::chars::FindNoCase(text.str(), "МИР"), 0u);
    EXPECT_EQ(ui::chars::FindNoCase("Σίσυφος", "ΣΥΦ"), 2u);
    EXPECT_EQ(ui::chars::FindNoCase("abc", "x"), std::string::npos);
    // Bytes that are no UTF-8 count one each and pass case changes unchanged.
    EXPECT_EQ(CString("a\xFF"
                      "b")
                  .GetLength(),
        3);
    // The literal is broken after \xFF because b is a hex digit and would be read as part of the
    // escape.
    EXPECT_STREQ(CString("a\xFF"
                         "b")
                     .MakeUpper(),
        "A\xFF"
        "B");
    // E2 82 is the start of a three-byte character without its end, so each byte counts as one and
    // the cut falls between them.
    EXPECT_EQ(ui::chars::Cut("a\xE2\x82", 2), "a\xE2");
    // Here the limit is in bytes: three would hold ж and half of у, so only ж stays.
    EXPECT_EQ(ui::chars::CutBytes("жук", 3), "ж");
}

TEST(CharacterCompare, NoCaseFoldsEveryScript)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // The signs show that folding comes before ordering: by raw code a sorts after B and Я before
    // а, the opposite of what is expected.
    const Case cases[] = {
        {"File", "FILE", 0},
        {"a", "B", -1},
        {"ü", "Ü", 0},
        {"ПРИВЕТ", "привет", 0},
        {"Σίσυφος", "ΣΊΣΥΦΟΣ", 0},
        {"straße", "STRASSE", 0},
        {"e\xCC\x81", "E\xCC\x81", 0},
        {"ёж", "ЁЖИК", -1},
        {"Я", "а", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CString(c.a).CompareNoCase(c.b), c.expected) << c.a << " / " << c.b;
}

}  // namespace
