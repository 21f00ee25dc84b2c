#pragma once
// Parts of the program that bring many libraries of their own (the movie
// writer's FFmpeg and codecs, the on-device speech engine's ONNX Runtime) are
// modules that the program loads at their first use, so that its start-up
// maps none of them. The program finds a module through its run path: lib/ruvel
// of the build folder, <libdir>/ruvel once installed. A loaded module stays
// loaded until the process ends. A module that cannot be loaded fails as its
// part would fail to start: the movie as one that cannot be set up (the
// recording keeps its audio), the engine with SpeechError::cannotLoad; the
// loader's own text goes to the log.

#include <memory>

#include "Record/MovieSink.h"
#include "Speech/SpeechEngine.h"
#include "Speech/SpeechModelFolder.h"

namespace ruvel {

// FfmpegMovie::makeSink from its module; a module that cannot be loaded
// throws CaptureError::status("dlopen", -1).
MovieSinkFactory loadedMovieSinks();

// The on-device engine over `folder`, its module loaded at the first
// transcription or preparation.
std::shared_ptr<const SpeechEngine> loadedSpeechEngine(SpeechModelFolder folder);

}  // namespace ruvel
