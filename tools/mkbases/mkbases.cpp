// Builds a bases folder from signature lists: "main.kvb" (and "extra.kvb", merged into a running
// engine later), "avbd.ver", and optionally the engine module as "Tamrel.DLL".

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "engine/bases.h"

namespace {

int Usage()
{
    std::cerr << "usage: mkbases -o FOLDER [-v VERSION] [-r RELEASE] [-e ENGINE] MAIN_LIST [EXTRA_LIST]\n"
                 "  VERSION  bases version written to avbd.ver (default 1.0.0.0)\n"
                 "  RELEASE  bases release number stored in the bases files (default 1)\n"
                 "  ENGINE   engine module copied into the folder as Tamrel.DLL\n";
    return 2;
}

// Packs one signature list into a bases file, line by line: memory is the packed set's (the
// sections are reserved from the list's size up front, which costs address space, not pages).
std::size_t Build(const std::string& list, const std::string& out, tamrel::BasesKind kind, uint32_t release)
{
    std::ifstream in(list, std::ios::binary | std::ios::ate);
    if (!in)
        throw tamrel::BasesError("cannot open " + list);
    const auto size = static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0));
    in.seekg(0);
    tamrel::PackBuilder builder;
    // The shortest lines: a hash line has 80 characters, a pattern line 30, two hex digits a byte.
    builder.Reserve(size / 80 + 1, size / 30 + 1, size / 2 + size / 16 + 1, size + 1);
    try {
        tamrel::ParseSignatureStream(in, builder);
    } catch (const tamrel::BasesError& e) {
        throw tamrel::BasesError(list + ": " + e.what());
    }
    const std::size_t count = builder.Count();
    tamrel::WriteBasesFile(out, builder.Finish(kind, release));
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string out, version = "1.0.0.0", engine, mainList, extraList;
    unsigned long release = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        try {
            if (a == "-o")
                out = value();
            else if (a == "-v")
                version = value();
            else if (a == "-r")
                release = std::stoul(value());
            else if (a == "-e")
                engine = value();
            else if (!a.empty() && a[0] == '-')
                return Usage();
            else if (mainList.empty())
                mainList = a;
            else if (extraList.empty())
                extraList = a;
            else
                return Usage();
        } catch (const std::exception& e) {
            std::cerr << "mkbases: " << e.what() << "\n";
            return Usage();
        }
    }
    if (out.empty() || mainList.empty() || release > 0xFFFFFFFFul)
        return Usage();

    try {
        namespace fs = std::filesystem;
        fs::create_directories(out);
        std::size_t count = Build(
            mainList, (fs::path(out) / "main.kvb").string(), tamrel::BasesKind::Main, static_cast<uint32_t>(release));
        if (!extraList.empty())
            count += Build(extraList, (fs::path(out) / "extra.kvb").string(), tamrel::BasesKind::Extra,
                static_cast<uint32_t>(release));
        {
            std::ofstream ver((fs::path(out) / "avbd.ver").string(), std::ios::trunc);
            ver << version << "\n";
            if (!ver)
                throw tamrel::BasesError("cannot write avbd.ver");
        }
        if (!engine.empty())
            fs::copy_file(engine, fs::path(out) / "Tamrel.DLL", fs::copy_options::overwrite_existing);
        std::cout << "mkbases: " << count << " signatures written to " << out << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "mkbases: " << e.what() << "\n";
        return 1;
    }
}
