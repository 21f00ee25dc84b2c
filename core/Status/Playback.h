#pragma once
// The fixed rules of a recording's player: which file plays, and at which
// position the sound after a short video does, the speeds offered, where a skip lands, which turn is being spoken, what
// the player does when the chosen file changes, and how times read. Pure functions and constants; nothing here fails or
// holds state.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Transcript/Transcript.h"

namespace ruvel::Playback {

// The sound that goes on past the end of a video shorter than it: the audio
// file from the video's end to the sound's end, in seconds of the recording.
struct Sound {
    std::filesystem::path audio;
    double from = 0;
    double end = 0;

    bool operator==(const Sound&) const = default;
};

struct Media {
    std::optional<std::filesystem::path> url;   // none: nothing to play
    bool picture = false;                       // the file is the video
    std::optional<Sound> sound = std::nullopt;  // the video is shorter than the sound

    bool operator==(const Media&) const = default;
};

// What the player does about the chosen file.
struct Follow {
    // Load the file, seek to `at` seconds, play or stay paused.
    struct Load {
        std::filesystem::path url;
        double at = 0;
        bool play = false;
        bool operator==(const Load&) const = default;
    };
    // The player already has the right file.
    struct Keep {
        bool operator==(const Keep&) const = default;
    };
    // Nothing to play: stop and unload.
    struct Stop {
        bool operator==(const Stop&) const = default;
    };

    std::variant<Load, Keep, Stop> value;

    static Follow load(std::filesystem::path url, double at, bool play) { return {Load{std::move(url), at, play}}; }
    static Follow keep() { return {Keep{}}; }
    static Follow stop() { return {Stop{}}; }

    bool operator==(const Follow&) const = default;
};

inline constexpr std::array<double, 4> rates{1.0, 1.25, 1.5, 2.0};
inline constexpr double skipSeconds = 15.0;
// How much shorter than the audio a video may be and still play in its place.
inline constexpr std::uint64_t videoToleranceMs = 3000;

// The video with its picture when its length is known and it is at most
// videoToleranceMs shorter than the audio (or longer), with the audio's
// sound past its end when it is shorter; else the audio; no file at all
// without audio.
Media media(const std::optional<std::filesystem::path>& audio, std::uint64_t audioMs,
            const std::optional<std::filesystem::path>& video, std::optional<std::uint64_t> videoMs);
// The file that plays at `at` seconds: the sound's audio from the video's end
// on, else the media's file.
std::optional<std::filesystem::path> fileAt(const Media& media, double at);
// Where the sound goes on once `ended`, a file of `media`, played to its end
// at `at` seconds: from the video's end, or from `at` when later, in the
// sound's audio; none when nothing follows that file.
std::optional<double> goesOn(const Media& media, const std::filesystem::path& ended, double at);
// The length the player shows for a file of `media` whose own length reads
// `read` seconds: the sound's end when that goes further.
double length(const Media& media, double read);
// The position after a skip, within 0 and the duration; 0 when the duration
// is unusable (not finite, 0 or less) or the target is not finite.
double skip(double from, double by, double duration);
// The id of the last turn, in list order, that started at or before `at`;
// turns starting before an earlier turn's start are passed over.
std::optional<std::int64_t> activeTurn(double at, const std::vector<Transcript::Turn>& turns);
// Files compare as normalised absolute paths.
Follow follow(const std::optional<std::filesystem::path>& to, const std::optional<std::filesystem::path>& loaded,
              double time, bool isPlaying);
// "mm:ss" below an hour, "HH:MM:SS" from an hour on; what is not a positive
// finite number reads 00:00.
std::string time(double seconds);
// "<position> / <duration>"
std::string clock(double position, double duration);

}  // namespace ruvel::Playback
