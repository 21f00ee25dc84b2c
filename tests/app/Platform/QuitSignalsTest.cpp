/*
 * Sends the process its own quit signals one at a time, each from a short-lived thread, and counts
 * the calls of the watched callback, which have to run on the test's own thread.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "Platform/QuitSignals.h"
#include "Support/RunUntil.h"

namespace ruvel::test {
namespace {

// Each signal reaches the quit once, also when another thread takes it.
TEST(QuitSignals, EachQuitSignalCallsTheQuitOnceOnTheGuiThread) {
    QuitSignals signals;
    int quits = 0;
    bool onGuiThread = true;
    const std::thread::id gui = std::this_thread::get_id();
    signals.watch([&] {
        ++quits;
        onGuiThread = onGuiThread && std::this_thread::get_id() == gui;
    });
    int expected = 0;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        std::thread([number] { ::kill(::getpid(), number); }).join();
        ++expected;
        ASSERT_TRUE(runUntil([&] { return quits == expected; }));
    }
    // This wait has to time out, so that a late second call for a signal still fails the test.
    ASSERT_FALSE(runUntil([&] { return quits > expected; }, std::chrono::milliseconds(100)));
    EXPECT_TRUE(onGuiThread);
}

}  // namespace
}  // namespace ruvel::test
