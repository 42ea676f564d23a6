// mkpkg: packs a file into a package container.
//
//   mkpkg --config FILE INPUT OUTPUT
//   mkpkg --key HEX32 --iv HEX32 INPUT OUTPUT
//
// FILE is a package configuration ("key = ...", "iv = ..."), as the service reads from
// "packages.conf" in its program folder. Exit code 0 on success, 1 on an error, 2 on bad usage.

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "ovrcorp/webfilter/Package.h"

namespace {

int Usage()
{
    std::cerr << "usage: mkpkg --config FILE INPUT OUTPUT\n"
                 "       mkpkg --key HEX32 --iv HEX32 INPUT OUTPUT\n";
    return 2;
}

bool ReadAll(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string config, key, iv;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--config" || a == "--key" || a == "--iv") && i + 1 < args.size()) {
            (a == "--config" ? config : a == "--key" ? key : iv) = args[++i];
        } else if (a.starts_with("--")) {
            return Usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2 || (config.empty() == (key.empty() || iv.empty())) || (!config.empty() && !key.empty()))
        return Usage();

    std::string configText;
    if (!config.empty() && !ReadAll(config, configText)) {
        std::cerr << "mkpkg: cannot read " << config << "\n";
        return 1;
    }
    if (config.empty())
        configText = "key = " + key + "\niv = " + iv + "\n";
    WebFilter::PackageKey packageKey;
    if (!WebFilter::ParsePackageConfig(configText, packageKey)) {
        std::cerr << "mkpkg: the key and iv must be 32 hexadecimal digits each\n";
        return 1;
    }
    std::string content;
    if (!ReadAll(files[0], content)) {
        std::cerr << "mkpkg: cannot read " << files[0] << "\n";
        return 1;
    }
    std::ofstream out(files[1], std::ios::binary | std::ios::trunc);
    out << WebFilter::PackContainer(content, packageKey);
    out.close();
    if (!out) {
        std::cerr << "mkpkg: cannot write " << files[1] << "\n";
        return 1;
    }
    return 0;
}
