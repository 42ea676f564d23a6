#include "engine/scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <openssl/evp.h>
#include <unzip.h>

#include "platform/fd/unique_fd.h"

namespace tamrel {
namespace {

constexpr std::size_t kBlock = 4u << 20;  // bytes of a buffer scanned between stop checks
// Bytes read per call: a block stays in the core's cache from the read to the matcher and the hash,
// and a handle holds little memory (larger blocks were not faster).
constexpr std::size_t kReadBlock = 256u << 10;

// Holes shorter than a block are read like data: seeking over them saves little.
constexpr uint64_t kMinHole = kBlock;

// lseek(SEEK_DATA or SEEK_HOLE) from `at`, clamped to `size`; the descriptor's own position is
// left as it was. No data after `at` (ENXIO) gives `size`; a failure gives `at`.
uint64_t SeekFrom(int fd, uint64_t at, uint64_t size, int whence)
{
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    const off_t found = ::lseek(fd, static_cast<off_t>(at), whence);
    const int error = errno;
    if (position >= 0)
        ::lseek(fd, position, SEEK_SET);
    if (found >= 0)
        return std::min<uint64_t>(static_cast<uint64_t>(found), size);
    return error == ENXIO ? size : at;
}

bool IsZip(const uint8_t* p, std::size_t n) { return n >= 4 && p[0] == 'P' && p[1] == 'K' && p[2] == 3 && p[3] == 4; }

// minizip reads archives through these: either a file descriptor (pread, so a file that shrinks
// under us gives short reads, not a fault) or a buffer in memory.
struct ZipSource {
    int fd = -1;
    const uint8_t* mem = nullptr;
    uint64_t size = 0;
    uint64_t pos = 0;
    int error = 0;
};

voidpf ZOpen(voidpf, const void* source, int) { return const_cast<void*>(source); }
uLong ZRead(voidpf, voidpf stream, void* buf, uLong size)
{
    auto* s = static_cast<ZipSource*>(stream);
    if (s->pos >= s->size)
        return 0;
    const uint64_t n = std::min<uint64_t>(size, s->size - s->pos);
    if (s->mem) {
        std::memcpy(buf, s->mem + s->pos, n);
        s->pos += n;
        return static_cast<uLong>(n);
    }
    uint64_t done = 0;
    while (done < n) {
        const ssize_t r = pread(s->fd, static_cast<uint8_t*>(buf) + done, n - done, static_cast<off_t>(s->pos + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            if (r < 0)
                s->error = errno;
            break;
        }
        done += static_cast<uint64_t>(r);
    }
    s->pos += done;
    return static_cast<uLong>(done);
}
uLong ZWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZTell(voidpf, voidpf stream) { return static_cast<ZipSource*>(stream)->pos; }
long ZSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* s = static_cast<ZipSource*>(stream);
    uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = s->pos;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = s->size;
        break;
    default:
        return -1;
    }
    if (offset > s->size || base + offset > s->size)
        return -1;
    s->pos = base + offset;
    return 0;
}
int ZClose(voidpf, voidpf) { return 0; }
int ZError(voidpf, voidpf stream) { return static_cast<ZipSource*>(stream)->error; }

zlib_filefunc64_def ZipFuncs()
{
    zlib_filefunc64_def f {};
    f.zopen64_file = ZOpen;
    f.zread_file = ZRead;
    f.zwrite_file = ZWrite;
    f.ztell64_file = ZTell;
    f.zseek64_file = ZSeek;
    f.zclose_file = ZClose;
    f.zerror_file = ZError;
    f.opaque = nullptr;
    return f;
}

}  // namespace

struct ObjectScanner::Walk {
    const SignatureSet& sigs;
    bool suspectedEnabled;
    ObjectReport report;
    void* context;
    uint64_t unpacked = 0;
    unsigned entries = 0;
};

uint8_t* Scratch::Reserve(std::size_t n)
{
    if (n > capacity_) {
        data_.reset(new uint8_t[n]);
        capacity_ = n;
    }
    return data_.get();
}

ObjectScanner::ObjectScanner() : md_(EVP_MD_CTX_new())
{
    if (!md_)
        throw std::bad_alloc();
}

ObjectScanner::~ObjectScanner() { EVP_MD_CTX_free(md_); }

bool ObjectScanner::HashBytes(const uint8_t* data, std::size_t size, Digest& out)
{
    unsigned int len = 0;
    return EVP_DigestInit_ex(md_, EVP_sha256(), nullptr) == 1 && EVP_DigestUpdate(md_, data, size) == 1
        && EVP_DigestFinal_ex(md_, out.data(), &len) == 1;
}

Finding ObjectScanner::ScanFile(
    const SignatureSet& sigs, const std::string& path, bool suspectedEnabled, ObjectReport report, void* context)
{
    Walk walk {sigs, suspectedEnabled, report, context};
    // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
    Platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0)
        return {};
    struct stat st;
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    if (static_cast<uint64_t>(st.st_size) > kReadBlock)
        posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return ScanFd(fd.Get(), static_cast<uint64_t>(st.st_size), path, walk);
}

Finding ObjectScanner::ScanDescriptor(const SignatureSet& sigs, int fd, const std::string& name, bool suspectedEnabled,
    ObjectReport report, void* context)
{
    Walk walk {sigs, suspectedEnabled, report, context};
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    if (static_cast<uint64_t>(st.st_size) > kReadBlock)
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return ScanFd(fd, static_cast<uint64_t>(st.st_size), name, walk);
}

Finding ObjectScanner::ScanMemory(const SignatureSet& sigs, const uint8_t* data, std::size_t size,
    bool suspectedEnabled, ObjectReport report, void* context)
{
    Walk walk {sigs, suspectedEnabled, report, context};
    return ScanBuffer(data, size, std::string(), 0, walk);
}

Finding ObjectScanner::ScanFd(int fd, uint64_t size, const std::string& name, Walk& walk)
{
    const SignatureSet& sigs = walk.sigs;
    Finding finding;
    const std::size_t keep = sigs.MaxPatternLength() + sigs.MaxAnchorLength();
    const std::size_t cap = kReadBlock + 2 * keep;
    uint8_t* buf = block_.Reserve(cap);
    const bool hashing = sigs.HasHashSize(size);
    if (hashing && EVP_DigestInit_ex(md_, EVP_sha256(), nullptr) != 1)
        return finding;

    uint64_t base = 0;  // object offset of buf[0]
    std::size_t len = 0;  // bytes held in buf
    uint64_t searchFrom = 0, total = 0;
    uint64_t dataEnd = 0;  // where the data known to lie from `total` on ends
    bool zip = false;
    for (;;) {
        // A hole reads as zeros: its two edges, as long as a match can reach into them, stand
        // for all of it, so a sparse file costs what its data costs. Hashing needs every byte.
        // The file system is asked only where the data last seen ends.
        if (!hashing && size - total >= kMinHole && total >= dataEnd) {
            const uint64_t holeEnd = SeekFrom(fd, total, size, SEEK_DATA);
            dataEnd = holeEnd < size ? std::max(SeekFrom(fd, holeEnd, size, SEEK_HOLE), holeEnd + 1) : size;
            if (holeEnd - total >= kMinHole) {
                const std::size_t edge = keep;
                std::memset(buf + len, 0, edge);
                len += edge;
                sigs.Scan(buf, base, len, searchFrom, base + len, size, walk.suspectedEnabled, finding);
                if (finding.Final() || stop.load(std::memory_order_relaxed))
                    break;
                base = holeEnd - edge;
                std::memset(buf, 0, edge);
                len = edge;
                searchFrom = base;
                total = holeEnd;
                continue;
            }
        }
        std::size_t got = 0;
        const std::size_t want = std::min<uint64_t>(cap - len, size - total);
        bool eof = want == 0;
        while (got < want) {
            // By offset: a descriptor handed in keeps its own position.
            const ssize_t r = ::pread(fd, buf + len + got, want - got, static_cast<off_t>(total + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0) {
                eof = true;
                break;
            }
            got += static_cast<std::size_t>(r);
        }
        if (base == 0 && len == 0)
            zip = IsZip(buf, got);
        if (hashing && got)
            EVP_DigestUpdate(md_, buf + len, got);
        len += got;
        total += got;
        if (total >= size)
            eof = true;

        const uint64_t end = base + len;
        const uint64_t searchTo = eof ? end : std::max<uint64_t>(searchFrom, end > keep ? end - keep : 0);
        sigs.Scan(buf, base, len, searchFrom, searchTo, size, walk.suspectedEnabled, finding);
        if (finding.Final() || stop.load(std::memory_order_relaxed) || eof)
            break;

        // Keep the tail that anchors still to be searched (and their patterns) may need.
        searchFrom = searchTo;
        const uint64_t keepFrom = std::max<uint64_t>(base, searchTo > keep ? searchTo - keep : 0);
        const std::size_t drop = static_cast<std::size_t>(keepFrom - base);
        std::memmove(buf, buf + drop, len - drop);
        len -= drop;
        base = keepFrom;
    }

    if (!finding.Final() && hashing && total == size && !stop.load(std::memory_order_relaxed)) {
        Digest d {};
        unsigned int dlen = 0;
        if (EVP_DigestFinal_ex(md_, d.data(), &dlen) == 1)
            if (const auto h = sigs.FindHash(d, size); h.name)
                finding.Offer(h.cls, h.name, walk.suspectedEnabled, 0, size, true);
    }
    if (zip)
        finding.canDisinfect = false;  // cutting bytes out of an archive would break it
    if (zip && !stop.load(std::memory_order_relaxed) && limits.maxDepth > 0) {
        ZipSource src;
        src.fd = fd;
        src.size = size;
        WalkZip(&src, name, 1, walk, finding);
    }
    return finding;
}

Finding ObjectScanner::ScanBuffer(
    const uint8_t* data, std::size_t size, const std::string& name, unsigned depth, Walk& walk)
{
    const SignatureSet& sigs = walk.sigs;
    Finding finding;
    for (std::size_t from = 0; from < size && !finding.Final();) {
        const std::size_t to = std::min(size, from + kBlock);
        sigs.Scan(data, 0, size, from, to, size, walk.suspectedEnabled, finding);
        from = to;
        if (stop.load(std::memory_order_relaxed))
            return finding;
    }
    if (!finding.Final() && sigs.HasHashSize(size)) {
        Digest d {};
        if (HashBytes(data, size, d))
            if (const auto h = sigs.FindHash(d, size); h.name)
                finding.Offer(h.cls, h.name, walk.suspectedEnabled, 0, size, true);
    }
    if (IsZip(data, size) && depth < limits.maxDepth) {
        finding.canDisinfect = false;
        ZipSource src;
        src.mem = data;
        src.size = size;
        WalkZip(&src, name, depth + 1, walk, finding);
    }
    return finding;
}

void ObjectScanner::WalkZip(void* source, const std::string& name, unsigned depth, Walk& walk, Finding& finding)
{
    zlib_filefunc64_def funcs = ZipFuncs();
    unzFile zf = unzOpen2_64(source, &funcs);
    if (!zf)
        return;
    if (entryBuffers_.size() < depth)
        entryBuffers_.resize(depth);
    if (!entryBuffers_[depth - 1])
        entryBuffers_[depth - 1] = std::make_unique<Scratch>();
    Scratch& scratch = *entryBuffers_[depth - 1];

    for (int rc = unzGoToFirstFile(zf); rc == UNZ_OK; rc = unzGoToNextFile(zf)) {
        if (stop.load(std::memory_order_relaxed) || ++walk.entries > limits.maxEntries)
            break;
        unz_file_info64 info {};
        char entryName[1024];
        // minizip leaves a name that fills the buffer unterminated.
        if (unzGetCurrentFileInfo64(zf, &info, entryName, sizeof entryName - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        entryName[sizeof entryName - 1] = '\0';
        entryName[std::min<uint64_t>(info.size_filename, sizeof entryName - 1)] = '\0';
        const std::size_t nameLen = std::strlen(entryName);
        if (nameLen == 0 || entryName[nameLen - 1] == '/')
            continue;  // folder entry
        if (info.flag & 1)
            continue;  // encrypted: cannot be read
        if (info.uncompressed_size > limits.maxEntrySize)
            continue;
        if (walk.unpacked + info.uncompressed_size > limits.maxTotalSize)
            break;
        if (unzOpenCurrentFile(zf) != UNZ_OK)
            continue;

        // The size in the header may lie: read at most the limit, and at most what is left.
        const uint64_t room = std::min(limits.maxEntrySize, limits.maxTotalSize - walk.unpacked);
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(info.uncompressed_size, room));
        uint8_t* buf = scratch.Reserve(std::max<std::size_t>(want, 1));
        std::size_t got = 0;
        while (got < want) {
            const int r
                = unzReadCurrentFile(zf, buf + got, static_cast<unsigned>(std::min<std::size_t>(want - got, 1u << 20)));
            if (r <= 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        unzCloseCurrentFile(zf);
        walk.unpacked += got;

        const std::string objectName = name.empty() ? std::string(entryName) : name + "/" + entryName;
        const Finding entry = ScanBuffer(buf, got, objectName, depth, walk);
        if (walk.report)
            walk.report(walk.context, objectName, entry);
        if (entry.verdict > finding.verdict) {
            // The archive takes the verdict of its worst entry; it cannot be disinfected by cutting.
            finding.verdict = entry.verdict;
            finding.name = entry.name;
            finding.canDisinfect = false;
            finding.fromHash = true;
        }
    }
    unzClose(zf);
}

}  // namespace tamrel
