// The transcript list of a recording's page offscreen, a 5,000-turn detail
// (about 200 characters a turn, 20 speakers, every tenth turn corrected)
// against a 50-turn one in the same run:
// - the first paint: the list made, shown and drawn once;
// - the resident memory the list adds;
// - 100 updates of the player's time inside one turn: paint events counted;
// - a change of the active turn: the rows drawn again and the area painted;
// - centring turn 4,900 at once, from the top;
// - one Playback::activeTurn call over the 5,000 turns;
// - the inline Markdown parser over 1 MB of hostile delimiters against 1 MB
//   of prose, in turns, and over 2 MB of the hostile text.
// The model runs over the fakes of the application's tests.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AppBenchModel.h"
#include "BenchFolder.h"
#include "Detail/InlineMarkdown.h"
#include "Detail/TranscriptList.h"
#include "ResidentMemory.h"
#include "Shell/GuiExecutor.h"
#include "Smoke.h"
#include "Status/Playback.h"
#include "ThreadCpu.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;
using Clock = std::chrono::steady_clock;

fs::path benchFolder() {
    static const fs::path folder = bench::folderFor("ruvel-detail-list-bench");
    return folder;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// `count` turns of about 200 characters, 20 speakers in turn, every tenth corrected.
LocalRecordingDetail detailOf(int count) {
    LocalRecordingDetail detail;
    detail.id = "bench";
    detail.audio = benchFolder() / "audio.ogg";
    for (int s = 0; s < 20; ++s) {
        const std::string id = "speaker_" + std::to_string(s);
        detail.speakers.push_back({id, "Speaker " + std::to_string(s + 1),
                                   s % 2 ? std::optional<std::string>("Name " + std::to_string(s)) : std::nullopt,
                                   LocalRecordingDetail::Scope::recording, std::nullopt, count / 20});
    }
    for (int i = 0; i < count; ++i) {
        std::string text = "Turn " + std::to_string(i) + ": ";
        while (text.size() < 200) text += "we went over the figures again and agreed on the plan. ";
        const auto& speaker = detail.speakers[std::size_t(i % 20)];
        detail.turns.push_back({i, {i, i + 1}, speaker.id, speaker.label, i * 12.0, text});
        if (i % 10 == 0) {
            detail.editedTurns.insert(i);
            detail.uneditedTexts[i] = "uh " + text;
        }
    }
    return detail;
}

// The model and the page's values the list reads.
struct Rig {
    QObject context;
    GuiExecutor gui{context};
    bench::BenchModel made{gui, benchFolder(), benchFolder() / "Plaud"};
    Published<std::optional<std::int64_t>> active;
    TurnEditor editor;

    std::unique_ptr<TranscriptList> show(const LocalRecordingDetail& detail) {
        auto list = std::make_unique<TranscriptList>(detail, active, editor, *made.model);
        list->resize(800, 900);
        list->show();
        QApplication::processEvents();
        QImage image(list->size(), QImage::Format_ARGB32_Premultiplied);
        list->render(&image);
        return list;
    }
};

Rig& rig() {
    static Rig made;
    return made;
}

// Paint events of the widgets inside one list, the rows they fell in, and
// the region they painted in the list's coordinates.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget& list) : list_(list) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    int events = 0;
    std::set<const QWidget*> rows;
    QRegion painted;

    std::int64_t area() const {
        std::int64_t sum = 0;
        for (const QRect& rect : painted) sum += std::int64_t(rect.width()) * rect.height();
        return sum;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != &list_ && !list_.isAncestorOf(widget)) return false;
        ++events;
        for (const QWidget* at = widget; at && at != &list_; at = at->parentWidget()) {
            if (dynamic_cast<const TurnRow*>(at)) rows.insert(at);
        }
        const QRect rect = static_cast<QPaintEvent*>(event)->rect();
        painted += QRect(widget->mapTo(&list_, rect.topLeft()), rect.size());
        return false;
    }

private:
    QWidget& list_;
};

void BM_FirstPaint(benchmark::State& state) {
    const LocalRecordingDetail detail = detailOf(int(state.range(0)));
    for (auto _ : state) {
        const auto start = Clock::now();
        auto list = rig().show(detail);
        state.SetIterationTime(seconds(start));
        state.PauseTiming();
        list.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_ResidentGrowth(benchmark::State& state) {
    const LocalRecordingDetail detail = detailOf(int(state.range(0)));
    double grown = 0;
    for (auto _ : state) {
        const double before = bench::statusMiB("VmRSS");
        auto list = rig().show(detail);
        grown = bench::statusMiB("VmRSS") - before;
        benchmark::DoNotOptimize(list.get());
    }
    state.counters["grown_MiB"] = grown;
}

void BM_TimeUpdatesInOneTurn(benchmark::State& state) {
    auto list = rig().show(detailOf(5000));
    rig().active.set(1);
    QApplication::processEvents();
    Player& player = rig().made.model->services().player();
    int events = 0;
    for (auto _ : state) {
        PaintCounter counter(*list);
        for (int tick = 0; tick < 100; ++tick) player.time.set(12 + tick * 0.1);
        QApplication::processEvents();
        events = counter.events;
    }
    state.counters["paint_events"] = events;
}

void BM_ActiveTurnChange(benchmark::State& state) {
    auto list = rig().show(detailOf(5000));
    rig().active.set(1);
    QApplication::processEvents();
    std::int64_t next = 2;
    std::size_t rows = 0;
    double share = 0;
    for (auto _ : state) {
        PaintCounter counter(*list);
        rig().active.set(next);
        QApplication::processEvents();
        rows = counter.rows.size();
        const TurnRow& one = *list->rowOf(1);
        const TurnRow& two = *list->rowOf(2);
        share = double(counter.area()) / double(std::int64_t(one.width()) * (one.height() + two.height()));
        next = next == 2 ? 1 : 2;
    }
    state.counters["rows_painted"] = double(rows);
    state.counters["area_to_two_rows"] = share;
}

void BM_CentreTurn4900(benchmark::State& state) {
    auto list = rig().show(detailOf(5000));
    double placing = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list->verticalScrollBar()->setValue(0);
        QApplication::processEvents();
        state.ResumeTiming();
        const auto start = Clock::now();
        list->scrollToTurn(4900, Scrolling::atOnce);
        placing += seconds(start);
        QApplication::processEvents();
        state.SetIterationTime(seconds(start));
    }
    // The scroll and the rows made for it, without the drawing.
    state.counters["placing_ms"] = placing / double(state.iterations()) * 1000;
}

void BM_ActiveTurnCall(benchmark::State& state) {
    const std::vector<Transcript::Turn> turns = detailOf(5000).turns;
    double at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Playback::activeTurn(at, turns));
        at = at > 59000 ? 0 : at + 977;
    }
}

std::string repeated(std::string_view piece, std::size_t size) {
    std::string text;
    while (text.size() < size) text += piece;
    return text;
}

// One parse's CPU time, the result's release included.
double parseSeconds(const std::string& text) {
    const double start = bench::threadCpuSeconds();
    benchmark::DoNotOptimize(parseInline(text));
    return bench::threadCpuSeconds() - start;
}

void BM_ParserHostileAgainstProse(benchmark::State& state) {
    const std::size_t size = 1 << 20;
    const std::string hostile = repeated("*a [ ` _ ", size);
    const std::string twice = repeated("*a [ ` _ ", 2 * size);
    const std::string prose = repeated("The quarter closed under budget, mostly because travel stayed low. ", size);
    double hostileSeconds = 0;
    double proseSeconds = 0;
    double twiceSeconds = 0;
    bool hostileFirst = true;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            const bool isHostile = (pass == 0) == hostileFirst;
            (isHostile ? hostileSeconds : proseSeconds) += parseSeconds(isHostile ? hostile : prose);
        }
        hostileFirst = !hostileFirst;
        twiceSeconds += parseSeconds(twice);
    }
    const double n = double(state.iterations());
    state.counters["hostile_ms"] = hostileSeconds / n * 1000;
    state.counters["prose_ms"] = proseSeconds / n * 1000;
    state.counters["hostile_to_prose"] = hostileSeconds / proseSeconds;
    // Linear time: twice the text, twice the time.
    state.counters["hostile_2MB_to_1MB"] = twiceSeconds / hostileSeconds;
}

// Other hostile texts, each 1 MB against the same prose, and at 2 MB: runs of
// one marker, alternating markers, nesting, links inside open brackets.
void BM_ParserPatterns(benchmark::State& state) {
    static const std::vector<std::string> patterns = {
        "*",    "_",      "~",    "`",   "[",    "](",      "*a",        "*_",       "*a* ",
        "_a_ ", "~~a~~ ", "`a` ", "\\*", "***a", "*a **b ", "[[[[a](u)", "[*a](u)*", "*a `b* ` ",
    };
    const std::size_t size = bench::sized<std::size_t>(1 << 20, 1 << 12);
    const std::string& pattern = patterns[std::size_t(state.range(0))];
    const std::string hostile = repeated(pattern, size);
    const std::string twice = repeated(pattern, 2 * size);
    const std::string prose = repeated("The quarter closed under budget, mostly because travel stayed low. ", size);
    double hostileSeconds = 0;
    double proseSeconds = 0;
    double twiceSeconds = 0;
    for (auto _ : state) {
        hostileSeconds += parseSeconds(hostile);
        proseSeconds += parseSeconds(prose);
        twiceSeconds += parseSeconds(twice);
    }
    state.SetLabel(pattern);
    state.counters["hostile_to_prose"] = hostileSeconds / proseSeconds;
    state.counters["hostile_2MB_to_1MB"] = twiceSeconds / hostileSeconds;
}

BENCHMARK(BM_FirstPaint)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ResidentGrowth)->Arg(50)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeUpdatesInOneTurn)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ActiveTurnChange)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CentreTurn4900)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_ActiveTurnCall)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ParserHostileAgainstProse)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ParserPatterns)->DenseRange(0, 17)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder());
}
