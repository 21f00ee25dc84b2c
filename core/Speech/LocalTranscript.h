#pragma once
// The writer of the raw transcript for every engine but ElevenLabs: timed
// words (with their speakers, or with a diariser's segments to match them
// against) in, the compact ".transcript.json" bytes out. Odd input is
// normalised, never refused: times are clamped into the audio, blank words
// dropped. Beside it, the language code tables these engines share. Pure
// functions of their arguments; nothing here fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvel {

// A word as a recogniser gives it, leading white space included.
struct RecognizedWord {
    std::string text;
    double start = 0;  // seconds from the beginning of the audio
    double end = 0;

    bool operator==(const RecognizedWord&) const = default;
};

// A stretch of audio in which the diariser heard one voice.
struct SpeakerSegment {
    std::int64_t speaker = 0;  // the diariser's number for the voice
    double start = 0;
    double end = 0;

    bool operator==(const SpeakerSegment&) const = default;
};

struct SpokenWord {
    RecognizedWord word;
    std::int64_t voice = 0;  // only its identity matters

    bool operator==(const SpokenWord&) const = default;
};

namespace LocalTranscript {

// Each word with the voice of the segment that overlaps it most, else of the
// nearest one (ties keep the earlier segment; voice 0 without segments). The
// word's times clamped into the audio are matched against the segments' own;
// the word keeps its own times. Every word meets every segment.
std::vector<SpokenWord> spokenWords(const std::vector<RecognizedWord>& words,
                                    const std::vector<SpeakerSegment>& segments, double duration);

// The words with their voices as spokenWords gives them, written with the
// language's ISO 639-3 code, which is always stored.
std::string body(const std::vector<RecognizedWord>& words, const std::vector<SpeakerSegment>& segments,
                 std::string_view language, double duration);

// Writes the words in order: speakers "speaker_<n>" numbered from 0 in order
// of first appearance, a spacing item before each word whose text starts with
// white space (the first excepted), times clamped to 0...duration. The
// language is stored as given, left out when absent.
std::string body(const std::vector<SpokenWord>& spoken, const std::optional<std::string>& language, double duration);

// The ISO 639-3 code of a short code in any case ("zh" gives "cmn", "jw"
// gives "jav"); a code the table does not know comes back as given.
std::string iso639_3(std::string_view code);
// The ISO 639-3 code of an English language name in any case ("english").
std::optional<std::string> iso639_3ForWhisperName(std::string_view name);
// The two-letter code of a short or ISO 639-3 code ("eng" gives "en", "jw"
// gives "jv"); none for a name or a code without one.
std::optional<std::string> iso639_1(std::string_view code);
// The code the on-device recogniser is given for the language setting ("jav"
// gives its own "jw"); a setting the tables do not know comes back as given.
std::string whisperLanguage(std::string_view setting);

}  // namespace LocalTranscript

}  // namespace ruvel
