/*
 * Builds the HTTP layer for a provider and moves it into the client that fits, or returns null
 * when there is none to give. Callers must test the pointer before using it.
 */
#include "Models/ModelClients.h"

#include "HTTP/RequestURL.h"
#include "Models/AnthropicClient.h"
#include "Models/LocalModelClient.h"
#include "Models/OpenAIClient.h"
#include "Models/OpenRouterClient.h"

namespace ruvel::ModelClients {

std::unique_ptr<ModelClient> make(ModelProvider provider, std::string_view base, const std::optional<APIKey>& key,
                                  std::shared_ptr<Transport> transport, RetryPolicy retry, Sleeper sleeper) {
    // Built before the provider is looked at; only one case runs, so the layer is moved at most
    // once.
    ModelHTTP http{provider, removingTrailingSlashes(base), std::move(transport), retry, std::move(sleeper)};
    switch (provider) {
    case ModelProvider::elevenlabs: return nullptr;
    case ModelProvider::anthropic:
        // Only the presence of a key is tested here, not whether the provider accepts it.
        if (key) return std::make_unique<AnthropicClient>(std::move(http), *key);
        return nullptr;
    case ModelProvider::openai:
        if (key) return std::make_unique<OpenAIClient>(std::move(http), *key);
        return nullptr;
    case ModelProvider::openrouter:
        if (key) return std::make_unique<OpenRouterClient>(std::move(http), *key);
        return nullptr;
    case ModelProvider::local: return std::make_unique<LocalModelClient>(std::move(http));
    }
    // Reached only by a provider value that no case above names.
    return nullptr;
}

}  // namespace ruvel::ModelClients
