#pragma once
// What a view says where the status snapshot would give a value it lacks.
// Settings that could not be read at start leave the model without a
// coordinator, so no snapshot ever comes and no job runs: "Reading…" would
// wait for good, and the views say instead that the settings cannot be read.
// Pure.

#include <string_view>

namespace ruvel {

inline constexpr std::string_view settingsUnreadable = "The settings cannot be read";

// "Reading…" while a snapshot is to come (the model has a coordinator), else why none will.
constexpr std::string_view statusPlaceholder(bool hasCoordinator) {
    return hasCoordinator ? std::string_view("Reading…") : settingsUnreadable;
}

}  // namespace ruvel
