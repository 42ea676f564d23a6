#pragma once

// The store's trace: whole lines on standard output, "[DEBUG] " or "[WARN] " before the text.

#include <string>

namespace Quarantine::Trace {

void Debug(const std::string& text);
void Warn(const std::string& text);

}  // namespace Quarantine::Trace
