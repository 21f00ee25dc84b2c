/*
 * Stands in for a speech engine whose model loads are recorded and succeed or fail by a set fixed
 * at construction, which is therefore read without the lock.
 */
#include "Support/LoadingEngine.h"

#include "Speech/SpeechError.h"

namespace ruvel::test {

RawTranscript LoadingEngine::transcribe(const std::filesystem::path&, const TranscribeRequest&, const ProgressReporter&,
                                        std::stop_token) const {
    throw SpeechError::unavailable();
}

void LoadingEngine::prepare(const std::string& modelID, std::stop_token) const {
    {
        std::lock_guard lock(mutex_);
        // Recorded before the check, so failed loads are listed too.
        loads_.push_back(modelID);
    }
    if (unloadable_.contains(modelID)) throw SpeechError::cannotLoad();
}

std::vector<std::string> LoadingEngine::loads() const {
    std::lock_guard lock(mutex_);
    return loads_;
}

}  // namespace ruvel::test
