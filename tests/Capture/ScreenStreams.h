#pragma once
// What the screen capture tests share: a chooser that picks by title, and
// the picker's and streams' completions waited for with a deadline.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "Record/ScreenPicker.h"
#include "Record/ScreenSource.h"
#include "capture/ScreenChooser.h"

namespace ruvel::test {

// Chooses the first choice titled `wanted`, or cancels; keeps what it was shown.
class TitleChooser : public ScreenChooser {
public:
    explicit TitleChooser(std::string wanted) : wanted_(std::move(wanted)) {}

    void choose(ContentFilter::Kind kind, std::vector<ScreenChoice> choices, std::stop_token,
                std::function<void(std::optional<std::size_t>)> done) override {
        kind_ = kind;
        shown_ = choices;
        for (std::size_t i = 0; i < choices.size(); ++i) {
            if (choices[i].title == wanted_) {
                done(i);
                return;
            }
        }
        done(std::nullopt);
    }

    ContentFilter::Kind kind_ = ContentFilter::Kind::display;
    std::vector<ScreenChoice> shown_;

private:
    std::string wanted_;
};

// Waits up to 10 s for what `call` delivers through the callback it is given.
// Without an answer the test ends at once: the callback still refers to this
// frame.
template <class T, class Call>
T delivered(Call call, const char* what) {
    std::promise<T> promise;
    if constexpr (std::is_void_v<T>) {
        call([&] { promise.set_value(); });
    } else {
        call([&](T value) { promise.set_value(std::move(value)); });
    }
    auto future = promise.get_future();
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "no " << what << " within 10 s";
        std::abort();
    }
    return future.get();
}

inline PickAnswer pickNow(ScreenPicker& picker, RecordingMode mode) {
    return delivered<PickAnswer>([&](auto done) { picker.pick(mode, {}, std::move(done)); }, "answer");
}

inline std::exception_ptr startNow(ScreenStream& stream) {
    return delivered<std::exception_ptr>([&](auto done) { stream.start(std::move(done)); }, "start");
}

inline void stopNow(ScreenStream& stream) {
    delivered<void>([&](auto done) { stream.stop(std::move(done)); }, "stop");
}

}  // namespace ruvel::test
