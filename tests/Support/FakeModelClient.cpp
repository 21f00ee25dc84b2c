/*
 * Answers model calls from a script held in memory, without a network. Tests fill the queue, the
 * standing replier and the model list; generate() and listModels() draw on them under one mutex,
 * which also guards the record of calls.
 */
#include "Support/FakeModelClient.h"

#include "Base/Error.h"

namespace ruvel::test {

void FakeModelClient::enqueue(Step step) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(step));
}

void FakeModelClient::setReplier(Replier replier) {
    std::lock_guard lock(mutex_);
    replier_ = std::move(replier);
}

void FakeModelClient::setModels(std::vector<ModelInfo> models) {
    std::lock_guard lock(mutex_);
    models_ = std::move(models);
}

void FakeModelClient::failModels(ModelError error) {
    std::lock_guard lock(mutex_);
    // Stays set: each later listModels() throws it, even after setModels().
    modelsFailure_ = std::move(error);
}

std::vector<GenerateRequest> FakeModelClient::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int FakeModelClient::modelListCalls() const {
    std::lock_guard lock(mutex_);
    return modelListCalls_;
}

std::vector<ModelInfo> FakeModelClient::listModels(ModelCapability, std::stop_token stop) const {
    // A call whose stop was requested beforehand is not counted.
    if (stop.stop_requested()) throw Cancelled();
    std::lock_guard lock(mutex_);
    ++modelListCalls_;
    if (modelsFailure_) throw *modelsFailure_;
    return models_;
}

GenerateResult FakeModelClient::generate(const GenerateRequest& request, std::stop_token stop) const {
    if (stop.stop_requested()) throw Cancelled();
    Step step;
    {
        // The step is chosen under the lock but run after it, so a replier may call enqueue() or
        // requests() without deadlocking on the mutex. The request is recorded first and so is
        // kept even when the step throws.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (queue_.empty()) {
            step = replier_;
        } else {
            step = std::move(queue_.front());
            queue_.pop_front();
        }
    }
    const std::string requestID = "req-" + std::to_string(requests().size());
    if (const auto* failure = std::get_if<ModelError>(&step)) throw *failure;
    if (const auto* replier = std::get_if<Replier>(&step)) return {(*replier)(request), requestID};
    return {std::get<std::string>(step), requestID};
}

}  // namespace ruvel::test
