#pragma once
// Streams mono float samples from one rate to 48 kHz (libsoxr). Keeps the
// filter's state between calls; `drain` returns what it still holds. Fails
// with AudioEncodeError ("no resampler", "resample: <reason>"). Input rates
// outside 1 Hz to 1 MHz are refused before libsoxr sees them: beyond them
// the output buffer or the filter's design grows without bound.

#include <memory>
#include <span>
#include <vector>

struct soxr;

namespace ruvel {

class Resampler {
public:
    static constexpr double minInputRate = 1.0;
    static constexpr double maxInputRate = 1e6;
    // Whether a resampler can be made for the rate (NaN is not).
    static bool accepts(double inputRate) { return inputRate >= minInputRate && inputRate <= maxInputRate; }

    explicit Resampler(double inputRate);

    double inputRate() const { return inputRate_; }
    std::vector<float> convert(std::span<const float> samples);
    // Ends the input; the resampler is of no further use.
    std::vector<float> drain();

private:
    std::vector<float> process(const float* input, std::size_t count);

    struct Deleter {
        void operator()(soxr* handle) const;
    };
    double inputRate_;
    std::unique_ptr<soxr, Deleter> handle_;
};

}  // namespace ruvel
