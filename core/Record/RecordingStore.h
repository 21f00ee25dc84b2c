#pragma once
// Where meeting recordings live while and after they are captured: the store
// makes a recording's folder in the archive, settles its captured parts into
// the archive when it ends, and finds and finishes what an earlier run left
// unfinished. An interface: the recorder provides the real one. begin,
// finish and leftovers fail with ArchiveError; recover never fails.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Record/ActiveRecording.h"
#include "Record/RecordingEnd.h"
#include "Time/Timestamp.h"

namespace ruvel {

// What becomes of the movie part of a recording.
struct VideoFinish {
    struct Keep {
        std::optional<std::uint64_t> durationMs;
        bool operator==(const Keep&) const = default;
    };
    struct Drop {
        bool operator==(const Drop&) const = default;
    };
    std::variant<Keep, Drop> value;

    static VideoFinish keep(std::optional<std::uint64_t> durationMs) { return {Keep{durationMs}}; }
    static VideoFinish drop() { return {Drop{}}; }

    bool operator==(const VideoFinish&) const = default;
};

// Recordings an earlier run began and never finished.
struct RecordingLeftovers {
    // Unfinished local recordings without stored audio.
    std::vector<ActiveRecording> recordings;
    // Unfinished begins: identifier to their staging location.
    std::map<std::string, std::filesystem::path> staging;

    // A copy without the recordings and begins whose identifiers are in `ids`.
    RecordingLeftovers excluding(const std::set<std::string>& ids) const;
    std::set<std::string> ids() const;

    bool operator==(const RecordingLeftovers&) const = default;
};

class RecordingStore {
public:
    virtual ~RecordingStore() = default;

    // "local-" and the 32 lower-case hex digits of a random UUID.
    static std::string newID();

    virtual ActiveRecording begin(const std::string& id, Timestamp at) = 0;
    virtual RecordingFinish finish(const ActiveRecording& recording, const VideoFinish& video, Timestamp at) = 0;
    virtual RecordingLeftovers leftovers() = 0;
    // Finishes every unfinished recording and removes every unfinished begin;
    // the result maps each recording it finished to what became of it.
    virtual std::map<std::string, RecordingFinish> recover(const RecordingLeftovers& leftovers, Timestamp at) = 0;
};

}  // namespace ruvel
