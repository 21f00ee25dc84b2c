/*
 * Runs one mono float stream through libsoxr. The constructor opens the stream, and convert() and
 * drain() both feed process(), which collects output until the input is used up and the buffer no
 * longer fills. The filter's state lives in the handle, so blocks must arrive in order, with
 * drain() last.
 */
#include "Audio/Resampler.h"

#include <soxr.h>

#include <string>

#include "Audio/AudioEncodeError.h"

namespace ruvel {

namespace {

constexpr double outputRate = 48000.0;
constexpr std::size_t spareFrames = 1024;

}  // namespace

void Resampler::Deleter::operator()(soxr* handle) const { soxr_delete(handle); }

Resampler::Resampler(double inputRate) : inputRate_(inputRate) {
    if (!accepts(inputRate)) throw AudioEncodeError::encoder("no resampler");
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    handle_.reset(soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr));
    if (error || !handle_) throw AudioEncodeError::encoder("no resampler");
}

std::vector<float> Resampler::convert(std::span<const float> samples) {
    // An empty span may have a null data pointer, which soxr_process would take as the end of the
    // input.
    if (samples.empty()) return {};
    return process(samples.data(), samples.size());
}

std::vector<float> Resampler::drain() { return process(nullptr, 0); }

// Sized from the rate ratio plus spare frames, so one round nearly always
// takes the whole result; a full output buffer means there may be more.
std::vector<float> Resampler::process(const float* input, std::size_t count) {
    // From 24 kHz, 240 samples give 480 + 1024 = 1504 frames of room. When draining, the count is
    // 0 and the spare frames are the whole buffer.
    const std::size_t capacity = std::size_t(outputRate / inputRate_ * double(count)) + spareFrames;
    std::vector<float> out;
    std::size_t consumed = 0;
    while (true) {
        const std::size_t before = out.size();
        out.resize(before + capacity);
        std::size_t taken = 0;
        std::size_t produced = 0;
        const soxr_error_t error = soxr_process(handle_.get(), input ? input + consumed : nullptr, count - consumed,
                                                &taken, out.data() + before, capacity, &produced);
        // Cuts the buffer back to what was really produced, so the next round appends without a
        // gap.
        out.resize(before + produced);
        if (error) throw AudioEncodeError::encoder(std::string("resample: ") + error);
        consumed += taken;
        if (produced < capacity && consumed >= count) break;
        // A round that neither takes nor gives anything would repeat forever.
        if (taken == 0 && produced == 0) break;
    }
    return out;
}

}  // namespace ruvel
