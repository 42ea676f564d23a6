/*
 * Reads threat signatures from text lists and from three binary layouts, packs them into flat
 * sorted arrays, and writes them back as a masked file with a checksum. Text goes through
 * ParseLine into a PackBuilder, whose Finish sorts the hashes and hands its arrays over to a
 * PackedBases. A file in the packed layout skips the builder: its buffer is unmasked in place and
 * the set points into it, while the two earlier layouts are decoded and then packed. Writing tries
 * seeds until a scan of the result finds no signature in it. Bad input surfaces as BasesError,
 * with a line number or path added by the outer functions.
 */
#include "engine/bases.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <openssl/evp.h>

#include "engine/matcher.h"
#include "engine/scan.h"
#include "platform/fd/unique_fd.h"

namespace tamrel {
namespace {

// "KVB1" files hold one variable-length record a signature as it is; "KVB2" files hold the same
// records masked with a key stream of the seed in the header, so that the signature bytes they
// carry never appear in the file. "KVB3" files hold the packed sections, masked the same way.
constexpr char kMagicPlain[4] = {'K', 'V', 'B', '1'};
constexpr char kMagicMasked[4] = {'K', 'V', 'B', '2'};
constexpr char kMagic[4] = {'K', 'V', 'B', '3'};
// Bounds the search for a seed, so that a set which keeps matching its own file ends in an error
// rather than an endless loop.
constexpr unsigned kSeedTries = 64;
// 4 bytes of magic, then kind, release, hash count, pattern count and seed at 4 bytes each: 4 + 5
// * 4 = 24.
constexpr std::size_t kHeaderSize = 24;  // of the two earlier layouts
// 4 bytes of magic and nine 32-bit fields: 4 + 9 * 4 = 40, a multiple of 8.
constexpr std::size_t kPackedHeaderSize = 40;  // the size section that follows is 8-aligned
constexpr std::size_t kTrailerSize = 32;
// Checked against the counts in a header before they are used, and again as records are added to a
// PackBuilder, so that what is written can also be read.
constexpr uint32_t kMaxRecords = 50'000'000;
constexpr std::size_t kMaxNamePool = std::size_t(1) << 30;  // name offsets have 30 bits

Digest Sha256(const uint8_t* data, std::size_t size)
{
    Digest d {};
    unsigned int len = 0;
    if (EVP_Digest(data, size, d.data(), &len, EVP_sha256(), nullptr) != 1 || len != d.size())
        throw BasesError("SHA-256 failed");
    return d;
}

// Gives -1 for anything that is not a hex digit, '?' included, so callers test for a negative
// value before they combine two digits.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Accepts digits alone, with no sign or spaces. The limit of 19 digits rules out overflow, as the
// largest such number, 9999999999999999999, is below 2^64. On failure out keeps its old value.
bool ParseDecimal(const std::string& s, uint64_t& out)
{
    if (s.empty() || s.size() > 19)
        return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    out = v;
    return true;
}

SigClass ParseClass(const std::string& s)
{
    if (s == "detected")
        return SigClass::Detected;
    if (s == "suspected")
        return SigClass::Suspected;
    if (s == "disinfectable")
        return SigClass::Disinfectable;
    throw BasesError("unknown class '" + s + "'");
}

// A NUL is refused along with the other control characters, which the name pool relies on, since
// it ends each name with a NUL.
void CheckName(const std::string& name)
{
    if (name.empty())
        throw BasesError("missing threat name");
    if (name.size() > kMaxNameLength)
        throw BasesError("threat name longer than 63 bytes");
    // The bytes are taken as unsigned: with a signed char, bytes from 0x80 up, as in UTF-8 text,
    // would be negative and fail the test below.
    for (unsigned char c : name)
        if (c < 0x20)
            throw BasesError("control character in threat name");
}

void CheckPattern(const PatternSig& p)
{
    std::size_t run = 0, best = 0;
    for (uint8_t m : p.mask) {
        run = m ? run + 1 : 0;
        best = std::max(best, run);
    }
    if (best < kMinLiteralRun)
        throw BasesError("pattern needs at least 4 fixed bytes in a row");
}

// One output of the SplitMix64 generator, computed from its index alone. Nothing carries over from
// one word to the next, so a piece in the middle of the records can be masked without the pieces
// before it.
uint64_t StreamWord(uint64_t seed, uint64_t index)
{
    uint64_t z = seed + (index + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Masks (or unmasks) bytes [0, n) of the records, which start at word `firstWord` of the key
// stream of seed.
void MaskRecords(uint8_t* data, std::size_t n, uint32_t seed, uint64_t firstWord = 0)
{
    // XOR undoes itself, so one routine serves both directions. The position is counted in whole
    // words: a piece masked on its own must start at a multiple of 8 bytes from the start of the
    // records, or its key stream would be shifted.
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        // Copied rather than read through a cast pointer, because data need not be aligned to 8
        // bytes.
        std::memcpy(&v, data + i, 8);
        v ^= StreamWord(seed, firstWord + i / 8);
        std::memcpy(data + i, &v, 8);
    }
    // The last 1 to 7 bytes use the low bytes of one more word, lowest first. With 13 bytes, one
    // whole word is followed by 5 bytes masked from the next word.
    if (i < n) {
        const uint64_t w = StreamWord(seed, firstWord + i / 8);
        for (std::size_t k = 0; i + k < n; ++k)
            data[i + k] ^= static_cast<uint8_t>(w >> (8 * k));
    }
}

class Writer {
public:
    void U8(uint8_t v) { out.push_back(v); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void Raw(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    std::vector<uint8_t> out;
};

// A cursor over a buffer it does not own, which must outlive it. The number, name and class
// readers all go through Take, so the bounds check there covers them. Numbers are read in the byte
// order of the host.
class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : p_(data), end_(data + size) { }
    const uint8_t* Take(std::size_t n)
    {
        // Compares n with what is left instead of computing p_ + n, which could point past the
        // buffer before the check is made.
        if (static_cast<std::size_t>(end_ - p_) < n)
            throw BasesError("bases file is truncated");
        const uint8_t* r = p_;
        p_ += n;
        return r;
    }
    uint8_t U8() { return *Take(1); }
    uint16_t U16()
    {
        uint16_t v;
        std::memcpy(&v, Take(2), 2);
        return v;
    }
    uint32_t U32()
    {
        uint32_t v;
        std::memcpy(&v, Take(4), 4);
        return v;
    }
    uint64_t U64()
    {
        uint64_t v;
        std::memcpy(&v, Take(8), 8);
        return v;
    }
    // A name is stored as a length byte and its characters, with no terminator. CheckName applies
    // the same rules as for names from text.
    std::string Name()
    {
        const uint8_t len = U8();
        if (len == 0 || len > kMaxNameLength)
            throw BasesError("bad threat name length");
        const auto* b = reinterpret_cast<const char*>(Take(len));
        std::string name(b, len);
        CheckName(name);
        return name;
    }
    // The range is checked before the cast, so no value outside the three classes gets into a
    // record.
    SigClass Class()
    {
        const uint8_t c = U8();
        if (c > 2)
            throw BasesError("bad signature class");
        return static_cast<SigClass>(c);
    }
    bool AtEnd() const { return p_ == end_; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

}  // namespace

const char* SigClassName(SigClass cls)
{
    switch (cls) {
    case SigClass::Detected:
        return "detected";
    case SigClass::Suspected:
        return "suspected";
    case SigClass::Disinfectable:
        return "disinfectable";
    }
    // Reached when cls holds a value that is none of the enumerators.
    return "?";
}

std::string DigestHex(const Digest& d)
{
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s.push_back(hex[b >> 4]);
        s.push_back(hex[b & 15]);
    }
    return s;
}

void ParseHexPattern(const std::string& hex, std::vector<uint8_t>& bytes, std::vector<uint8_t>& mask)
{
    bytes.clear();
    mask.clear();
    if (hex.empty() || hex.size() % 2 != 0)
        throw BasesError("pattern must have an even number of hex digits");
    if (hex.size() / 2 > kMaxPatternLength)
        throw BasesError("pattern longer than 4096 bytes");
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        if (hex[i] == '?' && hex[i + 1] == '?') {
            bytes.push_back(0);
            mask.push_back(0);
            continue;
        }
        // A pair such as 4? also ends up here and is refused, because a wildcard covers a whole
        // byte and never half of one.
        const int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            throw BasesError("bad hex digit in pattern");
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
        mask.push_back(0xFF);
    }
}

namespace {

// How well a window of fixed bytes separates: distinct values count, bytes common in files
// (zeros, 0xFF, spaces) count against it.
unsigned WindowScore(const uint8_t* b, std::size_t n)
{
    // The first time a value occurs it adds 4, and each common byte takes off 3, down to zero at
    // the lowest. The window 4D 5A 90 00 scores 4 + 4 + 4 + 4 - 3 = 13, while four zero bytes
    // score 0.
    bool seen[256] = {};
    unsigned score = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!seen[b[k]]) {
            seen[b[k]] = true;
            score += 4;
        }
        // The score is unsigned, so the deduction is capped at what is there; a plain subtraction
        // would wrap to a huge score for a run of zeros.
        if (b[k] == 0x00 || b[k] == 0xFF || b[k] == 0x20)
            score -= score >= 3 ? 3 : score;
    }
    return score;
}

// The anchor of a pattern: the window of fixed bytes, as long as the longest fixed run allows up
// to kAnchorMax, that separates best.
void ChooseAnchor(const PatternSig& p, std::size_t& offset, std::size_t& length)
{
    // Works in two passes: the first finds the longest fixed run and from it the window length,
    // the second scores every fixed window of that length. A length of 0 tells the caller that the
    // pattern has no usable anchor.
    std::size_t longest = 0;
    for (std::size_t i = 0, run = 0; i < p.mask.size(); ++i) {
        run = p.mask[i] ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    length = std::min<std::size_t>(longest, kAnchorMax);
    offset = 0;
    if (length < kMinLiteralRun) {
        length = 0;
        return;
    }
    unsigned best = 0;
    bool any = false;
    // Here s is the last byte of the window. Since run keeps growing inside a long run, the window
    // slides along it one byte at a time: with a length of 4 and fixed bytes 2 to 6, windows start
    // at 2 and 3.
    for (std::size_t s = 0, run = 0; s < p.mask.size(); ++s) {
        run = p.mask[s] ? run + 1 : 0;
        if (run < length)
            continue;
        const std::size_t at = s + 1 - length;
        const unsigned score = WindowScore(p.bytes.data() + at, length);
        if (!any || score > best) {
            any = true;
            best = score;
            offset = at;
        }
    }
}

// Splits a line into fields separated by spaces and tabs; Rest() is what is left, trimmed.
class Fields {
public:
    // The fields returned are views into the line, so its text must outlive them.
    explicit Fields(std::string_view line) : s_(line) { }
    // Returns an empty view once the line is used up. A missing field therefore shows up as an
    // empty value, which the checks on that field refuse.
    std::string_view Next()
    {
        Skip();
        const std::size_t b = i_;
        while (i_ < s_.size() && s_[i_] != ' ' && s_[i_] != '\t')
            ++i_;
        return s_.substr(b, i_ - b);
    }
    // Lets a threat name hold spaces inside, which is why the name comes last on a line. It does
    // not move past the text it returns.
    std::string_view Rest()
    {
        Skip();
        std::size_t e = s_.size();
        while (e > i_ && (s_[e - 1] == ' ' || s_[e - 1] == '\t' || s_[e - 1] == '\r'))
            --e;
        return s_.substr(i_, e - i_);
    }

private:
    void Skip()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t'))
            ++i_;
    }
    std::string_view s_;
    std::size_t i_ = 0;
};

// None stands for lines that carry no signature: blank ones and those starting with '#'.
enum class LineKind { None, Hash, Pattern };

// Parses one line of a signature list into h or p (reused between lines); raises BasesError.
LineKind ParseLine(std::string_view line, HashSig& h, PatternSig& p)
{
    // For lists with CRLF line ends. If it stayed, a line that is otherwise empty would be taken
    // for an unknown signature kind.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#')
        return LineKind::None;
    Fields in(line);
    const std::string_view kind = in.Next();
    // The fields are: hash, 64 hex digits, file size, class, name. Each is checked as it is
    // stored, so after an exception h can hold a mix of two lines and must not be used.
    if (kind == "hash") {
        const std::string_view hex = in.Next(), size = in.Next(), cls = in.Next();
        if (hex.size() != 64)
            throw BasesError("hash must be 64 hex digits");
        for (std::size_t i = 0; i < 32; ++i) {
            const int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
            if (hi < 0 || lo < 0)
                throw BasesError("bad hex digit in hash");
            h.digest[i] = static_cast<uint8_t>(hi << 4 | lo);
        }
        if (!ParseDecimal(std::string(size), h.size))
            throw BasesError("bad file size");
        h.cls = ParseClass(std::string(cls));
        if (h.cls == SigClass::Disinfectable)
            throw BasesError("a hash signature cannot be disinfectable");
        h.name.assign(in.Rest());
        CheckName(h.name);
        return LineKind::Hash;
    }
    if (kind == "pattern") {
        // The fields are: pattern, class, offset, hex digits, name. The offset is * for any place,
        // a plain number from the start of the file, or EOF- and a number from its end.
        const std::string cls(in.Next()), offset(in.Next()), hex(in.Next());
        p.cls = ParseClass(cls);
        // p still holds the previous line, and the * form sets no offset of its own.
        p.offset = 0;
        if (offset == "*") {
            p.offsetKind = OffsetKind::Any;
        } else if (offset.rfind("EOF-", 0) == 0) {
            // EOF-512 means that the pattern starts 512 bytes before the end of the file.
            p.offsetKind = OffsetKind::FromEnd;
            if (!ParseDecimal(offset.substr(4), p.offset))
                throw BasesError("bad offset");
        } else {
            p.offsetKind = OffsetKind::FromStart;
            if (!ParseDecimal(offset, p.offset))
                throw BasesError("bad offset");
        }
        ParseHexPattern(hex, p.bytes, p.mask);
        CheckPattern(p);
        // The distance has to cover the whole pattern: 8 bytes starting at EOF-4 would run 4 bytes
        // past the end and could not match.
        if (p.offsetKind == OffsetKind::FromEnd && p.offset < p.bytes.size())
            throw BasesError("EOF offset smaller than the pattern");
        p.name.assign(in.Rest());
        CheckName(p.name);
        return LineKind::Pattern;
    }
    throw BasesError("unknown signature kind '" + std::string(kind) + "'");
}

// Returns the new error instead of throwing it, so the throw stays visible in the catch blocks
// that call it.
BasesError AtLine(std::size_t lineNo, const BasesError& e)
{
    return BasesError("line " + std::to_string(lineNo) + ": " + e.what());
}

// Decodes the two earlier layouts into separate records. The caller has already matched the magic,
// so whatever is not masked is taken as plain.
BasesFile ParseOldBases(const uint8_t* data, std::size_t size)
{
    if (size < kHeaderSize + kTrailerSize)
        throw BasesError("not a bases file");
    const bool masked = std::memcmp(data, kMagicMasked, 4) == 0;
    // The checksum covers the bytes as they stand in the file, still masked, so it is verified
    // before unmasking.
    const Digest sum = Sha256(data, size - kTrailerSize);
    if (std::memcmp(sum.data(), data + size - kTrailerSize, kTrailerSize) != 0)
        throw BasesError("bases file checksum mismatch");

    std::vector<uint8_t> records;
    if (masked) {
        uint32_t seed;
        // The seed is the last header field, at byte 20.
        std::memcpy(&seed, data + kHeaderSize - 4, 4);
        // The input is const, so unmasking needs a copy. The reader below points into this vector,
        // which therefore lives until the function returns.
        records.assign(data + kHeaderSize, data + size - kTrailerSize);
        MaskRecords(records.data(), records.size(), seed);
    }
    Reader header(data + 4, kHeaderSize - 4);
    Reader r = masked ? Reader(records.data(), records.size())
                      : Reader(data + kHeaderSize, size - kHeaderSize - kTrailerSize);
    BasesFile b;
    const uint32_t kind = header.U32();
    if (kind > 1)
        throw BasesError("bad bases kind");
    b.kind = static_cast<BasesKind>(kind);
    b.release = header.U32();
    const uint32_t nHash = header.U32(), nPattern = header.U32();
    if (nHash > kMaxRecords || nPattern > kMaxRecords)
        throw BasesError("too many records");
    // The counts come from the file, so they do not decide alone how much is reserved. A hash
    // record takes 8 + 32 + 1 + 1 = 42 bytes before its name, so a 1 MiB file reserves 24966
    // entries at most, whatever its header says.
    b.sigs.hashes.reserve(std::min<uint32_t>(nHash, static_cast<uint32_t>(size / 42)));
    // The shortest pattern record, with one byte each of name, pattern and mask, takes 1 + 1 + 1 +
    // 1 + 8 + 2 + 1 + 1 = 16 bytes.
    b.sigs.patterns.reserve(std::min<uint32_t>(nPattern, static_cast<uint32_t>(size / 16)));
    for (uint32_t i = 0; i < nHash; ++i) {
        HashSig h;
        h.size = r.U64();
        std::memcpy(h.digest.data(), r.Take(32), 32);
        h.cls = r.Class();
        h.name = r.Name();
        b.sigs.hashes.push_back(std::move(h));
    }
    for (uint32_t i = 0; i < nPattern; ++i) {
        PatternSig p;
        p.cls = r.Class();
        p.name = r.Name();
        // Read into a plain byte and checked first, since the enum must not take a value from the
        // file unseen.
        const uint8_t ok = r.U8();
        if (ok > 2)
            throw BasesError("bad offset kind");
        p.offsetKind = static_cast<OffsetKind>(ok);
        p.offset = r.U64();
        const uint16_t len = r.U16();
        if (len == 0 || len > kMaxPatternLength)
            throw BasesError("bad pattern length");
        const uint8_t* bytes = r.Take(len);
        const uint8_t* mask = r.Take(len);
        p.bytes.assign(bytes, bytes + len);
        p.mask.assign(mask, mask + len);
        // The mask has to be exactly 0 or 0xFF per byte. Bytes under a wildcard are set to 0, the
        // same form ParseHexPattern produces.
        for (std::size_t k = 0; k < len; ++k) {
            if (p.mask[k] != 0 && p.mask[k] != 0xFF)
                throw BasesError("bad pattern mask");
            if (!p.mask[k])
                p.bytes[k] = 0;
        }
        CheckPattern(p);
        b.sigs.patterns.push_back(std::move(p));
    }
    // The counts must use up the records exactly; bytes left over mean that header and content
    // disagree.
    if (!r.AtEnd())
        throw BasesError("trailing data in bases file");
    return b;
}

// Orders by digest, then by size, so records with the same digest stand next to each other. Finish
// sorts with it and CheckPacked verifies with it: changing the order here would make packed files
// already written fail to load.
bool HashLess(const HashRecord& a, const HashRecord& b)
{
    const int c = std::memcmp(a.digest, b.digest, sizeof a.digest);
    return c != 0 ? c < 0 : a.Size() < b.Size();
}

// The packed header: magic, kind, release, hash count, pattern count, data bytes, name bytes,
// size count, a zero, seed.
void PackedHeader(const PackedBases& b, uint32_t seed, uint8_t* out)
{
    // LoadPackedImage reads these fields back by index, so their order is part of the file format.
    // The narrowing casts lose nothing for a set from PackBuilder, whose limits keep each count
    // and size within 32 bits.
    const uint32_t fields[9] = {static_cast<uint32_t>(b.kind), b.release, static_cast<uint32_t>(b.hashCount),
        static_cast<uint32_t>(b.patternCount), static_cast<uint32_t>(b.dataBytes), static_cast<uint32_t>(b.nameBytes),
        static_cast<uint32_t>(b.sizeCount), 0, seed};
    std::memcpy(out, kMagic, 4);
    std::memcpy(out + 4, fields, sizeof fields);
}

// Streams a packed set as a bases file masked with seed: sink(bytes, n) is called with pieces of
// at most a megabyte, the checksum last.
template <class Sink>
void EmitPacked(const PackedBases& b, uint32_t seed, Sink&& sink)
{
    // The digest is fed the same bytes that go to the sink, header included and body masked, so a
    // reader can verify the file before it unmasks anything.
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    if (!md || EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) {
        // The guard below does not exist yet at this point, so the context is freed by hand;
        // freeing a null one does nothing.
        EVP_MD_CTX_free(md);
        throw BasesError("SHA-256 failed");
    }
    // Frees the context on every way out from here on, including an exception thrown by the sink.
    struct Free {
        EVP_MD_CTX* m;
        ~Free() { EVP_MD_CTX_free(m); }
    } freeMd {md};
    uint8_t header[kPackedHeaderSize];
    PackedHeader(b, seed, header);
    EVP_DigestUpdate(md, header, sizeof header);
    // The header goes out unmasked, since a reader needs the seed in it to unmask the rest.
    sink(header, sizeof header);

    constexpr std::size_t kChunk = 1u << 20;  // a multiple of the key stream's 8-byte words
    std::vector<uint8_t> chunk;
    chunk.reserve(kChunk);
    uint64_t written = 0;  // body bytes masked so far
    // Masking comes first, then the digest, then the sink: the other two must see the masked
    // bytes. Dividing written by 8 is exact because all chunks but the last are full. The second
    // chunk, for example, starts at word 1048576 / 8 = 131072.
    auto flush = [&] {
        MaskRecords(chunk.data(), chunk.size(), seed, written / 8);
        EVP_DigestUpdate(md, chunk.data(), chunk.size());
        sink(chunk.data(), chunk.size());
        written += chunk.size();
        chunk.clear();
    };
    // Copies a section into the chunk and flushes whenever it fills up. Sections follow each other
    // without a gap, and one chunk may hold the end of one and the start of the next.
    auto put = [&](const void* p, std::size_t n) {
        const auto* q = static_cast<const uint8_t*>(p);
        while (n) {
            const std::size_t take = std::min(n, kChunk - chunk.size());
            chunk.insert(chunk.end(), q, q + take);
            q += take;
            n -= take;
            if (chunk.size() == kChunk)
                flush();
        }
    };
    // LoadPackedImage derives the start of each section from this order. The sizes come first
    // because they need 8-byte alignment, which the 40-byte header gives them.
    put(b.sizes, b.sizeCount * sizeof(uint64_t));
    put(b.hashes, b.hashCount * sizeof(HashRecord));
    put(b.patterns, b.patternCount * sizeof(PatternRecord));
    put(b.data, b.dataBytes);
    put(b.names, b.nameBytes);
    // Sends the last, shorter chunk. An empty set has no body, and its file is just the header and
    // the checksum.
    if (!chunk.empty())
        flush();
    Digest sum {};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(md, sum.data(), &len) != 1)
        throw BasesError("SHA-256 failed");
    sink(sum.data(), sum.size());
}

// The search for a seed starts from a value fixed by the release, so it takes the same course each
// time a release is written. Unsigned arithmetic wraps: release 0 starts at 1, release 1 at
// 2654435762.
uint32_t FirstSeed(uint32_t release) { return release * 2654435761u + 1; }

// Checks the sections of a packed set read from a file: every offset and length inside its
// section, names terminated and printable, anchors on fixed bytes, hashes in order.
void CheckPacked(const PackedBases& b)
{
    if (b.nameBytes) {
        // This has to come before the walk over the names: with a NUL at the very end, strlen
        // cannot run out of the pool.
        if (b.names[b.nameBytes - 1] != '\0')
            throw BasesError("bad name pool");
        for (std::size_t i = 0; i < b.nameBytes;) {
            const std::size_t n = std::strlen(b.names + i);
            if (n == 0 || n > kMaxNameLength)
                throw BasesError("bad threat name length");
            for (std::size_t k = 0; k < n; ++k)
                if (static_cast<unsigned char>(b.names[i + k]) < 0x20)
                    throw BasesError("control character in threat name");
            i += n + 1;
        }
    }
    // Strictly ascending, so a duplicate is refused too; Finish writes each size once.
    for (std::size_t i = 1; i < b.sizeCount; ++i)
        if (b.sizes[i] <= b.sizes[i - 1])
            throw BasesError("signed sizes out of order");
    // A name offset must be 0 or follow a NUL, so it points at the start of a name and not into
    // the middle of one. With an empty pool every offset is refused.
    auto checkName = [&](uint32_t offset) {
        if (offset >= b.nameBytes || (offset > 0 && b.names[offset - 1] != '\0'))
            throw BasesError("bad threat name offset");
    };
    for (std::size_t i = 0; i < b.hashCount; ++i) {
        const HashRecord& h = b.hashes[i];
        // The low two bits hold the class and can also spell 3, which is no class.
        if ((h.nameClass & 3) > 2)
            throw BasesError("bad signature class");
        checkName(h.Name());
        // Equal neighbours pass, because PackBuilder keeps duplicate hashes.
        if (i > 0 && HashLess(h, b.hashes[i - 1]))
            throw BasesError("hash records out of order");
    }
    for (std::size_t i = 0; i < b.patternCount; ++i) {
        const PatternRecord& p = b.patterns[i];
        if ((p.nameClass & 3) > 2)
            throw BasesError("bad signature class");
        checkName(p.Name());
        if (p.offsetKind > 2)
            throw BasesError("bad offset kind");
        if (p.length == 0 || p.length > kMaxPatternLength)
            throw BasesError("bad pattern length");
        // A pattern takes its bytes and right after them a bitmap of the fixed positions. The sum
        // is made in 64 bits, since an offset near 4 GiB would wrap in 32 bits and seem to fit.
        if (uint64_t(p.data) + p.length + FixedBitsBytes(p.length) > b.dataBytes)
            throw BasesError("pattern bytes outside the data section");
        if (p.Kind() == OffsetKind::FromEnd && p.Offset() < p.length)
            throw BasesError("EOF offset smaller than the pattern");
        if (p.anchorLength < kMinLiteralRun || p.anchorLength > kAnchorMax
            || p.anchorOffset + p.anchorLength > p.length)
            throw BasesError("bad pattern anchor");
        // Skips the pattern bytes to reach the bitmap, where position k is bit k % 8 of byte k /
        // 8: position 10 is bit 2 of the second byte. Each byte of the anchor must have its bit
        // set.
        const uint8_t* fixed = b.data + p.data + p.length;
        for (unsigned k = p.anchorOffset; k < unsigned(p.anchorOffset) + p.anchorLength; ++k)
            if (!(fixed[k / 8] >> (k % 8) & 1))
                throw BasesError("bad pattern anchor");
    }
}

// Takes over the buffer and turns it into a set without copying the sections. If a check fails,
// the buffer is freed as the exception leaves.
std::shared_ptr<const PackedBases> LoadPackedImage(std::unique_ptr<uint8_t[]> bytes, std::size_t size)
{
    const uint8_t* data = bytes.get();
    if (size < kPackedHeaderSize + kTrailerSize)
        throw BasesError("not a bases file");
    uint32_t f[9];
    std::memcpy(f, data + 4, sizeof f);
    if (f[0] > 1)
        throw BasesError("bad bases kind");
    // Different sizes cannot outnumber the hashes they come from.
    if (f[2] > kMaxRecords || f[3] > kMaxRecords || f[6] > f[2])
        throw BasesError("too many records");
    // Summed in 64 bits from counts already bounded, so it cannot wrap. Requiring the exact file
    // size is what keeps all the section pointers set below inside the buffer.
    const uint64_t want = kPackedHeaderSize + uint64_t(f[6]) * sizeof(uint64_t) + uint64_t(f[2]) * sizeof(HashRecord)
        + uint64_t(f[3]) * sizeof(PatternRecord) + f[4] + f[5] + kTrailerSize;
    if (want != size)
        throw BasesError(want > size ? "bases file is truncated" : "trailing data in bases file");
    // Must run before MaskRecords, which overwrites the masked bytes that the checksum was made
    // from.
    const Digest sum = Sha256(data, size - kTrailerSize);
    if (std::memcmp(sum.data(), data + size - kTrailerSize, kTrailerSize) != 0)
        throw BasesError("bases file checksum mismatch");
    uint8_t* body = bytes.get() + kPackedHeaderSize;
    MaskRecords(body, size - kPackedHeaderSize - kTrailerSize, f[8]);

    auto b = std::make_shared<PackedBases>();
    b->kind = static_cast<BasesKind>(f[0]);
    b->release = f[1];
    b->hashCount = f[2];
    b->patternCount = f[3];
    b->dataBytes = f[4];
    b->nameBytes = f[5];
    b->sizeCount = f[6];
    // The sections start at multiples of 8 (sizes) and 4 (the rest) from a buffer of new[]: the
    // records are aligned.
    b->sizes = reinterpret_cast<const uint64_t*>(body);
    // Each section begins where the one before it ends, in the order in which EmitPacked wrote
    // them.
    b->hashes = reinterpret_cast<const HashRecord*>(body + b->sizeCount * sizeof(uint64_t));
    b->patterns = reinterpret_cast<const PatternRecord*>(b->hashes + b->hashCount);
    b->data = reinterpret_cast<const uint8_t*>(b->patterns + b->patternCount);
    b->names = reinterpret_cast<const char*>(b->data + b->dataBytes);
    // Moving the owner does not move the bytes, so the pointers set above stay valid for as long
    // as the set lives.
    b->image.bytes = std::move(bytes);
    b->image.size = size;
    // Comes last because it reads through the pointers and counts set above. A matching checksum
    // does not prove that the offsets make sense, and no caller sees the set until they are
    // checked.
    CheckPacked(*b);
    return b;
}

}  // namespace

// Stops at the first bad line, and the whole list is then lost with the exception.
SignatureList ParseSignatureList(const std::string& text)
{
    SignatureList list;
    // Reused for every line to save allocations, and so copied into the list rather than moved.
    HashSig h;
    PatternSig p;
    std::size_t lineNo = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        // The last line may lack a newline. In that case end + 1 lies past the text and ends the
        // loop.
        if (end == std::string::npos)
            end = text.size();
        ++lineNo;
        try {
            switch (ParseLine(std::string_view(text).substr(at, end - at), h, p)) {
            case LineKind::Hash:
                list.hashes.push_back(h);
                break;
            case LineKind::Pattern:
                list.patterns.push_back(p);
                break;
            case LineKind::None:
                break;
            }
        } catch (const BasesError& e) {
            throw AtLine(lineNo, e);
        }
        at = end + 1;
    }
    return list;
}

// Accepts the same lines as ParseSignatureList but hands each signature straight to the builder,
// so a long list is never held as separate records. If a line fails, the signatures before it stay
// in the builder.
void ParseSignatureStream(std::istream& in, PackBuilder& out)
{
    HashSig h;
    PatternSig p;
    std::string line;
    std::size_t lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        try {
            switch (ParseLine(line, h, p)) {
            case LineKind::Hash:
                out.Add(h);
                break;
            case LineKind::Pattern:
                out.Add(p);
                break;
            case LineKind::None:
                break;
            }
        } catch (const BasesError& e) {
            throw AtLine(lineNo, e);
        }
    }
    // getline ends the loop both at the end of the input and on a read error; without this test a
    // list cut short by an error would pass as complete.
    if (in.bad())
        throw BasesError("cannot read the signature list");
}

// Sets capacity alone. Adding works without it, at the cost of reallocations.
void PackBuilder::Reserve(std::size_t hashes, std::size_t patterns, std::size_t dataBytes, std::size_t nameBytes)
{
    hashes_.reserve(hashes);
    patterns_.reserve(patterns);
    data_.reserve(dataBytes);
    names_.reserve(nameBytes);
}

// Packs the offset of the name and its class into one word: a name at offset 100 with class value
// 1 gives 100 * 4 + 1 = 401. The pool limit of 2^30 keeps the shifted offset within 32 bits. Equal
// names are stored again each time.
uint32_t PackBuilder::AddName(const std::string& name, SigClass cls)
{
    CheckName(name);
    const std::size_t at = names_.size();
    if (at + name.size() + 1 > kMaxNamePool)
        throw BasesError("threat names exceed 1 GiB");
    names_.append(name);
    names_.push_back('\0');
    return static_cast<uint32_t>(at << 2 | static_cast<uint32_t>(cls));
}

void PackBuilder::Add(const HashSig& h)
{
    if (hashes_.size() >= kMaxRecords)
        throw BasesError("too many records");
    HashRecord r {};
    std::memcpy(r.digest, h.digest.data(), sizeof r.digest);
    r.sizeLo = static_cast<uint32_t>(h.size);
    r.sizeHi = static_cast<uint32_t>(h.size >> 32);
    r.nameClass = AddName(h.name, h.cls);
    hashes_.push_back(r);
}

void PackBuilder::Add(const PatternSig& p)
{
    if (patterns_.size() >= kMaxRecords)
        throw BasesError("too many records");
    // Signatures can also come from callers that did not go through the parser, so the lengths are
    // checked here too; the loops below index bytes and mask together.
    if (p.bytes.empty() || p.bytes.size() > kMaxPatternLength || p.mask.size() != p.bytes.size())
        throw BasesError("bad pattern length: " + p.name);
    std::size_t aOff = 0, aLen = 0;
    ChooseAnchor(p, aOff, aLen);
    if (aLen == 0)
        throw BasesError("pattern without 4 fixed bytes in a row: " + p.name);
    const std::size_t n = p.bytes.size();
    // Offsets into the data section are 32 bits wide in the record.
    if (data_.size() + n + FixedBitsBytes(n) > 0xFFFFFFFFu)
        throw BasesError("pattern bytes exceed 4 GiB");
    PatternRecord r {};
    // Taken before the bytes are appended, so it points at the first of them. AddName can throw,
    // and it also runs before data_ grows, so a refused name leaves no stray pattern bytes behind.
    r.data = static_cast<uint32_t>(data_.size());
    r.nameClass = AddName(p.name, p.cls);
    r.offsetLo = static_cast<uint32_t>(p.offset);
    r.offsetHi = static_cast<uint32_t>(p.offset >> 32);
    r.length = static_cast<uint16_t>(n);
    r.anchorOffset = static_cast<uint16_t>(aOff);
    r.anchorLength = static_cast<uint8_t>(aLen);
    r.offsetKind = static_cast<uint8_t>(p.offsetKind);
    for (std::size_t k = 0; k < n; ++k)
        data_.push_back(p.mask[k] ? p.bytes[k] : 0);
    // The bitmap follows the bytes directly and starts out as zeros. A fixed byte at position 9
    // sets bit 1 of its second byte.
    const std::size_t bits = data_.size();
    data_.resize(bits + FixedBitsBytes(n), 0);
    for (std::size_t k = 0; k < n; ++k)
        if (p.mask[k])
            data_[bits + k / 8] |= static_cast<uint8_t>(1u << (k % 8));
    patterns_.push_back(r);
}

void PackBuilder::Add(const SignatureList& list)
{
    for (const HashSig& h : list.hashes)
        Add(h);
    for (const PatternSig& p : list.patterns)
        Add(p);
}

// Turns what was added into an unchanging set and leaves the builder empty, ready for another one.
// Patterns keep the order in which they were added; hashes do not.
std::shared_ptr<const PackedBases> PackBuilder::Finish(BasesKind kind, uint32_t release)
{
    std::sort(hashes_.begin(), hashes_.end(), HashLess);
    auto b = std::make_shared<PackedBases>();
    b->kind = kind;
    b->release = release;
    b->ownSizes.reserve(hashes_.size());
    // Collects the sizes while hashes_ still holds the records, which are moved out further down.
    for (const HashRecord& h : hashes_)
        b->ownSizes.push_back(h.Size());
    std::sort(b->ownSizes.begin(), b->ownSizes.end());
    // unique drops neighbouring duplicates alone, hence the sort before it: 7, 5, 7 becomes 5, 7,
    // 7 and then 5, 7.
    b->ownSizes.erase(std::unique(b->ownSizes.begin(), b->ownSizes.end()), b->ownSizes.end());
    b->sizes = b->ownSizes.data();
    b->sizeCount = b->ownSizes.size();
    b->ownHashes = std::move(hashes_);
    b->ownPatterns = std::move(patterns_);
    b->ownData = std::move(data_);
    b->ownNames = std::move(names_);
    // The pointers are taken from the set's own members after the moves. A short string can keep
    // its characters inside the object, so an address taken from the builder's pool could be left
    // behind.
    b->hashes = b->ownHashes.data();
    b->hashCount = b->ownHashes.size();
    b->patterns = b->ownPatterns.data();
    b->patternCount = b->ownPatterns.size();
    b->data = b->ownData.data();
    b->dataBytes = b->ownData.size();
    b->names = b->ownNames.data();
    b->nameBytes = b->ownNames.size();
    // A moved-from container is valid but its content is unspecified; assigning an empty one makes
    // reuse predictable.
    hashes_ = {};
    patterns_ = {};
    data_ = {};
    names_ = {};
    return b;
}

// Turns a packed set back into separate records. Hashes come out in sorted order, not in that of
// the original list, and wildcard positions come out as byte 0 with mask 0.
BasesFile UnpackBases(const PackedBases& b)
{
    BasesFile out;
    out.kind = b.kind;
    out.release = b.release;
    for (std::size_t i = 0; i < b.hashCount; ++i) {
        const HashRecord& r = b.hashes[i];
        HashSig h;
        std::memcpy(h.digest.data(), r.digest, sizeof r.digest);
        h.size = r.Size();
        h.cls = r.Class();
        h.name = b.NameAt(r.Name());
        out.sigs.hashes.push_back(std::move(h));
    }
    for (std::size_t i = 0; i < b.patternCount; ++i) {
        const PatternRecord& r = b.patterns[i];
        PatternSig p;
        const uint8_t* bytes = b.data + r.data;
        p.bytes.assign(bytes, bytes + r.length);
        p.mask.resize(r.length);
        // Expands each bit of the bitmap into a whole mask byte, the reverse of what
        // PackBuilder::Add does.
        for (std::size_t k = 0; k < r.length; ++k)
            p.mask[k] = (bytes[r.length + k / 8] >> (k % 8) & 1) ? 0xFF : 0x00;
        p.offsetKind = r.Kind();
        p.offset = r.Offset();
        p.cls = r.Class();
        p.name = b.NameAt(r.Name());
        out.sigs.patterns.push_back(std::move(p));
    }
    return out;
}

// Builds the file in memory with the seed it is given and does not check whether the result
// matches its own signatures.
std::vector<uint8_t> EncodeBases(const PackedBases& bases, uint32_t seed)
{
    std::vector<uint8_t> out;
    EmitPacked(bases, seed, [&](const uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    return out;
}

// Returns the first encoding in which the scanner finds nothing. Each try encodes and scans the
// whole file, since a new seed changes every masked word as well as the checksum.
std::vector<uint8_t> SerializeBases(const BasesFile& bases)
{
    PackBuilder builder;
    builder.Add(bases.sigs);
    const std::shared_ptr<const PackedBases> packed = builder.Finish(bases.kind, bases.release);
    // The file must not match its own signatures: mask with one seed after another until it does
    // not. A list whose patterns match the unmasked header cannot be written.
    const SignatureSet set({packed});
    ObjectScanner scanner;
    for (uint32_t seed = FirstSeed(bases.release), tries = 0; tries < kSeedTries; ++seed, ++tries) {
        std::vector<uint8_t> out = EncodeBases(*packed, seed);
        if (!scanner.ScanMemory(set, out.data(), out.size(), true, nullptr, nullptr).verdict)
            return out;
    }
    throw BasesError("the signatures match the bases file that holds them");
}

// Chooses the loader by the magic. Earlier layouts are repacked through a PackBuilder, so callers
// get the same kind of set from all three.
std::shared_ptr<const PackedBases> LoadPackedBases(std::unique_ptr<uint8_t[]> bytes, std::size_t size)
{
    if (size >= 4 && std::memcmp(bytes.get(), kMagic, 4) == 0)
        return LoadPackedImage(std::move(bytes), size);
    if (size < 4 || (std::memcmp(bytes.get(), kMagicMasked, 4) != 0 && std::memcmp(bytes.get(), kMagicPlain, 4) != 0))
        throw BasesError("not a bases file");
    const BasesFile old = ParseOldBases(bytes.get(), size);
    // The decoded records hold copies, so the file's bytes can go before the packed arrays are
    // built, which lowers the peak memory.
    bytes.reset();
    PackBuilder builder;
    builder.Add(old.sigs);
    return builder.Finish(old.kind, old.release);
}

BasesFile ParseBases(const uint8_t* data, std::size_t size)
{
    // The loader takes ownership of its buffer and may unmask it in place, so the caller's const
    // bytes are copied. Size 0 still allocates a byte, and the loader then refuses it as too
    // short.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[std::max<std::size_t>(size, 1)]);
    std::memcpy(copy.get(), data, size);
    return UnpackBases(*LoadPackedBases(std::move(copy), size));
}

std::shared_ptr<const PackedBases> ReadBasesFile(const std::string& path)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer, and the test for a regular file
    // below would never be reached.
    Platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st;
    // fstat looks at the file that was opened, so the type and size belong to the same file that
    // is read below, even if the path is replaced meanwhile.
    if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0)
        throw BasesError("cannot open " + path);
    if (!S_ISREG(st.st_mode))
        throw BasesError(path + " is not a regular file");
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    // Not zero-filled: every byte is read over.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[std::max<std::size_t>(size, 1)]);
    std::size_t got = 0;
    // pread may return less than was asked for, so the loop goes on from got. A return of 0 before
    // size is reached means that the file shrank after fstat, and counts as an error.
    while (got < size) {
        const ssize_t r = ::pread(fd.Get(), bytes.get() + got, size - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            throw BasesError("cannot read " + path);
        got += static_cast<std::size_t>(r);
    }
    try {
        return LoadPackedBases(std::move(bytes), size);
    } catch (const BasesError& e) {
        throw BasesError(path + ": " + e.what());
    }
}

void WriteBasesFile(const std::string& path, const BasesFile& bases)
{
    PackBuilder builder;
    builder.Add(bases.sigs);
    WriteBasesFile(path, builder.Finish(bases.kind, bases.release));
}

// Writes to a temporary file next to the target and renames it once the scan finds nothing, so
// readers of the path see either the old file or the complete new one.
void WriteBasesFile(const std::string& path, const std::shared_ptr<const PackedBases>& bases)
{
    const std::string tmp = path + ".tmp";
    // Removes the temporary file and returns the error for the caller to throw.
    auto fail = [&](const std::string& why) {
        ::unlink(tmp.c_str());
        return BasesError(why);
    };
    const SignatureSet set({bases});
    ObjectScanner scanner;
    for (uint32_t seed = FirstSeed(bases->release), tries = 0; tries < kSeedTries; ++seed, ++tries) {
        {
            // O_TRUNC discards the previous try, and O_NOFOLLOW makes the open fail if a symbolic
            // link stands at the temporary name.
            Platform::UniqueFd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
            if (out.Get() < 0)
                throw BasesError("cannot write " + tmp);
            bool ok = true;
            EmitPacked(*bases, seed, [&](const uint8_t* p, std::size_t n) {
                // The sink has no way to stop EmitPacked, so after a failed write ok stays false
                // and the remaining calls do nothing. A short write continues with the bytes that
                // are left.
                while (ok && n) {
                    const ssize_t w = ::write(out.Get(), p, n);
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0) {
                        ok = false;
                        break;
                    }
                    p += w;
                    n -= static_cast<std::size_t>(w);
                }
            });
            // Closed by hand, as close can report a write error that the destructor has no way to
            // pass on. Release gives up the descriptor first, so it is not closed a second time.
            if (!ok || ::close(out.Release()) != 0)
                throw fail("cannot write " + tmp);
        }
        // The file as written, streamed back through the engine: a seed that leaves a signature
        // standing is replaced by the next.
        if (scanner.ScanFile(set, tmp, true, nullptr, nullptr).verdict)
            continue;
        // The temporary file is in the same folder as the target, so the rename stays within one
        // directory and replaces an existing file in one step.
        if (::rename(tmp.c_str(), path.c_str()) != 0)
            throw fail("cannot write " + path);
        return;
    }
    throw fail("the signatures match the bases file that holds them");
}

namespace {

// Says which kinds LoadFolder returns. It does not change the demand that the folder holds main
// bases.
enum class Want { Main, MainAndExtra, Extra };

// The kind a bases file names in its header (at the same place in every layout), or -1.
int KindOf(const std::string& path)
{
    // Reads 8 bytes and takes the kind from bytes 4 to 7, without looking at the magic or the
    // checksum. The answer serves to skip files early; a file that is loaded has its kind checked
    // again.
    Platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    uint8_t head[8];
    if (fd.Get() < 0 || ::pread(fd.Get(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        return -1;
    uint32_t kind;
    std::memcpy(&kind, head + 4, 4);
    return kind <= 1 ? static_cast<int>(kind) : -1;
}

// A file that is wanted but cannot be loaded fails the whole folder, so a damaged file is reported
// rather than silently left out.
std::vector<std::shared_ptr<const PackedBases>> LoadFolder(const std::string& folder, Want want)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& p = it->path();
        if (p.extension() == ".kvb" && it->is_regular_file(ec))
            files.push_back(p.string());
    }
    if (ec)
        throw BasesError("cannot list bases folder " + folder + ": " + ec.message());
    // A directory is listed in no particular order; sorting makes the order of the result depend
    // on the names alone.
    std::sort(files.begin(), files.end());

    std::vector<std::shared_ptr<const PackedBases>> out;
    bool haveMain = false;
    for (const auto& f : files) {
        // A file of a kind not asked for is not read; one whose header cannot tell is read (and
        // refused) in full.
        const int kind = KindOf(f);
        // A main file counts as present even when it is skipped, judged by its header alone. This
        // lets a request for the extra bases do without loading the main ones.
        if (kind == static_cast<int>(BasesKind::Main)) {
            haveMain = true;
            if (want == Want::Extra)
                continue;
        } else if (kind == static_cast<int>(BasesKind::Extra) && want == Want::Main) {
            continue;
        }
        std::shared_ptr<const PackedBases> b = ReadBasesFile(f);
        // Decided again from the loaded set, because KindOf may have returned -1 and the file was
        // opened a second time since.
        if (b->kind == BasesKind::Main)
            haveMain = true;
        const bool wanted = b->kind == BasesKind::Main ? want != Want::Extra : want != Want::Main;
        if (wanted)
            out.push_back(std::move(b));
    }
    // Applies to every request: a folder with nothing but extra bases is an error even when those
    // are what was asked for.
    if (!haveMain)
        throw BasesError("no main bases in " + folder);
    return out;
}

}  // namespace

std::vector<std::shared_ptr<const PackedBases>> LoadBasesFolder(const std::string& folder, bool withExtra)
{
    return LoadFolder(folder, withExtra ? Want::MainAndExtra : Want::Main);
}

// Returns an empty vector when the folder has main bases but no extra ones.
std::vector<std::shared_ptr<const PackedBases>> LoadExtraBases(const std::string& folder)
{
    return LoadFolder(folder, Want::Extra);
}

}  // namespace tamrel
