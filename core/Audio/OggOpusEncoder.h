#pragma once
// Encodes live mono audio into a new Ogg Opus file while a recording runs:
// 48 kHz, 32 kb/s, 20 ms packets, pages written as they fill. Input at any
// rate is resampled to 48 kHz, and the 48 kHz samples are handed back so the
// caller can use the same audio elsewhere. Every failure is an
// AudioEncodeError; the file is never deleted here. Calls are serialised.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "Audio/AudioFile.h"
#include "Audio/OggOpusWriter.h"
#include "Audio/Resampler.h"

struct OpusEncoder;

namespace ruvel {

class OggOpusEncoder {
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int bitRate = 32000;
    static constexpr int frameSamples = 960;

    // Creates the file, which must not exist yet, and writes the header pages.
    explicit OggOpusEncoder(const std::filesystem::path& path);
    OggOpusEncoder(const OggOpusEncoder&) = delete;
    OggOpusEncoder& operator=(const OggOpusEncoder&) = delete;
    ~OggOpusEncoder();

    // The 48 kHz samples handed to the encoder so far: where the samples the
    // next call returns begin.
    std::int64_t length() const;
    int preSkip() const { return preSkip_; }

    // Returns the same audio at 48 kHz. Samples short of a whole packet wait
    // for the next call.
    std::vector<float> append(std::span<const float> samples, double sampleRate);
    // Drains the resampler and the encoder, ends the stream, syncs and closes
    // the file; returns the last 48 kHz samples. A second call does nothing.
    std::vector<float> finish();

private:
    std::vector<float> resample(std::span<const float> samples, double rate);
    void encode(std::span<const float> samples);
    void encodeFrame(std::span<const float> frame);
    void padFinalFrame();

    struct OpusDeleter {
        void operator()(OpusEncoder* encoder) const;
    };

    mutable std::mutex mutex_;
    std::unique_ptr<OpusEncoder, OpusDeleter> opus_;
    int preSkip_ = 0;
    std::int64_t length_ = 0;
    std::int64_t encoded_ = 0;  // samples that went into packets
    std::vector<float> partial_;
    AudioFile file_;
    OggOpusWriter writer_;
    std::optional<Resampler> resampler_;
    bool finished_ = false;
};

}  // namespace ruvel
