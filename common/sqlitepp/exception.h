#pragma once

#include <stdexcept>
#include <string>

namespace sqlitepp {

// Every SQLite failure surfaces as this exception; code() is the SQLite result code, or one of the
// negative codes of the kinds below.
class exception : public std::runtime_error {
public:
    exception(int code, const std::string& message) : std::runtime_error(message), code_(code) { }
    int code() const noexcept { return code_; }

private:
    int code_;
};

class nested_txn_not_supported : public exception {
public:
    nested_txn_not_supported() : exception(-1, "nested transactions are not supported") { }
};

class session_not_open : public exception {
public:
    session_not_open() : exception(-3, "session not open") { }
};

class multi_stmt_not_supported : public exception {
public:
    multi_stmt_not_supported() : exception(-4, "only one statement is supported") { }
};

}  // namespace sqlitepp
