// The engine's pattern matcher against Hyperscan as the prefilter it would replace, in memory, one
// thread: N patterns of 12 to 40 bytes (up to 3 wildcards after the first 8 bytes), scanned over
// 128 MiB of random bytes and 128 MiB of text in 4 MiB blocks, and over 2,500-byte objects.
// Hyperscan gets each pattern's first 8 bytes as a literal (block mode), the part that finds the
// candidates; the check of the whole pattern is left out on its side.
//
//   matcher_compare [--counts 1000,10000,100000]

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <hs/hs.h>

#include "engine/matcher.h"

using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string Corpus(std::mt19937_64& rng, std::size_t half)
{
    std::string d(2 * half, '\0');
    for (std::size_t i = 0; i + 8 <= half; i += 8) {
        const uint64_t v = rng();
        std::memcpy(&d[i], &v, 8);
    }
    static const char* words[] = {"the ", "system ", "file ", "value ", "return ", "int ", "struct ", "{\n", "}\n",
        "config=", "true\n", "<div>", "</div>\n", "0x1f, ", "path/to/", "data "};
    for (std::size_t i = half; i < d.size();) {
        const char* w = words[rng() % 16];
        const std::size_t k = std::strlen(w);
        if (i + k > d.size())
            break;
        std::memcpy(&d[i], w, k);
        i += k;
    }
    return d;
}

int OnMatch(unsigned, unsigned long long, unsigned long long, unsigned, void* ctx)
{
    ++*static_cast<std::size_t*>(ctx);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::size_t> counts {1000, 10000, 100000};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--counts" && i + 1 < argc) {
            counts.clear();
            std::stringstream in(argv[++i]);
            std::string item;
            while (std::getline(in, item, ','))
                if (!item.empty())
                    counts.push_back(std::stoul(item));
        } else {
            std::cerr << "usage: matcher_compare [--counts 1000,10000,100000]\n";
            return 2;
        }
    }
    std::mt19937_64 rng(7);
    const std::size_t half = 128u << 20, block = 4u << 20, small = 2500, smallCount = 40000;
    const std::string data = Corpus(rng, half);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());

    std::printf("| N | matcher | build | memory | random MiB/s | text MiB/s | us a 2,500-byte object |\n"
                "|---|---|---|---|---|---|---|\n");
    for (std::size_t n : counts) {
        tamrel::SignatureList list;
        for (std::size_t i = 0; i < n; ++i) {
            tamrel::PatternSig p;
            const std::size_t len = 12 + rng() % 29;
            p.bytes.resize(len);
            p.mask.assign(len, 0xFF);
            for (auto& b : p.bytes)
                b = static_cast<uint8_t>(rng());
            for (int w = static_cast<int>(rng() % 4); w > 0; --w) {
                const std::size_t k = 8 + rng() % (len - 8);
                p.mask[k] = 0;
                p.bytes[k] = 0;
            }
            p.name = "P" + std::to_string(i);
            list.patterns.push_back(std::move(p));
        }

        // Ours.
        auto t0 = Clock::now();
        const tamrel::SignatureSet set({&list});
        const double build = Since(t0);
        double secs[2];
        for (int part = 0; part < 2; ++part) {
            tamrel::Finding f;
            const uint64_t lo = part * half;
            t0 = Clock::now();
            for (uint64_t a = lo; a < lo + half; a += block)
                set.Scan(bytes, 0, data.size(), a, a + block, data.size(), true, f);
            secs[part] = Since(t0);
        }
        t0 = Clock::now();
        for (std::size_t k = 0; k < smallCount; ++k) {
            tamrel::Finding f;
            set.Scan(bytes + k * small, 0, small, 0, small, small, true, f);
        }
        const double smallSecs = Since(t0);
        std::printf("| %zu | ours | %.2f s | %.1f MiB | %.0f | %.0f | %.2f |\n", n, build,
            set.MemoryBytes() / 1048576.0, 128 / secs[0], 128 / secs[1], 1e6 * smallSecs / smallCount);

        // Hyperscan, block mode, over the 8-byte literal prefixes.
        std::vector<const char*> lits;
        std::vector<std::size_t> lens;
        std::vector<unsigned> ids, flags;
        for (std::size_t i = 0; i < n; ++i) {
            lits.push_back(reinterpret_cast<const char*>(list.patterns[i].bytes.data()));
            lens.push_back(8);
            ids.push_back(static_cast<unsigned>(i));
            flags.push_back(0);
        }
        hs_database_t* db = nullptr;
        hs_compile_error_t* err = nullptr;
        t0 = Clock::now();
        if (hs_compile_lit_multi(lits.data(), flags.data(), ids.data(), lens.data(), static_cast<unsigned>(n),
                HS_MODE_BLOCK, nullptr, &db, &err)
            != HS_SUCCESS) {
            std::printf("| %zu | Hyperscan | failed: %s | | | | |\n", n, err ? err->message : "?");
            hs_free_compile_error(err);
            continue;
        }
        const double hsBuild = Since(t0);
        std::size_t dbSize = 0;
        hs_database_size(db, &dbSize);
        hs_scratch_t* scratch = nullptr;
        hs_alloc_scratch(db, &scratch);
        std::size_t hits = 0;
        for (int part = 0; part < 2; ++part) {
            const uint64_t lo = part * half;
            t0 = Clock::now();
            for (uint64_t a = lo; a < lo + half; a += block)
                hs_scan(db, data.data() + a, static_cast<unsigned>(block), 0, scratch, OnMatch, &hits);
            secs[part] = Since(t0);
        }
        t0 = Clock::now();
        for (std::size_t k = 0; k < smallCount; ++k)
            hs_scan(db, data.data() + k * small, static_cast<unsigned>(small), 0, scratch, OnMatch, &hits);
        const double hsSmall = Since(t0);
        std::printf("| %zu | Hyperscan | %.2f s | %.1f MiB | %.0f | %.0f | %.2f |\n", n, hsBuild, dbSize / 1048576.0,
            128 / secs[0], 128 / secs[1], 1e6 * hsSmall / smallCount);
        hs_free_scratch(scratch);
        hs_free_database(db);
    }
    return 0;
}
