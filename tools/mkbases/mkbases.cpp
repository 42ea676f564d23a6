// Builds a bases folder from signature lists: "main.kvb" (and "extra.kvb", merged into a running
// engine later), "avbd.ver", and optionally the engine module as "Tamrel.DLL".

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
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

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw tamrel::BasesError("cannot open " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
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
        tamrel::BasesFile main;
        main.kind = tamrel::BasesKind::Main;
        main.release = static_cast<uint32_t>(release);
        main.sigs = tamrel::ParseSignatureList(ReadText(mainList));
        tamrel::WriteBasesFile((fs::path(out) / "main.kvb").string(), main);
        std::size_t count = main.sigs.hashes.size() + main.sigs.patterns.size();
        if (!extraList.empty()) {
            tamrel::BasesFile extra;
            extra.kind = tamrel::BasesKind::Extra;
            extra.release = static_cast<uint32_t>(release);
            extra.sigs = tamrel::ParseSignatureList(ReadText(extraList));
            tamrel::WriteBasesFile((fs::path(out) / "extra.kvb").string(), extra);
            count += extra.sigs.hashes.size() + extra.sigs.patterns.size();
        }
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
