/*
 * Builds the full text in the constructors and hands it to std::runtime_error, while the numeric
 * code is kept beside it for callers.
 */
#include "common/qcl/Exception.h"

#include <cstdio>

namespace QCL {
namespace {

std::string Hex(std::uint32_t value)
{
    // A 32-bit value needs at most 8 digits and the terminator, so nothing is cut.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(value));
    return buffer;
}

std::string WithCode(const std::string& message, const char* label, std::uint32_t value)
{
    return message + " [" + label + " = 0x" + Hex(value) + "]";
}

}  // namespace

// A null message becomes empty text, since std::runtime_error must not be given null.
Exception::Exception(const char* message) : std::runtime_error(message ? message : "") { }
Exception::Exception(const std::string& message) : std::runtime_error(message) { }

Win32Exception::Win32Exception(const char* message, std::uint32_t code)
    : Win32Exception(std::string(message ? message : ""), code)
{ }
Win32Exception::Win32Exception(const std::string& message, std::uint32_t code)
    : Exception(WithCode(message, "GetLastError()", code)), code_(code)
{ }

HRESULTException::HRESULTException(const char* message, std::int32_t hr)
    : HRESULTException(std::string(message ? message : ""), hr)
{ }
// The cast keeps the bits, so -2147467259 is written as 0x80004005.
HRESULTException::HRESULTException(const std::string& message, std::int32_t hr)
    : Exception(WithCode(message, "HRESULT", static_cast<std::uint32_t>(hr))), hr_(hr)
{ }

}  // namespace QCL
