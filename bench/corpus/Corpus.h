#pragma once

// A generated scanning corpus and signature set shared by the benchmarks: mixed file sizes,
// text-like and random content, some zip archives, and threats planted from the signatures so
// that every scanner can be checked against the same expected detections.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace benchcorpus {

struct Rng {
    uint64_t s;
    uint64_t Next();
    uint64_t Range(uint64_t lo, uint64_t hi) { return lo + Next() % (hi - lo + 1); }
    void Fill(std::string& out, std::size_t n);
};

struct Pattern {
    std::string bytes;  // wildcard positions hold any byte
    std::vector<bool> wild;
    int offsetKind;  // 0 any, 1 from start, 2 from end
    uint64_t offset;
    std::string name;
    std::string Hex() const;
};

struct Corpus {
    std::vector<std::string> files;
    std::set<std::string> infected;  // what every scanner should report
    uint64_t bytes = 0;
};

struct Signatures {
    std::vector<std::pair<std::string, uint64_t>> hashes;  // hex digest, size
    std::vector<std::string> hashNames;
    std::vector<Pattern> patterns;
    std::vector<std::string> blobs;  // contents whose hashes are signed
};

Signatures MakeSignatures(Rng& rng, std::size_t nHash, std::size_t nPattern);
// Files under dir until they hold targetBytes; folders of 500 files each.
Corpus MakeCorpus(Rng& rng, const std::string& dir, uint64_t targetBytes, const Signatures& sigs);
// The signatures in the engine's signature-list format.
std::string SignatureListText(const Signatures& s);
// A bases folder (main bases and the engine module) that the engine loads.
void MakeBasesFolder(const std::string& folder, const Signatures& sigs, const std::string& modulePath);
// The same signatures in clamscan's hash (.hsb) and body-signature (.ndb) files under dir.
void WriteClamDatabase(const Signatures& s, const std::string& dir);

// Signatures for scaling runs: signature i is the same whatever the count, so corpora planted from
// the first few are detected alike by every set. The last pattern is the EICAR test file.
Signatures MakeScaleSignatures(uint64_t seed, std::size_t nHash, std::size_t nPattern);
// Mixed sizes (mostly 64 KiB to 4 MiB, a few large, many small), zips, EICAR, blobs and patterns
// planted from the first plantFrom signatures of each kind.
Corpus MakeScaleCorpus(
    Rng& rng, const std::string& dir, uint64_t targetBytes, const Signatures& sigs, std::size_t plantFrom);
// count files of 1 to 4 KiB, one in a hundred with a planted pattern.
Corpus MakeSmallCorpus(
    Rng& rng, const std::string& dir, std::size_t count, const Signatures& sigs, std::size_t plantFrom);

// The EICAR test file, put together at run time.
std::string Eicar();

// A fresh folder under $TMPDIR (or /tmp), mode 0755.
std::string MakeWorkFolder(const char* prefix);

}  // namespace benchcorpus
