/*
 * Decides what a recording's player does from the values passed in. `media` chooses the file and,
 * for a video that ends early, the stretch of audio after it; `fileAt`, `goesOn` and `length` then
 * read that choice, so they agree on where the video hands over to the sound. The rest guards
 * positions and times against values that are not finite.
 */
#include "Status/Playback.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

namespace ruvel::Playback {

namespace {

std::filesystem::path normalised(const std::filesystem::path& file) {
    // A failed lookup falls back to the path as given. Normalising works on the text alone, so
    // symbolic links are not resolved.
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
    return (absolute.empty() ? file : absolute).lexically_normal();
}

}  // namespace

Media media(const std::optional<std::filesystem::path>& audio, std::uint64_t audioMs,
            const std::optional<std::filesystem::path>& video, std::optional<std::uint64_t> videoMs) {
    if (!audio) return {};
    if (!video || !videoMs) return {audio, false};
    // videoMs + tolerance < audioMs, without the sum: a length near the
    // largest value counts as long enough.
    if (audioMs > videoToleranceMs && *videoMs < audioMs - videoToleranceMs) return {audio, false};
    if (*videoMs >= audioMs) return {video, true};
    // Milliseconds become seconds here: a video of 57000 beside audio of 60000 is just within the
    // tolerance and gets sound from 57 to 60.
    return {video, true, Sound{*audio, double(*videoMs) / 1000, double(audioMs) / 1000}};
}

std::optional<std::filesystem::path> fileAt(const Media& media, double at) {
    if (media.sound && at >= media.sound->from) return media.sound->audio;
    return media.url;
}

std::optional<double> goesOn(const Media& media, const std::filesystem::path& ended, double at) {
    // Once the audio itself has ended nothing follows, so the sound is not started again.
    if (!media.sound || ended != media.url) return std::nullopt;
    return std::isnan(at) ? media.sound->from : std::max(at, media.sound->from);
}

double length(const Media& media, double read) { return media.sound ? std::max(read, media.sound->end) : read; }

double skip(double from, double by, double duration) {
    // From 50 by 15 with a duration of 60 lands on 60, from 10 by -15 on 0.
    const double usable = std::isfinite(duration) && duration > 0 ? duration : 0;
    const double target = from + by;
    if (!std::isfinite(target) || target <= 0) return 0;
    return std::min(target, usable);
}

std::optional<std::int64_t> activeTurn(double at, const std::vector<Transcript::Turn>& turns) {
    // Comparisons with NaN are false, so without this check the loop would run on to a late turn.
    if (std::isnan(at)) return std::nullopt;
    double latest = -std::numeric_limits<double>::infinity();
    std::optional<std::int64_t> answer;
    for (const Transcript::Turn& turn : turns) {
        // With starts 0, 10, 8 and 20, position 12 passes over 8 and answers the turn at 10.
        if (turn.start < latest) continue;
        if (at < turn.start) break;
        answer = turn.id;
        latest = turn.start;
    }
    return answer;
}

Follow follow(const std::optional<std::filesystem::path>& to, const std::optional<std::filesystem::path>& loaded,
              double time, bool isPlaying) {
    if (!to) return Follow::stop();
    if (!loaded) return Follow::load(*to, 0, false);
    // Keeping the file leaves position and playback alone; only a real change carries both over to
    // the new file.
    if (normalised(*loaded) == normalised(*to)) return Follow::keep();
    return Follow::load(*to, time, isPlaying);
}

std::string time(double seconds) {
    // Dropping three characters relies on `hms` starting with two-digit hours and a colon.
    const std::string full = Transcript::hms(seconds);
    // Below an hour, and for what reads as 0, the hours are left off.
    if (!std::isfinite(seconds) || seconds < 3600) return full.substr(3);
    return full;
}

std::string clock(double position, double duration) { return time(position) + " / " + time(duration); }

}  // namespace ruvel::Playback
