#pragma once
// The one object a running job shares with the coordinator: the job's
// progress (published on every change) and the stop flag that the passes
// poll between recordings. Safe to use from any thread; publishing happens
// outside its lock.

#include <memory>
#include <mutex>
#include <optional>

#include "Base/Channel.h"
#include "Base/JobProgress.h"

namespace ruvel {

using ProgressChannel = Channel<std::optional<JobProgress>>;

class JobControl {
public:
    // Publishes the job's first progress (no step, not stopping).
    JobControl(JobKind kind, std::shared_ptr<ProgressChannel> out);
    JobControl(const JobControl&) = delete;
    JobControl& operator=(const JobControl&) = delete;

    JobKind kind() const { return kind_; }
    ProgressReporter reporter();
    StopRequest stop();
    // Sets the stop flag for the rest of the job and publishes it.
    void markStopping();

private:
    void update(const std::function<void(JobProgress&)>& change);

    JobKind kind_;
    std::shared_ptr<ProgressChannel> out_;
    std::mutex mutex_;
    JobProgress state_;
};

}  // namespace ruvel
