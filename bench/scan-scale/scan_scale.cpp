// The engine and Debian's clamscan over the same generated files as the signature count grows:
// wall time, MiB/s, peak RSS, bases load time and the files each reports, with a read + memchr
// pass over the same bytes as the limit and a floor pass (every byte read, SHA-256 of each file a
// hash signature's size names) as the least any scanner must do. One thread on each side; each scanner runs in a process
// of its own so that its peak RSS is its own.
//
//   scan_scale [--size-mb N] [--small N] [--counts 1000,10000,100000] [--no-clamscan] [--rounds N] [--keep]
//              [--breakdown]
//
// Each set is built by tools/mkbases from its signature list (its time and peak RSS are printed);
// --breakdown also loads each set in a process of its own and prints where its memory goes.
//
// Signature i is the same in every set and the files are planted from the first thousand, so every
// set must report the same files. A second corpus of small files (1 to 4 KiB) measures the cost
// per file.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "bench/corpus/Corpus.h"
#include "engine/bases.h"
#include "engine/matcher.h"
#include "ovrcorp/avcore/AvCore.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace benchcorpus;

namespace {

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Run {
    double wall = 0, load = 0, scan = 0;
    std::vector<double> ratios;  // scan MiB/s over read + memchr MiB/s, round by round
    std::vector<double> floorRatios;  // the same for the floor pass
    long peakKiB = 0;
    bool ok = false;
    std::set<std::string> found;
};

// The launcher side: runs argv[0..] as a child of this small, freshly started process and writes
// the child's peak RSS (KiB) to peakPath. A child spawned straight from the benchmark would count
// the benchmark's own pages in its peak.
int Measure(const std::string& peakPath, char** argv)
{
    const pid_t pid = fork();
    if (pid < 0)
        return 3;
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    struct rusage ru { };
    while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) { }
    std::ofstream(peakPath) << ru.ru_maxrss << '\n';
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

std::string g_self;

// Runs argv through the launcher with stdout to outPath; returns its wall time and peak RSS.
Run Spawn(std::vector<std::string> args, const std::string& outPath)
{
    args.insert(args.begin(), {g_self, "--measure", outPath + ".peak"});
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (outPath + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Run r;
    pid_t pid = 0;
    const auto t0 = Clock::now();
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return r;
    }
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    r.wall = Since(t0);
    std::ifstream(outPath + ".peak") >> r.peakKiB;
    r.ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
    return r;
}

Run RunClamscan(const std::string& db, const std::string& dir, const std::string& out)
{
    Run r = Spawn({"clamscan", "--database=" + db, "-r", "-i", "--no-summary", "--heuristic-alerts=no", dir}, out);
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const auto pos = line.rfind(": ");
        if (pos != std::string::npos && line.size() > 6 && line.compare(line.size() - 6, 6, " FOUND") == 0)
            r.found.insert(line.substr(0, pos));
    }
    return r;
}

double ReadPass(const std::vector<std::string>& files);
double FloorPass(const std::vector<std::string>& files, const std::set<std::string>& hashed);
double Median(std::vector<double> v);

long StatusKiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return 0;
}

// The child side: loads the engine on a bases folder and scans the files listed in listPath,
// printing "load <s>", "scan <s>" and one "found <path>" a detection. The scan is done `rounds`
// times, each after a read + memchr pass over the same files and followed by the floor pass
// ("round <read s> <scan s> <floor s>"), so that the limit is measured beside the scan it is
// compared with; "scan" is the median. The floor pass is the least work any scanner does for the
// same verdicts: every byte read, and SHA-256 over each file whose size a hash signature holds
// (hashedPath lists them; "-": none). With a second
// bases folder it then reloads the engine onto it and prints the memory of one set, the peak
// during the reload and what stays after it, in KiB over the process before the engine.
int EngineChild(const std::string& bases, const std::string& listPath, const std::string& hashedPath,
    const std::string& reloadBases, int rounds)
{
    const long before = StatusKiB("VmRSS:");
    std::vector<std::string> files;
    {
        std::ifstream in(listPath);
        std::string line;
        while (std::getline(in, line))
            files.push_back(line);
    }
    std::set<std::string> hashed;
    if (hashedPath != "-") {
        std::ifstream in(hashedPath);
        std::string line;
        while (std::getline(in, line))
            hashed.insert(line);
    }
    // Warm cache on both sides: every file is read once before the clock starts.
    {
        std::unique_ptr<char[]> buf(new char[1u << 20]);
        for (const std::string& f : files) {
            const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            while (::read(fd, buf.get(), 1u << 20) > 0) { }
            ::close(fd);
        }
    }
    const auto l0 = Clock::now();
    AvCore::CAvCore core(bases, 0, true);
    auto scanner = core.CreateScanner(AvCore::kEngineMaskAll, AvCore::kAllScanOptions);
    if (!scanner) {
        std::fprintf(stderr, "no scanner\n");
        return 3;
    }
    const double load = Since(l0);
    const long loaded = StatusKiB("VmRSS:");
    std::vector<const std::string*> found;
    std::vector<double> scans;
    for (int round = 0; round < rounds; ++round) {
        const double read = ReadPass(files);
        const auto t0 = Clock::now();
        for (const std::string& f : files) {
            AvCore::Threat t;
            if (!scanner->ScanFile(f, &t) && round == 0)
                found.push_back(&f);
        }
        scans.push_back(Since(t0));
        std::printf("round %.4f %.4f %.4f\n", read, scans.back(), FloorPass(files, hashed));
    }
    std::printf("load %.4f\nscan %.4f\npeak %ld\n", load, Median(scans), StatusKiB("VmHWM:"));
    if (!reloadBases.empty()) {
        std::ofstream("/proc/self/clear_refs") << "5";  // restarts the peak count
        const long start = StatusKiB("VmHWM:");
        const bool ok = core.Reload(reloadBases);
        const long peak = StatusKiB("VmHWM:");
        std::printf("reload %d set %ld peak %ld after %ld start %ld\n", ok ? 1 : 0, loaded - before, peak - before,
            StatusKiB("VmRSS:") - before, start - before);
    }
    for (const std::string* f : found)
        std::printf("found %s\n", f->c_str());
    return 0;
}

// The breakdown side: loads a bases folder with the engine's own classes and prints the memory of
// each part of the set ("part <name> <bytes>"), the growth of the process, and the time spent
// reading and checking the files against building the prefilter.
int BreakdownChild(const std::string& bases)
{
    const long before = StatusKiB("VmRSS:");
    const auto t0 = Clock::now();
    auto packs = tamrel::LoadBasesFolder(bases, true);
    const double read = Since(t0);
    const auto t1 = Clock::now();
    const tamrel::SignatureSet set(std::move(packs));
    const double build = Since(t1);
    const tamrel::SignatureSet::Breakdown m = set.Memory();
    std::printf("part hash_records %zu\npart size_index %zu\npart pattern_records %zu\npart pattern_bytes %zu\n"
                "part names %zu\npart prefilter %zu\npart buckets %zu\npart other %zu\npart total %zu\n"
                "rss %ld\npeak %ld\nread %.4f\nbuild %.4f\n",
        m.hashRecords, m.sizeIndex, m.patternRecords, m.patternBytes, m.names, m.prefilter, m.buckets, m.other,
        m.Total(), (StatusKiB("VmRSS:") - before) * 1024, (StatusKiB("VmHWM:") - before) * 1024, read, build);
    return 0;
}

void PrintBreakdown(std::size_t n, const std::string& out)
{
    std::ifstream in(out);
    std::string key, name;
    double value = 0;
    std::vector<std::pair<std::string, double>> parts;
    double rss = 0, peak = 0, read = 0, build = 0;
    while (in >> key) {
        if (key == "part" && in >> name >> value)
            parts.emplace_back(name, value);
        else if (key == "rss")
            in >> rss;
        else if (key == "peak")
            in >> peak;
        else if (key == "read")
            in >> read;
        else if (key == "build")
            in >> build;
    }
    if (parts.empty()) {
        std::printf("  breakdown failed; see %s.err\n", out.c_str());
        return;
    }
    std::printf("  memory of the %zu set (MiB):", n);
    for (const auto& [what, bytes] : parts)
        std::printf(" %s %.1f;", what.c_str(), bytes / 1048576.0);
    std::printf(" process growth %.1f, peak %.1f; read and check %.3f s, prefilter %.3f s\n", rss / 1048576.0,
        peak / 1048576.0, read, build);
}

struct Reload {
    long set = 0, peak = 0, after = 0;
};
Reload g_reload;
int g_rounds = 3;

Run RunEngine(const std::string& self, const std::string& bases, const std::string& list, const std::string& hashed,
    const std::string& out, const std::string& reloadBases = "")
{
    Run r = Spawn({self, "--engine-child", bases, list, hashed, reloadBases, std::to_string(g_rounds)}, out);
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        double read = 0, scan = 0, floor = 0;
        if (std::sscanf(line.c_str(), "round %lf %lf %lf", &read, &scan, &floor) == 3 && scan > 0 && floor > 0) {
            r.ratios.push_back(read / scan);
            r.floorRatios.push_back(read / floor);
        }
        else if (line.rfind("load ", 0) == 0)
            r.load = std::stod(line.substr(5));
        else if (line.rfind("scan ", 0) == 0)
            r.scan = std::stod(line.substr(5));
        else if (line.rfind("found ", 0) == 0)
            r.found.insert(line.substr(6));
        else if (line.rfind("peak ", 0) == 0)
            r.peakKiB = std::stol(line.substr(5));  // before any reload
        else if (line.rfind("reload 1 ", 0) == 0)
            std::sscanf(
                line.c_str(), "reload 1 set %ld peak %ld after %ld", &g_reload.set, &g_reload.peak, &g_reload.after);
    }
    return r;
}

// The bytes 0x7F in a block, found by memchr.
std::size_t CountByte(const char* p, std::size_t n)
{
    std::size_t hits = 0;
    const char* const end = p + n;
    while ((p = static_cast<const char*>(std::memchr(p, 0x7F, static_cast<std::size_t>(end - p))))) {
        ++hits;
        ++p;
    }
    return hits;
}

// One pass over every file: open, read in 4 MiB blocks, memchr through each block, close.
double ReadPass(const std::vector<std::string>& files) { return FloorPass(files, {}); }

// The read pass, with SHA-256 instead of memchr over each file in `hashed`.
double FloorPass(const std::vector<std::string>& files, const std::set<std::string>& hashed)
{
    std::unique_ptr<char[]> buf(new char[4u << 20]);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t hits = 0;
    const auto t0 = Clock::now();
    for (const std::string& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool hash = hashed.count(f) != 0;
        if (hash)
            EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
        for (;;) {
            const ssize_t n = ::read(fd, buf.get(), 4u << 20);
            if (n <= 0)
                break;
            if (hash)
                EVP_DigestUpdate(md.get(), buf.get(), static_cast<std::size_t>(n));
            else
                hits += CountByte(buf.get(), static_cast<std::size_t>(n));
        }
        if (hash) {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int len = 0;
            EVP_DigestFinal_ex(md.get(), digest, &len);
            hits += digest[0];
        }
        ::close(fd);
    }
    const double s = Since(t0);
    if (hits == 0)
        std::printf("(no byte 0x7F in the corpus)\n");
    return s;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string Agreement(const std::set<std::string>& found, const std::set<std::string>& expected)
{
    std::size_t missed = 0, extra = 0;
    for (const auto& e : expected)
        missed += found.count(e) == 0;
    for (const auto& f : found)
        extra += expected.count(f) == 0;
    return std::to_string(found.size()) + " (" + std::to_string(missed) + " missed, " + std::to_string(extra)
        + " extra)";
}

// The median of the round-by-round ratios as a percentage, with their range.
std::string Percent(const std::vector<double>& ratios)
{
    if (ratios.empty())
        return "-";
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    char out[64];
    std::snprintf(out, sizeof out, "%.0f%% (%.0f-%.0f)", 100 * Median(ratios), 100 * *lo, 100 * *hi);
    return out;
}

std::vector<std::size_t> ParseCounts(const std::string& s)
{
    std::vector<std::size_t> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            out.push_back(std::stoul(item));
    return out;
}

void WriteList(const Corpus& c, const std::string& path)
{
    std::ofstream out(path);
    for (const std::string& f : c.files)
        out << f << '\n';
}

// Writes the files of the corpus whose size some hash signature of sigs holds.
void WriteHashedList(const Corpus& c, const Signatures& sigs, const std::string& path)
{
    std::set<uint64_t> sizes;
    for (const auto& h : sigs.hashes)
        sizes.insert(h.second);
    std::ofstream out(path);
    for (const std::string& f : c.files)
        if (sizes.count(fs::file_size(f)))
            out << f << '\n';
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "--measure")
        return Measure(argv[2], argv + 3);
    if (argc == 3 && std::string(argv[1]) == "--breakdown-child") {
        try {
            return BreakdownChild(argv[2]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "breakdown: %s\n", e.what());
            return 3;
        }
    }
    if (argc == 7 && std::string(argv[1]) == "--engine-child") {
        try {
            return EngineChild(argv[2], argv[3], argv[4], argv[5], std::max(1, std::atoi(argv[6])));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "engine: %s\n", e.what());
            return 3;
        }
    }
    uint64_t sizeMb = 1174;
    std::size_t small = 40000;
    std::vector<std::size_t> counts {1000, 10000, 100000};
    bool keep = false, clam = true, breakdown = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size-mb" && i + 1 < argc)
            sizeMb = std::stoull(argv[++i]);
        else if (a == "--small" && i + 1 < argc)
            small = std::stoul(argv[++i]);
        else if (a == "--counts" && i + 1 < argc)
            counts = ParseCounts(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc)
            g_rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--keep")
            keep = true;
        else if (a == "--no-clamscan")
            clam = false;
        else if (a == "--breakdown")
            breakdown = true;
        else {
            std::cerr << "usage: scan_scale [--size-mb N] [--small N] [--counts 1000,10000,100000] [--no-clamscan] "
                         "[--rounds N] [--keep] [--breakdown]\n";
            return 2;
        }
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    g_self = self;
    const std::string work = MakeWorkFolder("kvscale");
    // The engine's first detection leaves a mark in the machine registry: keep it in the temp tree.
    setenv("KORVELAV_ROOT", (work + "/root").c_str(), 1);
    int rc = 0;
    try {
        constexpr uint64_t kSeed = 20261231;
        constexpr std::size_t kPlanted = 1000;
        const Signatures plantSigs = MakeScaleSignatures(kSeed, kPlanted, kPlanted);
        Rng rng {kSeed};
        const Corpus corpus = MakeScaleCorpus(rng, work + "/corpus", sizeMb << 20, plantSigs, kPlanted - 1);
        const Corpus smallCorpus = MakeSmallCorpus(rng, work + "/small", small, plantSigs, kPlanted - 1);
        WriteList(corpus, work + "/corpus.list");
        WriteList(smallCorpus, work + "/small.list");
        const double mib = corpus.bytes / 1048576.0, smallMib = smallCorpus.bytes / 1048576.0;
        std::printf("corpus: %zu files, %.0f MiB, %zu planted; small: %zu files, %.1f MiB, %zu planted\n",
            corpus.files.size(), mib, corpus.infected.size(), smallCorpus.files.size(), smallMib,
            smallCorpus.infected.size());

        ReadPass(corpus.files);  // warms the page cache
        ReadPass(smallCorpus.files);
        const double limit = mib / ReadPass(corpus.files);
        const double smallSecs = ReadPass(smallCorpus.files);
        std::printf("read + memchr: %.0f MiB/s; small files %.0f MiB/s, %.2f us a file (the percentages below are "
                    "against the same pass run beside each scan)\n\n",
            limit, smallMib / smallSecs, 1e6 * smallSecs / smallCorpus.files.size());

        std::printf(
            "| N | engine MiB/s | %% of read+memchr | floor %% of read+memchr | clamscan MiB/s | engine peak RSS | "
            "clamscan peak RSS | engine load | clamscan load | small files MiB/s | %% of open+read | us a small file | "
            "engine found | clamscan found |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
        for (std::size_t n : counts) {
            const Signatures sigs = MakeScaleSignatures(kSeed, n, n);
            const std::string tag = std::to_string(n);
            const std::string bases = work + "/bases-" + tag;
            {
                std::ofstream(work + "/list-" + tag + ".txt") << SignatureListText(sigs);
            }
            const Run mk = Spawn({MKBASES_PATH, "-o", bases, "-e", TAMREL_MODULE_PATH, work + "/list-" + tag + ".txt"},
                work + "/mkbases-" + tag + ".out");
            if (!mk.ok)
                std::printf("mkbases failed; see %s/mkbases-%s.out.err\n", work.c_str(), tag.c_str());
            fs::permissions(bases, fs::perms(0755));  // modules load only from folders others cannot write
            fs::copy(bases, bases + "-next", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            std::printf("  mkbases of %zu: %.2f s, peak %.0f MiB, bases file %.1f MiB\n", n, mk.wall,
                mk.peakKiB / 1024.0, fs::file_size(bases + "/main.kvb") / 1048576.0);
            if (breakdown) {
                Spawn({self, "--breakdown-child", bases}, work + "/breakdown-" + tag + ".out");
                PrintBreakdown(n, work + "/breakdown-" + tag + ".out");
            }
            g_reload = {};
            WriteHashedList(corpus, sigs, work + "/hashed-" + tag + ".list");
            WriteHashedList(smallCorpus, sigs, work + "/hashed-small-" + tag + ".list");
            const Run eng = RunEngine(self, bases, work + "/corpus.list", work + "/hashed-" + tag + ".list",
                work + "/engine-" + tag + ".out", bases + "-next");
            const Run engSmall = RunEngine(self, bases, work + "/small.list", work + "/hashed-small-" + tag + ".list",
                work + "/engine-small-" + tag + ".out");
            if (!eng.ok || !engSmall.ok)
                std::printf("engine failed; see %s/engine-%s.out.err\n", work.c_str(), tag.c_str());

            Run cl, clEmpty;
            if (clam) {
                const std::string db = work + "/clamdb-" + tag;
                WriteClamDatabase(sigs, db);
                fs::create_directories(work + "/empty");
                clEmpty = RunClamscan(db, work + "/empty", work + "/clam-empty-" + tag + ".out");
                cl = RunClamscan(db, work + "/corpus", work + "/clam-" + tag + ".out");
                if (!cl.ok)
                    std::printf("clamscan failed; see %s/clam-%s.out.err\n", work.c_str(), tag.c_str());
            }
            const double engMib = mib / eng.scan;
            std::printf("| %zu | %.0f | %s | %s | %s | %.0f MiB | %s | %.2f s | %s | %.0f | %s | %.2f | %s | %s |\n", n,
                engMib, Percent(eng.ratios).c_str(), Percent(eng.floorRatios).c_str(),
                clam ? std::to_string(int(mib / cl.wall)).c_str() : "-",
                eng.peakKiB / 1024.0, clam ? (std::to_string(cl.peakKiB / 1024) + " MiB").c_str() : "-", eng.load,
                clam ? (std::to_string(clEmpty.wall).substr(0, 4) + " s").c_str() : "-", smallMib / engSmall.scan,
                Percent(engSmall.ratios).c_str(), 1e6 * engSmall.scan / smallCorpus.files.size(),
                Agreement(eng.found, corpus.infected).c_str(),
                clam ? Agreement(cl.found, corpus.infected).c_str() : "-");
            if (clam && cl.found != eng.found)
                std::printf("  the engine and clamscan do NOT report the same files\n");
            if (g_reload.set > 0)
                std::printf("  reload: one set %.1f MiB, peak during the reload %.1f MiB (%.2fx), after it %.1f MiB\n",
                    g_reload.set / 1024.0, g_reload.peak / 1024.0, double(g_reload.peak) / g_reload.set,
                    g_reload.after / 1024.0);
            if (engSmall.found != smallCorpus.infected)
                std::printf("  small files: engine %s\n", Agreement(engSmall.found, smallCorpus.infected).c_str());
            std::fflush(stdout);
        }
        std::printf("\nEngine MiB/s and the percentages are medians over %d rounds, each round a read + memchr pass "
                    "then the scan, in the engine's process (range in brackets). The floor is the least any scanner does for the "
                    "same verdicts, in the same process after each scan: every byte read, and SHA-256 over each file "
                    "whose size a hash signature holds. clamscan MiB/s is over its whole "
                    "run, load included (load: its run over an empty folder).\n",
            g_rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scan_scale: %s\n", e.what());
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
