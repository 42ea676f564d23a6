#pragma once

#include <cstdint>
#include <string>

namespace AvCore {

// Kind of object a threat was found in.
enum ObjectType : int32_t {
    OBJECT_FILE = 1,  // reached through a file path (the file or an object inside it)
    OBJECT_MEMORY = 5,  // a memory buffer
    OBJECT_PROCESS = 6,  // a running process (reported by the process scan)
};

// One threat, as every consumer of the engine binding receives it.
struct Threat {
    int32_t id = 0;
    std::string name;  // threat name reported by the engine
    std::string path;  // scanned path, or the object inside it; empty for a memory scan
    ObjectType type = OBJECT_FILE;
    bool isContainer = false;  // reported from inside the scanned object
    bool isSuspected = false;  // engine verdict 1 (suspected) rather than 2 (detected)
    bool canDisinfect = false;

    Threat() = default;
    Threat(const Threat&) = default;
    Threat& operator=(const Threat&) = default;
    ~Threat() = default;
};

}  // namespace AvCore
