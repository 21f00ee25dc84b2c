/*
 * Keeps a job's progress behind a mutex and sends a copy to the channel after each change.
 */
#include "Jobs/JobControl.h"

namespace ruvel {

JobControl::JobControl(JobKind kind, std::shared_ptr<ProgressChannel> out)
    : kind_(kind), out_(std::move(out)), state_{kind, std::nullopt, false} {
    out_->send(state_);
}

// The reporter captures this, as does the stop request below, so neither may be used after the
// JobControl is gone.
ProgressReporter JobControl::reporter() {
    return ProgressReporter(
        [this](const PassProgress& step) { update([&](JobProgress& state) { state.step = step; }); });
}

StopRequest JobControl::stop() {
    return StopRequest([this] {
        std::lock_guard lock(mutex_);
        return state_.stopping;
    });
}

void JobControl::markStopping() {
    update([](JobProgress& state) { state.stopping = true; });
}

void JobControl::update(const std::function<void(JobProgress&)>& change) {
    JobProgress copy;
    {
        std::lock_guard lock(mutex_);
        change(state_);
        copy = state_;
    }
    out_->send(copy);
}

}  // namespace ruvel
