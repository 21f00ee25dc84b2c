/*
 * Adapts the ElevenLabs client to the interface shared by the model providers. checkKey runs the
 * client's key check at the current instant and translates just one failure, a refused key, into
 * the ModelError that callers of a provider expect. Model lists come from the built-in catalog.
 */
#include "Scribe/ElevenLabsClient.h"

#include "Base/Log.h"
#include "Models/ModelCatalog.h"
#include "Models/ModelError.h"
#include "Scribe/ScribeError.h"

namespace ruvel {

void ElevenLabsClient::checkKey(std::stop_token stop) const {
    ScribeClient::KeyCheck check = [&] {
        try {
            return scribe_.checkKey(clock_.now(), stop);
        } catch (const ScribeError& error) {
            // Both tests must hold before the status is dereferenced below; a network failure, or
            // an error answer of another class, is rethrown as it is.
            if (error.kind() != ScribeError::Kind::api || error.errorClass() != ScribeError::Class::key) throw;
            throw ModelError::api(ModelProvider::elevenlabs, *error.status(), ModelError::Class::key,
                                  error.answerCode(), error.requestID());
        }
    }();
    if (check.usageRefusedCode) {
        Log::scribe.notice(
            "the usage endpoint refused the key (code %{public}s); the balance relies on the subscription",
            *check.usageRefusedCode);
    }
}

std::vector<ModelInfo> ElevenLabsClient::listModels(ModelCapability capability, std::stop_token) const {
    if (capability == ModelCapability::speech) return ModelCatalog::elevenLabsSpeech();
    return {};
}

}  // namespace ruvel
