#pragma once
// A speech engine's answer: byte for byte what is stored as a recording's
// ".transcript.json", with the provider's request id for logs and error
// texts. Reading it fails only with ScribeError::parse.

#include <optional>
#include <string>

#include "Scribe/TranscriptResponse.h"

namespace ruvel {

struct RawTranscript {
    std::string body;
    std::optional<std::string> requestID;

    // Reads the body with its own request id; fails with ScribeError::parse,
    // which the caller converts into a SpeechError.
    TranscriptResponse parse() const { return parseTranscript(body, requestID); }

    bool operator==(const RawTranscript&) const = default;
};

}  // namespace ruvel
