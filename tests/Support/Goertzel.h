#pragma once
// The power of one frequency in a signal (the Goertzel filter), to tell which
// tones a recording carries.

#include <cmath>
#include <numbers>
#include <span>
#include <string>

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

// Where a tone played all through a recording is in it, by half seconds:
// within 20 dB of the tone at `reference`, one that is there all through
// (the microphone's), in each window from the first that has it, the last
// window (which may be partial) left out. Without it a window holds its
// frequency some 90 dB below the reference; a tenth of a second of it lifts
// the window to within 10 dB.
struct ToneWindows {
    double first = -1;   // seconds; -1 when no window has it
    int after = 0;       // windows from the first on
    std::string missing;  // the starts, in seconds, of those without it
};

inline ToneWindows toneWindows(std::span<const float> samples, double frequency, double reference, double rate) {
    ToneWindows found;
    const auto window = std::size_t(rate / 2);
    for (std::size_t from = 0; from + 2 * window <= samples.size(); from += window) {
        const bool there = decibelsAbove(samples.subspan(from, window), frequency, reference, rate) > -20;
        if (found.first < 0 && !there) continue;
        if (found.first < 0) found.first = double(from) / rate;
        ++found.after;
        if (!there) found.missing += " " + std::to_string(double(from) / rate);
    }
    return found;
}

}  // namespace ruvel::test
