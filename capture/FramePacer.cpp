#include "capture/FramePacer.h"

#include "Record/VideoFormat.h"

namespace ruvel {

namespace {

constexpr std::int64_t framePeriod = 1'000'000'000 / VideoFormat::framesPerSecond;
// A picture this much ahead of its time still takes the slot.
constexpr std::int64_t arrivalJitter = 5'000'000;

}  // namespace

bool FramePacer::admit(std::int64_t nowNanos) {
    if (due_ && nowNanos < *due_ - arrivalJitter) return false;
    due_ = due_ && nowNanos - *due_ < framePeriod ? *due_ + framePeriod : nowNanos + framePeriod;
    return true;
}

}  // namespace ruvel
