// The model files row over the real job coordinator and the fake model hub.

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include "Config/SettingsStore.h"
#include "Settings/SpeechModelRow.h"
#include "Shell/CoreCoordinator.h"
#include "Support/FakeModelHub.h"
#include "Support/FakeSeams.h"
#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

// Clicks go through the row and the model to a real CoreCoordinator; the far end, the hub that
// serves the files, is the fake. The executor advances only when a test runs it.
class SpeechModelRowEndToEnd : public testing::Test {
protected:
    test::TempDir temp;
    test::ManualExecutor executor;
    test::FakeSeams seams;
    test::FakeModelHub hub;
    std::unique_ptr<AppModel> model;
    // Members are destroyed in reverse order: the window with the row first, then the model the
    // row watches, then the hub, the executor and the folder the model was built over.
    QWidget window;
    SpeechModelRow* row = nullptr;

    std::filesystem::path models() const { return temp / "app" / "models"; }

    // Puts three files on the hub: 300,000, 500 and 700 bytes, together 301,200. The delay slows
    // the first of them.
    void start(std::chrono::milliseconds trickle = {}) {
        hub.add("ggerganov/whisper.cpp", "ggml-tiny.bin", {std::string(300'000, 'w'), {}, {}, 200, trickle});
        hub.add("csukuangfj/sherpa-onnx-pyannote-segmentation-3-0", "model.onnx", std::string(500, 's'));
        hub.add("csukuangfj/speaker-embedding-models", "3dspeaker_speech_campplus_sv_en_voxceleb_16k.onnx",
                std::string(700, 'e'));
        const std::filesystem::path home = temp / "home";
        Settings settings;
        settings.dataDir = (temp / "archive").string();
        settings.transcription.enabled = false;
        // The settings have to be on disk before the model is built, because its start-up reads
        // them.
        SettingsStore::write(settings, temp / "app" / "settings.json", home);
        AppSeams bundle = seams.make(&executor);
        // Replaces the fake coordinator of the seams with a real one and changes just the address
        // of the hub in what it is given.
        bundle.makeCoordinator = [this](Config config, SyncCoordinator::Dependencies dependencies) {
            dependencies.hubBase = hub.base();
            return std::make_unique<CoreCoordinator>(std::move(config), std::move(dependencies));
        };
        model = std::make_unique<AppModel>(
            Environment{{"HOME", home.string()}, {"RUVEL_HOME", (temp / "app").string()}}, std::move(bundle));
        ASSERT_TRUE(executor.runUntil([&] { return model->startup().isDone(); }));
        SettingsDraft draft;
        draft.speech = {ModelProvider::local, "tiny"};
        model->settingsDraft.set(draft);
        auto* layout = new QVBoxLayout(&window);
        row = new SpeechModelRow(*model);
        layout->addWidget(row);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The download button appears with the first status, so a test starts with that reading
        // done.
        ASSERT_TRUE(executor.runUntil([&] { return !row->download().isHidden(); }));
    }
};

TEST_F(SpeechModelRowEndToEnd, DownloadsAndRemovesTheModelFiles) {
    start();
    EXPECT_EQ(row->statusLine().text().left(14), "Not downloaded");
    std::vector<int> bar;
    const Observation watching =
        model->speechDownload.subscribe([&](const auto&) { bar.push_back(row->bar().value()); });
    QTest::mouseClick(&row->download(), Qt::LeftButton);
    // The end of the task and the new status arrive separately, so the wait asks for both.
    ASSERT_TRUE(
        executor.runUntil([&] { return !model->speechDownloadTask && row->statusLine().text().startsWith("Ready"); }));
    EXPECT_GT(*std::max_element(bar.begin(), bar.end()), 0) << "the bar moved";
    // 301,200 bytes are 0.3 MB at one decimal.
    EXPECT_EQ(row->statusLine().text(), "Ready, 0.3 MB");
    EXPECT_EQ(row->caption().text().toStdString(), SpeechModelStatus::firstRunNote);
    EXPECT_FALSE(row->caption().isHidden());

    QTest::mouseClick(&row->remove(), Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return row->statusLine().text().startsWith("Not downloaded"); }));
    // Removing takes away the whole models folder, not just the files in it.
    EXPECT_FALSE(std::filesystem::exists(models()));
    EXPECT_TRUE(row->remove().isHidden());
    EXPECT_TRUE(row->caption().isHidden());
}

TEST_F(SpeechModelRowEndToEnd, ACancelledDownloadLeavesNoErrorText) {
    // The slow delivery keeps the download running until the cancel click.
    start(std::chrono::milliseconds(200));
    QTest::mouseClick(&row->download(), Qt::LeftButton);
    ASSERT_FALSE(row->cancel().isHidden());
    QTest::mouseClick(&row->cancel(), Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return !model->speechDownloadTask; }));
    // The button returns with a fresh status after the cancelled task; an error text would have
    // had its chance by then.
    ASSERT_TRUE(executor.runUntil([&] { return !row->download().isHidden(); }));
    EXPECT_FALSE(model->speechModelError.get());
    EXPECT_TRUE(row->caption().isHidden());
}

}  // namespace
}  // namespace ruvel
