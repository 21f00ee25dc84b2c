// The views of a recording's page over the application model and the real
// job coordinator, in a temporary archive.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <latch>
#include <thread>

#include "Config/SettingsStore.h"
#include "Detail/RecordingDetailView.h"
#include "Detail/SpeakerChip.h"
#include "Detail/SpeakerNamePopover.h"
#include "Detail/SummaryView.h"
#include "Detail/TranscriptList.h"
#include "Shell/CoreCoordinator.h"
#include "Support/FakeModelServices.h"
#include "Support/ModelOverArchive.h"
#include "Theme/PanelFormat.h"
#include "Transcript/TranscriptEdits.h"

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
        addCorrected("2025-03-15_1000", "a2",
                     test::rawTranscript({{"speaker_0", "so um yes", 0}, {"speaker_1", "no", 4}}),
                     {"  So, yes.\n", "No."}, "So yes, indeed.");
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

// The page of the open recording over the real coordinator.
class RecordingPage : public DetailEndToEnd {
protected:
    void SetUp() override {
        DetailEndToEnd::SetUp();
        show("a1");
    }

    void show(const std::string& id) {
        page = std::make_unique<RecordingDetailView>(*model, id);
        page->resize(720, 560);
        page->show();
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    }

    template <class T = QWidget>
    T* part(const char* name) const {
        return page->findChild<T*>(name);
    }
    bool visible(const char* name) const {
        QWidget* found = part(name);
        return found && found->isVisibleTo(page.get()) && found->parentWidget()->isVisibleTo(page.get());
    }
    QLineEdit* field() const { return part<QLineEdit>("renameField"); }
    QString title() const { return part<QLabel>("title") ? part<QLabel>("title")->text() : QString(); }
    Player& player() { return model->services().player(); }
    void press(int key) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : page.get(), Qt::Key(key));
        QApplication::processEvents();
    }
    void openRename() {
        QTest::mouseClick(part("title"), Qt::LeftButton);
        ASSERT_TRUE(field());
    }

    std::unique_ptr<RecordingDetailView> page;
};

TEST_F(RecordingPage, OpensOnTheRecordingWithItsHeaderAndThePlayerPausedAtTheStart) {
    EXPECT_EQ(page->phase(), PagePhase::loaded);
    const std::string date = PanelFormat::recordedLong(model->detail.get()->startAt);
    EXPECT_EQ(title().toStdString(), date) << "no title: the long date stands in";
    const QList<QLabel*> facts = part("facts")->findChildren<QLabel*>();
    ASSERT_GE(facts.size(), 2);
    EXPECT_EQ(facts[0]->text().toStdString(), date);
    EXPECT_EQ(facts[1]->text(), "1 min");
    EXPECT_EQ(part("speakers")->findChildren<SpeakerChip*>().size(), 2);
    EXPECT_EQ(player().url.get(), folder() / "audio.ogg");
    EXPECT_EQ(player().time.get(), 0);
    EXPECT_FALSE(player().isPlaying.get());
    EXPECT_TRUE(visible("transcriptTab") && part<QAbstractButton>("transcriptTab")->isChecked());
    EXPECT_FALSE(part<QAbstractButton>("summaryTab")->isChecked());
    EXPECT_FALSE(visible("openVideo"));
}

TEST_F(RecordingPage, TheTabsSwitchBetweenTranscriptAndSummary) {
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(part("summaryTab"), Qt::LeftButton);
        EXPECT_TRUE(part<QAbstractButton>("summaryTab")->isChecked()) << "a second click keeps it selected";
        EXPECT_FALSE(part<QAbstractButton>("transcriptTab")->isChecked());
        EXPECT_TRUE(part("regenerate")) << "the summary view shows";
    }
    QTest::mouseClick(part("transcriptTab"), Qt::LeftButton);
    EXPECT_TRUE(part<QAbstractButton>("transcriptTab")->isChecked());
    EXPECT_FALSE(part("regenerate"));
}

TEST_F(RecordingPage, ARenameOfARecordingWithoutTitleOpensEmptyAndItsSaveShowsTheNewTitle) {
    openRename();
    EXPECT_EQ(field()->text(), "");
    EXPECT_TRUE(field()->hasFocus());
    QTest::keyClicks(field(), "X");
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return title() == "X"; }));
    EXPECT_FALSE(field());
    EXPECT_EQ(model->detail.get()->title, "X");
}

// Folders take the recording's new title.
class RenamingFolders : public RecordingPage {
protected:
    void SetUp() override {
        start([](Settings& s) { s.processing.renameFolders = true; });
        show("a1");
    }
};

TEST_F(RenamingFolders, TheFolderTakesTheNewNameAndAnEmptyTitleIsSentAsTyped) {
    openRename();
    EXPECT_EQ(part<QLabel>("renameNote")->text(),
              "The folder gets the same name. Leave it empty to use the generated name again.");
    QTest::keyClicks(field(), "X");
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return title() == "X"; }));
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_NE(model->detail.get()->folder.filename().string().find('X'), std::string::npos);

    openRename();
    EXPECT_EQ(field()->text(), "X");
    QTest::keyClick(field(), Qt::Key_Backspace);
    EXPECT_EQ(page->rename().renaming.get(), "");
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return !field() && !model->detail.get()->titleIsUsers; }));
    EXPECT_EQ(model->detail.get()->title, std::nullopt);
}

TEST_F(RecordingPage, WhileAJobRunsTheRenameWaitsWithItsText) {
    openRename();
    QTest::keyClicks(field(), "Budget");
    holdLane();
    EXPECT_FALSE(part<QPushButton>("renameSave")->isEnabled());
    EXPECT_EQ(part<QLabel>("renameNote")->text().toStdString(), *model->busyExplanation(DetailText::Action::save));
    QTest::keyClick(field(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(field());
    EXPECT_EQ(field()->text(), "Budget");
    EXPECT_EQ(model->detail.get()->title, std::nullopt);
}

TEST_F(RecordingPage, ALateSuccessLeavesALaterRenameOpenWithItsText) {
    openRename();
    QTest::keyClicks(field(), "First");
    QTest::keyClick(field(), Qt::Key_Return);
    // The job's success comes through the executor, which has not run yet.
    QTest::mouseClick(part("renameCancel"), Qt::LeftButton);
    openRename();
    QTest::keyClicks(field(), "Second");
    ASSERT_TRUE(until([&] { return model->detail.get()->title == "First"; }));
    ASSERT_TRUE(field());
    EXPECT_EQ(field()->text(), "Second");
    EXPECT_EQ(page->rename().renaming.get(), "Second");
}

TEST_F(RecordingPage, SpaceAndEscYieldToTheRenameAndTheTurnEditor) {
    press(Qt::Key_Space);
    EXPECT_TRUE(player().isPlaying.get());
    press(Qt::Key_Space);
    EXPECT_FALSE(player().isPlaying.get());

    openRename();
    QTest::keyClicks(field(), "a b");
    press(Qt::Key_Space);
    EXPECT_EQ(field()->text(), "a b ");
    EXPECT_FALSE(player().isPlaying.get());
    press(Qt::Key_Escape);
    EXPECT_FALSE(page->rename().renaming.get()) << "Esc closed the rename";
    EXPECT_TRUE(model->openRecordingID.get()) << "and stayed on the page";

    page->editor().open(model->detail.get()->turns[0]);
    ASSERT_TRUE(until([&] { return page->findChild<QPlainTextEdit*>() != nullptr; }));
    page->findChild<QPlainTextEdit*>()->setFocus();
    press(Qt::Key_Space);
    EXPECT_FALSE(player().isPlaying.get());
    press(Qt::Key_Escape);
    EXPECT_FALSE(page->editor().turn.get()) << "Esc cancelled the editor";
    EXPECT_TRUE(model->openRecordingID.get());

    page->setFocus();
    press(Qt::Key_Escape);
    EXPECT_FALSE(model->openRecordingID.get()) << "with nothing open Esc goes back";
    EXPECT_FALSE(player().url.get());
}

TEST_F(RecordingPage, BackDuringALoadDropsItsResult) {
    model->openRecording("a1");
    page->back();
    settle();
    EXPECT_FALSE(model->openRecordingID.get());
    EXPECT_FALSE(model->detail.get());
}

TEST_F(RecordingPage, APageForAnotherRecordingLoadsAndAnErrorShowsOnlyTheBackButton) {
    show("zz");
    EXPECT_EQ(page->phase(), PagePhase::loading);
    EXPECT_TRUE(visible("loading"));
    EXPECT_TRUE(visible("back"));
    EXPECT_FALSE(visible("delete"));

    model->detail.set(std::nullopt);
    model->detailError.set("The recording has no transcript");
    EXPECT_EQ(page->phase(), PagePhase::error);
    EXPECT_EQ(part<QLabel>("detailError")->text(), "The recording has no transcript");
    EXPECT_FALSE(visible("showInFolder"));
    press(Qt::Key_Space);
    EXPECT_FALSE(player().isPlaying.get());
}

TEST_F(RecordingPage, AFolderGoneFromDiskClosesThePageAtTheNextReload) {
    player().play();
    fs::remove_all(folder());
    complete(model->loadDetail());
    EXPECT_FALSE(model->openRecordingID.get());
    EXPECT_FALSE(player().url.get());
    EXPECT_FALSE(player().isPlaying.get());
}

TEST_F(RecordingPage, DeleteConfirmedMovesTheFolderToTheTrashAndClosesThePage) {
    EXPECT_TRUE(part<QPushButton>("delete")->isEnabled());
    QTest::mouseClick(part("delete"), Qt::LeftButton);
    ASSERT_NE(page->deleting().box(), nullptr);
    EXPECT_EQ(page->deleting().box()->text(), "Move 1 recording to the Trash?");
    for (QAbstractButton* button : page->deleting().box()->buttons()) {
        if (button->text() == "Move to Trash") button->click();
    }
    ASSERT_TRUE(until([&] { return !model->openRecordingID.get(); }));
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(RecordingPage, TranscribeAgainSaysWhyItCannotStartAndAsksFirst) {
    const std::optional<std::string> reason = model->retranscribeUnavailableReason();
    auto* button = part<QPushButton>("retranscribe");
    EXPECT_EQ(button->isEnabled(), !reason);
    EXPECT_EQ(button->toolTip().toStdString(), reason.value_or("Transcribe this recording again"));
    page->confirming().request.set(RetranscribeRequest{{"a1"}, model->retranscribeSummary({60000})});
    ASSERT_NE(page->confirming().box(), nullptr);
    EXPECT_EQ(page->confirming().box()->text(), "Transcribe 1 recording again?");
}

TEST_F(RecordingPage, ShowInFolderRevealsTheFolder) {
    QTest::mouseClick(part("showInFolder"), Qt::LeftButton);
    EXPECT_EQ(seams.log->only({"reveal"}), std::vector<std::string>{"reveal(" + folder().string() + ")"});
}

// A recording with a video file beside its audio.
class VideoPage : public RecordingPage {
protected:
    void SetUp() override { DetailEndToEnd::SetUp(); }

    // `file` as the manifest's video entry, of `bytes` bytes and 1 s: too
    // short for the 60 s audio, so the audio plays.
    void addVideo(const std::string& file) {
        Manifest manifest = test::transcribedManifest("v1");
        manifest.audio = AudioEntry{"audio.ogg", 5, std::nullopt, std::string(64, 'a')};
        manifest.video = VideoEntry{file, 4, 1000};
        test::writeFile(archive.folder("2025-03-16_1100") / "audio.ogg", "sound");
        archive.add("2025-03-16_1100", manifest, spoken());
        open("v1");
        show("v1");
    }
};

TEST_F(VideoPage, AVideoNotChosenForPlayingIsOfferedButNotPictured) {
    test::writeFile(archive.folder("2025-03-16_1100") / "video.mov", "vvvv");
    addVideo("video.mov");
    EXPECT_TRUE(visible("openVideo"));
    EXPECT_EQ(part("openVideo")->toolTip(), "Open the video in the default player");
    ASSERT_TRUE(model->detail.get());
    EXPECT_FALSE(visible("picture"));
    QTest::mouseClick(part("openVideo"), Qt::LeftButton);
    EXPECT_EQ(seams.log->only({"openFile"}),
              std::vector<std::string>{"openFile(" + (archive.folder("2025-03-16_1100") / "video.mov").string() + ")"});
}

TEST_F(VideoPage, AVideoEntryOutsideTheFolderIsNeverOffered) {
    const fs::path elsewhere = archive.temp / "elsewhere.mov";
    test::writeFile(elsewhere, "vvvv");
    test::writeFile(archive.root / "2025" / "x.mov", "vvvv");
    fs::create_directories(archive.folder("2025-03-16_1100") / "sub");
    test::writeFile(archive.folder("2025-03-16_1100") / "sub" / "video.mov", "vvvv");
    // A link named like the video is the desktop's to refuse: it opens only regular files.
    for (const std::string& file :
         {std::string("../x.mov"), elsewhere.string(), std::string("sub/video.mov"), std::string("..")}) {
        SCOPED_TRACE(file);
        addVideo(file);
        EXPECT_TRUE(!model->detail.get() || !model->detail.get()->video);
        EXPECT_FALSE(visible("openVideo"));
        model->closeRecording();
    }
}

}  // namespace
}  // namespace ruvel
