// The Recordings table on the GUI thread, the pane shown at 1040 by 640 on
// the offscreen platform over the application model and the fakes of its
// tests, sorted by two keys (Duration, then Recorded):
// - applying 10,000 new rows: the model's equality check, the pane's pruning
//   of its selection, the table's reset and stable sort, the selection
//   selected again and the footer read again; against std::stable_sort of
//   the same rows by the same keys alone, in the same run;
// - the display data() calls one repaint of the table makes, against the
//   rows it shows.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AppBenchModel.h"
#include "BenchFolder.h"
#include "Shell/GuiExecutor.h"
#include "Smoke.h"
#include "Window/RecordingsPane.h"
#include "Window/RecordingsTableModel.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;

fs::path benchFolder() {
    static const fs::path folder = bench::folderFor("ruvel-recordings-table-bench");
    return folder;
}

int rowCount() { return bench::sized(10000, 200); }

// `count` rows as a list load gives them, `seed` telling one set from another.
std::vector<RecordingRow> rows(int count, int seed) {
    std::vector<RecordingRow> made;
    made.reserve(std::size_t(count));
    for (int at = 0; at < count; ++at) {
        RecordingRow row;
        row.id = "recording-" + std::to_string(seed) + "-" + std::to_string(at);
        row.startAt = Timestamp(1'765'620'000 - at * 3600, 0);
        // Many equal durations, so that the second key decides often.
        row.durationMs = std::uint64_t((at * 7919 + seed) % 240) * 60'000;
        row.speakers = 2;
        row.speakerNames = {"Dana", "Speaker 2"};
        row.title = "A meeting about the quarterly plan, part " + std::to_string(at);
        made.push_back(std::move(row));
    }
    return made;
}

// The pane shown over a model whose list loads give back what it has.
struct Rig {
    QObject context;
    GuiExecutor gui{context};
    bench::BenchModel model{gui, benchFolder(), benchFolder() / "archive", [](AppSeams& seams) {
                                seams.loadRecordingList = [](const Config&, Timestamp,
                                                             const std::vector<RecordingRow>& previous) {
                                    return previous;
                                };
                            }};
    RecordingsPane pane{*model.model};

    Rig() {
        fs::create_directories(benchFolder() / "archive");
        pane.resize(1040, 640);
        pane.show();
        bench::pumpUntil([this] { return model.model->recordingsLoadedAt.get().has_value(); });
        Q_EMIT pane.table().horizontalHeader()->sectionClicked(RecordingsTableModel::duration);
    }
};

void BM_ApplyRows(benchmark::State& state) {
    Rig rig;
    const std::vector<std::vector<RecordingRow>> sets{rows(rowCount(), 1), rows(rowCount(), 2)};
    rig.model.model->recordings.set(sets[1]);
    rig.pane.table().selectRow(3);
    std::size_t next = 0;
    for (auto _ : state) {
        const std::vector<RecordingRow>& applied = sets[next++ % 2];
        std::vector<RecordingRow> copy = applied;
        const auto start = std::chrono::steady_clock::now();
        rig.model.model->recordings.set(std::move(copy));
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void BM_StableSortAlone(benchmark::State& state) {
    const std::vector<std::vector<RecordingRow>> sets{rows(rowCount(), 1), rows(rowCount(), 2)};
    std::size_t next = 0;
    for (auto _ : state) {
        std::vector<RecordingRow> copy = sets[next++ % 2];
        const auto start = std::chrono::steady_clock::now();
        std::stable_sort(copy.begin(), copy.end(), [](const RecordingRow& a, const RecordingRow& b) {
            if (a.durationMs != b.durationMs) return a.durationMs < b.durationMs;
            return b.startAt < a.startAt;
        });
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(copy.data());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

// Counts the display texts the view asks for.
class CountingProxy final : public QIdentityProxyModel {
public:
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole) ++displayCalls;
        return QIdentityProxyModel::data(index, role);
    }

    mutable long displayCalls = 0;
};

void BM_RepaintDataCalls(benchmark::State& state) {
    Rig rig;
    rig.model.model->recordings.set(rows(rowCount(), 1));
    QTableView& table = rig.pane.table();
    CountingProxy proxy;
    proxy.setSourceModel(table.model());
    table.setModel(&proxy);
    table.viewport()->repaint();
    long calls = 0;
    for (auto _ : state) {
        proxy.displayCalls = 0;
        table.viewport()->repaint();
        calls = proxy.displayCalls;
    }
    const int rowHeight = table.verticalHeader()->defaultSectionSize();
    const int visible = (table.viewport()->height() + rowHeight - 1) / rowHeight;
    state.counters["displayCalls"] = double(calls);
    state.counters["visibleRows"] = visible;
    state.counters["bound"] = double((visible + 1) * RecordingsTableModel::columns);
}

BENCHMARK(BM_ApplyRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_StableSortAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_RepaintDataCalls)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder());
}
