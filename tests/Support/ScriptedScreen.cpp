/*
 * Keeps picks and streams where the test can reach them and completes their callbacks as scripted.
 * The picker holds a pick's callback until an answer or a stop takes it. The source hands out
 * streams that note their calls in a state shared with the test, and either complete at once or
 * leave the callback there for the test to call.
 */
#include "Support/ScriptedScreen.h"

#include <algorithm>
#include <utility>

namespace ruvel::test {

namespace {

class Stream final : public ScreenStream {
public:
    Stream(std::shared_ptr<ScriptedStream> state, const ScriptedSource& source)
        : state_(std::move(state)), source_(source) {}
    ~Stream() override { state_->destroyed = true; }

    void start(std::function<void(std::exception_ptr)> done) override {
        ++state_->starts;
        if (source_.holdStart) {
            state_->pendingStart = std::move(done);
        } else {
            done(source_.startError());
        }
    }

    void stop(std::function<void()> done) override {
        ++state_->stops;
        if (source_.holdStop) {
            state_->pendingStop = std::move(done);
        } else {
            done();
        }
    }

private:
    // Shared with the source's list, so the test can still read it, destroyed flag included, once
    // the stream is gone.
    std::shared_ptr<ScriptedStream> state_;
    // Read at the time of each start or stop, so flags changed after the stream was made still
    // count; the source must outlive its streams.
    const ScriptedSource& source_;
};

}  // namespace

void ScriptedPicker::pick(RecordingMode mode, std::stop_token stop, std::function<void(PickAnswer)> done) {
    modes.push_back(mode);
    auto open = std::make_shared<Open>();
    // Set before the stop callback is made, which runs inside its own constructor when the stop
    // was already requested.
    open->done = std::move(done);
    open_.push_back(open);
    // The pick owns its stop callback, so a strong pointer in there would keep both alive in a
    // circle.
    std::weak_ptr<Open> weak = open;
    // A stop answers at once; the pick stays listed, answered.
    open->onStop = std::make_shared<std::stop_callback<std::function<void()>>>(std::move(stop), [weak] {
        auto closing = weak.lock();
        if (closing && closing->done) std::exchange(closing->done, nullptr)(PickCancelled{});
    });
}

bool ScriptedPicker::answer(PickAnswer given) {
    // Picks that a stop has answered are still listed, with an empty callback, and must not take
    // this answer.
    std::erase_if(open_, [](const auto& open) { return !open->done; });
    if (open_.empty()) return false;
    auto oldest = open_.front();
    // Taken off the list before its callback runs, which may itself open a new pick.
    open_.erase(open_.begin());
    std::exchange(oldest->done, nullptr)(std::move(given));
    return true;
}

std::unique_ptr<ScreenStream> ScriptedSource::stream(const ContentFilter& filter, VideoFrameSize size,
                                                     std::shared_ptr<ScreenOutput> output) {
    auto state = std::make_shared<ScriptedStream>();
    state->filter = filter;
    state->size = size;
    state->output = std::move(output);
    streams.push_back(state);
    return std::make_unique<Stream>(state, *this);
}

}  // namespace ruvel::test
