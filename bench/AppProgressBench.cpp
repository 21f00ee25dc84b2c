// A burst of 10,000 progress steps of a pass (done 1 to 10,000, no recording
// id) from the coordinator's progress stream to the application model on the
// GUI thread, with the Recordings pane visible, against two hand-offs alone
// in the same run: the same 10,000 posts to a handler that does nothing, and
// the same 10,000 steps forwarded into a task channel and taken one by one by
// a task (how a stream could reach the GUI thread instead of the model's
// posts of what has queued up). The figure is the GUI thread's CPU time for
// the whole burst. Beside it: the most list reloads pending at one moment,
// and the list loads the burst started once its reload is due.
//
// The stream keeps only its newest 64 steps, as the coordinator's does, so
// the producer sends 32 at a time and waits until the GUI thread has taken
// them: every step arrives. The baseline is paced the same way.

#include <benchmark/benchmark.h>

#include <time.h>

#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <thread>

#include "AppBenchModel.h"
#include "Base/Channel.h"
#include "Base/TaskChannel.h"
#include "BenchFolder.h"
#include "Shell/GuiExecutor.h"
#include "ThreadCpu.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;

constexpr int steps = 10000;
constexpr int batch = 32;

fs::path benchFolder() {
    static const fs::path folder = bench::folderFor("ruvel-app-progress-bench");
    return folder;
}

// Forwards to the GUI thread's executor and counts the delayed work waiting:
// the model's only delayed work is the pending list reload.
class CountingExecutor final : public Executor {
public:
    explicit CountingExecutor(Executor& inner) : inner_(inner) {}

    void post(Work work) override { inner_.post(std::move(work)); }
    void postAfter(std::chrono::nanoseconds delay, Work work) override {
        const int now = ++waiting;
        int seen = mostWaiting.load();
        while (now > seen && !mostWaiting.compare_exchange_weak(seen, now)) {
        }
        inner_.postAfter(delay, [this, work = std::move(work)] {
            --waiting;
            work();
        });
    }

    std::atomic<int> waiting{0};
    std::atomic<int> mostWaiting{0};

private:
    Executor& inner_;
};

// Sends `count` items from another thread, `batch` at a time, each batch
// once `taken()` has caught up with the last; the GUI thread turns its event
// loop meanwhile. Returns the GUI thread's CPU seconds.
double burst(const std::function<void(int)>& send, const std::function<int()>& taken) {
    const double start = bench::threadCpuSeconds();
    std::thread producer([&] {
        for (int first = 1; first <= steps; first += batch) {
            const int last = std::min(steps, first + batch - 1);
            for (int i = first; i <= last; ++i) send(i);
            while (taken() < last) std::this_thread::yield();
        }
    });
    bench::pumpUntil([&] { return taken() == steps; });
    const double used = bench::threadCpuSeconds() - start;
    producer.join();
    return used;
}

void BM_ProgressBurst(benchmark::State& state) {
    QObject context;
    GuiExecutor gui(context);
    CountingExecutor counting(gui);
    std::atomic<int> listLoads{0};
    bench::BenchModel made(counting, benchFolder(), benchFolder() / "Plaud", [&](AppSeams& bundle) {
        bundle.loadRecordingList = [&](const Config&, Timestamp, const std::vector<RecordingRow>&) {
            ++listLoads;
            return std::vector<RecordingRow>{};
        };
    });
    AppModel& model = *made.model;
    model.recordingsVisible = true;
    std::atomic<int> applied{0};
    Observation watching = model.progress.subscribe([&](const std::optional<JobProgress>& now) {
        if (now && now->step) applied = now->step->done;
    });
    int loadsPerBurst = 0;
    for (auto _ : state) {
        applied = 0;
        listLoads = 0;
        const double used = burst(
            [&](int done) {
                made.seams.coordinator->progressChannel.send(JobProgress{
                    JobKind::sync, PassProgress{JobPhase::transcribing, std::nullopt, done, steps, {}}, false});
            },
            [&] { return applied.load(); });
        state.SetIterationTime(used);
        // The job ends once the reload has run, so the next burst schedules anew.
        bench::pumpUntil([&] { return !model.progressReload.has_value() && listLoads.load() > 0; });
        loadsPerBurst = std::max(loadsPerBurst, listLoads.load());
        made.seams.coordinator->progressChannel.send(std::nullopt);
        bench::pumpUntil([&] { return !model.progress.get().has_value(); });
    }
    state.counters["reloads_pending_max"] = counting.mostWaiting.load();
    state.counters["list_loads_per_burst"] = loadsPerBurst;
}

// The same posts to the GUI thread with nothing to do.
void BM_HandOff(benchmark::State& state) {
    QObject context;
    GuiExecutor gui(context);
    std::atomic<int> ran{0};
    for (auto _ : state) {
        ran = 0;
        state.SetIterationTime(burst([&](int) { gui.post([&] { ++ran; }); }, [&] { return ran.load(); }));
    }
}

// Takes every step of `from` on the GUI thread, noting the last `done`.
Task<void> takeSteps(TaskChannel<std::optional<JobProgress>>* from, std::atomic<int>* taken) {
    for (;;) {
        std::optional<std::optional<JobProgress>> step = co_await from->next();
        if (!step) co_return;
        *taken = (*step)->step->done;
    }
}

// The same steps from a stream forwarded into a task channel, to a task that only takes them.
void BM_HandOffThroughStream(benchmark::State& state) {
    QObject context;
    GuiExecutor gui(context);
    Channel<std::optional<JobProgress>> stream(64);
    TaskChannel<std::optional<JobProgress>> onGuiThread;
    std::jthread forwarder([&](std::stop_token stop) {
        while (std::optional<std::optional<JobProgress>> step = stream.receive(stop)) onGuiThread.send(*step);
    });
    std::atomic<int> taken{0};
    TaskHandle<void> reader = spawn(gui, takeSteps(&onGuiThread, &taken));
    for (auto _ : state) {
        taken = 0;
        state.SetIterationTime(burst(
            [&](int done) {
                stream.send(JobProgress{JobKind::sync,
                                        PassProgress{JobPhase::transcribing, std::nullopt, done, steps, {}}, false});
            },
            [&] { return taken.load(); }));
    }
    forwarder.request_stop();
    forwarder.join();
    reader.cancel();
    onGuiThread.finish();
    bench::pumpUntil([&] { return reader.isDone(); });
}

BENCHMARK(BM_ProgressBurst)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_HandOff)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_HandOffThroughStream)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder());
}
