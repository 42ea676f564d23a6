/*
 * Builds on disk what the tests feed to the engine, and reads back what it leaves there. A test
 * normally creates a TempDir first and forms paths with its / operator; the folder and its
 * contents disappear with the object. MakeBasesFolder turns signature text into bases files
 * through the engine's own parser and writer, so its lists must be valid input for them. Failed
 * file and archive writes throw instead of returning a status, which ends the test at the broken
 * step.
 */
#pragma once

// Fixtures shared by the engine's and the binding's tests: temporary folders, bases folders built
// from signature lists, zip archives, and the EICAR test file put together at run time.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <openssl/evp.h>
#include <zip.h>

#include "engine/bases.h"

namespace testkit {

// Assembled from two halves so that no source or object file holds the whole string.
inline std::string Eicar()
{
    // The halves have 28 and 40 characters, 68 together; the doubled backslash stands for one.
    const std::string a = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$";
    const std::string b = "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
    return a + b;
}

inline std::string Hex(const std::string& bytes)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    // The unsigned type matters: a byte of 0x80 or more held in a signed char would shift to a
    // negative index. The letter E, 0x45, becomes "45".
    for (unsigned char c : bytes) {
        s.push_back(d[c >> 4]);
        s.push_back(d[c & 15]);
    }
    return s;
}

inline std::string Sha256Hex(const std::string& data)
{
    tamrel::Digest dg {};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), dg.data(), &len, EVP_sha256(), nullptr);
    return tamrel::DigestHex(dg);
}

// The EICAR pattern line of a signature list.
inline std::string EicarSignature() { return "pattern detected * " + Hex(Eicar()) + " EICAR-Test-File\n"; }

// Owns the folder, so it cannot be copied: the first copy to be destroyed would delete the folder
// under the other.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the six X characters in place, so this must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/kvtXXXXXX";
        if (!mkdtemp(tmpl))
            throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
        // mkdtemp creates the folder with mode 0700; this opens it for reading and entry by other
        // users.
        chmod(path_.c_str(), 0755);
    }
    ~TempDir()
    {
        // With an error code, remove_all reports file system errors there instead of throwing out
        // of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    // Checked after close, because buffered data may fail to reach the disk only then.
    if (!out)
        throw std::runtime_error("cannot write " + path);
    // Set explicitly, so the result does not depend on the umask or on the mode of a file that was
    // already there.
    chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A bases folder: main.kvb (and extra.kvb), avbd.ver, and the engine module as Tamrel.DLL.
inline void MakeBasesFolder(const std::string& folder, const std::string& mainList, const std::string& extraList = "",
    const std::string& version = "1.0.0.1", const std::string& module = TAMREL_MODULE_PATH, uint32_t release = 1)
{
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0755);
    tamrel::BasesFile m;
    m.kind = tamrel::BasesKind::Main;
    m.release = release;
    m.sigs = tamrel::ParseSignatureList(mainList);
    tamrel::WriteBasesFile(folder + "/main.kvb", m);
    // An empty list writes no extra.kvb. Otherwise its release is one above the main file's: with
    // the default of 1, the extra file gets 2.
    if (!extraList.empty()) {
        tamrel::BasesFile e;
        e.kind = tamrel::BasesKind::Extra;
        e.release = release + 1;
        e.sigs = tamrel::ParseSignatureList(extraList);
        tamrel::WriteBasesFile(folder + "/extra.kvb", e);
    }
    WriteFile(folder + "/avbd.ver", version + "\n");
    if (!module.empty()) {
        std::filesystem::copy_file(module, folder + "/Tamrel.DLL", std::filesystem::copy_options::overwrite_existing);
        chmod((folder + "/Tamrel.DLL").c_str(), 0755);
    }
}

// A zip archive of (name, content) entries, deflated.
inline void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        throw std::runtime_error("zipOpen failed");
    for (const auto& [name, data] : entries) {
        zip_fileinfo info {};
        // The || chain runs open, write and close in that order for each entry and stops at the
        // first step that fails.
        if (zipOpenNewFileInZip64(
                zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0)
                != ZIP_OK
            || zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK
            || zipCloseFileInZip(zf) != ZIP_OK)
            throw std::runtime_error("zip write failed");
    }
    // Writes the central directory, without which the file is not a complete archive.
    zipClose(zf, nullptr);
}

// Goes through a temporary file because MakeZip writes to a path. The bytes are read before d is
// destroyed and the folder removed.
inline std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& entries)
{
    TempDir d;
    MakeZip(d / "z.zip", entries);
    return ReadFile(d / "z.zip");
}

}  // namespace testkit
