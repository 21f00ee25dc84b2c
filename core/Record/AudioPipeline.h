#pragma once
// Carries a recording's captured audio into its Ogg Opus file: every cycle
// is mixed to mono, metered for the level display and encoded. One pipeline
// per recording. beginStretch, add, pause and finish come from one worker at
// a time, in capture order; takeLevel may come from any thread meanwhile.
// add and finish fail with the encoder's AudioEncodeError and catch nothing;
// an add after finish fails with encoder("finished").

#include <memory>
#include <mutex>

#include "Audio/OggOpusEncoder.h"
#include "Record/CapturedAudio.h"

namespace ruvel {

class AudioPipeline {
public:
    explicit AudioPipeline(std::unique_ptr<OggOpusEncoder> encoder);

    // A capture's first cycle comes next.
    void beginStretch();
    // A capture ended: the audio file simply receives nothing until the next stretch.
    void pause() {}
    void add(const CapturedAudio& chunk, double sampleRate, int microphoneBuffers);
    // The highest level since the last call, 0 to 1; the next call starts from 0.
    float takeLevel();
    // Ends and closes the audio file.
    void finish();

private:
    std::unique_ptr<OggOpusEncoder> encoder_;
    std::mutex mutex_;  // guards the two below; never held while encoding
    // Set from beginStretch until the stretch's first cycle is encoded.
    bool stretchBegins_ = false;
    float level_ = 0;
};

}  // namespace ruvel
