// Requests per second of an authenticated read of one user's steps through
// tarnwick-backend, beside the same query over libpq directly on the same database.
//
// Run against a running local backend:
//   scripts/backend start --dir /tmp/tarnwick-bench --port 0 --fresh
//   TARNWICK_BACKEND_DIR=/tmp/tarnwick-bench build/bench/bench_backend
//   scripts/backend stop --dir /tmp/tarnwick-bench
// TARNWICK_BACKEND_DIR defaults to the local backend's default directory. The bench signs up
// a fresh user with one topic of 20 steps. The ratio of the HTTP figure to the libpq
// figures is the cost of the HTTP layer, token check and per-request transaction setup.
// BM_RssAfterLargeReadBurst reads the backend's resident memory from /proc through
// DIR/backend.pid, so it wants the backend on this machine. The threaded variants run 8 clients at
// once, each on its own connection, and report the 99th percentile of their request times (p99_ms,
// averaged over the clients).

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <httplib.h>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using json = nlohmann::json;

struct Setup {
    std::string host;
    int port = 0;
    std::string anon_key;
    std::string conninfo;
    std::string access_token;
    std::string user_id;
    std::int64_t topic = 0;
    std::int64_t insert_topic = 0; // where the insert bench writes, away from the 20 steps
};

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path + " (is the backend running?)");
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string backend_dir() {
    if (const char* dir = std::getenv("TARNWICK_BACKEND_DIR")) {
        return dir;
    }
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string base = data ? data : std::string(std::getenv("HOME")) + "/.local/share";
    return base + "/tarnwick/local-backend";
}

const Setup& setup() {
    static const Setup s = [] {
        Setup out;
        const std::string dir = backend_dir();
        std::map<std::string, std::string> env;
        std::string text = read_file(dir + "/env");
        for (std::size_t start = 0; start < text.size();) {
            const auto end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            if (const auto eq = line.find('='); eq != std::string::npos) {
                env[line.substr(0, eq)] = line.substr(eq + 1);
            }
            start = end == std::string::npos ? text.size() : end + 1;
        }
        const std::string url = env.at("SUPABASE_URL");
        out.host = url.substr(7, url.rfind(':') - 7);
        out.port = std::stoi(url.substr(url.rfind(':') + 1));
        out.anon_key = env.at("SUPABASE_KEY");
        out.conninfo = read_file(dir + "/database");
        while (!out.conninfo.empty() && out.conninfo.back() == '\n') {
            out.conninfo.pop_back();
        }

        httplib::Client client(out.host, out.port);
        const httplib::Headers key{{"apikey", out.anon_key}};
        const std::string email =
            "bench-" + std::to_string(std::random_device{}()) + "@example.com";
        auto signup = client.Post("/auth/v1/signup", key,
                                  json{{"email", email}, {"password", "bench-password"}}.dump(),
                                  "application/json");
        if (!signup || signup->status != 200) {
            throw std::runtime_error("sign-up failed");
        }
        const auto session = json::parse(signup->body);
        out.access_token = session["access_token"];
        out.user_id = session["user"]["id"];
        httplib::Headers auth{{"apikey", out.anon_key},
                              {"Authorization", "Bearer " + out.access_token},
                              {"Prefer", "return=representation"}};
        auto topic = client.Post("/rest/v1/topics", auth, json{{"name", "Bench"}}.dump(),
                                 "application/json");
        out.topic = json::parse(topic->body)[0]["id"];
        auto inserts = client.Post("/rest/v1/topics", auth, json{{"name", "Bench inserts"}}.dump(),
                                   "application/json");
        out.insert_topic = json::parse(inserts->body)[0]["id"];
        json steps = json::array();
        for (int i = 0; i < 20; ++i) {
            steps.push_back({{"topic_id", out.topic},
                             {"title", "Step " + std::to_string(i)},
                             {"item_order", i}});
        }
        client.Post("/rest/v1/roadmap_items", auth, steps.dump(), "application/json");
        return out;
    }();
    return s;
}

void check(PGresult* result, PGconn* conn) {
    const auto status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const std::string message = PQerrorMessage(conn);
        PQclear(result);
        throw std::runtime_error(message);
    }
    PQclear(result);
}

// Through the backend: GET with the user's token over one keep-alive connection.
void BM_StepsThroughBackend(benchmark::State& state) {
    const auto& s = setup();
    httplib::Client client(s.host, s.port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const httplib::Headers headers{{"apikey", s.anon_key},
                                   {"Authorization", "Bearer " + s.access_token}};
    const std::string path = "/rest/v1/roadmap_items?select=*&topic_id=in.(" +
                             std::to_string(s.topic) + ")&order=item_order.asc,id.asc";
    for (auto _ : state) {
        auto res = client.Get(path, headers);
        if (!res || res->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(res->body.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// The bare query over libpq, as the database owner (no row-level security in play).
void BM_StepsOverLibpq(benchmark::State& state) {
    const auto& s = setup();
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(s.conninfo.c_str()), &PQfinish);
    const std::string topic = std::to_string(s.topic);
    const char* values[] = {topic.c_str()};
    for (auto _ : state) {
        PGresult* result = PQexecParams(
            conn.get(),
            "SELECT coalesce(json_agg(t), '[]')::text FROM (SELECT * FROM public.roadmap_items"
            " WHERE topic_id IN ($1) ORDER BY item_order, id) t",
            1, nullptr, values, nullptr, nullptr, 0);
        check(result, conn.get());
    }
    state.SetItemsProcessed(state.iterations());
}

// The same work the backend does per request, over libpq: transaction, role and claims,
// the query under row-level security, commit.
void BM_StepsOverLibpqWithRls(benchmark::State& state) {
    const auto& s = setup();
    const std::string info = s.conninfo + " user=authenticator";
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(info.c_str()), &PQfinish);
    const std::string topic = std::to_string(s.topic);
    const std::string claims =
        json{{"sub", s.user_id}, {"role", "authenticated"}, {"aud", "authenticated"}}.dump();
    const char* config[] = {"authenticated", claims.c_str()};
    const char* values[] = {topic.c_str()};
    for (auto _ : state) {
        check(PQexec(conn.get(), "BEGIN ISOLATION LEVEL READ COMMITTED READ ONLY"), conn.get());
        check(PQexecParams(conn.get(),
                           "SELECT set_config('role', $1, true),"
                           " set_config('request.jwt.claims', $2, true)",
                           2, nullptr, config, nullptr, nullptr, 0),
              conn.get());
        check(PQexecParams(conn.get(),
                           "SELECT coalesce(json_agg(t), '[]')::text FROM (SELECT * FROM"
                           " public.roadmap_items WHERE topic_id IN ($1) ORDER BY item_order,"
                           " id) t",
                           1, nullptr, values, nullptr, nullptr, 0),
              conn.get());
        check(PQexec(conn.get(), "COMMIT"), conn.get());
    }
    state.SetItemsProcessed(state.iterations());
}

// Request times of one client, for the percentile counter.
class Latencies {
public:
    void start() { began_ = std::chrono::steady_clock::now(); }
    void stop() {
        times_.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began_)
                .count());
    }
    void report(benchmark::State& state) {
        if (times_.empty()) {
            return;
        }
        std::sort(times_.begin(), times_.end());
        const auto at = static_cast<std::size_t>(0.99 * static_cast<double>(times_.size() - 1));
        state.counters["p99_ms"] = benchmark::Counter(times_[at], benchmark::Counter::kAvgThreads);
    }

private:
    std::chrono::steady_clock::time_point began_;
    std::vector<double> times_;
};

// As BM_StepsThroughBackend, with the time of each request kept for the p99.
void BM_StepsThroughBackendTimed(benchmark::State& state) {
    const auto& s = setup();
    httplib::Client client(s.host, s.port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const httplib::Headers headers{{"apikey", s.anon_key},
                                   {"Authorization", "Bearer " + s.access_token}};
    const std::string path = "/rest/v1/roadmap_items?select=*&topic_id=in.(" +
                             std::to_string(s.topic) + ")&order=item_order.asc,id.asc";
    Latencies latencies;
    for (auto _ : state) {
        latencies.start();
        auto res = client.Get(path, headers);
        latencies.stop();
        if (!res || res->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
    }
    latencies.report(state);
    state.SetItemsProcessed(state.iterations());
}

// Connections that cost a server without saying anything useful: a third connect and
// stay silent, a third trickle a request line a byte a second, a third send half a head
// and stop. Each one the server drops is opened again at once. One thread polls them all.
class SlowCrowd {
public:
    SlowCrowd(const Setup& s, int count) : host_(s.host), port_(s.port) {
        sockets_.resize(static_cast<std::size_t>(count), Slow{});
        for (std::size_t i = 0; i < sockets_.size(); ++i) {
            sockets_[i].kind = static_cast<int>(i % 3);
            open(sockets_[i]);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~SlowCrowd() {
        stop_ = true;
        thread_.join();
        for (auto& slow : sockets_) {
            if (slow.fd >= 0) {
                ::close(slow.fd);
            }
        }
    }
    SlowCrowd(const SlowCrowd&) = delete;
    SlowCrowd& operator=(const SlowCrowd&) = delete;

    std::size_t reconnects() const { return reconnects_; }

private:
    struct Slow {
        int fd = -1;
        int kind = 0;
        std::size_t sent = 0;
    };

    void open(Slow& slow) {
        if (slow.fd >= 0) {
            ::close(slow.fd);
            ++reconnects_;
        }
        slow.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        ::inet_pton(AF_INET, host_ == "localhost" ? "127.0.0.1" : host_.c_str(), &address.sin_addr);
        ::connect(slow.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        slow.sent = 0;
        if (slow.kind == 2) {
            static const std::string half = "POST /rest/v1/topics HTTP/1.1\r\nHost: x\r\n";
            ::send(slow.fd, half.data(), half.size(), MSG_NOSIGNAL);
        }
    }

    void run() {
        static const std::string line = "GET /rest/v1/roadmap_items?select=* HTTP/1.1\r\n";
        auto next_byte = std::chrono::steady_clock::now();
        std::vector<pollfd> fds(sockets_.size());
        char sink[4096];
        while (!stop_) {
            for (std::size_t i = 0; i < sockets_.size(); ++i) {
                fds[i] = pollfd{sockets_[i].fd, POLLIN, 0};
            }
            ::poll(fds.data(), fds.size(), 100);
            for (std::size_t i = 0; i < sockets_.size(); ++i) {
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    // An answer (408) or a close: either way the server let go; come back.
                    if (::recv(sockets_[i].fd, sink, sizeof sink, 0) <= 0 ||
                        (fds[i].revents & (POLLHUP | POLLERR))) {
                        open(sockets_[i]);
                    }
                }
            }
            if (std::chrono::steady_clock::now() >= next_byte) {
                next_byte += std::chrono::seconds(1);
                for (auto& slow : sockets_) {
                    if (slow.kind == 1 && slow.sent < line.size()) {
                        if (::send(slow.fd, line.data() + slow.sent, 1, MSG_NOSIGNAL) == 1) {
                            ++slow.sent;
                        }
                    }
                }
            }
        }
    }

    std::string host_;
    int port_;
    std::vector<Slow> sockets_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> reconnects_{0};
    std::thread thread_;
};

// The timed read of BM_StepsThroughBackendTimed with state.range(0) slow connections held
// open meanwhile (0: the same run's baseline). The goal: p99 within twice the baseline's.
void BM_StepsBesideSlowClients(benchmark::State& state) {
    const auto& s = setup();
    static std::unique_ptr<SlowCrowd> crowd;
    if (state.thread_index() == 0 && state.range(0) > 0) {
        crowd = std::make_unique<SlowCrowd>(s, static_cast<int>(state.range(0)));
        std::this_thread::sleep_for(std::chrono::seconds(1)); // let them all connect
    }
    httplib::Client client(s.host, s.port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(30, 0);
    const httplib::Headers headers{{"apikey", s.anon_key},
                                   {"Authorization", "Bearer " + s.access_token}};
    const std::string path = "/rest/v1/roadmap_items?select=*&topic_id=in.(" +
                             std::to_string(s.topic) + ")&order=item_order.asc,id.asc";
    Latencies latencies;
    for (auto _ : state) {
        latencies.start();
        auto res = client.Get(path, headers);
        latencies.stop();
        if (!res || res->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
    }
    latencies.report(state);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0 && crowd) {
        state.counters["slow_reconnects"] = static_cast<double>(crowd->reconnects());
        crowd.reset();
    }
}

// An insert of one step per request through the backend (into a topic of its own).
void BM_InsertThroughBackend(benchmark::State& state) {
    const auto& s = setup();
    httplib::Client client(s.host, s.port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const httplib::Headers headers{{"apikey", s.anon_key},
                                   {"Authorization", "Bearer " + s.access_token}};
    const std::string body = json{{"topic_id", s.insert_topic}, {"title", "Inserted"}}.dump();
    Latencies latencies;
    for (auto _ : state) {
        latencies.start();
        auto res = client.Post("/rest/v1/roadmap_items", headers, body, "application/json");
        latencies.stop();
        if (!res || res->status != 201) {
            state.SkipWithError("request failed");
            break;
        }
    }
    latencies.report(state);
    state.SetItemsProcessed(state.iterations());
}

// Resident memory of the running backend (VmRSS of the pid scripts/backend recorded), MiB.
double backend_rss_mb() {
    const std::string pid = std::to_string(std::stol(read_file(backend_dir() + "/backend.pid")));
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0; // the figure is in kB
        }
    }
    throw std::runtime_error("no VmRSS for the backend's pid " + pid);
}

// A topic of the bench user whose steps, read whole, make an answer of about 8 MB.
std::int64_t large_topic(const Setup& s) {
    static const std::int64_t topic = [&s] {
        httplib::Client client(s.host, s.port);
        client.set_read_timeout(60, 0);
        httplib::Headers auth{{"apikey", s.anon_key},
                              {"Authorization", "Bearer " + s.access_token},
                              {"Prefer", "return=representation"}};
        auto made = client.Post("/rest/v1/topics", auth, json{{"name", "Bench large"}}.dump(),
                                "application/json");
        const std::int64_t id = json::parse(made->body)[0]["id"];
        auth.erase("Prefer");
        const std::string body(9000, 'b');
        for (int batch = 0; batch < 9; ++batch) { // a request body stays under 1 MiB
            json steps = json::array();
            for (int i = 0; i < 100; ++i) {
                steps.push_back({{"topic_id", id}, {"title", "Large"}, {"body", body}});
            }
            auto res =
                client.Post("/rest/v1/roadmap_items", auth, steps.dump(), "application/json");
            if (!res || res->status != 201) {
                throw std::runtime_error("cannot insert the large steps");
            }
        }
        return id;
    }();
    return topic;
}

// The backend's resident memory before and after bursts of 40 concurrent reads of an 8 MB
// answer (the peak sampled meanwhile). The goal: after within 10 % of before. Reads the
// pool cannot take in time (503) are sent again, so each burst serves all 40.
void BM_RssAfterLargeReadBurst(benchmark::State& state) {
    const auto& s = setup();
    const std::string path = "/rest/v1/roadmap_items?select=*&topic_id=eq." +
                             std::to_string(large_topic(s)) + "&order=id";
    const httplib::Headers headers{{"apikey", s.anon_key},
                                   {"Authorization", "Bearer " + s.access_token}};
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double before = backend_rss_mb();
    double after = 0;
    std::atomic<double> peak{before};
    std::atomic<int> failures{0}, retries{0};
    std::atomic<std::size_t> answer_bytes{0};
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread sampler([&] {
            while (!done) {
                const double now = backend_rss_mb();
                if (now > peak) {
                    peak = now;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        std::vector<std::thread> clients;
        for (int i = 0; i < 40; ++i) {
            clients.emplace_back([&] {
                httplib::Client client(s.host, s.port);
                client.set_read_timeout(60, 0);
                auto res = client.Get(path, headers);
                // A busy pool answers 503 with Retry-After, as a client would, come back.
                for (int retry = 0; retry < 20 && res && res->status == 503; ++retry) {
                    ++retries;
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    res = client.Get(path, headers);
                }
                if (!res || res->status != 200) {
                    ++failures;
                    std::fprintf(stderr, "large read: %s\n",
                                 res ? (std::to_string(res->status) + " " + res->body).c_str()
                                     : httplib::to_string(res.error()).c_str());
                } else {
                    answer_bytes = res->body.size();
                }
            });
        }
        for (auto& client : clients) {
            client.join();
        }
        done = true;
        sampler.join();
        state.PauseTiming();
        // The server closes the connections and frees their answers after the reply.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        after = backend_rss_mb();
        state.ResumeTiming();
    }
    if (failures > 0) {
        state.SkipWithError("a large read failed");
    }
    state.counters["answer_mb"] = static_cast<double>(answer_bytes.load()) / (1024.0 * 1024.0);
    state.counters["busy_retries"] = retries.load();
    state.counters["rss_before_mb"] = before;
    state.counters["rss_peak_mb"] = peak.load();
    state.counters["rss_after_mb"] = after;
    state.counters["after_over_before"] = after / before;
}

} // namespace

BENCHMARK(BM_RssAfterLargeReadBurst)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepsThroughBackend)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_StepsThroughBackendTimed)->MinTime(2.0)->UseRealTime()->Threads(8);
BENCHMARK(BM_StepsBesideSlowClients)->Arg(0)->Arg(1000)->MinTime(5.0)->UseRealTime()->Threads(8);
BENCHMARK(BM_InsertThroughBackend)->MinTime(2.0)->UseRealTime()->Threads(8);
BENCHMARK(BM_StepsOverLibpq)->MinTime(2.0)->UseRealTime()->Threads(8);
BENCHMARK(BM_StepsOverLibpq)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_StepsOverLibpqWithRls)->MinTime(2.0)->UseRealTime();

BENCHMARK_MAIN();
