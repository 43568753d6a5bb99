// tarnwick-backend: applies the schema, then serves the Supabase HTTP subset on loopback.

#include "config.h"
#include "context.h"
#include "database.h"
#include "jwt.h"
#include "migrations.h"
#include "passwords.h"
#include "schema_catalog.h"
#include "server.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick::backend;

namespace {

// Fixed issue and expiry times make the keys a pure function of the secret, so they stay
// the same across restarts of one installation.
constexpr std::int64_t kKeyIssuedAt = 1700000000;
constexpr std::int64_t kKeyExpires = 2015000000;

nlohmann::json key_claims(const char* role) {
    return {{"iss", "supabase"},
            {"ref", "local"},
            {"role", role},
            {"iat", kKeyIssuedAt},
            {"exp", kKeyExpires}};
}

// Writes the three SUPABASE_* lines, readable by the owner only, replacing the file whole.
bool write_env_file(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t written = 0;
    while (ok && written < text.size()) {
        const auto n = ::write(fd, text.data() + written, text.size() - written);
        ok = n > 0;
        written += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = ::close(fd) == 0 && ok;
    return ok && ::rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    // Buffers of large answers are mapped on their own and unmapped when freed. By default
    // glibc raises this threshold after the first such free and then carves them out of
    // the threads' heaps, which keep the pages after a burst.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    Config config;
    try {
        config = parse_config(argc, argv);
    } catch (const UsageError& error) {
        if (error.what()[0] != '\0') {
            std::fprintf(stderr, "tarnwick-backend: %s\n", error.what());
        }
        std::fputs(usage_text(), stderr);
        return 2;
    }
    if (config.host != "127.0.0.1" && config.host != "localhost" && config.host != "::1") {
        std::fprintf(stderr, "tarnwick-backend: note: listening on %s, not only loopback\n",
                     config.host.c_str());
    }

    // Signals are handled by one thread (sigwait) so stopping the server is not done from
    // inside a signal handler.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        passwords::init();
        SchemaCatalog catalog;
        {
            Connection admin(config.database, {}, DbLimits{config.db_timeout_seconds, {}});
            for (const auto& name : migrations::apply(admin)) {
                std::fprintf(stderr, "tarnwick-backend: applied %s\n", name.c_str());
            }
            catalog = SchemaCatalog::load(admin);
        }
        Context ctx(config, std::move(catalog));
        ctx.anon_claims = key_claims("anon");
        ctx.service_claims = key_claims("service_role");
        ctx.anon_key = jwt::sign(ctx.anon_claims, config.jwt_secret);
        ctx.service_key = jwt::sign(ctx.service_claims, config.jwt_secret);
        // Fail now, not at the first request, when the API role cannot log in.
        ctx.pool.acquire();

        Server server(ctx);
        const int port = server.bind(config.host, config.port);
        if (port <= 0) {
            std::fprintf(stderr, "tarnwick-backend: cannot listen on %s:%d\n", config.host.c_str(),
                         config.port);
            return 1;
        }
        const std::string host =
            config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
        const std::string url = "http://" + host + ":" + std::to_string(port);
        ctx.issuer = url + "/auth/v1";
        const std::string env = "SUPABASE_URL=" + url + "\nSUPABASE_KEY=" + ctx.anon_key +
                                "\nSUPABASE_SERVICE_KEY=" + ctx.service_key + "\n";
        if (config.env_file) {
            if (!write_env_file(*config.env_file, env)) {
                std::fprintf(stderr, "tarnwick-backend: cannot write the env file\n");
                return 1;
            }
        } else {
            std::fputs(env.c_str(), stdout);
        }
        std::printf("LISTENING=%s\n", url.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "tarnwick-backend: listening on %s\n", url.c_str());

        std::thread stopper([&server, stop_signals] {
            int received = 0;
            sigwait(&stop_signals, &received);
            server.stop();
        });
        const bool ok = server.serve();
        if (stopper.joinable()) {
            // serve() only returns after a stop, or on failure: wake the stopper then.
            if (!ok) {
                ::kill(::getpid(), SIGTERM);
            }
            stopper.join();
        }
        std::fprintf(stderr, "tarnwick-backend: stopped\n");
        return ok ? 0 : 1;
    } catch (const DbError& error) {
        std::fprintf(stderr, "tarnwick-backend: database: %s (%s)\n", error.message().c_str(),
                     error.sqlstate().c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tarnwick-backend: %s\n", error.what());
        return 1;
    }
}
