// Where the product keeps its files and registry values, as the update engine sees them: the
// one place the engine takes them from the service's product folder helpers.
#pragma once

#include <string>

namespace UpdateEngine::ProductFolders {

// The program folder (program files, app.ver).
std::string ProgramFolder();
// The product's data folder under the data root.
std::string ProductDataFolder();
// The bases folder inside the program folder.
std::string BasesFolder();
// The engine's product data folder of a product: the product data folder, the product name
// and "/" (the base of relative "@" sources).
std::string EngineDataFolder(const std::string& productName);
// The product's registry key under each root.
std::string ProductKey();

}  // namespace UpdateEngine::ProductFolders
