#include "ovrcorp/fileinfo/FileInfo.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
// after pem.h, which declares what cms.h needs for its PEM functions
#include <openssl/cms.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/fd/unique_fd.h"

namespace FileInfo {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kNoteType = 1;
constexpr uint64_t kMaxNoteSize = 64 * 1024;
constexpr uint16_t kMaxSections = 4096;

bool ReadAt(int fd, void* buf, std::size_t n, uint64_t off)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = pread(fd, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(off + done));
        if (r <= 0)
            return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

// Entries of our version note, or nothing when the file is no ELF file or carries none.
bool ReadVersionNote(const std::string& path, std::vector<std::string>& entries)
{
    const Platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file)
        return false;
    const int fd = file.Get();
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    Elf64_Ehdr eh;
    if (!ReadAt(fd, &eh, sizeof eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0
        || eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB)
        return false;
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum > kMaxSections || eh.e_shoff > size
        || eh.e_shnum * sizeof(Elf64_Shdr) > size - eh.e_shoff)
        return false;
    for (uint16_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        if (!ReadAt(fd, &sh, sizeof sh, eh.e_shoff + uint64_t(i) * sizeof sh))
            return false;
        if (sh.sh_type != SHT_NOTE || sh.sh_size > kMaxNoteSize || sh.sh_offset > size
            || sh.sh_size > size - sh.sh_offset)
            continue;
        std::vector<char> data(sh.sh_size);
        if (!ReadAt(fd, data.data(), data.size(), sh.sh_offset))
            return false;
        std::size_t p = 0;
        while (p + 12 <= data.size()) {
            uint32_t namesz, descsz, type;
            std::memcpy(&namesz, &data[p], 4);
            std::memcpy(&descsz, &data[p + 4], 4);
            std::memcpy(&type, &data[p + 8], 4);
            const std::size_t nameOff = p + 12;
            const std::size_t descOff = nameOff + (std::size_t(namesz) + 3) / 4 * 4;
            const std::size_t next = descOff + (std::size_t(descsz) + 3) / 4 * 4;
            if (namesz > data.size() || descsz > data.size() || next > data.size())
                break;
            if (type == kNoteType && namesz == 9 && std::memcmp(&data[nameOff], "KorvelAV", 9) == 0) {
                std::size_t q = descOff;
                const std::size_t end = descOff + descsz;
                while (q < end) {
                    std::size_t z = q;
                    while (z < end && data[z] != '\0')
                        ++z;
                    if (z > q)
                        entries.emplace_back(&data[q], z - q);
                    q = z + 1;
                }
                return true;
            }
            p = next;
        }
    }
    return false;
}

bool NoteProductName(const std::vector<std::string>& entries, std::string& name)
{
    std::string translation;
    for (const auto& e : entries)
        if (e.rfind("Translation=", 0) == 0) {
            translation = e.substr(12, 8);  // the first translation only
            break;
        }
    if (translation.size() != 8)
        return false;
    const std::string key = translation + "/ProductName=";
    for (const auto& e : entries)
        if (e.rfind(key, 0) == 0) {
            name = e.substr(key.size());
            return true;
        }
    return false;
}

// The package whose file list names the file. Lists name files as installed, before /bin, /sbin
// and /lib were merged into /usr, so both spellings are tried.
bool PackageName(const std::string& path, const std::string& infoFolder, std::string& name)
{
    if (infoFolder.empty())
        return false;
    std::vector<std::string> forms {path};
    std::error_code ec;
    const fs::path canon = fs::weakly_canonical(path, ec);
    if (!ec) {
        const std::string c = canon.string();
        forms.push_back(c);
        for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/usr/lib/", "/usr/lib64/"})
            if (c.rfind(dir, 0) == 0)
                forms.push_back(c.substr(4));
    }
    for (fs::directory_iterator it(infoFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& list = it->path();
        if (list.extension() != ".list")
            continue;
        std::ifstream in(list);
        std::string line;
        while (std::getline(in, line))
            for (const auto& f : forms)
                if (line == f) {
                    name = list.stem().string();
                    name = name.substr(0, name.find(':'));  // drop the architecture
                    return true;
                }
    }
    return false;
}

struct Free {
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
    void operator()(STACK_OF(X509) * p) const { sk_X509_free(p); }
    void operator()(X509* p) const { X509_free(p); }
};

CMS_ContentInfo* ReadSignature(const std::string& sigPath)
{
    std::unique_ptr<BIO, Free> bio(BIO_new_file(sigPath.c_str(), "rb"));
    if (!bio)
        return nullptr;
    char head[11] = {};
    const int n = BIO_read(bio.get(), head, 10);
    if (n <= 0 || BIO_reset(bio.get()) != 0)
        return nullptr;
    if (std::strncmp(head, "-----BEGIN", 10) == 0)
        return PEM_read_bio_CMS(bio.get(), nullptr, nullptr, nullptr);
    return d2i_CMS_bio(bio.get(), nullptr);
}

bool CommonNameIs(X509* cert, const std::string& expected)
{
    X509_NAME* subject = X509_get_subject_name(cert);
    const int idx = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (idx < 0)
        return false;
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, idx));
    unsigned char* utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, value);
    if (len < 0)
        return false;
    const bool same = std::string(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(len)) == expected;
    OPENSSL_free(utf8);
    return same;
}

std::string EntryText(X509_NAME* name, int nid)
{
    const int idx = X509_NAME_get_index_by_NID(name, nid, -1);
    if (idx < 0)
        return {};
    unsigned char* utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, idx)));
    if (len < 0)
        return {};
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(len));
    OPENSSL_free(utf8);
    return text;
}

std::string DisplayName(X509_NAME* name)
{
    for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress})
        if (auto text = EntryText(name, nid); !text.empty())
            return text;
    return {};
}

// The signer's certificate (a new reference) when the signature beside the file verifies its
// content against the trusted certificates and the signer may sign code; null otherwise.
X509* VerifiedSigner(const std::string& path, const std::string& caFile, std::string* contentSha256 = nullptr)
{
    std::unique_ptr<CMS_ContentInfo, Free> cms(ReadSignature(path + ".sig"));
    if (!cms)
        return nullptr;
    std::unique_ptr<BIO, Free> file(BIO_new_file(path.c_str(), "rb"));
    std::unique_ptr<X509_STORE, Free> store(X509_STORE_new());
    if (!file || !store)
        return nullptr;
    // The content is read through a digest filter, so the hash is that of the verified bytes.
    std::unique_ptr<BIO, Free> content(BIO_new(BIO_f_md()));
    if (!content || BIO_set_md(content.get(), EVP_sha256()) != 1)
        return nullptr;
    BIO_push(content.get(), file.get());
    struct Unchain {
        BIO* filter;
        ~Unchain() { BIO_pop(filter); }
    } unchain {content.get()};
    const int loaded = caFile.empty() ? X509_STORE_set_default_paths(store.get())
                                      : X509_STORE_load_file(store.get(), caFile.c_str());
    if (loaded != 1)
        return nullptr;
    // Code signing is checked below on the signer itself; the chain only has to be trusted.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) != 1)
        return nullptr;
    std::unique_ptr<STACK_OF(X509), Free> signers(CMS_get0_signers(cms.get()));
    if (!signers || sk_X509_num(signers.get()) < 1)
        return nullptr;
    X509* signer = sk_X509_value(signers.get(), 0);
    const uint32_t eku = X509_get_extended_key_usage(signer);
    if (eku != UINT32_MAX && !(eku & XKU_CODE_SIGN))
        return nullptr;
    if (contentSha256) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        const int size = BIO_gets(content.get(), reinterpret_cast<char*>(digest), sizeof digest);
        if (size <= 0)
            return nullptr;
        static const char kHex[] = "0123456789abcdef";
        contentSha256->clear();
        for (int i = 0; i < size; ++i) {
            *contentSha256 += kHex[digest[i] >> 4];
            *contentSha256 += kHex[digest[i] & 15];
        }
    }
    X509_up_ref(signer);
    return signer;
}

}  // namespace

bool ProductNameMatches(const std::string& path, const std::string& expected, const std::string& dpkgInfoFolder)
{
    try {
        std::vector<std::string> entries;
        std::string name;
        if (ReadVersionNote(path, entries))
            return NoteProductName(entries, name) && name == expected;
        return PackageName(path, dpkgInfoFolder, name) && name == expected;
    } catch (...) {
        return false;
    }
}

bool ReadVersionString(const std::string& path, const std::string& name, std::string& value)
{
    try {
        std::vector<std::string> entries;
        if (!ReadVersionNote(path, entries))
            return false;
        std::string translations;
        for (const auto& e : entries)
            if (e.rfind("Translation=", 0) == 0) {
                translations = e.substr(12);
                break;
            }
        for (std::size_t at = 0; at + 8 <= translations.size(); at += 9) {
            const std::string key = translations.substr(at, 8) + "/" + name + "=";
            for (const auto& e : entries)
                if (e.rfind(key, 0) == 0) {
                    value = e.substr(key.size());
                    return true;
                }
        }
        return false;
    } catch (...) {
        return false;
    }
}

bool ProductNameMatches(const std::string& path, const std::string& expected)
{
    return ProductNameMatches(path, expected, "/var/lib/dpkg/info");
}

bool SignerMatchesWithTrust(const std::string& path, const std::string& expected, const std::string& caFile)
{
    try {
        std::unique_ptr<X509, Free> signer(VerifiedSigner(path, caFile));
        return signer && CommonNameIs(signer.get(), expected);
    } catch (...) {
        return false;
    }
}

bool VerifySignature(const std::string& path, const std::string& caFile, std::string* verifiedSha256)
{
    try {
        return std::unique_ptr<X509, Free>(VerifiedSigner(path, caFile, verifiedSha256)) != nullptr;
    } catch (...) {
        return false;
    }
}

bool ReadSignerInfo(SignerInfo& info, const std::string& path)
{
    std::unique_ptr<CMS_ContentInfo, Free> cms(ReadSignature(path + ".sig"));
    if (!cms)
        return false;
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
    if (!infos || sk_CMS_SignerInfo_num(infos) < 1)
        return false;
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(infos, 0);
    auto freeCerts = [](STACK_OF(X509) * p) { sk_X509_pop_free(p, X509_free); };
    std::unique_ptr<STACK_OF(X509), decltype(freeCerts)> certs(CMS_get1_certs(cms.get()), freeCerts);
    for (int i = 0; certs && i < sk_X509_num(certs.get()); ++i) {
        X509* cert = sk_X509_value(certs.get(), i);
        if (CMS_SignerInfo_cert_cmp(si, cert) != 0)
            continue;
        const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
        info.serialNumber.assign(
            ASN1_STRING_get0_data(serial), ASN1_STRING_get0_data(serial) + ASN1_STRING_length(serial));
        info.issuerName = DisplayName(X509_get_issuer_name(cert));
        info.subjectName = DisplayName(X509_get_subject_name(cert));
        break;
    }
    return true;
}

bool SignerMatches(const std::string& path, const std::string& expected)
{
    return SignerMatchesWithTrust(path, expected, "");
}

}  // namespace FileInfo
