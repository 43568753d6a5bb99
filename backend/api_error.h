#pragma once

// A request that ends in a 4xx/5xx answer. REST errors carry PostgREST's four keys
// (code, details, hint, message); the auth and function handlers build their own shapes.

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace tarnwick::backend {

class ApiError : public std::runtime_error {
public:
    ApiError(int status, std::string code, std::string message,
             std::optional<std::string> details = std::nullopt,
             std::optional<std::string> hint = std::nullopt)
        : std::runtime_error(message), status_(status), code_(std::move(code)),
          message_(std::move(message)), details_(std::move(details)), hint_(std::move(hint)) {}

    int status() const { return status_; }
    const std::string& code() const { return code_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& details() const { return details_; }
    const std::optional<std::string>& hint() const { return hint_; }

    // {"code":…,"details":…,"hint":…,"message":…}
    nlohmann::json postgrest_body() const {
        return {{"code", code_},
                {"details", details_ ? nlohmann::json(*details_) : nlohmann::json(nullptr)},
                {"hint", hint_ ? nlohmann::json(*hint_) : nlohmann::json(nullptr)},
                {"message", message_}};
    }

private:
    int status_;
    std::string code_, message_;
    std::optional<std::string> details_, hint_;
};

} // namespace tarnwick::backend
