// The model picker's search list over a provider's list of 5,000 models,
// offscreen, on the benchmark's thread as on the GUI thread:
// - one keystroke: the search text changed by one character (typing "gpt
//   mini" and deleting it again, in turn), the list filtered, the list view
//   told, and the rows now visible laid out and painted; against the bare
//   filter over the same list and queries (searchMatches, which runs
//   ModelCatalog::matches on every model);
// - opening the popover: its content made with the whole list, the popup
//   window shown, laid out and painted, then closed.
// Each reports its mean and, as the counter `longest_ms`, its slowest iteration.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Settings/ModelPickerState.h"
#include "Settings/ModelSearchList.h"
#include "Smoke.h"
#include "Views/Popover.h"

namespace {

using namespace ruvel;
using Clock = std::chrono::steady_clock;

const std::size_t modelCount = bench::sized<std::size_t>(5000, 200);

// Ids and names as an aggregating provider lists them: vendors, families,
// sizes and variants, so that words match some models and not others.
const std::vector<ModelInfo>& models() {
    static const std::vector<ModelInfo> made = [] {
        const char* vendors[] = {"openai", "anthropic", "meta-llama", "mistralai", "google", "qwen", "deepseek"};
        const char* families[] = {"gpt", "claude", "llama", "mistral", "gemini", "qwen", "deepseek"};
        const char* variants[] = {"mini", "turbo", "instruct", "chat", "pro", "flash", "vision", "preview"};
        std::vector<ModelInfo> list;
        for (std::size_t index = 0; list.size() < modelCount; ++index) {
            const std::size_t family = index % 7;
            const std::string size = std::to_string(1 + index % 97) + "b";
            const std::string variant = variants[(index / 7) % 8];
            const std::string id = std::string(vendors[family]) + "/" + families[family] + "-" +
                                   std::to_string(index / 56) + "-" + size + "-" + variant;
            std::string name =
                std::string(families[family]) + " " + std::to_string(index / 56) + " " + size + " " + variant;
            name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
            list.push_back({id, name, 8192, 128000});
        }
        return list;
    }();
    return made;
}

// Typing "gpt mini" one character at a time, then deleting it the same way.
const std::vector<std::string>& keystrokes() {
    static const std::vector<std::string> made = [] {
        const std::string typed = "gpt mini";
        std::vector<std::string> texts;
        for (std::size_t length = 1; length <= typed.size(); ++length) texts.push_back(typed.substr(0, length));
        for (std::size_t length = typed.size(); length-- > 0;) texts.push_back(typed.substr(0, length));
        return texts;
    }();
    return made;
}

void reportLongest(benchmark::State& state, Clock::duration longest) {
    state.counters["longest_ms"] = std::chrono::duration<double, std::milli>(longest).count();
}

void BM_Keystroke(benchmark::State& state) {
    ModelSearchList list(
        models(), models()[42].id, [](const std::string&) {}, [] {});
    list.show();
    QApplication::processEvents();
    std::size_t next = 0;
    Clock::duration longest{};
    for (auto _ : state) {
        const auto began = Clock::now();
        list.search().setText(QString::fromStdString(keystrokes()[next++ % keystrokes().size()]));
        // What the event loop does next: the view lays out and paints the rows it shows.
        list.view().doItemsLayout();
        benchmark::DoNotOptimize(list.view().viewport()->grab());
        longest = std::max(longest, Clock::now() - began);
    }
    reportLongest(state, longest);
}

void BM_MatchesAlone(benchmark::State& state) {
    std::size_t next = 0;
    Clock::duration longest{};
    for (auto _ : state) {
        const auto began = Clock::now();
        benchmark::DoNotOptimize(searchMatches(models(), keystrokes()[next++ % keystrokes().size()]));
        longest = std::max(longest, Clock::now() - began);
    }
    reportLongest(state, longest);
}

void BM_OpenPopover(benchmark::State& state) {
    QPushButton anchor("Choose a model");
    anchor.show();
    Popover popover(anchor, [] {
        return new ModelSearchList(
            models(), models()[42].id, [](const std::string&) {}, [] {});
    });
    QApplication::processEvents();
    Clock::duration longest{};
    for (auto _ : state) {
        const auto began = Clock::now();
        popover.shown.set(true);
        QWidget* window = popover.window();
        if (!window) {
            state.SkipWithError("the popover did not open");
            break;
        }
        benchmark::DoNotOptimize(window->grab());
        longest = std::max(longest, Clock::now() - began);
        state.PauseTiming();
        popover.shown.set(false);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    reportLongest(state, longest);
}

BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchesAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPopover)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
