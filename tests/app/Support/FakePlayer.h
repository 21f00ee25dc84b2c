#pragma once
// A player that plays nothing: it records its requests in the shared call log
// and keeps the values a player would show.

#include <memory>
#include <string>

#include "Shell/Player.h"
#include "Support/CallLog.h"

namespace ruvel::test {

class FakePlayer final : public Player {
public:
    explicit FakePlayer(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    void load(const std::filesystem::path& file, double at, bool play) override {
        log_->add("load(" + file.string() + ")");
        url.set(file);
        time.set(at);
        isPlaying.set(play);
    }
    void pause() override {
        log_->add("pause");
        isPlaying.set(false);
    }
    void stop() override {
        log_->add("stop");
        url.set(std::nullopt);
        time.set(0);
        isPlaying.set(false);
    }

private:
    std::shared_ptr<CallLog> log_;
};

}  // namespace ruvel::test
