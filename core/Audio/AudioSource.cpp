/*
 * Parses a file once into units, each with byte ranges and a duration, and keeps the original
 * bytes beside them. A cut chooses unit indexes from the durations, then copies the bytes those
 * units point to. The units and durations are filled in the same order, so one index serves both,
 * and the ranges stay valid only while the stored bytes are unchanged.
 */
#include "Audio/AudioSource.h"

#include <numeric>
#include <string>

#include "Audio/AudioCutError.h"
#include "Audio/OggPager.h"

namespace ruvel {

namespace {

std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::optional<AudioSource::Format> AudioSource::format(std::string_view fileExtension) {
    const std::string extension = lowercased(fileExtension);
    if (extension == "ogg" || extension == "opus" || extension == "oga") return Format::oggOpus;
    if (extension == "mp3") return Format::mp3;
    return std::nullopt;
}

AudioSource::AudioSource(AudioData data, Format format) : data_(std::move(data)) {
    if (format == Format::mp3) {
        // Parses the member, as the parameter has already been moved from.
        MP3Units frames = MP3Frames::parse(data_);
        durations_.reserve(frames.size());
        for (const auto& frame : frames) durations_.push_back(frame.seconds);
        units_ = std::move(frames);
        return;
    }
    OggOpus::Stream stream = OggOpus::parse(data_);
    durations_.reserve(stream.packets.size());
    // Opus durations count samples at 48 kHz: 960 samples give 0.02 seconds.
    for (const auto& packet : stream.packets) durations_.push_back(double(packet.samples) / 48000.0);
    units_ = OpusUnits{stream.serial, std::move(stream.head), std::move(stream.packets)};
}

double AudioSource::seconds() const { return std::accumulate(durations_.begin(), durations_.end(), 0.0); }

// With four units of 1 second and the range [1, 3), the midpoints are 0.5, 1.5, 2.5 and 3.5, so
// units 1 and 2 are selected.
std::vector<std::size_t> AudioSource::select(std::span<const double> durations, std::span<const TimeRange> ranges) {
    std::vector<std::size_t> selected;
    std::size_t j = 0;
    double start = 0;
    for (std::size_t i = 0; i < durations.size(); ++i) {
        const double midpoint = start + durations[i] * 0.5;
        while (j < ranges.size() && midpoint >= ranges[j].upper) ++j;
        // Midpoints never go down, so a range once passed cannot match again, and with none left
        // the rest of the file is skipped.
        if (j == ranges.size()) break;
        if (ranges[j].lower <= midpoint && midpoint < ranges[j].upper) selected.push_back(i);
        start += durations[i];
    }
    return selected;
}

AudioData AudioSource::cut(std::span<const TimeRange> ranges) const {
    const std::vector<std::size_t> selected = select(durations_, ranges);
    if (selected.empty()) throw AudioCutError::empty();

    if (const auto* frames = std::get_if<MP3Units>(&units_)) {
        AudioData out;
        for (std::size_t i : selected) {
            const ByteRange range = (*frames)[i].range;
            out.insert(out.end(), data_.begin() + std::ptrdiff_t(range.lower),
                       data_.begin() + std::ptrdiff_t(range.upper));
        }
        return out;
    }
    const auto& opus = std::get<OpusUnits>(units_);
    std::vector<OggOpus::PacketData> packets;
    packets.reserve(selected.size());
    for (std::size_t i : selected) {
        const OggOpus::Packet& packet = opus.packets[i];
        // A packet may be spread over several pages; its pieces are joined in order before new
        // pages are written.
        OggOpus::PacketData joined{{}, packet.samples};
        for (const ByteRange& piece : packet.pieces) {
            joined.bytes.insert(joined.bytes.end(), data_.begin() + std::ptrdiff_t(piece.lower),
                                data_.begin() + std::ptrdiff_t(piece.upper));
        }
        packets.push_back(std::move(joined));
    }
    return OggOpus::write(opus.head, opus.serial, packets);
}

}  // namespace ruvel
