/*
 * Keeps each correction in two maps under one key, its first base turn: `turns` has the text and
 * `spans` the length, where no entry means 1. Changes therefore go to both maps together, and
 * correctionEnd() is where readers turn the pair back into a range. Loaded edits are not yet
 * matched to a transcript; applies() does that before corrections() is put to use.
 */
#include "Transcript/TranscriptEdits.h"

#include "Archive/Manifest.h"
#include "JSON/SerdeJSON.h"
#include "Transcript/SideFile.h"

namespace ruvel {

namespace {

// The end of the correction at `index`, or none when it does not fit 64 bits.
std::optional<std::int64_t> correctionEnd(const TranscriptEdits& edits, std::int64_t index) {
    auto span = edits.spans.find(index);
    std::int64_t end = 0;
    if (__builtin_add_overflow(index, span == edits.spans.end() ? 1 : span->second, &end)) return std::nullopt;
    return end;
}

}  // namespace

bool TranscriptEdits::applies(std::string_view hash, std::int64_t baseTurns) const {
    if (version != currentVersion || rawSHA256 != hash) return false;
    // One correction out of bounds rejects the whole file. An index of 3 with a span of 2 ends at
    // 5, so it needs at least 5 base turns.
    for (const auto& entry : turns) {
        auto end = correctionEnd(*this, entry.first);
        if (entry.first < 0 || !end || *end > baseTurns) return false;
    }
    return true;
}

void TranscriptEdits::correct(Transcript::BaseTurnRange range, std::string text) {
    turns.insert_or_assign(range.lower, std::move(text));
    std::int64_t count = 0;
    if (!__builtin_sub_overflow(range.upper, range.lower, &count) && count >= 2) {
        spans.insert_or_assign(range.lower, count);
    } else {
        // A wider correction may have started here before. Without this, replacing 4 to 7 by 4 to
        // 5 would leave the span of 3 and stretch the new text over three base turns.
        spans.erase(range.lower);
    }
}

TranscriptEdits TranscriptEdits::without(Transcript::BaseTurnRange range) const {
    TranscriptEdits copy = *this;
    // Both ends must match: asking for 4 to 5 leaves a correction of 4 to 7 alone. An end that
    // overflowed is none and equals no upper bound.
    if (turns.contains(range.lower) && correctionEnd(*this, range.lower) == range.upper) {
        copy.turns.erase(range.lower);
        copy.spans.erase(range.lower);
    }
    return copy;
}

Transcript::Corrections TranscriptEdits::corrections() const {
    Transcript::Corrections corrections;
    for (const auto& [index, text] : turns) {
        if (auto end = correctionEnd(*this, index)) corrections.emplace(Transcript::BaseTurnRange{index, *end}, text);
    }
    return corrections;
}

std::string TranscriptEdits::encoded() const { return json::SerdeJSON::encodePretty(*this, true); }

std::optional<TranscriptEdits> TranscriptEdits::load(const std::filesystem::path& folder) {
    auto bytes = readSideFile(folder, Manifest::transcriptEditsFile);
    if (!bytes) return std::nullopt;
    try {
        return json::SerdeJSON::decode<TranscriptEdits>(*bytes);
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

}  // namespace ruvel
