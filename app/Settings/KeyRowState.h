#pragma once
// What a row of the API keys section shows, from the provider's key presence
// in the snapshot (none before the first one, and for good without a
// coordinator), whether its field is open for a change and why the latest
// save of its key failed: the caption (that reason, as an error, while there
// is one), and which controls show.
// Pure. A key from the environment cannot be removed here; a key file that
// cannot be read can, and takes a replacement.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Models/ModelProvider.h"
#include "Status/KeyPresence.h"

namespace ruvel {

struct KeyRowView {
    std::string caption;
    bool captionIsError = false;
    bool field = false;
    bool save = false;
    bool cancel = false;
    bool change = false;
    bool remove = false;

    bool operator==(const KeyRowView&) const = default;
};

// Without a presence: "Reading…" while a snapshot is to come, else that the
// settings cannot be read; no controls either way.
KeyRowView keyRowView(const std::optional<KeyPresence>& presence, bool hasCoordinator, bool editing,
                      const std::optional<std::string>& problem);

// The providers that need a key, in their fixed order: a row each.
std::vector<ModelProvider> keyProviders();

// A typed key is worth a job only with something besides white space and line breaks.
bool keySaveable(std::string_view typed);

}  // namespace ruvel
