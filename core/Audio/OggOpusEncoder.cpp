#include "Audio/OggOpusEncoder.h"

#include <opus.h>

#include <string>
#include <utility>

#include "Audio/AudioCutError.h"
#include "Audio/AudioEncodeError.h"
#include "Audio/AudioFile.h"
#include "Base/FileSystemError.h"
#include "Base/ScopeExit.h"
#include "Base/SystemRandom.h"

namespace ruvel {

namespace {

// Large enough for any packet libopus makes of one 20 ms frame.
constexpr int maxPacketBytes = 4000;

// Why a write failed, for the "write: ..." and "finish: ..." texts.
std::string reason(const Error& error) {
    if (const auto* fs = dynamic_cast<const FileSystemError*>(&error)) return systemMessage(fs->code());
    return error.description();
}

// Uniform in 1 ... 4,294,967,295: 0 is never a serial number here.
std::uint32_t randomSerial() {
    std::uint32_t value = UINT32_MAX;
    try {
        while (value == UINT32_MAX) fillRandom(&value, sizeof value);
    } catch (const FileSystemError& error) {
        throw AudioEncodeError::encoder("no serial number: " + systemMessage(error.code()));
    }
    return value + 1;
}

int lookahead(OpusEncoder* encoder) {
    opus_int32 samples = 0;
    if (opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&samples)) != OPUS_OK) {
        throw AudioEncodeError::encoder("no Opus converter");
    }
    return int(samples);
}

std::unique_ptr<ByteSink> createFile(const std::filesystem::path& path) {
    try {
        return std::make_unique<AudioFile>(AudioFile::create(path, 0644));
    } catch (const FileSystemError& e) {
        throw AudioEncodeError::file("open: errno " + std::to_string(e.code()), e.clone());
    }
}

}  // namespace

void OggOpusEncoder::OpusDeleter::operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }

OggOpusEncoder::Opus OggOpusEncoder::makeOpus() {
    int error = OPUS_OK;
    Opus encoder(opus_encoder_create(48000, 1, OPUS_APPLICATION_AUDIO, &error));
    if (!encoder || error != OPUS_OK) throw AudioEncodeError::encoder("no Opus converter");
    if (opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(bitRate)) != OPUS_OK) {
        throw AudioEncodeError::encoder("no Opus converter");
    }
    return encoder;
}

OggOpusEncoder::OggOpusEncoder(const std::filesystem::path& path)
    : opus_(makeOpus()), preSkip_(lookahead(opus_.get())), sink_(createFile(path)) {
    start();
}

OggOpusEncoder::OggOpusEncoder(std::unique_ptr<ByteSink> sink)
    : opus_(makeOpus()), preSkip_(lookahead(opus_.get())), sink_(std::move(sink)) {
    start();
}

void OggOpusEncoder::start() {
    const std::uint32_t serial = randomSerial();
    try {
        writer_.emplace(*sink_, preSkip_, serial);
    } catch (const Error& e) {
        throw AudioEncodeError::file("write: " + reason(e), e.clone());
    }
    partial_.reserve(frameSamples);
}

OggOpusEncoder::~OggOpusEncoder() = default;

std::int64_t OggOpusEncoder::length() const {
    std::lock_guard lock(mutex_);
    return length_;
}

std::vector<float> OggOpusEncoder::append(std::span<const float> samples, double rate) {
    std::lock_guard lock(mutex_);
    if (finished_) throw AudioEncodeError::encoder("finished");
    std::vector<float> resampled = resample(samples, rate);
    encode(resampled);
    length_ += std::int64_t(resampled.size());
    return resampled;
}

std::vector<float> OggOpusEncoder::finish() {
    std::lock_guard lock(mutex_);
    if (finished_) return {};
    finished_ = true;
    ScopeExit close([&] {
        writer_.reset();
        sink_.reset();
    });

    std::vector<float> tail;
    if (auto old = std::exchange(resampler_, std::nullopt)) tail = old->drain();
    encode(tail);
    length_ += std::int64_t(tail.size());
    padFinalFrame();
    try {
        writer_->finish(length_);
        sink_->sync();
    } catch (const Error& e) {
        throw AudioEncodeError::file("finish: " + reason(e), e.clone());
    }
    return tail;
}

// A change of rate never mixes rates in one filter: the old one is drained
// to its end first and its tail comes out ahead of the new samples. A rate
// that cannot be resampled is refused before the old filter is touched.
std::vector<float> OggOpusEncoder::resample(std::span<const float> samples, double rate) {
    if (rate != sampleRate && !Resampler::accepts(rate)) throw AudioEncodeError::encoder("no resampler");
    std::vector<float> out;
    if (resampler_ && resampler_->inputRate() != rate) {
        auto old = std::exchange(resampler_, std::nullopt);
        out = old->drain();
    }
    if (rate == sampleRate) {
        out.insert(out.end(), samples.begin(), samples.end());
        return out;
    }
    if (!resampler_) resampler_.emplace(rate);
    std::vector<float> converted = resampler_->convert(samples);
    out.insert(out.end(), converted.begin(), converted.end());
    return out;
}

void OggOpusEncoder::encode(std::span<const float> samples) {
    std::size_t position = 0;
    if (!partial_.empty()) {
        const std::size_t take = std::min(frameSamples - partial_.size(), samples.size());
        partial_.insert(partial_.end(), samples.begin(), samples.begin() + std::ptrdiff_t(take));
        position = take;
        if (partial_.size() < std::size_t(frameSamples)) return;
        // The frame is spent even when its packet fails: kept, it would go
        // into the stream a second time with the next call.
        ScopeExit spent([&] { partial_.clear(); });
        encodeFrame(partial_);
    }
    for (; samples.size() - position >= std::size_t(frameSamples); position += frameSamples) {
        encodeFrame(samples.subspan(position, frameSamples));
    }
    partial_.insert(partial_.end(), samples.begin() + std::ptrdiff_t(position), samples.end());
}

void OggOpusEncoder::encodeFrame(std::span<const float> frame) {
    unsigned char packet[maxPacketBytes];
    const opus_int32 size = opus_encode_float(opus_.get(), frame.data(), frameSamples, packet, maxPacketBytes);
    if (size < 0) throw AudioEncodeError::encoder(std::string("encode: ") + opus_strerror(size));
    encoded_ += frameSamples;
    try {
        writer_->append(std::span(packet, std::size_t(size)), frameSamples);
    } catch (const AudioCutError& e) {
        throw AudioEncodeError::encoder(e.description());
    } catch (const Error& e) {
        throw AudioEncodeError::file("write: " + reason(e), e.clone());
    }
}

// The decoder drops the pre-skip from the front, so the packets must reach
// past length + pre-skip or the end of the recording would be cut away.
void OggOpusEncoder::padFinalFrame() {
    if (length_ == 0) return;
    const std::int64_t fed = encoded_ + std::int64_t(partial_.size());
    const std::int64_t target = length_ + preSkip_;
    if (fed < target) encode(std::vector<float>(std::size_t(target - fed), 0.0f));
    if (!partial_.empty()) encode(std::vector<float>(frameSamples - partial_.size(), 0.0f));
}

}  // namespace ruvel
