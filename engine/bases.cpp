#include "engine/bases.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <openssl/evp.h>

#include "engine/matcher.h"

namespace tamrel {
namespace {

// "KVB1" files hold the records as they are; "KVB2" files hold them masked with a key stream of
// the seed in the header, so that the signature bytes they carry never appear in the file.
constexpr char kMagicPlain[4] = {'K', 'V', 'B', '1'};
constexpr char kMagic[4] = {'K', 'V', 'B', '2'};
constexpr unsigned kSeedTries = 64;
constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kTrailerSize = 32;
constexpr uint32_t kMaxRecords = 50'000'000;

Digest Sha256(const uint8_t* data, std::size_t size)
{
    Digest d {};
    unsigned int len = 0;
    if (EVP_Digest(data, size, d.data(), &len, EVP_sha256(), nullptr) != 1 || len != d.size())
        throw BasesError("SHA-256 failed");
    return d;
}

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

void CheckName(const std::string& name)
{
    if (name.empty())
        throw BasesError("missing threat name");
    if (name.size() > kMaxNameLength)
        throw BasesError("threat name longer than 63 bytes");
    for (unsigned char c : name)
        if (c < 0x20)
            throw BasesError("control character in threat name");
}

// Restores the rest of a line after the fields read so far (names may hold spaces).
std::string RestOfLine(std::istringstream& in)
{
    std::string rest;
    std::getline(in, rest);
    const auto b = rest.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = rest.find_last_not_of(" \t\r");
    return rest.substr(b, e - b + 1);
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

uint64_t StreamWord(uint64_t seed, uint64_t index)
{
    uint64_t z = seed + (index + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Masks (or unmasks) bytes [0, n) of the records with the key stream of seed.
void MaskRecords(uint8_t* data, std::size_t n, uint32_t seed)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, data + i, 8);
        v ^= StreamWord(seed, i / 8);
        std::memcpy(data + i, &v, 8);
    }
    if (i < n) {
        const uint64_t w = StreamWord(seed, i / 8);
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

class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : p_(data), end_(data + size) { }
    const uint8_t* Take(std::size_t n)
    {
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
        const int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            throw BasesError("bad hex digit in pattern");
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
        mask.push_back(0xFF);
    }
}

SignatureList ParseSignatureList(const std::string& text)
{
    SignatureList list;
    std::istringstream lines(text);
    std::string line;
    std::size_t lineNo = 0;
    while (std::getline(lines, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        try {
            std::istringstream in(line);
            std::string kind;
            in >> kind;
            if (kind == "hash") {
                std::string hex, size, cls;
                in >> hex >> size >> cls;
                HashSig h;
                if (hex.size() != 64)
                    throw BasesError("hash must be 64 hex digits");
                for (std::size_t i = 0; i < 32; ++i) {
                    const int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
                    if (hi < 0 || lo < 0)
                        throw BasesError("bad hex digit in hash");
                    h.digest[i] = static_cast<uint8_t>(hi << 4 | lo);
                }
                if (!ParseDecimal(size, h.size))
                    throw BasesError("bad file size");
                h.cls = ParseClass(cls);
                if (h.cls == SigClass::Disinfectable)
                    throw BasesError("a hash signature cannot be disinfectable");
                h.name = RestOfLine(in);
                CheckName(h.name);
                list.hashes.push_back(std::move(h));
            } else if (kind == "pattern") {
                std::string cls, offset, hex;
                in >> cls >> offset >> hex;
                PatternSig p;
                p.cls = ParseClass(cls);
                if (offset == "*") {
                    p.offsetKind = OffsetKind::Any;
                } else if (offset.rfind("EOF-", 0) == 0) {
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
                if (p.offsetKind == OffsetKind::FromEnd && p.offset < p.bytes.size())
                    throw BasesError("EOF offset smaller than the pattern");
                p.name = RestOfLine(in);
                CheckName(p.name);
                list.patterns.push_back(std::move(p));
            } else {
                throw BasesError("unknown signature kind '" + kind + "'");
            }
        } catch (const BasesError& e) {
            throw BasesError("line " + std::to_string(lineNo) + ": " + e.what());
        }
    }
    return list;
}

std::vector<uint8_t> SerializeBases(const BasesFile& bases)
{
    Writer w;
    w.Raw(kMagic, 4);
    w.U32(static_cast<uint32_t>(bases.kind));
    w.U32(bases.release);
    w.U32(static_cast<uint32_t>(bases.sigs.hashes.size()));
    w.U32(static_cast<uint32_t>(bases.sigs.patterns.size()));
    w.U32(0);  // seed of the mask
    for (const auto& h : bases.sigs.hashes) {
        w.U64(h.size);
        w.Raw(h.digest.data(), h.digest.size());
        w.U8(static_cast<uint8_t>(h.cls));
        w.U8(static_cast<uint8_t>(h.name.size()));
        w.Raw(h.name.data(), h.name.size());
    }
    for (const auto& p : bases.sigs.patterns) {
        w.U8(static_cast<uint8_t>(p.cls));
        w.U8(static_cast<uint8_t>(p.name.size()));
        w.Raw(p.name.data(), p.name.size());
        w.U8(static_cast<uint8_t>(p.offsetKind));
        w.U64(p.offset);
        w.U16(static_cast<uint16_t>(p.bytes.size()));
        w.Raw(p.bytes.data(), p.bytes.size());
        w.Raw(p.mask.data(), p.mask.size());
    }
    const std::vector<uint8_t> plain = std::move(w.out);

    // The file must not match its own signatures: mask with one seed after another until it does
    // not. A list whose patterns match the unmasked header cannot be written.
    const SignatureSet set({&bases.sigs});
    for (uint32_t seed = bases.release * 2654435761u + 1, tries = 0; tries < kSeedTries; ++seed, ++tries) {
        std::vector<uint8_t> out = plain;
        std::memcpy(out.data() + kHeaderSize - 4, &seed, 4);
        MaskRecords(out.data() + kHeaderSize, out.size() - kHeaderSize, seed);
        const Digest sum = Sha256(out.data(), out.size());
        out.insert(out.end(), sum.begin(), sum.end());
        Finding f;
        set.Scan(out.data(), 0, out.size(), 0, out.size(), out.size(), true, f);
        if (!f.verdict)
            return out;
    }
    throw BasesError("the signatures match the bases file that holds them");
}

BasesFile ParseBases(const uint8_t* data, std::size_t size)
{
    if (size < kHeaderSize + kTrailerSize)
        throw BasesError("not a bases file");
    const bool masked = std::memcmp(data, kMagic, 4) == 0;
    if (!masked && std::memcmp(data, kMagicPlain, 4) != 0)
        throw BasesError("not a bases file");
    const Digest sum = Sha256(data, size - kTrailerSize);
    if (std::memcmp(sum.data(), data + size - kTrailerSize, kTrailerSize) != 0)
        throw BasesError("bases file checksum mismatch");

    std::vector<uint8_t> records;
    if (masked) {
        uint32_t seed;
        std::memcpy(&seed, data + kHeaderSize - 4, 4);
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
    b.sigs.hashes.reserve(std::min<uint32_t>(nHash, static_cast<uint32_t>(size / 42)));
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
        for (std::size_t k = 0; k < len; ++k) {
            if (p.mask[k] != 0 && p.mask[k] != 0xFF)
                throw BasesError("bad pattern mask");
            if (!p.mask[k])
                p.bytes[k] = 0;
        }
        CheckPattern(p);
        b.sigs.patterns.push_back(std::move(p));
    }
    if (!r.AtEnd())
        throw BasesError("trailing data in bases file");
    return b;
}

void WriteBasesFile(const std::string& path, const BasesFile& bases)
{
    const std::vector<uint8_t> data = SerializeBases(bases);
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        out.flush();
        if (!out)
            throw BasesError("cannot write " + tmp);
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        throw BasesError("cannot write " + path);
    }
}

std::vector<BasesFile> LoadBasesFolder(const std::string& folder, bool withExtra)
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
    std::sort(files.begin(), files.end());

    std::vector<BasesFile> out;
    bool haveMain = false;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary | std::ios::ate);
        if (!in)
            throw BasesError("cannot open " + f);
        const std::streamoff fileSize = in.tellg();
        if (fileSize < 0)
            throw BasesError("cannot read " + f);
        std::vector<uint8_t> data(static_cast<std::size_t>(fileSize));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(data.data()), fileSize);
        if (!in)
            throw BasesError("cannot read " + f);
        try {
            BasesFile b = ParseBases(data.data(), data.size());
            if (b.kind == BasesKind::Main)
                haveMain = true;
            if (b.kind == BasesKind::Main || withExtra)
                out.push_back(std::move(b));
        } catch (const BasesError& e) {
            throw BasesError(f + ": " + e.what());
        }
    }
    if (!haveMain)
        throw BasesError("no main bases in " + folder);
    return out;
}

}  // namespace tamrel
