/*
 * Turns the raw text of a server answer into a typed offer and decides whether that text was
 * signed with a known key. ParseAnswer cuts the body into lines, and AnswerValue and
 * ReadUpdateOffer work on those lines, while AnswerKeys::Verify works on the uncut body because
 * the signature covers exact bytes. Neither half calls the other, so a caller has to verify the
 * body before acting on its lines. ReadUpdateOffer rejects nothing itself: it records bad names
 * and missing hashes in the offer for the caller to judge.
 */
#include "ovraux/updater/engine/UpdateAnswer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>

#include "ovraux/updater/engine/ProductFolders.h"
#include "ovraux/updater/engine/Scanner.h"
#include "ovrcorp/avcore/ModuleTrust.h"

namespace UpdateEngine {
namespace {

constexpr std::string_view kSignatureKey = "Signature:";
constexpr std::size_t kSignatureBytes = 64;
constexpr std::size_t kKeyFileBytes = 16 * 1024;

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool IsHex64(const std::string& text)
{
    return text.size() == 64
        && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Strict base64 of exactly `size` bytes.
std::optional<std::string> DecodeBase64(std::string_view text, std::size_t size)
{
    // Base64 text comes in groups of four, and the upper bound keeps overlong input from being
    // decoded at all. For 64 bytes the bound is 4 * 22 = 88 characters.
    if (text.empty() || text.size() % 4 != 0 || text.size() > 4 * ((size + 2) / 3))
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // An '=' is accepted in the last two positions only. EVP_DecodeBlock skips blanks and line
        // breaks at the ends of its input, so they have to be refused here for the decoding to
        // stay strict.
        const bool pad = c == '=' && i + 2 >= text.size();
        if (!std::isalnum(c) && c != '+' && c != '/' && !pad)
            return std::nullopt;
    }
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as decoded zero bytes. A 64-byte signature has 88
    // characters ending in "==", so n is 66 and 66 - 2 gives the expected 64.
    std::size_t padding = 0;
    if (text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    if (static_cast<std::size_t>(n) - padding != size)
        return std::nullopt;
    out.resize(size);
    return out;
}

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::vector<AnswerLine> ParseAnswer(std::string_view body)
{
    std::vector<AnswerLine> lines;
    std::size_t at = 0;
    // Only a CR LF or LF CR pair ends a line; a lone CR or LF stays part of its text. A last line
    // without a pair is still parsed, with `end` at the body's size and `at` moved past it, which
    // stops the loop.
    while (at < body.size()) {
        std::size_t end = at;
        while (end < body.size()
            && !(end + 1 < body.size()
                && ((body[end] == '\r' && body[end + 1] == '\n') || (body[end] == '\n' && body[end + 1] == '\r'))))
            ++end;
        const std::string_view line = body.substr(at, end - at);
        at = end + 2;
        const std::size_t colon = line.find(':');
        // Lines without a colon or with nothing after it are dropped, so each parsed line has at
        // least one value and readers may take values.front() unchecked.
        if (colon == std::string_view::npos || colon + 1 == line.size())
            continue;
        AnswerLine parsed;
        parsed.key = std::string(line.substr(0, colon));
        std::string_view rest = line.substr(colon + 1);
        // Splits at every comma and keeps empty values, so positions stay meaningful:
        // "File:a.dat,,7" yields "a.dat", "" and "7". Without a further comma, substr(0, npos)
        // takes the whole rest.
        for (;;) {
            const std::size_t comma = rest.find(',');
            parsed.values.emplace_back(rest.substr(0, comma));
            if (comma == std::string_view::npos)
                break;
            rest = rest.substr(comma + 1);
        }
        lines.push_back(std::move(parsed));
    }
    return lines;
}

std::optional<std::string> AnswerValue(const std::vector<AnswerLine>& lines, std::string_view key)
{
    for (const AnswerLine& line : lines)
        if (line.key == key)
            return line.values.front();
    return std::nullopt;
}

bool IsPlainName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // No slash passes this set, so an accepted name cannot lead out of the folder it is joined to.
    return std::all_of(
        name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; });
}

std::uint32_t AnswerNumber(std::string_view text)
{
    const std::string trimmed = TrimBlanks(text);
    std::uint64_t value = 0;
    std::size_t i = 0;
    // Reading stops at the first character that is not a digit, so "12 KB" gives 12. The limit is
    // tested after each digit, which keeps the 64-bit value far from overflow; "4294967296" gives
    // 0.
    for (; i < trimmed.size() && std::isdigit(static_cast<unsigned char>(trimmed[i])); ++i) {
        value = value * 10 + static_cast<unsigned>(trimmed[i] - '0');
        if (value > 0xffffffffu)
            return 0;
    }
    return static_cast<std::uint32_t>(value);
}

UpdateOffer ReadUpdateOffer(const std::vector<AnswerLine>& lines)
{
    UpdateOffer offer;
    // The hashes are gathered in a pass of their own because a "Sha256" line may stand before or
    // after the line it belongs to. With two lines for one name, emplace keeps the first.
    std::map<std::string, std::string> hashes;
    for (const AnswerLine& line : lines)
        if (line.key == "Sha256" && line.values.size() >= 2)
            hashes.emplace(TrimBlanks(line.values[0]), Lower(TrimBlanks(line.values[1])));

    for (const AnswerLine& line : lines) {
        const auto& v = line.values;
        if (line.key == "File" || line.key == "Module") {
            const bool module = line.key == "Module";
            OfferedFile entry;
            entry.name = TrimBlanks(v[0]);
            entry.size = v.size() > 1 ? AnswerNumber(v[1]) : 0;
            entry.crc = v.size() > 2 ? AnswerNumber(v[2]) : 0;
            entry.url = v.size() > 3 ? TrimBlanks(v[3]) : std::string();
            if (module)
                entry.toolEntry = v.size() > 4 ? v[4] : std::string();
            // Only the first bad name is kept. An empty name is stored as "(empty)" because an
            // empty badName means that none was found. The entry still joins the list below, so
            // badName and missingHash must be checked before the lists are used.
            if (!IsPlainName(entry.name) && offer.badName.empty())
                offer.badName = entry.name.empty() ? std::string("(empty)") : entry.name;
            const auto hash = hashes.find(entry.name);
            if (hash == hashes.end() || !IsHex64(hash->second))
                offer.missingHash = true;
            else
                entry.sha256 = hash->second;
            offer.totalSize += entry.size;
            (module ? offer.modules : offer.files).push_back(std::move(entry));
        } else if (line.key == "ProductVersion") {
            std::string version = TrimBlanks(v[0]);
            const std::size_t cut = version.find_first_not_of("0123456789.");
            offer.version = version.substr(0, cut);
        } else if (line.key == "ProductName") {
            offer.productName = v[0];
        } else if (line.key == "Abbr") {
            offer.abbreviation = v[0];
        } else if (line.key == "Expire") {
            // This tests whether a value is present, not whether it is nonzero, so "Expire:0" also
            // counts as the first line.
            if (offer.expireSeconds)
                ++offer.extraExpireLines;
            else
                offer.expireSeconds = AnswerNumber(v[0]);
        }
    }
    return offer;
}

struct AnswerKeys::Keys {
    std::vector<std::unique_ptr<EVP_PKEY, PkeyDeleter>> list;
};

AnswerKeys::AnswerKeys() : keys_(std::make_unique<Keys>()) { }
// The destructor and the moves are defined here because unique_ptr needs the complete Keys type to
// delete it. A moved-from object holds a null keys_, so no other method may be called on it before
// it is assigned again.
AnswerKeys::~AnswerKeys() = default;
AnswerKeys::AnswerKeys(AnswerKeys&&) noexcept = default;
AnswerKeys& AnswerKeys::operator=(AnswerKeys&&) noexcept = default;

bool AnswerKeys::Add(std::string_view pem)
{
    // The BIO reads the caller's bytes without copying them, so `pem` has to stay valid during the
    // call. The parsed key does not depend on them afterwards.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return false;
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    // Other key types are refused because Verify passes no digest, the way Ed25519 is used.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return false;
    keys_->list.push_back(std::move(key));
    return true;
}

bool AnswerKeys::Empty() const { return keys_->list.empty(); }

AnswerKeys AnswerKeys::Load(const std::string& folder, std::string& why)
{
    AnswerKeys keys;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        // The caller gets an empty key set rather than an exception, and Verify then returns false
        // for every answer.
        why = "no key folder " + folder;
        return keys;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The length test leaves out a file named just ".pem".
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pem") == 0)
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting makes the order of the keys and of the reasons in
    // `why` repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        std::string refused;
        if (!AvCore::IsTrustedModulePath(path, refused)) {
            why += refused + "; ";
            continue;
        }
        // O_NONBLOCK keeps the open from hanging on a FIFO that bears a key file's name, and
        // O_NOFOLLOW refuses a link as the last component.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        std::string text(kKeyFileBytes, '\0');
        const ssize_t n = ::read(fd, text.data(), text.size());
        ::close(fd);
        if (n <= 0 || !keys.Add(std::string_view(text.data(), static_cast<std::size_t>(n))))
            why += path + " holds no Ed25519 public key; ";
    }
    return keys;
}

bool AnswerKeys::Verify(std::string_view body) const
{
    // The signature line: the last line that begins with the keyword.
    std::size_t at = body.rfind(kSignatureKey);
    // A match counts only at the start of the body or right after a CR or LF. A match inside a
    // line, such as in a file name, sends the search further back.
    while (at != std::string_view::npos && at != 0 && body[at - 1] != '\n' && body[at - 1] != '\r')
        at = at == 0 ? std::string_view::npos : body.rfind(kSignatureKey, at - 1);
    if (at == std::string_view::npos)
        return false;
    std::string_view text = body.substr(at + kSignatureKey.size());
    // Only trailing line breaks are removed. If another line follows the signature, its line break
    // remains within `text` and DecodeBase64 refuses it, so the signature must come last.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    const auto signature = DecodeBase64(text, kSignatureBytes);
    if (!signature)
        return false;
    // The signed message runs up to the keyword and includes the line break before it, so changing
    // even that break invalidates the signature.
    const std::string_view message = body.substr(0, at);
    // One matching key is enough, which lets several keys be valid side by side. Each try gets a
    // fresh context, and a key that fails to initialise is passed over.
    for (const auto& key : keys_->list) {
        std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
        if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
            continue;
        if (EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                signature->size(), reinterpret_cast<const unsigned char*>(message.data()), message.size())
            == 1)
            return true;
    }
    return false;
}

std::string AnswerKeysFolder() { return ProductFolders::ProgramFolder() + "/UpdateKeys"; }

bool ParseVersionText(std::string_view text, VersionNumbers& version)
{
    const std::size_t dots = static_cast<std::size_t>(std::count(text.begin(), text.end(), '.'));
    if (dots != 3 && dots != 4)
        return false;
    std::vector<long> numbers;
    std::size_t at = 0;
    for (;;) {
        const std::size_t dot = text.find('.', at);
        const std::string_view group = text.substr(at, dot == std::string_view::npos ? dot : dot - at);
        // The cap stops a long group before `value` can overflow: the last step starts below
        // 100000000, so the result stays under 1000000000 and fits a 32-bit long. An empty group
        // counts as 0.
        long value = 0;
        for (std::size_t i = 0;
             i < group.size() && std::isdigit(static_cast<unsigned char>(group[i])) && value < 100000000; ++i)
            value = value * 10 + (group[i] - '0');
        numbers.push_back(value);
        if (dot == std::string_view::npos)
            break;
        at = dot + 1;
    }
    VersionNumbers parsed;
    const std::size_t skip = dots == 4 ? 0 : 1;
    long* slots[] = {&parsed.prefix, &parsed.first, &parsed.second, &parsed.third, &parsed.fourth};
    for (std::size_t i = 0; i < numbers.size(); ++i)
        *slots[i + skip] = numbers[i];
    // Assigned only on success, so a refused text leaves the caller's value untouched.
    version = parsed;
    return true;
}

VersionNumbers ShiftVersion99(VersionNumbers v)
{
    if (v.first == 99) {
        v.first = v.second;
        v.second = v.third;
        v.third = v.fourth;
        v.fourth = 0;
    }
    return v;
}

bool VersionFits(const VersionNumbers& a, const VersionNumbers& b, const VersionNumbers& c)
{
    const bool announced = c.first == b.first && c.second == b.second && c.third == b.third && c.fourth == b.fourth;
    const bool newer = c.third > a.third || (c.third == a.third && c.fourth > a.fourth);
    const bool notOlder = c.first > a.first || (c.first == a.first && c.second >= a.second);
    return announced && newer && notOlder;
}

bool IsRequestVersion(std::string_view text)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos)
        return false;
    const auto dots = std::count(text.begin(), text.end(), '.');
    return (dots == 3 || dots == 4) && text.front() != '.' && text.back() != '.'
        && text.find("..") == std::string_view::npos;
}

}  // namespace UpdateEngine
