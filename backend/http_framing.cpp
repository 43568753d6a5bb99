/*
 * Policy around Beast's request parser: limit sets the size caps before reading, head_refusal
 * inspects a parsed head for field counts, lengths and codings the server will not accept, and
 * read_error_status maps parser errors to statuses. Once a message is complete, to_request copies
 * it into the handler-facing Request, decoding the path with percent_decode. refusal builds the
 * whole raw answer for any status those steps return, so the front can write it without a handler.
 */
#include "http_framing.h"

#include <boost/beast/http/error.hpp>
#include <cctype>
#include <iterator>
#include <nlohmann/json.hpp>

namespace tarnwick::backend::framing {

namespace http = boost::beast::http;

namespace {

// Reason phrases for the statuses the front refuses with; any other status gets "Service
// Unavailable".
const char* reason(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Service Unavailable";
    }
}

// The value of one hex digit, or -1 so percent_decode can leave a '%' without two digits alone.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Trims spaces and tabs at both ends and lowercases, so " Identity " compares equal to "identity";
// an all-blank value gives an empty string.
std::string lower_trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    std::string out(text.substr(first, text.find_last_not_of(" \t") - first + 1));
    for (auto& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace

void limit(Parser& parser) {
    parser.header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
    parser.body_limit(kMaxBodyBytes);
}

int head_refusal(const Parser& parser) {
    const auto& head = parser.get();
    // Counts every field line, repeated names included.
    if (static_cast<std::size_t>(std::distance(head.begin(), head.end())) > kMaxHeaderCount) {
        return 431;
    }
    // The parser takes "5, 5" or a repeated equal length as one; a request that needs
    // either is not one this server will guess about.
    if (head.count(http::field::content_length) > 1 ||
        head[http::field::content_length].find(',') != std::string_view::npos) {
        return 400;
    }
    // Any Transfer-Encoding value other than identity, chunked included, is refused with 411,
    // leaving Content-Length as the only framing.
    const auto codings = head.equal_range(http::field::transfer_encoding);
    for (auto it = codings.first; it != codings.second; ++it) {
        if (lower_trimmed(it->value()) != "identity") {
            return 411;
        }
    }
    // Without a Content-Length this reads as 0 and passes.
    if (parser.content_length().value_or(0) > kMaxBodyBytes) {
        return 413; // decided before a byte of the body is read
    }
    return 0;
}

int read_error_status(const boost::beast::error_code& ec) {
    if (ec == http::error::header_limit) {
        return 431;
    }
    if (ec == http::error::body_limit) {
        return 413;
    }
    // Beast's grammar errors share one category, taken once from bad_method. end_of_stream and
    // partial_message belong to it too but mean the client went away, so they map to 0 like any
    // error outside it.
    static const auto& grammar = boost::beast::error_code(http::error::bad_method).category();
    if (ec.category() == grammar && ec != http::error::end_of_stream &&
        ec != http::error::partial_message) {
        return 400;
    }
    return 0;
}

Request to_request(Parser& parser, const std::string& peer) {
    auto& message = parser.get();
    Request req;
    req.method = std::string(message.method_string());
    req.target = std::string(message.target());
    // Only the part before '?' is the path, decoded with '+' kept as a plus; the raw target keeps
    // the query for query_params.
    req.path = percent_decode(message.target().substr(0, message.target().find('?')), false);
    for (const auto& field : message) {
        req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    }
    req.body = std::move(message.body());
    req.remote_addr = peer;
    return req;
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plus_is_space) {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string refusal(int status) {
    nlohmann::json body;
    if (status == 413) {
        // kMaxBodyBytes / 1024 gives 1024 for the 1 MiB limit, so the details read "larger than
        // 1024 KiB".
        body = {{"code", "PGRST413"},
                {"details", "The request body is larger than " +
                                std::to_string(kMaxBodyBytes / 1024) + " KiB"},
                {"hint", nullptr},
                {"message", "Payload Too Large"}};
    } else {
        const char* error = status == 408   ? "request_timeout"
                            : status == 411 ? "length_required"
                            : status == 400 ? "bad_request"
                            : status == 431 ? "request_header_fields_too_large"
                                            : "unavailable";
        // Other statuses carry the number itself, a snake_case name and the reason phrase;
        // unlisted statuses use "unavailable".
        body = {{"code", status}, {"error", error}, {"message", reason(status)}};
    }
    const std::string text = body.dump();
    // Content-Length is the dumped body's byte count, and the answer tells the client the
    // connection closes.
    return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           std::to_string(text.size()) +
           "\r\nConnection: close\r\nAccess-Control-Allow-Origin: *\r\n\r\n" + text;
}

} // namespace tarnwick::backend::framing
