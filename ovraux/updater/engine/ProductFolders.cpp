#include "ovraux/updater/engine/ProductFolders.h"

#include "platform/paths/paths.h"

namespace UpdateEngine::ProductFolders {

std::string ProgramFolder() { return Platform::Paths::ProgramFolder().string(); }
std::string ProductDataFolder() { return Platform::Paths::ProductDataFolder().string(); }
std::string BasesFolder() { return (Platform::Paths::ProgramFolder() / "Bases").string(); }
std::string ProductKey() { return "Software\\Ulmara Devive"; }

std::string EngineDataFolder(const std::string& productName) {
    // A name that is not one plain folder name would lead out of the data folder.
    const bool plain = productName != "." && productName != ".." &&
                       productName.find_first_of(std::string("/\0", 2)) == std::string::npos;
    return ProductDataFolder() + "/" + (plain ? productName : std::string()) + "/";
}

}  // namespace UpdateEngine::ProductFolders
