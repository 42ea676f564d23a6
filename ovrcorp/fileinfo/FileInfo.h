#pragma once

// Two checks on a program file used to recognise known system applications: the product name
// it declares, and the publisher that signed it. Neither raises.
//
// Product name: from the version note our own programs carry (ELF note "KorvelAV", type 1:
// NUL-separated "Translation=llllcccc[,llllcccc...]" and "llllcccc/Name=Value" entries; only the
// first translation is read), or else the name of the Debian package that installed the file.
//
// Signer: a detached CMS signature beside the file ("<file>.sig", DER or PEM) that verifies
// against the trusted certificates, made with a certificate allowed to sign code, whose subject
// common name equals the expected name exactly.

#include <cstdint>
#include <string>
#include <vector>

namespace FileInfo {

// A value of the version note: that of the first translation, in the note's order, that has an
// entry of the name (the value may be empty). False when the file carries no note or no
// translation has the entry.
bool ReadVersionString(const std::string& path, const std::string& name, std::string& value);

// Who signed a file, as its detached signature tells. The program fields come from signature
// attributes our signatures do not carry and stay empty.
struct SignerInfo {
    std::string programName;
    std::string publisherLink;
    std::string moreInfoLink;
    std::vector<uint8_t> serialNumber;  // of the signer's certificate, big-endian as in the certificate
    std::string issuerName;  // display name: common name, else unit, else organisation, else e-mail
    std::string subjectName;
};

// True when "<path>.sig" verifies the file's content against the trusted certificates and was
// made with a certificate allowed to sign code. caFile: a PEM file of trusted certificates;
// "" = the system's trusted certificates. No revocation check. verifiedSha256, when given and
// the signature verifies, receives the lower-case hexadecimal SHA-256 of exactly the bytes that
// were verified, so a caller can cache the verdict for that content.
bool VerifySignature(const std::string& path, const std::string& caFile = "", std::string* verifiedSha256 = nullptr);
// False when the file has no readable signature; true otherwise, with the fields of the signer's
// certificate filled even when its chain is not trusted or the content no longer matches.
bool ReadSignerInfo(SignerInfo& info, const std::string& path);

bool ProductNameMatches(const std::string& path, const std::string& expectedProductName);
bool SignerMatches(const std::string& path, const std::string& expectedSigner);

// Same checks with the sources given explicitly: the dpkg info folder ("" = no package lookup),
// and a PEM file of trusted certificates ("" = the system's trusted certificates).
bool ProductNameMatches(
    const std::string& path, const std::string& expectedProductName, const std::string& dpkgInfoFolder);
bool SignerMatchesWithTrust(const std::string& path, const std::string& expectedSigner, const std::string& caFile);

}  // namespace FileInfo

// Puts the version note into the program or library that expands it once, at namespace scope:
//   KORVELAV_VERSION_NOTE("Translation=040904b0\0" "040904b0/ProductName=KorvelAV\0")
#define KORVELAV_VERSION_NOTE(entries)                                                                                 \
    __attribute__((section(".note.korvelav.version"), used, aligned(4))) static const struct {                         \
        unsigned int namesz, descsz, type;                                                                             \
        char name[12];                                                                                                 \
        char desc[(sizeof(entries) + 3) / 4 * 4];                                                                      \
    } korvelav_version_note = {9, sizeof(entries), 1, "KorvelAV", entries}
