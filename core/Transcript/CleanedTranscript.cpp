/*
 * Judges, reads and writes the cleaned transcript. Loading accepts whatever decodes, even with
 * another version or hash, so applies() has to be asked before the texts are matched to base
 * turns. The encoder and decoder share five keys by spelling alone; a key changed in one must
 * change in the other.
 */
#include "Transcript/CleanedTranscript.h"

#include "Archive/Manifest.h"
#include "JSON/SerdeJSON.h"
#include "Transcript/SideFile.h"

namespace ruvel {

bool CleanedTranscript::applies(std::string_view hash, std::int64_t baseTurns) const {
    // The sign is tested before the cast, because -1 would turn into 2^64 - 1.
    return version == currentVersion && rawSHA256 == hash && baseTurns >= 0 &&
           turns.size() == static_cast<std::uint64_t>(baseTurns);
}

std::string CleanedTranscript::encoded() const { return json::SerdeJSON::encodePretty(*this, true); }

std::optional<CleanedTranscript> CleanedTranscript::load(const std::filesystem::path& folder) {
    auto bytes = readSideFile(folder, Manifest::cleanedTranscriptFile);
    if (!bytes) return std::nullopt;
    try {
        return json::SerdeJSON::decode<CleanedTranscript>(*bytes);
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

void CleanedTranscript::encode(json::ObjectWriter& w) const {
    w.field("version", version);
    w.field("raw_sha256", rawSHA256);
    w.field("provider", provider);
    w.field("model", model);
    w.field("turns", turns);
}

CleanedTranscript CleanedTranscript::decode(const json::In& in) {
    CleanedTranscript cleaned;
    cleaned.version = in["version"].integer<std::uint32_t>();
    cleaned.rawSHA256 = in["raw_sha256"].string();
    cleaned.provider = in["provider"].string();
    cleaned.model = in["model"].string();
    cleaned.turns = in["turns"].decode<std::vector<std::string>>();
    return cleaned;
}

}  // namespace ruvel
