/*
 * Finds a recording's two transcript files through its manifest and loads them. Building the paths
 * does not show that the files are there, and exist() holds only for the moment it is asked, so
 * read() must still cope with a file that has gone.
 */
#include "Transcript/StoredTranscript.h"

#include "Base/Error.h"
#include "Files/DocumentFile.h"
#include "Files/FileAccess.h"

namespace ruvel {

std::optional<TranscriptFiles> TranscriptFiles::of(const LocalRecording& recording) {
    const auto& entry = recording.manifest.transcript;
    // The manifest reader refuses other names; a recording built elsewhere is checked here all the same.
    if (!entry || !isPlainFileName(entry->rawFile) || !isPlainFileName(entry->file)) return std::nullopt;
    return TranscriptFiles{recording.dir / entry->rawFile.str(), recording.dir / entry->file.str()};
}

bool TranscriptFiles::exist() const { return isRegularFile(raw) && isRegularFile(markdown); }

std::optional<StoredTranscript> StoredTranscript::read(const TranscriptFiles& files) {
    try {
        StoredTranscript stored;
        stored.raw = readRawTranscript(files.raw);
        stored.markdown = readDocument(files.markdown, maxTranscriptFileBytes);
        // Parsing the bytes already held, not the file again, keeps `raw` and `response` in step
        // even if the file is replaced meanwhile.
        stored.response = parseTranscript(stored.raw);
        return stored;
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::string readRawTranscript(const std::filesystem::path& file) { return readDocument(file, maxTranscriptFileBytes); }

}  // namespace ruvel
