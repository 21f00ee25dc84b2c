#pragma once
// The level meter of a recording: the loudness of mixed samples as a value
// from 0 (at or below -60 dBFS, silence, or not a number) to 1 (0 dBFS), and
// what the meter shows between its readings.

#include <optional>
#include <span>

namespace ruvel::AudioLevel {

inline constexpr float floorDecibels = -60;

// The RMS level in dBFS mapped linearly from floorDecibels...0 onto 0...1.
float meter(std::span<const float> samples);

// The meter read ten times a second: each reading shows the loudest chunk
// since the reading before. A source may deliver in bursts (the sound
// server's own test tone hands out two seconds at a time), so a reading that
// finds no chunk keeps the last level, up to `readings` in a row, and a
// steady sound reads steadily; after that the source has stopped and the
// meter reads 0. A chunk of silence reads 0 at once.
class Hold {
public:
    // 2.5 s of readings: longer than the bursts of a source are apart.
    static constexpr int readings = 25;

    // A chunk's meter value.
    void add(float level);
    float read();
    // Nothing is left to hold: the chunks before no longer stand for the sound.
    void clear() { *this = Hold(); }

private:
    std::optional<float> loudest_;  // since the last reading
    float shown_ = 0;
    int held_ = 0;  // readings in a row without a chunk
};

}  // namespace ruvel::AudioLevel
