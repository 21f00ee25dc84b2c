#pragma once
// Reading and writing settings.json. Reading does not validate; writing
// validates first and replaces the file atomically. Failures: SettingsError,
// or the atomic writer's FileSystemError.

#include <filesystem>
#include <optional>

#include "Config/Settings.h"

namespace ruvel::SettingsStore {

// The settings in the file; none when it is missing and need not exist.
// Failures: unreadable ("not found" when it must exist, "read failed"),
// invalidFile with the decoding-error text.
std::optional<Settings> read(const std::filesystem::path& file, bool mustExist);

// Validates, then writes the pretty layout with a final line feed (default
// mode; missing folders are created). A broken rule leaves the file untouched.
void write(const Settings& settings, const std::filesystem::path& file, const std::filesystem::path& userHome);

}  // namespace ruvel::SettingsStore
