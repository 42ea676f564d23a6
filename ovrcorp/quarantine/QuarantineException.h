#pragma once

// Errors of the quarantine store and its container format. Every what() text begins
// "Quarantine error: ".

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Quarantine {

class QuarantineException : public std::runtime_error {
public:
    explicit QuarantineException(const std::string& text);

protected:
    struct Formatted { };
    QuarantineException(Formatted, const std::string& whatText);
};

// A failed system call. The text names the call; the code is the errno it left.
class IOError : public QuarantineException {
public:
    IOError(const std::string& text, int code);
    int Code() const { return code_; }

private:
    int code_;
};

class InvalidIdentifier : public QuarantineException {
public:
    explicit InvalidIdentifier(int32_t id);
};

class CorruptedContainer : public QuarantineException {
public:
    explicit CorruptedContainer(const std::string& text);
};

class InvalidParameter : public QuarantineException {
public:
    explicit InvalidParameter(const std::string& text);
};

}  // namespace Quarantine
