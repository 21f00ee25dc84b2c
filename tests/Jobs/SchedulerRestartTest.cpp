#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Jobs/SchedulerRestart.h"

namespace ruvel {
namespace {

TEST(SchedulerRestart, TheOverrideIsAStrictWholeNumberAboveZero) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::int64_t> seconds;
    };
    const Case cases[] = {
        {"30", 30},
        {"+30", 30},
        {"-5", std::nullopt},
        {"0", std::nullopt},
        {"-0", std::nullopt},
        {"+1", 1},
        {"0030", 30},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {" 30", std::nullopt},
        {"30 ", std::nullopt},
        {"30a", std::nullopt},
        {"3.5", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"-+5", std::nullopt},
        {"++5", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // a digit of another script
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text.value_or("(absent)"));
        Environment environment{{"RUVEL_HOME", "/tmp/x"}};
        if (row.text) environment["RUVEL_TEST_INTERVAL_SECONDS"] = *row.text;
        EXPECT_EQ(SchedulerRestart::overrideSeconds(environment), row.seconds);
    }
}

TEST(SchedulerRestart, ARunningRegularTimerRestartsOnlyForANewInterval) {
    struct Case {
        std::optional<double> running;
        bool isTest;
        std::int64_t minutes;
        std::optional<std::int64_t> override;
        std::optional<double> result;
    };
    const Case cases[] = {
        {std::nullopt, false, 30, std::nullopt, std::nullopt},
        {std::nullopt, true, 30, 45, std::nullopt},
        {900, true, 30, std::nullopt, std::nullopt},
        {900, false, 15, std::nullopt, std::nullopt},
        {900, false, 30, std::nullopt, 1800},
        {900, false, 0, std::nullopt, 60},
        {900, false, -3, std::nullopt, 60},
        {900, false, 30, 45, 45},
        {45, false, 30, 45, std::nullopt},
        {900, false, 30, 0, 1800},
        {900, false, 30, -5, 1800},
        // Saturates instead of overflowing.
        {900, false, INT64_MAX, std::nullopt, static_cast<double>(INT64_MAX) * 60.0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << "running " << row.running.value_or(-1) << ", test " << row.isTest
                                        << ", minutes " << row.minutes << ", override " << row.override.value_or(-99));
        EXPECT_EQ(SchedulerRestart::newInterval(row.running, row.isTest, row.minutes, row.override), row.result);
    }
}

}  // namespace
}  // namespace ruvel
