#pragma once
// Turns one recording into a stored transcript: one engine call, the answer
// read before it is stored, transcript.md, the speaker samples, and the
// manifest written last, so that until the manifest is written it describes
// the recording as it was. Fails with SpeechError (the engine's, an
// unreadable answer's, or a local file error) or Cancelled; never records a
// failure in the manifest, which is the pass's job.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "Archive/Archive.h"
#include "Base/JobProgress.h"
#include "Scribe/ElevenLabsAccount.h"
#include "Scribe/TranscribeRequest.h"
#include "Speech/SpeechEngine.h"
#include "Time/Timestamp.h"

namespace ruvel {

class TranscribeExecutor {
public:
    // Without `transcriptModel` the request's model is recorded.
    TranscribeExecutor(std::shared_ptr<const SpeechEngine> engine, std::optional<ElevenLabsAccount> elevenLabs,
                       TranscribeRequest request, std::optional<std::string> transcriptModel, bool deleteRemote,
                       std::map<std::string, std::string> speakerNames,
                       ProgressReporter progress = ProgressReporter::none());

    // The manifest as written to disk.
    Manifest transcribe(const LocalRecording& recording, Timestamp now, std::stop_token stop = {}) const;

    // Atomic replacement; a failure becomes a local file error.
    static void write(std::string_view data, const std::filesystem::path& file);

private:
    std::shared_ptr<const SpeechEngine> engine_;
    std::optional<ElevenLabsAccount> elevenLabs_;
    TranscribeRequest request_;
    std::string transcriptModel_;
    bool deleteRemote_;
    std::map<std::string, std::string> speakerNames_;
    ProgressReporter progress_;
};

}  // namespace ruvel
