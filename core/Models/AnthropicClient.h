#pragma once
// The model client of the Anthropic Messages API: a key check, the account's
// text models (read page by page, at most ten pages) and one generation from
// a system prompt and a user message. Every failure is a ModelError naming
// Anthropic; a 2xx answer that stopped for any reason but the end of its turn
// is an unusable answer, whatever text it holds.

#include <stop_token>
#include <string_view>
#include <vector>

#include "Models/APIKey.h"
#include "Models/ModelClient.h"
#include "Models/ModelHTTP.h"

namespace ruvel {

class AnthropicClient final : public ModelClient {
public:
    static constexpr std::string_view apiVersion = "2023-06-01";
    // A listing that still has more after this many pages is returned as it stands.
    static constexpr int maxModelPages = 10;

    // The layer's provider is always Anthropic, so every error names it.
    AnthropicClient(ModelHTTP http, APIKey key);

    const ModelHTTP& http() const { return http_; }

    ModelProvider provider() const override { return ModelProvider::anthropic; }
    void checkKey(std::stop_token stop) const override;
    // Text models in the order of the pages; none for speech, without a request.
    std::vector<ModelInfo> listModels(ModelCapability capability, std::stop_token stop) const override;
    GenerateResult generate(const GenerateRequest& request, std::stop_token stop) const override;

private:
    HTTPHeaders headers() const;

    ModelHTTP http_;
    APIKey key_;
};

}  // namespace ruvel
