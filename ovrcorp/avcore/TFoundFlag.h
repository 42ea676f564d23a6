#pragma once

// The machine-wide "a threat was found" mark (DWORD "TFound" under Software\Ulmara Devive):
// set by the binding on its first detection, read and consumed by the bases loader at start-up
// to start the engine with all its bases at once.

#include <memory>

namespace AvCore {

class ITFoundStore {
public:
    enum class State { Absent, One, Other };  // Other: another type or value (left alone)
    virtual ~ITFoundStore() = default;
    virtual State Read() = 0;
    virtual void Set() = 0;  // failures are ignored
    virtual void Delete() = 0;  // failures are ignored
};

// The store in use; tests put in their own. Passing nullptr restores the default.
ITFoundStore& TFoundStore();
void SetTFoundStore(std::shared_ptr<ITFoundStore> store);

}  // namespace AvCore
