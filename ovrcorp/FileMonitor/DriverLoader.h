#pragma once

// Loads the file-system filter "driver" for the lifetime of a driver connection. Permission
// events need no driver to be loaded on this system, so the loader only logs its two steps and
// what the system offers; it runs no outside tool.

namespace Filemon {

class CDriverLoader {
public:
    CDriverLoader();
    ~CDriverLoader();
    CDriverLoader(const CDriverLoader&) = delete;
    CDriverLoader& operator=(const CDriverLoader&) = delete;
};

}  // namespace Filemon
