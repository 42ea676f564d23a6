/*
 * Generates repeatable signature sets and file trees for scanner benchmarks, drawing everything
 * from a small seeded generator. A signature set comes first, because the corpus builders copy its
 * blobs and plant its patterns into the files they write, noting each affected path in the
 * infected set. The same set is then written out as the engine's bases or as clamscan databases,
 * so different scanners can be compared on equal terms. The generator's state moves on with each
 * draw, so adding, removing or reordering draws changes what follows for the same seed.
 */
#include "bench/corpus/Corpus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <openssl/evp.h>
#include <zip.h>

#include "engine/bases.h"

namespace fs = std::filesystem;

namespace benchcorpus {

// The SplitMix64 generator: the state moves by a fixed odd step and a copy of it is scrambled for
// the result. Any seed works, including 0, and the state repeats only after 2^64 calls.
uint64_t Rng::Next()
{
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Takes eight bytes from each draw, then one draw for each leftover byte: 13 bytes use one draw
// for the first eight and five more for the rest. Changing this shifts every later value of the
// generator.
void Rng::Fill(std::string& out, std::size_t n)
{
    out.resize(n);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t v = Next();
        std::memcpy(&out[i], &v, 8);
    }
    for (; i < n; ++i)
        out[i] = static_cast<char>(Next());
}

std::string Pattern::Hex() const
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (wild[i]) {
            s += "??";
        } else {
            // The cast matters where char is signed: without it, bytes from 0x80 up would give a
            // negative table index.
            s.push_back(d[static_cast<unsigned char>(bytes[i]) >> 4]);
            s.push_back(d[static_cast<unsigned char>(bytes[i]) & 15]);
        }
    }
    return s;
}

namespace {
// Text-like content: words from a small vocabulary, so it compresses and repeats like real files.
void FillText(Rng& rng, std::string& out, std::size_t n)
{
    // The table must keep 16 entries to match the modulo below.
    static const char* words[] = {"the ", "system ", "file ", "value ", "return ", "int ", "struct ", "{\n", "}\n",
        "config=", "true\n", "<div>", "</div>\n", "0x1f, ", "path/to/", "data "};
    out.clear();
    out.reserve(n);
    while (out.size() < n)
        out += words[rng.Next() % 16];
    // The last word may run past n, so the surplus is cut off and the size is exact.
    out.resize(n);
}

std::string Sha256Hex(const std::string& data)
{
    tamrel::Digest d {};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_sha256(), nullptr);
    return tamrel::DigestHex(d);
}

std::string Hex(const std::string& b)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s.push_back(d[c >> 4]);
        s.push_back(d[c & 15]);
    }
    return s;
}

void Write(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // A failed open and a failed write both leave the stream in a failed state, so one test covers
    // them.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Puts a pattern into data where its offset rule wants it; wildcards get random bytes.
bool Plant(Rng& rng, const Pattern& p, std::string& data)
{
    // Too little data is refused and left unchanged, and the caller then must not count it as
    // infected. The check also keeps the subtractions below from wrapping. A 12-byte pattern with
    // offset 256 needs at least 1292 bytes.
    if (data.size() < p.bytes.size() + p.offset + 1024)
        return false;
    // An offset from the end counts back to the pattern's first byte: in 5000 bytes, offset 60
    // puts a 40-byte pattern at 4940 to 4979. This relies on such offsets being no smaller than
    // the pattern, as both signature makers ensure.
    uint64_t at = 0;
    if (p.offsetKind == 1)
        at = p.offset;
    else if (p.offsetKind == 2)
        at = data.size() - p.offset;
    else
        at = rng.Range(0, data.size() - p.bytes.size());
    // Overwrites in place, so the data keeps its size.
    for (std::size_t k = 0; k < p.bytes.size(); ++k)
        data[at + k] = p.wild[k] ? static_cast<char>(rng.Next()) : p.bytes[k];
    return true;
}

// Writes the entries at deflate level 1, the fastest. Zip64 is off for them, so an entry must stay
// below 4 GiB; the callers' entries are at most 200000 bytes.
void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        throw std::runtime_error("zipOpen failed");
    for (const auto& [name, data] : entries) {
        zip_fileinfo info {};
        zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0);
        zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
}

}  // namespace

// Builds hashes, patterns and the blobs behind the first hashes. The 200 blobs are made whatever
// nHash says, so a smaller nHash still yields 200 hashes. Entry i of hashes and hashNames belong
// together, and blobs line up with the first 200.
Signatures MakeSignatures(Rng& rng, std::size_t nHash, std::size_t nPattern)
{
    Signatures s;
    // Real blobs, some of which are planted in the corpus; the rest of the hashes are random.
    for (int i = 0; i < 200; ++i) {
        std::string b;
        rng.Fill(b, rng.Range(2000, 200000));
        s.hashes.push_back({Sha256Hex(b), b.size()});
        s.hashNames.push_back("Bench.Hash.Real" + std::to_string(i));
        // Moved last, because the digest and the size above still need the contents.
        s.blobs.push_back(std::move(b));
    }
    while (s.hashes.size() < nHash) {
        // 32 random bytes have the length of a SHA-256 digest, so these entries add to the set's
        // size without any known content behind them.
        std::string d;
        rng.Fill(d, 32);
        s.hashes.push_back({Hex(d), rng.Range(500, 2000000)});
        s.hashNames.push_back("Bench.Hash." + std::to_string(s.hashes.size()));
    }
    for (std::size_t i = 0; i < nPattern; ++i) {
        Pattern p;
        rng.Fill(p.bytes, rng.Range(12, 40));
        p.wild.assign(p.bytes.size(), false);
        // A few wildcards, never inside the first eight bytes so a fixed run always remains.
        const int nWild = static_cast<int>(rng.Range(0, 3));
        // The same position may be drawn twice, giving fewer wildcards than nWild. The range is
        // valid because a pattern has at least 12 bytes.
        for (int w = 0; w < nWild; ++w)
            p.wild[rng.Range(8, p.bytes.size() - 1)] = true;
        for (std::size_t k = 0; k < p.bytes.size(); ++k)
            if (p.wild[k])
                p.bytes[k] = 0;
        // Of 20 equally likely values, 0 ties the pattern to the start, 1 to the end, and the
        // other 18 leave it free.
        const uint64_t kind = rng.Range(0, 19);
        p.offsetKind = kind == 0 ? 1 : kind == 1 ? 2 : 0;
        // An offset from the end includes the pattern's own length so that it fits: a 20-byte
        // pattern with a draw of 100 gets 120 and stops 100 bytes before the end.
        p.offset = p.offsetKind == 1 ? rng.Range(0, 512) : p.offsetKind == 2 ? p.bytes.size() + rng.Range(0, 256) : 0;
        p.name = "Bench.Pattern." + std::to_string(i);
        s.patterns.push_back(std::move(p));
    }
    return s;
}

namespace {

// What a mixed corpus holds: per mille of files, cumulative (zips, then signed blobs, large and
// medium files; the rest small), the size ranges, and what is planted.
struct Mix {
    // Must not decrease from left to right, since one draw is compared with them in turn and each
    // share is the difference from the one before.
    unsigned zips, blobs, large, medium;
    uint64_t largeLo, largeHi, mediumLo, mediumHi;
    // patterns is used as a divisor and must not be 0, whereas a blobKinds of 0 turns blobs off.
    std::size_t patterns, blobKinds;  // planted from the first so many
    bool eicar;
};

// Adds files until their total reaches targetBytes, so the last one may overshoot. A zip counts
// with its compressed size on disk.
Corpus MakeMixedCorpus(Rng& rng, const std::string& dir, uint64_t targetBytes, const Signatures& sigs, const Mix& mix)
{
    Corpus c;
    std::string data;
    std::size_t n = 0;
    // Refills the shared data buffer, half the time with random bytes and otherwise with text.
    auto content = [&](std::size_t size) {
        if (rng.Next() % 2)
            rng.Fill(data, size);
        else
            FillText(rng, data, size);
    };
    // About one call in a hundred plants a pattern and, if enabled, another one in a hundred
    // writes the EICAR string. The result tells whether something was really written, as Plant may
    // refuse short data.
    auto maybeInfect = [&](std::string& d) {
        const uint64_t r = rng.Next() % 100;
        if (r == 0)
            return Plant(rng, sigs.patterns[rng.Next() % mix.patterns], d);
        if (r == 1 && mix.eicar && d.size() > 2000) {
            const std::string eicar = Eicar();
            // Replaces as many bytes as it inserts, so the size stays the same.
            d.replace(rng.Range(0, d.size() - eicar.size() - 1), eicar.size(), eicar);
            return true;
        }
        return false;
    };
    while (c.bytes < targetBytes) {
        // n also counts zips, so a folder gets 500 files of any kind: file 1234 lands in d2. The
        // folder is created when its first file comes up.
        const std::string sub = dir + "/d" + std::to_string(n / 500);
        if (n % 500 == 0)
            fs::create_directories(sub);
        const std::string path = sub + "/f" + std::to_string(n++);
        const uint64_t kind = rng.Next() % 1000;
        bool infected = false;
        if (kind < mix.zips) {  // a zip of several entries
            std::vector<std::pair<std::string, std::string>> entries;
            const int m = static_cast<int>(rng.Range(3, 12));
            for (int e = 0; e < m; ++e) {
                content(rng.Range(1000, 200000));
                // The |= still calls maybeInfect after an earlier hit, so one infected entry marks
                // the archive and later entries get their own chance.
                infected |= maybeInfect(data);
                entries.push_back({"entry" + std::to_string(e) + ".bin", data});
            }
            if (mix.blobKinds && rng.Next() % 8 == 0) {
                // The blob goes in unaltered, because its signature is a hash of the whole
                // content.
                entries.push_back({"payload.bin", sigs.blobs[rng.Next() % mix.blobKinds]});
                infected = true;
            }
            MakeZip(path + ".zip", entries);
            c.files.push_back(path + ".zip");
            if (infected)
                c.infected.insert(path + ".zip");
            c.bytes += fs::file_size(path + ".zip");
            continue;
        }
        // With blobs turned off, these draws fall through to the large files.
        if (kind < mix.blobs && mix.blobKinds) {  // a signed blob as it is
            data = sigs.blobs[rng.Next() % mix.blobKinds];
            infected = true;
        } else if (kind < mix.large) {
            content(rng.Range(mix.largeLo, mix.largeHi));
        } else if (kind < mix.medium) {
            content(rng.Range(mix.mediumLo, mix.mediumHi));
        } else {
            content(rng.Range(512, 64u << 10));  // small
        }
        // A blob may be planted too. That breaks its hash match, but the bytes written are a
        // threat of their own, so the file still counts as infected.
        infected |= maybeInfect(data);
        Write(path, data);
        c.files.push_back(path);
        if (infected)
            c.infected.insert(path);
        c.bytes += data.size();
    }
    return c;
}

}  // namespace

// Two arrays joined at run time: neither this source nor a program built from it holds the test
// string whole, so that no scanner on the machine reports (or removes) the benchmarks themselves.
const char kEicarHead[] = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$";
const char kEicarTail[] = "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

std::string Eicar()
{
    std::string s(kEicarHead);
    s += kEicarTail;
    return s;
}

Corpus MakeCorpus(Rng& rng, const std::string& dir, uint64_t targetBytes, const Signatures& sigs)
{
    // The shares come to 1% zips, 0.4% blobs, 0.3% large and 10% medium files, with the remaining
    // 88.3% small. Patterns and blobs are taken from the whole set.
    return MakeMixedCorpus(rng, dir, targetBytes, sigs,
        Mix {10, 14, 17, 117, 16u << 20, 48u << 20, 256u << 10, 4u << 20, sigs.patterns.size(), sigs.blobs.size(),
            false});
}

// Writes one line per signature. A pattern's place is * for anywhere, a plain number from the
// start, or a form like EOF-120 from the end.
std::string SignatureListText(const Signatures& s)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < s.hashes.size(); ++i)
        out << "hash " << s.hashes[i].first << ' ' << s.hashes[i].second << " detected " << s.hashNames[i] << '\n';
    for (const Pattern& p : s.patterns) {
        out << "pattern detected ";
        if (p.offsetKind == 0)
            out << '*';
        else if (p.offsetKind == 1)
            out << p.offset;
        else
            out << "EOF-" << p.offset;
        out << ' ' << p.Hex() << ' ' << p.name << '\n';
    }
    return out.str();
}

void MakeBasesFolder(const std::string& folder, const Signatures& sigs, const std::string& modulePath)
{
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));  // modules load only from folders others cannot write
    tamrel::BasesFile main;
    // Goes through the text form and the engine's own parser, so the bases hold what
    // SignatureListText describes.
    main.sigs = tamrel::ParseSignatureList(SignatureListText(sigs));
    tamrel::WriteBasesFile(folder + "/main.kvb", main);
    fs::copy_file(modulePath, folder + "/Tamrel.DLL", fs::copy_options::overwrite_existing);
    // The copy takes over the source file's permissions, so the mode is set afterwards.
    chmod((folder + "/Tamrel.DLL").c_str(), 0755);
}

// Hash lines read digest:size:name. Pattern lines read name:target:offset:hex, where target 0
// means any file type.
void WriteClamDatabase(const Signatures& s, const std::string& dir)
{
    fs::create_directories(dir);
    std::ofstream hsb(dir + "/bench.hsb"), ndb(dir + "/bench.ndb");
    for (std::size_t i = 0; i < s.hashes.size(); ++i)
        hsb << s.hashes[i].first << ':' << s.hashes[i].second << ':' << s.hashNames[i] << '\n';
    for (const Pattern& p : s.patterns) {
        ndb << p.name << ":0:";
        if (p.offsetKind == 0)
            ndb << '*';
        else if (p.offsetKind == 1)
            ndb << p.offset;
        else
            ndb << "EOF-" << p.offset;
        ndb << ':' << p.Hex() << '\n';
    }
    // A stream stays failed after its first error, so this one test covers opening both files and
    // the writes so far.
    if (!hsb || !ndb)
        throw std::runtime_error("cannot write the clamscan database in " + dir);
}

Signatures MakeScaleSignatures(uint64_t seed, std::size_t nHash, std::size_t nPattern)
{
    Signatures s;
    const std::size_t realBlobs = std::min<std::size_t>(nHash, 200);
    for (std::size_t i = 0; i < nHash; ++i) {
        // Seeding from the index makes signature i independent of how many are asked for. The two
        // base constants keep hash seeds and pattern seeds apart for indexes below 2^36.
        Rng rng {seed ^ (0x1000000000ull + i)};
        if (i < realBlobs) {  // contents that exist and may be planted
            std::string b;
            rng.Fill(b, rng.Range(2000, 200000));
            s.hashes.push_back({Sha256Hex(b), b.size()});
            s.blobs.push_back(std::move(b));
        } else {
            std::string d;
            rng.Fill(d, 32);
            s.hashes.push_back({Hex(d), rng.Range(500, 2000000)});
        }
        s.hashNames.push_back("Scale.Hash." + std::to_string(i));
    }
    // Leaves the last place for the EICAR pattern: asking for 5 gives 4 random ones plus it.
    // Written as i + 1 so that a count of 0 does not wrap.
    for (std::size_t i = 0; i + 1 < nPattern; ++i) {
        Rng rng {seed ^ (0x2000000000ull + i)};
        Pattern p;
        rng.Fill(p.bytes, rng.Range(12, 40));
        p.wild.assign(p.bytes.size(), false);
        // Up to three wildcards, never inside the first eight bytes so a fixed run always remains.
        const int nWild = static_cast<int>(rng.Range(0, 3));
        for (int w = 0; w < nWild; ++w)
            p.wild[rng.Range(8, p.bytes.size() - 1)] = true;
        for (std::size_t k = 0; k < p.bytes.size(); ++k)
            if (p.wild[k])
                p.bytes[k] = 0;
        const uint64_t kind = rng.Range(0, 19);  // one in ten tied to an offset
        p.offsetKind = kind == 0 ? 1 : kind == 1 ? 2 : 0;
        p.offset = p.offsetKind == 1 ? rng.Range(0, 512) : p.offsetKind == 2 ? p.bytes.size() + rng.Range(0, 256) : 0;
        p.name = "Scale.Pattern." + std::to_string(i);
        s.patterns.push_back(std::move(p));
    }
    if (nPattern) {
        Pattern e;
        e.bytes = Eicar();
        e.wild.assign(e.bytes.size(), false);
        e.offsetKind = 0;
        e.offset = 0;
        e.name = "Scale.Eicar";
        s.patterns.push_back(std::move(e));
    }
    return s;
}

// The shares are 2% zips, 0.5% blobs, 0.5% large, 62% medium and 35% small. The pattern limit
// stops before the last one, EICAR, which is planted separately. The set needs at least two
// patterns, and plantFrom must be at least 1.
Corpus MakeScaleCorpus(
    Rng& rng, const std::string& dir, uint64_t targetBytes, const Signatures& sigs, std::size_t plantFrom)
{
    // Mostly 64 KiB to 1 MiB, some of 8 to 24 MiB, many small.
    return MakeMixedCorpus(rng, dir, targetBytes, sigs,
        Mix {20, 25, 30, 650, 8u << 20, 24u << 20, 64u << 10, 1u << 20, std::min(plantFrom, sigs.patterns.size() - 1),
            std::min(plantFrom, sigs.blobs.size()), true});
}

Corpus MakeSmallCorpus(
    Rng& rng, const std::string& dir, std::size_t count, const Signatures& sigs, std::size_t plantFrom)
{
    Corpus c;
    std::string data;
    // Leaves out the closing EICAR pattern, so at least two patterns are needed here too.
    const std::size_t nPat = std::min(plantFrom, sigs.patterns.size() - 1);
    for (std::size_t n = 0; n < count; ++n) {
        const std::string sub = dir + "/s" + std::to_string(n / 1000);
        if (n % 1000 == 0)
            fs::create_directories(sub);
        const std::string path = sub + "/f" + std::to_string(n);
        const std::size_t size = rng.Range(1024, 4096);
        if (rng.Next() % 2)
            rng.Fill(data, size);
        else
            FillText(rng, data, size);
        // A file too short for the chosen pattern stays unmarked: 1100 bytes cannot take a 40-byte
        // pattern at offset 512, which needs 1576. The real share is therefore a little below one
        // in a hundred.
        const bool infected = rng.Next() % 100 == 0 && Plant(rng, sigs.patterns[rng.Next() % nPat], data);
        Write(path, data);
        c.files.push_back(path);
        if (infected)
            c.infected.insert(path);
        c.bytes += data.size();
    }
    return c;
}

std::string MakeWorkFolder(const char* prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in this string, which then holds the real path. An
    // empty TMPDIR is treated like an unset one.
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    // mkdtemp creates the folder for its owner alone; this lets other accounts read and enter it.
    chmod(tmpl.c_str(), 0755);
    return tmpl;
}

}  // namespace benchcorpus
