// The views of a recording's page over the application model and the real
// job coordinator, in a temporary archive.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <latch>
#include <thread>

#include "Config/SettingsStore.h"
#include "Detail/SpeakerChip.h"
#include "Detail/SpeakerNamePopover.h"
#include "Detail/SummaryView.h"
#include "Detail/TranscriptList.h"
#include "Shell/CoreCoordinator.h"
#include "Support/FakeModelServices.h"
#include "Support/ModelOverArchive.h"
#include "Transcript/CleanedTranscript.h"
#include "Transcript/TranscriptEdits.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

class DetailEndToEnd : public test::ModelOverArchive {
protected:
    void SetUp() override { start(); }

    // The model over the real coordinator, with the settings changed by
    // `change` and the local model service named in the environment.
    void start(const std::function<void(Settings&)>& change = {}) {
        AppSeams bundle = given();
        Settings settings = *SettingsStore::read(appFolder() / "settings.json", true);
        if (change) change(settings);
        SettingsStore::write(settings, appFolder() / "settings.json", home());
        bundle.makeCoordinator = [this](Config config, SyncCoordinator::Dependencies dependencies) {
            auto made = std::make_unique<CoreCoordinator>(std::move(config), std::move(dependencies));
            core = made->core();
            return made;
        };
        Environment environment = this->environment();
        environment["RUVEL_LOCAL_API_BASE"] = local.base();
        model = std::make_unique<AppModel>(environment, std::move(bundle));
        ASSERT_TRUE(executor.runUntil([&] { return model->startup().isDone(); }));
        ASSERT_TRUE(core);
        add("2025-03-14_0930", "a1", test::rawTranscript({{"speaker_0", "Hello there", 0}, {"spk_lib", "Hi", 3}}));
        open("a1");
        ASSERT_TRUE(model->detail.get());
    }

    void TearDown() override {
        if (holder.joinable()) {
            release.count_down();
            holder.join();
        }
    }

    fs::path folder() const { return archive.folder("2025-03-14_0930"); }

    const LocalRecordingDetail::Speaker& speaker(const std::string& id) const {
        for (const auto& each : model->detail.get()->speakers) {
            if (each.id == id) return each;
        }
        throw std::runtime_error("no speaker " + id);
    }

    // Opens the chip's popover, types `name` and presses Return.
    SpeakerNamePopover& name(const std::string& id, const QString& typed) {
        chip = std::make_unique<SpeakerChip>(speaker(id), *model);
        chip->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(chip.get()));
        QTest::mouseClick(chip.get(), Qt::LeftButton);
        auto* popover = chip->naming().window()->findChild<SpeakerNamePopover*>();
        auto* field = popover->findChild<QLineEdit*>("name");
        field->clear();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        return *popover;
    }

    // Runs the model's tasks and the widgets' events until `done`.
    bool until(const std::function<bool()>& done) {
        return executor.runUntil([&] {
            QApplication::processEvents();
            return done();
        });
    }

    // Holds a sync in the coordinator's lane until TearDown or `release`.
    void holdLane() {
        holder = std::thread([this] {
            core->perform(JobKind::sync, JobOrigin::user,
                          [this](const Config&, const SyncCoordinator::Dependencies&, JobOrigin origin, JobControl&,
                                 std::stop_token) {
                              entered.count_down();
                              release.wait();
                              return JobReport::ending(JobKind::sync, origin);
                          });
        });
        entered.wait();
        ASSERT_TRUE(until([&] { return model->running.get() == JobKind::sync; }));
    }

    test::FakeLocalServer local;
    std::shared_ptr<SyncCoordinator> core;
    std::unique_ptr<SpeakerChip> chip;
    std::thread holder;
    std::latch entered{1};
    std::latch release{1};
};

TEST_F(DetailEndToEnd, NamingANumberedSpeakerWritesTheRecordingsNamesAndABlankOneUndoesIt) {
    name("speaker_0", "Ada");
    ASSERT_TRUE(until([&] { return speaker("speaker_0").name == "Ada"; }));
    EXPECT_FALSE(chip->naming().shown.get()) << "its success closed the popover";
    EXPECT_NE(test::readFile(folder() / ".transcript.edits.json").find("\"speaker_names\""), std::string::npos);
    EXPECT_NE(test::readFile(folder() / "transcript.md").find("Ada"), std::string::npos);
    EXPECT_EQ(SpeakerChip(speaker("speaker_0"), *model).text(), "Ada");

    name("speaker_0", "  ");
    ASSERT_TRUE(until([&] { return !speaker("speaker_0").name; }));
    EXPECT_EQ(SpeakerChip(speaker("speaker_0"), *model).text(), "Speaker 1");
    EXPECT_EQ(test::readFile(folder() / "transcript.md").find("Ada"), std::string::npos);
}

TEST_F(DetailEndToEnd, NamingALibrarySpeakerWritesTheSettingsAndTheLabelFollows) {
    name("spk_lib", "Grace");
    ASSERT_TRUE(until([&] { return speaker("spk_lib").label == "Grace"; }));
    EXPECT_FALSE(chip->naming().shown.get());
    const std::optional<Settings> settings = SettingsStore::read(appFolder() / "settings.json", true);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->transcription.speakerNames, (std::map<std::string, std::string>{{"spk_lib", "Grace"}}));
}

TEST_F(DetailEndToEnd, WhileAJobRunsALibraryNameIsSavedAndANumberedOneWaits) {
    holdLane();
    SpeakerNamePopover& library = name("spk_lib", "Grace");
    EXPECT_EQ(library.findChild<QLabel*>("note")->text().toStdString(), DetailText::libraryNameWhileBusy);
    ASSERT_TRUE(until([&] { return !chip->naming().shown.get(); }));
    EXPECT_EQ(SettingsStore::read(appFolder() / "settings.json", true)->transcription.speakerNames.at("spk_lib"),
              "Grace");

    SpeakerNamePopover& numbered = name("speaker_0", "Ada");
    EXPECT_FALSE(numbered.findChild<QPushButton*>("save")->isEnabled());
    EXPECT_EQ(numbered.findChild<QLabel*>("note")->text().toStdString(),
              *model->busyExplanation(DetailText::Action::save));
    EXPECT_TRUE(chip->naming().shown.get());
    EXPECT_FALSE(fs::exists(folder() / ".transcript.edits.json"));
}

// A corrected turn whose cleaned text has white space around it.
class RevertEndToEnd : public DetailEndToEnd {
protected:
    void SetUp() override {
        start();
        const std::string raw = test::rawTranscript({{"speaker_0", "so um yes", 0}, {"speaker_1", "no", 4}});
        add("2025-03-15_1000", "a2", raw);
        const fs::path folder = archive.folder("2025-03-15_1000");
        const std::string hash = TranscriptRendering::sha256(raw);
        test::writeFile(folder / ".transcript.clean.json",
                        CleanedTranscript{1, hash, "local", "m", {"  So, yes.\n", "No."}}.encoded());
        TranscriptEdits edits;
        edits.rawSHA256 = hash;
        edits.correct({0, 1}, "So yes, indeed.");
        test::writeFile(folder / ".transcript.edits.json", edits.encoded());
        open("a2");
        ASSERT_TRUE(model->detail.get()->editedTurns.contains(0));
    }
};

TEST_F(RevertEndToEnd, RevertRemovesTheCorrection) {
    Published<std::optional<std::int64_t>> active;
    TurnEditor editor;
    TranscriptList list(*model->detail.get(), active, editor, *model);
    const Observation reload = model->detail.subscribe([&](const auto& now) {
        if (now) list.setDetail(*now);
    });
    list.resize(500, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    ASSERT_TRUE(list.rowOf(0)->state().edited);
    auto menu = list.rowOf(0)->contextMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    menu->actions().at(1)->trigger();
    ASSERT_TRUE(until([&] { return !model->detail.get()->editedTurns.contains(0); }));
    EXPECT_FALSE(list.rowOf(0)->state().edited);
    EXPECT_TRUE(list.rowOf(0)->findChild<QWidget*>("edited")->isHidden());
    const std::optional<TranscriptEdits> stored = TranscriptEdits::load(archive.folder("2025-03-15_1000"));
    EXPECT_TRUE(!stored || stored->turns.empty());
}

// A local summary model whose summary says hello.
class SummaryEndToEnd : public DetailEndToEnd {
protected:
    void SetUp() override {
        local.setReplier([](const test::SeenGeneration&) { return std::string("Greetings\n\nThey say *hello*."); });
        start([](Settings& s) { s.processing.summaryModel = ModelChoice{ModelProvider::local, "fake-local-7b"}; });
    }
};

TEST_F(SummaryEndToEnd, WriteSummaryShowsTheLocalModelsSummaryOnceConfirmed) {
    ASSERT_TRUE(until([&] { return model->canAskForSummary(); }));
    auto view = std::make_unique<SummaryView>(*model->detail.get(), *model);
    const Observation reload = model->detail.subscribe([&](const auto& now) {
        if (now) view = std::make_unique<SummaryView>(*now, *model);
    });
    view->show();
    QTest::mouseClick(view->findChild<QPushButton*>("regenerate"), Qt::LeftButton);
    ASSERT_NE(view->confirming().box(), nullptr);
    for (QAbstractButton* button : view->confirming().box()->buttons()) {
        if (button->text() == "Write summary") button->click();
    }
    ASSERT_TRUE(until([&] { return view->text() != nullptr; }));
    EXPECT_EQ(view->text()->toPlainText(), "They say hello.");
}

}  // namespace
}  // namespace ruvel
