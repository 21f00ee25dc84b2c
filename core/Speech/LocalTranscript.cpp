#include "Speech/LocalTranscript.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "Base/Text.h"
#include "JSON/SerdeJSON.h"

namespace ruvel {

namespace {

// A word's times inside the audio: 0 <= start <= end <= the duration (0 when
// the duration is not above 0). Written so that NaN times become 0 as well.
struct Clamped {
    double start;
    double end;
};

Clamped clamped(double start, double end, double duration) {
    const double limit = duration > 0 ? duration : 0;
    double s = start > 0 ? start : 0;
    s = s < limit ? s : limit;
    double e = end > s ? end : s;
    e = e > 0 ? e : 0;
    e = e < limit ? e : limit;
    return {s, e};
}

// The voice of the segment that overlaps [s, e] most; with no overlap, of the
// nearest one; ties keep the earlier segment.
std::int64_t voiceFor(Clamped word, const std::vector<SpeakerSegment>& segments) {
    if (segments.empty()) return 0;
    const SpeakerSegment* best = nullptr;
    double bestOverlap = 0;
    double bestGap = 0;
    for (const SpeakerSegment& segment : segments) {
        const double overlap = std::max(0.0, std::min(segment.end, word.end) - std::max(segment.start, word.start));
        const double gap = std::max({0.0, segment.start - word.end, word.start - segment.end});
        if (!best || overlap > bestOverlap || (bestOverlap == 0 && overlap == 0 && gap < bestGap)) {
            best = &segment;
            bestOverlap = overlap;
            bestGap = gap;
        }
    }
    return best->speaker;
}

// One item of "words"; the texts point into the spoken words.
struct Item {
    std::string_view text;
    bool spacing;
    double start;
    double end;
    std::size_t speaker;

    void encode(json::ObjectWriter& w) const {
        w.field("text", text);
        w.field("type", spacing ? "spacing" : "word");
        w.field("start", start);
        w.field("end", end);
        char id[32] = "speaker_";
        char* idEnd = std::to_chars(id + 8, id + sizeof id, speaker).ptr;
        w.field("speaker_id", std::string_view(id, static_cast<std::size_t>(idEnd - id)));
    }
};

struct Body {
    const std::optional<std::string>& languageCode;
    std::string text;
    double audioDurationSecs;
    std::vector<Item> words;

    void encode(json::ObjectWriter& w) const {
        w.field("language_code", languageCode, json::Absent::omit);
        w.field("text", text);
        w.field("audio_duration_secs", audioDurationSecs);
        w.field("words", words);
    }
};

}  // namespace

namespace LocalTranscript {

std::vector<SpokenWord> spokenWords(const std::vector<RecognizedWord>& words,
                                    const std::vector<SpeakerSegment>& segments, double duration) {
    std::vector<SpokenWord> spoken;
    spoken.reserve(words.size());
    for (const RecognizedWord& word : words) {
        spoken.push_back({word, voiceFor(clamped(word.start, word.end, duration), segments)});
    }
    return spoken;
}

std::string body(const std::vector<RecognizedWord>& words, const std::vector<SpeakerSegment>& segments,
                 std::string_view language, double duration) {
    return body(spokenWords(words, segments, duration), iso639_3(language), duration);
}

std::string body(const std::vector<SpokenWord>& spoken, const std::optional<std::string>& language, double duration) {
    Body out{language, {}, duration, {}};
    out.words.reserve(spoken.size() * 2);
    std::unordered_map<std::int64_t, std::size_t> speakers;
    double previousEnd = 0;
    std::size_t previousSpeaker = 0;
    for (const SpokenWord& word : spoken) {
        const std::string_view text = word.word.text;
        const std::string_view trimmed = trimmedWhitespace(text);
        if (trimmed.empty()) continue;
        const Clamped times = clamped(word.word.start, word.word.end, duration);
        const std::size_t speaker = speakers.try_emplace(word.voice, speakers.size()).first->second;
        // A word that does not start with white space (punctuation, a piece
        // of a longer word) joins the previous one without a gap.
        if (!out.words.empty() && isWhiteSpaceCharacter(text)) {
            out.words.push_back({" ", true, previousEnd, std::max(previousEnd, times.start), previousSpeaker});
            out.text.push_back(' ');
        }
        out.words.push_back({trimmed, false, times.start, times.end, speaker});
        out.text.append(trimmed);
        previousEnd = times.end;
        previousSpeaker = speaker;
    }
    return json::SerdeJSON::encodeCompact(out);
}

}  // namespace LocalTranscript

}  // namespace ruvel
