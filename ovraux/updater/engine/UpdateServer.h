// The conversation with the update servers: the request URL, the signed answer, the update
// handling with its downloads (resumed from the records of earlier runs), the version file
// check and the tool modules.
//
// Nothing the answer names is used before it passed: the answer's signature first, then for
// every file its name (one plain component), and once it is in the working folder its CRC-32,
// size and SHA-256. Only then is a file kept as the script, read as the version file, or started
// as a tool.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ovraux/updater/engine/UpdateAnswer.h"
#include "ovraux/updater/engine/UpdaterEngine.h"

namespace UpdateEngine {

// CRC-32 (as zlib computes it), size and SHA-256 of a file's bytes.
struct FileDigest {
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::string sha256;  // lower-case hexadecimal
};
// The digest of a whole file, read in blocks of 65536 bytes without following a link.
std::optional<FileDigest> DigestFile(const std::string& path);

// The system version as "major.minor.patch.0.0" from the kernel release.
std::string OsVersionText();
// `text` as one value of a URL query: every byte but letters, digits and "-._~" percent-encoded.
std::string QueryValue(const std::string& text);

// The version file check: nothing when it passes, else the failure line to log.
std::optional<std::string> VersionCheckFailure(const std::string& installed, const std::string& announced,
    const std::string& fileName, const std::string& downloaded);

// What the tool pass does with one module name against the tools version string.
struct ToolDecision {
    enum Kind { Incorrect, Older, Install } kind = Incorrect;
    std::size_t position = std::string::npos;  // of the identifier in the string; npos: absent
};
ToolDecision DecideTool(const std::string& tools, const std::string& moduleName);
// The string with the tool's entry put at `position`, or appended when absent.
std::string WithToolEntry(std::string tools, std::size_t position, const std::string& entry);

class CUpdateServerRequests : public IUpdateRequests {
public:
    ~CUpdateServerRequests() override;
    void Configure(const RequestSettings& settings) override { settings_ = settings; }
    std::string RequestUrl(CUpdaterEngine& engine, std::size_t serverIndex) override;
    bool Send(CUpdaterEngine& engine, const std::string& url, bool lastServer) override;
    std::optional<std::string> ResponseValue(const std::string& keyword) override;
    int HandleUpdate(CUpdaterEngine& engine, int pass) override;
    std::vector<std::vector<std::string>> FileList() override;
    void SwitchBases(CUpdaterEngine& engine) override;
    void WriteBackAnswer(CUpdaterEngine& engine) override;

private:
    // The answer's lines, once its signature passed; -22 otherwise.
    const std::vector<AnswerLine>& VerifiedLines();

    // Downloads.
    // Refuses (-23) an answer that offers less than is installed (the set in use for a bases
    // update, "app.ver" of the program folder for a program update) or that is older than the
    // last one accepted: its "Sequence" number below the one kept in the machine registry, or
    // none once one was kept. A sequence taken is kept.
    void RefuseRollback(CUpdaterEngine& engine, const std::vector<AnswerLine>& lines);
    int RunDownloads(CUpdaterEngine& engine);
    void LookupFiles(CUpdaterEngine& engine);
    void PrepareResumedFiles(CUpdaterEngine& engine, std::vector<OfferedFile>& list);
    // The file with its tries; false when it failed for good.
    bool FetchEntry(CUpdaterEngine& engine, OfferedFile& entry, const std::string& localPath);
    bool DownloadFile(CUpdaterEngine& engine, const std::string& localPath, const OfferedFile& entry,
        std::optional<FileDigest>& digest);
    bool CheckDownloadedCrc(
        CUpdaterEngine& engine, const std::string& localPath, const OfferedFile& entry, const FileDigest& digest);
    // Ends the run with -22 unless the digest is the signed one.
    void Verify(CUpdaterEngine& engine, const OfferedFile& entry, const std::string& path, const FileDigest& digest);
    void RecordDownload(CUpdaterEngine& engine, const std::string& name, const std::string& path, std::uint32_t crc);
    // The records of every file of the list at once; each is then not written again.
    void RecordDownloads(CUpdaterEngine& engine, const std::vector<OfferedFile>& list);
    bool FindDownload(CUpdaterEngine& engine, const std::string& name, std::string& path, std::uint32_t& crc);
    void Progress(CUpdaterEngine& engine);
    // Once a bases update's files are in, the disk writes them while the script runs
    // (syncfs of the working folder's file system on a thread of its own); the switch's one
    // sync then finds little left. FinishWriteback waits for it.
    void StartWriteback(CUpdaterEngine& engine);
    void FinishWriteback();

    // Version and tool checks.
    std::string ExpandPercentVariable(CUpdaterEngine& engine, std::string text) const;
    void CheckVersionFile(CUpdaterEngine& engine, const std::string& localPath);
    std::string ToolsStorage(CUpdaterEngine& engine);
    std::string ReadToolsVersion(CUpdaterEngine& engine);
    void WriteToolsVersion(CUpdaterEngine& engine, const std::string& text);
    int ProcessToolModules(CUpdaterEngine& engine);

    RequestSettings settings_;
    bool answered_ = false;
    bool verified_ = false;
    std::vector<AnswerLine> lastLines_;
    UpdateOffer offer_;
    bool downloadsRan_ = false;
    std::uint64_t bytesDone_ = 0;
    std::set<std::string> recorded_;  // names whose download record this run wrote
    std::uint32_t reads_ = 0;
    std::thread writeback_;
};

}  // namespace UpdateEngine
