#include "engine/matcher.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace tamrel {
namespace {

constexpr unsigned kGram = 4;  // bytes looked up in the prefilter
constexpr unsigned kAnchorMax = 8;  // longest anchor: grams looked up every 5 bytes
// A small set's prefilter has one bit a gram in 64 and stays in the core's cache. A large set's
// would not: it has three bits a gram in 32, fewer false hits for the same size, each of which
// costs lookups far out in memory.
constexpr unsigned kSparseBitsPerGram = 64, kDenseBitsPerGram = 32;
constexpr std::size_t kSparseFilterMax = 256u << 10;
constexpr std::size_t kCachedFilterBytes = 256u << 10;
constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;

inline uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t GramHash(uint32_t key) { return uint64_t(key) * kMul; }

// The high bits of a gram's hash pick a 64-bit word of the prefilter, six further bits the bit in
// it (and twelve more the other two bits of a dense filter), so one load answers a lookup.
inline uint64_t FilterMask(uint64_t h, bool dense)
{
    const uint64_t m = uint64_t(1) << ((h >> 26) & 63);
    return dense ? m | uint64_t(1) << ((h >> 20) & 63) | uint64_t(1) << ((h >> 14) & 63) : m;
}

// Whether a filter word holds the bits FilterMask(h, dense) sets: shifting the word by each bit's
// place takes fewer instructions than building the mask.
inline uint64_t FilterHit(uint64_t word, uint64_t h, bool dense)
{
    const uint64_t a = word >> ((h >> 26) & 63);
    return (dense ? a & word >> ((h >> 20) & 63) & word >> ((h >> 14) & 63) : a) & 1;
}

unsigned CeilLog2(std::size_t n)
{
    unsigned b = 0;
    while ((std::size_t(1) << b) < n)
        ++b;
    return b;
}

// How well a window of fixed bytes separates: distinct values count, bytes common in files
// (zeros, 0xFF, spaces) count against it.
unsigned WindowScore(const uint8_t* b, std::size_t n)
{
    bool seen[256] = {};
    unsigned score = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!seen[b[k]]) {
            seen[b[k]] = true;
            score += 4;
        }
        if (b[k] == 0x00 || b[k] == 0xFF || b[k] == 0x20)
            score -= score >= 3 ? 3 : score;
    }
    return score;
}

// The anchor of a pattern: the window of fixed bytes, as long as the longest fixed run allows up
// to kAnchorMax, that separates best.
void ChooseAnchor(const PatternSig& p, std::size_t& offset, std::size_t& length)
{
    std::size_t longest = 0;
    for (std::size_t i = 0, run = 0; i < p.mask.size(); ++i) {
        run = p.mask[i] ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    length = std::min<std::size_t>(longest, kAnchorMax);
    offset = 0;
    if (length < kGram) {
        length = 0;
        return;
    }
    unsigned best = 0;
    bool any = false;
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

int ClassVerdict(SigClass cls) { return cls == SigClass::Suspected ? 1 : 2; }

}  // namespace

void Finding::Offer(
    SigClass cls, const std::string* sigName, bool suspectedEnabled, uint64_t start, uint64_t length, bool hash)
{
    const int v = ClassVerdict(cls);
    if (v == 1 && !suspectedEnabled)
        return;
    if (v <= verdict)
        return;
    verdict = v;
    canDisinfect = cls == SigClass::Disinfectable;
    name = sigName;
    matchStart = start;
    matchLength = length;
    fromHash = hash;
}

SignatureSet::SignatureSet(const std::vector<const SignatureList*>& lists)
{
    std::size_t nHash = 0, nPattern = 0;
    for (const SignatureList* l : lists) {
        nHash += l->hashes.size();
        nPattern += l->patterns.size();
    }
    names_.reserve(nHash + nPattern);  // Finding keeps pointers into it: it never grows after this
    hashes_.reserve(nHash);
    hashSizes_.reserve(nHash);
    std::vector<const PatternSig*> patterns;
    patterns.reserve(nPattern);
    for (const SignatureList* l : lists) {
        for (const HashSig& h : l->hashes) {
            hashes_.push_back(HashEntry {h.digest, h.size, Name(h.name), h.cls});
            hashSizes_.push_back(h.size);
        }
        for (const PatternSig& p : l->patterns)
            patterns.push_back(&p);
    }
    std::sort(hashes_.begin(), hashes_.end(), [](const HashEntry& a, const HashEntry& b) {
        const int c = std::memcmp(a.digest.data(), b.digest.data(), a.digest.size());
        return c != 0 ? c < 0 : a.size < b.size;
    });
    std::sort(hashSizes_.begin(), hashSizes_.end());
    hashSizes_.erase(std::unique(hashSizes_.begin(), hashSizes_.end()), hashSizes_.end());
    hashSizes_.shrink_to_fit();
    Build(patterns);
}

uint32_t SignatureSet::Name(const std::string& name)
{
    names_.push_back(name);
    return static_cast<uint32_t>(names_.size() - 1);
}

bool SignatureSet::HasHashSize(uint64_t size) const
{
    return std::binary_search(hashSizes_.begin(), hashSizes_.end(), size);
}

SignatureSet::HashHit SignatureSet::FindHash(const Digest& digest, uint64_t size) const
{
    auto it = std::lower_bound(hashes_.begin(), hashes_.end(), digest,
        [](const HashEntry& e, const Digest& d) { return std::memcmp(e.digest.data(), d.data(), d.size()) < 0; });
    HashHit best;
    for (; it != hashes_.end() && it->digest == digest; ++it)
        if (it->size == size && (!best.name || ClassVerdict(it->cls) > ClassVerdict(best.cls))) {
            best.cls = it->cls;
            best.name = &names_[it->name];
        }
    return best;
}

std::size_t SignatureSet::MemoryBytes() const
{
    std::size_t n = hashes_.capacity() * sizeof(HashEntry) + hashSizes_.capacity() * 8
        + patterns_.capacity() * sizeof(Compiled) + bytes_.capacity() + mask_.capacity()
        + names_.capacity() * sizeof(std::string);
    for (const std::string& s : names_)
        if (s.capacity() > 15)
            n += s.capacity() + 1;
    for (const Tier& t : tiers_)
        n += t.bitmap.capacity() * 8 + (t.starts.capacity() + t.keys.capacity() + t.targets.capacity()) * 4;
    return n;
}

void SignatureSet::Build(const std::vector<const PatternSig*>& patterns)
{
    patterns_.reserve(patterns.size());
    std::size_t totalBytes = 0;
    for (const PatternSig* p : patterns)
        totalBytes += p->bytes.size();
    bytes_.reserve(totalBytes);
    mask_.reserve(totalBytes);

    std::size_t perLength[kAnchorMax + 1] = {};
    for (const PatternSig* p : patterns) {
        std::size_t aOff = 0, aLen = 0;
        ChooseAnchor(*p, aOff, aLen);
        if (aLen == 0)
            throw BasesError("pattern without 4 fixed bytes in a row: " + p->name);
        Compiled c {};
        c.dataOffset = static_cast<uint32_t>(bytes_.size());
        c.name = Name(p->name);
        c.offset = p->offset;
        c.length = static_cast<uint16_t>(p->bytes.size());
        c.anchorOffset = static_cast<uint16_t>(aOff);
        c.anchorLength = static_cast<uint8_t>(aLen);
        c.offsetKind = p->offsetKind;
        c.cls = p->cls;
        bytes_.insert(bytes_.end(), p->bytes.begin(), p->bytes.end());
        mask_.insert(mask_.end(), p->mask.begin(), p->mask.end());
        maxPatternLength_ = std::max(maxPatternLength_, p->bytes.size());
        maxAnchorLength_ = std::max(maxAnchorLength_, aLen);
        ++perLength[aLen];
        patterns_.push_back(c);
    }

    for (unsigned len = kGram; len <= kAnchorMax; ++len) {
        if (!perLength[len])
            continue;
        Tier t;
        t.anchor = len;
        t.stride = len - kGram + 1;
        const std::size_t entries = perLength[len] * t.stride;
        t.dense = entries * kSparseBitsPerGram / 8 > kSparseFilterMax;
        const unsigned perGram = t.dense ? kDenseBitsPerGram : kSparseBitsPerGram;
        const unsigned wordBits = std::clamp(CeilLog2(entries * perGram / 64), 6u, 26u);
        const unsigned bucketBits = std::clamp(CeilLog2(entries), 4u, 28u);
        t.filterShift = 64 - wordBits;
        t.bucketShift = 64 - bucketBits;
        t.bitmap.assign(std::size_t(1) << wordBits, 0);
        t.starts.assign((std::size_t(1) << bucketBits) + 1, 0);
        t.keys.resize(entries);
        t.targets.resize(entries);

        // Counting sort of the grams by bucket.
        auto forEachGram = [&](auto&& f) {
            for (uint32_t i = 0; i < patterns_.size(); ++i) {
                const Compiled& c = patterns_[i];
                if (c.anchorLength != len)
                    continue;
                const uint8_t* a = bytes_.data() + c.dataOffset + c.anchorOffset;
                for (unsigned j = 0; j < t.stride; ++j)
                    f(Load32(a + j), i << 3 | j);
            }
        };
        forEachGram([&](uint32_t key, uint32_t) { ++t.starts[(GramHash(key) >> t.bucketShift) + 1]; });
        for (std::size_t b = 1; b < t.starts.size(); ++b)
            t.starts[b] += t.starts[b - 1];
        std::vector<uint32_t> fill(t.starts.begin(), t.starts.end() - 1);
        forEachGram([&](uint32_t key, uint32_t target) {
            const uint64_t h = GramHash(key);
            const uint32_t at = fill[h >> t.bucketShift]++;
            t.keys[at] = key;
            t.targets[at] = target;
            t.bitmap[h >> t.filterShift] |= FilterMask(h, t.dense);
        });
        tiers_.push_back(std::move(t));
    }
}

void SignatureSet::Verify(const Tier& t, uint32_t key, uint64_t hash, const uint8_t* buf, uint64_t bufBase,
    std::size_t bufLen, uint64_t gramAt, uint64_t from, uint64_t to, uint64_t objectSize, bool suspectedEnabled,
    Finding& finding) const
{
    const std::size_t bucket = hash >> t.bucketShift;
    for (uint32_t k = t.starts[bucket]; k < t.starts[bucket + 1]; ++k) {
        if (t.keys[k] != key)
            continue;
        const Compiled& c = patterns_[t.targets[k] >> 3];
        const uint64_t anchorAt = gramAt - (t.targets[k] & 7);
        if (gramAt < (t.targets[k] & 7) || anchorAt < c.anchorOffset)
            continue;
        // Each anchor is taken once: by the call whose range holds its end.
        const uint64_t anchorEnd = anchorAt + c.anchorLength - 1;
        if (anchorEnd < from || anchorEnd >= to)
            continue;
        const uint64_t start = anchorAt - c.anchorOffset;
        if (start < bufBase || start + c.length > bufBase + bufLen)
            continue;
        if (c.offsetKind == OffsetKind::FromStart && start != c.offset)
            continue;
        if (c.offsetKind == OffsetKind::FromEnd && (objectSize < c.offset || start != objectSize - c.offset))
            continue;
        const uint8_t* p = buf + (start - bufBase);
        const uint8_t* want = bytes_.data() + c.dataOffset;
        const uint8_t* mask = mask_.data() + c.dataOffset;
        bool ok = true;
        for (uint16_t i = 0; i < c.length; ++i)
            if ((p[i] & mask[i]) != want[i]) {
                ok = false;
                break;
            }
        if (ok)
            finding.Offer(c.cls, &names_[c.name], suspectedEnabled, start, c.length, false);
        if (finding.Final())
            return;
    }
}

template <bool Dense, unsigned Step>
void SignatureSet::ScanTier(const Tier& t, const uint8_t* buf, uint64_t bufBase, std::size_t bufLen, uint64_t from,
    uint64_t to, uint64_t objectSize, bool suspectedEnabled, Finding& finding) const
{
    // Grams of anchors that end in [from, to) start in [from - anchor + 1, to - 4]; only the
    // offsets on the stride grid are looked up.
    const uint64_t bufEnd = bufBase + bufLen;
    uint64_t lo = std::max<uint64_t>(bufBase, from >= t.anchor - 1 ? from - (t.anchor - 1) : 0);
    lo = (lo + t.stride - 1) / t.stride * t.stride;
    const uint64_t hi = std::min(to, bufEnd);  // grams start below hi - 3
    if (hi < kGram || lo + kGram > hi)
        return;
    const uint64_t last = hi - kGram;  // last gram start

    const uint64_t* bm = t.bitmap.data();
    const unsigned fs = t.filterShift;
    constexpr std::size_t step = Step;  // a constant: the eight addresses of a round need no registers
    const uint8_t* p = buf + (lo - bufBase);
    const uint8_t* const end = buf + (last - bufBase);
    auto hit = [&](uint64_t h) { return FilterHit(bm[h >> fs], h, Dense); };
    auto probe = [&](const uint8_t* q) {
        const uint32_t key = Load32(q);
        const uint64_t h = GramHash(key);
        if (__builtin_expect(hit(h) != 0, 0))
            Verify(t, key, h, buf, bufBase, bufLen, bufBase + uint64_t(q - buf), from, to, objectSize, suspectedEnabled,
                finding);
    };
    // A filter larger than the core's cache is read ahead: the words of the grams two rounds on
    // are fetched while this round's are tested.
    if (t.bitmap.size() * 8 > kCachedFilterBytes) {
        const std::size_t ahead = 16 * step;
        while (p + ahead + 7 * step <= end) {
            uint64_t any = 0;
            for (int k = 0; k < 8; ++k) {
                __builtin_prefetch(bm + (GramHash(Load32(p + ahead + k * step)) >> fs));
                any |= hit(GramHash(Load32(p + k * step)));
            }
            if (__builtin_expect(any, 0)) {
                for (int k = 0; k < 8; ++k) {
                    probe(p + k * step);
                    if (finding.Final())
                        return;
                }
            }
            p += 8 * step;
        }
    }
    // Eight lookups at a time: their loads do not wait on each other.
    while (p + 7 * step <= end) {
        uint64_t any = 0;
        for (int k = 0; k < 8; ++k)
            any |= hit(GramHash(Load32(p + k * step)));
        if (__builtin_expect(any, 0)) {
            for (int k = 0; k < 8; ++k) {
                probe(p + k * step);
                if (finding.Final())
                    return;
            }
        }
        p += 8 * step;
    }
    for (; p <= end; p += step) {
        probe(p);
        if (finding.Final())
            return;
    }
}

void SignatureSet::Scan(const uint8_t* buf, uint64_t bufBase, std::size_t bufLen, uint64_t from, uint64_t to,
    uint64_t objectSize, bool suspectedEnabled, Finding& finding) const
{
    if (patterns_.empty() || from >= to || finding.Final())
        return;
    for (const Tier& t : tiers_) {
        auto scan = [&](auto dense) {
            constexpr bool kDense = decltype(dense)::value;
            switch (t.stride) {
            case 1:
                return ScanTier<kDense, 1>(t, buf, bufBase, bufLen, from, to, objectSize, suspectedEnabled, finding);
            case 2:
                return ScanTier<kDense, 2>(t, buf, bufBase, bufLen, from, to, objectSize, suspectedEnabled, finding);
            case 3:
                return ScanTier<kDense, 3>(t, buf, bufBase, bufLen, from, to, objectSize, suspectedEnabled, finding);
            case 4:
                return ScanTier<kDense, 4>(t, buf, bufBase, bufLen, from, to, objectSize, suspectedEnabled, finding);
            default:
                return ScanTier<kDense, kAnchorMax - kGram + 1>(
                    t, buf, bufBase, bufLen, from, to, objectSize, suspectedEnabled, finding);
            }
        };
        if (t.dense)
            scan(std::true_type {});
        else
            scan(std::false_type {});
        if (finding.Final())
            return;
    }
}

}  // namespace tamrel
