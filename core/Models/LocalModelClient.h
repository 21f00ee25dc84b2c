#pragma once
// The model client of a chat-completions server the user runs on this
// computer: no key and no "Authorization" field on any request. Its key check
// only proves the server answers; its text models are the server's, ordered
// by name; its speech models are the catalog's on-device models, listed
// without a request. When nothing listens at the address every operation
// fails at once with the network error of kind cannotConnect.

#include <stop_token>
#include <vector>

#include "Models/ModelClient.h"
#include "Models/ModelHTTP.h"

namespace ruvel {

class LocalModelClient final : public ModelClient {
public:
    // The layer's provider is always the local server, so every error names it.
    explicit LocalModelClient(ModelHTTP http);

    const ModelHTTP& http() const { return http_; }

    ModelProvider provider() const override { return ModelProvider::local; }
    void checkKey(std::stop_token stop) const override;
    std::vector<ModelInfo> listModels(ModelCapability capability, std::stop_token stop) const override;
    GenerateResult generate(const GenerateRequest& request, std::stop_token stop) const override;

private:
    ModelHTTP http_;
};

}  // namespace ruvel
