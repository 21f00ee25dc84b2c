#pragma once
// How far long work has come, and whether the user wants it to stop. Passes
// report PassProgress through a ProgressReporter and poll a StopRequest
// between recordings; the coordinator folds the steps into JobProgress.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Base/EnumTable.h"
#include "Base/JobKind.h"

namespace ruvel {

enum class JobPhase { downloading, transcribing, cleaningUp, summarising, namingFolders };

inline constexpr EnumTable jobPhaseTable{std::array{
    std::pair{JobPhase::downloading, std::string_view("downloading")},
    std::pair{JobPhase::transcribing, std::string_view("transcribing")},
    std::pair{JobPhase::cleaningUp, std::string_view("cleaningUp")},
    std::pair{JobPhase::summarising, std::string_view("summarising")},
    std::pair{JobPhase::namingFolders, std::string_view("namingFolders")},
}};

struct PassProgress {
    struct Part {
        int done = 0;
        int total = 0;
        bool operator==(const Part&) const = default;
    };

    JobPhase phase = JobPhase::downloading;
    std::optional<std::string> recordingID;
    int done = 0;
    int total = 0;
    std::optional<Part> part;

    bool operator==(const PassProgress&) const = default;
};

// Hands each step to its sink at once, on the caller's thread. The sink must
// be safe to call from any thread.
class ProgressReporter {
public:
    using Sink = std::function<void(const PassProgress&)>;

    explicit ProgressReporter(Sink sink) : sink_(std::move(sink)) {}
    static ProgressReporter none() {
        return ProgressReporter([](const PassProgress&) {});
    }

    void operator()(const PassProgress& progress) const { sink_(progress); }

private:
    Sink sink_;
};

// Answers, each time it is asked, whether a stop after the recording in hand
// is wanted. The check must be safe to call from any thread.
class StopRequest {
public:
    using Check = std::function<bool()>;

    explicit StopRequest(Check check) : check_(std::move(check)) {}
    static StopRequest none() {
        return StopRequest([] { return false; });
    }

    bool isRequested() const { return check_(); }

private:
    Check check_;
};

struct JobProgress {
    JobKind kind = JobKind::sync;
    std::optional<PassProgress> step;
    bool stopping = false;

    std::optional<JobPhase> phase() const;
    std::optional<std::string> recordingID() const;

    // The recording the old progress was on and the new one has left.
    static std::optional<std::string> finishedRecording(const std::optional<JobProgress>& from,
                                                        const std::optional<JobProgress>& to);

    bool operator==(const JobProgress&) const = default;
};

}  // namespace ruvel
