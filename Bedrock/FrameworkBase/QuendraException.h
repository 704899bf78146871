#pragma once

#include <string>

// The one exception type of the system. File, chunk and engine code throw it;
// handlers in any library catch it by this type. It deliberately does not
// derive from std::exception: callers catch QuendraException& explicitly.
//
// KeyFunction is the only out-of-line virtual member, so the vtable and type
// information are emitted in libBedrock alone and a throw in one shared
// library is caught by type in every other.
class QuendraException {
public:
    explicit QuendraException(const char* message) : message_(message ? message : "") {}
    explicit QuendraException(const std::string& message) : message_(message) {}
    QuendraException(const QuendraException&) = default;
    QuendraException& operator=(const QuendraException&) = default;
    virtual ~QuendraException() = default;

    virtual void KeyFunction();

    const std::string& GetMessage() const { return message_; }
    const char* what() const { return message_.c_str(); }

private:
    std::string message_;
};
