// The backend client's cost per request beside a bare libcurl request of the same table,
// both against a running tarnwick-backend (SUPABASE_URL and SUPABASE_KEY, e.g. from
// `scripts/backend start`), plus the client-side work alone.
//
//   SUPABASE_URL=... SUPABASE_KEY=... build/bench/bench_client

#include "config/dotenv.h"
#include "config/settings.h"
#include "db/client.h"

#include <QDateTime>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <string>

namespace {

// Holds the shared client plus the raw URL, key and token, which BM_BareCurlSelect uses to build
// its own request without going through the client.
struct Backend {
    std::unique_ptr<tarnwick::Client> client;
    std::string url;
    std::string key;
    std::string access_token;
    std::string user_id;
};

// One signed-in account with a few rows, shared by every benchmark.
Backend& backend() {
    // A static initialised by a lambda, so the sign-up and inserts run once, on the first call,
    // before the first benchmark's timed loop starts.
    static Backend b = [] {
        tarnwick::dotenv::load();
        Backend out;
        out.url = tarnwick::settings::supabase_url();
        out.key = tarnwick::settings::supabase_key();
        out.client = std::make_unique<tarnwick::Client>(out.url, out.key);
        // A fresh UUID in the address makes each run sign up a new account instead of meeting one
        // already taken.
        const QString email = QStringLiteral("bench-%1@example.com")
                                  .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const auto response =
            out.client->auth().sign_up(email, QStringLiteral("bench password 1"), {});
        out.access_token = response.session->access_token;
        out.user_id = response.user->id.toStdString();
        nlohmann::json rows = nlohmann::json::array();
        for (int i = 0; i < 20; ++i) {
            // Each row carries the user id, so the user_id=eq filter in both select benchmarks
            // matches all 20 rows.
            rows.push_back({{"user_id", out.user_id}, {"name", "Topic " + std::to_string(i)}});
        }
        out.client->from("topics").insert(rows).execute();
        return out;
    }();
    return b;
}

// libcurl write callback: adds the chunk's size to the counter behind sink and returns the full
// count, since returning less makes libcurl abort the transfer with an error.
size_t discard(char*, size_t size, size_t count, void* sink) {
    *static_cast<size_t*>(sink) += size * count;
    return size * count;
}

void BM_BareCurlSelect(benchmark::State& state) {
    Backend& b = backend();
    // One easy handle is reused for every iteration, which lets libcurl keep the connection open
    // between requests, as the client would.
    CURL* curl = curl_easy_init();
    // %2A is the URL-encoded asterisk of select=*.
    const std::string url = b.url + "/rest/v1/topics?select=%2A&user_id=eq." + b.user_id;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("apikey: " + b.key).c_str());
    headers = curl_slist_append(headers, ("Authorization: Bearer " + b.access_token).c_str());
    headers = curl_slist_append(headers, "Accept: application/json");
    size_t received = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    // received grows over all iterations; DoNotOptimize on it after the loop keeps the counting
    // from being dropped.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    for (auto _ : state) {
        // Only transport errors stop the loop: without CURLOPT_FAILONERROR an HTTP error status
        // still returns CURLE_OK.
        if (curl_easy_perform(curl) != CURLE_OK) {
            state.SkipWithError("request failed");
            break;
        }
    }
    benchmark::DoNotOptimize(received);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}
BENCHMARK(BM_BareCurlSelect)->Unit(benchmark::kMicrosecond);

void BM_ClientSelect(benchmark::State& state) {
    Backend& b = backend();
    for (auto _ : state) {
        // Same filter as the bare curl URL, plus the client's query building and JSON decoding, so
        // the gap between the two is the client's overhead.
        const nlohmann::json rows =
            b.client->from("topics").select("*").eq("user_id", b.user_id).execute();
        benchmark::DoNotOptimize(rows.size());
    }
}
BENCHMARK(BM_ClientSelect)->Unit(benchmark::kMicrosecond);

// The client's own work per request: building and encoding the query, no network.
void BM_ClientBuildQuery(benchmark::State& state) {
    Backend& b = backend();
    for (auto _ : state) {
        // The query is built and encoded but never sent.
        auto query = b.client->from("roadmap_items")
                         .select("*")
                         .in_("topic_id", {3, 7, 11, 15})
                         .gt("updated_at", "2024-05-01T10:00:00+00:00")
                         .order("item_order")
                         .order("id");
        benchmark::DoNotOptimize(query.query_string());
    }
}
BENCHMARK(BM_ClientBuildQuery);

} // namespace

BENCHMARK_MAIN();
