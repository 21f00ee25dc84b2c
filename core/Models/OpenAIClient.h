#pragma once
// The model client of OpenAI: a key check, the models the catalog offers for
// text or transcription (newest first), and one generation through the
// Responses API, never stored by the service. Every failure is a ModelError
// naming OpenAI; a 2xx answer that is not completed, or that refuses, is an
// unusable answer, whatever text it holds.

#include <stop_token>
#include <vector>

#include "Models/APIKey.h"
#include "Models/ModelClient.h"
#include "Models/ModelHTTP.h"

namespace ruvel {

class OpenAIClient final : public ModelClient {
public:
    // The layer's provider is always OpenAI, so every error names it.
    OpenAIClient(ModelHTTP http, APIKey key);

    const ModelHTTP& http() const { return http_; }

    ModelProvider provider() const override { return ModelProvider::openai; }
    void checkKey(std::stop_token stop) const override;
    // Newest first (a model without a creation time counts as created at 0),
    // then by id, byte by byte.
    std::vector<ModelInfo> listModels(ModelCapability capability, std::stop_token stop) const override;
    GenerateResult generate(const GenerateRequest& request, std::stop_token stop) const override;

private:
    HTTPHeaders headers() const;

    ModelHTTP http_;
    APIKey key_;
};

}  // namespace ruvel
