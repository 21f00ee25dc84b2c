#pragma once
// The orderly quit of the program, whatever asks for it (the Quit command, a
// signal, the session's end). A quit with nothing to finish is answered at
// once; otherwise the running job is cancelled, a recording (or a start
// under way) is stopped and saved, and the answer comes when the
// coordinator has ended its job or 5 s after that, whichever is first. The
// recorder stop is awaited without a limit: the recorder bounds its own
// stop. A quit once begun always ends in the answer; a request during it is
// answered later and starts nothing. Used on the executor's thread; the
// recorder, the coordinator and the executor outlive the controller.

#include <functional>
#include <memory>

#include "Base/Executor.h"
#include "Base/Task.h"
#include "Base/Workers.h"
#include "Shell/Coordinator.h"
#include "Shell/MeetingRecorder.h"

namespace ruvel {

class QuitController {
public:
    enum class Reply { now, later };

    // How long the coordinator may take to end its job once the recording is saved.
    static constexpr std::chrono::seconds jobDeadline{5};

    // `reply` answers a deferred quit, once.
    QuitController(Executor& executor, std::function<void()> reply);
    QuitController(const QuitController&) = delete;
    QuitController& operator=(const QuitController&) = delete;

    // `coordinator` none: the settings could not be read. `jobRunning`: the
    // model's running job.
    Reply request(MeetingRecorder& recorder, Coordinator* coordinator, bool jobRunning);

    bool terminating() const { return terminating_; }
    bool replied() const { return replied_; }
    // The coordinator has ended its job: the process may end in order. Until
    // then its destruction would wait for the job.
    bool jobEnded() const { return jobEnded_; }

private:
    Task<void> quitting(MeetingRecorder& recorder, Coordinator& coordinator, bool stopRecording);
    Task<void> waitForJob(Coordinator& coordinator);
    Task<void> waitForDeadline();
    void answer();

    Executor& executor_;
    std::function<void()> reply_;
    bool terminating_ = false;
    bool replied_ = false;
    bool jobEnded_ = false;
    // Tasks end with the controller.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    Workers workers_;
};

}  // namespace ruvel
