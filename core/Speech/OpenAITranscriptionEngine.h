#pragma once
// The speech engine of the providers that offer the OpenAI audio
// transcription endpoint (OpenAI, OpenRouter): one multipart upload streamed
// from the audio file, asking for word times or diarised segments as the
// provider and model allow, sent once more without diarize and key terms
// when a model refuses them. Fails with SpeechError: a file above the upload
// limit or a model without times is `rejected` and never uploaded again; an
// error answer is classified as the model clients classify it. Cancelled
// passes through. Immutable; calls may run on several threads at once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "HTTP/MultipartForm.h"
#include "Models/APIKey.h"
#include "Models/ModelHTTP.h"
#include "Speech/SpeechEngine.h"

namespace ruvel {

// The options of one upload.
struct OpenAITranscriptionRequest {
    std::string responseFormat;  // "verbose_json" or "diarized_json"
    bool wordTimes = false;
    bool autoChunking = false;  // the service splits long audio itself
    bool diarize = false;
    std::vector<std::string> keyterms;

    // Key terms and diarize go to OpenRouter only; OpenAI's diarising models
    // are asked for the diarised answer format instead.
    static OpenAITranscriptionRequest options(ModelProvider provider, std::string_view model,
                                              const std::vector<std::string>& keyterms);
    OpenAITranscriptionRequest withoutDiarizeOrKeyterms() const;
    // The options as multipart text fields, in the order they are sent.
    std::vector<MultipartForm::Field> fields() const;

    bool operator==(const OpenAITranscriptionRequest&) const = default;
};

class OpenAITranscriptionEngine : public SpeechEngine {
public:
    // The providers' upload limit, in bytes.
    static constexpr std::int64_t uploadLimit = 25'000'000;
    static constexpr std::string_view noTimesCode = "model_gives_no_times";
    static constexpr std::string_view tooLargeCode = "too_large";
    // Uploads are repeated at most twice, for 429 and 5xx answers only.
    static inline const RetryPolicy retryPolicy{2, Duration::seconds(5), Duration::seconds(120), false};

    // Every trailing "/" is removed from `base`.
    OpenAITranscriptionEngine(ModelProvider provider, std::string base, APIKey key,
                              std::shared_ptr<Transport> transport, RetryPolicy retry, Sleeper sleeper,
                              Duration uploadTimeout, std::int64_t maxUploadBytes);

    std::optional<ModelProvider> hostedProvider() const override { return http_.provider; }

    // Reports no progress of its own; the speaker-library flag is not used.
    RawTranscript transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                             const ProgressReporter& progress, std::stop_token stop) const override;

private:
    HTTPResponse upload(const std::filesystem::path& audio, const TranscribeRequest& request,
                        const OpenAITranscriptionRequest& options, std::stop_token stop) const;
    RawTranscript converted(const HTTPResponse& answer, const TranscribeRequest& request) const;

    ModelHTTP http_;
    APIKey key_;
    Duration uploadTimeout_;
    std::int64_t maxUploadBytes_;
};

}  // namespace ruvel
