// libFuzzer target: the unzipper on arbitrary bytes. Each input is written as an archive in a
// scratch folder, opened, walked and every entry extracted into scratch/out; anything that
// appears in the scratch folder besides the archive and out is an escape and aborts.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ovraux/net/Zipper.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Scratch()
{
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "unzfuzz.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return fs::path(pattern);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path archive = Scratch() / "in.zip";
    const fs::path out = Scratch() / "out";
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        AuxZip::CUnzipper reader;
        reader.SetLimits({256, 1 << 20});
        if (reader.Open(archive.c_str())) {
            int walked = 0;
            for (bool more = reader.GoToFirstFile(); more && walked < 256; more = reader.GoToNextFile(), ++walked) {
                AuxZip::UnzipFileInfo info;
                reader.GetCurrentFileInfo(info);
                reader.ExtractCurrentFile(out.c_str(), walked % 2 == 1);
            }
            reader.LocateFile("a.txt", true);
        }
    }
    for (const auto& item : fs::directory_iterator(Scratch())) {
        const std::string name = item.path().filename().string();
        if (name != "in.zip" && name != "out") {
            std::fprintf(stderr, "escaped: %s\n", item.path().c_str());
            std::abort();
        }
    }
    std::error_code ignored;
    fs::remove_all(out, ignored);
    return 0;
}
