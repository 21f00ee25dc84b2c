#pragma once
// The store of recordings made on this computer, a plain value over the
// archive: begin makes a recording's folder with a manifest that has no
// audio; finish turns the part files the recorder wrote into a finished
// archive recording, or removes a recording too short to keep; after a
// crash, leftovers and recover find and settle what was left unfinished.
// begin, finish, discard and leftovers fail with ArchiveError and undo
// nothing, so a failed finish leaves a folder that the next recovery finds
// again; audio that exists but cannot be read or parsed is never thrown
// away. A part that is no regular file (a link, FIFO, socket or folder) is
// logged and taken as missing, and a link is never followed, so nothing
// outside the archive is read or waited on. recover never fails. Lines go
// to the "record" log channel.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Archive/Archive.h"
#include "Archive/MovieFile.h"
#include "Record/ActiveRecording.h"
#include "Record/RecordingEnd.h"
#include "Record/VideoFinish.h"
#include "Time/Timestamp.h"

namespace ruvel {

// Recordings an earlier run began and never finished.
struct RecordingLeftovers {
    // Recordings of this computer whose manifest has no audio, by identifier bytes.
    std::vector<ActiveRecording> recordings;
    // Begins that never reached their place: identifier to staging folder.
    std::map<std::string, std::filesystem::path> staging;

    // A copy without the recordings and begins whose identifiers are in `ids`.
    RecordingLeftovers excluding(const std::set<std::string>& ids) const;
    std::set<std::string> ids() const;

    bool operator==(const RecordingLeftovers&) const = default;
};

struct RecordingStore {
    Archive archive;

    static constexpr std::string_view audioFile = "audio.ogg";
    static constexpr std::string_view videoFile = "video.mov";
    static_assert(videoFile.ends_with(MovieFile::extension), "the recording page opens only movies of this extension");
    static constexpr std::string_view partSuffix = ".part";
    static constexpr std::uint64_t minimumDurationMs = 2000;
    // An audio part no larger than this that is no Ogg Opus stream was cut
    // inside its header pages: nothing was recorded.
    static constexpr std::uint64_t maxHeaderBytes = 64 << 10;
    static constexpr std::string_view notOpus = "not an Ogg Opus stream";
    static constexpr std::string_view notRecordedHere = "not a recording made on this computer";

    // "local-" and the 32 upper-case hexadecimal digits of a random UUID.
    static std::string newID();

    ActiveRecording begin(const std::string& id, Timestamp at) const;
    // A second finish of a finished recording returns it and touches no file.
    RecordingFinish finish(const ActiveRecording& recording, const VideoFinish& video, Timestamp at) const;
    // Removes the folder, only once its manifest shows it is this recording.
    void discard(const ActiveRecording& recording) const;
    RecordingLeftovers leftovers() const;
    // Finishes each recording, with its video as a stop would store it at the
    // length read back from the movie, and removes each unfinished begin; a
    // failure is logged and the next one taken. The results of the recordings
    // it finished, by identifier.
    std::map<std::string, RecordingFinish> recover(const RecordingLeftovers& leftovers, Timestamp at) const;

    // The packets' samples less the pre-skip, in whole ms. Fails with the
    // read's file-system error, or `io` notOpus.
    static std::uint64_t durationMs(const std::filesystem::path& opusFile);
};

}  // namespace ruvel
