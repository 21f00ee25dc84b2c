/*
 * Exercises a TaskChannel from both ends: plain calls to send() and finish() on one side, and on
 * the other a coroutine that loops on co_await next() until it gets an empty optional. On a
 * ManualExecutor the reader moves only when the test runs the executor, so a test decides whether
 * a send comes before, during or after a wait. The readers report through raw pointers to the
 * test's locals.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "Base/TaskChannel.h"
#include "Support/ManualExecutor.h"

namespace ruvel {
namespace {

using test::ManualExecutor;

// The shared_ptr parameter lives in the coroutine frame, so the channel stays alive as long as the
// reader does.
Task<void> readAll(std::shared_ptr<TaskChannel<int>> channel, std::vector<int>* values, bool* ended) {
    for (;;) {
        std::optional<int> value = co_await channel->next();
        if (!value) break;
        values->push_back(*value);
    }
    *ended = true;
}

TEST(TaskChannel, TheReaderGetsEveryValueInOrderThenNoneAfterTheFinish) {
    ManualExecutor executor;
    auto channel = std::make_shared<TaskChannel<int>>();
    std::vector<int> values;
    bool ended = false;
    EXPECT_TRUE(channel->send(1));  // before the reader waits
    auto reader = spawn(executor, readAll(channel, &values, &ended));
    executor.runPending();
    EXPECT_TRUE(channel->send(2));  // while it waits
    EXPECT_TRUE(channel->send(3));
    executor.runPending();
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(ended);
    // 4 is accepted before the finish and must still be delivered, while 5 comes after it and is
    // refused.
    channel->send(4);
    channel->finish();
    EXPECT_FALSE(channel->send(5));
    executor.runPending();
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 4}));  // drained, then none
    EXPECT_TRUE(ended);
}

TEST(TaskChannel, AValueSentAfterTheFinishIsDestroyedAtOnce) {
    TaskChannel<std::shared_ptr<int>> channel;
    channel.finish();
    auto value = std::make_shared<int>(0);
    std::weak_ptr<int> watch = value;
    // After the move the local is empty, so the int could survive only inside the channel.
    EXPECT_FALSE(channel.send(std::move(value)));
    EXPECT_TRUE(watch.expired());
}

TEST(TaskChannel, AStoppedReaderGetsNone) {
    ManualExecutor executor;
    auto channel = std::make_shared<TaskChannel<int>>();
    std::vector<int> values;
    bool ended = false;
    auto reader = spawn(executor, readAll(channel, &values, &ended));
    executor.runPending();
    reader.cancel();
    executor.runPending();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(channel->send(1));  // the channel itself is not finished
}

// Takes a raw pointer so that the reader does not own the channel; with the shared_ptr of readAll,
// dropping the test's reference would not destroy it. Once next() gives none the pointer may
// dangle, so the loop leaves without touching it.
Task<void> readUntilNone(TaskChannel<int>* channel, bool* ended) {
    for (;;) {
        std::optional<int> value = co_await channel->next();
        if (!value) break;
    }
    *ended = true;
}

TEST(TaskChannel, DestroyingTheChannelEndsAWaitingReader) {
    ManualExecutor executor;
    auto channel = std::make_unique<TaskChannel<int>>();
    bool ended = false;
    auto reader = spawn(executor, readUntilNone(channel.get(), &ended));
    executor.runPending();
    channel.reset();
    executor.runPending();
    EXPECT_TRUE(ended);
}

TEST(TaskChannel, ValuesFromOtherThreadsArriveOnTheReadingThreadInOrderPerSender) {
    ManualExecutor executor;
    auto channel = std::make_shared<TaskChannel<int>>();
    std::vector<int> values;
    bool ended = false;
    auto reader = spawn(executor, readAll(channel, &values, &ended));
    constexpr int perSender = 2000;
    std::vector<std::jthread> senders;
    for (int sender = 0; sender < 4; ++sender) {
        senders.emplace_back([&, sender] {
            // Sender 2 sends 4000 to 5999, so dividing by perSender gives the sender back: 4001 /
            // 2000 is 2.
            for (int i = 0; i < perSender; ++i) channel->send(sender * perSender + i);
        });
    }
    // All senders must be through before the finish, or late values would be refused and the count
    // would fall short of 8000.
    for (auto& sender : senders) sender.join();
    channel->finish();
    ASSERT_TRUE(executor.runUntil([&] { return ended; }));
    ASSERT_EQ(values.size(), 4u * perSender);
    std::vector<int> last(4, -1);
    for (int value : values) {
        // Starting from -1 lets sender 0's first value, 0, pass. A strict rise also rules out
        // duplicates.
        EXPECT_GT(value, last[value / perSender]);
        last[value / perSender] = value;
    }
}

}  // namespace
}  // namespace ruvel
