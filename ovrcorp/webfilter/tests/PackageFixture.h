// Test machines with a package configuration in their program folder, and packages made by the
// mkpkg tool (its path comes in as MKPKG_TOOL).
#pragma once

#include <zlib.h>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/testing/testkit.h"
#include "ovrcorp/webfilter/Package.h"

namespace packagetest {

namespace fs = std::filesystem;

inline constexpr const char* kKeyHex = "2b7e151628aed2a6abf7158809cf4f3c";
inline constexpr const char* kIvHex = "000102030405060708090a0b0c0d0e0f";

inline void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline const std::string kHeader = std::string("QPKG\1", 5) + std::string(8, '\0');

// AES-128-CBC under the key, with or without PKCS #7 padding: containers with any inner bytes.
inline std::string Encipher(const std::string& plain, const WebFilter::PackageKey& key, bool pad = true)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.key.data(), key.iv.data());
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    std::string out(plain.size() + 16, '\0');
    int n = 0, tail = 0;
    auto* buffer = reinterpret_cast<unsigned char*>(out.data());
    EVP_EncryptUpdate(
        ctx, buffer, &n, reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, buffer + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

inline std::string Zlib(const std::string& plain)
{
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
    out.resize(size);
    return out;
}

// The zlib stream of plain with its Adler-32 check broken, enciphered into a container.
inline std::string ContainerWithBadCheck(const std::string& plain, const WebFilter::PackageKey& key)
{
    std::string stream = Zlib(plain);
    stream.back() ^= 0x01;
    return kHeader + Encipher(stream, key);
}

inline std::string ConfigText() { return std::string("# package key\nkey = ") + kKeyHex + "\niv = " + kIvHex + "\n"; }

// Packs content into a container at path with the mkpkg tool and the configuration given.
inline void Pack(const fs::path& config, const fs::path& path, const std::string& content)
{
    const fs::path plain = path.string() + ".plain";
    WriteFile(plain, content);
    const std::string command = std::string(MKPKG_TOOL) + " --config '" + config.string() + "' '" + plain.string()
        + "' '" + path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove(plain);
}

// A temporary machine root whose program folder holds "packages.conf".
class Machine {
public:
    Machine() { WriteFile(ProgramFolder() / "packages.conf", ConfigText()); }

    fs::path ProgramFolder() const { return root_.path() / "opt/korvelav"; }
    const fs::path& Root() const { return root_.path(); }

    WebFilter::PackageKey Key() const
    {
        WebFilter::PackageKey key;
        EXPECT_TRUE(WebFilter::LoadPackageConfig((ProgramFolder() / "packages.conf").string(), key));
        return key;
    }

    // Packs content into a container at path with the mkpkg tool.
    void Pack(const fs::path& path, const std::string& content) const
    {
        packagetest::Pack(ProgramFolder() / "packages.conf", path, content);
    }

private:
    korvelav::testing::TempRoot root_;
};

}  // namespace packagetest
