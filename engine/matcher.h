#pragma once

// The immutable signature set of one engine: whole-file hashes looked up by digest in the sorted
// hash records of each bases file, in place, and byte patterns found through a prefilter of 4-byte
// grams taken from a fixed anchor of each pattern, with the whole pattern (wildcards, offset)
// checked where a gram hits.
//
// The set holds the packed bases (records, signed sizes, pattern bytes, names) and builds only the
// prefilter and its buckets: about 18 bytes a gram, 5 grams a long anchor.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/bases.h"

namespace tamrel {

void* HugePageAllocate(std::size_t bytes);
void HugePageFree(void* p, std::size_t bytes) noexcept;

// Allocates blocks of 2 MiB or more on 2 MiB boundaries and asks for transparent huge pages, so
// that lookups spread over a large table do not each miss the TLB; smaller blocks come from new.
template <class T>
struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept
    { }
    T* allocate(std::size_t n) { return static_cast<T*>(HugePageAllocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { HugePageFree(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const HugePageAllocator<U>&) const noexcept
    {
        return false;
    }
};

// The best finding so far for one object.
struct Finding {
    int verdict = 0;  // 0 clean, 1 suspected, 2 detected
    bool canDisinfect = false;
    const char* name = nullptr;  // lives as long as the set
    uint64_t matchStart = 0;  // where the deciding pattern starts (disinfection cuts it out)
    uint64_t matchLength = 0;
    bool fromHash = false;

    // Records a hit of the given class if it beats what was found so far.
    void Offer(SigClass cls, const char* sigName, bool suspectedEnabled, uint64_t start, uint64_t length, bool hash);
    bool Final() const { return verdict == 2; }
};

class SignatureSet {
public:
    explicit SignatureSet(std::vector<std::shared_ptr<const PackedBases>> bases);
    // Packs the lists first (tools and tests).
    explicit SignatureSet(const std::vector<const SignatureList*>& lists);
    SignatureSet(const SignatureSet&) = delete;
    SignatureSet& operator=(const SignatureSet&) = delete;

    struct HashHit {
        SigClass cls = SigClass::Detected;
        const char* name = nullptr;  // null: no hash signature; lives as long as the set
    };

    bool HasHashSize(uint64_t size) const;
    // The strongest hash signature of this digest and size.
    HashHit FindHash(const Digest& digest, uint64_t size) const;

    // Bytes of context a streaming caller must keep before and after an anchor's end.
    std::size_t MaxPatternLength() const { return maxPatternLength_; }
    std::size_t MaxAnchorLength() const { return maxAnchorLength_; }
    std::size_t PatternCount() const { return patternCount_; }
    std::size_t HashCount() const { return hashCount_; }

    // Bytes held by the set, by what they are for (for the benchmarks).
    struct Breakdown {
        std::size_t hashRecords = 0, sizeIndex = 0;  // the hash table
        std::size_t patternRecords = 0, patternBytes = 0;  // records; bytes and fixed-byte bits
        std::size_t names = 0;
        std::size_t prefilter = 0, buckets = 0;  // anchors: the bit filter; grams and targets by bucket
        std::size_t other = 0;  // headers, checksums and slack of the buffers
        std::size_t Total() const;
    };
    Breakdown Memory() const;
    std::size_t MemoryBytes() const { return Memory().Total(); }

    // Looks for anchors ending at object offsets [from, to) of an object of objectSize bytes, of
    // which buf holds the bytes [bufBase, bufBase + bufLen). The caller keeps MaxAnchorLength()-1
    // bytes before `from` and MaxPatternLength() bytes around every anchor end in the buffer.
    void Scan(const uint8_t* buf, uint64_t bufBase, std::size_t bufLen, uint64_t from, uint64_t to, uint64_t objectSize,
        bool suspectedEnabled, Finding& finding) const;

private:
    // Patterns whose anchor is `anchor` bytes long. Every anchor holds a gram starting at an object
    // offset that is a multiple of `stride` (anchor - 3), so only those offsets are looked up; the
    // gram at each of the stride offsets within the anchor goes into the tables.
    struct Tier {
        unsigned anchor = 0, stride = 0;
        unsigned filterShift = 0, bucketShift = 0;
        bool dense = false;  // 32 bits a gram in the prefilter, three of them set (else 64, one set)
        std::vector<uint64_t, HugePageAllocator<uint64_t>> bitmap;  // indexed by hash >> filterShift
        std::vector<uint32_t> starts;  // entries of bucket (hash >> bucketShift)
        // The gram of each entry, its pattern index << 3 | gram offset within the anchor, and a
        // hash of the whole anchor, side by side: a gram that matches by chance is mostly turned
        // away on this one line, without the pattern's record and bytes.
        struct Entry {
            uint32_t key, target, anchor;
        };
        std::vector<Entry> entries;
    };

    // The patterns of one bases file: set-wide pattern indexes from `first` on.
    struct Part {
        const PatternRecord* records;
        const uint8_t* data;
        const char* names;
        uint32_t first;
    };

    void Build();
    template <bool Dense, unsigned Step>
    void ScanTier(const Tier& t, const uint8_t* buf, uint64_t bufBase, std::size_t bufLen, uint64_t from, uint64_t to,
        uint64_t objectSize, bool suspectedEnabled, Finding& finding) const;
    void Verify(const Tier& t, uint32_t key, uint64_t hash, const uint8_t* buf, uint64_t bufBase, std::size_t bufLen,
        uint64_t gramAt, uint64_t from, uint64_t to, uint64_t objectSize, bool suspectedEnabled,
        Finding& finding) const;
    const Part& PartOf(uint32_t index) const;

    std::vector<std::shared_ptr<const PackedBases>> bases_;
    std::vector<Part> parts_;
    // The signed sizes, sorted, each once: one bases file's own, or all files' merged here.
    const uint64_t* sizes_ = nullptr;
    std::size_t sizeCount_ = 0;
    std::vector<uint64_t> mergedSizes_;
    std::size_t hashCount_ = 0, patternCount_ = 0;
    std::vector<Tier> tiers_;
    std::size_t maxPatternLength_ = 0;
    std::size_t maxAnchorLength_ = 1;
};

}  // namespace tamrel
