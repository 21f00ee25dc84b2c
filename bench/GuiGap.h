#pragma once
// How long the GUI thread's event loop is held: the longest time between two
// ticks of a 1 ms timer while work runs on the loop.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>

namespace ruvel::bench {

// Turns the event loop until `done()` holds; `done` must come true inside an event.
inline void pumpUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The longest time, in milliseconds, between two ticks of a 1 ms timer while
// `work` runs on the event loop until `done()`.
inline double longestGapMs(const std::function<void()>& work, const std::function<bool()>& done) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    timer.start();
    work();
    pumpUntil(done);
    timer.stop();
    longest = std::max(longest, Clock::now() - last);
    return std::chrono::duration<double, std::milli>(longest).count();
}

}  // namespace ruvel::bench
