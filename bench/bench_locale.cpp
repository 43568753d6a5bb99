// Cost of tr() on a cached catalog: plain lookups, lookups with placeholders, a key found
// nowhere, and lookups from several threads at once (the job runner's case).

#include "services/locale_service.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace tarnwick;

// The compiled-in catalogs, with preferences written to a throw-away HOME.
void prepare(const char* locale) {
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    locale_service::set_locale(QString::fromLatin1(locale));
}

void BM_tr_plain(benchmark::State& state) {
    prepare("en");
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarnwick::tr(SETTINGS_DIALOG_TITLE));
    }
}
BENCHMARK(BM_tr_plain);

void BM_tr_placeholders(benchmark::State& state) {
    prepare("en");
    const QString when = QStringLiteral("2025-03-05 14:30");
    const QString device = QStringLiteral("laptop");
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tarnwick::tr(SETTINGS_LAST_SYNCED_FROM, {{"when", when}, {"device", device}}));
    }
}
BENCHMARK(BM_tr_placeholders);

// The longest path: missing in the active catalog and in English, so the key's own name.
void BM_tr_missing_everywhere(benchmark::State& state) {
    prepare("de");
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarnwick::tr(StringKey{"NOT_A_KEY"}));
    }
}
BENCHMARK(BM_tr_missing_everywhere);

void BM_tr_threads(benchmark::State& state) {
    if (state.thread_index() == 0) {
        prepare("en");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarnwick::tr(NOTIFICATION_URGENT_PREFIX));
    }
}
BENCHMARK(BM_tr_threads)->ThreadRange(1, 4)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
