#pragma once

// Command line and environment of tarnwick-backend.

#include <optional>
#include <stdexcept>
#include <string>

namespace tarnwick::backend {

struct Config {
    std::string database; // libpq conninfo of a role that may apply migrations
    std::string host = "127.0.0.1";
    int port = 54321; // 0 picks a free port
    bool require_email_confirmation = false;
    std::string jwt_secret;              // never printed
    std::optional<std::string> env_file; // where to write the three SUPABASE_* lines
    int auth_requests_per_minute = 300;  // sign-up and token requests per client address
    int pool_size = 8;
    int refresh_reuse_seconds = 10;   // a rotated refresh token stays usable this long
    int db_timeout_seconds = 5;       // connecting, and each exchange with the database
    int request_timeout_seconds = 10; // reading one request, and writing its answer
    int workers = 32;                 // threads running handlers (and their database work)
    int io_threads = 2;               // threads reading and writing every connection
    int max_connections_per_peer = 1024;
    int max_rows = 10000;                    // rows in one REST answer at most
    int max_answer_bytes = 16 * 1024 * 1024; // bytes of one REST read's answer at most
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments and the secret (--jwt-secret-file, else TARNWICK_JWT_SECRET).
// Throws UsageError with a message fit for the user; the message never holds the secret.
Config parse_config(int argc, char** argv);

const char* usage_text();

} // namespace tarnwick::backend
