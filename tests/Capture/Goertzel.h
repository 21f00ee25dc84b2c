#pragma once
// The power of one frequency in a signal (the Goertzel filter), to tell which
// tones a recording carries.

#include <cmath>
#include <numbers>
#include <span>

namespace ruvel::test {

inline double tonePower(std::span<const float> samples, double frequency, double rate) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double previous = 0;
    double beforePrevious = 0;
    for (const float sample : samples) {
        const double current = double(sample) + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return (previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious) /
           double(samples.size() * samples.size());
}

// How far the tone at `frequency` stands above the one at `reference`, in dB.
inline double decibelsAbove(std::span<const float> samples, double frequency, double reference, double rate) {
    return 10 * std::log10(tonePower(samples, frequency, rate) / tonePower(samples, reference, rate));
}

}  // namespace ruvel::test
