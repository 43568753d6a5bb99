// Any bytes a client may send, read as the front reads them: one parser per request,
// pipelined requests one after another, the front's own refusals applied, and each
// complete request turned into what a handler sees.

#include "../http_framing.h"

#include <boost/asio/buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>

using namespace tarnwick::backend;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        framing::Parser parser;
        framing::limit(parser);
        boost::beast::error_code ec;
        bool head_checked = false;
        while (!ec && !parser.is_done() && !rest.empty()) {
            const auto used = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
            if (ec == boost::beast::http::error::need_more) {
                return 0; // the front would wait for more
            }
            rest.remove_prefix(used);
            if (!ec && parser.is_header_done() && !head_checked) {
                head_checked = true;
                if (framing::head_refusal(parser) != 0) {
                    return 0; // refused; the connection closes
                }
            }
        }
        if (ec) {
            // Every error ends the connection: a refusal or a plain close.
            const int status = framing::read_error_status(ec);
            if (status != 0 && framing::refusal(status).empty()) {
                __builtin_trap();
            }
            return 0;
        }
        if (!parser.is_done()) {
            return 0;
        }
        const Request req = framing::to_request(parser, "127.0.0.1");
        if (req.body.size() > framing::kMaxBodyBytes) {
            __builtin_trap(); // the limit is the parser's: it must hold
        }
    }
    return 0;
}
