#pragma once
// The transcript model: a raw transcript turned into base turns (runs of one
// speaker id, the unit every side file is keyed by), numbered and named
// speakers, display turns and the Markdown of `transcript.md`. Pure functions
// of values: the same transcript, names, cleaned texts and corrections always
// give the same turns and bytes. Nothing here fails.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Scribe/TranscriptResponse.h"

namespace ruvel::Transcript {

// Display names by speaker id.
using Names = std::map<std::string, std::string>;

// Base turns `lower` up to but not including `upper`.
struct BaseTurnRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;

    auto operator<=>(const BaseTurnRange&) const = default;
};

// Corrected texts by the exact base-turn range of the display turn they replace.
using Corrections = std::map<BaseTurnRange, std::string>;

struct BaseTurn {
    // Absent only when no word of the transcript has a speaker id.
    std::optional<std::string> speaker{};
    // The first start among the run's words.
    std::optional<double> start{};
    // The words and the spacing after them, untrimmed.
    std::string text{};

    bool operator==(const BaseTurn&) const = default;
};

struct Turn {
    std::int64_t id = 0;  // the index of its first base turn
    BaseTurnRange baseTurns{};
    std::optional<std::string> speakerID{};
    std::string label{};
    double start = 0;    // seconds; 0 when no time is known
    std::string text{};  // trimmed, never empty

    bool operator==(const Turn&) const = default;
};

inline constexpr std::string_view unknownSpeaker = "Unknown speaker";

// "speaker_" followed by one or more ASCII digits and nothing else.
bool isUnidentified(std::string_view speakerID);

struct Speakers {
    // Unidentified ids numbered 1, 2, 3 ... in order of first appearance.
    std::map<std::string, std::int64_t> numbers{};
    std::set<std::string> identified{};

    Speakers() = default;
    // Sees the speaker id of every word, in order.
    explicit Speakers(const TranscriptResponse& response);

    void see(const std::string& speakerID);
    std::int64_t count() const { return static_cast<std::int64_t>(numbers.size() + identified.size()); }
    // A numbered id: its name for this recording, else "Speaker <n>". Any
    // other id: its global name, else the id itself.
    std::string label(const std::string& speakerID, const Names& names, const Names& localNames) const;

    bool operator==(const Speakers&) const = default;
};

struct Rendered {
    std::string markdown{};  // the whole of transcript.md
    std::int64_t speakers = 0;
    std::int64_t words = 0;  // items of kind `word`

    bool operator==(const Rendered&) const = default;
};

std::vector<BaseTurn> baseTurns(const TranscriptResponse& response);

// The display turns. `cleaned` (one text per base turn; null for none) is
// used only when it has exactly one entry per base turn; a correction only
// when its range is exactly a turn's range and its text is not blank.
// Which base turns form a display turn depends only on the speakers and
// `names`: a correction or cleaned text changes the text (and start) of its
// own turn, or drops that turn when it leaves no text, and nothing else.
std::vector<Turn> turns(const TranscriptResponse& response, const Names& names, const Names& localNames,
                        const std::vector<std::string>* cleaned, const Corrections& corrections);
// The same over the transcript's base turns and numbering, taken once.
std::vector<Turn> turns(const std::vector<BaseTurn>& base, const Speakers& speakers, const Names& names,
                        const Names& localNames, const std::vector<std::string>* cleaned,
                        const Corrections& corrections);
// The text the display turn over `range` shows without a correction: its
// cleaned text, else its raw words; empty when the turn then drops out.
std::string uncorrectedText(const std::vector<BaseTurn>& base, BaseTurnRange range,
                            const std::vector<std::string>* cleaned);
Rendered render(const TranscriptResponse& response, const Names& names, const Names& localNames,
                const std::vector<std::string>* cleaned, const Corrections& corrections);
std::string markdown(const std::vector<Turn>& turns);

// "HH:MM:SS" of whole seconds, hours not limited to two digits; negative,
// zero, infinite and not-a-number give 0, 2^64 and more the largest count.
std::string hms(double seconds);

// The speaker ids of the words, most timed speech first, then most words,
// then first appearance.
std::vector<std::string> speakersByVoice(const TranscriptResponse& response);

}  // namespace ruvel::Transcript
