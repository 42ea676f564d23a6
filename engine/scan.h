#pragma once

// What one engine handle does with one object: streams a file through the signature set in large
// blocks, hashes it when its size is one a hash signature has, and walks zip archives entry by
// entry, reporting every entry through the object callback.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/matcher.h"

struct evp_md_ctx_st;

namespace tamrel {

struct Limits {
    unsigned maxDepth = 3;  // zip inside zip inside zip
    uint64_t maxEntrySize = 64ull << 20;  // bigger entries are not unpacked
    uint64_t maxTotalSize = 512ull << 20;  // unpacked bytes per scanned file
    unsigned maxEntries = 65536;
};

// Reused buffer; grows, never shrinks, never zero-fills.
class Scratch {
public:
    uint8_t* Reserve(std::size_t n);
    uint8_t* Data() { return data_.get(); }

private:
    std::unique_ptr<uint8_t[]> data_;
    std::size_t capacity_ = 0;
};

using ObjectReport = void (*)(void* context, const std::string& objectName, const Finding& finding);

class ObjectScanner {
public:
    ObjectScanner();
    ~ObjectScanner();
    ObjectScanner(const ObjectScanner&) = delete;
    ObjectScanner& operator=(const ObjectScanner&) = delete;

    // Scans the file at path; non-regular files are clean and not read. Entries of archives are
    // reported through report (may be null).
    Finding ScanFile(
        const SignatureSet& sigs, const std::string& path, bool suspectedEnabled, ObjectReport report, void* context);
    Finding ScanMemory(const SignatureSet& sigs, const uint8_t* data, std::size_t size, bool suspectedEnabled,
        ObjectReport report, void* context);
    // Scans an open file; name prefixes its archive entries. Non-regular files are clean.
    Finding ScanDescriptor(const SignatureSet& sigs, int fd, const std::string& name, bool suspectedEnabled,
        ObjectReport report, void* context);

    // Honoured between blocks and between archive entries.
    std::atomic<bool> stop {false};
    Limits limits;

private:
    struct Walk;
    Finding ScanFd(int fd, uint64_t size, const std::string& name, Walk& walk);
    Finding ScanBuffer(const uint8_t* data, std::size_t size, const std::string& name, unsigned depth, Walk& walk);
    void WalkZip(void* source, const std::string& name, unsigned depth, Walk& walk, Finding& finding);
    bool HashBytes(const uint8_t* data, std::size_t size, Digest& out);

    Scratch block_;
    std::vector<std::unique_ptr<Scratch>> entryBuffers_;  // one per archive depth
    evp_md_ctx_st* md_;
};

}  // namespace tamrel
