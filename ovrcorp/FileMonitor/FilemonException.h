#pragma once

// Errors of the file monitor and its driver connection; every text begins "Filemon: ".

#include <stdexcept>
#include <string>

namespace Filemon {

class FilemonException : public std::runtime_error {
public:
    explicit FilemonException(const std::string& text) : std::runtime_error("Filemon: " + text) { }
};

class InvalidParameter : public FilemonException {
public:
    InvalidParameter() : FilemonException("Invalid parameter") { }
};

class DriverInitFailed : public FilemonException {
public:
    DriverInitFailed() : FilemonException("Driver init failed") { }
};

class DriverLoadingFailed : public FilemonException {
public:
    DriverLoadingFailed() : FilemonException("Driver loading failed") { }
};

}  // namespace Filemon
