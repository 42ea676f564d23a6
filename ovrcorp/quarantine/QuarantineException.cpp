/*
 * Builds the what() texts of the store's exceptions; the constructors hand their text down to
 * QuarantineException, which puts the common prefix in front once.
 */
#include "ovrcorp/quarantine/QuarantineException.h"

namespace Quarantine {

namespace {
const char kPrefix[] = "Quarantine error: ";
}

QuarantineException::QuarantineException(const std::string& text) : std::runtime_error(kPrefix + text) { }

QuarantineException::QuarantineException(Formatted, const std::string& whatText) : std::runtime_error(whatText) { }

// Takes the Formatted constructor because the text already has its prefix; IOError("ReadFile
// failed", 0) gives "Quarantine error: ReadFile failed [GetLastError() = 0]".
IOError::IOError(const std::string& text, int code)
    : QuarantineException(Formatted {}, kPrefix + text + " [GetLastError() = " + std::to_string(code) + "]"),
      code_(code)
{ }

InvalidIdentifier::InvalidIdentifier(int32_t id)
    : QuarantineException("Invalid identifier '" + std::to_string(id) + "'")
{ }

CorruptedContainer::CorruptedContainer(const std::string& text) : QuarantineException(text) { }

InvalidParameter::InvalidParameter(const std::string& text) : QuarantineException(text) { }

}  // namespace Quarantine
