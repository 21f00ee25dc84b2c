#include "Scribe/TranscriptResponse.h"

#include <array>
#include <string_view>

#include "JSON/In.h"
#include "Scribe/ScribeError.h"

namespace ruvel {

namespace {

WordKind wordKind(std::string_view type) {
    if (type == "word") return WordKind::word;
    if (type == "spacing") return WordKind::spacing;
    if (type == "audio_event") return WordKind::audioEvent;
    return WordKind::other;
}

// The keys in the order the service sends them, which finds them fastest.
enum WordField { text, start, end, type, speakerID, logprob };
constexpr std::array<std::string_view, 6> wordKeys{"text", "start", "end", "type", "speaker_id", "logprob"};

// Read in this order, so that the first of several faults is the one reported.
Word decodeWord(const json::In& in) {
    const auto fields = in.fields(wordKeys);
    return Word{
        .text = fields.decode<std::string>(text),
        .kind = wordKind(fields.text(type)),
        .logprob = fields.decodeIfPresent<double>(logprob),
        .start = fields.decodeIfPresent<double>(start),
        .end = fields.decodeIfPresent<double>(end),
        .speakerID = fields.decodeIfPresent<std::string>(speakerID),
    };
}

enum ResponseField { languageCode, languageProbability, responseText, words, transcriptionID, audioDurationSecs };
constexpr std::array<std::string_view, 6> responseKeys{"language_code", "language_probability", "text",
                                                       "words",         "transcription_id",     "audio_duration_secs"};

TranscriptResponse decodeResponse(const json::In& in) {
    const auto fields = in.fields(responseKeys);
    TranscriptResponse response;
    response.languageCode = fields.decodeIfPresent<std::string>(languageCode);
    response.languageProbability = fields.decodeIfPresent<double>(languageProbability);
    // Missing reads as empty, but a null text is refused: only the key's
    // presence tells the two apart.
    if (fields.contains(responseText)) response.text = fields.decode<std::string>(responseText);
    const auto items = fields[words].elements();
    response.words.reserve(items.size());
    for (const json::In& item : items) response.words.push_back(decodeWord(item));
    response.transcriptionID = fields.decodeIfPresent<std::string>(transcriptionID);
    response.audioDurationSecs = fields.decodeIfPresent<double>(audioDurationSecs);
    return response;
}

}  // namespace

TranscriptResponse parseTranscript(std::string_view bytes, const std::optional<std::string>& requestID) {
    try {
        return decodeResponse(json::In::parse(bytes));
    } catch (const json::DecodingError& error) {
        throw ScribeError::parse("transcript", json::describeDecodingError(error), requestID);
    }
}

}  // namespace ruvel
