#pragma once

// The immutable signature set of one engine: whole-file hashes looked up by size and digest, and
// byte patterns found in one pass by an Aho-Corasick automaton over a fixed-bytes anchor of each
// pattern, with the whole pattern (wildcards, offset) checked where an anchor ends.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
    void Offer(SigClass cls, const std::string* sigName, bool suspectedEnabled, uint64_t start, uint64_t length,
               bool hash);
    bool Final() const { return verdict == 2; }
};

class SignatureSet {
public:
    explicit SignatureSet(const std::vector<const SignatureList*>& lists);
    SignatureSet(const SignatureSet&) = delete;
    SignatureSet& operator=(const SignatureSet&) = delete;

    bool HasHashSize(uint64_t size) const { return hashSizes_.count(size) != 0; }
    const HashSig* FindHash(const Digest& digest, uint64_t size) const;

    // Bytes of context a streaming caller must keep before and after an anchor's end.
    std::size_t MaxPatternLength() const { return maxPatternLength_; }
    std::size_t MaxAnchorLength() const { return maxAnchorLength_; }
    std::size_t PatternCount() const { return patterns_.size(); }
    std::size_t HashCount() const { return hashCount_; }

    // Looks for anchors ending at object offsets [from, to) of an object of objectSize bytes, of
    // which buf holds the bytes [bufBase, bufBase + bufLen). The caller keeps MaxAnchorLength()-1
    // bytes before `from` and MaxPatternLength() bytes around every anchor end in the buffer.
    void Scan(const uint8_t* buf, uint64_t bufBase, std::size_t bufLen, uint64_t from, uint64_t to,
              uint64_t objectSize, bool suspectedEnabled, Finding& finding) const;

private:
    struct Compiled {
        uint32_t dataOffset;  // into bytes_ / mask_
        uint16_t length;
        uint16_t anchorOffset;
        uint8_t anchorLength;
        OffsetKind offsetKind;
        SigClass cls;
        uint64_t offset;
        std::string name;
    };
    struct DigestHash {
        std::size_t operator()(const Digest& d) const noexcept
        {
            std::size_t h;
            __builtin_memcpy(&h, d.data(), sizeof h);
            return h;
        }
    };

    void Build(const std::vector<const PatternSig*>& patterns);
    void Report(const uint8_t* buf, uint64_t bufBase, std::size_t bufLen, uint64_t anchorEnd, uint32_t state,
                uint64_t objectSize, bool suspectedEnabled, Finding& finding) const;

    std::unordered_set<uint64_t> hashSizes_;
    std::unordered_map<Digest, std::vector<HashSig>, DigestHash> hashes_;
    std::size_t hashCount_ = 0;

    std::vector<Compiled> patterns_;
    std::vector<uint8_t> bytes_, mask_;
    std::size_t maxPatternLength_ = 0;
    std::size_t maxAnchorLength_ = 1;

    // Transition table: entry [state + byte] is the next state, states stored as row offsets
    // (index * 256). States at or above matchThreshold_ end at least one anchor.
    std::vector<uint32_t> table_;
    uint32_t matchThreshold_ = 0;
    std::vector<uint32_t> outputStart_;  // per matching state (index - first matching index)
    std::vector<uint32_t> outputs_;      // pattern indexes
};

}  // namespace tamrel
