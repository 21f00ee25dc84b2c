#include "Record/RecordingStore.h"

#include <algorithm>
#include <cctype>

#include "Base/UUID.h"

namespace ruvel {

RecordingLeftovers RecordingLeftovers::excluding(const std::set<std::string>& ids) const {
    RecordingLeftovers kept;
    for (const auto& recording : recordings) {
        if (!ids.contains(recording.id)) kept.recordings.push_back(recording);
    }
    for (const auto& [id, location] : staging) {
        if (!ids.contains(id)) kept.staging.emplace(id, location);
    }
    return kept;
}

std::set<std::string> RecordingLeftovers::ids() const {
    std::set<std::string> all;
    for (const auto& recording : recordings) all.insert(recording.id);
    for (const auto& entry : staging) all.insert(entry.first);
    return all;
}

std::string RecordingStore::newID() {
    std::string hex = randomUUIDString();
    hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
    std::transform(hex.begin(), hex.end(), hex.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "local-" + hex;
}

}  // namespace ruvel
