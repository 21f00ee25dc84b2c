// Loading a recording's page: a 3,000-base-turn transcript with a cleaned
// transcript and 300 corrections, against the same folder without the
// corrections, in one run; the definition of the unedited texts (one more
// rendering per corrected turn) as the cost avoided; and the load by id over
// a 10,000-recording archive against its scan alone.
//
// The generated data goes to a fresh folder in the system's temporary folder,
// removed at the end; RUVEL_BENCH_DIR names a folder to keep it in instead.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "Base/Text.h"
#include "BenchArchive.h"
#include "Smoke.h"
#include "BenchFolder.h"
#include "ElevenLabsAnswer.h"
#include "Status/LocalRecordingDetail.h"
#include "Transcript/CleanedTranscript.h"
#include "Transcript/TranscriptEdits.h"
#include "Transcript/TranscriptRendering.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;

const std::size_t wantedBaseTurns = bench::sized<std::size_t>(3000, 100);
const std::size_t corrections = bench::sized<std::size_t>(300, 10);
// An hour of conversation.
constexpr int hourOfWords = 9000;
const Transcript::Names names{{"voice_anna_mobile", "Anna"}, {"voice_anna_desk", "Anna"}};

fs::path benchFolder() {
    static const fs::path folder = bench::folderFor("ruvel-recording-detail-bench");
    return folder;
}

// The shortest generated answer with the wanted number of base turns.
const std::string& raw() {
    static const std::string bytes = [] {
        for (int words = bench::sized(100000, 2000);; words += bench::sized(10000, 1000)) {
            std::string answer = bench::elevenLabsAnswer(words);
            if (Transcript::baseTurns(parseTranscript(answer)).size() >= wantedBaseTurns) return answer;
        }
    }();
    return bytes;
}

// A meeting's files in `dir` (beside the manifest of a processed
// recording): its audio and summary, the raw and cleaned transcripts, and
// with `corrected` 300 corrections spread over the display turns and two
// speaker names.
void writeMeeting(const fs::path& dir, const std::string& raw, bool corrected) {
    fs::create_directories(dir);
    const TranscriptResponse response = parseTranscript(raw);
    const std::string hash = TranscriptRendering::sha256(raw);
    bench::writeBytes(dir / ".transcript.json", raw);
    bench::writeBytes(dir / "audio.mp3", "sound");
    bench::writeBytes(dir / "summary.md", "# Review\n\n- Budget first\n- Hiring\n  - Two roles\n\nShip on Tuesday.\n");

    CleanedTranscript cleaned{1, hash, "local", "example-model", {}};
    for (const auto& base : Transcript::baseTurns(response))
        cleaned.turns.push_back(trimmingWhitespace(base.text) + ".");
    bench::writeBytes(dir / ".transcript.clean.json", cleaned.encoded());

    if (corrected) {
        const auto turns = TranscriptRendering::turns(response, hash, cleaned, std::nullopt, names);
        TranscriptEdits edits{1, hash, Timestamp{}, {{"speaker_0", "Jana"}, {"speaker_1", "Petr"}}, {}, {}};
        // Spread evenly: neighbours only where the transcript is short.
        const std::size_t every = std::max<std::size_t>(1, turns.size() / corrections);
        for (std::size_t i = 0; i < turns.size() && i / every < corrections; i += every) {
            edits.correct(turns[i].baseTurns, "Corrected text of turn " + std::to_string(i) + ".");
        }
        bench::writeBytes(dir / ".transcript.edits.json", edits.encoded());
    }
}

LocalRecording meeting(bool corrected) {
    const fs::path dir = benchFolder() / (corrected ? "corrected" : "plain");
    if (!fs::exists(dir / Manifest::fileName)) {
        writeMeeting(dir, raw(), corrected);
        Archive::writeManifest(bench::typicalManifest(0, *Timestamp::fromRFC3339("2025-03-14T09:30:00Z")), dir);
    }
    return LocalRecording{dir, Archive::readManifest(dir), false};
}

void BM_Load(benchmark::State& state) {
    const bool corrected = state.range(0) == 1;
    const LocalRecording recording = meeting(corrected);
    const LocalRecordingDetail first = LocalRecordingDetail::load(recording, names);
    if (first.editedTurns.size() != (corrected ? corrections : 0) || !first.cleaned) {
        state.SkipWithError("the side files do not apply");
    }
    for (auto _ : state) benchmark::DoNotOptimize(LocalRecordingDetail::load(recording, names));
    state.counters["base_turns"] = double(Transcript::baseTurns(parseTranscript(raw())).size());
    state.counters["turns"] = double(first.turns.size());
    state.counters["corrected"] = double(first.editedTurns.size());
}

// What the unedited texts cost by their definition: one more rendering of
// the whole transcript for each corrected turn.
void BM_UneditedByDefinition(benchmark::State& state) {
    const LocalRecording recording = meeting(true);
    const TranscriptResponse response = parseTranscript(raw());
    const std::string hash = TranscriptRendering::sha256(raw());
    const auto cleaned = CleanedTranscript::load(recording.dir);
    const auto edits = TranscriptEdits::load(recording.dir);
    const auto turns = TranscriptRendering::turns(response, hash, cleaned, edits, names);
    const auto corrected = edits->corrections();
    for (auto _ : state) {
        std::map<std::int64_t, std::string> texts;
        for (const auto& turn : turns) {
            if (!corrected.contains(turn.baseTurns)) continue;
            for (auto& again :
                 TranscriptRendering::turns(response, hash, cleaned, edits->without(turn.baseTurns), names)) {
                if (again.baseTurns == turn.baseTurns) texts.emplace(turn.id, std::move(again.text));
            }
        }
        benchmark::DoNotOptimize(texts);
    }
}

// The 10,000 recordings of the archive benchmark; the one opened, in the
// middle, holds an hour-long corrected meeting.
const int archived = bench::sized(10000, 200);
const Config& archiveConfig() {
    static const Config config = [] {
        const fs::path root = benchFolder() / ("archive-" + std::to_string(archived));
        const bool made = fs::exists(root);
        bench::processedArchive(root, archived, false);
        Config value = Config::defaults(benchFolder() / "home", benchFolder() / "app");
        value.paths.archive = root;
        value.settings.transcription.speakerNames = names;
        if (!made) {
            const Archive archive(root, TimeZone::utc());
            writeMeeting(archive.scan().recordings.at(bench::typicalManifest(archived / 2, Timestamp{}).id).dir,
                         bench::elevenLabsAnswer(hourOfWords), true);
        }
        return value;
    }();
    return config;
}

void BM_LoadByID(benchmark::State& state) {
    const Config& config = archiveConfig();
    const std::string id = bench::typicalManifest(archived / 2, Timestamp{}).id;
    for (auto _ : state) benchmark::DoNotOptimize(LocalRecordingDetail::load(config, id, TimeZone::utc()));
}

void BM_Scan(benchmark::State& state) {
    const Archive archive(archiveConfig().paths.archive, TimeZone::utc());
    for (auto _ : state) benchmark::DoNotOptimize(archive.scan());
}

BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UneditedByDefinition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_LoadByID)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder()); }
