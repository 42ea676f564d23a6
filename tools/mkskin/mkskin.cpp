// mkskin: packs a skin source folder into "ui.xml".
//   mkskin [-I IMAGE_DIR]... [-d DEPFILE] SOURCE_DIR OUTPUT
// Image files named in images.txt are looked up in SOURCE_DIR, then in each IMAGE_DIR. The
// output is written beside its final name and renamed into place, so a failed run leaves the
// previous file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/mkskin/SkinPacker.h"

namespace fs = std::filesystem;

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: mkskin [-I IMAGE_DIR]... [-d DEPFILE] SOURCE_DIR OUTPUT\n");
    return 2;
}

std::string DepEscape(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '$' || c == ':')
            out += '\\';
        out += c;
    }
    return out;
}

bool WriteFile(const fs::path& path, const std::string& text)
{
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return false;
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> imageDirs;
    std::string depfile;
    std::vector<std::string> positional;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "-I") == 0 && k + 1 < argc) {
            imageDirs.emplace_back(argv[++k]);
        } else if (std::strcmp(argv[k], "-d") == 0 && k + 1 < argc) {
            depfile = argv[++k];
        } else if (argv[k][0] == '-') {
            return Usage();
        } else {
            positional.emplace_back(argv[k]);
        }
    }
    if (positional.size() != 2)
        return Usage();
    const fs::path source = positional[0], output = positional[1];
    try {
        const std::string text = mkskin::Pack(mkskin::ReadFolder(source, imageDirs));
        if (!WriteFile(output, text)) {
            std::fprintf(stderr, "mkskin: cannot write %s\n", output.c_str());
            return 1;
        }
        if (!depfile.empty()) {
            std::string deps = DepEscape(output.string()) + ":";
            for (const fs::path& file : mkskin::SourceFiles(source, imageDirs))
                deps += " \\\n  " + DepEscape(fs::absolute(file).string());
            if (!WriteFile(depfile, deps + "\n")) {
                std::fprintf(stderr, "mkskin: cannot write %s\n", depfile.c_str());
                return 1;
            }
        }
    } catch (const mkskin::PackError& e) {
        std::fprintf(stderr, "mkskin: %s\n", e.what());
        return 1;
    } catch (const fs::filesystem_error& e) {
        std::fprintf(stderr, "mkskin: %s\n", e.what());
        return 1;
    }
    return 0;
}
