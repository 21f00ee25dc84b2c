#pragma once
// An audio file split into the units of its container (Ogg Opus packets or
// MP3 frames) with each unit's duration, so that a new file holding only the
// units inside given time ranges can be cut without decoding. Construction
// and cutting fail with AudioCutError.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "Audio/AudioData.h"
#include "Audio/MP3Frames.h"
#include "Audio/OggOpus.h"

namespace ruvel {

class AudioSource {
public:
    enum class Format { oggOpus, mp3 };

    // "ogg", "opus", "oga" and "mp3" in any letter case; nothing otherwise.
    static std::optional<Format> format(std::string_view fileExtension);

    AudioSource(AudioData data, Format format);

    // Seconds of each unit in file order; times count from the first unit.
    const std::vector<double>& durations() const { return durations_; }
    double seconds() const;
    std::size_t unitCount() const { return durations_.size(); }

    // A new file in the same format with the units whose midpoints fall into
    // the ranges; fails with AudioCutError::empty when there are none.
    AudioData cut(std::span<const TimeRange> ranges) const;

    // The units whose midpoints fall into a range, ascending. Ranges must
    // come sorted by their upper bounds.
    static std::vector<std::size_t> select(std::span<const double> durations, std::span<const TimeRange> ranges);

private:
    struct OpusUnits {
        std::uint32_t serial;
        AudioData head;
        std::vector<OggOpus::Packet> packets;
    };
    using MP3Units = std::vector<MP3Frames::Frame>;

    AudioData data_;
    std::variant<OpusUnits, MP3Units> units_;
    std::vector<double> durations_;
};

}  // namespace ruvel
