/*
 * Checks the ownership rules between FramePool and Frame. The pool lends out a fixed number of
 * pictures through take, which returns nothing when all are out, and a Frame gives its picture
 * back when it is destroyed or assigned over. inUse exposes the count, so the tests can follow
 * moves, exceptions and a hand-over between threads. A Frame also keeps its picture alive after
 * the pool itself is gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Record/Frame.h"

namespace ruvel {
namespace {

using Plane = Frame::Plane;

TEST(FramePool, HandsOutAtMostItsCapacityAndReusesWhatComesBack) {
    FramePool pool({640, 360}, FramePool::screenPictures);
    std::vector<Frame> held;
    for (std::size_t i = 0; i < FramePool::screenPictures; ++i) {
        auto frame = pool.take(i);
        ASSERT_TRUE(frame) << i;
        held.push_back(std::move(*frame));
    }
    EXPECT_FALSE(pool.take(99));
    EXPECT_EQ(pool.inUse(), FramePool::screenPictures);

    // Kept for comparing addresses only. All other pictures are still held, so the next take can
    // get just this one.
    const std::uint8_t* picture = held.back().plane(Plane::y).data();
    held.pop_back();
    EXPECT_EQ(pool.inUse(), FramePool::screenPictures - 1);
    auto again = pool.take(100);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->plane(Plane::y).data(), picture);
    // The memory is reused, but the time is that of the new take.
    EXPECT_EQ(again->timeNanos(), 100u);
}

TEST(Frame, HasThreeSeparatePlanesOfI420) {
    struct Case {
        VideoFrameSize size;
        std::size_t chromaWidth, chromaRows;
    };
    // Chroma is halved in both directions, so 1918 × 1078 gives 959 × 539: odd chroma sizes must
    // work too.
    const Case cases[] = {{{2, 2}, 1, 1}, {{640, 360}, 320, 180}, {{1918, 1078}, 959, 539}, {{1920, 1080}, 960, 540}};
    for (const auto& c : cases) {
        FramePool pool(c.size, 1);
        auto frame = pool.take(0);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->size(), c.size);
        const auto width = static_cast<std::size_t>(c.size.width);
        const auto height = static_cast<std::size_t>(c.size.height);
        // The stride may exceed the width, as rows can be padded. A plane's size counts that
        // padding: stride times rows.
        ASSERT_GE(static_cast<std::size_t>(frame->stride(Plane::y)), width);
        EXPECT_EQ(frame->plane(Plane::y).size(), frame->stride(Plane::y) * height);
        for (Plane chroma : {Plane::u, Plane::v}) {
            ASSERT_GE(static_cast<std::size_t>(frame->stride(chroma)), c.chromaWidth);
            EXPECT_EQ(frame->plane(chroma).size(), frame->stride(chroma) * c.chromaRows);
        }
        // Each plane written in full keeps its own value: no plane overlaps another.
        std::ranges::fill(frame->plane(Plane::y), 16);
        std::ranges::fill(frame->plane(Plane::u), 128);
        std::ranges::fill(frame->plane(Plane::v), 240);
        EXPECT_TRUE(std::ranges::all_of(frame->plane(Plane::y), [](auto b) { return b == 16; })) << c.size.width;
        EXPECT_TRUE(std::ranges::all_of(frame->plane(Plane::u), [](auto b) { return b == 128; })) << c.size.width;
        EXPECT_TRUE(std::ranges::all_of(frame->plane(Plane::v), [](auto b) { return b == 240; })) << c.size.width;
    }
}

TEST(Frame, GivesItsPictureBackExactlyOnceOnEveryPath) {
    FramePool pool({64, 64}, 4);
    {
        auto a = pool.take(1);
        Frame moved(std::move(*a));
        EXPECT_EQ(pool.inUse(), 1u);
        // The frame moved from owns no picture and shows an empty plane, so its destruction at the
        // end of the scope gives nothing back a second time.
        EXPECT_TRUE(a->plane(Plane::y).empty());
    }
    EXPECT_EQ(pool.inUse(), 0u);
    {
        auto a = pool.take(1);
        auto b = pool.take(2);
        *a = std::move(*b);  // a's own picture goes back now
        EXPECT_EQ(pool.inUse(), 1u);
        EXPECT_EQ(a->timeNanos(), 2u);
        // A second name for the same frame makes the next assignment a move onto itself, which
        // must neither return the picture nor lose it.
        Frame& self = *a;
        *a = std::move(self);
        EXPECT_EQ(pool.inUse(), 1u);
    }
    EXPECT_EQ(pool.inUse(), 0u);
    EXPECT_THROW(
        {
            auto a = pool.take(3);
            throw std::runtime_error("source failed");
        },
        std::runtime_error);
    // Unwinding destroyed the frame, so its picture came back although the scope was left by an
    // exception.
    EXPECT_EQ(pool.inUse(), 0u);
}

TEST(Frame, OutlivesItsPool) {
    // Declared outside the pool's scope, so it is still holding its picture when the pool is
    // destroyed.
    std::optional<Frame> frame;
    {
        FramePool pool({32, 32}, 1);
        frame = pool.take(7);
    }
    ASSERT_TRUE(frame);
    std::ranges::fill(frame->plane(Plane::v), 1);
    EXPECT_EQ(frame->size(), (VideoFrameSize{32, 32}));
    frame.reset();  // the last owner frees the picture: the leak checker sees no loss
}

TEST(FramePool, TakesOnOneThreadAndGetsBackOnAnother) {
    // With three pictures for 2,000 frames, the run depends on pictures coming back from the
    // consumer while the source is still taking.
    FramePool pool({128, 72}, 3);
    std::vector<Frame> queue;
    std::mutex mutex;
    std::condition_variable ready;
    constexpr int total = 2000;
    int taken = 0;
    std::thread consumer([&] {
        for (int received = 0; received < total;) {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return !queue.empty(); });
            // Takes the whole queue under the lock. The batch is destroyed at the end of the pass,
            // after the unlock, so the pictures go back to the pool while the source may be taking
            // from it.
            std::vector<Frame> batch = std::move(queue);
            // A vector moved from is valid but unspecified, so it is emptied explicitly before it
            // is used again.
            queue.clear();
            lock.unlock();
            received += static_cast<int>(batch.size());
        }
    });
    while (taken < total) {
        auto frame = pool.take(static_cast<std::uint64_t>(taken));
        if (!frame) {
            std::this_thread::yield();  // the consumer is behind: the source skips
            // Leaves taken unchanged, so the same time is tried again and exactly 2,000 frames
            // reach the consumer, the number it waits for.
            continue;
        }
        EXPECT_LE(pool.inUse(), 3u);
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(*frame));
        }
        ready.notify_one();
        ++taken;
    }
    // The consumer counts a batch before destroying it, so the pictures are known to be back only
    // once the thread has ended.
    consumer.join();
    EXPECT_EQ(pool.inUse(), 0u);
}

}  // namespace
}  // namespace ruvel
