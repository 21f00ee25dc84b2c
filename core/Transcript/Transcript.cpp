/*
 * Turns a parsed response into speaker turns and their Markdown. Words are first cut into base
 * turns; neighbouring base turns with the same speaker key then form a group, whose text comes
 * from a correction, the cleaned texts or the raw words. Cleaned texts and corrections refer to
 * base turns by index, so changing how words are cut would attach stored ones to the wrong speech.
 */
#include "Transcript/Transcript.h"

#include <cmath>
#include <limits>

#include "Base/Text.h"

namespace ruvel::Transcript {

namespace {

// What groups base turns into one display turn: the id of an unidentified
// speaker, the global name of a named one (after U+0001, which sets names
// apart from ids), else the id.
std::string speakerKey(const std::string& speakerID, const Names& names) {
    if (isUnidentified(speakerID)) return speakerID;
    // Two identified ids that share a global name get the same key, so their neighbouring turns
    // merge into one.
    if (auto name = names.find(speakerID); name != names.end()) return "\x01" + name->second;
    return speakerID;
}

// The text and start of the group [first, last): a correction of exactly its
// range, else the cleaned texts, else the raw words.
std::pair<std::string, double> groupText(const std::vector<BaseTurn>& base, std::size_t first, std::size_t last,
                                         const std::vector<std::string>* cleaned, const Corrections& corrections) {
    // The first known start in the group; if no base turn has one, the group starts at 0.
    std::optional<double> rangeStart;
    for (std::size_t i = first; i < last && !rangeStart; ++i) rangeStart = base[i].start;

    // Only an exact match counts: a correction for [2, 4) is ignored once the group is [2, 5), as
    // can happen when a changed name merges more turns.
    auto corrected = corrections.find({static_cast<std::int64_t>(first), static_cast<std::int64_t>(last)});
    if (corrected != corrections.end()) {
        std::string text = trimmingWhitespace(corrected->second);
        // A blank correction does not delete the turn; the cleaned or raw text is used instead.
        if (!text.empty()) return {std::move(text), rangeStart.value_or(0)};
    }
    if (cleaned) {
        std::string text;
        std::optional<double> start;
        for (std::size_t i = first; i < last; ++i) {
            std::string piece = trimmingWhitespace((*cleaned)[i]);
            if (piece.empty()) continue;
            if (!text.empty()) text.push_back(' ');
            text += piece;
            // The start belongs to the first text that is kept: with turns at 10.0 and 14.5 and
            // the first one blank, the group starts at 14.5.
            if (!start) start = base[i].start;
        }
        // If every piece is blank, the text stays empty without falling back to the raw words, and
        // displayTurns drops the group.
        return {std::move(text), start ? *start : rangeStart.value_or(0)};
    }
    std::string raw;
    // No separator is added here, because base turns already carry the response's spacing.
    for (std::size_t i = first; i < last; ++i) raw += base[i].text;
    return {trimmingWhitespace(raw), rangeStart.value_or(0)};
}

// Cleaned texts that do not give one text per base turn are not used.
const std::vector<std::string>* fitting(const std::vector<BaseTurn>& base, const std::vector<std::string>* cleaned) {
    // groupText indexes the cleaned texts by base turn without a check of its own, so this size
    // test keeps it within bounds.
    return cleaned && cleaned->size() == base.size() ? cleaned : nullptr;
}

std::vector<Turn> displayTurns(const std::vector<BaseTurn>& base, const Speakers& speakers, const Names& names,
                               const Names& localNames, const std::vector<std::string>* cleaned,
                               const Corrections& corrections) {
    cleaned = fitting(base, cleaned);
    std::vector<Turn> turns;
    std::size_t first = 0;
    while (first < base.size()) {
        std::size_t last = first + 1;
        // A base turn without a speaker forms a group of its own and is never merged.
        if (const auto& speaker = base[first].speaker) {
            const std::string key = speakerKey(*speaker, names);
            while (last < base.size() && base[last].speaker && speakerKey(*base[last].speaker, names) == key) ++last;
        }
        auto [text, start] = groupText(base, first, last, cleaned, corrections);
        // A dropped group still separates its neighbours: turns of the same speaker on either side
        // of it stay two turns.
        if (!text.empty()) {
            const auto& speaker = base[first].speaker;
            turns.push_back(Turn{static_cast<std::int64_t>(first),
                                 {static_cast<std::int64_t>(first), static_cast<std::int64_t>(last)},
                                 speaker,
                                 speaker ? speakers.label(*speaker, names, localNames) : std::string(unknownSpeaker),
                                 start,
                                 std::move(text)});
        }
        first = last;
    }
    return turns;
}

void appendTwoDigits(std::string& out, std::uint64_t value) {
    if (value < 10) out.push_back('0');
    out += std::to_string(value);
}

}  // namespace

std::vector<BaseTurn> baseTurns(const TranscriptResponse& response) {
    std::vector<BaseTurn> turns;
    for (const Word& word : response.words) {
        switch (word.kind) {
        case WordKind::audioEvent:
        case WordKind::other: continue;
        case WordKind::spacing:
            // Spacing goes to the turn before it, even if the next word has another speaker;
            // spacing ahead of the first word is lost.
            if (!turns.empty()) turns.back().text += word.text;
            continue;
        case WordKind::word: break;
        }
        // Only two known, different speakers start a new turn. Words from nobody, A, nobody, B
        // give two turns: the first three words go to A, the last to B.
        if (turns.empty() || (word.speakerID && turns.back().speaker && *word.speakerID != *turns.back().speaker)) {
            turns.push_back(BaseTurn{word.speakerID, std::nullopt, {}});
        }
        BaseTurn& last = turns.back();
        if (!last.speaker) last.speaker = word.speakerID;
        // A word without a time leaves the start open for the next word in the turn that has one.
        if (!last.start) last.start = word.start;
        last.text += word.text;
    }
    return turns;
}

std::vector<Turn> turns(const TranscriptResponse& response, const Names& names, const Names& localNames,
                        const std::vector<std::string>* cleaned, const Corrections& corrections) {
    return displayTurns(baseTurns(response), Speakers(response), names, localNames, cleaned, corrections);
}

std::vector<Turn> turns(const std::vector<BaseTurn>& base, const Speakers& speakers, const Names& names,
                        const Names& localNames, const std::vector<std::string>* cleaned,
                        const Corrections& corrections) {
    return displayTurns(base, speakers, names, localNames, cleaned, corrections);
}

std::string uncorrectedText(const std::vector<BaseTurn>& base, BaseTurnRange range,
                            const std::vector<std::string>* cleaned) {
    // An empty, reversed or out-of-bounds range gives empty text; with 5 base turns, [3, 3) and
    // [4, 6) are both refused.
    if (range.lower < 0 || range.lower >= range.upper || range.upper > static_cast<std::int64_t>(base.size())) {
        return {};
    }
    return groupText(base, static_cast<std::size_t>(range.lower), static_cast<std::size_t>(range.upper),
                     fitting(base, cleaned), {})
        .first;
}

Rendered render(const TranscriptResponse& response, const Names& names, const Names& localNames,
                const std::vector<std::string>* cleaned, const Corrections& corrections) {
    const Speakers speakers(response);
    Rendered rendered;
    rendered.markdown = markdown(displayTurns(baseTurns(response), speakers, names, localNames, cleaned, corrections));
    rendered.speakers = speakers.count();
    // Counts the response's words, so cleaning and corrections do not change the figure.
    for (const Word& word : response.words) rendered.words += word.kind == WordKind::word ? 1 : 0;
    return rendered;
}

std::string markdown(const std::vector<Turn>& turns) {
    std::string text;
    for (const Turn& turn : turns) {
        if (!text.empty()) text += "\n\n";
        text += "**";
        text += turn.label;
        text += "** [";
        text += hms(turn.start);
        text += "]\n\n";
        text += turn.text;
    }
    // The text ends in a single line feed, while no turns at all give an empty string.
    if (!text.empty()) text.push_back('\n');
    return text;
}

std::string hms(double seconds) {
    std::uint64_t whole = 0;
    // Negative, undefined and infinite times all show as 00:00:00; NaN fails the first comparison.
    if (seconds > 0 && std::isfinite(seconds)) {
        // 2^64 and beyond do not convert: clamp before the conversion.
        whole = seconds >= 18446744073709551616.0 ? std::numeric_limits<std::uint64_t>::max()
                                                  : static_cast<std::uint64_t>(seconds);
    }
    std::string text;
    // Fractions are cut off and hours do not wrap into days: 3725.9 gives 01:02:05 and 360000
    // gives 100:00:00.
    appendTwoDigits(text, whole / 3600);
    text.push_back(':');
    appendTwoDigits(text, whole / 60 % 60);
    text.push_back(':');
    appendTwoDigits(text, whole % 60);
    return text;
}

}  // namespace ruvel::Transcript
