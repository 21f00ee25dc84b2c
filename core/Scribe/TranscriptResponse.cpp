#include "Scribe/TranscriptResponse.h"

#include <algorithm>

#include "JSON/In.h"
#include "Scribe/ScribeError.h"

namespace ruvel {

namespace {

WordKind wordKind(const std::string& type) {
    if (type == "word") return WordKind::word;
    if (type == "spacing") return WordKind::spacing;
    if (type == "audio_event") return WordKind::audioEvent;
    return WordKind::other;
}

Word decodeWord(const json::In& in) {
    Word word;
    word.text = in["text"].string();
    word.kind = wordKind(in["type"].string());
    word.logprob = in.decodeIfPresent<double>("logprob");
    word.start = in.decodeIfPresent<double>("start");
    word.end = in.decodeIfPresent<double>("end");
    word.speakerID = in.decodeIfPresent<std::string>("speaker_id");
    return word;
}

TranscriptResponse decodeResponse(const json::In& in) {
    TranscriptResponse response;
    response.languageCode = in.decodeIfPresent<std::string>("language_code");
    response.languageProbability = in.decodeIfPresent<double>("language_probability");
    // Missing reads as empty, but a null text is refused: only the key's
    // presence tells the two apart.
    const auto keys = in.keys();
    if (std::find(keys.begin(), keys.end(), "text") != keys.end()) response.text = in["text"].string();
    const auto items = in["words"].array();
    response.words.reserve(items.size());
    for (const json::In& item : items) response.words.push_back(decodeWord(item));
    response.transcriptionID = in.decodeIfPresent<std::string>("transcription_id");
    response.audioDurationSecs = in.decodeIfPresent<double>("audio_duration_secs");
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
