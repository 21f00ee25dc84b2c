#pragma once
// Carries a recording's captured audio into its Ogg Opus file: every cycle
// is mixed to mono, metered for the level display (a cycle under 10 ms with
// the stretch's samples just before it) and encoded. For a
// recording with video the same audio, as the encoder resampled it, goes
// into the movie at the encoder's own sample count, so both files hold the
// same signal and leave the same pauses out; the first cycle of each stretch
// ties the movie's clock to its host time. One pipeline per recording.
// beginStretch, add, pause and finish come from one worker at a time, in
// capture order; takeLevel may come from any thread meanwhile. add and finish
// fail with the encoder's AudioEncodeError and catch nothing; an add after
// finish fails with encoder("finished"). The movie's failures never reach the
// pipeline: the movie writer reports them itself.

#include <memory>
#include <mutex>
#include <vector>

#include "Audio/OggOpusEncoder.h"
#include "Record/AudioLevel.h"
#include "Record/CapturedAudio.h"

namespace ruvel {

class MovieWriter;

class AudioPipeline {
public:
    // `movie` only for a recording with video; the screen recorder finishes it.
    explicit AudioPipeline(std::unique_ptr<OggOpusEncoder> encoder, std::shared_ptr<MovieWriter> movie = nullptr);

    // A capture's first cycle comes next.
    void beginStretch();
    // A capture ended: the audio file simply receives nothing until the next
    // stretch, the movie takes no frame captured after its audio until then,
    // and the level holds nothing.
    void pause();
    void add(const CapturedAudio& chunk, double sampleRate, int microphoneBuffers);
    // The level to show now, 0 to 1: the highest since the last call, or the
    // last one held while no chunk came (AudioLevel::Hold).
    float takeLevel();
    // Ends and closes the audio file; the encoder's last samples go into the
    // movie, which takes no frames after them.
    void finish();

private:
    std::unique_ptr<OggOpusEncoder> encoder_;
    const std::shared_ptr<MovieWriter> movie_;
    std::mutex mutex_;  // guards the two below; never held while encoding
    // Set from beginStretch until the stretch's first cycle is encoded.
    bool stretchBegins_ = false;
    AudioLevel::Hold level_;
    // The stretch's latest mixed samples, for metering a cycle too short to
    // stand for the sound by itself; only add and beginStretch touch it.
    std::vector<float> recent_;
};

}  // namespace ruvel
