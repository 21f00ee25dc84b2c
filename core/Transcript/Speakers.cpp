/*
 * Tells numbered, unidentified speakers from identified ones, chooses the label shown for each and
 * ranks speakers by how long they talk. Numbers are handed out while the constructor walks the
 * words, so labels fit only turns taken from the same response. The ranking goes over the words by
 * itself and does not use those numbers.
 */
#include <algorithm>
#include <unordered_map>

#include "Transcript/Transcript.h"

namespace ruvel::Transcript {

// At least one digit must follow the prefix: "speaker_0" and "speaker_12" match, "speaker_" and
// "speaker_1a" do not.
bool isUnidentified(std::string_view speakerID) {
    constexpr std::string_view prefix = "speaker_";
    if (!speakerID.starts_with(prefix) || speakerID.size() == prefix.size()) return false;
    return std::all_of(speakerID.begin() + prefix.size(), speakerID.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Speakers::Speakers(const TranscriptResponse& response) {
    for (const Word& word : response.words) {
        if (word.kind == WordKind::word && word.speakerID) see(*word.speakerID);
    }
}

void Speakers::see(const std::string& speakerID) {
    if (!isUnidentified(speakerID)) {
        identified.insert(speakerID);
        return;
    }
    // Numbers follow first appearance, not the digits in the id: if "speaker_3" is heard first, it
    // becomes 1.
    if (!numbers.contains(speakerID)) numbers.emplace(speakerID, static_cast<std::int64_t>(numbers.size()) + 1);
}

std::string Speakers::label(const std::string& speakerID, const Names& names, const Names& localNames) const {
    // Local names reach only numbered speakers and global names only the others, so a global name
    // for a numbered id has no effect.
    if (auto number = numbers.find(speakerID); number != numbers.end()) {
        if (auto local = localNames.find(speakerID); local != localNames.end()) return local->second;
        return "Speaker " + std::to_string(number->second);
    }
    if (auto name = names.find(speakerID); name != names.end()) return name->second;
    return speakerID;
}

std::vector<std::string> speakersByVoice(const TranscriptResponse& response) {
    struct Voice {
        std::string id;
        std::size_t firstAppearance;
        std::int64_t words = 0;
        double timedSeconds = 0;
    };
    std::vector<Voice> voices;
    // The keys view the response's own strings, which stay put, whereas strings inside `voices`
    // may move as it grows.
    std::unordered_map<std::string_view, std::size_t> index;
    for (const Word& word : response.words) {
        if (word.kind != WordKind::word || !word.speakerID) continue;
        auto [at, added] = index.try_emplace(*word.speakerID, voices.size());
        if (added) voices.push_back({*word.speakerID, voices.size()});
        Voice& voice = voices[at->second];
        ++voice.words;
        // A zero or negative (or undefined) length adds nothing.
        if (word.start && word.end && *word.end - *word.start > 0) voice.timedSeconds += *word.end - *word.start;
    }
    // Time outranks word count: 12.5 seconds with 3 words comes before 4 seconds with 40. First
    // appearance is unique, so no ties remain and the result is deterministic.
    std::sort(voices.begin(), voices.end(), [](const Voice& a, const Voice& b) {
        if (a.timedSeconds != b.timedSeconds) return a.timedSeconds > b.timedSeconds;
        if (a.words != b.words) return a.words > b.words;
        return a.firstAppearance < b.firstAppearance;
    });
    std::vector<std::string> ids;
    ids.reserve(voices.size());
    for (Voice& voice : voices) ids.push_back(std::move(voice.id));
    return ids;
}

}  // namespace ruvel::Transcript
