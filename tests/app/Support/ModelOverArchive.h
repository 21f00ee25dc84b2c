#pragma once
// A fixture: the application model on the manual executor over the fakes,
// its settings pointing at a real archive in a temporary folder, with the
// moves the tests of the recordings list and page make.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Config/SettingsStore.h"
#include "Shell/AppModel.h"
#include "Support/FakeSeams.h"
#include "Support/LogCapture.h"
#include "Support/ManualExecutor.h"
#include "Support/TranscriptArchive.h"
#include "Transcript/CleanedTranscript.h"
#include "Transcript/TranscriptEdits.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel::test {

class ModelOverArchive : public testing::Test {
protected:
    TranscriptArchive archive;
    LogCapture logs;
    ManualExecutor executor;
    FakeSeams seams;
    std::unique_ptr<AppModel> model;
    // Tells one snapshot from the next.
    std::int64_t mark = 1'000'000'000;

    // Two speakers, three words.
    static std::string spoken() { return rawTranscript({{"speaker_0", "Hello there", 0}, {"speaker_1", "Hi", 3}}); }

    std::filesystem::path home() const { return archive.temp / "home"; }
    std::filesystem::path appFolder() const { return archive.temp / "app"; }
    Environment environment() const { return {{"HOME", home().string()}, {"RUVEL_HOME", appFolder().string()}}; }

    void writeSettings() const {
        Settings settings;
        settings.dataDir = archive.root.string();
        settings.transcription.enabled = false;
        SettingsStore::write(settings, appFolder() / "settings.json", home());
    }

    // A recording at root/2025/03/<leaf>, with an audio file when `audio` names one.
    void add(const std::string& leaf, const std::string& id, const std::string& transcript = spoken(),
             const std::optional<std::string>& audio = "audio.ogg") {
        Manifest manifest = transcribedManifest(id);
        if (audio) {
            // The hash the transcript names: the transcript is current.
            manifest.audio = AudioEntry{*audio, 5, std::nullopt, std::string(64, 'a')};
            writeFile(archive.folder(leaf) / *audio, "sound");
        }
        archive.add(leaf, manifest, transcript);
    }

    // A recording at root/2025/03/<leaf> whose raw transcript `raw` has the
    // cleaned texts `cleaned`, and its first base turn corrected to `correction`.
    void addCorrected(const std::string& leaf, const std::string& id, const std::string& raw,
                      std::vector<std::string> cleaned, const std::string& correction) {
        add(leaf, id, raw);
        const std::string hash = TranscriptRendering::sha256(raw);
        writeFile(archive.folder(leaf) / ".transcript.clean.json",
                  CleanedTranscript{1, hash, "local", "example-model", std::move(cleaned)}.encoded());
        TranscriptEdits edits;
        edits.rawSHA256 = hash;
        edits.correct({0, 1}, correction);
        writeFile(archive.folder(leaf) / ".transcript.edits.json", edits.encoded());
    }

    // The fakes' bundle, with the settings written; the test may change it before make().
    AppSeams given() {
        writeSettings();
        return seams.make(&executor);
    }
    // The same with the settings file cut in half, as by hand: the model starts without settings.
    AppSeams givenCut() {
        AppSeams bundle = given();
        const std::string whole = readFile(settingsFile());
        writeFile(settingsFile(), whole.substr(0, whole.size() / 2));
        return bundle;
    }
    std::filesystem::path settingsFile() const { return appFolder() / "settings.json"; }
    // Makes the model and runs its start-up.
    AppModel& make(AppSeams bundle) {
        model = std::make_unique<AppModel>(environment(), std::move(bundle));
        EXPECT_TRUE(executor.runUntil([&] { return model->startup().isDone(); }));
        return *model;
    }
    AppModel& make() { return make(given()); }

    // Puts `change` of the settings in force, with every provider's key in
    // its file, so that a refresh keeps their lists.
    void use(const std::function<void(Settings&)>& change = [](Settings&) {}) {
        Config current = seams.coordinator->configAnswer;
        change(current.settings);
        current.paths.archive = expandTilde(current.settings.dataDir, current.paths.userHome);
        seams.coordinator->configAnswer = current;
        Snapshot status;
        for (ModelProvider provider : allModelProviders) {
            if (provider != ModelProvider::local) status.modelKeys[provider] = KeyPresence::file;
        }
        status.takenAt = Timestamp(++mark, 0);
        seams.coordinator->snapshotAnswer = status;
        complete(model->refresh());
    }

    // Runs a task of the model to its end.
    void complete(Task<void> task) {
        auto handle = spawn(executor, std::move(task));
        ASSERT_TRUE(executor.runUntil([&] { return handle.isDone(); }));
    }
    // Lets whatever may still come run for a while.
    void settle() {
        executor.runUntil([] { return false; }, std::chrono::milliseconds(200));
    }
    void open(const std::string& id) {
        model->openRecording(id);
        ASSERT_TRUE(executor.runUntil(
            [&] { return model->detail.get() || model->detailError.get() || !model->openRecordingID.get(); }));
    }
    std::vector<std::string> playerCalls() const { return seams.log->only({"load", "clear"}); }
};

}  // namespace ruvel::test
