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
// signatures it carries), and a SHA-256 of everything before it. Files with unmasked records,
// as written before, still load.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamrel {

enum class SigClass : uint8_t { Detected = 0, Suspected = 1, Disinfectable = 2 };
enum class OffsetKind : uint8_t { Any = 0, FromStart = 1, FromEnd = 2 };
enum class BasesKind : uint32_t { Main = 0, Extra = 1 };

inline constexpr std::size_t kMaxNameLength = 63;  // fits the 64-byte name buffer
inline constexpr std::size_t kMaxPatternLength = 4096;
inline constexpr std::size_t kMinLiteralRun = 4;  // a pattern needs this many fixed bytes in a row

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

// Parses a signature list; raises BasesError naming the line of the first bad entry.
SignatureList ParseSignatureList(const std::string& text);
// Parses one hex pattern ("58354f21??50"); raises BasesError.
void ParseHexPattern(const std::string& hex, std::vector<uint8_t>& bytes, std::vector<uint8_t>& mask);

// Raises BasesError when no mask keeps the file from matching its own signatures.
std::vector<uint8_t> SerializeBases(const BasesFile& bases);
// Raises BasesError on a bad magic, a checksum mismatch or a record that does not fit.
BasesFile ParseBases(const uint8_t* data, std::size_t size);

// Reads every "*.kvb" file of a folder; extras are read only when withExtra is true.
// Raises BasesError when a file is damaged or no main bases file is present.
std::vector<BasesFile> LoadBasesFolder(const std::string& folder, bool withExtra);

// Writes a bases file through a temporary file beside it; raises BasesError.
void WriteBasesFile(const std::string& path, const BasesFile& bases);

const char* SigClassName(SigClass cls);
std::string DigestHex(const Digest& d);

}  // namespace tamrel
