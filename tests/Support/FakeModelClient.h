#pragma once
// An in-process language-model client for the tests of the refinement: each
// generation takes the next scripted step (a text, a ModelError, or a
// function of the request), else the standing replier, and every request is
// recorded. Model lists are scripted the same way. Safe to call from any thread.
//
//   test::FakeModelClient client(ModelProvider::anthropic);
//   client.enqueue("not numbered");                          // first answer
//   client.setReplier([](const GenerateRequest& r) { return r.user; });
//   client.requests().size()

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Models/ModelClient.h"
#include "Models/ModelError.h"

namespace ruvel::test {

class FakeModelClient : public ModelClient {
public:
    using Replier = std::function<std::string(const GenerateRequest&)>;
    // A text answer, a failure, or a function that may do anything (throw, flip a flag).
    using Step = std::variant<std::string, ModelError, Replier>;

    explicit FakeModelClient(ModelProvider provider) : provider_(provider) {}

    // Answers with the request's user message unchanged.
    static std::string echo(const GenerateRequest& request) { return request.user; }

    void enqueue(Step step);
    void setReplier(Replier replier);
    void setModels(std::vector<ModelInfo> models);
    void failModels(ModelError error);

    std::vector<GenerateRequest> requests() const;
    int modelListCalls() const;

    ModelProvider provider() const override { return provider_; }
    void checkKey(std::stop_token) const override {}
    std::vector<ModelInfo> listModels(ModelCapability capability, std::stop_token stop) const override;
    GenerateResult generate(const GenerateRequest& request, std::stop_token stop) const override;

private:
    ModelProvider provider_;
    mutable std::mutex mutex_;
    mutable std::deque<Step> queue_;
    Replier replier_ = echo;
    std::vector<ModelInfo> models_;
    std::optional<ModelError> modelsFailure_;
    mutable std::vector<GenerateRequest> requests_;
    mutable int modelListCalls_ = 0;
};

}  // namespace ruvel::test
