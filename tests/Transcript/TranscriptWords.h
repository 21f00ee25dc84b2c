/*
 * Builds Word values and wraps them in a TranscriptResponse, so that a test spells out just the
 * text, speaker and times it is about. What is left out stays nullopt, which differs from an empty
 * speaker or a time of 0.
 */
#pragma once
// Short builders for raw transcript items in the transcript tests.

#include <optional>
#include <string>
#include <vector>

#include "Scribe/TranscriptResponse.h"

namespace ruvel::test {

inline Word word(std::string text, std::optional<std::string> speaker = std::nullopt,
                 std::optional<double> start = std::nullopt, std::optional<double> end = std::nullopt) {
    return Word{std::move(text), WordKind::word, std::nullopt, start, end, std::move(speaker)};
}

inline Word spacing(std::string text = " ", std::optional<std::string> speaker = std::nullopt) {
    return Word{std::move(text), WordKind::spacing, std::nullopt, std::nullopt, std::nullopt, std::move(speaker)};
}

inline Word item(WordKind kind, std::string text, std::optional<std::string> speaker = std::nullopt) {
    // Takes the kind from the caller, for items that are neither word nor spacing; like spacing,
    // they carry no times.
    return Word{std::move(text), kind, std::nullopt, std::nullopt, std::nullopt, std::move(speaker)};
}

inline TranscriptResponse response(std::vector<Word> words) {
    TranscriptResponse r;
    r.words = std::move(words);
    return r;
}

}  // namespace ruvel::test
