#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "Base/Channel.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;

TEST(Channel, AReaderWithoutTimeLimitDrainsThenEndsAtTheFinish) {
    Channel<int> channel(8);
    std::jthread writer([&] {
        channel.send(1);
        std::this_thread::sleep_for(20ms);
        channel.send(2);
        channel.finish();
    });
    EXPECT_EQ(channel.receive({}), 1);
    EXPECT_EQ(channel.receive({}), 2);
    EXPECT_EQ(channel.receive({}), std::nullopt);
}

TEST(Channel, AReaderWithoutTimeLimitEndsAtItsStop) {
    Channel<int> channel(8);
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    EXPECT_EQ(channel.receive(stop.get_token()), std::nullopt);
}

}  // namespace
}  // namespace ruvel
