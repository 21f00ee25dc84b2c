#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "capture/FramePacer.h"

namespace ruvel {
namespace {

constexpr std::int64_t ms = 1'000'000;
constexpr std::int64_t period = 1'000'000'000 / 15;

// How many of `count` pictures, the i-th arriving at `arrival(i)`, are kept.
int kept(int count, const std::function<std::int64_t(int)>& arrival) {
    FramePacer pacer;
    int kept = 0;
    for (int i = 0; i < count; ++i) kept += pacer.admit(arrival(i)) ? 1 : 0;
    return kept;
}

TEST(FramePacer, KeepsASourceAtTheFrameRateWhateverItsJitterAndThinsAFasterOne) {
    struct Case {
        const char* name;
        int count;
        std::function<std::int64_t(int)> arrival;
        int kept;
    };
    const Case cases[] = {
        {"15 a second, punctual", 45, [](int i) { return i * period; }, 45},
        // A late picture and the punctual one after it are less than a period apart.
        {"15 a second, every third late by 40 ms", 45, [](int i) { return i * period + (i % 3 == 1 ? 40 * ms : 0); },
         45},
        {"15 a second, late by 0 to 60 ms", 45, [](int i) { return i * period + (i * 37 % 61) * ms; }, 45},
        {"15 a second, each up to 5 ms early", 45, [](int i) { return i * period - (i % 2) * 5 * ms; }, 45},
        {"30 a second", 90, [](int i) { return i * period / 2; }, 45},
        {"60 a second", 180, [](int i) { return i * period / 4; }, 45},
        {"60 a second with jitter", 180, [](int i) { return i * period / 4 + (i * 7 % 11) * ms; }, 45},
        // The slots start at 0, 66.7, …, 2933.3 ms: 45 of them before 2980 ms.
        {"a picture every millisecond", 2980, [](int i) { return i * ms; }, 45},
    };
    for (const Case& c : cases) EXPECT_EQ(kept(c.count, c.arrival), c.kept) << c.name;
}

TEST(FramePacer, AfterAStallTheScheduleStartsAgainWithoutABurst) {
    FramePacer pacer;
    EXPECT_TRUE(pacer.admit(0));
    EXPECT_TRUE(pacer.admit(period));
    // Nothing for a second, then pictures every 10 ms: the first is kept,
    // then the first within 5 ms of a period after it, and so on.
    std::vector<bool> admitted;
    for (std::int64_t at = period + 1000 * ms; at < period + 1000 * ms + 2 * period; at += 10 * ms) {
        admitted.push_back(pacer.admit(at));
    }
    EXPECT_EQ(admitted, (std::vector<bool>{true, false, false, false, false, false, false, true, false, false, false,
                                           false, false, true}));
}

}  // namespace
}  // namespace ruvel
