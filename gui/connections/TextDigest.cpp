/*
 * Computes the MD5 digest of a text through OpenSSL and writes it as 32 lowercase hexadecimal
 * characters.
 */
#include "gui/connections/TextDigest.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace KorvelAV::Gui {

std::string MD5String(std::string_view text)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::array<unsigned char, 16> digest {};
    unsigned int length = 0;
    // The chain stops at the first step that fails, and all of them end in the same exception; the
    // context is freed on that path too.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1
        || EVP_DigestUpdate(context.get(), text.data(), text.size()) != 1
        || EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("MD5String: the MD5 digest is not available");
    return MD5DigestToHex(digest);
}

std::string MD5DigestToHex(const std::array<unsigned char, 16>& digest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (const unsigned char byte : digest) {
        // The high half goes first: byte 0x3A becomes "3", then "a".
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

}  // namespace KorvelAV::Gui
