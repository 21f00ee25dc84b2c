#pragma once
// Finds beeps again in a recording: short tones of a few known pitches, each
// after a quiet while, told apart by their pitch and placed by their onset.
// A Hann-weighed window slides over the sound a millisecond at a time; the
// beep begins where the loudest of the pitches first passes a threshold
// after the window was quiet long enough.

#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "Support/Goertzel.h"

namespace ruvel::test {

struct Beep {
    double at;  // seconds from the first sample
    std::size_t pitch;  // its index among the pitches looked for
};

struct BeepSearch {
    double rate;           // samples a second
    std::size_t window;    // samples weighed at a time; the onset is placed at its middle
    double loud;           // the power of a pitch (tonePower of the weighed window) that a beep reaches
    double quietBefore;    // seconds of quiet that come before a beep
};

// A train of beeps of `length` seconds every `period`, the first `offset`
// seconds in, over `seconds` at `rate`, their pitch going round `pitches`;
// the beeps due in [quietFrom, quietFrom + quietFor) are left out.
inline std::vector<float> beepTrain(double rate, double seconds, double period, double length,
                                    std::span<const double> pitches, float amplitude, double offset = 0,
                                    double quietFrom = 0, double quietFor = 0) {
    std::vector<float> samples(std::size_t(seconds * rate), 0.0f);
    for (std::size_t beep = 0; offset + double(beep) * period < seconds; ++beep) {
        const double due = offset + double(beep) * period;
        if (due >= quietFrom && due < quietFrom + quietFor) continue;
        const auto from = std::size_t(due * rate);
        const double pitch = pitches[beep % pitches.size()];
        for (std::size_t i = 0; i < std::size_t(length * rate) && from + i < samples.size(); ++i) {
            samples[from + i] = amplitude * float(std::sin(2 * std::numbers::pi * pitch * double(i) / rate));
        }
    }
    return samples;
}

// The onsets of the beeps of `pitches` in mono `samples`, within a few
// milliseconds; tones of other pitches far enough from these pass unseen.
inline std::vector<Beep> beepsIn(std::span<const float> samples, std::span<const double> pitches,
                                 const BeepSearch& search) {
    const auto hop = std::size_t(search.rate / 1000);
    std::vector<float> weighed(search.window);
    std::vector<Beep> found;
    double quietSince = -1;
    for (std::size_t from = 0; from + search.window <= samples.size(); from += hop) {
        for (std::size_t i = 0; i < search.window; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(search.window));
            weighed[i] = float(hann) * samples[from + i];
        }
        std::size_t loudest = 0;
        double power = 0;
        for (std::size_t pitch = 0; pitch < pitches.size(); ++pitch) {
            const double p = tonePower(weighed, pitches[pitch], search.rate);
            if (p > power) {
                power = p;
                loudest = pitch;
            }
        }
        const double at = double(from + search.window / 2) / search.rate;
        if (power < search.loud) {
            if (quietSince < 0) quietSince = at;
            continue;
        }
        if (quietSince >= 0 && at - quietSince > search.quietBefore) found.push_back({at, loudest});
        quietSince = -1;
    }
    return found;
}

}  // namespace ruvel::test
