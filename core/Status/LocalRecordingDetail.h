#pragma once
// The one value a recording's page shows, built from its folder: player
// files, display turns with the user's corrections and what those turns read
// without them, the speakers with their names and voice samples, the summary
// and whether it predates the transcript's last change. Loading only reads;
// it fails with a RecordingDetailError only when the archive cannot be
// scanned, the recording is gone, it has no transcript or its transcript
// cannot be read. Anything else missing or not fitting leaves a field empty.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Archive/ArchiveScan.h"
#include "Config/Config.h"
#include "Record/RecordingText.h"
#include "Scribe/TranscriptResponse.h"
#include "Status/Playback.h"
#include "Status/RecordingDetailError.h"
#include "Status/SummaryBlocks.h"
#include "Time/TimeZone.h"
#include "Time/Timestamp.h"
#include "Transcript/Transcript.h"

namespace ruvel {

struct LocalRecordingDetail {
    // Where a speaker's name is kept: this recording's corrections file (its
    // numbered speakers), or the global names of the settings (any other id).
    enum class Scope { recording, library };

    struct Speaker {
        std::string id;
        std::string label;
        std::optional<std::string> name;  // in `scope`; none when unnamed
        Scope scope = Scope::recording;
        std::optional<std::filesystem::path> sample;  // the voice sample in the folder
        std::int64_t turns = 0;                       // display turns the speaker speaks in

        bool operator==(const Speaker&) const = default;
    };

    std::string id;
    std::filesystem::path folder;
    Timestamp startAt;
    std::uint64_t durationMs = 0;
    // The user's title, else the summary's.
    std::optional<std::string> title;
    bool titleIsUsers = false;
    // Set only when the scan found the audio file with its recorded size.
    std::optional<std::filesystem::path> audio;
    std::vector<Transcript::Turn> turns;
    std::set<std::int64_t> editedTurns;
    // By corrected turn id: the text the turn shows without that correction.
    std::map<std::int64_t, std::string> uneditedTexts;
    std::vector<Speaker> speakers;  // in order of their first word
    std::optional<std::vector<SummaryBlock>> summary;
    std::optional<std::string> summaryMarkdown;  // trimmed
    bool transcriptChangedSinceSummary = false;
    bool cleaned = false;
    bool recordedHere = false;
    // Set only when the file is there with its recorded size and passes the
    // movie rule (Archive/MovieFile.h).
    std::optional<std::filesystem::path> video;
    std::optional<std::uint64_t> videoBytes;
    std::optional<std::uint64_t> videoDurationMs;

    // Scans the configured archive and loads the recording with the
    // settings' global speaker names. A failed scan is `unreadable`, an
    // unknown id `notFound`.
    static LocalRecordingDetail load(const Config& config, std::string_view id, const TimeZone& timeZone);
    // Loads one recording of a scan; fails only with `noTranscript` or `unreadable`.
    static LocalRecordingDetail load(const LocalRecording& recording, const Transcript::Names& names);
    // The speakers of a raw transcript in order of their first word, their
    // voice samples looked up in `dir` by the extension of `audioFile`.
    static std::vector<Speaker> speakerList(const TranscriptResponse& response,
                                            const std::vector<Transcript::Turn>& turns, const Transcript::Names& names,
                                            const Transcript::Names& localNames, const std::filesystem::path& dir,
                                            const std::optional<std::string>& audioFile);

    Playback::Media media() const { return Playback::media(audio, durationMs, video, videoDurationMs); }
    // The header's origin line: none for a recording not made here; the
    // video's size only when the video is there.
    std::optional<std::string> origin() const {
        return RecordingText::origin(recordedHere, video ? videoBytes : std::nullopt);
    }
    // `video`, to hand to the desktop's opener, when it still passes the
    // movie rule: the folder may have changed since it was read.
    std::optional<std::filesystem::path> videoToOpen() const;
    bool isEdited(const Transcript::Turn& turn) const { return editedTurns.contains(turn.id); }

    bool operator==(const LocalRecordingDetail&) const = default;
};

}  // namespace ruvel
