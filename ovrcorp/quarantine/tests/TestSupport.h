/*
 * Gives the tests scratch folders, whole-file reads and writes, and a way to run a separate Python
 * program that reads and writes containers. ToolRead and ToolWrite go through RunCommand, so a
 * test can compare the C++ container code with a second implementation; binary values travel to
 * and from that program as the text made by Hex. The build has to define QUARANTINE_PYTHON and
 * QUARANTINE_TOOL as string literals.
 */
#pragma once

// Temporary folders, small file helpers and the independent container tool for the tests.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace QuarantineTest {

// A folder under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the X characters in place, so the name must be a writable array.
        char name[] = "/tmp/qt-XXXXXX";
        if (::mkdtemp(name) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = name;
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& rest) const { return path_ + "/" + rest; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so that a byte such as 0xFF shifts to 15 and not to a negative index.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string RunCommand(const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("popen failed");
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    // This is the raw wait status: 0 means a normal exit with code 0, other values are not exit
    // codes as such.
    status = ::pclose(pipe);
    return output;
}

// Fields that the independent tool read from a container; "error" is set when it refused it.
inline std::map<std::string, std::string> ToolRead(const std::string& container)
{
    int status = 0;
    // The path stands between single quotes in a shell command, so it must not contain one itself.
    const std::string out
        = RunCommand(std::string(QUARANTINE_PYTHON) + " '" QUARANTINE_TOOL "' read '" + container + "' 2>&1", status);
    std::map<std::string, std::string> fields;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first "=", so a value may contain more of them. Lines without one, such as
        // an interpreter's error text, gather under "output" for the failure message.
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
        else
            fields["output"] += line + "\n";
    }
    return fields;
}

// Writes a container with the independent tool from a JSON spec (see container_tool.py).
inline void ToolWrite(const std::string& container, const std::string& spec)
{
    int status = 0;
    const std::string out = RunCommand(
        std::string(QUARANTINE_PYTHON) + " '" QUARANTINE_TOOL "' write '" + container + "' '" + spec + "' 2>&1",
        status);
    if (status != 0)
        throw std::runtime_error("container tool failed: " + out);
}

inline mode_t ModeOf(const std::string& path)
{
    // Uses lstat, so a link reports its own mode. A missing path gives 0, the same as a file
    // without permission bits.
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

}  // namespace QuarantineTest
