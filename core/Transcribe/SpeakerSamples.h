#pragma once
// Short audio samples of each numbered speaker, cut from the recording's own
// audio without re-encoding and written beside it as "speaker-<n>.<ext>", so
// the user can hear a voice before naming it. `write` fails with
// AudioCutError (audio that cannot be cut), FileSystemError (reading the
// audio, writing a sample); `generate` logs instead and never fails.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Audio/AudioData.h"
#include "Scribe/TranscriptResponse.h"

namespace ruvel::SpeakerSamples {

// The most audio one sample holds, and the least worth a sample.
inline constexpr double maxSeconds = 59.0;
inline constexpr double minSeconds = 10.0;
// Shorter stretches are never used; a longer gap between two words of one
// speaker starts a new stretch.
inline constexpr double minStretchSeconds = 1.0;
inline constexpr double maxGapSeconds = 1.0;
// The audio is read whole; a larger file is refused as a read failure.
inline constexpr std::size_t maxAudioBytes = std::size_t{2} << 30;

struct Plan {
    std::int64_t number = 0;        // the speaker's display number, from 1
    std::vector<TimeRange> ranges;  // ascending by start

    double seconds() const;
    bool operator==(const Plan&) const = default;
};

// The audio file's extension in lower case, without the dot: the one its
// samples carry. Empty when the name has none.
std::string lowercaseExtension(const std::filesystem::path& audio);
// "speaker-<number>.<fileExtension>"
std::string fileName(std::int64_t number, std::string_view fileExtension);
// By speaker number ascending; speakers with less than minSeconds get none.
std::vector<Plan> plan(const TranscriptResponse& response);
// Writes the planned samples atomically into `dir` and removes the sample
// files named in `previous` that were not written now. Returns the names
// written, in plan order. A speaker whose ranges hold no audio is passed
// over; on failure the stale samples stay.
std::vector<std::string> write(const TranscriptResponse& response, const std::filesystem::path& audio,
                               const std::filesystem::path& dir, const std::vector<std::string>& previous);
// `write`, logged under the recording's id: audio that cannot be cut gives
// an empty list (never retried), any other failure gives none (retried by a
// later pass).
std::optional<std::vector<std::string>> generate(std::string_view id, const TranscriptResponse& response,
                                                 const std::filesystem::path& audio, const std::filesystem::path& dir,
                                                 const std::vector<std::string>& previous);
// "speaker-" + ASCII digits + "." + lowercase ASCII letters or digits.
bool isSampleName(std::string_view name);

}  // namespace ruvel::SpeakerSamples
