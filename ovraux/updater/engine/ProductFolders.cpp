#include "ovraux/updater/engine/ProductFolders.h"

#include "ovraux/folders/ProductFolders.h"

namespace UpdateEngine::ProductFolders {
namespace {

// The folder of a product folder helper's answer for an empty name, without its trailing '/'.
std::string Folder(std::string path)
{
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

std::string ProgramFolder() { return Folder(::ProductFolders::GetCommonFilesProductPath("")); }
std::string ProductDataFolder() { return Folder(::ProductFolders::GetProductDataPath("")); }
// Named without creating it: a policy is computed for every tool reset.
std::string BasesFolder() { return Folder(::ProductFolders::GetCommonFilesProductPath("Bases")); }
std::string ProductKey() { return "Software\\Ulmara Devive"; }

std::string EngineDataFolder(const std::string& productName)
{
    // A name that is not one plain folder name would lead out of the data folder.
    const bool plain = productName != "." && productName != ".."
        && productName.find_first_of(std::string("/\0", 2)) == std::string::npos;
    return ProductDataFolder() + "/" + (plain ? productName : std::string()) + "/";
}

}  // namespace UpdateEngine::ProductFolders
