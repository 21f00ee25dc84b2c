// The panel's locale formats with their per-thread ICU formatters against
// building the same ICU formatter for every call, as a naive formatter would:
// 100,000 calls of each side per iteration, in turns (each side goes first
// every other iteration) so both see the same load, for `recordedLong`,
// `day` and `hours` in en_GB and Europe/Berlin.

#include <benchmark/benchmark.h>

#include <unicode/datefmt.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "Smoke.h"
#include "Theme/PanelFormat.h"

namespace {

using namespace ruvel;
using Clock = std::chrono::steady_clock;

// Each benchmark hands compare two callables that turn a call index into text, one going through
// PanelFormat and one building an ICU formatter afresh. compare first checks that both give the
// same text for index 0, then lets seconds time a whole batch of calls on each side. Only the
// counters carry the comparison; the time the library reports per iteration covers both sides
// together.
const int calls = ruvel::bench::sized(100'000, 1'000);

const icu::Locale& locale() {
    static const icu::Locale britain("en_GB");
    return britain;
}

const TimeZone& zone() {
    // A static copy, so the lookup by name runs once and not in every timed call.
    static const TimeZone berlin = *TimeZone::named("Europe/Berlin");
    return berlin;
}

// Instants a minute apart, so that no call sees the text of the last.
Timestamp instant(int i) { return Timestamp(1'741'338'300 + std::int64_t(i) * 60, 0); }

std::string freshDate(const char* skeleton, Timestamp at) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(skeleton), locale(), status));
    if (U_FAILURE(status)) std::abort();
    format->setTimeZone(zone().zone());
    icu::UnicodeString text;
    format->format(double(at.milliseconds()), text);
    std::string out;
    return text.toUTF8String(out);
}

std::string freshHours(double value) {
    UErrorCode status = U_ZERO_ERROR;
    // One fixed decimal, so 0.37 comes out as 0.4, to match the text of PanelFormat::hours.
    const auto formatter =
        icu::number::NumberFormatter::withLocale(locale()).precision(icu::number::Precision::fixedFraction(1));
    std::string out;
    return formatter.formatDouble(value, status).toString(status).toUTF8String(out);
}

double seconds(const std::function<std::string(int)>& call) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(call(i));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void compare(benchmark::State& state, const std::function<std::string(int)>& cached,
             const std::function<std::string(int)>& fresh) {
    // Equal text for index 0 is the precondition for comparing times. These calls also run before
    // any timing, so one-off set-up such as the static locale is not charged to the side that goes
    // first.
    if (cached(0) != fresh(0)) {
        state.SkipWithError("the two sides give different texts");
        return;
    }
    double cachedTotal = 0;
    double freshTotal = 0;
    bool cachedFirst = true;
    for (auto _ : state) {
        if (cachedFirst) {
            cachedTotal += seconds(cached);
            freshTotal += seconds(fresh);
        } else {
            freshTotal += seconds(fresh);
            cachedTotal += seconds(cached);
        }
        cachedFirst = !cachedFirst;
    }
    // With 4 iterations, a cached total of 0.08 s gives 20 ms and a fresh total of 2 s gives 500
    // ms, a speedup of 25.
    const double iterations = double(state.iterations());
    state.counters["cached_ms"] = cachedTotal / iterations * 1e3;
    state.counters["fresh_ms"] = freshTotal / iterations * 1e3;
    state.counters["speedup"] = freshTotal / cachedTotal;
}

// In an ICU skeleton, j stands for the hour in the locale's preferred cycle, which is 24-hour for
// en_GB.
void BM_RecordedLong(benchmark::State& state) {
    compare(
        state, [](int i) { return PanelFormat::recordedLong(instant(i), locale(), zone()); },
        [](int i) { return freshDate("dMMMyjm", instant(i)); });
}

void BM_Day(benchmark::State& state) {
    compare(
        state, [](int i) { return PanelFormat::day(instant(i), locale(), zone()); },
        [](int i) { return freshDate("dMMM", instant(i)); });
}

void BM_Hours(benchmark::State& state) {
    compare(
        state, [](int i) { return PanelFormat::hours(i * 0.37, locale()); },
        [](int i) { return freshHours(i * 0.37); });
}

// An even number of iterations lets each side go first equally often, here twice.
BENCHMARK(BM_RecordedLong)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Day)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hours)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
