/*
 * Exceptions of the option store: a common base prefixes "Settings error: " to the message, and
 * the two derived types pair a fixed text with the id of the option concerned.
 */
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Settings {

class SettingsError : public std::runtime_error {
public:
    // what() therefore reads, for example, "Settings error: Storage init failed".
    explicit SettingsError(const std::string& message) : std::runtime_error("Settings error: " + message) { }
};

// The texts keep "#ZZZ" as written; the identifier is available through Id().
class InvalidIdentifier : public SettingsError {
public:
    explicit InvalidIdentifier(int32_t id) : SettingsError("Invalid identifier #ZZZ"), id_(id) { }
    int32_t Id() const noexcept { return id_; }

private:
    int32_t id_;
};

class ValidationError : public SettingsError {
public:
    explicit ValidationError(int32_t id) : SettingsError("Value #ZZZ validation failed"), id_(id) { }
    int32_t Id() const noexcept { return id_; }

private:
    int32_t id_;
};

}  // namespace Settings
