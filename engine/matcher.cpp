#include "engine/matcher.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace tamrel {
namespace {

constexpr unsigned kGram = 4;  // bytes looked up in the prefilter
// A small set's prefilter has one bit a gram in 256 and stays in the core's cache. A large set's
// would not: it has three bits a gram in 32, fewer false hits for the same size, each of which
// costs lookups far out in memory. Past kDenseFilterMax it has 16 bits a gram: such a filter is
// out of the cache whatever its size, and the smaller one is missed less often (as fast or a
// little faster at a million patterns, in 16 MiB less).
constexpr unsigned kSparseBitsPerGram = 256, kDenseBitsPerGram = 32, kLargeBitsPerGram = 16;
constexpr std::size_t kSparseFilterMax = 256u << 10;
constexpr std::size_t kDenseFilterMax = 16u << 20;
constexpr std::size_t kCachedFilterBytes = 256u << 10;
constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
constexpr std::size_t kHugePage = 2u << 20;

inline uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t GramHash(uint32_t key) { return uint64_t(key) * kMul; }

// A hash of the n (4 to 8) bytes of an anchor.
inline uint32_t AnchorHash(const uint8_t* p, unsigned n)
{
    uint64_t v = 0;
    std::memcpy(&v, p, n);
    return static_cast<uint32_t>((v * kMul) >> 32);
}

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

int ClassVerdict(SigClass cls) { return cls == SigClass::Suspected ? 1 : 2; }

// The eight mask bytes of eight fixed-byte bits.
struct ExpandTable {
    uint64_t v[256];
    constexpr ExpandTable() : v()
    {
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned k = 0; k < 8; ++k)
                if (b >> k & 1)
                    v[b] |= uint64_t(0xFF) << (8 * k);
    }
};
constexpr ExpandTable kExpand;

inline uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Whether the n bytes at p match a pattern's bytes `want` where its fixed-byte bits say so.
inline bool Matches(const uint8_t* p, const uint8_t* want, const uint8_t* fixed, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if ((Load64(p + i) & kExpand.v[fixed[i / 8]]) != Load64(want + i))
            return false;
    for (; i < n; ++i)
        if ((fixed[i / 8] >> (i % 8) & 1) && p[i] != want[i])
            return false;
    return true;
}

}  // namespace

void* HugePageAllocate(std::size_t bytes)
{
    if (bytes < kHugePage)
        return ::operator new(bytes);
    // Mapped with a huge page's slack on each side, then trimmed to a 2 MiB boundary.
    const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* m = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t at = reinterpret_cast<uintptr_t>(m);
    const uintptr_t aligned = (at + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > at)
        munmap(m, aligned - at);
    if (aligned + size < at + size + kHugePage)
        munmap(reinterpret_cast<void*>(aligned + size), at + size + kHugePage - (aligned + size));
    void* p = reinterpret_cast<void*>(aligned);
    madvise(p, size, MADV_HUGEPAGE);  // advice only: small pages work as well
    return p;
}

void HugePageFree(void* p, std::size_t bytes) noexcept
{
    if (bytes < kHugePage) {
        ::operator delete(p);
        return;
    }
    munmap(p, (bytes + kHugePage - 1) / kHugePage * kHugePage);
}

void Finding::Offer(
    SigClass cls, const char* sigName, bool suspectedEnabled, uint64_t start, uint64_t length, bool hash)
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

namespace {

std::vector<std::shared_ptr<const PackedBases>> Pack(const std::vector<const SignatureList*>& lists)
{
    PackBuilder b;
    for (const SignatureList* l : lists)
        b.Add(*l);
    return {b.Finish(BasesKind::Main, 0)};
}

}  // namespace

SignatureSet::SignatureSet(const std::vector<const SignatureList*>& lists) : SignatureSet(Pack(lists)) { }

SignatureSet::SignatureSet(std::vector<std::shared_ptr<const PackedBases>> bases) : bases_(std::move(bases))
{
    for (const auto& b : bases_) {
        if (patternCount_ + b->patternCount >= (std::size_t(1) << 29))
            throw BasesError("too many patterns");
        parts_.push_back(Part {b->patterns, b->data, b->names, static_cast<uint32_t>(patternCount_)});
        hashCount_ += b->hashCount;
        patternCount_ += b->patternCount;
    }
    std::size_t withSizes = 0;
    for (const auto& b : bases_)
        if (b->sizeCount) {
            ++withSizes;
            sizes_ = b->sizes;
            sizeCount_ = b->sizeCount;
        }
    if (withSizes > 1) {
        for (const auto& b : bases_) {
            const std::size_t at = mergedSizes_.size();
            mergedSizes_.insert(mergedSizes_.end(), b->sizes, b->sizes + b->sizeCount);
            std::inplace_merge(
                mergedSizes_.begin(), mergedSizes_.begin() + static_cast<std::ptrdiff_t>(at), mergedSizes_.end());
        }
        mergedSizes_.erase(std::unique(mergedSizes_.begin(), mergedSizes_.end()), mergedSizes_.end());
        sizes_ = mergedSizes_.data();
        sizeCount_ = mergedSizes_.size();
    }
    Build();
}

const SignatureSet::Part& SignatureSet::PartOf(uint32_t index) const
{
    std::size_t k = parts_.size() - 1;
    while (k > 0 && parts_[k].first > index)
        --k;
    return parts_[k];
}

bool SignatureSet::HasHashSize(uint64_t size) const { return std::binary_search(sizes_, sizes_ + sizeCount_, size); }

SignatureSet::HashHit SignatureSet::FindHash(const Digest& digest, uint64_t size) const
{
    HashHit best;
    for (const auto& b : bases_) {
        const HashRecord* end = b->hashes + b->hashCount;
        const HashRecord* it = std::lower_bound(b->hashes, end, digest,
            [](const HashRecord& e, const Digest& d) { return std::memcmp(e.digest, d.data(), d.size()) < 0; });
        for (; it != end && std::memcmp(it->digest, digest.data(), digest.size()) == 0; ++it)
            if (it->Size() == size && (!best.name || ClassVerdict(it->Class()) > ClassVerdict(best.cls))) {
                best.cls = it->Class();
                best.name = b->NameAt(it->Name());
            }
    }
    return best;
}

std::size_t SignatureSet::Breakdown::Total() const
{
    return hashRecords + sizeIndex + patternRecords + patternBytes + names + prefilter + buckets + other;
}

SignatureSet::Breakdown SignatureSet::Memory() const
{
    Breakdown m;
    std::size_t sections = 0, held = 0;
    for (const auto& b : bases_) {
        m.hashRecords += b->hashCount * sizeof(HashRecord);
        m.sizeIndex += b->sizeCount * sizeof(uint64_t);
        m.patternRecords += b->patternCount * sizeof(PatternRecord);
        m.patternBytes += b->dataBytes;
        m.names += b->nameBytes;
        sections += b->sizeCount * sizeof(uint64_t) + b->hashCount * sizeof(HashRecord)
            + b->patternCount * sizeof(PatternRecord) + b->dataBytes + b->nameBytes;
        held += b->image.size + b->ownSizes.capacity() * sizeof(uint64_t) + b->ownHashes.capacity() * sizeof(HashRecord)
            + b->ownPatterns.capacity() * sizeof(PatternRecord) + b->ownData.capacity() + b->ownNames.capacity();
    }
    m.other = held > sections ? held - sections : 0;
    m.sizeIndex += mergedSizes_.capacity() * sizeof(uint64_t);
    m.other += parts_.capacity() * sizeof(Part) + bases_.capacity() * sizeof(bases_[0]);
    for (const Tier& t : tiers_) {
        m.prefilter += t.bitmap.capacity() * 8;
        m.buckets += t.starts.capacity() * 4 + t.entries.capacity() * sizeof(Tier::Entry);
    }
    return m;
}

void SignatureSet::Build()
{
    std::size_t perLength[kAnchorMax + 1] = {};
    for (const auto& b : bases_) {
        for (std::size_t i = 0; i < b->patternCount; ++i) {
            const PatternRecord& c = b->patterns[i];
            maxPatternLength_ = std::max<std::size_t>(maxPatternLength_, c.length);
            maxAnchorLength_ = std::max<std::size_t>(maxAnchorLength_, c.anchorLength);
            ++perLength[c.anchorLength];
        }
    }

    for (unsigned len = kGram; len <= kAnchorMax; ++len) {
        if (!perLength[len])
            continue;
        Tier t;
        t.anchor = len;
        t.stride = len - kGram + 1;
        const std::size_t entries = perLength[len] * t.stride;
        t.dense = entries * kSparseBitsPerGram / 8 > kSparseFilterMax;
        const unsigned perGram = !t.dense                        ? kSparseBitsPerGram
            : entries * kDenseBitsPerGram / 8 > kDenseFilterMax ? kLargeBitsPerGram
                                                                 : kDenseBitsPerGram;
        const unsigned wordBits = std::clamp(CeilLog2(entries * perGram / 64), 6u, 26u);
        // About two grams a bucket: a bucket is looked at only where the prefilter hits.
        const unsigned bucketBits = std::clamp(CeilLog2(entries / 2), 4u, 28u);
        t.filterShift = 64 - wordBits;
        t.bucketShift = 64 - bucketBits;
        t.bitmap.assign(std::size_t(1) << wordBits, 0);
        t.starts.assign((std::size_t(1) << bucketBits) + 1, 0);
        t.entries.resize(entries);

        // Counting sort of the grams by bucket. The grams go through a small ring so that the
        // bucket and filter words of a gram are fetched well before they are written.
        struct Gram {
            uint64_t hash;
            uint32_t key, target, anchor;
        };
        constexpr std::size_t kRing = 32;
        Gram ring[kRing];
        auto forEachGram = [&](auto&& prefetch, auto&& f) {
            std::size_t n = 0;
            auto push = [&](uint32_t key, uint32_t target, uint32_t anchor) {
                Gram& g = ring[n % kRing];
                if (n >= kRing)
                    f(g);
                g = Gram {GramHash(key), key, target, anchor};
                prefetch(g.hash);
                ++n;
            };
            for (std::size_t k = 0; k < parts_.size(); ++k) {
                const PackedBases& b = *bases_[k];
                for (uint32_t i = 0; i < b.patternCount; ++i) {
                    const PatternRecord& c = b.patterns[i];
                    if (c.anchorLength != len)
                        continue;
                    const uint8_t* a = b.data + c.data + c.anchorOffset;
                    const uint32_t index = parts_[k].first + i;
                    const uint32_t anchor = AnchorHash(a, len);
                    for (unsigned j = 0; j < t.stride; ++j)
                        push(Load32(a + j), index << 3 | j, anchor);
                }
            }
            for (std::size_t m = n > kRing ? n - kRing : 0; m < n; ++m)
                f(ring[m % kRing]);
        };
        // starts[b] counts bucket b, then holds its end, and is moved down to its start as the
        // bucket fills (no second array of that size at load).
        forEachGram([&](uint64_t h) { __builtin_prefetch(&t.starts[h >> t.bucketShift], 1); },
            [&](const Gram& g) { ++t.starts[g.hash >> t.bucketShift]; });
        for (std::size_t b = 1; b < t.starts.size(); ++b)
            t.starts[b] += t.starts[b - 1];
        forEachGram(
            [&](uint64_t h) {
                __builtin_prefetch(&t.starts[h >> t.bucketShift], 1);
                __builtin_prefetch(&t.bitmap[h >> t.filterShift], 1);
            },
            [&](const Gram& g) {
                const uint32_t at = --t.starts[g.hash >> t.bucketShift];
                t.entries[at] = Tier::Entry {g.key, g.target, g.anchor};
                t.bitmap[g.hash >> t.filterShift] |= FilterMask(g.hash, t.dense);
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
        const Tier::Entry e = t.entries[k];
        if (e.key != key || gramAt < (e.target & 7))
            continue;
        // The anchor lies inside the pattern: one not wholly in the buffer leaves no match here.
        const uint64_t anchorAt = gramAt - (e.target & 7);
        if (anchorAt < bufBase || anchorAt + t.anchor > bufBase + bufLen
            || AnchorHash(buf + (anchorAt - bufBase), t.anchor) != e.anchor)
            continue;
        const uint32_t index = e.target >> 3;
        const Part& part = parts_.size() == 1 ? parts_[0] : PartOf(index);
        const PatternRecord& c = part.records[index - part.first];
        if (anchorAt < c.anchorOffset)
            continue;
        // Each anchor is taken once: by the call whose range holds its end.
        const uint64_t anchorEnd = anchorAt + c.anchorLength - 1;
        if (anchorEnd < from || anchorEnd >= to)
            continue;
        const uint64_t start = anchorAt - c.anchorOffset;
        if (start < bufBase || start + c.length > bufBase + bufLen)
            continue;
        if (c.Kind() == OffsetKind::FromStart && start != c.Offset())
            continue;
        if (c.Kind() == OffsetKind::FromEnd && (objectSize < c.Offset() || start != objectSize - c.Offset()))
            continue;
        const uint8_t* want = part.data + c.data;
        if (Matches(buf + (start - bufBase), want, want + c.length, c.length))
            finding.Offer(c.Class(), part.names + c.Name(), suspectedEnabled, start, c.length, false);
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
    // A filter larger than the core's cache is read ahead: the words of the grams eight rounds on
    // are fetched while this round's are tested (two rounds were too few to hide the memory's
    // latency: half the speed at a million patterns).
    //
    // Its buckets are out of the cache as well: each gram that passes the filter costs two trips to
    // memory (the bucket's start, then its entries). Such grams wait in a short list, in their
    // order, whose buckets are fetched together before they are checked one by one.
    if (t.bitmap.size() * 8 > kCachedFilterBytes) {
        const std::size_t ahead = 64 * step;
        struct Pending {
            const uint8_t* at;
            uint32_t key;
            uint64_t hash;
        };
        constexpr int kPending = 16;
        Pending pending[kPending];
        int waiting = 0;
        const uint32_t* starts = t.starts.data();
        const Tier::Entry* entries = t.entries.data();
        auto check = [&] {  // true once the finding is final
            for (int i = 0; i < waiting; ++i)
                __builtin_prefetch(entries + starts[pending[i].hash >> t.bucketShift]);
            const int n = waiting;
            waiting = 0;
            for (int i = 0; i < n; ++i) {
                Verify(t, pending[i].key, pending[i].hash, buf, bufBase, bufLen,
                    bufBase + uint64_t(pending[i].at - buf), from, to, objectSize, suspectedEnabled, finding);
                if (finding.Final())
                    return true;
            }
            return false;
        };
        while (p + ahead + 7 * step <= end) {
            uint64_t any = 0;
            for (int k = 0; k < 8; ++k) {
                __builtin_prefetch(bm + (GramHash(Load32(p + ahead + k * step)) >> fs));
                any |= hit(GramHash(Load32(p + k * step)));
            }
            if (__builtin_expect(any, 0)) {
                for (int k = 0; k < 8; ++k) {
                    const uint8_t* q = p + k * step;
                    const uint32_t key = Load32(q);
                    const uint64_t h = GramHash(key);
                    if (!hit(h))
                        continue;
                    __builtin_prefetch(starts + (h >> t.bucketShift));
                    pending[waiting++] = Pending {q, key, h};
                    if (waiting == kPending && check())
                        return;
                }
            }
            p += 8 * step;
        }
        if (check())
            return;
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
    if (patternCount_ == 0 || from >= to || finding.Final())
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
