#pragma once
// The raw transcript: the one document every speech engine ends in, stored
// byte for byte as a recording's `.transcript.json` and read by everything
// that shows or refines a transcript. parseTranscript applies the reading
// rules; it fails with ScribeError::parse, naming the offending key, and
// never returns a partial transcript.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvel {

// "word", "spacing", "audio_event"; any other type text is `other`.
enum class WordKind { word, spacing, audioEvent, other };

struct Word {
    std::string text{};  // a word with its punctuation, or the white space between two words
    WordKind kind = WordKind::word;
    std::optional<double> logprob{};
    std::optional<double> start{};  // seconds from the beginning of the audio
    std::optional<double> end{};
    std::optional<std::string> speakerID{};

    bool operator==(const Word&) const = default;
};

struct TranscriptResponse {
    std::optional<std::string> languageCode{};
    std::optional<double> languageProbability{};
    std::string text{};
    std::vector<Word> words{};  // in spoken order
    std::optional<std::string> transcriptionID{};
    std::optional<double> audioDurationSecs{};

    bool operator==(const TranscriptResponse&) const = default;
};

// Reads the raw transcript's bytes. Unknown keys are ignored; a missing
// top-level "text" reads as empty, a null one fails. Failure:
// ScribeError::parse("transcript", <decoding-error text>, requestID).
TranscriptResponse parseTranscript(std::string_view bytes, const std::optional<std::string>& requestID = std::nullopt);

}  // namespace ruvel
