/*
 * Checks MD5String() against known digests, in both its std::string and its C-string form, and the
 * shape of its hex text at several lengths. MD5DigestToHex() is tested alone on a hand-made
 * digest.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui/connections/TextDigest.h"

namespace {

using KorvelAV::Gui::MD5DigestToHex;
using KorvelAV::Gui::MD5String;

struct DigestCase {
    std::string text;
    const char* digest;
};

// RFC 1321's test suite, then texts with bytes of 0x80 and above; their digests were made with
// another implementation (Python's hashlib).
const DigestCase kCases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
        "57edf4a22be3c955ac49da2e2107b67a"},
    {"Grüße, пароль", "e30457811397746137eae4d9f875a091"},
    {std::string(1000, '\xff'), "23cc517ae5734b068e21c92920a5ee02"},
    {[] {
         std::string bytes;
         // b is an int because an unsigned char would wrap from 0xFF to 0 and the loop would not
         // end.
         for (int b = 0x80; b <= 0xFF; ++b)
             bytes.push_back(static_cast<char>(b));
         return bytes;
     }(),
        "16f404156c0500ac48efa2d3abc5fbcf"},
};

TEST(TextDigest, MatchesTheReferenceDigestsByteForByte)
{
    for (const DigestCase& c : kCases) {
        // Names the failing row by its digest, since some texts are long or unprintable.
        SCOPED_TRACE(c.digest);
        EXPECT_EQ(MD5String(c.text), c.digest);
        EXPECT_EQ(MD5String(c.text.c_str()), c.text.find('\0') == std::string::npos ? c.digest : MD5String(""))
            << "a C string is digested up to its end";
    }
}

TEST(TextDigest, IsAlwaysThirtyTwoLowercaseHexDigits)
{
    // MD5 pads with at least one byte and an 8-byte length, so 55 bytes still fit one 64-byte
    // block and 56 need a second; 63 to 65 straddle the block size itself.
    for (std::size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 100000u}) {
        const std::string digest = MD5String(std::string(length, '\x9c'));
        ASSERT_EQ(digest.size(), 32u) << length;
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
    }
    std::array<unsigned char, 16> digest {};
    // 17 is 0x11, so byte i shows the digit i twice and the sixteen bytes cover every hex digit.
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<unsigned char>(i * 17);  // 0x00, 0x11, ... 0xff
    EXPECT_EQ(MD5DigestToHex(digest), "00112233445566778899aabbccddeeff");
}

}  // namespace
