#pragma once
// Parts of the program that bring many libraries of their own (the
// recorder's backends with the sound server's and PipeWire's clients, the
// movie writer's FFmpeg and codecs, the on-device speech engine's ONNX
// Runtime, the media player's QtMultimedia) are modules that the program
// loads at their first use, so that its start-up maps none of them. The
// program finds a module through its run path: lib/ruvel of the build folder,
// <libdir>/ruvel once installed. A module takes the core from the program,
// which exports its symbols. A loaded module stays loaded until the process
// ends. A module that cannot be loaded (absent, not a library, without its
// entry, or missing a symbol of the program) fails as its part would fail to
// start: the devices as a sound server and a screen that cannot be reached
// (no capture starts, and the recorder says it could not start; the
// microphone's permission is not determined; no screen can be picked or
// recorded, and its preflight says no), the movie as one that cannot be set
// up (the recording keeps its audio, and the user is told that the video
// could not be written), the engine with SpeechError::cannotLoad (the speech
// model could not be loaded), the player as one whose file cannot be played
// (the page still opens, without playback); the loader's own text goes to the
// log. It is tried again at the next use.

#include <memory>

#include "Base/Environment.h"
#include "Record/AudioDevices.h"
#include "Record/MovieSink.h"
#include "Shell/MediaEngine.h"
#include "Speech/SpeechEngine.h"
#include "Speech/SpeechModelFolder.h"
#include "capture/ScreenBackend.h"

namespace ruvel {

// A module's file and the symbol in it that holds a pointer to its entry function.
struct ModuleEntry {
    const char* file;
    const char* symbol;
};

// The recorder's audio devices (CaptureModule::makeAudioDevices) and screen
// (chooseScreenBackend), both in the capture module; the movie writer
// (FfmpegMovie::makeSink), the on-device speech engine and the media player
// (QtMediaEngine::makeEngine).
extern const ModuleEntry audioDevicesModule;
extern const ModuleEntry screenBackendModule;
extern const ModuleEntry movieModule;
extern const ModuleEntry speechModule;
extern const ModuleEntry playerModule;

// The audio devices of `module`, loaded at the first call. A capture made
// while the module cannot be loaded throws CaptureError::status("dlopen", -1),
// a watcher reports one change, and no leftovers are removed.
std::shared_ptr<AudioDevices> loadedAudioDevices(ModuleEntry module);

// The screen backend that `module` chooses for `environment` with `chooser`,
// loaded and chosen at the first call of its picker or its source, which
// share it. While the module cannot be loaded, a pick fails with
// ScreenCaptureError::failed, a stream cannot be made (ScreenCaptureError::failed)
// and the preflight says no.
ScreenBackend loadedScreenBackend(ModuleEntry module, Environment environment, std::shared_ptr<ScreenChooser> chooser);

// FfmpegMovie::makeSink from `module`; a module that cannot be loaded throws
// CaptureError::status("dlopen", -1).
MovieSinkFactory loadedMovieSinks(ModuleEntry module);

// The on-device engine over `folder`, its `module` loaded at the first
// transcription or preparation.
std::shared_ptr<const SpeechEngine> loadedSpeechEngine(ModuleEntry module, SpeechModelFolder folder);

// The media engine of `module`, loaded at the first load of an item, which is
// also when the engine of the module makes its player. Until then the
// listener, the speed and the receiver of the pictures are kept for it, and
// the other calls do nothing, as they do on an engine without an item. A load
// while the module cannot be loaded tells no length and the failed status, on
// a later turn. Made and used on the GUI thread.
std::unique_ptr<MediaEngine> loadedMediaEngine(ModuleEntry module);

// Chooses QtMultimedia's FFmpeg backend for the player's module unless the
// environment names one: Debian's default, GStreamer, fails on Ogg Opus and
// MP3. Called before the QApplication exists, while the process has one thread.
void preferFfmpegMediaBackend();

}  // namespace ruvel
