#pragma once
// What the player bar shows for the player as it stands: the texts, the
// slider's range and value in milliseconds, where the skips land, the speed
// items and the line under the controls. Pure; `rateText` formats in the
// locale it is given, the widget passes the user's.

#include <unicode/locid.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Status/LocalRecordingDetail.h"

namespace ruvel {

// The player's observed values the bar reads.
struct PlayerReading {
    double time = 0;
    double duration = 0;
    bool isPlaying = false;
    bool failed = false;
    double rate = 1.0;
    // It failed because the sound output is gone, not for its file.
    bool soundOutputGone = false;
};

struct SpeedItem {
    double rate;
    std::string text;
    bool checked;

    bool operator==(const SpeedItem&) const = default;
};

struct PlayerBarState {
    // The whole control row.
    bool enabled;
    // The pause icon shows while playing, the play icon otherwise.
    bool playing;
    std::string playHelp;
    std::string playLabel;
    double back;
    double forward;
    std::int64_t sliderMaximum;
    std::int64_t sliderValue;
    std::string position;
    std::string length;
    std::string rate;
    std::vector<SpeedItem> speeds;
    std::optional<std::string> message;

    bool operator==(const PlayerBarState&) const = default;
};

// "1.25×": 0 to 2 fraction digits as `locale` writes them, then U+00D7.
std::string rateText(double rate, const icu::Locale& locale);

// The line under the controls of a recording without audio: a recording made
// here is never downloaded again, so it cannot promise that.
std::string_view missingAudioLine(const LocalRecordingDetail& detail);

// `available`: the recording has its audio file; `missing`: the line shown
// when it has not. `scrubbing`: the slider's value during a drag, in seconds.
PlayerBarState playerBarState(const PlayerReading& player, std::optional<double> scrubbing, bool available,
                              std::string_view missing, const icu::Locale& locale);

}  // namespace ruvel
