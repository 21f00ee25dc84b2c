#pragma once
// A screen stream's output (Record/ScreenSource.h) that keeps what a test
// checks: the frames' count, sizes and times, the colour at the middle of the
// latest picture, every status and the error that ended the stream. Frames
// go back to their pool at once. Safe from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "Record/ScreenSource.h"

namespace ruvel::test {

struct YUV {
    int y = 0;
    int u = 0;
    int v = 0;
};

// An 8-bit RGB colour (0xRRGGBB) in BT.709 video range.
YUV videoRangeBT709(std::uint32_t rgb);

class FrameCollector : public ScreenOutput {
public:
    bool wantsPicture() override { return true; }
    void sample(FrameStatus status, std::optional<Frame> frame) override;
    void stopped(std::exception_ptr error) override;

    std::size_t frames() const;
    std::set<std::pair<int, int>> sizes() const;
    std::vector<std::uint64_t> times() const;
    std::optional<YUV> middle() const;
    std::vector<FrameStatus> statuses() const;
    std::exception_ptr error() const;
    bool ended() const;

    // Waits up to `timeout` until `done` holds, checked after each delivery.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t deliveries_ = 0;
    std::size_t frames_ = 0;
    std::set<std::pair<int, int>> sizes_;
    std::vector<std::uint64_t> times_;
    std::optional<YUV> middle_;
    std::vector<FrameStatus> statuses_;
    std::exception_ptr error_;
    bool ended_ = false;
};

}  // namespace ruvel::test
