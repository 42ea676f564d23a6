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

#include "bench/corpus/Corpus.h"
#include "ovrcorp/avcore/AvCore.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using namespace benchcorpus;

// Runs clamscan over dir; returns the wall time and fills the files it reported.
double RunClamscan(const std::string& db, const std::string& dir, std::set<std::string>& found, bool& ok)
{
    // Kept beside the database and outside dir, so the scan does not read its own output. Each run
    // overwrites the last one's file, which is parsed before returning.
    const std::string out = db + "/clamscan.out";
    // Only infected files are listed and the summary is off, leaving one line per detection to
    // parse. Heuristic alerts are off so that detections come from the given signatures.
    const std::string cmd = "clamscan --database=" + db + " -r -i --no-summary --heuristic-alerts=no " + dir + " > "
        + out + " 2>" + db + "/clamscan.err";
    const auto t0 = Clock::now();
    const int rc = std::system(cmd.c_str());
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    // clamscan exits with 0 when nothing is found and 1 when something is, so both count as
    // success. Death by a signal, or the shell's 127 for a missing program, gives false.
    ok = WIFEXITED(rc) && (WEXITSTATUS(rc) == 0 || WEXITSTATUS(rc) == 1);
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // The last ": " splits path from signature, so a path holding ": " stays whole: "/c/a:
        // b.bin: Sig FOUND" gives "/c/a: b.bin". The length test keeps size() - 6 from wrapping on
        // short lines.
        const auto pos = line.rfind(": ");
        if (pos != std::string::npos && line.size() > 6 && line.compare(line.size() - 6, 6, " FOUND") == 0)
            found.insert(line.substr(0, pos));
    }
    return secs;
}

// Needs both sets to spell paths the same way. What is found but not extra was planted: found {a,
// b, x} against expected {a, b, c} gives 3 - 1 = 2 detected, 1 missed, 1 unexpected.
void Compare(const char* who, const std::set<std::string>& found, const std::set<std::string>& expected)
{
    std::vector<std::string> missed, extra;
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(), std::back_inserter(missed));
    std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::printf("  %-10s detected %zu of %zu planted, %zu missed, %zu unexpected\n", who, found.size() - extra.size(),
        expected.size(), missed.size(), extra.size());
    // At most three examples of each kind are listed; the counts above cover all of them.
    for (std::size_t i = 0; i < std::min<std::size_t>(3, missed.size()); ++i)
        std::printf("    missed %s\n", missed[i].c_str());
    for (std::size_t i = 0; i < std::min<std::size_t>(3, extra.size()); ++i)
        std::printf("    unexpected %s\n", extra[i].c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    uint64_t sizeMb = 1100;
    std::size_t nHash = 10000, nPattern = 1000;
    bool keep = false, clam = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size-mb" && i + 1 < argc)
            sizeMb = std::stoull(argv[++i]);
        else if (a == "--hashes" && i + 1 < argc)
            nHash = std::stoul(argv[++i]);
        else if (a == "--patterns" && i + 1 < argc)
            nPattern = std::stoul(argv[++i]);
        else if (a == "--keep")
            keep = true;
        else if (a == "--no-clamscan")
            clam = false;
        else {
            std::cerr << "usage: scan_bench [--size-mb N] [--hashes N] [--patterns N] [--keep] [--no-clamscan]\n";
            return 2;
        }
    }
    const std::string work = MakeWorkFolder("kvscan");
    // The engine's first detection leaves a mark in the machine registry: keep it in the temp tree.
    setenv("KORVELAV_ROOT", (work + "/root").c_str(), 1);
    int rc = 0;
    try {
        // The generator starts from a constant, not from the time. Signatures are made first
        // because the corpus is built from them.
        Rng rng {20261231};
        std::printf("generating %zu hash and %zu pattern signatures, %llu MB corpus in %s\n", nHash, nPattern,
            static_cast<unsigned long long>(sizeMb), work.c_str());
        const Signatures sigs = MakeSignatures(rng, nHash, nPattern);
        const std::string corpusDir = work + "/corpus";
        // The shift turns megabytes into bytes in 64 bits: 1100 becomes 1153433600.
        const Corpus corpus = MakeCorpus(rng, corpusDir, sizeMb << 20, sigs);
        std::printf("corpus: %zu files, %.1f MB, %zu planted threats\n", corpus.files.size(), corpus.bytes / 1048576.0,
            corpus.infected.size());

        const std::string bases = work + "/bases";
        // Must come before the core is built on this folder. The same signatures later fill the
        // clamscan database, which keeps the two comparable.
        MakeBasesFolder(bases, sigs, TAMREL_MODULE_PATH);

        // Ours: one scanner, one thread, every file of the corpus.
        const auto l0 = Clock::now();
        AvCore::CAvCore core(bases, 0, true);
        auto scanner = core.CreateScanner(AvCore::kEngineMaskAll, AvCore::kAllScanOptions);
        if (!scanner)
            throw std::runtime_error("no scanner");
        // Covers building both the core and the scanner, and is kept out of the scan time below.
        const double loadSecs = std::chrono::duration<double>(Clock::now() - l0).count();
        std::set<std::string> ours;
        const auto t0 = Clock::now();
        // A false return from ScanFile is what counts as a detection; the details in t are not
        // used.
        for (const std::string& f : corpus.files) {
            AvCore::Threat t;
            if (!scanner->ScanFile(f, &t))
                ours.insert(f);
        }
        const double ourSecs = std::chrono::duration<double>(Clock::now() - t0).count();
        const double mb = corpus.bytes / 1048576.0;
        std::printf("\nengine (1 thread): %.2f s, %.0f files/s, %.1f MB/s (bases load %.2f s)\n", ourSecs,
            corpus.files.size() / ourSecs, mb / ourSecs, loadSecs);

        if (clam) {
            const std::string db = work + "/clamdb";
            WriteClamDatabase(sigs, db);
            // Scanning an empty folder costs clamscan just its start and database load, which is
            // then subtracted from the real run.
            fs::create_directories(work + "/empty");
            std::set<std::string> none, theirs;
            bool ok1 = false, ok2 = false;
            const double startSecs = RunClamscan(db, work + "/empty", none, ok1);
            const double clamSecs = RunClamscan(db, corpusDir, theirs, ok2);
            if (!ok1 || !ok2)
                std::printf("clamscan reported an error; see %s/clamscan.err\n", db.c_str());
            // The floor of 1 ms keeps timing noise from giving a zero or negative divisor. With 12
            // s in total and 9.5 s of loading, 2.5 s count as scanning, so 500 MB give 200 MB/s
            // instead of 41.7.
            const double scanSecs = std::max(1e-3, clamSecs - startSecs);
            std::printf("clamscan:          %.2f s, %.0f files/s, %.1f MB/s (%.2f s of it loading; without it "
                        "%.1f MB/s)\n",
                clamSecs, corpus.files.size() / clamSecs, mb / clamSecs, startSecs, mb / scanSecs);
            // Above 1 the engine is faster: 40 s against 10 s prints 4.0x. The engine's time
            // leaves out its bases load in both ratios.
            std::printf("\nratio (engine / clamscan): %.1fx overall, %.1fx scanning only\n", clamSecs / ourSecs,
                scanSecs / ourSecs);
            std::printf("\ndetections:\n");
            Compare("engine", ours, corpus.infected);
            Compare("clamscan", theirs, corpus.infected);
            // Compares the sets of paths only, not the threat names, and a planted file that both
            // miss still counts as agreement.
            std::printf("  the two agree on %s\n", ours == theirs ? "every file" : "NOT every file");
        } else {
            std::printf("\ndetections:\n");
            Compare("engine", ours, corpus.infected);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scan_bench: %s\n", e.what());
        rc = 1;
    }
    // Reached after an exception as well, since the catch block only sets rc, so a failed run is
    // cleaned up unless --keep was given.
    if (!keep) {
        std::error_code ec;
        fs::remove_all(work, ec);
    } else {
        std::printf("kept %s\n", work.c_str());
    }
    return rc;
}
