// Zip archives over Debian's minizip: CZipper writes one (the file senders pack a file before
// they upload it), CUnzipper reads one (the update engine takes an update's files from its
// archive).
//
// Paths use "/". Entries are deflated at zlib's default level without encryption, and data is
// copied in blocks of 2048 bytes. Entry times are DOS times in local time (2 s resolution); the
// external attributes hold the DOS bits in their low byte and the Unix mode in their high half,
// with "version made by" naming Unix, as the zip program writes them.
//
// CUnzipper reads archives from outside. An entry name ("\" read as "/") that is empty,
// absolute, starts with a drive letter or has a ".." component is refused, as is any entry that
// is neither a file nor a folder (a link); the output is reached from the target folder one
// folder at a time without following links, written under a temporary name and renamed into
// place once complete, so a failed extraction leaves neither a partial file nor a changed one.
// The number of entries and the bytes written since Open are bounded (UnzipLimits).
#pragma once

#include <cstdint>
#include <string>

namespace AuxZip {

// The information of the current entry of a CUnzipper.
struct UnzipFileInfo {
    std::string name;  // as stored (up to 260 bytes), every "\" turned into "/"
    std::string comment;  // up to 255 bytes
    std::uint32_t versionMadeBy = 0;
    std::uint32_t versionNeeded = 0;
    std::uint32_t flags = 0;
    std::uint32_t compressionMethod = 0;
    std::uint32_t dosDateTime = 0;  // high half the date, low half the time
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    bool isFolder = false;  // the DOS folder bit (0x10) or a name ending in "/"
    bool isLink = false;  // a symbolic link by its Unix mode
};

struct UnzipLimits {
    std::uint64_t maxEntries = 65536;
    std::uint64_t maxTotalSize = std::uint64_t(4) << 30;  // bytes written by all extractions
};

class CZipper {
public:
    // Opens the archive at once when a path is given.
    explicit CZipper(const char* archivePath = nullptr, const char* rootFolder = nullptr, bool append = false);
    // Finishes an open archive.
    virtual ~CZipper();
    CZipper(const CZipper&) = delete;
    CZipper& operator=(const CZipper&) = delete;

    // Finishes any open archive, then opens this one: with append, an existing archive is added
    // to (a missing one is made); else a new archive replaces whatever is at the path. The root
    // folder resolves relative paths and is cut off absolute ones to make entry names: without
    // one the archive's own folder, an empty text none at all.
    bool Open(const char* archivePath, const char* rootFolder = nullptr, bool append = false);

    // Adds the file at path. The entry name: flat, the file's own name; an absolute path, the
    // part after the root folder (a path outside it fails); a relative path, itself without a
    // leading "./" (read relative to the root folder). A name that climbs out with ".." fails.
    // True when the whole file went into the archive; a read error fails the call.
    bool AddFile(const char* path, bool flat = false);
    // The same for a file already open: its data is read from fd (from its start) and its time
    // and mode from fstat; path only makes the entry name. The descriptor stays the caller's.
    bool AddFile(int fd, const char* path, bool flat = false);

    // Writes the central directory and closes the archive; true when minizip reported no error.
    bool Close();

    bool IsOpen() const { return archive_ != nullptr; }
    std::uint32_t FileCount() const { return fileCount_; }
    std::uint32_t FolderCount() const { return folderCount_; }
    // Bytes read from the files added since the archive was opened.
    std::uint32_t TotalSize() const { return totalSize_; }

private:
    bool EntryName(const std::string& path, bool flat, std::string& resolved, std::string& name) const;
    bool WriteEntry(int fd, const std::string& name);
    void Reset();

    void* archive_ = nullptr;
    std::string rootFolder_;
    std::uint32_t fileCount_ = 0;
    std::uint32_t folderCount_ = 0;
    std::uint32_t totalSize_ = 0;
};

class CUnzipper {
public:
    explicit CUnzipper(const char* archivePath = nullptr);
    virtual ~CUnzipper();
    CUnzipper(const CUnzipper&) = delete;
    CUnzipper& operator=(const CUnzipper&) = delete;

    void SetLimits(const UnzipLimits& limits) { limits_ = limits; }

    // Closes any archive, then opens this one; its first entry is current. The default folder
    // becomes the archive's full path without its extension. An archive with more entries than
    // the limit is not opened.
    bool Open(const char* archivePath);
    bool IsOpen() const { return archive_ != nullptr; }
    const std::string& DefaultFolder() const { return defaultFolder_; }

    bool GetCurrentFileInfo(UnzipFileInfo& info);
    // Makes current the entry of this name (letters compared without regard to ASCII case, "\"
    // as "/"); with flat, failing that, the first entry whose own name (folders dropped) matches.
    bool LocateFile(const char* name, bool flat = false);
    // Moves to the first or the next entry; false past the last one.
    bool GoToFirstFile();
    bool GoToNextFile();

    // Writes the current entry under the target folder (null or empty: the default folder),
    // made with its missing parents. A folder entry makes that folder. flat: the entry's own
    // name directly in the target folder. True when the entry was written completely (its CRC
    // checked); the file then carries the entry's time.
    bool ExtractCurrentFile(const char* targetFolder = nullptr, bool flat = false);

    bool Close();

private:
    void* archive_ = nullptr;
    std::string defaultFolder_;
    UnzipLimits limits_;
    std::uint64_t written_ = 0;
};

// Creates a folder and its missing parents; true when it then is a folder.
bool CreateFolderChain(const std::string& folder);
// Creates the folders above a file.
bool CreateParentFolders(const std::string& file);
// Sets a file's modification time from a DOS date and time taken as local time; its access time
// stays. False when the file cannot be changed.
bool SetFileTimeFromDos(const std::string& file, std::uint32_t dosDateTime);
// The file's modification time as a DOS date and time in local time; 0 when it cannot be read.
std::uint32_t GetLastWriteDosTime(const std::string& file);

// An entry name made safe to join under a folder: "\" turned into "/", repeated and trailing
// "/" and "." components dropped; empty when the name is absolute, starts with a drive letter,
// climbs with "..", or is empty.
std::string SafeEntryName(const std::string& name);

}  // namespace AuxZip
