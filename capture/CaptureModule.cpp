/*
 * Exports pointers to two backend functions under unmangled C names, to be looked up once the
 * module is loaded.
 */
#include "capture/CaptureModule.h"

#include "capture/PulseAudioDevices.h"

namespace ruvel::CaptureModule {

std::unique_ptr<AudioDevices> makeAudioDevices() { return std::make_unique<PulseAudioDevices>(); }

}  // namespace ruvel::CaptureModule

extern "C" {
// Without this extern declaration the const pointer would have internal linkage and no exported
// symbol.
extern ruvel::CaptureModule::MakeAudioDevices* const ruvel_capture_make_audio_devices;
ruvel::CaptureModule::MakeAudioDevices* const ruvel_capture_make_audio_devices =
    &ruvel::CaptureModule::makeAudioDevices;
extern ruvel::CaptureModule::ChooseScreenBackend* const ruvel_capture_choose_screen_backend;
ruvel::CaptureModule::ChooseScreenBackend* const ruvel_capture_choose_screen_backend = &ruvel::chooseScreenBackend;
}
