#pragma once

// The root of every failure the application throws. Messages never carry secrets.

#include <QString>
#include <stdexcept>
#include <string>

namespace tarnwick {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}

    QString message() const { return QString::fromUtf8(what()); }
};

// A request that never got an HTTP answer: refused connection, DNS, TLS, time-out.
class NetworkError : public Error {
public:
    using Error::Error;
};

} // namespace tarnwick
