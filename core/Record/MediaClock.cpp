/*
 * Maps host times to movie times through one running stretch and the latest ended one.
 * `beginStretch` and `pause` arrive with the audio, `end` and `resume` with the frames, so the two
 * sides may interleave; comparing `paused` with `resumed` tells whose audio is arriving.
 */
#include "Record/MediaClock.h"

namespace ruvel {

namespace {

std::uint64_t atLeastZero(std::int64_t frames) { return frames < 0 ? 0 : static_cast<std::uint64_t>(frames); }

}  // namespace

void MediaClock::beginStretch(std::uint64_t hostNanos, std::int64_t frames) {
    if (paused < resumed) return;
    const Stretch began{hostNanos, nanos(atLeastZero(frames))};
    // This audio came after its capture stopped, so the stretch is stored as already ended. Audio
    // from host 1000 with a stop at 1400 covers 400 ns.
    if (stoppedAt) {
        ended = Ended{began, began.mediaNanos + (*stoppedAt > hostNanos ? *stoppedAt - hostNanos : 0)};
        return;
    }
    close(began.mediaNanos);
    stretch = began;
}

void MediaClock::pause(std::int64_t frames) {
    stoppedAt.reset();
    const std::uint64_t end = nanos(atLeastZero(frames));
    // Compares the count before this pause: a lower one means a newer capture has already resumed.
    if (paused++ < resumed) {
        // The audio just before the running capture's ended: its stretch goes on from there.
        if (paused == resumed) {
            audioEnded = end;
            if (stretch) stretch->mediaNanos = end;
        }
        return;
    }
    audioEnded = end;
    close(end);
}

void MediaClock::end(std::uint64_t hostNanos) {
    stoppedAt = hostNanos;
    if (!stretch) return;
    close(stretch->mediaNanos + (hostNanos > stretch->hostNanos ? hostNanos - stretch->hostNanos : 0));
}

void MediaClock::resume(std::uint64_t hostNanos) {
    ++resumed;
    stoppedAt.reset();
    if (stretch || !ended) return;
    // With the earlier audio still due, this position is provisional; `pause` corrects it once
    // that audio ends.
    stretch = Stretch{hostNanos, paused == resumed && audioEnded ? *audioEnded : ended->endNanos};
}

void MediaClock::close(std::uint64_t endNanos) {
    if (!stretch) return;
    ended = Ended{*stretch, endNanos};
    stretch.reset();
}

std::optional<std::uint64_t> MediaClock::mediaNanos(std::uint64_t hostNanos) const {
    if (stretch && hostNanos >= stretch->hostNanos) return stretch->mediaNanos + (hostNanos - stretch->hostNanos);
    // Times before the running stretch fall through to the ended one, whose end is exclusive.
    if (!ended || hostNanos < ended->stretch.hostNanos) return std::nullopt;
    const std::uint64_t media = ended->stretch.mediaNanos + (hostNanos - ended->stretch.hostNanos);
    if (media >= ended->endNanos) return std::nullopt;
    return media;
}

std::uint64_t MediaClock::nanos(std::uint64_t frames) const {
    constexpr std::uint64_t second = 1'000'000'000;
    // At 48000, 72000 frames give one second plus 24000 × 10^9 / 48000, so 1500000000.
    const auto rate = static_cast<std::uint64_t>(sampleRate);
    // Whole seconds and the remainder apart: the remainder is below the rate,
    // so its product with 10^9 fits for any rate an int can hold.
    return frames / rate * second + frames % rate * second / rate;
}

}  // namespace ruvel
