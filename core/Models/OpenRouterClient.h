#pragma once
// The model client of OpenRouter: a key check, the models whose only output
// is text (or transcription), read without the key and ordered by name, and
// one chat completion that asks every upstream provider not to keep the
// data. Every failure is a ModelError naming OpenRouter; an error object in a
// 2xx answer fails as an api error even beside a usable choice.

#include <stop_token>
#include <vector>

#include "Models/APIKey.h"
#include "Models/ModelClient.h"
#include "Models/ModelHTTP.h"

namespace ruvel {

class OpenRouterClient final : public ModelClient {
public:
    // The layer's provider is always OpenRouter, so every error names it.
    OpenRouterClient(ModelHTTP http, APIKey key);

    const ModelHTTP& http() const { return http_; }

    ModelProvider provider() const override { return ModelProvider::openrouter; }
    void checkKey(std::stop_token stop) const override;
    std::vector<ModelInfo> listModels(ModelCapability capability, std::stop_token stop) const override;
    GenerateResult generate(const GenerateRequest& request, std::stop_token stop) const override;

private:
    HTTPHeaders headers() const;

    ModelHTTP http_;
    APIKey key_;
};

}  // namespace ruvel
