#pragma once
// An on-device speech engine for the tests that only ask whether a model
// loads: every model loads except those named unloadable, every load is
// recorded, and a transcription always fails as unavailable. Thread-safe.

#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "Speech/SpeechEngine.h"

namespace ruvel::test {

class LoadingEngine : public SpeechEngine {
public:
    explicit LoadingEngine(std::set<std::string> unloadable = {}) : unloadable_(std::move(unloadable)) {}

    RawTranscript transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                             const ProgressReporter& progress, std::stop_token stop) const override;
    // Fails with SpeechError::cannotLoad for an unloadable model.
    void prepare(const std::string& modelID, std::stop_token stop) const override;

    // The model ids asked for, in order.
    std::vector<std::string> loads() const;

private:
    std::set<std::string> unloadable_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> loads_;
};

}  // namespace ruvel::test
