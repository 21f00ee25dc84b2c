#pragma once
// The one interface through which the program talks to a model provider: a
// key check and model lists for every account (ProviderClient), and text
// generation for the language models (ModelClient). Every operation fails
// with a ModelError, or with Cancelled once its stop token is triggered.
// Clients are immutable: one client may serve several calls at once.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Base/Duration.h"
#include "HTTP/RetryPolicy.h"
#include "Models/ModelChoice.h"
#include "Models/ModelProvider.h"

namespace ruvel {

// One system prompt and one user message.
struct GenerateRequest {
    std::string model;  // the provider's model id
    std::string system;
    std::string user;
    std::int64_t maxOutputTokens = 0;

    bool operator==(const GenerateRequest&) const = default;
};

struct GenerateResult {
    std::string text;  // exactly as the provider returned it, never trimmed
    std::optional<std::string> requestID;

    bool operator==(const GenerateResult&) const = default;
};

class ProviderClient {
public:
    virtual ~ProviderClient() = default;

    virtual ModelProvider provider() const = 0;
    // Returns when one small request that needs the key (for the local server:
    // only the server) is answered with a 2xx status; a refused key fails
    // with class `key`.
    virtual void checkKey(std::stop_token stop) const = 0;
    // The models offered for the capability, in the client's order; empty,
    // without a request, for a capability the provider does not offer.
    virtual std::vector<ModelInfo> listModels(ModelCapability capability, std::stop_token stop) const = 0;
};

class ModelClient : public ProviderClient {
public:
    virtual GenerateResult generate(const GenerateRequest& request, std::stop_token stop) const = 0;
};

namespace ModelClients {

// Every key check and model-list request.
inline constexpr Duration apiTimeout = Duration::seconds(60);
// The highest output-token cap ever asked for; a model's own lower limit wins.
inline constexpr std::int64_t maxOutputTokens = 16000;
// A 429 or 5xx answer is sent once more; a transport failure is not repeated.
inline const RetryPolicy retryPolicy{1, Duration::seconds(5), Duration::seconds(60), false};

}  // namespace ModelClients

}  // namespace ruvel
