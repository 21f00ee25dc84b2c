/*
 * Builds the part files' paths in the recording's folder from the store's own name constants, so
 * both use the same names.
 */
#include "Record/ActiveRecording.h"

#include "Record/RecordingStore.h"

namespace ruvel {

std::filesystem::path ActiveRecording::audioPart() const {
    return dir / (std::string(RecordingStore::audioFile) + std::string(RecordingStore::partSuffix));
}

std::filesystem::path ActiveRecording::videoPart() const {
    return dir / (std::string(RecordingStore::videoFile) + std::string(RecordingStore::partSuffix));
}

}  // namespace ruvel
