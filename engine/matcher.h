#pragma once

// The immutable signature set of one engine: whole-file hashes looked up by digest in one sorted
// table, and byte patterns found through a prefilter of 4-byte grams taken from a fixed anchor of
// each pattern, with the whole pattern (wildcards, offset) checked where a gram hits.
//
// Memory follows the bytes of the signatures: a pattern costs its bytes and mask, one record and a
// few gram entries; the prefilter holds 32 to 64 bits per gram.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/bases.h"

namespace tamrel {

// The best finding so far for one object.
struct Finding {
    int verdict = 0;  // 0 clean, 1 suspected, 2 detected
    bool canDisinfect = false;
    const std::string* name = nullptr;
    uint64_t matchStart = 0;  // where the deciding pattern starts (disinfection cuts it out)
    uint64_t matchLength = 0;
    bool fromHash = false;

    // Records a hit of the given class if it beats what was found so far.
    void Offer(
        SigClass cls, const std::string* sigName, bool suspectedEnabled, uint64_t start, uint64_t length, bool hash);
    bool Final() const { return verdict == 2; }
};

class SignatureSet {
public:
    explicit SignatureSet(const std::vector<const SignatureList*>& lists);
    SignatureSet(const SignatureSet&) = delete;
    SignatureSet& operator=(const SignatureSet&) = delete;

    struct HashHit {
        SigClass cls = SigClass::Detected;
        const std::string* name = nullptr;  // null: no hash signature; lives as long as the set
    };

    bool HasHashSize(uint64_t size) const;
    // The strongest hash signature of this digest and size.
    HashHit FindHash(const Digest& digest, uint64_t size) const;

    // Bytes of context a streaming caller must keep before and after an anchor's end.
    std::size_t MaxPatternLength() const { return maxPatternLength_; }
    std::size_t MaxAnchorLength() const { return maxAnchorLength_; }
    std::size_t PatternCount() const { return patterns_.size(); }
    std::size_t HashCount() const { return hashes_.size(); }
    // Bytes held by the set's tables (for the benchmarks).
    std::size_t MemoryBytes() const;

    // Looks for anchors ending at object offsets [from, to) of an object of objectSize bytes, of
    // which buf holds the bytes [bufBase, bufBase + bufLen). The caller keeps MaxAnchorLength()-1
    // bytes before `from` and MaxPatternLength() bytes around every anchor end in the buffer.
    void Scan(const uint8_t* buf, uint64_t bufBase, std::size_t bufLen, uint64_t from, uint64_t to, uint64_t objectSize,
        bool suspectedEnabled, Finding& finding) const;

private:
    struct Compiled {
        uint32_t dataOffset;  // into bytes_ / mask_
        uint32_t name;  // into names_
        uint64_t offset;
        uint16_t length;
        uint16_t anchorOffset;  // where the anchor starts in the pattern
        uint8_t anchorLength;
        OffsetKind offsetKind;
        SigClass cls;
    };

    // Patterns whose anchor is `anchor` bytes long. Every anchor holds a gram starting at an object
    // offset that is a multiple of `stride` (anchor - 3), so only those offsets are looked up; the
    // gram at each of the stride offsets within the anchor goes into the tables.
    struct Tier {
        unsigned anchor = 0, stride = 0;
        unsigned filterShift = 0, bucketShift = 0;
        bool dense = false;  // 32 bits a gram in the prefilter, three of them set (else 64, one set)
        std::vector<uint64_t> bitmap;  // prefilter words, indexed by hash >> filterShift
        std::vector<uint32_t> starts;  // entries of bucket (hash >> bucketShift)
        std::vector<uint32_t> keys;  // the gram of each entry
        std::vector<uint32_t> targets;  // pattern index << 3 | gram offset within the anchor
    };

    void Build(const std::vector<const PatternSig*>& patterns);
    template <bool Dense, unsigned Step>
    void ScanTier(const Tier& t, const uint8_t* buf, uint64_t bufBase, std::size_t bufLen, uint64_t from, uint64_t to,
        uint64_t objectSize, bool suspectedEnabled, Finding& finding) const;
    void Verify(const Tier& t, uint32_t key, uint64_t hash, const uint8_t* buf, uint64_t bufBase, std::size_t bufLen,
        uint64_t gramAt, uint64_t from, uint64_t to, uint64_t objectSize, bool suspectedEnabled,
        Finding& finding) const;
    uint32_t Name(const std::string& name);

    struct HashEntry {
        Digest digest;
        uint64_t size;
        uint32_t name;
        SigClass cls;
    };

    // Hash signatures sorted by digest then size.
    std::vector<HashEntry> hashes_;
    std::vector<uint64_t> hashSizes_;  // sorted, unique

    std::vector<std::string> names_;
    std::vector<Compiled> patterns_;
    std::vector<uint8_t> bytes_, mask_;
    std::vector<Tier> tiers_;
    std::size_t maxPatternLength_ = 0;
    std::size_t maxAnchorLength_ = 1;
};

}  // namespace tamrel
