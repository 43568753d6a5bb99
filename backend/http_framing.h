#pragma once

// Where a request ends, and what the front refuses before any handler sees it. The HTTP
// grammar is Beast's parser's; the rules here are the ones it leaves to the server.

#include "http_message.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::backend::framing {

inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;
inline constexpr std::size_t kMaxHeaderCount = 100;
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// Sets the parser's head and body limits.
void limit(Parser& parser);

// After the head is read: 0 to go on reading the body, else the status to refuse with
// (431 too many fields, 400 repeated or listed lengths, 411 a transfer coding, 413 a
// declared body over the limit).
int head_refusal(const Parser& parser);

// The status for a parser error: 431, 413, 400 for a request breaking the grammar (bare
// LF, blanks in a field name, bad or conflicting lengths); 0 when the client just left.
int read_error_status(const boost::beast::error_code& ec);

// The request a handler sees, taken out of a parser whose message is complete.
Request to_request(Parser& parser, const std::string& peer);

// `text` with each %XX decoded (a '%' without two hex digits stays). With `plus_is_space`
// a '+' becomes a space, as in a query string's form encoding; in a path it is a plus.
std::string percent_decode(std::string_view text, bool plus_is_space);

// The whole answer (status line to body) the front gives itself for `status`, in the
// shapes the handlers use, closing the connection.
std::string refusal(int status);

} // namespace tarnwick::backend::framing
