#pragma once

// URL and text helpers of the web check.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace WebFilter {

struct CrackedUrl {
    std::string host;  // without user information, port or brackets
    std::string path;  // everything from the first "/", "?" or "#" after the host, escapes decoded
};

// Splits an absolute URL "scheme://[user[:password]@]host[:port][path]". Nothing for a relative
// URL, an empty host, a port that is not a number up to 65535, or a host or decoded path longer
// than 255 bytes.
std::optional<CrackedUrl> CrackUrl(std::string_view url);

// "%XX" with two hexadecimal digits becomes that byte; any other "%" stays as it is.
std::string PercentDecode(std::string_view text);
// Every byte except ASCII letters, digits and "-._~" as "%XX".
std::string PercentEncode(std::string_view text);
// "&", "<", ">", '"' and "'" as character references.
std::string HtmlEscape(std::string_view text);
// ASCII letters A to Z lowered, every other byte kept.
std::string AsciiLower(std::string_view text);

// Unblock links: "/OVR-unblock/<domain>/<code>", where the code is the domain enciphered with
// AES-128-CBC (PKCS #7 padding) under a key and initialisation vector drawn at random for each
// codec, written as upper-case hexadecimal digits. A code holds only for the codec that made it.
class UnblockCodec {
public:
    // Draws the key; a codec whose key could not be drawn makes no codes and accepts no link.
    UnblockCodec();

    // Empty when the key is missing or the encryption fails.
    std::string MakeCode(std::string_view domain) const;
    // The link path for the block page, with the domain percent-encoded.
    std::string MakeUrl(std::string_view domain) const;
    // The domain of an unblock path (escapes already decoded): exactly four pieces between "/",
    // the second "OVR-unblock", the fourth the code of the third.
    std::optional<std::string> Parse(std::string_view path) const;

private:
    std::array<uint8_t, 32> key_ {};  // 16 bytes of key, then 16 of initialisation vector
    bool keyed_ = false;
};

}  // namespace WebFilter
