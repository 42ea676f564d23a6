#include "engine/matcher.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace tamrel {
namespace {

constexpr std::size_t kAnchorMax = 8;
constexpr std::size_t kMaxStates = 2'000'000;  // 2 GB of transitions at most
constexpr std::size_t kInterleaveMin = 4096;   // below this one stream is as fast
constexpr std::size_t kStreams = 8;

// The fixed-byte window of a pattern that goes into the automaton: within the longest runs of fixed
// bytes, the window of up to kAnchorMax bytes with the most distinct byte values.
void ChooseAnchor(const PatternSig& p, std::size_t& offset, std::size_t& length)
{
    std::size_t bestScore = 0;
    offset = 0;
    length = 0;
    std::size_t i = 0;
    while (i < p.mask.size()) {
        if (!p.mask[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < p.mask.size() && p.mask[j]) ++j;
        const std::size_t run = j - i;
        const std::size_t win = std::min(run, kAnchorMax);
        for (std::size_t s = i; s + win <= j; ++s) {
            bool seen[256] = {};
            std::size_t distinct = 0;
            for (std::size_t k = s; k < s + win; ++k)
                if (!seen[p.bytes[k]]) {
                    seen[p.bytes[k]] = true;
                    ++distinct;
                }
            const std::size_t score = win * 16 + distinct;
            if (score > bestScore) {
                bestScore = score;
                offset = s;
                length = win;
            }
        }
        i = j;
    }
}

int ClassVerdict(SigClass cls) { return cls == SigClass::Suspected ? 1 : 2; }

}  // namespace

void Finding::Offer(SigClass cls, const std::string* sigName, bool suspectedEnabled, uint64_t start,
                    uint64_t length, bool hash)
{
    const int v = ClassVerdict(cls);
    if (v == 1 && !suspectedEnabled) return;
    if (v <= verdict) return;
    verdict = v;
    canDisinfect = cls == SigClass::Disinfectable;
    name = sigName;
    matchStart = start;
    matchLength = length;
    fromHash = hash;
}

SignatureSet::SignatureSet(const std::vector<const SignatureList*>& lists)
{
    std::vector<const PatternSig*> patterns;
    for (const SignatureList* l : lists) {
        for (const HashSig& h : l->hashes) {
            hashSizes_.insert(h.size);
            hashes_[h.digest].push_back(h);
            ++hashCount_;
        }
        for (const PatternSig& p : l->patterns) patterns.push_back(&p);
    }
    Build(patterns);
}

const HashSig* SignatureSet::FindHash(const Digest& digest, uint64_t size) const
{
    const auto it = hashes_.find(digest);
    if (it == hashes_.end()) return nullptr;
    const HashSig* best = nullptr;
    for (const HashSig& h : it->second)
        if (h.size == size && (!best || ClassVerdict(h.cls) > ClassVerdict(best->cls))) best = &h;
    return best;
}

void SignatureSet::Build(const std::vector<const PatternSig*>& patterns)
{
    // Trie of the anchors.
    std::vector<int32_t> go(256, -1);
    std::vector<std::vector<uint32_t>> own(1);
    for (const PatternSig* p : patterns) {
        std::size_t aOff = 0, aLen = 0;
        ChooseAnchor(*p, aOff, aLen);
        if (aLen == 0) throw BasesError("pattern without fixed bytes: " + p->name);
        Compiled c;
        c.dataOffset = static_cast<uint32_t>(bytes_.size());
        c.length = static_cast<uint16_t>(p->bytes.size());
        c.anchorOffset = static_cast<uint16_t>(aOff);
        c.anchorLength = static_cast<uint8_t>(aLen);
        c.offsetKind = p->offsetKind;
        c.cls = p->cls;
        c.offset = p->offset;
        c.name = p->name;
        bytes_.insert(bytes_.end(), p->bytes.begin(), p->bytes.end());
        mask_.insert(mask_.end(), p->mask.begin(), p->mask.end());
        maxPatternLength_ = std::max(maxPatternLength_, p->bytes.size());
        maxAnchorLength_ = std::max(maxAnchorLength_, aLen);

        std::size_t s = 0;
        for (std::size_t k = aOff; k < aOff + aLen; ++k) {
            const uint8_t b = p->bytes[k];
            if (go[s * 256 + b] < 0) {
                if (own.size() >= kMaxStates) throw BasesError("too many pattern states");
                go[s * 256 + b] = static_cast<int32_t>(own.size());
                own.emplace_back();
                go.resize(own.size() * 256, -1);
            }
            s = static_cast<std::size_t>(go[s * 256 + b]);
        }
        own[s].push_back(static_cast<uint32_t>(patterns_.size()));
        patterns_.push_back(std::move(c));
    }

    // Breadth-first: failure links, the complete transition function, and outputs merged along the
    // failure chain.
    const std::size_t n = own.size();
    std::vector<uint32_t> fail(n, 0), order;
    order.reserve(n);
    std::vector<uint32_t> delta(n * 256, 0);
    std::deque<uint32_t> queue;
    for (int b = 0; b < 256; ++b) {
        const int32_t t = go[b];
        if (t >= 0) {
            delta[b] = static_cast<uint32_t>(t);
            fail[t] = 0;
            queue.push_back(static_cast<uint32_t>(t));
        } else {
            delta[b] = 0;
        }
    }
    order.push_back(0);
    while (!queue.empty()) {
        const uint32_t s = queue.front();
        queue.pop_front();
        order.push_back(s);
        const std::vector<uint32_t>& inherited = own[fail[s]];
        own[s].insert(own[s].end(), inherited.begin(), inherited.end());
        for (int b = 0; b < 256; ++b) {
            const int32_t t = go[std::size_t(s) * 256 + b];
            if (t >= 0) {
                fail[t] = delta[std::size_t(fail[s]) * 256 + b];
                delta[std::size_t(s) * 256 + b] = static_cast<uint32_t>(t);
                queue.push_back(static_cast<uint32_t>(t));
            } else {
                delta[std::size_t(s) * 256 + b] = delta[std::size_t(fail[s]) * 256 + b];
            }
        }
    }
    go.clear();
    go.shrink_to_fit();

    // Number the states so that the ones ending an anchor come last; store row offsets.
    std::vector<uint32_t> renum(n);
    uint32_t next = 0;
    for (uint32_t s : order)
        if (own[s].empty()) renum[s] = next++;
    matchThreshold_ = next * 256;
    for (uint32_t s : order)
        if (!own[s].empty()) {
            renum[s] = next++;
            outputStart_.push_back(static_cast<uint32_t>(outputs_.size()));
            outputs_.insert(outputs_.end(), own[s].begin(), own[s].end());
        }
    outputStart_.push_back(static_cast<uint32_t>(outputs_.size()));
    table_.assign(n * 256, 0);
    for (uint32_t s = 0; s < n; ++s)
        for (int b = 0; b < 256; ++b)
            table_[std::size_t(renum[s]) * 256 + b] = renum[delta[std::size_t(s) * 256 + b]] * 256;
    if (n == 1) matchThreshold_ = 256;  // no pattern: no state ever matches
}

void SignatureSet::Report(const uint8_t* buf, uint64_t bufBase, std::size_t bufLen, uint64_t anchorEnd,
                          uint32_t state, uint64_t objectSize, bool suspectedEnabled, Finding& finding) const
{
    const uint32_t idx = (state - matchThreshold_) / 256;
    for (uint32_t k = outputStart_[idx]; k < outputStart_[idx + 1]; ++k) {
        const Compiled& c = patterns_[outputs_[k]];
        const uint64_t lead = uint64_t(c.anchorOffset) + c.anchorLength - 1;
        if (anchorEnd < lead) continue;
        const uint64_t start = anchorEnd - lead;
        if (start < bufBase || start + c.length > bufBase + bufLen) continue;
        if (c.offsetKind == OffsetKind::FromStart && start != c.offset) continue;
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
        if (ok) finding.Offer(c.cls, &c.name, suspectedEnabled, start, c.length, false);
        if (finding.Final()) return;
    }
}

void SignatureSet::Scan(const uint8_t* buf, uint64_t bufBase, std::size_t bufLen, uint64_t from, uint64_t to,
                        uint64_t objectSize, bool suspectedEnabled, Finding& finding) const
{
    if (patterns_.empty() || from >= to || finding.Final()) return;
    const uint32_t* T = table_.data();
    const uint32_t thr = matchThreshold_;
    const std::size_t warm = maxAnchorLength_ - 1;

    // Runs the automaton over [a, b) of the buffer without reporting, to pick up anchors that
    // began before a.
    auto warmUp = [&](std::size_t a, std::size_t b) {
        uint32_t s = 0;
        for (std::size_t i = a; i < b; ++i) s = T[s + buf[i]];
        return s;
    };
    auto single = [&](uint32_t s, std::size_t a, std::size_t b) {
        for (std::size_t i = a; i < b; ++i) {
            s = T[s + buf[i]];
            if (__builtin_expect(s >= thr, 0)) {
                Report(buf, bufBase, bufLen, bufBase + i, s, objectSize, suspectedEnabled, finding);
                if (finding.Final()) return s;
            }
        }
        return s;
    };

    const std::size_t lo = static_cast<std::size_t>(from - bufBase);
    const std::size_t hi = static_cast<std::size_t>(to - bufBase);
    const std::size_t n = hi - lo;
    if (n < kInterleaveMin) {
        single(warmUp(lo >= warm ? lo - warm : 0, lo), lo, hi);
        return;
    }

    // Independent streams over equal parts: the table lookups of one stream do not wait for
    // another's, which hides the memory latency of the transitions.
    constexpr std::size_t K = kStreams;
    const std::size_t q = n / K;
    std::size_t at[K];
    uint32_t st[K];
    const uint8_t* p[K];
    for (std::size_t k = 0; k < K; ++k) {
        at[k] = lo + k * q;
        st[k] = warmUp(at[k] >= warm ? at[k] - warm : 0, at[k]);
        p[k] = buf + at[k];
    }
    for (std::size_t i = 0; i < q; ++i) {
        bool hit = false;
        for (std::size_t k = 0; k < K; ++k) {
            st[k] = T[st[k] + p[k][i]];
            hit |= st[k] >= thr;
        }
        if (__builtin_expect(hit, 0)) {
            for (std::size_t k = 0; k < K; ++k)
                if (st[k] >= thr) {
                    Report(buf, bufBase, bufLen, bufBase + at[k] + i, st[k], objectSize, suspectedEnabled, finding);
                    if (finding.Final()) return;
                }
        }
    }
    single(st[K - 1], at[K - 1] + q, hi);
}

}  // namespace tamrel
