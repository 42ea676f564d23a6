// Signature lists, bases files and the matcher, through the engine's own classes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include <openssl/evp.h>

#include "engine/bases.h"
#include "engine/matcher.h"
#include "engine/scan.h"
#include "engine/tests/testkit.h"

namespace {

using tamrel::Finding;
using tamrel::ObjectScanner;
using tamrel::ParseSignatureList;
using tamrel::SignatureSet;

// The generator is seeded by the caller and mt19937 yields the same sequence for the same seed, so
// a failing round can be repeated exactly. Each byte is the low eight bits of one draw.
std::string RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Parses a signature list and builds the matcher's set from it in one step. sigs has to stay
// declared before set: members are initialised in declaration order, and set is built from the
// address of sigs.
struct Set {
    explicit Set(const std::string& list) : sigs(ParseSignatureList(list)), set({&sigs}) { }
    tamrel::SignatureList sigs;
    SignatureSet set;
};

// Scans with a scanner of its own, so no state passes from one call to the next. Callers read the
// finding's name after that scanner is gone, so the name must not live inside it. No callback is
// passed; the returned verdict is the only result.
Finding ScanMem(const Set& s, const std::string& data, bool suspected = true)
{
    ObjectScanner sc;
    return sc.ScanMemory(
        s.set, reinterpret_cast<const uint8_t*>(data.data()), data.size(), suspected, nullptr, nullptr);
}

// Each entry breaks one rule of the list syntax. Some are limits just missed: a pattern of 5 bytes
// cannot start 2 bytes before the end, and a name of 64 letters needs 65 bytes with its
// terminator, one more than TAMREL_THREAT_NAME_SIZE.
TEST(EngineSignatureList, RejectsBadLinesNamingTheLine)
{
    const std::string bad[] = {
        "pattern detected * 4142??4344 Short\n",  // no 4 fixed bytes in a row
        "pattern sometimes * 41424344 Name\n",  // unknown class
        "pattern detected * 4142434 Name\n",  // odd number of digits
        "pattern detected * 4142434g Name\n",  // not hex
        "hash abcd 10 detected Name\n",  // short digest
        "hash " + std::string(64, 'a') + " 10 disinfectable Name\n",  // hashes cannot be disinfected
        "pattern detected EOF-2 4142434445 Name\n",  // EOF offset smaller than the pattern
        "pattern detected * 41424344\n",  // no name
        "pattern detected * 41424344 " + std::string(64, 'n') + "\n",  // name does not fit 64 bytes
        "thing detected * 41424344 Name\n",  // unknown kind
    };
    for (const std::string& line : bad) {
        try {
            // The comment and the blank line come first so that the bad line is the third. The
            // parser must therefore count the lines it skips, or the number in its message would
            // be wrong.
            ParseSignatureList("# comment\n\n" + line);
            ADD_FAILURE() << "accepted: " << line;
        } catch (const tamrel::BasesError& e) {
            EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
        }
    }
}

TEST(EngineBasesFile, RoundTripsAndRefusesDamage)
{
    tamrel::BasesFile b;
    b.release = 7;
    b.kind = tamrel::BasesKind::Extra;
    // Both records use the less common forms: a name with a space, a distance from the end, and a
    // wildcard. EOF-10 is accepted because the pattern is 6 bytes long and fits in the last 10.
    b.sigs = ParseSignatureList("hash " + std::string(64, 'a')
        + " 12 suspected Hash Name\n"
          "pattern disinfectable EOF-10 41??42434445 Pat\n");
    std::vector<uint8_t> data = tamrel::SerializeBases(b);
    const tamrel::BasesFile back = tamrel::ParseBases(data.data(), data.size());
    EXPECT_EQ(back.release, 7u);
    EXPECT_EQ(back.kind, tamrel::BasesKind::Extra);
    ASSERT_EQ(back.sigs.hashes.size(), 1u);
    EXPECT_EQ(back.sigs.hashes[0].name, "Hash Name");
    ASSERT_EQ(back.sigs.patterns.size(), 1u);
    EXPECT_EQ(back.sigs.patterns[0].offsetKind, tamrel::OffsetKind::FromEnd);
    EXPECT_EQ(back.sigs.patterns[0].mask[1], 0);

    // XOR with 0x40 changes the byte whatever its value, so each copy really differs from the good
    // file. The positions cover the very start, a byte near it, the middle and the last byte.
    for (std::size_t at : {std::size_t(0), std::size_t(10), data.size() / 2, data.size() - 1}) {
        std::vector<uint8_t> bad = data;
        bad[at] ^= 0x40;
        EXPECT_THROW(tamrel::ParseBases(bad.data(), bad.size()), tamrel::BasesError) << "flipped byte " << at;
    }
    // A file one byte short must be refused too, without reading past the size that was passed in.
    EXPECT_THROW(tamrel::ParseBases(data.data(), data.size() - 1), tamrel::BasesError);
}

// A bases file holds the signature bytes masked: the engine never reports the file itself, while
// a file of the former unmasked layout (which would be reported) still loads.
TEST(EngineBasesFile, NeverMatchesItsOwnSignaturesAndOlderFilesLoad)
{
    tamrel::BasesFile b;
    b.sigs = ParseSignatureList(testkit::EicarSignature() + "pattern detected * 0011223344556677 Eight.Bytes\n"
        + "hash " + std::string(64, 'b') + " 99 detected Some.Hash\n");
    // The scanning set holds the same two patterns as the bases file, so if either were stored as
    // plain bytes, the scan of the serialized file below would report it.
    const Set set(testkit::EicarSignature() + "pattern detected * 0011223344556677 Eight.Bytes\n");
    const std::vector<uint8_t> masked = tamrel::SerializeBases(b);
    const std::string maskedText(masked.begin(), masked.end());
    EXPECT_EQ(ScanMem(set, maskedText).verdict, 0);
    EXPECT_EQ(maskedText.find(testkit::Eicar()), std::string::npos);

    // The unmasked layout: header "KVB1", kind, release, counts, a zero; the records; SHA-256.
    std::string plain("KVB1", 4);
    // Appends the value's four bytes as they lie in memory, which on x86-64 puts the low byte
    // first.
    auto u32 = [&](uint32_t v) { plain.append(reinterpret_cast<const char*>(&v), 4); };
    // The five words are kind 0, release 3, no hashes, one pattern and the closing zero. The
    // release and the single pattern are checked again after the file has been parsed.
    u32(0);
    u32(3);
    u32(0);
    u32(1);
    u32(0);
    const std::string eicar = testkit::Eicar(), name = "Old.Eicar";
    plain += char(0);  // detected
    // The name is stored as one length byte followed by its characters, with no terminator.
    plain += char(name.size());
    plain += name;
    plain += char(0);  // any offset
    plain.append(8, '\0');
    const uint16_t len = static_cast<uint16_t>(eicar.size());
    plain.append(reinterpret_cast<const char*>(&len), 2);
    plain += eicar;
    // One mask byte of 0xff follows for every pattern byte, so the whole pattern is fixed and has
    // no wildcards.
    plain.append(eicar.size(), '\xff');
    unsigned char sum[32];
    unsigned int sumLen = 0;
    // The digest covers everything appended so far and goes last. A field added after this point
    // would not be covered, and the parser would refuse the file.
    EVP_Digest(plain.data(), plain.size(), sum, &sumLen, EVP_sha256(), nullptr);
    plain.append(reinterpret_cast<const char*>(sum), sumLen);
    EXPECT_EQ(ScanMem(set, plain).verdict, 2) << "the unmasked layout carries the bytes as they are";
    const tamrel::BasesFile old = tamrel::ParseBases(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
    EXPECT_EQ(old.release, 3u);
    ASSERT_EQ(old.sigs.patterns.size(), 1u);
    EXPECT_EQ(old.sigs.patterns[0].name, "Old.Eicar");
    EXPECT_EQ(std::string(old.sigs.patterns[0].bytes.begin(), old.sigs.patterns[0].bytes.end()), eicar);

    // A pattern on the header cannot be masked away: the file is refused, not written.
    tamrel::BasesFile header;
    // The pattern is taken from the first four bytes of a file that was really written and is tied
    // to offset 0, so it would match any bases file that begins with the same header.
    header.sigs = ParseSignatureList("pattern detected 0 " + testkit::Hex(maskedText.substr(0, 4)) + " Bases.Header\n");
    EXPECT_THROW(tamrel::SerializeBases(header), tamrel::BasesError);
}

// A bases file whose checksum is right but whose records point outside their sections, or break
// what the matcher relies on, is refused as a whole: the engine never reads beyond what it loaded.
TEST(EngineBasesFile, RefusesRecordsThatDoNotFitTheirSections)
{
    tamrel::PackBuilder builder;
    builder.Add(ParseSignatureList("hash " + std::string(64, 'a') + " 12 detected Hash.A\n" + "hash "
        + std::string(64, 'b') + " 13 suspected Hash.B\n" + "pattern detected * 41424344??45464748 Pat.Wild\n"
        + "pattern detected EOF-12 0102030405060708 Pat.End\n"));
    const auto good = builder.Finish(tamrel::BasesKind::Main, 1);
    // Holds the five sections as separate, growable copies, so a case can damage one of them and
    // leave the rest as the builder made them.
    struct Sections {
        std::vector<uint64_t> z;
        std::vector<tamrel::HashRecord> h;
        std::vector<tamrel::PatternRecord> p;
        std::vector<uint8_t> d;
        std::string n;
    };
    // PackedBases only receives pointers into the vectors of s, so s must stay alive and unresized
    // until EncodeBases has returned. Encoding after the damage lets the records be wrong while
    // the file around them is well formed.
    auto encode = [](Sections& s) {
        tamrel::PackedBases b;
        b.sizes = s.z.data();
        b.sizeCount = s.z.size();
        b.hashes = s.h.data();
        b.hashCount = s.h.size();
        b.patterns = s.p.data();
        b.patternCount = s.p.size();
        b.data = s.d.data();
        b.dataBytes = s.d.size();
        b.names = s.n.data();
        b.nameBytes = s.n.size();
        return tamrel::EncodeBases(b, 5);
    };
    const Sections base {std::vector<uint64_t>(good->sizes, good->sizes + good->sizeCount),
        std::vector<tamrel::HashRecord>(good->hashes, good->hashes + good->hashCount),
        std::vector<tamrel::PatternRecord>(good->patterns, good->patterns + good->patternCount),
        std::vector<uint8_t>(good->data, good->data + good->dataBytes), std::string(good->names, good->nameBytes)};
    ASSERT_EQ(base.p.size(), 2u);
    const int wild = base.p[0].anchorOffset == 0 ? 0 : 1;  // the pattern with the wildcard at byte 4
    // Each case changes one thing. In nameClass the low two bits hold the class and the rest the
    // name offset: adding 1 << 2 moves the offset one byte into a name, and setting both low bits
    // gives a class that does not exist. An anchor has at least 4 bytes, so one at offset 6 ends
    // at 10, past both patterns, which are 9 and 8 bytes long.
    struct Case {
        const char* what;
        std::function<void(Sections&)> damage;
    } cases[] = {
        {"nothing (the control)", [](Sections&) {}},
        {"pattern bytes past the data section", [](Sections& s) { s.p[1].data = static_cast<uint32_t>(s.d.size()); }},
        {"pattern of no bytes", [](Sections& s) { s.p[1].length = 0; }},
        {"anchor on a wildcard", [&](Sections& s) { s.p[wild].anchorOffset = 2; }},
        {"anchor longer than the prefilter takes", [](Sections& s) { s.p[1].anchorLength = 9; }},
        {"anchor past the pattern's end", [](Sections& s) { s.p[1].anchorOffset = 6; }},
        {"offset kind unknown", [](Sections& s) { s.p[1].offsetKind = 3; }},
        {"class unknown", [](Sections& s) { s.p[0].nameClass |= 3; }},
        {"end offset shorter than the pattern", [](Sections& s) { s.p[1].offsetLo = 2; }},
        {"name offset inside a name", [](Sections& s) { s.h[0].nameClass += 1 << 2; }},
        {"name offset past the pool", [](Sections& s) { s.h[1].nameClass = static_cast<uint32_t>(s.n.size()) << 2; }},
        {"name pool without its last terminator", [](Sections& s) { s.n.back() = 'x'; }},
        {"control character in a name", [](Sections& s) { s.n[1] = '\n'; }},
        {"hash records out of order", [](Sections& s) { std::swap(s.h[0], s.h[1]); }},
        {"signed sizes out of order", [](Sections& s) { std::swap(s.z[0], s.z[1]); }},
        {"more signed sizes than hashes", [](Sections& s) { s.z.push_back(99); }},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh copy, so damage does not add up from one case to the
        // next.
        Sections s = base;
        c.damage(s);
        const std::vector<uint8_t> file = encode(s);
        // The undamaged case must load. Without it, an encode step that produced unusable files
        // would make all the other cases pass for the wrong reason.
        if (std::string(c.what).rfind("nothing", 0) == 0) {
            const tamrel::BasesFile back = tamrel::ParseBases(file.data(), file.size());
            EXPECT_EQ(back.sigs.hashes.size(), 2u);
            EXPECT_EQ(back.sigs.patterns.size(), 2u);
            EXPECT_EQ(s.z, (std::vector<uint64_t> {12, 13}));
            continue;
        }
        EXPECT_THROW(tamrel::ParseBases(file.data(), file.size()), tamrel::BasesError) << c.what;
    }
}

// Anchors of every length (4 to 8 fixed bytes and longer), wildcards next to them, offsets, and
// patterns planted at every alignment of the lookup grid and across read blocks: what the matcher
// finds is what a byte-by-byte comparison finds.
TEST(EngineMatcher, AgreesWithAPlainComparison)
{
    std::mt19937 rng(11);
    // The test's own record of a pattern, kept apart from the engine's structures so that the
    // plain comparison does not depend on the parser it helps to check.
    struct Pat {
        std::string bytes, mask;
        int kind;  // 0 any, 1 from start, 2 from end
        uint64_t offset;
    };
    std::vector<Pat> pats;
    std::string list;
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < 60; ++i) {
        Pat p;
        // Builds lead bytes, a wildcard, the fixed run, a wildcard and tail bytes, leaving out a
        // side that is empty. With i = 5, lead 2 and tail 3, the run is 9 bytes from index 3, the
        // pattern has 16 bytes, and the wildcards are at 2 and 12.
        const std::size_t run = 4 + i % 13;  // the longest fixed run: 4 to 16
        const std::size_t lead = rng() % 3, tail = rng() % 4;
        const std::size_t runAt = lead ? lead + 1 : 0;
        const std::size_t n = runAt + run + (tail ? tail + 1 : 0);
        p.bytes = RandomBytes(n, 100 + i);
        p.mask.assign(n, '\xff');
        // A wildcard on each side of the run keeps longer runs from forming.
        if (lead)
            p.mask[lead] = 0;
        if (tail)
            p.mask[runAt + run] = 0;
        // Of every ten patterns one is tied to the start and one to the end. The distance from the
        // end is at least n, since the parser refuses less. A pattern has at most 23 bytes, so
        // both kinds fit into the smallest buffer used below, which is over 600 bytes.
        p.kind = i % 10 == 3 ? 1 : i % 10 == 7 ? 2 : 0;
        p.offset = p.kind == 1 ? rng() % 300 : p.kind == 2 ? n + rng() % 200 : 0;
        list += "pattern detected ";
        list += p.kind == 0 ? std::string("*")
            : p.kind == 1   ? std::to_string(p.offset)
                            : "EOF-" + std::to_string(p.offset);
        list += ' ';
        for (std::size_t k = 0; k < n; ++k) {
            if (!p.mask[k]) {
                list += "??";
                // The byte under a wildcard is set to 0 because plainFind compares (data & mask)
                // with it: with a zero mask the left side is 0, so any data byte passes.
                p.bytes[k] = 0;
            } else {
                list += hex[static_cast<uint8_t>(p.bytes[k]) >> 4];
                list += hex[static_cast<uint8_t>(p.bytes[k]) & 15];
            }
        }
        list += " P" + std::to_string(i) + "\n";
        pats.push_back(std::move(p));
    }
    const Set s(list);
    // The reference answer: tries every pattern at every position and collects the names of all
    // that match. It is slow but has no anchors, blocks or prefilter that could hide a mistake.
    auto plainFind = [&](const std::string& d) {
        std::set<std::string> names;
        for (std::size_t i = 0; i < pats.size(); ++i) {
            const Pat& p = pats[i];
            for (std::size_t at = 0; at + p.bytes.size() <= d.size(); ++at) {
                if (p.kind == 1 && at != p.offset)
                    continue;
                if (p.kind == 2 && at + p.offset != d.size())
                    continue;
                bool ok = true;
                for (std::size_t k = 0; k < p.bytes.size() && ok; ++k)
                    ok = (static_cast<uint8_t>(d[at + k]) & static_cast<uint8_t>(p.mask[k]))
                        == static_cast<uint8_t>(p.bytes[k]);
                if (ok)
                    names.insert("P" + std::to_string(i));
            }
        }
        return names;
    };

    testkit::TempDir dir;
    // This scanner is used for all the rounds, so anything left over from one file would show up
    // in the next one. ScanMem, by contrast, makes a new scanner each time.
    ObjectScanner sc;
    // The 240 rounds plant each of the 60 patterns four times. Every eighth round uses a buffer
    // just over 4 MiB. In the small rounds a pattern without an offset starts at the round number
    // itself, so its position passes through every alignment.
    for (int round = 0; round < 240; ++round) {
        const Pat& p = pats[round % pats.size()];
        const bool big = round % 8 == 0;
        std::string data = big ? RandomBytes((4u << 20) + 9000, round) : RandomBytes(600 + round, round);
        std::size_t at = p.kind == 1 ? p.offset
            : p.kind == 2            ? data.size() - p.offset
            : big                    ? (4u << 20) - p.bytes.size() / 2 - round % 7  // across the first block end
                                     : round % (data.size() - p.bytes.size());
        // Wildcard positions get random bytes instead of the stored 0, so a matcher that compared
        // them literally would miss the pattern.
        for (std::size_t k = 0; k < p.bytes.size(); ++k)
            data[at + k] = p.mask[k] ? p.bytes[k] : static_cast<char>(rng());
        // The wanted names are worked out after planting. A set is needed because random data may
        // hold another match as well, while the engine names just one; any name in the set is
        // accepted.
        const std::set<std::string> want = plainFind(data);
        ASSERT_FALSE(want.empty());
        const Finding mem = ScanMem(s, data);
        testkit::WriteFile(dir / "f.bin", data);
        const Finding file = sc.ScanFile(s.set, dir / "f.bin", true, nullptr, nullptr);
        for (const Finding* f : {&mem, &file}) {
            ASSERT_EQ(f->verdict, 2) << "round " << round << " at " << at;
            EXPECT_TRUE(want.count(f->name)) << f->name << " round " << round;
        }
        // Moved by one byte the pattern breaks its offset rule, or the byte before it is now
        // part of it: the plain comparison decides.
        data.erase(0, 1);
        // A pattern tied to offset 100 now lies at 99 and no longer counts. One measured from the
        // end still does, because its position and the size both shrink by one. A pattern that
        // began at 0 has lost its first byte.
        EXPECT_EQ(ScanMem(s, data).verdict != 0, !plainFind(data).empty()) << "round " << round;
    }
}

TEST(EngineMatcher, PatternsWithWildcardsAndOffsets)
{
    // EOF-6 with a 5-byte pattern means that exactly one byte follows it. After the 64-byte pad,
    // the pattern starts at 64 in an object of 70 bytes and matches; a second trailing byte makes
    // the distance 7 and it does not.
    const Set s("pattern detected * 4d5a??00deadbeef Any.Offset\n"
                "pattern detected 16 cafebabe01 At.Sixteen\n"
                "pattern detected EOF-6 0102030405 Near.End\n");
    const std::string pad = RandomBytes(64, 1);
    // Data with a zero byte inside is built with an explicit length, since a string made from the
    // bare literal would end at that byte.
    struct Case {
        std::string data;
        const char* expect;  // nullptr: clean
    } cases[] = {
        {pad + std::string("\x4d\x5a\x77\x00\xde\xad\xbe\xef", 8) + pad, "Any.Offset"},
        {pad + std::string("\x4d\x5a\x77\x01\xde\xad\xbe\xef", 8) + pad, nullptr},  // fixed byte differs
        {std::string(16, 'x') + "\xca\xfe\xba\xbe\x01" + pad, "At.Sixteen"},
        {std::string(17, 'x') + "\xca\xfe\xba\xbe\x01" + pad, nullptr},  // one byte too far
        {pad + "\x01\x02\x03\x04\x05" + "z", "Near.End"}, {pad + "\x01\x02\x03\x04\x05" + "zz", nullptr},
        {std::string("\x4d\x5a\x77\x00\xde\xad\xbe\xef", 8), "Any.Offset"},  // whole object
    };
    for (const auto& c : cases) {
        const Finding f = ScanMem(s, c.data);
        if (!c.expect) {
            EXPECT_EQ(f.verdict, 0) << testkit::Hex(c.data);
        } else {
            EXPECT_EQ(f.verdict, 2) << c.expect;
            ASSERT_NE(f.name, nullptr);
            EXPECT_STREQ(f.name, c.expect);
        }
    }
}

TEST(EngineMatcher, SuspectedClassIsSwitchedAndDetectedWins)
{
    // The patterns are the bytes of "SUSP!" and "DETEC". In the combined object the suspected one
    // comes first, so the scan must not stop at it, and the later detected hit must replace both
    // verdict and name.
    const Set s("pattern suspected * 5355535021 Sus.One\n"
                "pattern detected * 4445544543 Det.One\n");
    EXPECT_EQ(ScanMem(s, "..SUSP!..", true).verdict, 1);
    EXPECT_EQ(ScanMem(s, "..SUSP!..", false).verdict, 0);
    const Finding both = ScanMem(s, "SUSP!...DETEC", true);
    EXPECT_EQ(both.verdict, 2);
    EXPECT_STREQ(both.name, "Det.One");
}

TEST(EngineMatcher, HashesOnlyFilesOfASignedSize)
{
    const std::string body = RandomBytes(5000, 2);
    const Set s("hash " + testkit::Sha256Hex(body) + " 5000 detected Hash.Body\n");
    // The size lookup decides whether a digest is worth computing. One byte more than the signed
    // size must already answer no.
    EXPECT_TRUE(s.set.HasHashSize(5000));
    EXPECT_FALSE(s.set.HasHashSize(5001));
    EXPECT_EQ(ScanMem(s, body).verdict, 2);
    std::string other = body;
    // One bit is flipped and the length stays 5000, so the size still fits and only the digest can
    // tell the two objects apart.
    other[10] ^= 1;
    EXPECT_EQ(ScanMem(s, other).verdict, 0);
}

// A set large enough that its prefilter is read ahead from memory, and grams that pass it wait
// to be checked in groups: every planted pattern is found at every place on the lookup grid, a
// run of more suspected hits than one group holds still ends with the detected one after them,
// and plain data stays clean.
TEST(EngineMatcher, LargeSetsFindEveryPlantedPattern)
{
    constexpr int kPatterns = 60000;
    std::string list;
    std::vector<std::string> bodies;
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < kPatterns; ++i) {
        bodies.push_back(RandomBytes(12, 5000 + i));
        // Odd numbers are detected and even ones suspected; the index arithmetic further down
        // relies on this.
        list += i % 2 ? "pattern detected * " : "pattern suspected * ";
        for (char c : bodies.back()) {
            list += hex[static_cast<uint8_t>(c) >> 4];
            list += hex[static_cast<uint8_t>(c) & 15];
        }
        list += " L" + std::to_string(i) + "\n";
    }
    const Set s(list);
    // Guards the test's premise: with a smaller prefilter the set would not reach the path this
    // test is about, and the checks below would prove little.
    ASSERT_GE(s.set.Memory().prefilter, std::size_t(2) << 20);  // on huge pages

    const std::string plain = RandomBytes(1u << 20, 7);
    // The background must be clean on its own, or a verdict in the loops could come from it and
    // not from the planted bytes.
    EXPECT_EQ(ScanMem(s, plain).verdict, 0);
    // The step is 60000 / 25 = 2400, an even number, so i stays odd from 1 on and each pattern
    // picked is a detected one. The last position, size - 12, makes the pattern end on the final
    // byte of the data.
    for (int i = 1; i < kPatterns; i += kPatterns / 25) {
        for (std::size_t at : {std::size_t(1000), std::size_t(1001), std::size_t(1003), std::size_t(500000) + i % 5,
                 plain.size() - 1000, plain.size() - 12}) {
            std::string data = plain;
            data.replace(at, 12, bodies[i]);
            const Finding f = ScanMem(s, data);
            ASSERT_EQ(f.verdict, 2) << "pattern " << i << " at " << at;
            EXPECT_EQ(f.name, "L" + std::to_string(i));
            EXPECT_EQ(f.matchStart, at);
        }
    }
    std::string data = plain;
    // Plants 40 suspected patterns (2 * k is even), each 12 bytes long and 20 apart, so they do
    // not overlap. The detected one goes in at 4899, behind the last of them, which ends at 4888.
    for (int k = 0; k < 40; ++k)
        data.replace(4096 + k * 20, 12, bodies[2 * k]);
    EXPECT_EQ(ScanMem(s, data).verdict, 1);
    data.replace(4096 + 40 * 20 + 3, 12, bodies[kPatterns - 1]);
    const Finding f = ScanMem(s, data);
    EXPECT_EQ(f.verdict, 2);
    EXPECT_EQ(f.name, "L" + std::to_string(kPatterns - 1));
}

// Files are streamed in blocks of a few megabytes: patterns lying across a block boundary, and
// patterns tied to the end of a large file, must still be found.
TEST(EngineMatcher, FindsPatternsAcrossReadBlocks)
{
    testkit::TempDir dir;
    const Set s("pattern detected * 11223344556677889900aabb??ddeeff Cross.Block\n"
                "pattern detected EOF-8 f1f2f3f4f5f6f7f8 Tail.End\n");
    const std::string pat("\x11\x22\x33\x44\x55\x66\x77\x88\x99\x00\xaa\xbb\x42\xdd\xee\xff", 16);
    const std::size_t block = 4u << 20;
    ObjectScanner sc;
    // The pattern starts 5 bytes before at. For block - 16 it ends 5 bytes short of the boundary;
    // for block - 9 it has 14 bytes before and 2 after; for block + 3 it has 2 before and 14
    // after. The last position lies wholly inside the final short block.
    for (std::size_t at : {block - 16, block - 9, block - 1, block + 3, 2 * block - 5, 3 * block + 100}) {
        std::string data = RandomBytes(3 * block + 4096, 3);
        data.replace(at - 5, pat.size(), pat);
        testkit::WriteFile(dir / "big.bin", data);
        const Finding f = sc.ScanFile(s.set, dir / "big.bin", true, nullptr, nullptr);
        EXPECT_EQ(f.verdict, 2) << "pattern at " << at - 5;
        // The start is counted from the beginning of the file, not of the block in which the match
        // was completed.
        EXPECT_EQ(f.matchStart, at - 5);
    }
    // The file ends 77 bytes into its third block, so the end rule has to use the size of the
    // whole file and not a block's length.
    std::string data = RandomBytes(2 * block + 77, 4);
    data.replace(data.size() - 8, 8, "\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8");
    testkit::WriteFile(dir / "tail.bin", data);
    const Finding f = sc.ScanFile(s.set, dir / "tail.bin", true, nullptr, nullptr);
    EXPECT_EQ(f.verdict, 2);
    EXPECT_STREQ(f.name, "Tail.End");
}

// Within a block the automaton runs as several streams over equal parts; a pattern whose anchor
// lies across the border of two parts must be found all the same.
TEST(EngineMatcher, FindsPatternsAcrossStreamBorders)
{
    const Set s("pattern detected * 0102030405060708090a0b0c Border\n");
    const std::string pat("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12);
    const std::size_t size = 100003;
    int missed = 0;
    // Sixteenths also cover the borders of two, four or eight equal parts. For k = 1 the border is
    // 100003 / 16 = 6250. With j = 0 the pattern starts on it, with 1 to 11 it lies across it,
    // with 12 it ends right at it and with 13 one byte earlier.
    for (std::size_t k = 1; k < 16; ++k)
        for (std::size_t j = 0; j < 14; ++j) {
            const std::size_t border = size * k / 16;
            std::string data = RandomBytes(size, 5);
            data.replace(border - j, pat.size(), pat);
            if (ScanMem(s, data).verdict != 2)
                ++missed;
        }
    EXPECT_EQ(missed, 0);
}

TEST(EngineMatcher, NonRegularFilesAreNotRead)
{
    testkit::TempDir dir;
    const Set s(testkit::EicarSignature());
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so a scanner that simply opened the path would hang. A missing path gives verdict 0 as well;
    // the verdict alone does not tell it from a clean file.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ObjectScanner sc;
    EXPECT_EQ(sc.ScanFile(s.set, dir / "fifo", true, nullptr, nullptr).verdict, 0);
    EXPECT_EQ(sc.ScanFile(s.set, dir / "missing", true, nullptr, nullptr).verdict, 0);
}

TEST(EngineMatcher, ArchiveLimitsBoundWhatIsUnpacked)
{
    const Set s(testkit::EicarSignature());
    // Three archives lie inside each other, the outermost being the scanned buffer itself, so
    // reaching the text file takes a depth of exactly 3.
    const std::string deep = testkit::ZipBytes(
        {{"l2.zip", testkit::ZipBytes({{"l3.zip", testkit::ZipBytes({{"eicar.txt", testkit::Eicar()}})}})}});
    std::vector<std::string> seen;
    // The callback captures nothing and reaches the vector through ctx, the last argument of
    // ScanMemory.
    auto report = [](void* ctx, const std::string& name, const Finding&) {
        static_cast<std::vector<std::string>*>(ctx)->push_back(name);
    };
    ObjectScanner sc;
    sc.limits.maxDepth = 3;
    EXPECT_EQ(
        sc.ScanMemory(s.set, reinterpret_cast<const uint8_t*>(deep.data()), deep.size(), true, report, &seen).verdict,
        2);
    // Inner objects are reported before the archive that holds them, so l2.zip comes last. Names
    // are paths from the scanned object downwards, joined with a slash.
    EXPECT_EQ(seen.back(), "l2.zip");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "l2.zip/l3.zip/eicar.txt"), seen.end());

    seen.clear();
    sc.limits.maxDepth = 2;  // the innermost archive is not opened
    EXPECT_EQ(
        sc.ScanMemory(s.set, reinterpret_cast<const uint8_t*>(deep.data()), deep.size(), true, report, &seen).verdict,
        0);

    seen.clear();
    // The depth goes back to 3 so that the size limit alone explains the clean verdict. The nested
    // archives are larger than 16 bytes too.
    sc.limits.maxDepth = 3;
    sc.limits.maxEntrySize = 16;  // the EICAR entry is bigger than this
    EXPECT_EQ(
        sc.ScanMemory(s.set, reinterpret_cast<const uint8_t*>(deep.data()), deep.size(), true, report, &seen).verdict,
        0);
}

TEST(EngineMatcher, LongEntryNamesAreCutNotOverrun)
{
    const Set s(testkit::EicarSignature());
    const std::string longName(3000, 'n');
    const std::string zip = testkit::ZipBytes({{longName, testkit::Eicar()}});
    std::vector<std::string> seen;
    auto report = [](void* ctx, const std::string& name, const Finding&) {
        static_cast<std::vector<std::string>*>(ctx)->push_back(name);
    };
    ObjectScanner sc;
    EXPECT_EQ(
        sc.ScanMemory(s.set, reinterpret_cast<const uint8_t*>(zip.data()), zip.size(), true, report, &seen).verdict, 2);
    // Just the entry is reported; the scanned archive itself shows only in the return value. The
    // name keeps its first 1023 characters, which with a terminator fill 1024 bytes.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::string(1023, 'n'));
}

}  // namespace

// Holes of sparse files are skipped, not read: what lies at a hole's edges, data and zeros
// together, must still be matched.
TEST(EngineMatcher, SparseFilesAreMatchedAtTheEdgesOfTheirHoles)
{
    testkit::TempDir dir;
    // The first two patterns need four zero bytes that nobody writes: they exist only as part of a
    // hole. They match only if the scanner joins the written bytes with the zeros beside them.
    const Set s("pattern detected * f1f2f3f400000000 Before.Hole\n"
                "pattern detected * 00000000a1a2a3a4 After.Hole\n"
                "pattern detected EOF-4 b1b2b3b4 Tail.After.Hole\n"
                "pattern detected * c1c2c3c4c5c6 Deep.Inside\n");
    constexpr uint64_t kGiB = 1ull << 30;
    struct Piece {
        uint64_t at;
        std::string bytes;
    };
    // In the first case the data fills 4092 to 4095, up to a 4096-byte boundary, and the zeros
    // come from the hole after it. In the second the match starts at kGiB - 4, inside the hole.
    // Positions reach past 4 GiB in the sizes used, so they are kept in 64 bits.
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        uint64_t size;
        const char* expected;
        uint64_t matchStart;
    } cases[] = {
        {"data ends where a hole begins", {{4092, "\xf1\xf2\xf3\xf4"}}, kGiB, "Before.Hole", 4092},
        {"data begins where a hole ends", {{0, "x"}, {kGiB, "\xa1\xa2\xa3\xa4"}}, kGiB + 4096, "After.Hole", kGiB - 4},
        {"a file that starts with a hole", {{3 * kGiB, "\xc1\xc2\xc3\xc4\xc5\xc6"}}, 3 * kGiB + 6, "Deep.Inside",
            3 * kGiB},
        {"the end of a file behind a hole", {{0, "x"}, {2 * kGiB - 4, "\xb1\xb2\xb3\xb4"}}, 2 * kGiB, "Tail.After.Hole",
            2 * kGiB - 4},
        {"a file that ends in a hole", {{kGiB, "\xc1\xc2\xc3\xc4\xc5\xc6"}}, 8 * kGiB, "Deep.Inside", kGiB},
    };
    ObjectScanner sc;
    for (const Case& c : cases) {
        const auto path = dir / "sparse.bin";
        {
            // Opening with trunc empties the file left by the previous case. Its old data would
            // otherwise remain and fill what should be a hole.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
        }
        // Growing an empty file this way sets its size without writing data, which is what leaves
        // the hole.
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0) << c.what;
        {
            // Opening for both reading and writing keeps the size just set, whereas an output
            // stream alone would cut the file to zero. The inner scope closes the stream, so the
            // buffered bytes are in the file before it is scanned.
            std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
            for (const Piece& piece : c.pieces) {
                out.seekp(static_cast<std::streamoff>(piece.at));
                out.write(piece.bytes.data(), static_cast<std::streamsize>(piece.bytes.size()));
            }
        }
        const Finding f = sc.ScanFile(s.set, path, true, nullptr, nullptr);
        EXPECT_EQ(f.verdict, 2) << c.what;
        // Name and position are compared only for a hit, so a miss is reported once, by the check
        // above.
        if (f.verdict == 2) {
            EXPECT_STREQ(f.name, c.expected) << c.what;
            EXPECT_EQ(f.matchStart, c.matchStart) << c.what;
        }
    }
}
