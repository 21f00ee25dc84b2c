/*
 * Works out a key row's caption and controls from the key's presence, the editing state and the
 * last failure, reading no state of its own, so that equal inputs give equal views.
 */
#include "Settings/KeyRowState.h"

#include "Base/Text.h"
#include "Shell/StatusPlaceholder.h"

namespace ruvel {

namespace {

// The values stand in the order of KeyRowView's fields. A missing or unreadable key shows its
// field and Save whatever `editing` says, and no Cancel; a stored one shows them, with Cancel,
// only while editing.
KeyRowView presenceView(KeyPresence presence, bool editing) {
    switch (presence) {
    case KeyPresence::missing: return {"Not stored", false, true, true};
    case KeyPresence::unreadable: return {"The stored key file cannot be read", true, true, true, false, false, true};
    case KeyPresence::file:
        if (editing) return {"Stored", false, true, true, true};
        return {"Stored", false, false, false, false, true, true};
    case KeyPresence::environment:
        if (editing) return {"From the environment", false, true, true, true};
        return {"From the environment", false, false, false, false, true};
    }
    return {};
}

}  // namespace

KeyRowView keyRowView(const std::optional<KeyPresence>& presence, bool hasCoordinator, bool editing,
                      const std::optional<std::string>& problem) {
    if (!presence) return {std::string(statusPlaceholder(hasCoordinator))};
    KeyRowView view = presenceView(*presence, editing);
    // Only the caption gives way: a failed save of a missing key still shows the field and Save.
    if (problem) {
        view.caption = *problem;
        view.captionIsError = true;
    }
    return view;
}

std::vector<ModelProvider> keyProviders() {
    std::vector<ModelProvider> providers;
    for (ModelProvider provider : allModelProviders) {
        if (needsKey(provider)) providers.push_back(provider);
    }
    return providers;
}

bool keySaveable(std::string_view typed) { return !trimmedWhitespace(typed).empty(); }

}  // namespace ruvel
