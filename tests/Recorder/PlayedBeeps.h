#pragma once
// Beeps played into a sink of a sound server, each at a host time the test
// knows: a stream of our own writes them in 10-ms chunks as the sink takes
// them, and after each chunk the server's latency tells when its last
// sample plays. Beeps of 60 ms every half second, their pitch going round
// four of the train's, so that each tells which it is; the beeps are found
// again in a recording by their pitches and onsets.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Record/HostTime.h"
#include "capture/PulseClient.h"
#include "Support/BeepOnsets.h"

namespace ruvel::test {

inline constexpr int beepRate = 48'000;
inline constexpr double beepPeriod = 0.5;
inline constexpr double beepLength = 0.06;
using BeepPitches = std::vector<double>;

class PlayedBeeps {
public:
    // Plays `seconds` of beeps of `pitches` at `amplitude` into `sink` of
    // `server`, the first `offset` seconds after the stream's start; throws
    // std::runtime_error when the server refuses the stream.
    PlayedBeeps(const std::string& server, const std::string& sink, BeepPitches pitches, float amplitude,
                double seconds, double offset)
        : pitches_(std::move(pitches)), offset_(offset), client_(server) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        {
            PulseClient::Lock lock(client_);
            try {
                client_.connected(deadline);
            } catch (const std::exception& error) {
                throw std::runtime_error(std::string("the beeps cannot play: ") + error.what());
            }
            const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, beepRate, 1};
            stream_ = pa_stream_new(client_.context(), "beeps", &spec, nullptr);
            if (!stream_) throw std::runtime_error("the beeps cannot play: no stream");
            const auto wake = [](pa_stream*, void* client) { static_cast<PulseClient*>(client)->wake(); };
            pa_stream_set_state_callback(stream_, wake, &client_);
            pa_stream_set_write_callback(stream_, [](pa_stream*, std::size_t, void* client) {
                static_cast<PulseClient*>(client)->wake();
            }, &client_);
            // Half a second ahead of the sink: a busy machine that holds the
            // writer back for less does not let it run dry.
            const auto bytes = std::uint32_t(ahead * beepRate * sizeof(float));
            const pa_buffer_attr attributes{std::uint32_t(-1), bytes, std::uint32_t(-1), std::uint32_t(-1),
                                            std::uint32_t(-1)};
            const bool ready =
                pa_stream_connect_playback(stream_, sink.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
                                           nullptr) == 0 &&
                client_.waitUntil(deadline, [&] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; }) &&
                pa_stream_get_state(stream_) == PA_STREAM_READY;
            if (!ready) {
                release();
                throw std::runtime_error("the beeps cannot play into " + sink);
            }
        }
        samples_ = beepTrain(beepRate, seconds, beepPeriod, beepLength, pitches_, amplitude, offset);
        player_ = std::thread([this] { play(); });
    }
    ~PlayedBeeps() {
        {
            PulseClient::Lock lock(client_);
            stop_ = true;
            client_.wake();
        }
        player_.join();
        PulseClient::Lock lock(client_);
        release();
    }
    PlayedBeeps(const PlayedBeeps&) = delete;
    PlayedBeeps& operator=(const PlayedBeeps&) = delete;

    // Each beep played from `from` to `until` (host times), at its host
    // time: by the median of what the latency told after each chunk of it,
    // since on a busy machine the sink may run dry and play the rest later.
    std::vector<std::pair<std::int64_t, std::size_t>> played(std::int64_t from, std::int64_t until) const {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<std::int64_t, std::size_t>> beeps;
        for (std::size_t beep = 0;; ++beep) {
            const std::size_t first = firstSample(beep);
            const std::size_t last = first + std::size_t(beepLength * beepRate);
            if (last > written_) break;  // not all written yet
            std::vector<std::int64_t> told;
            for (const Told& chunk : told_) {
                if (chunk.written > first && chunk.written <= last) told.push_back(chunk.startedAt);
            }
            if (told.empty()) continue;  // written while the stream told nothing
            if (beep >= leftOut_.first && beep < leftOut_.second) continue;
            std::nth_element(told.begin(), told.begin() + std::ptrdiff_t(told.size() / 2), told.end());
            const std::int64_t at = told[told.size() / 2] + nanos(first);
            if (at >= from && at < until) beeps.emplace_back(at, beep % pitches_.size());
        }
        return beeps;
    }
    // Whether the train plays steadily: what the latency told over the last
    // `settled` seconds of writing agrees on where it started. A stream's
    // start, on a busy machine, may run dry and fill again, and what it tells
    // then moves by tens of milliseconds a chunk, so a beep played then
    // would be placed where it was not heard.
    bool steady() const {
        constexpr double settled = 0.5;
        constexpr std::int64_t agreed = 5'000'000;
        std::lock_guard lock(mutex_);
        // What was written to fill the stream at its start tells nothing of playing.
        if (told_.empty() || told_.back().written < std::size_t((ahead + settled) * beepRate)) return false;
        const std::size_t since = told_.back().written - std::size_t(settled * beepRate);
        std::int64_t low = told_.back().startedAt;
        std::int64_t high = low;
        for (auto chunk = told_.rbegin(); chunk != told_.rend() && chunk->written >= since; ++chunk) {
            low = std::min(low, chunk->startedAt);
            high = std::max(high, chunk->startedAt);
        }
        return high - low <= agreed;
    }

    // A stretch without beeps, from the end of one to the start of the next (host times).
    struct Quiet {
        std::int64_t from;
        std::int64_t until;
    };
    // Leaves out the beeps not yet begun to be written that start within
    // `seconds`, once: the train is quiet from the beep before them. Where
    // the quiet lies by the latency told last; none before the first beep
    // was told, or when the train has no beep left.
    std::optional<Quiet> leaveOut(double seconds) {
        std::lock_guard lock(mutex_);
        if (told_.empty()) return std::nullopt;
        std::size_t beep = 0;
        while (firstSample(beep) < written_) ++beep;
        const std::size_t after = beep + std::size_t(std::ceil(seconds / beepPeriod));
        if (beep == 0 || firstSample(beep) >= samples_.size()) return std::nullopt;
        const auto end = std::min(firstSample(after), samples_.size());
        std::fill(samples_.begin() + std::ptrdiff_t(firstSample(beep)), samples_.begin() + std::ptrdiff_t(end), 0.0f);
        leftOut_ = {beep, after};
        const std::int64_t startedAt = told_.back().startedAt;
        return Quiet{startedAt + nanos(firstSample(beep - 1) + std::size_t(beepLength * beepRate)),
                     startedAt + nanos(firstSample(after))};
    }

private:
    static constexpr double ahead = 0.5;  // seconds

    std::size_t firstSample(std::size_t beep) const {
        return std::size_t((offset_ + double(beep) * beepPeriod) * beepRate);
    }
    static std::int64_t nanos(std::size_t samples) { return std::int64_t(samples) * 1'000'000'000 / beepRate; }

    // Under the lock.
    void release() {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(std::exchange(stream_, nullptr));
    }

    void play() {
        constexpr std::size_t chunk = beepRate / 100;
        std::vector<float> writing(chunk);
        for (std::size_t written = 0; written < samples_.size();) {
            const std::size_t count = std::min(chunk, samples_.size() - written);
            {
                // What leaveOut() has not yet silenced goes as it was.
                std::lock_guard lock(mutex_);
                std::copy_n(samples_.begin() + std::ptrdiff_t(written), count, writing.begin());
            }
            PulseClient::Lock lock(client_);
            const std::size_t bytes = count * sizeof(float);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            const bool writable = client_.waitUntil(deadline, [&] {
                return stop_ || pa_stream_get_state(stream_) != PA_STREAM_READY ||
                       pa_stream_writable_size(stream_) >= bytes;
            });
            if (!writable || stop_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
            if (pa_stream_write(stream_, writing.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            written += count;
            try {
                client_.complete(pa_stream_update_timing_info(stream_, nullptr, nullptr),
                                 "pa_stream_update_timing_info", deadline);
            } catch (const std::exception&) {
                return;
            }
            // Told afresh, not interpolated: libpulse's smoothed estimate
            // between its own updates lags a change of the sink's latency by
            // tens of milliseconds. The sample at the server's read index
            // plays after the sink's latency, the last one written after
            // what is queued before it.
            const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
            std::lock_guard hold(mutex_);
            written_ = written;
            if (!timing || !timing->playing || timing->read_index_corrupt || timing->write_index_corrupt) continue;
            const auto queued = std::size_t(std::max<std::int64_t>(timing->write_index - timing->read_index, 0));
            const std::int64_t last = hostNanos() - std::int64_t(pa_timeval_age(&timing->timestamp)) * 1000 +
                                      std::int64_t(timing->sink_usec) * 1000 + nanos(queued / sizeof(float));
            told_.push_back({written, last - nanos(written)});
        }
    }

    // After `written` samples, where the train's first sample played by the latency told then.
    struct Told {
        std::size_t written;
        std::int64_t startedAt;
    };
    BeepPitches pitches_;
    double offset_;
    std::vector<float> samples_;
    PulseClient client_;
    pa_stream* stream_ = nullptr;  // under the client's lock
    mutable std::mutex mutex_;
    std::vector<Told> told_;
    std::size_t written_ = 0;
    // The beeps left out, from the first to before the second.
    std::pair<std::size_t, std::size_t> leftOut_{std::numeric_limits<std::size_t>::max(),
                                                 std::numeric_limits<std::size_t>::max()};
    bool stop_ = false;  // under the client's lock
    std::thread player_;
};

// The onsets of the beeps of `pitches` in mono 48-kHz `samples`, to a
// millisecond or two, at seconds from the first sample; beeps of other
// pitches at least 400 Hz away pass unseen.
inline std::vector<Beep> beepsIn(std::span<const float> samples, const BeepPitches& pitches, float amplitude) {
    // A tone through the whole window, Hann-weighed, has (amplitude / 4)²;
    // through its last quarter, about a sixteenth of that.
    return beepsIn(samples, pitches, {beepRate, 480, double(amplitude) * amplitude / 16 / 16, beepPeriod / 4});
}

}  // namespace ruvel::test
