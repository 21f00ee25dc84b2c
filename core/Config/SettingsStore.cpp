/*
 * Moves settings between a JSON file and memory, turning read and decode failures into
 * SettingsError with the file's path.
 */
#include "Config/SettingsStore.h"

#include <cerrno>

#include "Base/FileSystemError.h"
#include "Files/Atomic.h"
#include "Files/FileAccess.h"
#include "JSON/SerdeJSON.h"

namespace ruvel::SettingsStore {

std::optional<Settings> read(const std::filesystem::path& file, bool mustExist) {
    std::string bytes;
    try {
        bytes = readWholeFile(file);
    } catch (const FileSystemError& error) {
        // Only ENOENT counts as missing. Another failure, such as denied permission, is reported
        // even when the file need not exist, so an existing file is not mistaken for an absent
        // one.
        if (error.code() != ENOENT) throw SettingsError::unreadable(file.string(), "read failed");
        if (!mustExist) return std::nullopt;
        throw SettingsError::unreadable(file.string(), "not found");
    }
    try {
        return json::SerdeJSON::decode<Settings>(bytes);
    } catch (const json::DecodingError& error) {
        throw SettingsError::invalidFile(file.string(), error.description());
    }
}

void write(const Settings& settings, const std::filesystem::path& file, const std::filesystem::path& userHome) {
    settings.validate(userHome);
    Atomic::write(json::SerdeJSON::encodePretty(settings, true), file);
}

}  // namespace ruvel::SettingsStore
