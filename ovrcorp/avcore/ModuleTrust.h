#pragma once

#include <string>

namespace AvCore {

// True when code may be loaded from path: the file and every folder above it are owned by root
// or by this process's user and writable by nobody else (a root-owned sticky folder such as /tmp
// may be writable by all). why receives the reason of a refusal.
bool IsTrustedModulePath(const std::string& path, std::string& why);

}  // namespace AvCore
