#pragma once

// What the user reads about a failed request. A connection that failed (no route, refused,
// timed out) is said in the user's language; a refusal that the service explained in words
// (a wrong password, an address already registered) keeps the service's words; anything else
// (a server error, a reply that could not be read) reads as the caller's own message. Library
// and transport texts never reach the user.

#include "strings/strings.h"

#include <QString>
#include <exception>

namespace tarnwick::error_text {

QString for_user(const std::exception_ptr& error, StringKey fallback);

// True when the failure is the connection's: the request never got an answer.
bool is_connection_failure(const std::exception_ptr& error);

} // namespace tarnwick::error_text
