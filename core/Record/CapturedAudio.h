#pragma once
// One input cycle of an audio capture: when its first microphone sample was
// recorded, and its buffers, the microphone's first and then the computer's
// sound. `mixed` turns a cycle into the mono signal a recording keeps.

#include <cstdint>
#include <vector>

namespace ruvel {

struct CapturedAudio {
    struct Buffer {
        int channels = 0;            // as the device reports them
        std::vector<float> samples;  // channels interleaved as delivered

        bool operator==(const Buffer&) const = default;
    };

    // CLOCK_MONOTONIC nanoseconds: the clock the screen's frames are stamped on.
    std::uint64_t hostTime = 0;
    std::vector<Buffer> buffers;

    // The first `microphoneBuffers` buffers (none for a negative count, all
    // for a count past the end) averaged into one signal, the rest into
    // another, and the two added, limited to -1...1. Averaging divides by the
    // channel count of the whole group, so a shorter buffer adds silence to
    // the frames it lacks; samples past a buffer's last whole frame are
    // ignored. A sample that is not a number mixes to 0.
    std::vector<float> mixed(int microphoneBuffers) const;

    bool operator==(const CapturedAudio&) const = default;
};

}  // namespace ruvel
