#pragma once

// One HTTP request and its answer as the handlers see them: the server's front parses the
// wire and fills a Request, a handler fills the Response, the front writes it out.

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace tarnwick::backend {

// Header names compare without regard to case, as HTTP defines them.
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
                return std::tolower(x) < std::tolower(y);
            });
    }
};

using Headers = std::multimap<std::string, std::string, CaseLess>;

struct Request {
    std::string method;
    std::string target; // as sent: path and query
    std::string path;   // the target's path, percent-decoded
    Headers headers;
    std::string body;
    std::string remote_addr;          // the peer's address, from the socket alone
    std::vector<std::string> matches; // the route's whole match and its groups

    bool has_header(const std::string& name) const { return headers.count(name) != 0; }
    std::string get_header_value(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct Response {
    int status = -1; // -1: not answered yet
    Headers headers;
    std::string body;

    void set_header(const std::string& name, const std::string& value) {
        headers.erase(name);
        headers.emplace(name, value);
    }
    void set_content(std::string content, const std::string& type) {
        body = std::move(content);
        set_header("Content-Type", type);
    }
};

} // namespace tarnwick::backend
