#pragma once
// What the recorder holds of the recording in progress (Recorder/Recorder.h):
// its folder, its pipeline, the capture
// of the current stretch, the background tasks, and the serial media thread
// that carries every capture's audio into the pipeline. Jobs on that thread
// run in the order they were posted, so the chunks of successive captures and
// the pauses between them reach the pipeline in that order.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Base/Channel.h"
#include "Base/Task.h"
#include "Base/ThreadExecutor.h"
#include "Record/ActiveRecording.h"
#include "Record/AudioCapture.h"
#include "Record/AudioPipeline.h"
#include "Record/CaptureEvent.h"
#include "Record/DefaultDeviceWatcher.h"
#include "Record/ScreenRecorder.h"
#include "Recorder/Recorder.h"

namespace ruvel {

struct Recorder::Active {
    // First, so it goes last: by then the capture is stopped and its chunks are consumed.
    std::unique_ptr<ThreadExecutor> media;
    ActiveRecording recording;
    std::shared_ptr<AudioPipeline> pipeline;
    // For a video whose movie could be made.
    std::shared_ptr<ScreenRecorder> screen;
    // The capture of the current stretch; none while paused or while it is made.
    std::unique_ptr<AudioCapture> capture;
    // Captures asked for so far, and the number of the one being made for
    // the current stretch: none once it is attached or no longer wanted.
    std::uint64_t asked = 0;
    std::optional<std::uint64_t> making;
    // Device watch (with its watcher), level tick and the screen's events, cancelled by the save.
    std::vector<TaskHandle<void>> tasks;
};

// Consumes one capture's chunks into the pipeline until the capture's channel
// ends, on the media thread: the event an add that failed calls for, else none.
std::optional<CaptureEvent> consume(Channel<CapturedAudio>& chunks, AudioPipeline& pipeline, double sampleRate,
                                    int microphoneBuffers);

}  // namespace ruvel
