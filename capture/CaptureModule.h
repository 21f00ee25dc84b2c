#pragma once
// The recorder's backends as the program takes them: the sound server's and
// PipeWire's client libraries cost every start-up milliseconds of the
// loader's time, so the program loads this module at the first use of a
// device (app/Platform/LoadedModule.h). Each of its entry symbols holds a
// pointer to one of the functions below.

#include <memory>

#include "Record/AudioDevices.h"
#include "capture/ScreenBackend.h"

namespace ruvel::CaptureModule {

// The audio through the sound server that libpulse chooses (PULSE_SERVER or its own).
std::unique_ptr<AudioDevices> makeAudioDevices();

inline constexpr const char* moduleFile = "libruvel_capture.so";
inline constexpr const char* audioEntry = "ruvel_capture_make_audio_devices";
inline constexpr const char* screenEntry = "ruvel_capture_choose_screen_backend";
using MakeAudioDevices = decltype(makeAudioDevices);
using ChooseScreenBackend = decltype(chooseScreenBackend);

}  // namespace ruvel::CaptureModule
