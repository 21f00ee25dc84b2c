#pragma once
// The result of scanning the archive: the recordings by id and the recording
// folders without a readable manifest. Plain values.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Archive/Manifest.h"
#include "Files/CompactPath.h"

namespace ruvel {

struct LocalRecording {
    CompactPath dir;  // held once per recording, so without parsed components
    Manifest manifest;
    // The manifest names audio, but no regular file of its recorded size is there.
    bool filesMissing = false;

    bool operator==(const LocalRecording&) const = default;
};

struct ArchiveScan {
    std::map<std::string, LocalRecording> recordings;
    std::vector<std::filesystem::path> broken;  // in scan order

    // Recordings plus broken folders; ignored duplicates count in neither.
    std::size_t foldersScanned() const { return recordings.size() + broken.size(); }

    bool operator==(const ArchiveScan&) const = default;
};

}  // namespace ruvel
