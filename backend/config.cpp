/*
 * Turns the command line, plus a secret file or an environment variable, into a Config.
 * parse_config walks argv once; each option takes its value from the next argument, and numbers
 * are range-checked by parse_int. It then requires a database and a signing secret of at least 32
 * bytes. Every problem surfaces as a UsageError, and --help throws one with empty text.
 */
#include "config.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace tarnwick::backend {
namespace {

// Measured after trim_line_end, so a trailing newline in the file does not count.
constexpr std::size_t kMinSecretBytes = 32;

// The whole text must be used. "80x" stops after 2 of 3 characters and is rejected. stoi throws on
// text that is not a number or on ints out of range, and that sets used to 0. Empty text would
// give used 0 equal to size 0, which is why text.empty() is checked separately.
int parse_int(const std::string& text, const char* what, int low, int high) {
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || value < low || value > high) {
        throw UsageError(std::string("invalid ") + what + ": " + text);
    }
    return value;
}

// Removes only trailing CR and LF, so "secret\r\n" becomes "secret" while spaces are kept.
std::string trim_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

} // namespace

const char* usage_text() {
    return "usage: tarnwick-backend --database CONNINFO [--listen 127.0.0.1:PORT]\n"
           "                        [--require-email-confirmation] [--jwt-secret-file FILE]\n"
           "                        [--env-file FILE] [--auth-rate-limit PER_MINUTE]\n"
           "                        [--refresh-reuse-interval SECONDS] [--pool-size N]\n"
           "                        [--db-timeout SECONDS] [--request-timeout SECONDS]\n"
           "                        [--workers N] [--io-threads N]\n"
           "                        [--max-connections-per-peer N] [--max-rows N]\n"
           "                        [--max-answer-bytes N]\n"
           "The signing secret (at least 32 bytes) comes from --jwt-secret-file or the\n"
           "environment variable TARNWICK_JWT_SECRET.\n";
}

Config parse_config(int argc, char** argv) {
    Config config;
    std::optional<std::string> secret_file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Advances i past the value, so the value is never read as an option; it throws when the
        // option is the last argument.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw UsageError(std::string("missing value for ") + std::string(arg));
            }
            return argv[++i];
        };
        if (arg == "--database") {
            config.database = value();
        } else if (arg == "--listen") {
            const std::string listen = value();
            const auto colon = listen.rfind(':');
            if (colon == std::string::npos || colon == 0) {
                throw UsageError("--listen wants HOST:PORT");
            }
            config.host = listen.substr(0, colon);
            config.port = parse_int(listen.substr(colon + 1), "port", 0, 65535);
        } else if (arg == "--require-email-confirmation") {
            config.require_email_confirmation = true;
        } else if (arg == "--jwt-secret-file") {
            secret_file = value();
        } else if (arg == "--env-file") {
            config.env_file = value();
        } else if (arg == "--auth-rate-limit") {
            config.auth_requests_per_minute = parse_int(value(), "rate limit", 1, 1000000);
        } else if (arg == "--refresh-reuse-interval") {
            config.refresh_reuse_seconds = parse_int(value(), "reuse interval", 0, 3600);
        } else if (arg == "--pool-size") {
            config.pool_size = parse_int(value(), "pool size", 1, 256);
        } else if (arg == "--db-timeout") {
            config.db_timeout_seconds = parse_int(value(), "database time-out", 1, 3600);
        } else if (arg == "--request-timeout") {
            config.request_timeout_seconds = parse_int(value(), "request time-out", 1, 3600);
        } else if (arg == "--workers") {
            // At least 2 workers are required.
            config.workers = parse_int(value(), "worker count", 2, 1024);
        } else if (arg == "--io-threads") {
            config.io_threads = parse_int(value(), "I/O thread count", 1, 64);
        } else if (arg == "--max-rows") {
            config.max_rows = parse_int(value(), "row cap", 1, 100000000);
        } else if (arg == "--max-answer-bytes") {
            config.max_answer_bytes = parse_int(value(), "answer size cap", 1, 2147483647);
        } else if (arg == "--max-connections-per-peer") {
            config.max_connections_per_peer =
                parse_int(value(), "connections per peer", 1, 1000000);
        } else if (arg == "--help" || arg == "-h") {
            throw UsageError("");
        } else {
            // Deliberately not echoing the argument: someone may have tried to pass a secret.
            throw UsageError("unknown argument (the secret is never taken from the command "
                             "line; use --jwt-secret-file or TARNWICK_JWT_SECRET)");
        }
    }
    if (config.database.empty()) {
        throw UsageError("--database is required");
    }
    // A secret file wins over TARNWICK_JWT_SECRET. The file is read whole, in binary mode.
    if (secret_file) {
        std::ifstream in(*secret_file, std::ios::binary);
        if (!in) {
            throw UsageError("cannot read the JWT secret file");
        }
        std::ostringstream text;
        text << in.rdbuf();
        config.jwt_secret = trim_line_end(text.str());
    } else if (const char* env = std::getenv("TARNWICK_JWT_SECRET"); env != nullptr) {
        config.jwt_secret = trim_line_end(env);
    }
    // Also catches a secret that was never given, since jwt_secret is then empty.
    if (config.jwt_secret.size() < kMinSecretBytes) {
        throw UsageError("the JWT secret is missing or shorter than 32 bytes");
    }
    return config;
}

} // namespace tarnwick::backend
