/*
 * Rewrites a JSON transcription answer as the raw transcript, and tells from an error answer
 * whether the response format was refused. body() decodes the answer, makes spoken words from its
 * timed words or else from its segments with speakers, settles the language and the duration, and
 * leaves the writing to LocalTranscript::body(). An answer that cannot be decoded and one without
 * usable times fail with different kinds. refusesTimes() stands apart and treats an unreadable
 * error body as no refusal.
 */
#include "Speech/OpenAITranscript.h"

#include <algorithm>
#include <map>
#include <vector>

#include "Base/Text.h"
#include "JSON/In.h"
#include "Speech/LocalTranscript.h"

namespace ruvel {

namespace {

// A speaker given as a number n ("speaker_<n>") or as a text.
struct Voice {
    std::string label;

    // The number is tried first and the text only when that fails: 3 gives "speaker_3" and "A"
    // stays "A". The number 3 and the text "speaker_3" therefore count as the same voice.
    static Voice decode(const json::In& in) {
        try {
            return {"speaker_" + std::to_string(in.int64())};
        } catch (const json::DecodingError&) {
            return {in.string()};
        }
    }
};

// The text and both times are read as required, while the two speaker fields may be absent.
struct AnswerWord {
    std::string word;
    double start;
    double end;
    std::optional<Voice> speaker;
    std::optional<std::string> speakerLabel;

    static AnswerWord decode(const json::In& in) {
        return {in["word"].string(), in["start"].float64(), in["end"].float64(), in.decodeIfPresent<Voice>("speaker"),
                in.decodeIfPresent<std::string>("speaker_label")};
    }
};

// Unlike a word's speaker, a segment's is read as text only.
struct AnswerSegment {
    std::string text;
    double start;
    double end;
    std::optional<std::string> speaker;

    static AnswerSegment decode(const json::In& in) {
        return {in["text"].string(), in["start"].float64(), in["end"].float64(),
                in.decodeIfPresent<std::string>("speaker")};
    }
};

// All members are optional, so that body() can tell an answer without times from one it cannot
// read.
struct Answer {
    std::optional<std::string> text;
    std::optional<std::string> language;
    std::optional<double> duration;
    std::optional<std::vector<AnswerWord>> words;
    std::optional<std::vector<AnswerSegment>> segments;

    static Answer decode(const json::In& in) {
        return {in.decodeIfPresent<std::string>("text"), in.decodeIfPresent<std::string>("language"),
                in.decodeIfPresent<double>("duration"), in.decodeIfPresent<std::vector<AnswerWord>>("words"),
                in.decodeIfPresent<std::vector<AnswerSegment>>("segments")};
    }
};

// Numbers speaker keys from 0 in order of first appearance.
class Voices {
public:
    // The size is taken before the insertion, so a new key gets the next free number and a known
    // one keeps its own: "A", "B", "A" give 0, 1, 0.
    std::int64_t number(const std::string& key) { return numbers_.try_emplace(key, numbers_.size()).first->second; }

private:
    std::map<std::string, std::int64_t> numbers_;
};

// The leading space makes the writer put a spacing item before every word.
RecognizedWord spokenText(std::string_view text, double start, double end) {
    // The writer trims each word, so this space never ends up in the stored word itself.
    std::string spaced = " ";
    spaced.append(text);
    return {std::move(spaced), start, end};
}

std::vector<SpokenWord> fromWords(const std::vector<AnswerWord>& words, std::string_view text) {
    // The text carries the punctuation the word list leaves out; it is used
    // only when it lines up with the words one to one.
    const std::vector<std::string_view> pieces = splittingAtWhitespace(text);
    // Only the counts are compared. For the words "hello" and "world", the text "Hello, world."
    // has two pieces and is used; "Hello , world." has three, so the bare words are kept.
    const bool usePieces = pieces.size() == words.size();
    Voices voices;
    std::vector<SpokenWord> spoken;
    spoken.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const AnswerWord& word = words[i];
        // The label wins over the speaker. Words with neither share the empty key and so count as
        // one voice.
        std::string key = word.speakerLabel ? *word.speakerLabel : word.speaker ? word.speaker->label : std::string();
        spoken.push_back({spokenText(usePieces ? pieces[i] : std::string_view(word.word), word.start, word.end),
                          voices.number(key)});
    }
    return spoken;
}

std::vector<SpokenWord> fromSegments(const std::vector<AnswerSegment>& segments) {
    Voices voices;
    std::vector<SpokenWord> spoken;
    for (const AnswerSegment& segment : segments) {
        const std::int64_t voice = voices.number(segment.speaker.value_or(""));
        const std::vector<std::string_view> pieces = splittingAtWhitespace(segment.text);
        // Also keeps the division below from having a zero divisor.
        if (pieces.empty()) continue;
        // The segment's time is shared out evenly over its words.
        const double step = std::max(0.0, segment.end - segment.start) / static_cast<double>(pieces.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // A segment from 2 to 5 seconds with three words has a step of 1, so its words start
            // at 2, 3 and 4. If the end lies before the start, the step is 0 and all its words sit
            // at the segment's start.
            const double start = segment.start + step * static_cast<double>(i);
            spoken.push_back({spokenText(pieces[i], start, start + step), voice});
        }
    }
    return spoken;
}

// The member `key` of an object when it is a text.
std::optional<std::string> textMember(const json::In& object, std::string_view key) {
    // A member of another type counts as absent instead of failing, so refusesTimes() can still go
    // on to the message when "param" is not a text.
    try {
        const std::optional<json::In> member = object.optional(key);
        if (member) return member->string();
    } catch (const json::DecodingError&) {
    }
    return std::nullopt;
}

std::optional<std::string> storedLanguage(const std::optional<std::string>& setting,
                                          const std::optional<std::string>& answer) {
    // A language set by the user wins over the one the answer reports.
    if (setting) return LocalTranscript::iso639_3(*setting);
    // With no language here, the writer leaves the language key out.
    if (!answer || answer->empty()) return std::nullopt;
    // Longer than a code: a language name such as "english".
    if (graphemeCount(*answer) > 3) return LocalTranscript::iso639_3ForWhisperName(*answer);
    // A short code the table does not know is kept as given, whereas an unknown longer name above
    // gives none.
    return LocalTranscript::iso639_3(*answer);
}

}  // namespace

std::string OpenAITranscriptFailure::describe() const {
    return kind_ == Kind::unreadable ? "not a transcription" : "no times";
}

namespace OpenAITranscript {

std::string body(std::string_view bytes, const std::optional<std::string>& languageSetting) {
    Answer answer;
    try {
        answer = json::In::parse(bytes).decode<Answer>();
    } catch (const json::DecodingError&) {
        throw OpenAITranscriptFailure(OpenAITranscriptFailure::Kind::unreadable);
    }

    std::vector<SpokenWord> spoken;
    // Timed words come first, and an empty list counts as absent. Segments serve only when each of
    // them has a speaker; a single one without fails the whole answer as having no times.
    if (answer.words && !answer.words->empty()) {
        spoken = fromWords(*answer.words, answer.text.value_or(""));
    } else if (answer.segments && !answer.segments->empty() &&
               std::all_of(answer.segments->begin(), answer.segments->end(),
                           [](const AnswerSegment& segment) { return segment.speaker.has_value(); })) {
        spoken = fromSegments(*answer.segments);
    } else {
        throw OpenAITranscriptFailure(OpenAITranscriptFailure::Kind::noTimes);
    }

    // The writer clamps times to this duration, so leaving it at 0 would move every word to 0. It
    // stays 0 without a reported duration only when there are no words, as with segments of blank
    // text.
    double duration = 0;
    if (answer.duration) {
        duration = *answer.duration;
    } else if (!spoken.empty()) {
        // The latest end is searched for because the last word need not end last: ends of 1.2, 3.4
        // and 2.9 give 3.4.
        duration = std::max_element(spoken.begin(), spoken.end(), [](const SpokenWord& a, const SpokenWord& b) {
                       return a.word.end < b.word.end;
                   })->word.end;
    }
    return LocalTranscript::body(spoken, storedLanguage(languageSetting, answer.language), duration);
}

bool refusesTimes(std::string_view errorBody) {
    std::optional<json::In> error;
    try {
        const json::In root = json::In::parse(errorBody);
        // A root that is not an object leaves the error unset, which the test below answers with
        // false.
        if (root.isObject()) error = root.optional("error");
    } catch (const json::DecodingError&) {
        return false;
    }
    if (!error || !error->isObject()) return false;
    if (textMember(*error, "param") == "response_format") return true;
    // Lower-cased so that the two searches ignore case; a missing message becomes an empty text,
    // in which neither is found.
    const std::string message = unicodeLowercased(textMember(*error, "message").value_or(""));
    return message.find("response_format") != std::string::npos || message.find("verbose_json") != std::string::npos;
}

}  // namespace OpenAITranscript

}  // namespace ruvel
