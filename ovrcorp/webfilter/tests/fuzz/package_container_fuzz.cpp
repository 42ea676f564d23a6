// libFuzzer target: the container reader on arbitrary bytes. The first byte chooses the input:
// 0, the whole container as it lies in a file; 1, the zlib stream inside, enciphered here, so
// the fuzzer reaches the inflation and its size bound past the cipher.

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "ovrcorp/webfilter/Package.h"

namespace {

WebFilter::PackageKey FuzzKey()
{
    WebFilter::PackageKey key;
    for (uint8_t i = 0; i < 16; ++i) {
        key.key[i] = static_cast<uint8_t>(0x2b + i);
        key.iv[i] = i;
    }
    key.maxContentBytes = 1 << 20;
    return key;
}

std::string Encipher(const std::string& plain, const WebFilter::PackageKey& key)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(plain.size() + 16, '\0');
    int n = 0, tail = 0;
    auto* buffer = reinterpret_cast<unsigned char*>(out.data());
    if (!ctx || EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.key.data(), key.iv.data()) != 1
        || EVP_EncryptUpdate(
               ctx, buffer, &n, reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()))
            != 1
        || EVP_EncryptFinal_ex(ctx, buffer + n, &tail) != 1)
        std::abort();
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const WebFilter::PackageKey key = FuzzKey();
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string file = rest;
    if (data[0] == 1)
        file = std::string("QPKG\1", 5) + std::string(8, '\0') + Encipher(rest, key);
    std::string content = "x";
    const bool read = WebFilter::UnpackContainer(file, key, content);
    // Success appends within the bound; failure leaves the content as it was.
    if (read ? content.size() > 1 + key.maxContentBytes || content[0] != 'x' : content != "x")
        std::abort();
    return 0;
}
