#pragma once
// Carries the global speaker names into every stored transcript.md once: a
// fingerprint of the names and the archive folder is kept in state.json, and
// when it differs from the current one every transcript is rendered again
// and each changed transcript.md replaced. The fingerprint moves on only
// after a complete pass (not cancelled, nothing unreadable, nothing failed),
// so an interrupted pass is repeated. rerender and applyIfChanged never
// throw; apply throws the archive scan's ArchiveError before touching
// anything, or the state file's write failure after the pass.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Archive/ArchiveScan.h"
#include "Config/Config.h"
#include "State/AppState.h"
#include "Time/TimeZone.h"
#include "Transcript/Transcript.h"

namespace ruvel::SpeakerNames {

struct Counts {
    // Recordings with a transcript entry whose raw and Markdown files both exist.
    std::int64_t transcripts = 0;
    std::int64_t rewritten = 0;
    std::int64_t unreadable = 0;
    // Markdown files whose new text could not be written.
    std::int64_t failed = 0;
    bool cancelled = false;

    bool operator==(const Counts&) const = default;
};

// 64 lower-case hex digits of SHA-256 over the archive folder's standardised
// path, NUL, LF, then key, NUL, name, LF per name in byte order of the keys;
// absent when there are no names.
std::optional<std::string> fingerprint(const Transcript::Names& names, const std::filesystem::path& archive);

// Renders each recording's transcript again, in the given order, and replaces
// transcript.md where it changed. A stop request is honoured before each
// recording, never inside one.
Counts rerender(const std::vector<LocalRecording>& recordings, const Transcript::Names& names,
                std::stop_token stop = {});

// Nothing when the fingerprint equals the state's; otherwise rerender, one
// log line, and the new fingerprint into `state` after a complete pass. The
// caller saves the state.
std::optional<Counts> applyIfChanged(const std::vector<LocalRecording>& recordings, const Transcript::Names& names,
                                     const std::filesystem::path& archive, TranscriptionState& state,
                                     std::stop_token stop = {});

// The whole job for the configured archive: nothing, without scanning, when
// the names are unchanged; else scan, applyIfChanged, and the fingerprint
// written into state.json as it is on disk then, keeping every other field.
std::optional<Counts> apply(const Config& config, const TimeZone& timeZone, std::stop_token stop = {});

}  // namespace ruvel::SpeakerNames
