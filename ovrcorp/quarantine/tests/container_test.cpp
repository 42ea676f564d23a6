// Container format: byte layout checked by an independent reader, containers of an independent
// writer read back, round trips of content and file metadata, and hostile containers.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ovrcorp/quarantine/Container.h"
#include "ovrcorp/quarantine/Utf16.h"
#include "ovrcorp/quarantine/tests/TestSupport.h"

using namespace Quarantine;
using namespace QuarantineTest;
namespace fs = std::filesystem;

namespace {

// Counts 100 ns ticks since 1601; 11644473600 is the number of seconds from there to 1970. The
// division cuts off the rest below one tick: 123456789 ns become 1234567 ticks. Computed here
// apart from the container code, so that the tests do not check its conversion against itself.
uint64_t FileTime(time_t sec, long nsec)
{
    return (static_cast<uint64_t>(sec) + 11644473600ULL) * 10000000ULL + static_cast<uint64_t>(nsec) / 100;
}

// ASSERT_EQ leaves only this helper, so the calling test runs on after a failure, which is still
// recorded.
void SetTimes(const std::string& path, timespec atime, timespec mtime)
{
    const timespec times[2] = {atime, mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// EXPECT_EQ is needed because ASSERT_EQ cannot be used in a function that returns a value. After a
// failed lstat the caller gets a zeroed struct.
struct stat StatOf(const std::string& path)
{
    struct stat st { };
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Turns the outcome of a call into text, so that one EXPECT_EQ checks both that it threw and what
// it said. The fallback text makes a missing exception fail the comparison with a readable
// message.
template <typename Fn>
std::string WhatOf(Fn&& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// A container folder laid out as the store lays it out: <disk>/OV.QUAR/.
class ContainerTest : public ::testing::Test {
protected:
    // Creating the container folder creates the disk folder above it too. The location matters:
    // the tests expect "?" in a stored path to stand for the folder that holds OV.QUAR.
    void SetUp() override { fs::create_directories(Folder()); }
    std::string Disk() const { return tmp_ / "disk"; }
    std::string Folder() const { return Disk() + "/OV.QUAR"; }
    std::string Container(const std::string& name = "c.ovqr") const { return Folder() + "/" + name; }

    TempDir tmp_;
};

// ---- Layout against the independent tool ----------------------------------

TEST_F(ContainerTest, WriterLayoutMatchesIndependentReader)
{
    // The literal is split because a hex escape takes in all hex digits that follow: "\xffa" would
    // be read as one escape.
    const std::string source = Disk()
        + "/sub/n\xff"
          "ame";
    // The length is given because the content has a zero byte in it, at which the conversion from
    // a plain literal would stop: 5 + 1 + 4 + 2 = 12.
    const std::string content("virus\0body\xa7\xff", 12);
    WriteFile(source, content);
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    // Giving a file to another owner takes root, so the uid and gid checks are left out for other
    // users.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(source.c_str(), 1234, 5678), 0);
    }
    // Comes after WriteFile, which would set a new modification time.
    SetTimes(source, {1600000000, 123456789}, {1700000000, 987654321});
    // Mixes ASCII with two-byte and four-byte sequences, so the stored name holds single units as
    // well as a surrogate pair.
    const std::string threat = "\xd0\xa2\xd1\x80\xd0\xbe\xd0\xb9.Test-\xf0\x9f\x98\x80";

    int64_t created = 0;
    {
        CContainerWriter writer(Container(), threat, 1);
        const ObjectEntry entry = writer.AddFile(source, 1, true, false);
        EXPECT_EQ(entry.originalPath, source);
        EXPECT_EQ(entry.dataSize, 12);
        // The header takes 148 bytes: 7 magic, 1 version, 128 threat name, 8 creation time, 4
        // origin. A record takes 4144: 7 magic, 1 flags, 4 kind, 8 size, 4096 path, 4 attributes,
        // 24 owner and times. The object's data follows its record directly.
        EXPECT_EQ(entry.dataOffset, 148 + 4144);
        // Kept outside the block, since the writer is gone by the time the tool's value is
        // compared with it.
        created = writer.CreationTime();
    }

    auto f = ToolRead(Container());
    ASSERT_EQ(f.count("error"), 0u) << f["error"] << f["output"];
    EXPECT_EQ(f["magic"], "OVRQUAR");
    EXPECT_EQ(f["version"], "1");
    EXPECT_EQ(f["threat"], Hex(threat));
    EXPECT_EQ(f["created"], std::to_string(created));
    EXPECT_EQ(f["origin"], "1");
    EXPECT_EQ(f["objects"], "1");
    EXPECT_EQ(f["size"], std::to_string(148 + 4144 + 12));
    EXPECT_EQ(f["obj0.flags"], "5");  // can disinfect | attributes present
    EXPECT_EQ(f["obj0.kind"], "1");
    EXPECT_EQ(f["obj0.size"], "12");
    EXPECT_EQ(f["obj0.path"],
        Hex("?/sub/n\xff"
            "ame"));
    // The stray byte travels as the lone surrogate U+DCFF.
    EXPECT_EQ(f["obj0.path_units"], "3f002f007300750062002f006e00ffdc61006d006500");
    // The mode is stored as a number and the tool prints it in decimal, so 0640 is compared as
    // "416".
    EXPECT_EQ(f["obj0.attributes"], std::to_string(0640));
    if (root) {
        EXPECT_EQ(f["obj0.uid"], "1234");
        EXPECT_EQ(f["obj0.gid"], "5678");
    }
    EXPECT_EQ(f["obj0.atime"], std::to_string(FileTime(1600000000, 123456789)));
    EXPECT_EQ(f["obj0.mtime"], std::to_string(FileTime(1700000000, 987654321)));
    EXPECT_EQ(f["obj0.data"], Hex(content));
}

TEST_F(ContainerTest, ReaderAcceptsContainerOfIndependentWriter)
{
    // Both nanosecond values are multiples of 100, so they pass through the tick format unchanged
    // and can be compared exactly after the extraction.
    const uint64_t atime = FileTime(1500000000, 500), mtime = FileTime(1510000000, 700);
    // The first object has flags 6, which is suspected (2) plus attributes present (4). Its mode
    // 388 is 0604 in octal, and its owner field holds uid 42 in the low 32 bits and gid 43 in the
    // high ones. The second has flags 0 but a mode of 511, which the reader has to ignore.
    const std::string spec = "{\"threat\":\"" + Hex("Worm.X")
        + "\",\"created\":1700000123,\"origin\":0,\"objects\":["
          "{\"flags\":6,\"kind\":1,\"path\":\""
        + Hex("?/docs/r\xe9sum\xe9.txt") + "\",\"attributes\":388,\"owner\":" + std::to_string(42ULL | 43ULL << 32)
        + ",\"atime\":" + std::to_string(atime) + ",\"mtime\":" + std::to_string(mtime) + ",\"data\":\"" + Hex("hello")
        + "\"},"
          "{\"flags\":0,\"kind\":6,\"path\":\""
        + Hex("/srv/other/file") + "\",\"attributes\":511,\"owner\":0,\"atime\":0,\"mtime\":0,\"data\":\"\"}]}";
    ToolWrite(Container("p.ovqr"), spec);

    CContainerReader reader(Container("p.ovqr"));
    EXPECT_EQ(reader.ThreatName(), "Worm.X");
    EXPECT_EQ(reader.CreationTime(), 1700000123);
    EXPECT_EQ(reader.Origin(), 0);
    ASSERT_EQ(reader.ObjectCount(), 2u);

    const ObjectEntry first = *reader.GetObject(0);
    EXPECT_EQ(first.originalPath, Disk() + "/docs/r\xe9sum\xe9.txt");  // "?" is the container's disk
    EXPECT_EQ(first.kind, 1);
    EXPECT_FALSE(first.canDisinfect);
    EXPECT_TRUE(first.isSuspected);
    EXPECT_TRUE(first.hasTimes);
    EXPECT_EQ(first.dataSize, 5);
    EXPECT_EQ(first.dataOffset, 148 + 4144);

    const ObjectEntry second = *reader.GetObject(1);
    EXPECT_EQ(second.originalPath, "/srv/other/file");  // not on the disk: kept as stored
    EXPECT_EQ(second.kind, 6);
    EXPECT_FALSE(second.hasTimes);
    EXPECT_EQ(second.attributes, 0u);  // only taken when flag 4 says they are there
    // The second record starts right after the five data bytes of the first; there is no padding
    // between objects.
    EXPECT_EQ(second.dataOffset, 148 + 4144 + 5 + 4144);
    // Index 2 is one past the last object: GetObject answers with an empty optional, while Extract
    // below throws for the same index.
    EXPECT_FALSE(reader.GetObject(2).has_value());

    fs::create_directories(tmp_ / "out");
    reader.Extract(0, tmp_ / "out/a", false);
    const struct stat st = StatOf(tmp_ / "out/a");  // before reading it moves the access time
    EXPECT_EQ(ReadFile(tmp_ / "out/a"), "hello");
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(FileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec), mtime);
    EXPECT_EQ(FileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec), atime);
    if (::geteuid() == 0) {
        EXPECT_EQ(st.st_uid, 42u);
        EXPECT_EQ(st.st_gid, 43u);
    }
    EXPECT_EQ(WhatOf([&] { reader.Extract(2, tmp_ / "out/b", false); }), "Quarantine error: Invalid object number");
}

// ---- Round trips ------------------------------------------------------------

TEST_F(ContainerTest, RoundTripKeepsContentModeOwnerAndTimes)
{
    struct Case {
        std::string name;
        size_t size;
        mode_t mode;
    };
    // Covers no data at all, exactly 4096 bytes, and a length that is no multiple of 4096 (10001 =
    // 2 * 4096 + 1809). The last mode has the set-user-ID bit, which the two extractions below
    // treat differently.
    const Case cases[] = {{"empty", 0, 0600}, {"one-chunk", 4096, 0751}, {"several-chunks", 10001, 04755}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content(c.size, '\0');
        // Since 31 is odd, 256 neighbouring bytes hold each byte value once (7, 38, 69 and so on),
        // so data that moved by a few bytes would not compare equal.
        for (size_t i = 0; i < c.size; ++i)
            content[i] = static_cast<char>(i * 31 + 7);
        const std::string source = Disk() + "/src/" + c.name;
        WriteFile(source, content);
        // The owner is changed before the mode because chown clears the set-user-ID bit of an
        // executable on Linux; in the other order 04755 would be lost before the file is added.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(source.c_str(), 4321, 8765), 0);
        }
        ASSERT_EQ(::chmod(source.c_str(), c.mode), 0);
        // Set last, after the content is written. 100 and 999999900 ns are whole ticks at both
        // ends of a second, so rounding or a carry into the seconds would show.
        SetTimes(source, {1234567890, 100}, {1234567999, 999999900});

        const std::string container = Container(c.name + ".ovqr");
        {
            CContainerWriter writer(container, "T", 0);
            writer.AddFile(source, 1, false, true);
        }
        // Content is stored byte for byte, so the file size is fully determined, also for the
        // empty object.
        EXPECT_EQ(fs::file_size(container), 148 + 4144 + c.size);

        const std::string restored = tmp_ / ("restored-" + c.name);
        CContainerReader reader(container);
        EXPECT_EQ(reader.GetObject(0)->originalPath, source);
        reader.Extract(0, restored, false);
        const struct stat st = StatOf(restored);
        EXPECT_EQ(ReadFile(restored), content);
        // The mask drops set-user-ID and set-group-ID but keeps the sticky bit: 04755 becomes
        // 0755, while 0751 stays as it is.
        EXPECT_EQ(st.st_mode & 07777, c.mode & 01777) << "set-id bits stay off a copy elsewhere";
        EXPECT_EQ(st.st_atim.tv_sec, 1234567890);
        EXPECT_EQ(st.st_atim.tv_nsec, 100);
        EXPECT_EQ(st.st_mtim.tv_sec, 1234567999);
        EXPECT_EQ(st.st_mtim.tv_nsec, 999999900);
        if (::geteuid() == 0) {
            EXPECT_EQ(st.st_uid, 4321u);
            EXPECT_EQ(st.st_gid, 8765u);
        }

        // Back on its own path the object gets its whole mode again.
        fs::remove(source);
        // Runs without overwrite, so it depends on the source having been removed just before.
        reader.Extract(0, source, false);
        EXPECT_EQ(ModeOf(source), c.mode);
        EXPECT_EQ(ReadFile(source), content);
    }
}

TEST_F(ContainerTest, PathOffTheDiskIsStoredUnchanged)
{
    // A second temporary folder lies outside Disk(), so the writer has no disk prefix to replace
    // with "?".
    TempDir elsewhere;
    const std::string source = elsewhere / "f";
    WriteFile(source, "x");
    {
        CContainerWriter writer(Container(), "T", 0);
        writer.AddFile(source, 1, false, false);
    }
    EXPECT_EQ(ToolRead(Container())["obj0.path"], Hex(source));
    EXPECT_EQ(CContainerReader(Container()).GetObject(0)->originalPath, source);
}

// ---- Writer limits and failures -------------------------------------------

TEST_F(ContainerTest, ThreatNameLimitCountsUtf16Units)
{
    // 31 of these make 62 units, and one "a" more makes 63, the longest name allowed; the field
    // has 128 bytes, which is 64 units. That name takes 125 bytes in UTF-8, so a limit that
    // counted bytes would wrongly refuse it.
    std::string emoji31;
    for (int i = 0; i < 31; ++i)
        emoji31 += "\xf0\x9f\x98\x80";  // two units each
    EXPECT_NO_THROW(CContainerWriter(Container(), std::string(63, 'a'), 0));
    EXPECT_NO_THROW(CContainerWriter(Container(), emoji31 + "a", 0));
    EXPECT_EQ(WhatOf([&] { CContainerWriter(Container(), std::string(64, 'a'), 0); }),
        "Quarantine error: 'ThreatName' is too long");
    EXPECT_THROW(CContainerWriter(Container(), emoji31 + "\xf0\x9f\x98\x80", 0), InvalidParameter);

    // Reuses the path of the writers above: a new writer on an existing container must leave its
    // own name there, at full length.
    CContainerWriter(Container(), std::string(63, 'a'), 0);
    EXPECT_EQ(CContainerReader(Container()).ThreatName(), std::string(63, 'a'));
}

TEST_F(ContainerTest, UncreatableFileIsPlainRuntimeError)
{
    // The handler for QuarantineException has to stand first. It derives from std::runtime_error,
    // so the second handler would catch it as well and hide the difference.
    try {
        CContainerWriter writer(tmp_ / "missing/c.ovqr", "T", 0);
        FAIL() << "no exception";
    } catch (const QuarantineException&) {
        FAIL() << "must not be a quarantine exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to create file");
    }
}

TEST_F(ContainerTest, SystemCallFailuresNameTheCall)
{
    // On Linux /dev/full can be opened, but each write to it fails with ENOSPC (28), which makes
    // the header write fail without a full disk.
    EXPECT_EQ(WhatOf([] { CContainerWriter writer("/dev/full", "T", 0); }),
        "Quarantine error: WriteFile failed [GetLastError() = 28]");
    // One path component of more than 2100 bytes is over the file system's name limit, so the
    // lookup ends with ENAMETOOLONG (36).
    EXPECT_EQ(WhatOf([] { CContainerReader reader("/" + std::string(2100, 'a') + ".ovqr"); }),
        "Quarantine error: GetFullPathNameW failed [GetLastError() = 36]");
    EXPECT_EQ(WhatOf([&] { CContainerReader reader(Container("absent.ovqr")); }),
        "Quarantine error: CreateFileW failed [GetLastError() = 2]");
    // Has no check of its own that something is thrown; the expectation just above covers that.
    // This one looks at the number kept in the exception, not at the one in its text.
    try {
        CContainerReader reader(Container("absent.ovqr"));
    } catch (const IOError& e) {
        EXPECT_EQ(e.Code(), ENOENT);
    }
}

TEST_F(ContainerTest, FailedAddLeavesContainerAsItWas)
{
    // Sparse sources: the size limit is about the byte count, not about what is in it.
    const std::string atLimit = tmp_ / "limit", overLimit = tmp_ / "over";
    // Created empty and then grown with resize_file, so the large sizes need hardly any disk space
    // where sparse files are supported.
    WriteFile(atLimit, "");
    WriteFile(overLimit, "");
    fs::resize_file(atLimit, kMaxObjectSize);
    fs::resize_file(overLimit, kMaxObjectSize + 1);

    CContainerWriter writer(Container(), "T", 0);
    const uint64_t afterFirst = 148 + 4144 + kMaxObjectSize;
    EXPECT_NO_THROW(writer.AddFile(atLimit, 1, false, false));
    EXPECT_EQ(fs::file_size(Container()), afterFirst);

    // One byte over the limit. The size check after it shows that the refused object left no
    // record behind and did not cut into the first one.
    EXPECT_EQ(WhatOf([&] { writer.AddFile(overLimit, 1, false, false); }), "Quarantine error: File is too big");
    EXPECT_EQ(fs::file_size(Container()), afterFirst);

    EXPECT_EQ(WhatOf([&] { writer.AddFile(tmp_ / "absent", 1, false, false); }),
        "Quarantine error: CreateFileW failed [GetLastError() = 2]");
    // A folder is refused with EINVAL (22), although it exists and can be opened for reading.
    EXPECT_EQ(WhatOf([&] { writer.AddFile(tmp_.Path(), 1, false, false); }),
        "Quarantine error: CreateFileW failed [GetLastError() = 22]");
    EXPECT_EQ(fs::file_size(Container()), afterFirst);
    // The header has no object count; the reader finds objects by walking the records to the end
    // of the file. A leftover piece of a failed add would therefore make this parse fail.
    EXPECT_EQ(CContainerReader(Container()).ObjectCount(), 1u);
}

TEST_F(ContainerTest, OriginalPathLimitAppliesToStoredForm)
{
    // Stored as "?" + the path below the disk: build sources whose stored form has 2047 and
    // 2048 units.
    auto sourceWithStoredUnits = [&](size_t units, char leaf) {
        // One unit goes to the "?", the rest is built here. Folder names have 200 characters to
        // stay below the usual limit of 255 for one name. For 2047 units the rest is 2046: ten
        // folders take 2010, and the leaf gets the remaining 36 as "/" plus 35 letters.
        const size_t restSize = units - 1;
        std::string rest;
        while (restSize - rest.size() > 201)
            rest += "/" + std::string(200, 'd');
        rest += "/" + std::string(restSize - rest.size() - 1, leaf);
        return Disk() + rest;
    };
    const std::string ok = sourceWithStoredUnits(2047, 'a');
    const std::string tooLong = sourceWithStoredUnits(2048, 'b');
    // Guards the test's own arithmetic, so that a failure below is about the writer and not about
    // the length of the path.
    ASSERT_EQ(ok.size() - Disk().size() + 1, 2047u);
    ASSERT_EQ(tooLong.size() - Disk().size() + 1, 2048u);
    WriteFile(ok, "1");
    WriteFile(tooLong, "2");

    CContainerWriter writer(Container(), "T", 0);
    EXPECT_NO_THROW(writer.AddFile(ok, 1, false, false));
    EXPECT_EQ(
        WhatOf([&] { writer.AddFile(tooLong, 1, false, false); }), "Quarantine error: 'OriginalPath' is too long");
    EXPECT_EQ(CContainerReader(Container()).GetObject(0)->originalPath, ok);

    // A relative name would not say where the object came from.
    const fs::path cwd = fs::current_path();
    // With the disk as current folder "rel" does name an existing file, so the refusal is about
    // the form of the path and not about a missing file.
    fs::current_path(Disk());
    WriteFile(Disk() + "/rel", "r");
    const std::string relative = WhatOf([&] { writer.AddFile("rel", 1, false, false); });
    // Restored before the checks and before the fixture deletes the folder. WhatOf catches the
    // expected exception, so this line is reached.
    fs::current_path(cwd);
    EXPECT_EQ(relative, "Quarantine error: 'OriginalPath' is invalid");
    EXPECT_EQ(CContainerReader(Container()).ObjectCount(), 1u);
}

// ---- Hostile containers ---------------------------------------------------

std::string Le(uint64_t v, int bytes)
{
    // Low byte first, whatever the byte order of the machine: Le(1, 4) gives 01 00 00 00.
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(v >> (8 * i));
    return out;
}

std::string Header(const std::string& magic = "OVRQUAR", uint8_t version = 1)
{
    // Builds the 148 header bytes by hand, without the writer, so that single fields can be made
    // wrong. The threat name is left as zeros.
    std::string h = magic + static_cast<char>(version);
    h += std::string(128, '\0');
    h += Le(1700000000, 8) + Le(0, 4);
    return h;
}

std::string Record(int64_t size, const std::string& path = "?/f", const std::string& magic = "QUAROBJ")
{
    // Builds the 4144 bytes of a record without its data; the caller appends those. Flags 4 marks
    // the attributes as present and kind is 1. The cast lets a negative size through as its two's
    // complement bits.
    std::string r = magic + static_cast<char>(4) + Le(1, 4) + Le(static_cast<uint64_t>(size), 8);
    std::string units;
    for (char16_t u : Utf8ToUtf16(path))
        units += Le(u, 2);
    // Pads the path to the full field width of 2048 units, with zeros after the text.
    units.resize(4096, '\0');
    return r + units + std::string(4 + 24, '\0');
}

TEST_F(ContainerTest, HostileContainersAreRefused)
{
    struct Case {
        std::string name;
        std::string bytes;
        uint64_t sparseSize;  // grow the file to this many bytes (0: as written)
        std::string what;
    };
    // Code 0 stands for a read that met the end of the file: the call itself did not fail, so
    // there is no errno to report.
    const std::string readFailed = "Quarantine error: ReadFile failed [GetLastError() = 0]";
    const std::string validation = "Quarantine error: Validation error";
    const std::string corrupted = "Quarantine error: Corrupted file";
    // The sizes aim at the step from one record to the next. A size of -4144 would lead from the
    // end of the first record back to its start and make a trusting reader loop for ever. 1 << 62
    // is far beyond the file, and the case with 10 bytes declared has 9. In the case over the
    // limit the data is really there, so the size limit alone can refuse it.
    const Case cases[] = {
        {"empty file", "", 0, readFailed},
        {"truncated header", Header().substr(0, 100), 0, readFailed},
        {"bad magic", Header("OVRQUAX"), 0, validation},
        {"version 2", Header("OVRQUAR", 2), 0, validation},
        {"truncated record", Header() + Record(0).substr(0, 4000), 0, readFailed},
        {"bad record magic", Header() + Record(0, "?/f", "QUAROBX"), 0, validation},
        {"data beyond the end", Header() + Record(10) + "123456789", 0, corrupted},
        {"negative size", Header() + Record(-4144) + Record(0), 0, corrupted},
        {"size -1", Header() + Record(-1), 0, corrupted},
        {"huge size", Header() + Record(int64_t {1} << 62), 0, corrupted},
        {"over the limit though present", Header() + Record(kMaxObjectSize + 1), 148 + 4144 + kMaxObjectSize + 1,
            corrupted},
        {"second record bad", Header() + Record(1) + "x" + Record(5), 0, corrupted},
        {"path with ..", Header() + Record(0, "?/a/../../etc/passwd"), 0, validation},
        {"relative path", Header() + Record(0, "etc/passwd"), 0, validation},
        {"empty path", Header() + Record(0, ""), 0, validation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Container("hostile.ovqr");
        // Writes the same path again for each case; WriteFile truncates, so nothing of an earlier,
        // larger case stays.
        WriteFile(path, c.bytes);
        if (c.sparseSize)
            fs::resize_file(path, c.sparseSize);
        // Constructing the reader is enough: the records are checked there, before an object is
        // asked for or extracted.
        EXPECT_EQ(WhatOf([&] { CContainerReader reader(path); }), c.what);
    }
    // The limit itself is fine when the data is there.
    WriteFile(Container("big.ovqr"), Header() + Record(kMaxObjectSize));
    // Supplies the declared data as a hole at the end, so the file ends exactly where the record
    // says.
    fs::resize_file(Container("big.ovqr"), 148 + 4144 + kMaxObjectSize);
    EXPECT_EQ(CContainerReader(Container("big.ovqr")).GetObject(0)->dataSize, kMaxObjectSize);
}

TEST_F(ContainerTest, ReaderDoesNotFollowSymlinkOrOpenFifo)
{
    // The target is a well-formed container, so the refusal below (40 is ELOOP) can come only from
    // the link in front of it.
    WriteFile(tmp_ / "real.ovqr", Header() + Record(0));
    fs::create_symlink(tmp_ / "real.ovqr", Container("link.ovqr"));
    EXPECT_THAT(WhatOf([&] { CContainerReader r(Container("link.ovqr")); }),
        ::testing::HasSubstr("CreateFileW failed [GetLastError() = 40]"));
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a reader that
    // opened it in the plain way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(Container("fifo.ovqr").c_str(), 0600), 0);
    EXPECT_THAT(
        WhatOf([&] { CContainerReader r(Container("fifo.ovqr")); }), ::testing::HasSubstr("CreateFileW failed"));
}

// ---- Extraction -------------------------------------------------------------

class ExtractTest : public ContainerTest {
protected:
    void SetUp() override
    {
        // The base class goes first, as it makes the folder in which the container is created. The
        // writer is local and closed when SetUp returns, before the test body opens a reader.
        ContainerTest::SetUp();
        WriteFile(Disk() + "/victim-src", "restored content");
        CContainerWriter writer(Container(), "T", 0);
        writer.AddFile(Disk() + "/victim-src", 1, false, false);
        fs::create_directories(Out());
    }
    std::string Out() const { return tmp_ / "out"; }
    std::vector<std::string> OutNames() const
    {
        std::vector<std::string> names;
        // Directory order is unspecified, so the names are sorted to make the lists comparable.
        // The tests use the full list to notice temporary files left beside the destination.
        for (const auto& e : fs::directory_iterator(Out()))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ExtractTest, ExistingFileIsKeptUnlessOverwriteIsAsked)
{
    const std::string dest = Out() + "/file";
    WriteFile(dest, "old");
    CContainerReader reader(Container());
    // 17 is EEXIST; the old content has to be untouched after the refusal.
    EXPECT_EQ(
        WhatOf([&] { reader.Extract(0, dest, false); }), "Quarantine error: CreateFileW failed [GetLastError() = 17]");
    EXPECT_EQ(ReadFile(dest), "old");
    reader.Extract(0, dest, true);
    EXPECT_EQ(ReadFile(dest), "restored content");
    EXPECT_EQ(OutNames(), std::vector<std::string> {"file"});
}

TEST_F(ExtractTest, SymlinkAtDestinationIsNeverWrittenThrough)
{
    const std::string victim = tmp_ / "victim";
    WriteFile(victim, "must stay");
    // One target exists and one does not. The dangling one matters because a creating open that
    // followed the link would make a new file at the target's path.
    for (const std::string& target : {victim, tmp_ / "dangling"}) {
        SCOPED_TRACE(target);
        const std::string dest = Out() + "/link";
        // Removes the link or the file of the round before, not what a link points to; in the
        // first round there is nothing to remove and that is no error.
        fs::remove(dest);
        fs::create_symlink(target, dest);
        CContainerReader reader(Container());
        EXPECT_THROW(reader.Extract(0, dest, false), IOError);
        EXPECT_TRUE(fs::is_symlink(dest));
        EXPECT_FALSE(fs::exists(tmp_ / "dangling"));

        reader.Extract(0, dest, true);  // replaces the link itself
        EXPECT_FALSE(fs::is_symlink(dest));
        EXPECT_EQ(ReadFile(dest), "restored content");
        EXPECT_EQ(ReadFile(victim), "must stay");
        EXPECT_FALSE(fs::exists(tmp_ / "dangling"));
    }
}

TEST_F(ExtractTest, FailedExtractionKeepsTheFileThatWasThere)
{
    const std::string dest = Out() + "/file";
    WriteFile(dest, "precious");
    // Opened while the container is still whole. A reader made after the cut would already refuse
    // the file, and the extraction would not be reached.
    CContainerReader reader(Container());
    fs::resize_file(Container(), 148 + 4144 + 3);  // data lost after the parse
    // 3 of the 16 data bytes are left, so the copy runs into the end of the file part way. With
    // overwrite set, the old file must survive until the new content is complete.
    EXPECT_EQ(WhatOf([&] { reader.Extract(0, dest, true); }), "Quarantine error: ReadFile failed [GetLastError() = 0]");
    EXPECT_EQ(ReadFile(dest), "precious");
    EXPECT_EQ(OutNames(), std::vector<std::string> {"file"});  // no temporary file left

    // The same failure with a destination that did not exist: no partly written file may stay
    // there.
    EXPECT_THROW(reader.Extract(0, dest + "-new", false), IOError);
    EXPECT_EQ(OutNames(), std::vector<std::string> {"file"});
}

TEST_F(ExtractTest, DestinationMustNameAFileInAnExistingFolder)
{
    CContainerReader reader(Container());
    // Extract does not make folders itself, so a missing parent is an error even for a valid name.
    EXPECT_THROW(reader.Extract(0, Out() + "/missing/file", false), IOError);
    EXPECT_THROW(reader.Extract(0, Out() + "/", true), IOError);
    fs::create_directories(Out() + "/dir");
    // Overwrite replaces files and links, but not a folder, even an empty one.
    EXPECT_THROW(reader.Extract(0, Out() + "/dir", true), IOError);
    EXPECT_TRUE(fs::is_directory(Out() + "/dir"));
}

// ---- Times -------------------------------------------------------------------

TEST(FileTimeTest, ConversionsCoverTheWholeRangeWithoutOverflow)
{
    struct Case {
        uint64_t fileTime;
        time_t sec;
        long nsec;
    };
    // The last row splits UINT64_MAX ticks: 18446744073709551615 / 10000000 is 1844674407370
    // seconds with 9551615 ticks over, and each tick is 100 ns. The first row needs a negative
    // tv_sec, since the tick count starts before 1970.
    const Case cases[] = {
        {0, -11644473600, 0},  // 1601-01-01, the FILETIME epoch
        {116444736000000000ULL, 0, 0},  // 1970-01-01
        {116444736000000001ULL, 0, 100},
        {FileTime(1700000000, 987654300), 1700000000, 987654300},
        {UINT64_MAX, 1844674407370 - 11644473600, 9551615 * 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileTime);
        const timespec ts = FileTimeToTimespec(c.fileTime);
        EXPECT_EQ(ts.tv_sec, c.sec);
        EXPECT_EQ(ts.tv_nsec, c.nsec);
        // The way back is exact because each nanosecond value here is a multiple of 100.
        EXPECT_EQ(TimespecToFileTime(ts), c.fileTime);
    }
    // Times that do not fit are clamped to the nearest end of the range instead of wrapping: one
    // second before 1601 gives 0, and the largest time_t gives UINT64_MAX.
    EXPECT_EQ(TimespecToFileTime({-11644473601, 0}), 0u);  // before 1601
    EXPECT_EQ(TimespecToFileTime({INT64_MAX, 0}), UINT64_MAX);
}

// ---- Text conversion --------------------------------------------------------

TEST(Utf16Test, InvalidBytesBecomeLoneSurrogatesAndComeBack)
{
    struct Case {
        std::string bytes;
        std::u16string units;
    };
    const Case cases[] = {
        {"plain", u"plain"},
        {"\xc3\xa9", u"\u00e9"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
        {"a\xff"
         "b",
            u"a\xdcff"
            "b"},
        {"\xc0\xaf", u"\xdcc0\xdcaf"},  // overlong "/"
        {"\xed\xb2\x80", u"\xdced\xdcb2\xdc80"},  // an encoded surrogate is not UTF-8
        {"\xe2\x82", u"\xdce2\xdc82"},  // cut sequence
        {"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"},  // above U+10FFFF
        {"\x80\xbf", u"\xdc80\xdcbf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        EXPECT_EQ(Utf8ToUtf16(c.bytes), c.units);
        EXPECT_EQ(Utf16ToUtf8(c.units), c.bytes);
    }
    // Every byte value survives, alone and after a lead byte.
    for (int b = 0; b < 256; ++b) {
        // 0xE2 opens a sequence of three bytes, but only one follows, so the sequence is always
        // cut short. The lead byte must become a lone surrogate and the byte after it must be
        // decoded afresh, for example as a plain "a".
        for (const std::string& s :
            {std::string(1, static_cast<char>(b)), "\xe2" + std::string(1, static_cast<char>(b))}) {
            EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s) << Hex(s);
        }
    }
    // Surrogates that the conversion never writes are not turned into bytes.
    EXPECT_EQ(Utf16ToUtf8(u"\xd800"
                          "a\xdc10"),
        "\xef\xbf\xbd"
        "a\xef\xbf\xbd");
}

}  // namespace
