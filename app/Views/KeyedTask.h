#pragma once
// Work of a view keyed by a value: it starts when the view is shown, starts
// again when the key changes (the run before is stopped) and stops when the
// view hides or goes. A run is a task on the GUI thread's executor
// (Base/Task.h) that awaits blocking calls on worker threads (Base/Workers.h)
// or waits on the executor's monotonic clock, and sees its stop at every
// wait. Its result is applied on the GUI thread only while the run is the
// current one: the result of a run stopped or replaced meanwhile is dropped,
// never stored, even when it had already come back. The work handles its own
// failures; one that escapes is logged and dropped.
//
//     auto* status = new KeyedTask<std::string, SpeechModelStatus>(row, executor, modelID,
//         [&](std::string id) { return readStatus(id); },   // Task<SpeechModelStatus>
//         [&](SpeechModelStatus read) { model.speechModel.set(read); });
//     status->setKey(otherID);

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Base/Completion.h"
#include "Base/Error.h"
#include "Base/Executor.h"
#include "Base/Log.h"
#include "Base/Task.h"
#include "Views/ViewLink.h"

namespace ruvel {

template <class Key, class Result = void>
class KeyedTask final : public ViewLink {
public:
    using Work = std::function<Task<Result>(Key key)>;
    // A function of the result, or of nothing for work without one.
    using Apply = typename detail::CallbackOf<Result>::type;

    // Owned by `view`; starts at once when the view is shown already.
    KeyedTask(QWidget& view, Executor& executor, Key key, Work work, Apply apply)
        : ViewLink(view), executor_(executor), key_(std::move(key)), work_(std::move(work)), apply_(std::move(apply)) {
        shown = [this] { start(); };
        hidden = [this] { stop(); };
        if (view.isVisible()) start();
    }
    ~KeyedTask() override { stop(); }

    const Key& key() const { return key_; }
    // A different key starts the work again while the view is shown.
    void setKey(Key key) {
        if (key == key_) return;
        key_ = std::move(key);
        if (running_) start();
    }
    // A run is current: the view is shown.
    bool running() const { return running_.has_value(); }

private:
    void start() {
        stop();
        running_ = spawn(executor_, std::weak_ptr<const void>(lifetime_), run(this, ++current_, work_(key_)));
    }
    void stop() {
        if (running_) running_->cancel();
        running_.reset();
        ++current_;
    }

    // Holds the task weakly through `lifetime_`, so `self` is there whenever it resumes.
    static Task<void> run(KeyedTask* self, std::uint64_t id, Task<Result> work) {
        try {
            if constexpr (std::is_void_v<Result>) {
                co_await std::move(work);
                if (self->current_ == id) self->apply_();
            } else {
                Result result = co_await std::move(work);
                if (self->current_ == id) self->apply_(std::move(result));
            }
        } catch (const Error& error) {
            Log::app.error("a view's task failed: %{public}s", error.description());
        }
    }

    Executor& executor_;
    Key key_;
    Work work_;
    Apply apply_;
    std::uint64_t current_ = 0;
    std::optional<TaskHandle<void>> running_;
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace ruvel
