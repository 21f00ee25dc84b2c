#include "Shell/GuiExecutor.h"

#include <QMetaObject>
#include <utility>
#include <vector>

namespace ruvel {

GuiExecutor::GuiExecutor(QObject& context)
    : context_(context), queue_(std::make_shared<Queue>()), notifier_(delayed_.descriptor(), QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, &context_, [this] {
        for (Work& work : delayed_.takeDue()) {
            work();
            work = nullptr;
        }
    });
}

GuiExecutor::~GuiExecutor() {
    notifier_.setEnabled(false);
    // Work dropped here may let go of tasks whose destruction posts again.
    for (;;) {
        std::deque<Work> posted;
        {
            std::lock_guard lock(queue_->mutex);
            posted.swap(queue_->posted);
        }
        auto delayed = delayed_.takeAll();
        if (posted.empty() && delayed.empty()) break;
    }
}

// Called under the lock, like the rest: once its work has run the executor
// may go, and a poster must not touch it after unlocking.
void GuiExecutor::post(Work work) {
    std::lock_guard lock(queue_->mutex);
    queue_->posted.push_back(std::move(work));
    if (std::exchange(queue_->called, true)) return;
    QMetaObject::invokeMethod(
        &context_,
        [queue = std::weak_ptr<Queue>(queue_)] {
            if (auto held = queue.lock()) held->run();
        },
        Qt::QueuedConnection);
}

void GuiExecutor::postAfter(std::chrono::nanoseconds delay, Work work) { delayed_.add(delay, std::move(work)); }

// Runs what was posted before the call came; work it posts waits for the next call.
void GuiExecutor::Queue::run() {
    std::deque<Work> batch;
    {
        std::lock_guard lock(mutex);
        batch.swap(posted);
        called = false;
    }
    for (Work& work : batch) {
        work();
        work = nullptr;
    }
}

}  // namespace ruvel
