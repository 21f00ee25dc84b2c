#pragma once
// Fakes of the language-model services (Anthropic, OpenAI, OpenRouter and a
// local chat-completions server) on the scripted server. Each records every
// request and gives each route a standing answer in its service's dialect:
// a wrong or missing key is answered 401 as the service words it, model lists
// come from `setModels`, and a generation is answered with the text the
// replier gives (by default "Fake answer."). A reply queued on the server for
// a route (`server.enqueue(method, path, reply)`) goes first, once.
//
//   test::FakeAnthropic anthropic;
//   anthropic.setReplier([](const test::SeenGeneration& g) { return "Title for " + g.user; });
//   auto client = ModelClients::make(ModelProvider::anthropic, anthropic.base(),
//                                    APIKey::parsing(test::FakeAnthropic::key), transport, retry, Sleeper::none());
//   anthropic.server.requests("POST", "/v1/messages")[0].body

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Models/ModelChoice.h"
#include "Support/ScriptedServer.h"

namespace ruvel::test {

// One generation as the fake read it from the request body.
struct SeenGeneration {
    std::string model;
    std::string system;
    std::string user;
    std::int64_t maxTokens = 0;
};

using Replier = std::function<std::string(const SeenGeneration&)>;

// What every fake shares. The routes' handlers hold the standing state by
// shared pointers, so it outlives the server's last connection.
class FakeModelService {
public:
    std::string base() const { return server.url(""); }
    void setReplier(Replier replier);

    ScriptedServer server;

protected:
    struct Standing {
        std::mutex mutex;
        Replier replier = [](const SeenGeneration&) { return std::string("Fake answer."); };

        std::string reply(const SeenGeneration& generation);
    };
    template <class Models>
    void set(const std::shared_ptr<Models>& into, Models models) {
        std::lock_guard lock(standing_->mutex);
        *into = std::move(models);
    }

    std::shared_ptr<Standing> standing_ = std::make_shared<Standing>();
};

class FakeAnthropic : public FakeModelService {
public:
    static constexpr std::string_view key = "sk-ant-fake-key";

    FakeAnthropic();
    // Served in pages of the request's "limit", continued after "after_id".
    void setModels(std::vector<ModelInfo> models);

    // A message answer; a block is a type with an optional text.
    static std::string message(const std::vector<std::pair<std::string, std::optional<std::string>>>& blocks,
                               std::optional<std::string> stopReason);
    static std::string modelPage(const std::vector<ModelInfo>& models, std::optional<bool> hasMore,
                                 std::optional<std::string> lastID);

private:
    std::shared_ptr<std::vector<ModelInfo>> models_ = std::make_shared<std::vector<ModelInfo>>();
};

class FakeOpenAI : public FakeModelService {
public:
    static constexpr std::string_view key = "sk-openai-fake-key";

    struct Model {
        std::string id;
        std::optional<std::int64_t> created;
    };

    FakeOpenAI();
    void setModels(std::vector<Model> models);

    // A completed response with one message of these output_text parts.
    static std::string completed(const std::vector<std::string>& texts);
    static std::string modelList(const std::vector<Model>& models);

private:
    std::shared_ptr<std::vector<Model>> models_ = std::make_shared<std::vector<Model>>();
};

// One model of an OpenRouter listing.
struct OpenRouterModel {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::int64_t> contextLength;
    std::optional<std::int64_t> maxCompletionTokens;           // in "top_provider"
    std::optional<std::vector<std::string>> outputModalities;  // in "architecture"
};

class FakeOpenRouter : public FakeModelService {
public:
    static constexpr std::string_view key = "sk-or-fake-key";

    FakeOpenRouter();
    // Listed whole; "output_modalities=transcription" keeps the models that output transcriptions.
    void setModels(std::vector<OpenRouterModel> models);

    static std::string modelList(const std::vector<OpenRouterModel>& models);

private:
    std::shared_ptr<std::vector<OpenRouterModel>> models_ = std::make_shared<std::vector<OpenRouterModel>>();
};

// A chat-completions server on this computer: no key.
class FakeLocalServer : public FakeModelService {
public:
    FakeLocalServer();
    void setModels(std::vector<std::string> ids);

    static std::string modelList(const std::vector<std::string>& ids);

private:
    std::shared_ptr<std::vector<std::string>> ids_ = std::make_shared<std::vector<std::string>>();
};

// A chat-completions answer with one choice (OpenRouter and local servers).
std::string chatCompletion(std::optional<std::string> content, std::optional<std::string> finishReason);

}  // namespace ruvel::test
