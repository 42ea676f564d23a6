#pragma once

#include <string>

namespace AvCore {

// Asked by the scanner (and the on-access handling) whether an object is excluded from scanning.
class ISkipList {
public:
    virtual ~ISkipList() = default;
    // name is the threat name, or nullptr when only the path is asked about.
    virtual bool IsSkipped(const std::string& path, const char* name) = 0;
};

}  // namespace AvCore
