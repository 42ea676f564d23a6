#pragma once

// Signatures of the scanning engine and the bases files that carry them.
//
// A signature list (text, the input of tools/mkbases) has one signature a line:
//   hash <sha256-hex> <size> <class> <name>
//   pattern <class> <offset> <hex bytes, ?? for any byte> <name>
// class: detected | suspected | disinfectable; offset: * (anywhere), N (starts at byte N) or
// EOF-N (starts N bytes before the end). Empty lines and lines starting with # are ignored.
//
// A bases file ("*.kvb" in a bases folder) is the binary form of one list: a header naming it
// main or extra bases, the records masked with a key stream (so the file never matches the
// signatures it carries), and a SHA-256 of everything before it. The records are laid out as the
// engine uses them: fixed-width hash records sorted by digest, fixed-width pattern records, the
// pattern bytes and one pool of threat names, so the loaded set is the file read in one call and
// unmasked in place, plus the prefilter built from it. Files of the two earlier layouts (one
// variable-length record a signature, unmasked or masked) still load.

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel {

enum class SigClass : uint8_t { Detected = 0, Suspected = 1, Disinfectable = 2 };
enum class OffsetKind : uint8_t { Any = 0, FromStart = 1, FromEnd = 2 };
enum class BasesKind : uint32_t { Main = 0, Extra = 1 };

inline constexpr std::size_t kMaxNameLength = 63;  // fits the 64-byte name buffer
inline constexpr std::size_t kMaxPatternLength = 4096;
inline constexpr std::size_t kMinLiteralRun = 4;  // a pattern needs this many fixed bytes in a row
inline constexpr unsigned kAnchorMax = 8;  // longest anchor the prefilter looks up

using Digest = std::array<uint8_t, 32>;

struct HashSig {
    Digest digest {};
    uint64_t size = 0;
    SigClass cls = SigClass::Detected;
    std::string name;
};

struct PatternSig {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> mask;  // 0xFF: byte must match; 0x00: any byte
    OffsetKind offsetKind = OffsetKind::Any;
    uint64_t offset = 0;
    SigClass cls = SigClass::Detected;
    std::string name;
};

struct SignatureList {
    std::vector<HashSig> hashes;
    std::vector<PatternSig> patterns;
};

struct BasesFile {
    BasesKind kind = BasesKind::Main;
    uint32_t release = 0;
    SignatureList sigs;
};

class BasesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fixed-width records of a packed set (and of a bases file's sections, which follow a 40-byte
// header: the signed sizes, the hash records, the pattern records, the pattern bytes, the names). A name is an offset into
// the name pool, which holds each name NUL-terminated; the low two bits carry the class.
struct HashRecord {
    uint8_t digest[32];
    uint32_t sizeLo, sizeHi;
    uint32_t nameClass;

    uint64_t Size() const { return uint64_t(sizeHi) << 32 | sizeLo; }
    SigClass Class() const { return static_cast<SigClass>(nameClass & 3); }
    uint32_t Name() const { return nameClass >> 2; }
};
static_assert(sizeof(HashRecord) == 44 && alignof(HashRecord) == 4);

// A pattern's bytes lie at `data` in the data section, wildcards as zeros, followed by one bit a
// byte (1: the byte must match), (length + 7) / 8 bytes of them.
struct PatternRecord {
    uint32_t data;
    uint32_t nameClass;
    uint32_t offsetLo, offsetHi;
    uint16_t length;
    uint16_t anchorOffset;  // the window of fixed bytes the prefilter looks up
    uint8_t anchorLength;
    uint8_t offsetKind;
    uint16_t reserved;

    uint64_t Offset() const { return uint64_t(offsetHi) << 32 | offsetLo; }
    SigClass Class() const { return static_cast<SigClass>(nameClass & 3); }
    uint32_t Name() const { return nameClass >> 2; }
    OffsetKind Kind() const { return static_cast<OffsetKind>(offsetKind); }
};
static_assert(sizeof(PatternRecord) == 24 && alignof(PatternRecord) == 4);

inline constexpr std::size_t FixedBitsBytes(std::size_t length) { return (length + 7) / 8; }

// One bases file in its packed form: the sections either point into the file's image (one
// buffer, read and unmasked in place) or into the vectors of the builder that made it.
struct PackedBases {
    BasesKind kind = BasesKind::Main;
    uint32_t release = 0;
    const uint64_t* sizes = nullptr;  // the sizes the hash records have, sorted, each once
    std::size_t sizeCount = 0;
    const HashRecord* hashes = nullptr;  // sorted by digest, then size
    std::size_t hashCount = 0;
    const PatternRecord* patterns = nullptr;
    std::size_t patternCount = 0;
    const uint8_t* data = nullptr;
    std::size_t dataBytes = 0;
    const char* names = nullptr;
    std::size_t nameBytes = 0;

    const char* NameAt(uint32_t offset) const { return names + offset; }

    struct Image {
        std::unique_ptr<uint8_t[]> bytes;
        std::size_t size = 0;
    } image;
    std::vector<uint64_t> ownSizes;
    std::vector<HashRecord> ownHashes;
    std::vector<PatternRecord> ownPatterns;
    std::vector<uint8_t> ownData;
    std::string ownNames;
};

// Collects signatures into a packed set; memory is what the packed set holds.
class PackBuilder {
public:
    // Room for this many signatures and bytes, so that the sections are allocated once.
    void Reserve(std::size_t hashes, std::size_t patterns, std::size_t dataBytes, std::size_t nameBytes);
    void Add(const HashSig& h);
    // Raises BasesError when the pattern has no 4 fixed bytes in a row.
    void Add(const PatternSig& p);
    void Add(const SignatureList& list);
    std::size_t Count() const { return hashes_.size() + patterns_.size(); }
    // Sorts the hash records and hands the sections over; the builder is empty afterwards.
    std::shared_ptr<const PackedBases> Finish(BasesKind kind, uint32_t release);

private:
    uint32_t AddName(const std::string& name, SigClass cls);
    std::vector<HashRecord> hashes_;
    std::vector<PatternRecord> patterns_;
    std::vector<uint8_t> data_;
    std::string names_;
};

// Parses a signature list; raises BasesError naming the line of the first bad entry.
SignatureList ParseSignatureList(const std::string& text);
// Parses a signature list from a stream line by line into a builder; raises BasesError naming the
// line of the first bad entry.
void ParseSignatureStream(std::istream& in, PackBuilder& out);
// Parses one hex pattern ("58354f21??50"); raises BasesError.
void ParseHexPattern(const std::string& hex, std::vector<uint8_t>& bytes, std::vector<uint8_t>& mask);

// Raises BasesError when no mask keeps the file from matching its own signatures.
std::vector<uint8_t> SerializeBases(const BasesFile& bases);
// The bytes of the bases file of a packed set masked with seed, as they are: no check that the
// file does not match its own signatures (SerializeBases and WriteBasesFile make that check).
std::vector<uint8_t> EncodeBases(const PackedBases& bases, uint32_t seed);
// Raises BasesError on a bad magic, a checksum mismatch or a record that does not fit.
BasesFile ParseBases(const uint8_t* data, std::size_t size);
// The same for the packed form; takes the file's bytes over (they are unmasked in place).
std::shared_ptr<const PackedBases> LoadPackedBases(std::unique_ptr<uint8_t[]> bytes, std::size_t size);
// Reads one bases file in one read; raises BasesError.
std::shared_ptr<const PackedBases> ReadBasesFile(const std::string& path);
// The signatures of a packed set as lists (for tools and tests).
BasesFile UnpackBases(const PackedBases& packed);

// Reads every "*.kvb" file of a folder; extras are read only when withExtra is true.
// Raises BasesError when a file is damaged or no main bases file is present.
std::vector<std::shared_ptr<const PackedBases>> LoadBasesFolder(const std::string& folder, bool withExtra);
// The extra bases of a folder that holds main bases; raises BasesError as LoadBasesFolder does.
std::vector<std::shared_ptr<const PackedBases>> LoadExtraBases(const std::string& folder);

// Writes a bases file through a temporary file beside it; raises BasesError.
void WriteBasesFile(const std::string& path, const BasesFile& bases);
// The same from a packed set, written as it is streamed: memory beyond the set stays small.
void WriteBasesFile(const std::string& path, const std::shared_ptr<const PackedBases>& bases);

const char* SigClassName(SigClass cls);
std::string DigestHex(const Digest& d);

}  // namespace tamrel
