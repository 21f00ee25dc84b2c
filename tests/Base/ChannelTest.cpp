/*
 * Checks two ways a blocking receive on a second thread ends: through finish(), after the queued
 * values are read, or through a stop request while nothing is queued.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stop_token>
#include <thread>

#include "Base/Channel.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;

TEST(Channel, AReaderWithoutTimeLimitDrainsThenEndsWithTheChannel) {
    Channel<int> channel(4);
    std::vector<int> read;
    std::jthread reader([&] {
        while (auto value = channel.receive({})) read.push_back(*value);
    });
    for (int i = 1; i <= 3; ++i) channel.send(i);
    channel.finish();
    reader.join();
    EXPECT_EQ(read, (std::vector<int>{1, 2, 3}));
}

TEST(Channel, AStopWakesAReaderWithoutTimeLimit) {
    Channel<int> channel(4);
    // Starts filled, so the empty result at the end must have come from receive().
    std::optional<int> read = 7;
    std::jthread reader([&](std::stop_token stop) { read = channel.receive(stop); });
    // Gives the reader time to block, so that the stop has a waiting receive() to wake.
    std::this_thread::sleep_for(20ms);
    reader.request_stop();
    reader.join();
    EXPECT_FALSE(read.has_value());
}

}  // namespace
}  // namespace ruvel
