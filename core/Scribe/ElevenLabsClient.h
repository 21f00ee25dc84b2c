#pragma once
// ElevenLabs as a provider client, so that saving its key and listing its
// models work as for the language-model providers. The key check reads the
// subscription: a refused key fails as the ModelError of class `key`, every
// other failure as the ScribeError it is; a refused usage call only lowers
// the balance's precision and is logged. Lists make no request.

#include <stop_token>
#include <vector>

#include "Models/ModelClient.h"
#include "Scribe/ScribeClient.h"
#include "Time/WallClock.h"

namespace ruvel {

class ElevenLabsClient : public ProviderClient {
public:
    ElevenLabsClient(ScribeClient scribe, WallClock clock) : scribe_(std::move(scribe)), clock_(std::move(clock)) {}

    ModelProvider provider() const override { return ModelProvider::elevenlabs; }
    void checkKey(std::stop_token stop) const override;
    // The fixed speech models; nothing for text.
    std::vector<ModelInfo> listModels(ModelCapability capability, std::stop_token stop) const override;

private:
    ScribeClient scribe_;
    WallClock clock_;
};

}  // namespace ruvel
