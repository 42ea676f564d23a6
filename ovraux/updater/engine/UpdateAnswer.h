// The update server's answer: its line grammar, its keywords, the signature that closes it, and
// the texts checked before anything of it is used (file names, versions).
//
// An answer is lines of "Key:value,value,..." cut at CR LF (or LF CR). Besides the keywords of
// the protocol, every "File" and "Module" line has a "Sha256:<name>,<hex>" line, and the last line
// is "Signature:<base64>", an Ed25519 signature over every byte before that line, made with one
// of the keys in the program folder's "UpdateKeys" folder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace UpdateEngine {

struct AnswerLine {
    std::string key;
    std::vector<std::string> values;  // at least one
};

// An answer cut at this size is parsed as far as it goes (and then carries no valid signature).
// It holds a set of some 20,000 files.
constexpr std::size_t kAnswerBytes = 4u << 20;

std::vector<AnswerLine> ParseAnswer(std::string_view body);
// The first value of the first line with `key` (exact case); nothing without such a line.
std::optional<std::string> AnswerValue(const std::vector<AnswerLine>& lines, std::string_view key);

// One "File" or "Module" line.
struct OfferedFile {
    std::string name;
    std::uint32_t size = 0;
    std::uint32_t crc = 0;
    std::uint32_t present = 0;  // bytes of an earlier partial download already in place
    bool needed = true;
    std::string url;
    std::string toolEntry;  // modules only
    std::string sha256;  // lower-case hexadecimal, from the "Sha256" line of the name
};

// What an update answer offers, its keywords taken in line order.
struct UpdateOffer {
    std::vector<OfferedFile> files;
    std::vector<OfferedFile> modules;
    std::uint64_t totalSize = 0;
    std::string version;  // trimmed and cut at the first character not a digit or '.'
    std::string productName;
    std::string abbreviation;
    std::optional<std::uint64_t> expireSeconds;  // the first "Expire" line
    int extraExpireLines = 0;
    // A "File" or "Module" name that is not one plain component, or one without a hash.
    std::string badName;
    bool missingHash = false;
};

UpdateOffer ReadUpdateOffer(const std::vector<AnswerLine>& lines);

// One plain file name: only [A-Za-z0-9._-], not "." or "..".
bool IsPlainName(std::string_view name);
// Base-10 unsigned; 0 for text that is not a number (and for values past 32 bits).
std::uint32_t AnswerNumber(std::string_view text);

// The public keys answers are checked with.
class AnswerKeys {
public:
    AnswerKeys();
    ~AnswerKeys();
    AnswerKeys(AnswerKeys&&) noexcept;
    AnswerKeys& operator=(AnswerKeys&&) noexcept;

    // Every "*.pem" file of the folder; a key file or the folder owned by a user other than root
    // and the service's own, or writable by others, is left out. `why` gets the reasons.
    static AnswerKeys Load(const std::string& folder, std::string& why);
    // A PEM public key text; false when it is not an Ed25519 key.
    bool Add(std::string_view pem);
    bool Empty() const;

    // True when the answer ends with a signature line that one of the keys verifies.
    bool Verify(std::string_view body) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
};

// The folder of the answer keys: "UpdateKeys" in the program folder.
std::string AnswerKeysFolder();

// A version text as five numbers: prefix, first to fourth. Four dots fill all five, three dots
// the last four; any other count is not a version.
struct VersionNumbers {
    long prefix = 0, first = 0, second = 0, third = 0, fourth = 0;
};
bool ParseVersionText(std::string_view text, VersionNumbers& version);
// A version whose first number is 99 moves its numbers up by one place.
VersionNumbers ShiftVersion99(VersionNumbers version);
// Whether a downloaded version C fits the installed A and the announced B.
bool VersionFits(const VersionNumbers& installed, const VersionNumbers& announced, const VersionNumbers& downloaded);
// Only digits and dots, no empty group, three or four dots.
bool IsRequestVersion(std::string_view text);

}  // namespace UpdateEngine
