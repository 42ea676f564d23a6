/*
 * Turns raw bytes into the base64 body of a MIME part in one pass, three bytes to four characters,
 * for attachments in generated mail.
 */
#pragma once

// Base64 with 76-character CRLF lines, for the mail fixtures of the tests and the benchmark.

#include <string>

namespace mailfixtures {

inline std::string Base64(const std::string& bytes)
{
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(bytes.size() * 4 / 3 + bytes.size() / 38 + 8);
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16
            | (i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0)
            | (i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0);
        out += a[n >> 18 & 63];
        out += a[n >> 12 & 63];
        out += i + 1 < bytes.size() ? a[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? a[n & 63] : '=';
        if ((column += 4) == 76) {
            out += "\r\n";
            column = 0;
        }
    }
    // 57 bytes fill a 76-character line exactly, so such input already ends in CRLF and this adds
    // a blank line; empty input gives CRLF alone.
    return out + "\r\n";
}

}  // namespace mailfixtures
