#pragma once
// The rules behind the sync timer's interval: the interval the settings ask
// for, the developer's override of it (RUVEL_TEST_INTERVAL_SECONDS), and
// whether a running timer restarts after the settings changed. Pure
// functions over values; nothing here fails. Seconds are doubles, so a huge
// interval saturates instead of overflowing.

#include <cstdint>
#include <optional>

#include "Base/Environment.h"

namespace ruvel {

class SchedulerRestart {
public:
    SchedulerRestart() = delete;

    // max(minutes, 1) × 60.
    static double intervalSeconds(std::int64_t intervalMinutes);

    // RUVEL_TEST_INTERVAL_SECONDS when it is a whole number above 0, read
    // strictly: one optional "+" or "-", then ASCII digits only, within a
    // signed 64-bit number. None when it is missing, empty or anything else.
    static std::optional<std::int64_t> overrideSeconds(const Environment& environment);

    // The interval a running timer restarts with after the settings changed;
    // none when it is not running (`running` absent), runs the developer's
    // test, or already runs at that interval. A positive override beats the
    // minutes.
    static std::optional<double> newInterval(std::optional<double> running, bool isTest, std::int64_t intervalMinutes,
                                             std::optional<std::int64_t> overrideSeconds);
};

}  // namespace ruvel
