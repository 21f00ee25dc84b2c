#include <string>
#include <utility>
#include <vector>

#include "Base/Text.h"
#include "Config/Settings.h"
#include "JSON/In.h"
#include "JSON/ObjectWriter.h"
#include "Transcript/TranscriptEdits.h"

namespace ruvel {

namespace {

// An optional sign and one or more ASCII digits, within the signed 64-bit
// range; leading zeros allowed ("007" is 7, "+3" is 3).
std::optional<std::int64_t> turnIndex(std::string_view key) {
    bool negative = false;
    if (!key.empty() && (key.front() == '+' || key.front() == '-')) {
        negative = key.front() == '-';
        key.remove_prefix(1);
    }
    if (key.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        // Accumulated towards the sign so that the lowest value fits too.
        const int digit = negative ? -(c - '0') : c - '0';
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, digit, &value)) {
            return std::nullopt;
        }
    }
    return value;
}

template <class Value, class Read>
std::map<std::int64_t, Value> indexedMap(const json::In& in, std::string_view key, Read read) {
    std::map<std::int64_t, Value> result;
    auto object = in.optional(key);
    if (!object) return result;
    // The values are read as a map of texts first, then the keys parsed.
    std::vector<std::pair<std::string, Value>> entries;
    for (const auto& [name, value] : object->members()) entries.emplace_back(name, read(value));
    for (auto& [name, value] : entries) {
        auto index = turnIndex(name);
        if (!index) object->corrupted("a turn index is not a number");
        result.insert_or_assign(*index, std::move(value));
    }
    return result;
}

template <class Value>
void writeIndexed(json::ObjectWriter& w, std::string_view key, const std::map<std::int64_t, Value>& entries) {
    // The map iterates in numeric order, the order the file keeps.
    w.object(key, [&](json::ObjectWriter& members) {
        for (const auto& [index, value] : entries) members.field(std::to_string(index), value);
    });
}

// Removes blank corrections; one right after a correction's range widens
// that correction to cover it.
void foldBlanks(TranscriptEdits& edits) {
    std::optional<std::int64_t> lastKept;
    for (auto entry = edits.turns.begin(); entry != edits.turns.end();) {
        if (!trimmingWhitespace(entry->second).empty()) {
            lastKept = entry->first;
            ++entry;
            continue;
        }
        const std::int64_t blank = entry->first;
        entry = edits.turns.erase(entry);
        if (!lastKept || edits.spans.contains(blank)) continue;
        auto span = edits.spans.find(*lastKept);
        std::int64_t end = 0;
        if (__builtin_add_overflow(*lastKept, span == edits.spans.end() ? 1 : span->second, &end) || end != blank) {
            continue;
        }
        // blank = end > lastKept, so the difference plus one cannot overflow.
        edits.spans.insert_or_assign(*lastKept, blank - *lastKept + 1);
    }
}

}  // namespace

void TranscriptEdits::encode(json::ObjectWriter& w) const {
    w.field("version", version);
    w.field("raw_sha256", rawSHA256);
    w.field("changed_at", changedAt);
    w.field("speaker_names", speakerNames);
    writeIndexed(w, "turns", turns);
    if (!spans.empty()) writeIndexed(w, "spans", spans);
}

TranscriptEdits TranscriptEdits::decode(const json::In& in) {
    TranscriptEdits edits;
    edits.version = in["version"].integer<std::uint32_t>();
    edits.rawSHA256 = in["raw_sha256"].string();
    edits.changedAt = in["changed_at"].decode<Timestamp>();

    // Names apply to numbered speakers only, judged on the key as written.
    std::map<std::string, std::string> numbered;
    if (auto written = in.decodeIfPresent<std::map<std::string, std::string>>("speaker_names")) {
        for (auto& [id, name] : *written) {
            if (Transcript::isUnidentified(id)) numbered.emplace(id, std::move(name));
        }
    }
    edits.speakerNames = TranscriptionSettings::cleanSpeakerNames(numbered);

    edits.turns = indexedMap<std::string>(in, "turns", [](const json::In& value) { return value.string(); });
    auto spans = indexedMap<std::int64_t>(in, "spans", [](const json::In& value) { return value.int64(); });
    for (const auto& [index, count] : spans) {
        if (count >= 2 && edits.turns.contains(index)) edits.spans.emplace(index, count);
    }
    foldBlanks(edits);
    return edits;
}

}  // namespace ruvel
