// The exception family of the common class library. All derive from
// std::runtime_error, so a catcher of std::exception sees the full text.
//
// On this platform the "Win32" error code is an errno value: throwers pass errno
// read right after the failing call. The text keeps its established form.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace QCL {

class Exception : public std::runtime_error {
public:
    explicit Exception(const char* message);
    explicit Exception(const std::string& message);
};

// what() = message + " [GetLastError() = 0x" + code in lower-case hex + "]".
class Win32Exception : public Exception {
public:
    Win32Exception(const char* message, std::uint32_t code);
    Win32Exception(const std::string& message, std::uint32_t code);

    std::uint32_t Code() const noexcept { return code_; }

private:
    std::uint32_t code_;
};

// what() = message + " [HRESULT = 0x" + value as unsigned lower-case hex + "]".
class HRESULTException : public Exception {
public:
    HRESULTException(const char* message, std::int32_t hr);
    HRESULTException(const std::string& message, std::int32_t hr);

    std::int32_t Code() const noexcept { return hr_; }

private:
    std::int32_t hr_;
};

}  // namespace QCL
