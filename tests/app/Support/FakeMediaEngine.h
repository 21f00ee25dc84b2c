#pragma once
// A media engine that plays nothing: each call goes to the shared call log
// ("load(2, /a.ogg)", "clear", "play", "pause", "seek(12.5)", "rate(1.5)",
// "video"), and the test sends the engine's events itself, for any request, in
// any order.

#include <array>
#include <charconv>
#include <memory>
#include <string>

#include "Shell/MediaEngine.h"
#include "Support/CallLog.h"

namespace ruvel::test {

class FakeMediaEngine final : public MediaEngine {
public:
    explicit FakeMediaEngine(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    // The number of the last load or seek, which the engine's events name; 0 before the first.
    std::int64_t lastRequest = 0;
    // The receiver of the pictures last set.
    Frames frames;
    Events events;

    void listen(Events given) override { events = std::move(given); }
    void load(std::int64_t request, const std::filesystem::path& file) override {
        lastRequest = request;
        log_->add("load(" + std::to_string(request) + ", " + file.string() + ")");
    }
    void clear() override { log_->add("clear"); }
    void play() override { log_->add("play"); }
    void pause() override { log_->add("pause"); }
    void seek(std::int64_t request, double seconds) override {
        lastRequest = request;
        log_->add("seek(" + number(seconds) + ")");
    }
    void setRate(double rate) override { log_->add("rate(" + number(rate) + ")"); }
    void setVideoFrames(Frames given) override {
        frames = std::move(given);
        log_->add("video");
    }

    // The shortest text that reads back as `value`: 12.5, 0, 1.25.
    static std::string number(double value) {
        std::array<char, 32> text{};
        return {text.data(), std::to_chars(text.data(), text.data() + text.size(), value).ptr};
    }

private:
    std::shared_ptr<CallLog> log_;
};

}  // namespace ruvel::test
