/*
 * Reads and builds the container that holds the web filter's domain categories: a short header,
 * then zlib-compressed XML under AES-128-CBC. Reading goes from ReadTrustedFile through
 * UnpackContainer to ParseCategoryPackage. Key, IV and content limit travel in a PackageKey, which
 * the overloads without a key argument load from packages.conf. The reading functions offered to
 * callers answer false on bad input and then leave the caller's output as it was, while
 * PackContainer throws when it fails.
 */
#include "ovrcorp/webfilter/Package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <openssl/evp.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>

#include "ovrcorp/avcore/ModuleTrust.h"
#include "ovrcorp/webfilter/PackageXml.h"
#include "platform/paths/paths.h"
#include "platform/fd/unique_fd.h"

namespace WebFilter {
namespace {

constexpr char kMagic[4] = {'Q', 'P', 'K', 'G'};
// Four bytes of magic, one version byte and eight more that PackContainer writes as zero and
// UnpackContainer does not look at: 4 + 1 + 8 = 13.
constexpr std::size_t kHeaderSize = 13;
constexpr std::size_t kBlock = 16;

// Lets unique_ptr free the context on every return path of Cipher.
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

bool Cipher(bool encrypt, std::string_view in, const PackageKey& key, std::string& out)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx
        || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.key.data(), key.iv.data(), encrypt ? 1 : 0)
            != 1)
        return false;
    // Padding adds 1 to 16 bytes when encrypting, so 32 bytes of input become 48. Decrypting
    // yields less, and the resize below cuts the string to what was written.
    out.resize(in.size() + kBlock);
    int n = 0, tail = 0;
    auto* buffer = reinterpret_cast<unsigned char*>(out.data());
    // The final call writes behind the first n bytes. When decrypting it also checks the padding,
    // so malformed padding fails here.
    if (EVP_CipherUpdate(
            ctx.get(), buffer, &n, reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()))
            != 1
        || EVP_CipherFinal_ex(ctx.get(), buffer + n, &tail) != 1)
        return false;
    out.resize(static_cast<std::size_t>(n + tail));
    return true;
}

// One whole zlib stream, nothing after it, inflating to at most limit bytes.
bool Inflate(std::string_view in, std::size_t limit, std::string& out)
{
    // Zeroed fields make zlib use its own allocator and start without input.
    z_stream z {};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char chunk[64 * 1024];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = sizeof chunk - z.avail_out;
        // Tested before the append, so out never grows past limit. With a limit of 100000 a full
        // first chunk of 65536 bytes fits and a full second one, 131072 in total, is refused. The
        // error code only makes the result below false, and leaving by break lets inflateEnd run.
        if (out.size() + produced > limit) {
            rc = Z_MEM_ERROR;
            break;
        }
        out.append(chunk, produced);
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;  // the stream stops before its end
    }
    // Input left over after the end of the stream makes the whole container invalid.
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole;
}

std::string Deflate(std::string_view in)
{
    // compressBound gives the largest possible result; compress2 then stores the real length in
    // size.
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
            static_cast<uLong>(in.size()), Z_BEST_COMPRESSION)
        != Z_OK)
        throw std::runtime_error("zlib compression failed");
    out.resize(size);
    return out;
}

bool ParseHex(const std::string& text, std::array<uint8_t, 16>& out)
{
    // Two digits per byte, so exactly 32 characters for 16 bytes.
    if (text.size() != 2 * out.size())
        return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char* first = text.data() + 2 * i;
        const auto [end, error] = std::from_chars(first, first + 2, out[i], 16);
        // from_chars stops quietly at the first character that is no hex digit: "1g" yields 1 with
        // end one place short, which only the second test catches.
        if (error != std::errc() || end != first + 2)
            return false;
    }
    return true;
}

// The whole file, opened without following a link, when it and its folders pass the ownership
// rule and it is no larger than limit.
bool ReadTrustedFile(const std::string& path, std::size_t limit, std::string& out)
{
    std::string why;
    if (!AvCore::IsTrustedModulePath(path, why))
        return false;
    const Platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file)
        return false;
    const int fd = file.Get();
    struct stat st { };
    // These checks use the open descriptor, so they hold for the very file that is read. It must
    // be a regular file owned by root or the effective user, not writable by others, and writable
    // by its group only if that is group 0.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != 0 && st.st_uid != ::geteuid())
        || (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != 0)
        || static_cast<uint64_t>(st.st_size) > limit)
        return false;
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        // Checked again while reading, as the file can grow after fstat.
        if (bytes.size() + static_cast<std::size_t>(n) > limit)
            return false;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    out = std::move(bytes);
    return true;
}

// A container never needs more than its content plus zlib's and the cipher's overhead.
std::size_t ContainerLimit(const PackageKey& key)
{
    // For 1048576 content bytes this gives 13 + 1048576 + 4096 + 4096 = 1056781.
    return kHeaderSize + key.maxContentBytes + key.maxContentBytes / 256 + 4096;
}

}  // namespace

std::string PackageConfigPath() { return (Platform::Paths::ProgramFolder() / "packages.conf").string(); }

// Reads "name = value" lines, skipping blank ones and those starting with '#'. An unknown name or
// a line without '=' rejects the whole text. key and iv are required; max_content_bytes may be
// left out and then keeps the value PackageKey starts with. A repeated name takes its last value.
bool ParsePackageConfig(const std::string& text, PackageKey& out)
{
    PackageKey key;
    bool haveKey = false, haveIv = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        boost::trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            return false;
        const std::string name = boost::trim_copy(line.substr(0, eq));
        const std::string value = boost::trim_copy(line.substr(eq + 1));
        if (name == "key") {
            haveKey = ParseHex(value, key.key);
            if (!haveKey)
                return false;
        } else if (name == "iv") {
            haveIv = ParseHex(value, key.iv);
            if (!haveIv)
                return false;
        } else if (name == "max_content_bytes") {
            // The number has to fill the whole value: "64k" stops at the k and is refused.
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), key.maxContentBytes);
            if (value.empty() || error != std::errc() || end != value.data() + value.size())
                return false;
        } else {
            return false;
        }
    }
    if (!haveKey || !haveIv)
        return false;
    out = key;
    return true;
}

bool LoadPackageConfig(const std::string& path, PackageKey& out)
{
    std::string text;
    return ReadTrustedFile(path, 64 * 1024, text) && ParsePackageConfig(text, out);
}

bool UnpackContainer(std::string_view file, const PackageKey& key, std::string& content)
{
    // The length test must come first, since the other two read bytes of the header.
    if (file.size() < kHeaderSize || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0 || file[4] != 1)
        return false;
    const std::string_view cipher = file.substr(kHeaderSize);
    // A header with nothing behind it is a valid container without content.
    if (cipher.empty())
        return true;
    // CBC output consists of whole blocks: 32 bytes after the header can be right, 20 cannot.
    if (cipher.size() % kBlock != 0)
        return false;
    std::string stream, plain;
    if (!Cipher(false, cipher, key, stream) || !Inflate(stream, key.maxContentBytes, plain))
        return false;
    // Appends, so text already in content stays in front.
    content += plain;
    return true;
}

// The reverse of UnpackContainer. Empty content still gives a zlib stream and thus at least one
// cipher block, not a bare header.
std::string PackContainer(std::string_view content, const PackageKey& key)
{
    std::string cipher;
    if (!Cipher(true, Deflate(content), key, cipher))
        throw std::runtime_error("AES-128-CBC encryption failed");
    // kMagic has no terminating zero, so its length must be passed.
    std::string file(kMagic, sizeof kMagic);
    file.push_back('\1');
    file.append(8, '\0');
    return file + cipher;
}

bool ReadPackage(std::string& content, const std::string& path, const PackageKey& key)
{
    std::string file;
    return ReadTrustedFile(path, ContainerLimit(key), file) && UnpackContainer(file, key, content);
}

bool ReadPackage(std::string& content, const std::string& path)
{
    PackageKey key;
    return LoadPackageConfig(PackageConfigPath(), key) && ReadPackage(content, path, key);
}

bool ParseCategoryPackage(const std::string& text, CategoryMap& out)
{
    try {
        const PackageXml::Document document(text);
        const PackageXml::Node* root = document.Root("webfilter");
        if (!root || PackageXml::Integer(root, "version") != 1)
            return false;
        CategoryMap map;
        // A package without a domains element is valid and gives an empty map.
        if (const PackageXml::Node* domains = PackageXml::Child(root, "domains")) {
            for (const auto* d = PackageXml::Child(domains, "domain"); d; d = PackageXml::Next(d, "domain")) {
                const auto category = PackageXml::Integer(d, "category");
                // An entry with another category is passed over and does not fail the package.
                if (category != 1 && category != 2)
                    continue;
                std::string name(d->value(), d->value_size());
                // The classic locale keeps the result independent of the process's locale. "
                // Example.COM " is stored as "example.com", and if a name occurs twice the later
                // entry wins.
                boost::to_lower(name, std::locale::classic());
                boost::trim(name, std::locale::classic());
                map[name] = static_cast<Category>(*category);
            }
        }
        // Replaces the caller's map as a whole, and only once every entry has been read.
        out = std::move(map);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ReadCategoryPackage(CategoryMap& out, const std::string& path, const PackageKey& key)
{
    std::string text;
    return ReadPackage(text, path, key) && ParseCategoryPackage(text, out);
}

bool ReadCategoryPackage(CategoryMap& out, const std::string& path)
{
    std::string text;
    return ReadPackage(text, path) && ParseCategoryPackage(text, out);
}

}  // namespace WebFilter
