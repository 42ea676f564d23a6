// Product name from the version note or the package database; signer from a detached signature.

#include <gtest/gtest.h>

#include <elf.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
// after pem.h, which declares what cms.h needs for its PEM functions
#include <openssl/cms.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "ovrcorp/fileinfo/FileInfo.h"

KORVELAV_VERSION_NOTE("Translation=040904b0\0"
                      "040904b0/ProductName=KorvelAV Test\0"
                      "040904b0/FileVersion=1.0.0.0\0");

namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir()
    {
        char t[] = "/tmp/kvfXXXXXX";
        path_ = mkdtemp(t);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string& n) const { return path_ + "/" + n; }

private:
    std::string path_;
};

void Write(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A minimal ELF file whose only section is a note of ours with the given entries.
std::string ElfWithNote(const std::string& entries)
{
    std::string note;
    auto u32 = [&](uint32_t v) { note.append(reinterpret_cast<const char*>(&v), 4); };
    u32(9);
    u32(static_cast<uint32_t>(entries.size()));
    u32(1);
    note.append("KorvelAV\0\0\0\0", 12);
    note += entries;
    note.resize((note.size() + 3) / 4 * 4, '\0');

    Elf64_Ehdr eh {};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_EXEC;
    eh.e_machine = EM_X86_64;
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof eh;
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = 2;
    eh.e_shoff = sizeof eh + note.size();
    Elf64_Shdr sh[2] {};
    sh[1].sh_type = SHT_NOTE;
    sh[1].sh_offset = sizeof eh;
    sh[1].sh_size = note.size();
    sh[1].sh_addralign = 4;
    std::string out(reinterpret_cast<const char*>(&eh), sizeof eh);
    out += note;
    out.append(reinterpret_cast<const char*>(sh), sizeof sh);
    return out;
}

TEST(ProductName, FromOurVersionNote)
{
    EXPECT_TRUE(FileInfo::ProductNameMatches("/proc/self/exe", "KorvelAV Test", ""));
    EXPECT_FALSE(FileInfo::ProductNameMatches("/proc/self/exe", "KorvelAV", "")) << "a prefix is not enough";
    EXPECT_FALSE(FileInfo::ProductNameMatches("/proc/self/exe", "korvelav test", "")) << "letter case counts";
}

TEST(ProductName, OnlyTheFirstTranslationCounts)
{
    TempDir d;
    using namespace std::string_literals;
    struct Case {
        std::string entries;
        bool match;
    } cases[] = {
        {"Translation=040704b0,040904b0\0"s
         "040904b0/ProductName=Tool\0"s,
            false},
        {"Translation=040904b0,040704b0\0"s
         "040904b0/ProductName=Tool\0"s,
            true},
        {"Translation=040904b0\0"s
         "040904b0/FileVersion=1\0"s,
            false},
        {"040904b0/ProductName=Tool\0"s, false},  // no translation at all
    };
    for (const auto& c : cases) {
        Write(d / "tool", ElfWithNote(c.entries));
        EXPECT_EQ(FileInfo::ProductNameMatches(d / "tool", "Tool", ""), c.match) << c.entries;
    }
}

TEST(VersionString, FirstTranslationWithTheEntryGivesItsValue)
{
    TempDir d;
    using namespace std::string_literals;
    struct Case {
        std::string entries;
        bool found;
        std::string value;
    } cases[] = {
        {"Translation=040704b0,040904b0\0"s
         "040904b0/FileDescription=Second\0"s,
            true, "Second"},
        {"Translation=040904b0,040704b0\0"s
         "040704b0/FileDescription=B\0"s
         "040904b0/FileDescription=A\0"s,
            true, "A"},
        {"Translation=040904b0,040704b0\0"s
         "040904b0/FileDescription=\0"s
         "040704b0/FileDescription=B\0"s,
            true, ""},
        {"Translation=040904b0\0"s
         "040904b0/ProductName=Tool\0"s,
            false, ""},
        {"040904b0/FileDescription=Tool\0"s, false, ""},
    };
    for (const auto& c : cases) {
        Write(d / "tool", ElfWithNote(c.entries));
        std::string value;
        EXPECT_EQ(FileInfo::ReadVersionString(d / "tool", "FileDescription", value), c.found) << c.entries;
        EXPECT_EQ(value, c.value) << c.entries;
    }
    std::string value;
    EXPECT_FALSE(FileInfo::ReadVersionString(d / "missing", "FileDescription", value));
}

TEST(ProductName, FromThePackageDatabase)
{
    TempDir d;
    fs::create_directories(d / "info");
    Write(d / "tool", "#!/bin/sh\n");
    Write(d / "info/sometool:amd64.list", "/.\n/usr\n" + (d / "tool") + "\n");
    Write(d / "info/coreutils.list", "/bin/ls\n");
    Write(d / "other", "no package has me");
    EXPECT_TRUE(FileInfo::ProductNameMatches(d / "tool", "sometool", d / "info"));
    EXPECT_FALSE(FileInfo::ProductNameMatches(d / "tool", "sometool:amd64", d / "info"));
    EXPECT_FALSE(FileInfo::ProductNameMatches(d / "other", "sometool", d / "info"));
    EXPECT_FALSE(FileInfo::ProductNameMatches(d / "missing", "sometool", d / "info"));
    if (fs::exists("/usr/bin/ls")) {
        EXPECT_TRUE(FileInfo::ProductNameMatches("/usr/bin/ls", "coreutils", d / "info"))
            << "lists predate merged /usr";
    }
}

// ---- signatures -----------------------------------------------------------------------------

struct Key {
    EVP_PKEY* k = EVP_EC_gen("P-256");
    ~Key() { EVP_PKEY_free(k); }
};

struct Cert {
    X509* x = X509_new();
    ~Cert() { X509_free(x); }
};

void MakeCert(Cert& c, Key& key, const std::string& cn, Cert* issuer, Key& issuerKey, const char* eku, bool ca)
{
    X509_set_version(c.x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.x), static_cast<long>(std::hash<std::string> {}(cn)&0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(c.x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.x), 86400);
    X509_set_pubkey(c.x, key.k);
    X509_NAME* name = X509_get_subject_name(c.x);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(c.x, issuer ? X509_get_subject_name(issuer->x) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer->x : c.x, c.x, nullptr, nullptr, 0);
    auto add = [&](int nid, const char* value) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(c.x, ext, -1);
        X509_EXTENSION_free(ext);
    };
    add(NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    if (ca)
        add(NID_key_usage, "keyCertSign,cRLSign");
    if (eku)
        add(NID_ext_key_usage, eku);
    X509_sign(c.x, issuerKey.k, EVP_sha256());
}

class Signer : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeCert(ca, caKey, "Bench Root CA", nullptr, caKey, nullptr, true);
        MakeCert(signer, signerKey, "Example Publisher Ltd", &ca, caKey, "codeSigning", false);
        FILE* f = fopen((d / "ca.pem").c_str(), "w");
        PEM_write_X509(f, ca.x);
        fclose(f);
        Write(d / "app", "program bytes");
    }
    void Sign(const std::string& file, Cert& cert, Key& key, bool pem = false)
    {
        BIO* in = BIO_new_file(file.c_str(), "rb");
        CMS_ContentInfo* cms = CMS_sign(cert.x, key.k, nullptr, in, CMS_DETACHED | CMS_BINARY);
        BIO_free(in);
        ASSERT_NE(cms, nullptr);
        BIO* out = BIO_new_file((file + ".sig").c_str(), "wb");
        if (pem)
            PEM_write_bio_CMS(out, cms);
        else
            i2d_CMS_bio(out, cms);
        BIO_free(out);
        CMS_ContentInfo_free(cms);
    }
    bool Matches(const std::string& file, const std::string& name)
    {
        return FileInfo::SignerMatchesWithTrust(file, name, d / "ca.pem");
    }
    TempDir d;
    Key caKey, signerKey;
    Cert ca, signer;
};

TEST_F(Signer, ExactCommonNameOfAVerifiedSignature)
{
    Sign(d / "app", signer, signerKey);
    EXPECT_TRUE(Matches(d / "app", "Example Publisher Ltd"));
    EXPECT_FALSE(Matches(d / "app", "Example Publisher")) << "a prefix of the name does not match";
    EXPECT_FALSE(Matches(d / "app", "example publisher ltd"));
    EXPECT_FALSE(FileInfo::SignerMatches(d / "app", "Example Publisher Ltd")) << "our CA is not a system CA";

    Sign(d / "app", signer, signerKey, true);
    EXPECT_TRUE(Matches(d / "app", "Example Publisher Ltd")) << "PEM signatures are read too";
}

TEST_F(Signer, RefusesWhatDoesNotVerify)
{
    Write(d / "unsigned", "no signature beside me");
    EXPECT_FALSE(Matches(d / "unsigned", "Example Publisher Ltd"));

    Sign(d / "app", signer, signerKey);
    Write(d / "app", "program bytes, changed");
    EXPECT_FALSE(Matches(d / "app", "Example Publisher Ltd")) << "content changed after signing";

    Key otherKey;
    Cert other;
    MakeCert(other, otherKey, "Example Publisher Ltd", nullptr, otherKey, "codeSigning", false);
    Write(d / "app2", "x");
    Sign(d / "app2", other, otherKey);
    EXPECT_FALSE(Matches(d / "app2", "Example Publisher Ltd")) << "self-signed, not from the trusted CA";

    Key mailKey;
    Cert mail;
    MakeCert(mail, mailKey, "Example Publisher Ltd", &ca, caKey, "emailProtection", false);
    Write(d / "app3", "x");
    Sign(d / "app3", mail, mailKey);
    EXPECT_FALSE(Matches(d / "app3", "Example Publisher Ltd")) << "certificate not allowed to sign code";

    Write(d / "app4", "x");
    Write(d / "app4.sig", "garbage");
    EXPECT_FALSE(Matches(d / "app4", "Example Publisher Ltd"));
}

std::string Sha256Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// The firewall's check: verified or not, and who signed, also when the chain is not trusted.
TEST_F(Signer, VerificationAndSignerFieldsOfEachKindOfFile)
{
    Key otherKey;
    Cert selfSigned;
    MakeCert(selfSigned, otherKey, "Unknown Maker", nullptr, otherKey, "codeSigning", false);
    Write(d / "signed", "signed bytes");
    Sign(d / "signed", signer, signerKey);
    Write(d / "tampered", "original bytes");
    Sign(d / "tampered", signer, signerKey);
    Write(d / "tampered", "changed bytes");
    Write(d / "untrusted", "other bytes");
    Sign(d / "untrusted", selfSigned, otherKey);
    Write(d / "unsigned", "plain bytes");
    Write(d / "garbled", "x");
    Write(d / "garbled.sig", "not a signature");

    struct Case {
        const char* file;
        bool verified;
        bool readable;
        const char* issuer;
        const char* subject;
        Cert* cert;
    };
    const Case cases[] = {
        {"signed", true, true, "Bench Root CA", "Example Publisher Ltd", &signer},
        {"tampered", false, true, "Bench Root CA", "Example Publisher Ltd", &signer},
        {"untrusted", false, true, "Unknown Maker", "Unknown Maker", &selfSigned},
        {"unsigned", false, false, "", "", nullptr},
        {"garbled", false, false, "", "", nullptr},
        {"missing", false, false, "", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = d / c.file;
        std::string verifiedHash;
        EXPECT_EQ(FileInfo::VerifySignature(path, d / "ca.pem", &verifiedHash), c.verified);
        EXPECT_EQ(verifiedHash, c.verified ? Sha256Hex("signed bytes") : "") << "hash of the verified bytes";
        EXPECT_FALSE(FileInfo::VerifySignature(path)) << "the test CA is no system CA";
        FileInfo::SignerInfo info;
        EXPECT_EQ(FileInfo::ReadSignerInfo(info, path), c.readable);
        EXPECT_EQ(info.issuerName, c.issuer);
        EXPECT_EQ(info.subjectName, c.subject);
        EXPECT_TRUE(info.programName.empty() && info.publisherLink.empty() && info.moreInfoLink.empty());
        std::vector<uint8_t> serial;
        if (c.cert) {
            const ASN1_INTEGER* s = X509_get0_serialNumber(c.cert->x);
            serial.assign(s->data, s->data + s->length);
            EXPECT_FALSE(serial.empty());
        }
        EXPECT_EQ(info.serialNumber, serial);
    }
}

}  // namespace
