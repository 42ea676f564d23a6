// The downloads of an update: files already at hand, partial downloads of earlier runs resumed,
// the rest read in 2048-byte reads, each file checked by CRC-32 and then by the signed size and
// SHA-256, with its tries.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "common/qcl/StopSignals.h"
#include "ovraux/updater/engine/Storages.h"
#include "ovraux/updater/engine/UpdateServer.h"
#include "platform/registry/registry.h"

namespace UpdateEngine {
namespace {

namespace fs = std::filesystem;

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

constexpr std::size_t kReadBytes = 2048;
// 50 * 2048 = 102400 bytes lie between two progress reports.
constexpr std::uint64_t kProgressBytes = 50 * kReadBytes;
constexpr std::size_t kDigestBlock = 65536;
// A record is 260 bytes of path, padded with zeros, followed by the CRC in 4 bytes, lowest byte
// first.
constexpr std::size_t kRecordBytes = 264;
constexpr std::size_t kRecordPathBytes = 260;
// Counts the retries after the first attempt, so a file gets up to four whole attempts.
constexpr int kTries = 3;

// CRC-32 and SHA-256 of bytes as they go by.
class RunningDigest {
public:
    RunningDigest() : context_(EVP_MD_CTX_new())
    {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 is not available");
    }
    void Add(const char* data, std::size_t size)
    {
        crc_ = static_cast<std::uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
        EVP_DigestUpdate(context_.get(), data, size);
        size_ += size;
    }
    // Ends the SHA-256 context, so an object gives one digest and must not be fed afterwards.
    FileDigest Finish()
    {
        unsigned char hash[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_.get(), hash, &length);
        FileDigest digest;
        digest.crc = crc_;
        digest.size = size_;
        static const char digits[] = "0123456789abcdef";
        for (unsigned int i = 0; i < length; ++i) {
            // High half first: the byte 0xA7 becomes "a7". The digits are lower case, and Verify
            // compares them as exact text.
            digest.sha256 += digits[hash[i] >> 4];
            digest.sha256 += digits[hash[i] & 15];
        }
        return digest;
    }

private:
    struct Deleter {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Deleter> context_;
    std::uint32_t crc_ = static_cast<std::uint32_t>(crc32(0, Z_NULL, 0));
    std::uint64_t size_ = 0;
};

// Feeds the open file's bytes to the digest; false on a read error.
bool AddFile(int fd, RunningDigest& digest)
{
    // Reading starts at the descriptor's current position, so a caller that wants the whole file
    // must be at its start.
    std::vector<char> block(kDigestBlock);
    for (;;) {
        // A read interrupted by a signal brought no bytes and is simply repeated.
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        digest.Add(block.data(), static_cast<std::size_t>(n));
    }
}

// The pattern must take the string first and then at most two %llu values; text beyond 2047
// characters is cut off.
std::string Format(const char* pattern, const std::string& a, unsigned long long b = 0, unsigned long long c = 0)
{
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer, pattern, a.c_str(), b, c);
    return buffer;
}

bool IsDefaultScript(CUpdaterEngine& engine, const std::string& name)
{
    const std::string script = engine.Tool().GetOption("DefaultScript");
    return !script.empty() && strcasecmp(script.c_str(), name.c_str()) == 0;
}

// An empty key means that the product is not fully named; the callers then neither write nor look
// up records.
std::string RecordsKey(CUpdaterEngine& engine)
{
    const std::string product = engine.Tool().GetOption("ProductName");
    const std::string abbreviation = engine.Tool().GetOption("ProductAbbreviation");
    return product.empty() || abbreviation.empty() ? std::string() : DownloadRecordsKey(product, abbreviation);
}

}  // namespace

std::optional<FileDigest> DigestFile(const std::string& path)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; O_NOFOLLOW makes
    // it fail when the last part of the path is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st { };
    RunningDigest digest;
    // The order matters: the type is tested before the first read, so folders, pipes and devices
    // are turned away without being read.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && AddFile(fd, digest);
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return digest.Finish();
}

namespace {

// The path must be shorter than 260 bytes, which both callers check; a longer one would run into
// the CRC or past the buffer. The CRC 0x12345678 is stored as 78 56 34 12.
std::vector<std::uint8_t> DownloadRecord(const std::string& path, std::uint32_t crc)
{
    std::vector<std::uint8_t> record(kRecordBytes, 0);
    std::copy(path.begin(), path.end(), record.begin());
    for (int i = 0; i < 4; ++i)
        record[kRecordPathBytes + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return record;
}

}  // namespace

// Writes the record of a single file before its transfer starts, so that a run that is broken off
// can be resumed. Names already written by RecordDownloads are skipped.
void CUpdateServerRequests::RecordDownload(
    CUpdaterEngine& engine, const std::string& name, const std::string& path, std::uint32_t crc)
{
    if (recorded_.count(name) != 0)
        return;
    const std::string key = RecordsKey(engine);
    // A path that does not fit the record is not noted; the file is still downloaded but cannot be
    // resumed by a later run.
    if (key.empty() || path.size() >= kRecordPathBytes)
        return;
    RegistryKey::CreateKey(Hive::LocalMachine, key);
    RegistryKey::WriteBinary(Hive::LocalMachine, key, name, DownloadRecord(path, crc));
}

void CUpdateServerRequests::RecordDownloads(CUpdaterEngine& engine, const std::vector<OfferedFile>& list)
{
    // One transaction for the run's records instead of one commit a file.
    const std::string key = RecordsKey(engine);
    if (key.empty())
        return;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> records;
    for (const OfferedFile& entry : list) {
        const std::string path = engine.WorkingDirectory() + entry.name;
        if (path.size() < kRecordPathBytes)
            records.emplace_back(entry.name, DownloadRecord(path, entry.crc));
    }
    if (records.empty())
        return;
    RegistryKey::CreateKey(Hive::LocalMachine, key);
    // Names count as recorded only when the joint write succeeded; otherwise RecordDownload writes
    // them one by one as each file is fetched.
    if (RegistryKey::WriteBinaries(Hive::LocalMachine, key, records))
        for (const auto& record : records)
            recorded_.insert(record.first);
}

bool CUpdateServerRequests::FindDownload(
    CUpdaterEngine& engine, const std::string& name, std::string& path, std::uint32_t& crc)
{
    const std::string key = RecordsKey(engine);
    std::vector<std::uint8_t> record;
    // A value of another length is not a record of this layout, and the fixed offsets below would
    // not hold for it.
    if (key.empty() || !RegistryKey::ReadBinary(Hive::LocalMachine, key, name, record) || record.size() != kRecordBytes)
        return false;
    const auto end = std::find(record.begin(), record.begin() + kRecordPathBytes, 0);
    path.assign(record.begin(), end);
    crc = 0;
    for (int i = 0; i < 4; ++i)
        crc |= static_cast<std::uint32_t>(record[kRecordPathBytes + i]) << (8 * i);
    // Only files of earlier working folders are taken up again.
    const std::string folder = DownloadFolder() + "/";
    // The folder is compared with its trailing slash, so a sibling whose name merely begins the
    // same does not match. A path with "/.." could leave the folder again and is turned down.
    return path.compare(0, folder.size(), folder) == 0 && path.find("/..") == std::string::npos;
}

void CUpdateServerRequests::Progress(CUpdaterEngine& engine)
{
    // The test for zero avoids a division by zero. 512 of 2048 bytes report 25, and the cap keeps
    // bytes counted twice during retries from going above 100.
    if (engine.Download() && offer_.totalSize != 0)
        engine.Download()->OnDownloadProgress(static_cast<std::int32_t>(
            std::min(100.0, static_cast<double>(bytesDone_) * 100.0 / static_cast<double>(offer_.totalSize))));
}

// A matching CRC only makes a file a candidate; the signed size and SHA-256 decide. Copies found
// on disk pass through here just like downloaded ones.
void CUpdateServerRequests::Verify(
    CUpdaterEngine& engine, const OfferedFile& entry, const std::string& path, const FileDigest& digest)
{
    if (digest.size == entry.size && digest.sha256 == entry.sha256)
        return;
    engine.OnLog("Fatal error: " + path + " is not the file the server signed (" + std::to_string(digest.size)
        + " bytes, SHA-256 " + digest.sha256 + "). Exiting.");
    Raise(kCodeNotVerified);
}

void CUpdateServerRequests::LookupFiles(CUpdaterEngine& engine)
{
    for (std::string folder : engine.Tool().GetOptionValues("LookupDir")) {
        folder = TrimBlanks(folder);
        engine.Tool().ExpandVariables(folder);
        if (folder.empty())
            continue;
        if (folder.back() != '/')
            folder += '/';
        for (auto it = offer_.files.begin(); it != offer_.files.end();) {
            const std::string path = folder + it->name;
            const std::optional<FileDigest> digest = DigestFile(path);
            // A missing, unreadable or different file is no error here: the entry stays in the
            // offer for the next folder or the download.
            if (!digest || digest->crc != it->crc) {
                ++it;
                continue;
            }
            Verify(engine, *it, path, *digest);
            // The file is used where it lies and not copied, so the script path points into the
            // lookup folder.
            if (IsDefaultScript(engine, it->name))
                engine.SetScriptPath(path);
            // erase returns the following element, so the iterator must not be advanced as well.
            it = offer_.files.erase(it);
        }
    }
}

void CUpdateServerRequests::PrepareResumedFiles(CUpdaterEngine& engine, std::vector<OfferedFile>& list)
{
    // The names that have a record, listed once: a set of thousands of files without records
    // asks the registry one question, not one a file.
    std::set<std::string, NoCaseLess> named;
    if (const std::string key = RecordsKey(engine); !key.empty()) {
        std::vector<Platform::Registry::ValueInfo> values;
        if (RegistryKey::EnumValues(Hive::LocalMachine, key, values))
            for (const auto& value : values)
                named.insert(value.name);
    }
    for (OfferedFile& entry : list) {
        std::string earlier;
        std::uint32_t recordedCrc = 0;
        if (named.count(entry.name) == 0)
            continue;
        // A recorded CRC other than the offered one means that the earlier file was the download
        // of different contents, so even its beginning is of no use.
        if (!FindDownload(engine, entry.name, earlier, recordedCrc) || recordedCrc != entry.crc)
            continue;
        const std::optional<FileDigest> digest = DigestFile(earlier);
        if (!digest)
            continue;
        const std::string local = engine.WorkingDirectory() + entry.name;
        // With the same path, the unlink below would delete the very file that is to be copied.
        if (earlier == local)
            continue;
        // The earlier file is complete. It is checked before the copy, so a file that only shares
        // the CRC is not taken over.
        if (digest->crc == entry.crc) {
            Verify(engine, entry, earlier, *digest);
            ::unlink(local.c_str());
            // When the copy fails, the entry stays needed with nothing present, and the file is
            // downloaded whole.
            if (!CopyWithoutZone(earlier, local, false))
                continue;
            entry.needed = false;
            // Files taken over count towards the progress, because the offer's total size still
            // includes them.
            bytesDone_ += entry.size;
            engine.AddUnpackFolder(earlier);
            // A script taken from an earlier run is still the one to run.
            if (IsDefaultScript(engine, entry.name))
                engine.SetScriptPath(local);
            engine.OnLog(
                Format("The file %s with CRC %llu already exists and will not be downloaded", entry.name, entry.crc));
        } else if (digest->size != 0 && digest->size < entry.size) {
            ::unlink(local.c_str());
            if (!CopyWithoutZone(earlier, local, false))
                continue;
            // With 300 of 1000 bytes at hand, the request starts at byte 300. Whether these bytes
            // really begin the offered file shows only in the CRC of the finished file.
            entry.present = static_cast<std::uint32_t>(digest->size);
            bytesDone_ += digest->size;
            engine.AddUnpackFolder(earlier);
            engine.OnLog(Format("The file %s will be appended if server supports partial download, otherwise it "
                                "will be fully re-downloaded",
                entry.name));
        }
    }
    list.erase(std::remove_if(list.begin(), list.end(), [](const OfferedFile& e) { return !e.needed; }), list.end());
}

int CUpdateServerRequests::RunDownloads(CUpdaterEngine& engine)
{
    LookupFiles(engine);
    // Must come before PrepareResumedFiles, which adds the bytes already at hand.
    bytesDone_ = 0;
    PrepareResumedFiles(engine, offer_.files);
    PrepareResumedFiles(engine, offer_.modules);
    if (engine.Download())
        engine.Download()->OnStartDownload();
    recorded_.clear();
    // Must follow PrepareResumedFiles: the new records replace those of the same names, which
    // until then point to the earlier folders.
    RecordDownloads(engine, offer_.files);
    for (OfferedFile& entry : offer_.files)
        if (!FetchEntry(engine, entry, engine.WorkingDirectory() + entry.name))
            return -1;
    if (ProcessToolModules(engine) != 0)
        return -1;
    StartWriteback(engine);
    // Every file is in: the progress ends at 100.
    bytesDone_ = offer_.totalSize;
    Progress(engine);
    if (engine.Download())
        engine.Download()->OnFinishDownload();
    return 0;
}

CUpdateServerRequests::~CUpdateServerRequests() { FinishWriteback(); }

void CUpdateServerRequests::StartWriteback(CUpdaterEngine& engine)
{
    // A sync already started is not started again.
    if (writeback_.joinable() || engine.Tool().GetOption("ProductAbbreviation") != "ZURIZ")
        return;
    const int fd = ::open(engine.WorkingDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The thread gets its own copy of the descriptor and closes it. syncfs flushes the whole file
    // system that holds the working folder, while the update goes on.
    writeback_ = QCL::StartWithStopSignalsBlocked([fd] {
        ::syncfs(fd);
        ::close(fd);
    });
}

void CUpdateServerRequests::FinishWriteback()
{
    // After the join the thread is no longer joinable, so a further call, such as the
    // destructor's, returns at once.
    if (writeback_.joinable())
        writeback_.join();
}

bool CUpdateServerRequests::FetchEntry(CUpdaterEngine& engine, OfferedFile& entry, const std::string& localPath)
{
    RecordDownload(engine, entry.name, localPath, entry.crc);
    int tries = kTries;
    std::optional<FileDigest> lastWhole;
    // What the file had brought before this entry's first try: a try counts its bytes once.
    const std::uint64_t before = bytesDone_ - std::min<std::uint64_t>(bytesDone_, entry.present);
    for (;;) {
        // `before` leaves out the resumed part already counted. With 1500 bytes done, 300 of them
        // from this file, it is 1200: a resumed try starts at 1500, a full one at 1200.
        bytesDone_ = before + entry.present;
        std::optional<FileDigest> digest;
        bool ok = DownloadFile(engine, localPath, entry, digest);
        // DownloadFile returns true only after it has set the digest, so it can be dereferenced
        // here and below.
        if (ok && !engine.IsCancelled())
            ok = CheckDownloadedCrc(engine, localPath, entry, *digest);
        if (ok) {
            Verify(engine, entry, localPath, *digest);
            // The whole file counted once, whatever its tries brought.
            bytesDone_ = before + entry.size;
            CheckVersionFile(engine, localPath);
            if (IsDefaultScript(engine, entry.name))
                engine.SetScriptPath(localPath);
            return true;
        }
        // A digest after a failed try means that the transfer ended but the CRC did not match.
        if (digest)
            lastWhole = digest;
        // A transfer that broke off goes on from where it stopped, when what came is the
        // beginning of the file (a whole wrong file is fetched again).
        std::error_code sizeError;
        const std::uintmax_t have = fs::file_size(localPath, sizeError);
        // Only a try that added bytes counts as broken off. If present is 300 and the file now has
        // 700 of 1000 bytes, the next request starts at 700; if it still has 300, the full
        // download follows.
        const bool broken = !digest && !sizeError && have > entry.present && have < entry.size;
        if (engine.IsCancelled()) {
            engine.SetReturnCode(kCodeStopped);
        } else if (broken && tries > 0) {
            --tries;
            entry.present = static_cast<std::uint32_t>(have);
            engine.OnLog("Warning: download of " + entry.name + " broke off - resuming at byte "
                + std::to_string(have) + ". Try=" + std::to_string(tries));
            engine.SetReturnCode(kCodeReplaced);
            continue;
        } else if (entry.present != 0) {
            engine.SetReturnCode(kCodeReplaced);
            // Falling back from a resume to the full file costs no try. The loop still ends,
            // because present becomes non-zero again only through the branch above, which does
            // cost one.
            entry.present = 0;
            engine.OnLog("Warning: partial download failed - retrying full download");
            continue;
        } else if (engine.GetReturnCode() == kCodeReplaced) {
            // The code still being the retry mark means that the failed try set none of its own,
            // so a general error is reported instead.
            engine.SetReturnCode(kCodeOtherError);
        }
        if (tries == 0 || engine.GetReturnCode() == kCodeStopped) {
            // Four whole copies that never matched: when the last is not the signed file
            // either, what the server sends is not what it signed.
            if (engine.GetReturnCode() != kCodeStopped && lastWhole)
                Verify(engine, entry, localPath, *lastWhole);
            return false;
        }
        --tries;
        engine.OnLog("Warning: download file error - retrying full download. Try=" + std::to_string(tries));
        // A try that succeeds leaves the run as it was before the failed one.
        engine.SetReturnCode(kCodeReplaced);
    }
}

// Fetches one file in one request. `answered` judges the status and opens the file, `body` writes
// and digests each block, and both leave their failures in the local variables. These are turned
// into log lines and return codes once OpenUrl is back. True means that the file is written and
// closed and `digest` covers all of it, including a resumed part.
bool CUpdateServerRequests::DownloadFile(
    CUpdaterEngine& engine, const std::string& localPath, const OfferedFile& entry, std::optional<FileDigest>& digest)
{
    int fd = -1;
    int createError = 0, writeError = 0;
    long badStatus = 0;
    bool cancelled = false, full = false;
    std::uint64_t written = 0;
    std::uint64_t fetched = 0;
    RunningDigest running;

    CUETool::UrlSink sink;
    sink.answered = [&](long status) {
        if (status != 200 && status != 206) {
            badStatus = status;
            return false;
        }
        // A server that ignores the requested start answers 200 and sends the whole file, so the
        // old part is cut off and `written` starts at 0.
        const bool append = entry.present != 0 && status == 206;
        // Reading is needed too, since the resumed part goes through the digest; O_APPEND puts new
        // bytes at the end wherever that reading stopped.
        fd = ::open(localPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
        if (fd < 0) {
            createError = errno;
            return false;
        }
        if (append) {
            // The resumed part is read once, so the digest covers the whole file.
            struct stat st { };
            if (::fstat(fd, &st) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 || !AddFile(fd, running)) {
                writeError = errno;
                return false;
            }
            written = static_cast<std::uint64_t>(st.st_size);
        }
        // When the part on disk already has the full size, the transfer ends before any body is
        // read.
        full = written >= entry.size;
        return !full;
    };
    // With 900 of 1000 bytes written, a block of 300 has 100 taken and the false result ends the
    // transfer.
    sink.body = [&](const char* data, std::size_t size) {
        // No more than the announced size is read.
        const std::size_t take
            = static_cast<std::size_t>(std::min<std::uint64_t>(size, entry.size > written ? entry.size - written : 0));
        // The block as the network gave it, written and digested in pieces that end at each
        // progress step: progress after every 50 reads' worth of bytes, however the network
        // cut them.
        for (std::size_t at = 0; at < take;) {
            // With 100000 bytes fetched and 5000 to take, the first piece is 2400, which reaches
            // 102400 and reports progress; the second is 2600.
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(take - at, kProgressBytes - fetched % kProgressBytes));
            if (!WriteWhole(fd, std::string_view(data + at, n))) {
                writeError = errno;
                return false;
            }
            running.Add(data + at, n);
            written += n;
            bytesDone_ += n;
            fetched += n;
            at += n;
            if (fetched % kProgressBytes == 0)
                Progress(engine);
        }
        if (engine.IsCancelled()) {
            cancelled = true;
            return false;
        }
        full = written >= entry.size;
        // Bytes past the signed size end the transfer; a body of exactly that size is read to
        // its end, so that libcurl keeps the connection for the next file.
        return take == size;
    };
    const CUETool::UrlResult result = engine.Tool().OpenUrl(entry.url, entry.present, sink, &engine.CancelFlag());
    // Can be called repeatedly, as the descriptor is reset. The result matters because some write
    // errors show up only on close.
    auto closeFile = [&] {
        const bool closed = fd < 0 || ::close(fd) == 0;
        fd = -1;
        return closed;
    };

    if (!result.answered) {
        closeFile();
        engine.OnLog("Unable to open url " + entry.url + " while downloading file " + localPath);
        engine.SetReturnCode(kCodeUrlNotOpened);
        return false;
    }
    if (badStatus != 0) {
        closeFile();
        engine.OnLog(Format(
            "ERROR: file %s download HTTP status code %llu.", entry.name, static_cast<unsigned long long>(badStatus)));
        // A refused resume is not final: FetchEntry then asks for the whole file. The same status
        // on a full request is raised as an error.
        if (entry.present != 0)
            return false;
        Raise(kCodeHttpStatus);
    }
    if (createError != 0) {
        engine.OnLog(Format("Fatal error: can't create file: %s, error code: %llu", localPath,
            static_cast<unsigned long long>(createError)));
        engine.SetReturnCode(kCodeFileNotCreated);
        return false;
    }
    // The file is closed in any case, but an earlier write error is kept as the one to report.
    if (!closeFile() && writeError == 0)
        writeError = errno;
    if (writeError != 0) {
        engine.OnLog(Format(
            "Warning: can't write file: %s, error code: %llu", localPath, static_cast<unsigned long long>(writeError)));
        return false;
    }
    if (cancelled || engine.IsCancelled()) {
        engine.OnLog("Update canceled by user while downloading files.");
        return false;
    }
    // A transfer that the callbacks ended themselves because all bytes were there is incomplete
    // for OpenUrl but counts as success here.
    if (!result.complete && !full) {
        engine.OnLog("Warning: download of " + localPath + " broke off: " + result.error);
        return false;
    }
    engine.OnLog("Downloaded file: " + localPath);
    digest = running.Finish();
    return true;
}

bool CUpdateServerRequests::CheckDownloadedCrc(
    CUpdaterEngine& engine, const std::string& localPath, const OfferedFile& entry, const FileDigest& digest)
{
    // Files with these names in their path skip the CRC comparison; FetchEntry still holds them to
    // the signed size and SHA-256.
    if (localPath.find("avbd.ver") != std::string::npos || localPath.find("ovbd.ver") != std::string::npos)
        return true;
    engine.OnLog(Format("Checking \"%s\" file CRC:  sent by server: %llu ;  created by updater: %llu", entry.name,
        entry.crc, digest.crc));
    if (digest.crc == entry.crc)
        return true;
    // The code stays set only if no try is left, since FetchEntry replaces it before the next one.
    engine.SetReturnCode(kCodeBadCrc);
    return false;
}

}  // namespace UpdateEngine
