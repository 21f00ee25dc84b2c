#pragma once
// Encodes live mono audio into a new Ogg Opus file while a recording runs:
// 48 kHz, 32 kb/s, 20 ms packets, pages written as they fill. Input at any
// rate is resampled to 48 kHz, and the 48 kHz samples are handed back so the
// caller can use the same audio elsewhere. The pages go to a ByteSink: the
// new file, or any other sink. Every failure is an AudioEncodeError; the file
// is never deleted here. Calls are serialised.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "Audio/ByteSink.h"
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
    // Writes the header pages into `sink`, which finish() syncs and releases.
    explicit OggOpusEncoder(std::unique_ptr<ByteSink> sink);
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
    // the file (also when that fails); returns the last 48 kHz samples. A
    // second call does nothing.
    std::vector<float> finish();

private:
    void start();
    std::vector<float> resample(std::span<const float> samples, double rate);
    void encode(std::span<const float> samples);
    void encodeFrame(std::span<const float> frame);
    void padFinalFrame();

    struct OpusDeleter {
        void operator()(OpusEncoder* encoder) const;
    };
    using Opus = std::unique_ptr<OpusEncoder, OpusDeleter>;
    // The converter at 32 kb/s; "no Opus converter" when libopus refuses.
    static Opus makeOpus();

    mutable std::mutex mutex_;
    Opus opus_;
    int preSkip_ = 0;
    std::int64_t length_ = 0;
    std::int64_t encoded_ = 0;  // samples that went into packets
    std::vector<float> partial_;
    std::unique_ptr<ByteSink> sink_;
    std::optional<OggOpusWriter> writer_;  // writes into sink_; both go at finish()
    std::optional<Resampler> resampler_;
    bool finished_ = false;
};

}  // namespace ruvel
