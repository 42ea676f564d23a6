/*
 * Gives the engine binding its own error type, which handlers for std::runtime_error also catch.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace AvCore {

class AvCoreException : public std::runtime_error {
public:
    explicit AvCoreException(const char* message) : std::runtime_error(message) { }
    explicit AvCoreException(const std::string& message) : std::runtime_error(message) { }
};

}  // namespace AvCore
