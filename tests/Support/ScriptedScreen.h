#pragma once
// A screen picker and a screen source that a test drives (Record/ScreenPicker.h,
// Record/ScreenSource.h), for the recorder's logic without a screen. The
// picker keeps each pick open until the test answers it, or until its stop,
// which answers a cancel as the real pickers do. The source's streams hand
// the test their output, to deliver samples and stops, and complete their
// start and stop as scripted. Used on the test's thread.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "Record/ScreenPicker.h"
#include "Record/ScreenSource.h"

namespace ruvel::test {

class ScriptedPicker : public ScreenPicker {
public:
    void pick(RecordingMode mode, std::stop_token stop, std::function<void(PickAnswer)> done) override;
    void deactivate(const std::optional<ContentFilter>& filter) override { deactivated.push_back(filter); }

    // Answers the oldest open pick; false when none is open.
    bool answer(PickAnswer answer);

    std::vector<RecordingMode> modes;  // of every pick shown, in order
    std::vector<std::optional<ContentFilter>> deactivated;

private:
    struct Open {
        std::function<void(PickAnswer)> done;
        std::shared_ptr<std::stop_callback<std::function<void()>>> onStop;
    };
    std::vector<std::shared_ptr<Open>> open_;
};

// One stream the scripted source made.
struct ScriptedStream {
    ContentFilter filter;
    VideoFrameSize size;
    std::shared_ptr<ScreenOutput> output;
    std::function<void(std::exception_ptr)> pendingStart;  // while the start is held
    std::function<void()> pendingStop;                     // while the stop is held
    int starts = 0;
    int stops = 0;
    bool destroyed = false;
};

class ScriptedSource : public ScreenSource {
public:
    std::unique_ptr<ScreenStream> stream(const ContentFilter& filter, VideoFrameSize size,
                                         std::shared_ptr<ScreenOutput> output) override;
    bool preflight() override { return allowed; }

    // How starts complete: with `startError` at once, unless held.
    std::function<std::exception_ptr()> startError = [] { return std::exception_ptr(); };
    bool holdStart = false;
    bool holdStop = false;
    bool allowed = false;

    std::vector<std::shared_ptr<ScriptedStream>> streams;
};

}  // namespace ruvel::test
