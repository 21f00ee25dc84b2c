#include "Base/Workers.h"

namespace ruvel {

Workers::~Workers() {
    for (auto& thread : threads_) thread.request_stop();
    threads_.clear();
}

void Workers::run(std::function<void(std::stop_token)> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ > 0) {
        --idle_;
        ready_.notify_one();
        return;
    }
    try {
        threads_.emplace_back([this](std::stop_token stop) { serve(std::move(stop)); });
    } catch (...) {
        jobs_.pop_back();  // no thread would take it
        throw;
    }
}

// Each thread takes queued jobs until the pool stops. Every queued job has a
// thread that takes it without running another first: `run` claims an idle
// thread for it or starts one.
void Workers::serve(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, stop, [this] { return !jobs_.empty(); });
        if (jobs_.empty()) return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job(stop);
        job = nullptr;
        lock.lock();
        ++idle_;
    }
}

}  // namespace ruvel
