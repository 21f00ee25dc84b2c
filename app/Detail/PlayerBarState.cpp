/*
 * Turns one reading of the player into everything the bar shows, keeping nothing between calls.
 * The position comes from the drag while there is one and from the player otherwise; the skips
 * start from the player's time in both cases.
 */
#include "Detail/PlayerBarState.h"

#include <unicode/numberformatter.h>

#include <cmath>
#include <cstdlib>

#include "Status/DetailText.h"
#include "Status/Playback.h"

namespace ruvel {

namespace {

// 83.5 gives 83500; a negative, infinite or NaN time gives 0, since rounding the latter two to an
// integer has no defined result.
std::int64_t milliseconds(double seconds) {
    return std::isfinite(seconds) && seconds > 0 ? std::llround(seconds * 1000) : 0;
}

}  // namespace

std::string rateText(double rate, const icu::Locale& locale) {
    using icu::number::NumberFormatter;
    using icu::number::Precision;
    UErrorCode status = U_ZERO_ERROR;
    // A rate of 1.0 is written "1" and 1.25 "1.25", or "1,25" in a German locale.
    const icu::UnicodeString text = NumberFormatter::withLocale(locale)
                                        .precision(Precision::minMaxFraction(0, 2))
                                        .formatDouble(rate, status)
                                        .toString(status);
    // ICU falls back to its root data for an unknown locale: a failure is missing data.
    if (U_FAILURE(status)) std::abort();
    std::string out;
    text.toUTF8String(out);
    return out + "\u00D7";
}

std::string_view missingAudioLine(const LocalRecordingDetail& detail) {
    return detail.recordedHere ? DetailText::audioUnplayable : DetailText::audioMissing;
}

PlayerBarState playerBarState(const PlayerReading& player, std::optional<double> scrubbing, bool available,
                              std::string_view missing, const icu::Locale& locale) {
    const double shown = scrubbing.value_or(player.time);
    // A length of 95.5 s gives a slider maximum of 95500; one of 1 s or less, or NaN, gives 1000.
    PlayerBarState state{
        .enabled = available && !player.failed,
        .playing = player.isPlaying,
        .playHelp = player.isPlaying ? "Pause (Space)" : "Play (Space)",
        .playLabel = player.isPlaying ? "Pause" : "Play",
        .back = Playback::skip(player.time, -Playback::skipSeconds, player.duration),
        .forward = Playback::skip(player.time, Playback::skipSeconds, player.duration),
        // An unloaded length still gives a range the slider can move in.
        .sliderMaximum = player.duration > 1 ? milliseconds(player.duration) : 1000,
        .sliderValue = milliseconds(shown),
        .position = Playback::time(shown),
        .length = Playback::time(player.duration),
        .rate = rateText(player.rate, locale),
        .speeds = {},
        .message = std::nullopt,
    };
    // Compared exactly, so a rate that is not in the list leaves every item unchecked.
    for (double rate : Playback::rates) state.speeds.push_back({rate, rateText(rate, locale), rate == player.rate});
    // A missing file goes before a failure: with both, the line tells of the missing audio.
    if (!available) {
        state.message = std::string(missing);
    } else if (player.failed) {
        state.message = std::string(DetailText::unplayable(player.soundOutputGone));
    }
    return state;
}

}  // namespace ruvel
