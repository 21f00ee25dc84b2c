#pragma once
// A running capture of the microphone together with the computer's sound,
// one per stretch of a recording. Its cycles go into `chunks`, which buffers
// without bound so that a consumer that lags loses nothing; the channel is
// shared, so the consumer may drain it after the capture is gone. stop() is
// synchronous and never fails: when it returns, every cycle read is in the
// channel and the channel is finished. There is no restart: the next stretch
// takes a new capture.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

#include "Base/Channel.h"
#include "Record/CapturedAudio.h"

namespace ruvel {

namespace CaptureDevice {
// The name the capture's streams carry on the sound server.
inline constexpr std::string_view name = "Ruvel recording";
}  // namespace CaptureDevice

class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    const std::shared_ptr<Channel<CapturedAudio>>& chunks() const { return chunks_; }
    // The rate of every buffer, in hertz.
    double sampleRate() const { return sampleRate_; }
    // How many of each cycle's buffers come from the microphone; the rest are the computer's sound.
    int microphoneBuffers() const { return microphoneBuffers_; }
    // The host time its sound begins at: when its making began, which may
    // be long before the capture is there.
    std::uint64_t startedAt() const { return startedAt_; }

    virtual void stop() noexcept = 0;

protected:
    AudioCapture(double sampleRate, int microphoneBuffers, std::uint64_t startedAt)
        : chunks_(std::make_shared<Channel<CapturedAudio>>(std::numeric_limits<std::size_t>::max())),
          sampleRate_(sampleRate),
          microphoneBuffers_(microphoneBuffers),
          startedAt_(startedAt) {}

private:
    std::shared_ptr<Channel<CapturedAudio>> chunks_;
    double sampleRate_;
    int microphoneBuffers_;
    std::uint64_t startedAt_;
};

}  // namespace ruvel
