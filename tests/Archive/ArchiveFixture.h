/*
 * Gives tests a scratch archive root and writes manifests at chosen paths below it; a test calls
 * the helpers first and then scans through `archive`.
 */
#pragma once
// A temporary archive in UTC with helpers to lay out recording folders.

#include <filesystem>
#include <string>

#include "Archive/Archive.h"
#include "Support/TempDir.h"

namespace ruvel::test {

// The text must parse, because the result is dereferenced unchecked.
inline Timestamp at(const char* text) { return *Timestamp::fromRFC3339(text); }

inline Manifest manifestFor(const std::string& id, const char* start = "2025-03-14T09:30:00Z") {
    return Manifest::fresh(id, "", at(start), 0, at("2025-03-14T10:00:00Z"));
}

class ArchiveFixture {
public:
    // Declared first because root and archive are built from it; it is also destroyed last.
    TempDir temp;
    std::filesystem::path root = temp / "Plaud";
    Archive archive{root, TimeZone::utc()};

    // A folder at root/<relative> holding the manifest.
    std::filesystem::path folderWith(const std::string& relative, const Manifest& manifest) const {
        std::filesystem::path folder = root / relative;
        writeFile(folder / ".manifest.json", manifest.encoded());
        return folder;
    }
    // Takes raw text, so that a test can store a manifest that doesn't parse.
    std::filesystem::path folderWithText(const std::string& relative, const std::string& text) const {
        std::filesystem::path folder = root / relative;
        writeFile(folder / ".manifest.json", text);
        return folder;
    }
    std::filesystem::path emptyFolder(const std::string& relative) const {
        std::filesystem::create_directories(root / relative);
        return root / relative;
    }
};

}  // namespace ruvel::test
