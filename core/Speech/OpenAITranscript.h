#pragma once
// Turns an OpenAI-style transcription answer ("verbose_json" with timed
// words, or "diarized_json" with timed speaker segments) into the raw
// transcript, and recognises the error answer of a model that cannot give
// times. A conversion fails with OpenAITranscriptFailure: `unreadable` for
// an answer that is not a transcription, `noTimes` for one without timed
// words or speaker segments. Pure; nothing is written.

#include <optional>
#include <string>
#include <string_view>

#include "Base/Error.h"

namespace ruvel {

class OpenAITranscriptFailure : public ErrorOf<OpenAITranscriptFailure> {
public:
    enum class Kind { unreadable, noTimes };

    explicit OpenAITranscriptFailure(Kind kind) : kind_(kind) { setDescription(describe()); }
    Kind kind() const { return kind_; }

    bool operator==(const OpenAITranscriptFailure& other) const { return kind_ == other.kind_; }

private:
    // "not a transcription" or "no times".
    std::string describe() const;
    Kind kind_;
};

namespace OpenAITranscript {

// The raw transcript of an answer. Timed words win over segments; segments
// count only when every one names a speaker. The stored language is the
// ISO 639-3 code of the request's setting when there is one, else of what
// the service detected (a code or an English name).
std::string body(std::string_view answer, const std::optional<std::string>& languageSetting);

// Whether an error answer says the requested response format (and with it
// the times) is not available. Anything that is not such an answer: false.
bool refusesTimes(std::string_view errorBody);

}  // namespace OpenAITranscript

}  // namespace ruvel
