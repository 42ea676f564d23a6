// Throughput of one scanner thread over a generated corpus, side by side with Debian's clamscan
// given the same signatures in its own hash (.hsb) and body-signature (.ndb) formats.
//
//   scan_bench [--size-mb N] [--hashes N] [--patterns N] [--keep] [--no-clamscan]
//
// The corpus (mixed sizes, some zip archives, a few planted threats) is generated in a temporary
// folder at run time and removed afterwards.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <zip.h>

#include "engine/bases.h"
#include "ovrcorp/avcore/AvCore.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Rng {
    uint64_t s;
    uint64_t Next()
    {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t Range(uint64_t lo, uint64_t hi) { return lo + Next() % (hi - lo + 1); }
    void Fill(std::string& out, std::size_t n)
    {
        out.resize(n);
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const uint64_t v = Next();
            std::memcpy(&out[i], &v, 8);
        }
        for (; i < n; ++i) out[i] = static_cast<char>(Next());
    }
};

// Text-like content: words from a small vocabulary, so it compresses and repeats like real files.
void FillText(Rng& rng, std::string& out, std::size_t n)
{
    static const char* words[] = {"the ", "system ", "file ", "value ", "return ", "int ", "struct ", "{\n",
                                  "}\n", "config=", "true\n", "<div>", "</div>\n", "0x1f, ", "path/to/", "data "};
    out.clear();
    out.reserve(n);
    while (out.size() < n) out += words[rng.Next() % 16];
    out.resize(n);
}

std::string Sha256Hex(const std::string& data)
{
    tamrel::Digest d{};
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
    if (!out) throw std::runtime_error("cannot write " + path);
}

struct Pattern {
    std::string bytes;  // wildcard positions hold any byte
    std::vector<bool> wild;
    int offsetKind;     // 0 any, 1 from start, 2 from end
    uint64_t offset;
    std::string name;
    std::string Hex() const
    {
        static const char* d = "0123456789abcdef";
        std::string s;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (wild[i]) {
                s += "??";
            } else {
                s.push_back(d[static_cast<unsigned char>(bytes[i]) >> 4]);
                s.push_back(d[static_cast<unsigned char>(bytes[i]) & 15]);
            }
        }
        return s;
    }
};

struct Corpus {
    std::vector<std::string> files;
    std::set<std::string> infected;  // what both scanners should report
    uint64_t bytes = 0;
};

struct Signatures {
    std::vector<std::pair<std::string, uint64_t>> hashes;  // hex digest, size
    std::vector<std::string> hashNames;
    std::vector<Pattern> patterns;
    std::vector<std::string> blobs;  // contents whose hashes are signed
};

Signatures MakeSignatures(Rng& rng, std::size_t nHash, std::size_t nPattern)
{
    Signatures s;
    // Real blobs, some of which are planted in the corpus; the rest of the hashes are random.
    for (int i = 0; i < 200; ++i) {
        std::string b;
        rng.Fill(b, rng.Range(2000, 200000));
        s.hashes.push_back({Sha256Hex(b), b.size()});
        s.hashNames.push_back("Bench.Hash.Real" + std::to_string(i));
        s.blobs.push_back(std::move(b));
    }
    while (s.hashes.size() < nHash) {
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
        for (int w = 0; w < nWild; ++w) p.wild[rng.Range(8, p.bytes.size() - 1)] = true;
        for (std::size_t k = 0; k < p.bytes.size(); ++k)
            if (p.wild[k]) p.bytes[k] = 0;
        const uint64_t kind = rng.Range(0, 19);
        p.offsetKind = kind == 0 ? 1 : kind == 1 ? 2 : 0;
        p.offset = p.offsetKind == 1 ? rng.Range(0, 512) : p.offsetKind == 2 ? p.bytes.size() + rng.Range(0, 256) : 0;
        p.name = "Bench.Pattern." + std::to_string(i);
        s.patterns.push_back(std::move(p));
    }
    return s;
}

// Puts a pattern into data where its offset rule wants it; wildcards get random bytes.
bool Plant(Rng& rng, const Pattern& p, std::string& data)
{
    if (data.size() < p.bytes.size() + p.offset + 1024) return false;
    uint64_t at = 0;
    if (p.offsetKind == 1) at = p.offset;
    else if (p.offsetKind == 2) at = data.size() - p.offset;
    else at = rng.Range(0, data.size() - p.bytes.size());
    for (std::size_t k = 0; k < p.bytes.size(); ++k)
        data[at + k] = p.wild[k] ? static_cast<char>(rng.Next()) : p.bytes[k];
    return true;
}

void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf) throw std::runtime_error("zipOpen failed");
    for (const auto& [name, data] : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0);
        zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
}

Corpus MakeCorpus(Rng& rng, const std::string& dir, uint64_t targetBytes, const Signatures& sigs)
{
    Corpus c;
    std::string data;
    std::size_t n = 0;
    auto content = [&](std::size_t size) {
        if (rng.Next() % 2) rng.Fill(data, size);
        else FillText(rng, data, size);
    };
    auto maybeInfect = [&](std::string& d) {
        if (rng.Next() % 100 != 0) return false;
        return Plant(rng, sigs.patterns[rng.Next() % sigs.patterns.size()], d);
    };
    while (c.bytes < targetBytes) {
        const std::string sub = dir + "/d" + std::to_string(n / 500);
        if (n % 500 == 0) fs::create_directories(sub);
        const std::string path = sub + "/f" + std::to_string(n++);
        const uint64_t kind = rng.Next() % 1000;
        bool infected = false;
        if (kind < 10) {  // a zip of several entries
            std::vector<std::pair<std::string, std::string>> entries;
            const int m = static_cast<int>(rng.Range(3, 12));
            for (int e = 0; e < m; ++e) {
                content(rng.Range(1000, 200000));
                infected |= maybeInfect(data);
                entries.push_back({"entry" + std::to_string(e) + ".bin", data});
            }
            if (rng.Next() % 8 == 0) {
                entries.push_back({"payload.bin", sigs.blobs[rng.Next() % sigs.blobs.size()]});
                infected = true;
            }
            MakeZip(path + ".zip", entries);
            c.files.push_back(path + ".zip");
            if (infected) c.infected.insert(path + ".zip");
            c.bytes += fs::file_size(path + ".zip");
            continue;
        }
        if (kind < 14) {  // a signed blob as it is
            data = sigs.blobs[rng.Next() % sigs.blobs.size()];
            infected = true;
        } else if (kind < 17) {
            content(rng.Range(16u << 20, 48u << 20));  // large
        } else if (kind < 117) {
            content(rng.Range(256u << 10, 4u << 20));  // medium
        } else {
            content(rng.Range(512, 64u << 10));  // small
        }
        infected |= maybeInfect(data);
        Write(path, data);
        c.files.push_back(path);
        if (infected) c.infected.insert(path);
        c.bytes += data.size();
    }
    return c;
}

std::string SignatureListText(const Signatures& s)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < s.hashes.size(); ++i)
        out << "hash " << s.hashes[i].first << ' ' << s.hashes[i].second << " detected " << s.hashNames[i] << '\n';
    for (const Pattern& p : s.patterns) {
        out << "pattern detected ";
        if (p.offsetKind == 0) out << '*';
        else if (p.offsetKind == 1) out << p.offset;
        else out << "EOF-" << p.offset;
        out << ' ' << p.Hex() << ' ' << p.name << '\n';
    }
    return out.str();
}

void WriteClamDatabase(const Signatures& s, const std::string& dir)
{
    fs::create_directories(dir);
    std::ofstream hsb(dir + "/bench.hsb"), ndb(dir + "/bench.ndb");
    for (std::size_t i = 0; i < s.hashes.size(); ++i)
        hsb << s.hashes[i].first << ':' << s.hashes[i].second << ':' << s.hashNames[i] << '\n';
    for (const Pattern& p : s.patterns) {
        ndb << p.name << ":0:";
        if (p.offsetKind == 0) ndb << '*';
        else if (p.offsetKind == 1) ndb << p.offset;
        else ndb << "EOF-" << p.offset;
        ndb << ':' << p.Hex() << '\n';
    }
}

// Runs clamscan over dir; returns the wall time and fills the files it reported.
double RunClamscan(const std::string& db, const std::string& dir, std::set<std::string>& found, bool& ok)
{
    const std::string out = db + "/clamscan.out";
    const std::string cmd = "clamscan --database=" + db + " -r -i --no-summary --heuristic-alerts=no " + dir + " > " +
                            out + " 2>" + db + "/clamscan.err";
    const auto t0 = Clock::now();
    const int rc = std::system(cmd.c_str());
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    ok = WIFEXITED(rc) && (WEXITSTATUS(rc) == 0 || WEXITSTATUS(rc) == 1);
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const auto pos = line.rfind(": ");
        if (pos != std::string::npos && line.size() > 6 && line.compare(line.size() - 6, 6, " FOUND") == 0)
            found.insert(line.substr(0, pos));
    }
    return secs;
}

void Compare(const char* who, const std::set<std::string>& found, const std::set<std::string>& expected)
{
    std::vector<std::string> missed, extra;
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(), std::back_inserter(missed));
    std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::printf("  %-10s detected %zu of %zu planted, %zu missed, %zu unexpected\n", who, found.size() - extra.size(),
                expected.size(), missed.size(), extra.size());
    for (std::size_t i = 0; i < std::min<std::size_t>(3, missed.size()); ++i) std::printf("    missed %s\n", missed[i].c_str());
    for (std::size_t i = 0; i < std::min<std::size_t>(3, extra.size()); ++i) std::printf("    unexpected %s\n", extra[i].c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    uint64_t sizeMb = 1100;
    std::size_t nHash = 10000, nPattern = 1000;
    bool keep = false, clam = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size-mb" && i + 1 < argc) sizeMb = std::stoull(argv[++i]);
        else if (a == "--hashes" && i + 1 < argc) nHash = std::stoul(argv[++i]);
        else if (a == "--patterns" && i + 1 < argc) nPattern = std::stoul(argv[++i]);
        else if (a == "--keep") keep = true;
        else if (a == "--no-clamscan") clam = false;
        else {
            std::cerr << "usage: scan_bench [--size-mb N] [--hashes N] [--patterns N] [--keep] [--no-clamscan]\n";
            return 2;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvscanXXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string work = tmpl;
    chmod(work.c_str(), 0755);
    // The engine's first detection leaves a mark in the machine registry: keep it in the temp tree.
    setenv("KORVELAV_ROOT", (work + "/root").c_str(), 1);
    int rc = 0;
    try {
        Rng rng{20261231};
        std::printf("generating %zu hash and %zu pattern signatures, %llu MB corpus in %s\n", nHash, nPattern,
                    static_cast<unsigned long long>(sizeMb), work.c_str());
        const Signatures sigs = MakeSignatures(rng, nHash, nPattern);
        const std::string corpusDir = work + "/corpus";
        const Corpus corpus = MakeCorpus(rng, corpusDir, sizeMb << 20, sigs);
        std::printf("corpus: %zu files, %.1f MB, %zu planted threats\n", corpus.files.size(), corpus.bytes / 1048576.0,
                    corpus.infected.size());

        const std::string bases = work + "/bases";
        fs::create_directories(bases);
        fs::permissions(bases, fs::perms(0755));  // modules load only from folders others cannot write
        tamrel::BasesFile main;
        main.sigs = tamrel::ParseSignatureList(SignatureListText(sigs));
        tamrel::WriteBasesFile(bases + "/main.kvb", main);
        fs::copy_file(TAMREL_MODULE_PATH, bases + "/Tamrel.DLL");
        chmod((bases + "/Tamrel.DLL").c_str(), 0755);

        // Ours: one scanner, one thread, every file of the corpus.
        const auto l0 = Clock::now();
        AvCore::CAvCore core(bases, 0, true);
        auto scanner = core.CreateScanner(AvCore::kEngineMaskAll, AvCore::kAllScanOptions);
        if (!scanner) throw std::runtime_error("no scanner");
        const double loadSecs = std::chrono::duration<double>(Clock::now() - l0).count();
        std::set<std::string> ours;
        const auto t0 = Clock::now();
        for (const std::string& f : corpus.files) {
            AvCore::Threat t;
            if (!scanner->ScanFile(f, &t)) ours.insert(f);
        }
        const double ourSecs = std::chrono::duration<double>(Clock::now() - t0).count();
        const double mb = corpus.bytes / 1048576.0;
        std::printf("\nengine (1 thread): %.2f s, %.0f files/s, %.1f MB/s (bases load %.2f s)\n", ourSecs,
                    corpus.files.size() / ourSecs, mb / ourSecs, loadSecs);

        if (clam) {
            const std::string db = work + "/clamdb";
            WriteClamDatabase(sigs, db);
            fs::create_directories(work + "/empty");
            std::set<std::string> none, theirs;
            bool ok1 = false, ok2 = false;
            const double startSecs = RunClamscan(db, work + "/empty", none, ok1);
            const double clamSecs = RunClamscan(db, corpusDir, theirs, ok2);
            if (!ok1 || !ok2) std::printf("clamscan reported an error; see %s/clamscan.err\n", db.c_str());
            const double scanSecs = std::max(1e-3, clamSecs - startSecs);
            std::printf("clamscan:          %.2f s, %.0f files/s, %.1f MB/s (%.2f s of it loading; without it "
                        "%.1f MB/s)\n",
                        clamSecs, corpus.files.size() / clamSecs, mb / clamSecs, startSecs, mb / scanSecs);
            std::printf("\nratio (engine / clamscan): %.1fx overall, %.1fx scanning only\n", clamSecs / ourSecs,
                        scanSecs / ourSecs);
            std::printf("\ndetections:\n");
            Compare("engine", ours, corpus.infected);
            Compare("clamscan", theirs, corpus.infected);
            std::printf("  the two agree on %s\n", ours == theirs ? "every file" : "NOT every file");
        } else {
            std::printf("\ndetections:\n");
            Compare("engine", ours, corpus.infected);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scan_bench: %s\n", e.what());
        rc = 1;
    }
    if (!keep) {
        std::error_code ec;
        fs::remove_all(work, ec);
    } else {
        std::printf("kept %s\n", work.c_str());
    }
    return rc;
}
