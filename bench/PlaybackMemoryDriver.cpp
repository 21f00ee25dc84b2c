// The program of PlaybackMemoryBench: `ruvel`'s own entry function (as
// app/main.cpp calls it) with a hook that records a meeting, plays it on its
// page and leaves the page, as a person would.
//
//   PlaybackMemoryDriver screen <seconds>   a recording with the screen's video
//   PlaybackMemoryDriver audio <seconds>    a recording of sound alone
//
// Once its start-up has run it opens the main window on the Recordings pane,
// starts the recording (choosing the first display in the chooser), stops it
// after <seconds> of recording, opens the saved recording's page (its
// archive holds no other), plays it from the start to its end, goes back to
// the list and prints "left". Each step prints a line; a step that fails
// prints "failed: <why>". A quit signal ends it the same way `ruvel` ends.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "Archive/Archive.h"
#include "Entry/Application.h"
#include "RecordingWalk.h"
#include "Shell/Player.h"

namespace {

using namespace ruvel;
using Clock = std::chrono::steady_clock;

// The first display the chooser lists.
QListWidgetItem* firstRow(QListWidget& list) { return list.item(0); }

// The walk through the program, one step at a time: each turn of a 50 ms
// timer runs the current step, which moves on once its state is reached.
class Walk {
public:
    Walk(AppModel& model, AppHost& host, RecordingMode mode, std::chrono::seconds recorded)
        : model_(model), recording_(model, host, mode, firstRow, recorded) {}

    // False once the walk has ended, done or failed.
    bool step() {
        if (step_ == Step::recording) {
            switch (recording_.step()) {
            case bench::RecordingWalk::Progress::going: return true;
            case bench::RecordingWalk::Progress::failed: return false;
            case bench::RecordingWalk::Progress::saved: return open();
            }
        }
        if (Clock::now() - stepBegun_ > recording_.stepLimit()) return fail("step timed out");
        return step_ == Step::loading ? loaded() : played();
    }

private:
    enum class Step { recording, loading, playing };

    bool next(Step step, const std::string& line) {
        step_ = step;
        stepBegun_ = Clock::now();
        bench::say(line);
        return true;
    }
    bool fail(const std::string& why) {
        recording_.fail(why);
        return false;
    }
    Player& player() { return model_.services().player(); }

    // Without a key the recording is not transcribed, and a page shows only
    // a transcribed recording: it is given a transcript of three words, then
    // its page opens by the id of the one manifest in the archive.
    bool open() {
        const std::filesystem::path archive = model_.config.get()->paths.archive;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(archive)) {
            if (entry.path().filename() != Manifest::fileName) continue;
            const std::filesystem::path folder = entry.path().parent_path();
            Manifest manifest = Archive::readManifest(folder);
            if (!manifest.audio) return fail("the recording has no audio");
            TranscriptEntry transcript;
            transcript.file = std::string(Manifest::transcriptFile);
            transcript.rawFile = std::string(Manifest::transcriptRawFile);
            transcript.model = "scribe_v1";
            transcript.audioSHA256 = manifest.audio->sha256;
            transcript.transcribedAt = manifest.startAt;
            manifest.transcript = transcript;
            std::ofstream(folder / Manifest::transcriptRawFile) << R"({"language_code": "eng", "text": "", "words": [
                {"text": "Good", "type": "word", "start": 0.5, "end": 1, "speaker_id": "speaker_0"},
                {"text": " ", "type": "spacing", "speaker_id": "speaker_0"},
                {"text": "morning", "type": "word", "start": 1, "end": 1.5, "speaker_id": "speaker_0"},
                {"text": " ", "type": "spacing", "speaker_id": "speaker_0"},
                {"text": "everyone", "type": "word", "start": 1.5, "end": 2, "speaker_id": "speaker_0"}]})";
            Archive::writeManifest(manifest, folder);
            model_.openRecording(std::string(manifest.id.str()));
            return next(Step::loading, "opened");
        }
        return fail("no recording in the archive");
    }
    bool loaded() {
        if (player().failed.get()) return fail("the recording does not play");
        if (!player().url.get() || player().duration.get() <= 0) return true;
        player().play();
        return next(Step::playing, "playing");
    }
    bool played() {
        if (player().failed.get()) return fail("the recording does not play");
        // Played to its end: the position moved, and the playing stopped by itself.
        if (player().isPlaying.get() || player().time.get() <= 0) return true;
        model_.closeRecording();
        bench::say("left");
        return false;
    }

    AppModel& model_;
    bench::RecordingWalk recording_;
    Step step_ = Step::recording;
    Clock::time_point stepBegun_ = Clock::now();
};

}  // namespace

int main(int argc, char** argv) {
    const std::string_view what = argc == 3 ? std::string_view(argv[1]) : std::string_view();
    const auto mode = recordingModeTable.fromRaw(what);
    if (!mode || *mode == RecordingMode::window) {
        std::fprintf(stderr, "usage: %s screen|audio <seconds>\n", argv[0]);
        return 2;
    }
    const std::chrono::seconds recorded(std::stoi(argv[2]));
    int qtArgc = 1;
    return runApplication(qtArgc, argv, [&](AppModel& model, AppHost& host) {
        auto walk = std::make_shared<Walk>(model, host, *mode, recorded);
        bench::stepEveryTurn([walk] { return walk->step(); });
    });
}
