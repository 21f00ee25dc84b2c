// The views of a recording's page over the application model and the real
// job coordinator, in a temporary archive; where a case needs them, the
// player on the real media engine (into a sound server of the program's own)
// and the real desktop (a fake file manager on a bus of the program's own).

#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <latch>
#include <thread>
#include <tuple>
#include <utility>

#include "Archive/Archive.h"
#include "Archive/Trash.h"
#include "Base/ScopeExit.h"
#include "Config/SettingsStore.h"
#include "Detail/PlayerPicture.h"
#include "Detail/RecordingDetailView.h"
#include "Detail/SpeakerChip.h"
#include "Detail/SpeakerNamePopover.h"
#include "Detail/SummaryView.h"
#include "Detail/TranscriptList.h"
#include "Detail/TurnEditorView.h"
#include "Detail/TurnRow.h"
#include "Platform/LoadedModule.h"
#include "Platform/QtDesktop.h"
#include "Record/RecordingStore.h"
#include "Refine/RefineExecutor.h"
#include "Shell/CoreCoordinator.h"
#include "Support/FakeElevenLabs.h"
#include "Support/FakeFileManager.h"
#include "Support/FakeModelServices.h"
#include "Support/LogCapture.h"
#include "Support/ModelOverArchive.h"
#include "Support/MovieRecording.h"
#include "Support/NumberedMovie.h"
#include "Support/OpenedUrls.h"
#include "Support/OpusFiles.h"
#include "Support/PrivateBus.h"
#include "Support/PulseDaemon.h"
#include "Support/Render.h"
#include "Support/TestServices.h"
#include "Theme/PanelFormat.h"
#include "Transcript/TranscriptEdits.h"
#include "Views/ReadingOrder.h"
#include "movie/FfmpegMovie.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

class DetailEndToEnd : public test::ModelOverArchive {
protected:
    void SetUp() override { start(settingsChange); }

    // The model over the real coordinator, with the settings changed by
    // `change` and the local model service named in the environment.
    void start(const std::function<void(Settings&)>& change = {}) {
        AppSeams bundle = given();
        Settings settings = *SettingsStore::read(appFolder() / "settings.json", true);
        if (change) change(settings);
        SettingsStore::write(settings, appFolder() / "settings.json", home());
        equip(bundle);
        bundle.makeCoordinator = [this](Config config, SyncCoordinator::Dependencies dependencies) {
            dependencies.trash = Trash::system({{"XDG_DATA_HOME", dataHome().string()}});
            auto made = std::make_unique<CoreCoordinator>(std::move(config), std::move(dependencies));
            core = made->core();
            return made;
        };
        Environment environment = this->environment();
        environment["RUVEL_LOCAL_API_BASE"] = local.base();
        environment["RUVEL_ELEVENLABS_API_BASE"] = elevenLabs.base();
        environment["RUVEL_SCHEDULER"] = "0";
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

    // Before the model is made: the fixture may put real parts in place of the fakes.
    virtual void equip(AppSeams&) {}

    fs::path folder() const { return archive.folder("2025-03-14_0930"); }
    // The user's data folder, where the Trash is.
    fs::path dataHome() const { return archive.temp / "data"; }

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

    // What a fixture changes of the settings before SetUp starts the model.
    std::function<void(Settings&)> settingsChange;
    test::FakeLocalServer local;
    test::FakeElevenLabs elevenLabs;
    std::shared_ptr<SyncCoordinator> core;
    std::unique_ptr<SpeakerChip> chip;
    std::thread holder;
    std::latch entered{1};
    std::latch release{1};
};

TEST_F(DetailEndToEnd, NamingANumberedSpeakerWritesTheRecordingsNamesAndABlankOneUndoesIt) {
    name("speaker_0", "Ada");
    ASSERT_TRUE(until([&] { return speaker("speaker_0").name == "Ada"; }));
    // The popover closes on the edit's success, which may come a turn after the page's reload.
    EXPECT_TRUE(until([&] { return !chip->naming().shown.get(); })) << "its success closed the popover";
    EXPECT_NE(test::readFile(folder() / ".transcript.edits.json").find("\"speaker_names\""), std::string::npos);
    EXPECT_NE(test::readFile(folder() / "transcript.md").find("Ada"), std::string::npos);
    EXPECT_EQ(SpeakerChip(speaker("speaker_0"), *model).text(), "Ada");

    // The edit's job may still count as running for a moment after its success
    // showed, and a numbered speaker's name waits for no job to run.
    ASSERT_TRUE(until([&] { return !model->running.get(); }));
    name("speaker_0", "  ");
    ASSERT_TRUE(until([&] { return !speaker("speaker_0").name; }));
    EXPECT_EQ(SpeakerChip(speaker("speaker_0"), *model).text(), "Speaker 1");
    EXPECT_EQ(test::readFile(folder() / "transcript.md").find("Ada"), std::string::npos);
}

TEST_F(DetailEndToEnd, NamingALibrarySpeakerWritesTheSettingsAndTheLabelFollows) {
    name("spk_lib", "Grace");
    ASSERT_TRUE(until([&] { return speaker("spk_lib").label == "Grace"; }));
    // The popover closes when the naming resumes, a later turn than the label's change.
    EXPECT_TRUE(until([&] { return !chip->naming().shown.get(); }));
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

TEST_F(RecordingPage, OpensOnTheRecordingWithItsHeaderAndTheTranscriptTab) {
    model->openRecording("a1");
    EXPECT_EQ(page->phase(), PagePhase::loading);
    ASSERT_TRUE(until([&] { return page->phase() == PagePhase::loaded; }));
    const std::string date = PanelFormat::recordedLong(model->detail.get()->startAt);
    EXPECT_EQ(title().toStdString(), date) << "no title: the long date stands in";
    const QList<QLabel*> facts = part("facts")->findChildren<QLabel*>();
    ASSERT_GE(facts.size(), 2);
    EXPECT_EQ(facts[0]->text().toStdString(), date);
    EXPECT_EQ(facts[1]->text(), "1 min");
    EXPECT_EQ(part("speakers")->findChildren<SpeakerChip*>().size(), 2);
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
    // The page shows the new title before the edit's job has ended and closed the field.
    ASSERT_TRUE(until([&] { return title() == "X" && !field(); }));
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
    // A rename while the first one's job still runs would be refused.
    ASSERT_TRUE(until([&] { return title() == "X" && !field() && !model->running.get(); }));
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

TEST_F(RecordingPage, ARefusedRenameStaysOpenWithItsTextAndTheReasonShowsUnderTheTopBar) {
    openRename();
    const QString tooLong(121, 'x');
    QTest::keyClicks(field(), tooLong);
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return model->message.get().has_value(); }));
    auto* message = part<QLabel>("message");
    EXPECT_EQ(message->text(), "The name is too long (at most 120 characters)");
    EXPECT_TRUE(message->isVisibleTo(page.get()));
    EXPECT_EQ(message->palette().color(QPalette::WindowText), Theme::danger.of(*message));
    ASSERT_TRUE(field());
    EXPECT_EQ(field()->text(), tooLong);
    EXPECT_TRUE(field()->hasFocus());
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

// The page of a recording of seventy-two turns as the main window holds
// it: beside a column as wide as the sidebar, in a window whose Tab and
// focus moves go in reading order and scroll the list to the stop.
class LongTranscriptPage : public RecordingPage {
protected:
    class ReadingOrderWindow final : public QWidget {
    protected:
        bool focusNextPrevChild(bool next) override { return focusInReadingOrder(*this, next); }
    };

    void SetUp() override {
        DetailEndToEnd::SetUp();
        std::vector<test::Said> said;
        for (int turn = 0; turn < 72; ++turn) {
            said.push_back({"speaker_" + std::to_string(turn % 2),
                            "Turn " + std::to_string(turn) + " says what was said next, in a line or two of words.",
                            4.0 * turn});
        }
        add("2025-03-16_0930", "long", test::rawTranscript(said));
        open("long");
        page = std::make_unique<RecordingDetailView>(*model, "long");
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* sidebar = new QWidget;
        sidebar->setFixedWidth(200);
        row->addWidget(sidebar);
        row->addWidget(page.get(), 1);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // The window deletes the page it holds.
    ~LongTranscriptPage() override { std::ignore = page.release(); }

    TranscriptList& list() const {
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            if (auto* found = dynamic_cast<TranscriptList*>(widget)) return *found;
        }
        throw std::runtime_error("no transcript list");
    }

    // The part of the turn's row the list shows, in pixels high; 0 without a row.
    int shownOf(std::int64_t turn) const {
        const TurnRow* row = list().rowOf(turn);
        if (!row || !row->isVisible()) return 0;
        const QRect place(row->mapTo(list().viewport(), QPoint()), row->size());
        return place.intersected(list().viewport()->rect()).height();
    }

    ReadingOrderWindow window;
};

// Saved with a text of ten thousand characters pasted in, or cancelled, by
// the mouse or the keys, the turn stays in view as its editor closes, while
// it shows its old text and once the reload shows the new: the list shows
// its row whole, or fills its view with it, at every turn of the event loop.
// In the main window's first size and its least; an early turn in a list
// read no further, and a later one once the list was read to its end.
TEST_F(LongTranscriptPage, ATurnWhoseEditorClosesStaysInViewThroughTheReload) {
    struct Closing {
        const char* name;
        std::int64_t turn;
        bool save;
        bool byMouse;
    };
    const Closing closings[] = {
        {"Save clicked", 3, true, true},
        {"Ctrl+Return", 40, true, false},
        {"Cancel clicked", 5, false, true},
        {"Esc", 20, false, false},
    };
    std::vector<std::string> outOfView;
    const auto inView = [&](std::int64_t turn) {
        const TurnRow* row = list().rowOf(turn);
        const int shown = shownOf(turn);
        if (!row || shown < std::min(row->height(), list().viewport()->height())) {
            outOfView.push_back(row ? std::to_string(shown) + " of the row's " + std::to_string(row->height()) +
                                          " px shown, at " +
                                          std::to_string(row->mapTo(list().viewport(), QPoint()).y())
                                    : "no row");
        }
    };
    int round = 0;
    for (const QSize size : {QSize(1040, 640), QSize(720, 480)}) {
        window.resize(size);
        for (const Closing& closing : closings) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + ", " + closing.name);
            const std::int64_t turn = closing.turn;
            std::string typed = "Round " + std::to_string(++round) + ". ";
            while (typed.size() < 10'000) typed += "The budget stays as it is. ";
            typed.resize(10'000);
            if (turn > 10) {
                // Read down to the end first, as a person does: the rows on the way are measured.
                for (std::int64_t shown = 0; shown < 72; shown += 4) {
                    list().scrollToTurn(shown, Scrolling::atOnce);
                    QApplication::processEvents();
                }
            }
            list().scrollToTurn(turn, Scrolling::atOnce);
            ASSERT_TRUE(until([&] { return shownOf(turn) > 0; }));
            page->editor().open(model->detail.get()->turns[std::size_t(turn)]);
            ASSERT_TRUE(until([&] { return list().rowOf(turn) && list().rowOf(turn)->editorView(); }));
            TurnEditorView& editor = *list().rowOf(turn)->editorView();
            QPlainTextEdit& text = editor.textBox();
            outOfView.clear();
            if (closing.save) {
                QApplication::clipboard()->setText(QString::fromStdString(typed));
                text.selectAll();
                QTest::keyClick(&text, Qt::Key_V, Qt::ControlModifier);
                // The editor grows with the text and keeps its Save in view.
                auto* save = editor.findChild<QPushButton*>("save");
                ASSERT_TRUE(until([&] {
                    const QRect place(save->mapTo(list().viewport(), QPoint()), save->size());
                    return list().rowOf(turn)->height() > 1000 && list().viewport()->rect().contains(place);
                }));
                if (closing.byMouse) {
                    QTest::mouseClick(save, Qt::LeftButton);
                } else {
                    QTest::keyClick(&text, Qt::Key_Return, Qt::ControlModifier);
                }
                ASSERT_TRUE(until([&] {
                    inView(turn);
                    return !page->editor().turn.get() && model->detail.get()->turns[std::size_t(turn)].text == typed &&
                           !model->running.get();
                }));
            } else {
                if (closing.byMouse) {
                    QTest::mouseClick(editor.findChild<QPushButton*>("cancel"), Qt::LeftButton);
                } else {
                    QTest::keyClick(&text, Qt::Key_Escape);
                }
                ASSERT_FALSE(page->editor().turn.get());
            }
            settle();
            QApplication::processEvents();
            inView(turn);
            EXPECT_EQ(outOfView, std::vector<std::string>{});
        }
    }
}

TEST_F(RecordingPage, BackDuringALoadDropsItsResult) {
    model->openRecording("a1");
    page->back();
    settle();
    EXPECT_FALSE(model->openRecordingID.get());
    EXPECT_FALSE(model->detail.get());
}

TEST_F(RecordingPage, APageForAnotherRecordingLoadsAndAnErrorShowsOnlyTheBackButton) {
    show("t1");
    EXPECT_EQ(page->phase(), PagePhase::loading);
    EXPECT_TRUE(visible("loading"));
    EXPECT_TRUE(visible("back"));
    EXPECT_FALSE(visible("delete"));

    Manifest untranscribed = test::transcribedManifest("t1");
    untranscribed.transcript.reset();
    archive.add("2025-03-18_0700", untranscribed, spoken());
    open("t1");
    EXPECT_EQ(page->phase(), PagePhase::error);
    EXPECT_EQ(part<QLabel>("detailError")->text(), "The recording has no transcript");
    EXPECT_FALSE(visible("showInFolder"));
    press(Qt::Key_Space);
    EXPECT_FALSE(player().isPlaying.get());
}

TEST_F(RecordingPage, WithoutAudioSpaceDoesNothing) {
    add("2025-03-18_0800", "n1", spoken(), std::nullopt);
    open("n1");
    show("n1");
    ASSERT_EQ(page->phase(), PagePhase::loaded);
    press(Qt::Key_Space);
    EXPECT_FALSE(player().isPlaying.get());
    EXPECT_FALSE(player().url.get());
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
    EXPECT_TRUE(fs::is_directory(dataHome() / "Trash" / "files" / folder().filename()));
}

TEST_F(RecordingPage, TranscribeAgainSaysWhyItCannotStart) {
    // The fixture's settings have transcription off.
    auto* button = part<QPushButton>("retranscribe");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), "Transcription is off in Settings");
}

// Transcription by ElevenLabs with its key stored: transcribing again can start.
class RetranscribablePage : public RecordingPage {
protected:
    void SetUp() override {
        test::writeFile(appFolder() / "elevenlabs.key", "sk-test-key\n");
        start([](Settings& s) {
            s.transcription.enabled = true;
            s.transcription.engine = ModelProvider::elevenlabs;
            s.transcription.useSpeakerLibrary = true;
        });
        show("a1");
    }
};

TEST_F(RetranscribablePage, TranscribeAgainAsksFirstAndWaitsForARunningJob) {
    auto* button = part<QPushButton>("retranscribe");
    ASSERT_TRUE(until([&] { return button->isEnabled(); })) << button->toolTip().toStdString();
    EXPECT_EQ(button->toolTip(), "Transcribe this recording again");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_NE(page->confirming().box(), nullptr);
    EXPECT_EQ(page->confirming().box()->text(), "Transcribe 1 recording again?");
    page->confirming().request.set(std::nullopt);

    holdLane();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), "Another job is running");
}

TEST_F(RecordingPage, WithoutACoordinatorTheActionsSayTheSettingsCannotBeRead) {
    const LocalRecordingDetail shown = *model->detail.get();
    page.reset();
    core.reset();
    model.reset();
    test::writeFile(appFolder() / "settings.json", "{ not json");
    make(seams.make(&executor));
    ASSERT_FALSE(model->coordinator());
    model->detail.set(shown);
    show("a1");
    ASSERT_EQ(page->phase(), PagePhase::loaded);
    for (const char* name : {"delete", "retranscribe"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(visible(name));
        EXPECT_FALSE(part<QPushButton>(name)->isEnabled());
        EXPECT_EQ(part(name)->toolTip(), "The settings cannot be read");
    }
}

// The page over the real media engine, for a recording of 8 s of real
// sound, playing into the test program's own sound server.
class PlayingPage : public RecordingPage {
protected:
    void SetUp() override {
        RUVEL_NEED_SERVICE(sound().running(), "no PulseAudio daemon: " + sound().failure());
        DetailEndToEnd::SetUp();
        const fs::path audio = playing() / "audio.ogg";
        fs::create_directories(playing());
        test::encodeTone(audio, 8);
        Manifest manifest = test::transcribedManifest("p1");
        manifest.audio = AudioEntry{"audio.ogg", fs::file_size(audio), std::nullopt, std::string(64, 'a')};
        archive.add("2025-03-17_0800", manifest, spoken());
        open("p1");
        show("p1");
    }
    void equip(AppSeams& bundle) override {
        bundle.services.mediaEngine = loadedMediaEngine(playerModule);
        seams.mediaEngine = nullptr;
    }

    static const test::PulseDaemon& sound() { return test::programPulseDaemon(); }
    fs::path playing() const { return archive.folder("2025-03-17_0800"); }
    // The open recording's folder as the page has it now.
    fs::path shownFolder() const { return model->detail.get()->folder; }
    // The player bar's play button.
    QAbstractButton* playButton() const { return part<QAbstractButton>("play"); }
    // Waits until the page and the player have left `before` for the
    // recording's new folder; false when they never do.
    bool followed(const fs::path& before, const std::string& file) {
        return until([&] {
            return model->detail.get() && shownFolder() != before && player().url.get() == shownFolder() / file;
        });
    }
    // Waits until playback has gone `seconds` past `from`, or the file failed.
    bool playsOnPast(double from, double seconds = 0.3) {
        return until([&] { return player().time.get() > from + seconds || player().failed.get(); });
    }
    // Adds the recording `id` in `folder`, whose audio.ogg and video.mov are
    // written, and opens its page.
    void openFilmed(const std::string& folder, const std::string& id) {
        const fs::path filmed = archive.folder(folder);
        Manifest manifest = test::transcribedManifest(id);
        manifest.audio =
            AudioEntry{"audio.ogg", fs::file_size(filmed / "audio.ogg"), std::nullopt, std::string(64, 'a')};
        manifest.video = VideoEntry{"video.mov", fs::file_size(filmed / "video.mov"), 60000};
        archive.add(folder, manifest, spoken());
        open(id);
        show(id);
    }
    // The sound server's streams of this program, as pactl lists them.
    static std::vector<std::string> streams() {
        const std::string ours = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
        std::vector<std::string> found;
        const std::string listed = sound().pactl({"list", "sink-inputs"});
        for (std::size_t at = listed.find("Sink Input #"); at != std::string::npos;) {
            const std::size_t next = listed.find("Sink Input #", at + 1);
            const std::string input = listed.substr(at, next - at);
            if (input.find(ours) != std::string::npos) found.push_back(input);
            at = next;
        }
        return found;
    }
};

TEST_F(PlayingPage, OpensWithThePlayerHoldingTheAudioPausedAtTheStart) {
    EXPECT_EQ(page->phase(), PagePhase::loaded);
    EXPECT_EQ(player().url.get(), playing() / "audio.ogg");
    ASSERT_TRUE(until([&] { return player().duration.get() > 0 || player().failed.get(); }));
    EXPECT_FALSE(player().failed.get());
    EXPECT_NEAR(player().duration.get(), 8, 0.05);
    EXPECT_EQ(player().time.get(), 0);
    EXPECT_FALSE(player().isPlaying.get());
}

TEST_F(PlayingPage, SpaceStartsAndPausesPlaybackIntoTheSoundServer) {
    press(Qt::Key_Space);
    EXPECT_TRUE(player().isPlaying.get());
    ASSERT_TRUE(until([&] { return player().time.get() > 0.2 || player().failed.get(); }));
    EXPECT_FALSE(player().failed.get());
    EXPECT_EQ(streams().size(), 1u) << "a stream of ours on the null sink, the server's only sink";

    press(Qt::Key_Space);
    EXPECT_FALSE(player().isPlaying.get());
    settle();
    const double paused = player().time.get();
    settle();
    EXPECT_EQ(player().time.get(), paused) << "the position stays while paused";
}

TEST_F(PlayingPage, AFolderGoneFromDiskClosesThePageAtTheNextReloadAndStopsThePlayer) {
    press(Qt::Key_Space);
    ASSERT_TRUE(until([&] { return player().time.get() > 0.2 || player().failed.get(); }));
    fs::remove_all(playing());
    complete(model->loadDetail());
    EXPECT_FALSE(model->openRecordingID.get());
    EXPECT_EQ(page->phase(), PagePhase::loading) << "the pane shows the list again";
    EXPECT_FALSE(player().url.get());
    EXPECT_FALSE(player().isPlaying.get());
    EXPECT_TRUE(until([&] { return streams().empty(); })) << "no stream of ours plays on";
}

// A rename with folder naming on moves the folder under the open page: the
// page and the player follow it; a playback goes on from where it was, a
// paused one stays at its position with Play working, and the actions reach
// the new folder.
TEST_F(PlayingPage, ARenameThatMovesTheFolderKeepsThePlayerAndTheActionsOnTheRecording) {
    struct Case {
        const char* title;
        bool playing;
    };
    // Titles in any language: the folder's name holds them, and the file under it still plays.
    for (const Case c : {Case{"Budget", true}, Case{"Plans", false}, Case{"Café", true},
                         Case{"Porada – příští kroky", false}, Case{"Budget 😀", true}}) {
        SCOPED_TRACE(c.title);
        // A second in, wherever the case before left it.
        player().seek(1);
        if (player().isPlaying.get() != c.playing) QTest::mouseClick(playButton(), Qt::LeftButton);
        if (c.playing) {
            ASSERT_TRUE(playsOnPast(1));
        }
        settle();
        const double at = player().time.get();
        const fs::path before = shownFolder();
        openRename();
        field()->clear();
        // As an input method commits it: QTest types ASCII only.
        field()->insert(QString::fromUtf8(c.title));
        QTest::keyClick(field(), Qt::Key_Return);
        ASSERT_TRUE(followed(before, "audio.ogg"));
        EXPECT_FALSE(fs::exists(before));
        EXPECT_NE(shownFolder().filename().string().find(c.title), std::string::npos);
        ASSERT_TRUE(until([&] { return player().duration.get() > 0 || player().failed.get(); }));
        EXPECT_FALSE(player().failed.get());
        EXPECT_NEAR(player().duration.get(), 8, 0.05);
        if (c.playing) {
            EXPECT_TRUE(player().isPlaying.get());
            ASSERT_TRUE(playsOnPast(at));
        } else {
            settle();
            EXPECT_FALSE(player().isPlaying.get());
            EXPECT_NEAR(player().time.get(), at, 0.05) << "paused where it was";
            QTest::mouseClick(playButton(), Qt::LeftButton);
            ASSERT_TRUE(playsOnPast(at));
        }
        EXPECT_FALSE(player().failed.get());
        EXPECT_TRUE(player().isPlaying.get());
    }

    const fs::path renamed = shownFolder();
    QTest::mouseClick(part("showInFolder"), Qt::LeftButton);
    EXPECT_EQ(seams.log->only({"reveal"}), std::vector<std::string>{"reveal(" + renamed.string() + ")"});
    QTest::mouseClick(part("delete"), Qt::LeftButton);
    ASSERT_NE(page->deleting().box(), nullptr);
    for (QAbstractButton* button : page->deleting().box()->buttons()) {
        if (button->text() == "Move to Trash") button->click();
    }
    ASSERT_TRUE(until([&] { return !model->openRecordingID.get(); }));
    EXPECT_FALSE(fs::exists(renamed));
    EXPECT_TRUE(fs::is_directory(dataHome() / "Trash" / "files" / renamed.filename()));
    EXPECT_FALSE(player().url.get());
}

// A sync that names the folder after a title while the page is open: the
// page follows as the sync leaves the recording, while the sync still runs.
TEST_F(PlayingPage, AFolderNamedByASyncIsFollowedWhileTheSyncGoesOn) {
    QTest::mouseClick(playButton(), Qt::LeftButton);
    ASSERT_TRUE(playsOnPast(0, 0.5));
    // Counted down once the model has seen the sync on the recording, or as the case ends.
    const auto seen = std::make_shared<std::latch>(1);
    const ScopeExit unblock([seen] {
        if (!seen->try_wait()) seen->count_down();
    });
    holder = std::thread([this, seen] {
        core->perform(JobKind::sync, JobOrigin::user,
                      [this, seen](const Config& config, const SyncCoordinator::Dependencies& deps, JobOrigin origin,
                                   JobControl& control, std::stop_token) {
                          const Archive folders(config.paths.archive, deps.timeZone);
                          LocalRecording recording = folders.scan().recordings.at("p1");
                          recording.manifest.setTitle("Standup", deps.clock.now());
                          Archive::writeManifest(recording.manifest, recording.dir);
                          const ProgressReporter report = control.reporter();
                          report({JobPhase::namingFolders, "p1", 0, 1, std::nullopt});
                          seen->wait();
                          RefineExecutor::nameFolder(folders, recording);
                          report({JobPhase::namingFolders, std::nullopt, 1, 1, std::nullopt});
                          release.wait();
                          return JobReport::ending(JobKind::sync, origin);
                      });
    });
    ASSERT_TRUE(until([&] {
        return model->progress.get() && model->progress.get()->step && model->progress.get()->step->recordingID == "p1";
    }));
    const double at = player().time.get();
    seen->count_down();
    ASSERT_TRUE(followed(playing(), "audio.ogg"));
    EXPECT_EQ(model->running.get(), JobKind::sync);
    EXPECT_FALSE(fs::exists(playing()));
    EXPECT_NE(shownFolder().filename().string().find("Standup"), std::string::npos);
    ASSERT_TRUE(playsOnPast(at));
    EXPECT_FALSE(player().failed.get());
    EXPECT_TRUE(player().isPlaying.get());
    QTest::mouseClick(part("showInFolder"), Qt::LeftButton);
    EXPECT_EQ(seams.log->only({"reveal"}), std::vector<std::string>{"reveal(" + shownFolder().string() + ")"});
}

// A local summary model whose summary is titled "Greetings", for the page
// of the playing recording: the summary names its folder.
class PlayingSummaryPage : public PlayingPage {
protected:
    void SetUp() override {
        local.setReplier([](const test::SeenGeneration&) { return std::string("Greetings\n\nThey say *hello*."); });
        settingsChange = [](Settings& s) {
            s.processing.summaryModel = ModelChoice{ModelProvider::local, "fake-local-7b"};
        };
        PlayingPage::SetUp();
    }
};

TEST_F(PlayingSummaryPage, ASummaryThatNamesTheFolderKeepsThePlayerPlayingAndShowInFolderOnTheNewFolder) {
    ASSERT_TRUE(until([&] { return model->canAskForSummary(); }));
    QTest::mouseClick(playButton(), Qt::LeftButton);
    ASSERT_TRUE(playsOnPast(0, 0.5));
    page->select(RecordingDetailView::Tab::summary);
    auto* summary = page->findChild<SummaryView*>();
    ASSERT_TRUE(summary);
    QTest::mouseClick(summary->findChild<QPushButton*>("regenerate"), Qt::LeftButton);
    ASSERT_NE(summary->confirming().box(), nullptr);
    const double at = player().time.get();
    for (QAbstractButton* button : summary->confirming().box()->buttons()) {
        if (button->text() == "Write summary") button->click();
    }
    ASSERT_TRUE(followed(playing(), "audio.ogg"));
    EXPECT_FALSE(fs::exists(playing()));
    EXPECT_NE(shownFolder().filename().string().find("Greetings"), std::string::npos);
    ASSERT_TRUE(playsOnPast(at));
    EXPECT_FALSE(player().failed.get());
    EXPECT_TRUE(player().isPlaying.get());
    ASSERT_TRUE(until([&] { return !model->running.get(); }));
    QTest::mouseClick(part("showInFolder"), Qt::LeftButton);
    EXPECT_EQ(seams.log->only({"reveal"}), std::vector<std::string>{"reveal(" + shownFolder().string() + ")"});
}

// The player's module cannot be loaded: the page opens on its transcript, as
// for audio that cannot be played.
class PageWithoutThePlayersModule : public PlayingPage {
protected:
    void equip(AppSeams& bundle) override {
        bundle.services.mediaEngine = loadedMediaEngine({"libruvel_absent.so", playerModule.symbol});
        seams.mediaEngine = nullptr;
    }

    test::LogCapture log;
};

TEST_F(PageWithoutThePlayersModule, OpensOnTheTranscriptWithTheAudioUnplayable) {
    EXPECT_EQ(page->phase(), PagePhase::loaded);
    EXPECT_TRUE(visible("transcriptTab") && part<QAbstractButton>("transcriptTab")->isChecked());
    const auto* list = page->findChild<TranscriptList*>();
    EXPECT_TRUE(list && list->isVisibleTo(page.get()));
    ASSERT_TRUE(until([&] { return player().failed.get(); }));
    settle();
    const QList<QLabel*> messages = page->findChildren<QLabel*>("message");
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const QLabel* message) {
        return message->isVisibleTo(message->window()) && message->text().toStdString() == DetailText::audioUnplayable;
    })) << "the player bar's";
    press(Qt::Key_Space);
    EXPECT_FALSE(player().isPlaying.get());
    const std::vector<std::string> lines = log.lines("app");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("cannot load the module libruvel_absent.so") != std::string::npos;
    }));
}

// A recording with the recorder's movie beside its audio, on the real
// engine: the page plays the movie into its picture.
class PlayingVideoPage : public PlayingPage {
protected:
    void SetUp() override {
        RUVEL_NEED_SERVICE(sound().running(), "no PulseAudio daemon: " + sound().failure());
        DetailEndToEnd::SetUp();
        fs::create_directories(filmed());
        test::encodeTone(filmed() / "audio.ogg", 3);
        {
            // Long enough to play on through a rename on a busy machine: an end would stop it.
            test::MovieRecording recording(FfmpegMovie::makeSink, filmed() / "video.mov", {320, 180});
            recording.stretch(7'000'000'000, 15);
            ASSERT_TRUE(recording.writer().finish());
        }
        openFilmed("2025-03-18_0900", "m1");
    }

    fs::path filmed() const { return archive.folder("2025-03-18_0900"); }
};

TEST_F(PlayingVideoPage, TheMoviePlaysIntoThePicture) {
    EXPECT_EQ(player().url.get(), filmed() / "video.mov");
    auto* picture = part<PlayerPicture>("picture");
    ASSERT_TRUE(picture && visible("picture"));
    press(Qt::Key_Space);
    ASSERT_TRUE(until([&] { return !picture->frame().isNull() || player().failed.get(); }));
    EXPECT_FALSE(player().failed.get());
    EXPECT_EQ(picture->frame().size(), QSize(320, 180));
    EXPECT_FALSE(test::inkBounds(test::render(*picture, Qt::black), Qt::black).isNull()) << "the movie's stripes";
    EXPECT_TRUE(test::saveRender(test::render(*page, Qt::white), "recording-page-video.png"));
}

// Opened, the page shows the movie's first picture, paused at its start.
TEST_F(PlayingVideoPage, TheFirstPictureShowsOnOpening) {
    auto* picture = part<PlayerPicture>("picture");
    ASSERT_TRUE(picture && visible("picture"));
    ASSERT_TRUE(until([&] { return !picture->frame().isNull() || player().failed.get(); })) << "black until Play";
    EXPECT_FALSE(player().failed.get());
    EXPECT_FALSE(player().isPlaying.get());
    EXPECT_EQ(player().time.get(), 0);
    EXPECT_EQ(picture->frame().size(), QSize(320, 180));
    EXPECT_FALSE(test::inkBounds(test::render(*picture, Qt::black), Qt::black).isNull()) << "the movie's stripes";
}

TEST_F(PlayingVideoPage, ARenamedFolderKeepsTheMoviePlayingAndOpenVideoOpensItThere) {
    auto* picture = part<PlayerPicture>("picture");
    QTest::mouseClick(playButton(), Qt::LeftButton);
    ASSERT_TRUE(playsOnPast(0, 0.5));
    const double at = player().time.get();
    openRename();
    QTest::keyClicks(field(), "Demo");
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(followed(filmed(), "video.mov"));
    // On past where the new file took over, not only past where the rename began.
    ASSERT_TRUE(playsOnPast(std::max(at, player().time.get())));
    EXPECT_FALSE(player().failed.get());
    EXPECT_TRUE(player().isPlaying.get());
    EXPECT_TRUE(visible("picture"));
    EXPECT_EQ(picture->frame().size(), QSize(320, 180));
    ASSERT_TRUE(visible("openVideo"));
    QTest::mouseClick(part("openVideo"), Qt::LeftButton);
    EXPECT_EQ(seams.log->only({"openFile"}),
              std::vector<std::string>{"openFile(" + (shownFolder() / "video.mov").string() + ")"});
}

// A movie paused at a position keeps its picture when the window is resized.
TEST_F(PlayingVideoPage, APausedPictureStaysWhenTheWindowIsResized) {
    auto* picture = part<PlayerPicture>("picture");
    ASSERT_TRUE(picture && visible("picture"));
    press(Qt::Key_Space);
    ASSERT_TRUE(until([&] { return player().time.get() > 1 || player().failed.get(); }));
    ASSERT_FALSE(player().failed.get());
    press(Qt::Key_Space);
    ASSERT_FALSE(player().isPlaying.get());
    ASSERT_TRUE(until([&] { return !picture->frame().isNull(); }));
    for (const int width : {600, 480}) {
        const QSize before = picture->size();
        page->resize(width, page->height());
        ASSERT_TRUE(until([&] { return picture->size() != before; }));
        EXPECT_FALSE(test::inkBounds(test::render(*picture, Qt::black), Qt::black).isNull())
            << "the paused picture in a window " << width << " wide";
    }
}

// A movie played to its end plays again from Play, with its pictures: each
// try from a fresh end, since the ended decoder went wrong in some only.
TEST_F(PlayingVideoPage, AMoviePlayedToItsEndPlaysAgainFromPlay) {
    auto* picture = part<PlayerPicture>("picture");
    ASSERT_TRUE(picture && visible("picture"));
    ASSERT_TRUE(until([&] { return player().duration.get() > 0 || player().failed.get(); }));
    ASSERT_FALSE(player().failed.get());
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        player().seek(player().duration.get() - 0.5);
        if (!player().isPlaying.get()) QTest::mouseClick(playButton(), Qt::LeftButton);
        ASSERT_TRUE(until([&] { return !player().isPlaying.get(); }));
        ASSERT_EQ(player().time.get(), player().duration.get());
        const QImage ended = picture->frame();
        QTest::mouseClick(playButton(), Qt::LeftButton);
        ASSERT_TRUE(until([&] { return player().time.get() > 0.5 || !player().isPlaying.get(); }));
        EXPECT_TRUE(player().isPlaying.get()) << "at " << player().time.get();
        EXPECT_LT(player().time.get(), 5) << "from the start";
        EXPECT_TRUE(until([&] { return picture->frame() != ended; })) << "the picture of the end stays";
    }
}

// A paused movie keeps its picture when its page is shown again after
// another pane: the picture is the only receiver, given again as it shows.
TEST_F(PlayingVideoPage, APausedPictureStaysWhenThePageIsShownAgain) {
    auto* picture = part<PlayerPicture>("picture");
    ASSERT_TRUE(picture && visible("picture"));
    press(Qt::Key_Space);
    ASSERT_TRUE(until([&] { return player().time.get() > 1.5 || player().failed.get(); }));
    ASSERT_FALSE(player().failed.get());
    press(Qt::Key_Space);
    ASSERT_FALSE(player().isPlaying.get());
    // Where the pictures lagged the sound, the pause draws the one at the position.
    settle();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const QImage before = picture->frame();
        ASSERT_FALSE(before.isNull());
        page->hide();
        settle();
        page->show();
        settle();
        // The receiver given gets the picture of the paused position: the same one.
        EXPECT_EQ(picture->frame(), before) << "the picture moved";
        EXPECT_FALSE(test::inkBounds(test::render(*picture, Qt::black), Qt::black).isNull()) << "a black picture";
    }
}

// A window recording whose sound runs a second past its last picture, as a
// microphone that delivers in bursts leaves it, on the real engine: the
// picture is the movie's where the position stands, and past the last
// picture that one, whatever moved it there, also once the page was left
// for another pane and shown again.
class PlayingTailPage : public PlayingPage {
protected:
    static constexpr test::MovieLength length{4, 5};

    void SetUp() override {
        RUVEL_NEED_SERVICE(sound().running(), "no PulseAudio daemon: " + sound().failure());
        DetailEndToEnd::SetUp();
        fs::create_directories(filmed());
        ASSERT_NO_FATAL_FAILURE(
            test::writeNumberedMovie(FfmpegMovie::makeSink, filmed() / "video.mov", {320, 180}, length));
        test::encodeTone(filmed() / "audio.ogg", length.sound);
        openFilmed("2025-03-19_1000", "t1");
        ASSERT_TRUE(until([&] { return player().duration.get() > 0 || player().failed.get(); }));
        ASSERT_FALSE(player().failed.get());
    }

    fs::path filmed() const { return archive.folder("2025-03-19_1000"); }
    // The number the page's picture shows; none for none.
    std::optional<int> shown() {
        const auto* picture = part<PlayerPicture>("picture");
        return picture ? test::pictureNumber(picture->frame()) : std::nullopt;
    }
    // Whether the page's picture comes to show picture `number`.
    bool shows(int number) {
        return until([&] { return shown() == number; });
    }
};

TEST_F(PlayingTailPage, ThePictureIsTheLastOnePastItWhateverMovedThere) {
    ASSERT_TRUE(part<PlayerPicture>("picture") && visible("picture"));
    const int last = test::pictureAt(length.sound, length);
    // Paused in the tail, another pane, and back.
    player().seek(length.pictures + 0.5);
    EXPECT_TRUE(shows(last)) << shown().value_or(-1);
    page->hide();
    settle();
    page->show();
    EXPECT_TRUE(shows(last)) << shown().value_or(-1);
    EXPECT_TRUE(test::saveRender(test::render(*page, Qt::white), "recording-page-video-tail.png"));
    // Back 15 s from there, paused: the first picture.
    // The player bar's, beside Play: the page's own "back" leaves the page.
    QTest::mouseClick(playButton()->parentWidget()->findChild<QAbstractButton*>("back"), Qt::LeftButton);
    EXPECT_TRUE(shows(0)) << shown().value_or(-1);
    // Forward 15 s, paused, from within the pictures: the end, and its picture.
    player().seek(1);
    EXPECT_TRUE(shows(test::pictureAt(1, length))) << shown().value_or(-1);
    QTest::mouseClick(part<QAbstractButton>("forward"), Qt::LeftButton);
    EXPECT_EQ(player().time.get(), player().duration.get());
    EXPECT_TRUE(shows(last)) << shown().value_or(-1);
    EXPECT_TRUE(test::saveRender(test::render(*page, Qt::white), "recording-page-video-end.png"));
    // Play at the end starts from the start, with its pictures.
    QTest::mouseClick(playButton(), Qt::LeftButton);
    ASSERT_TRUE(playsOnPast(0, 0.5));
    EXPECT_TRUE(until([&] { return shown() && *shown() < last; })) << shown().value_or(-1);
}

// The page over the real desktop seam: the file manager a fake on a bus of
// the test program's own, files opening through the test's `file` handler.
class DesktopPage : public RecordingPage {
protected:
    static void SetUpTestSuite() {
        bus_ = new test::PrivateBus();
        fileManager_ = new test::FakeFileManager(bus_->address());
    }
    static void TearDownTestSuite() {
        delete std::exchange(fileManager_, nullptr);
        delete std::exchange(bus_, nullptr);
    }

    void SetUp() override {
        serve();
        if (!HasFatalFailure()) RecordingPage::SetUp();
    }
    void serve() {
        ASSERT_TRUE(bus_->running()) << bus_->failure();
        ASSERT_TRUE(fileManager_->serving());
        fileManager_->calls.clear();
    }
    void equip(AppSeams& bundle) override {
        bundle.services.desktop = std::make_unique<QtDesktop>(bus_->connection());
        seams.desktop = nullptr;
    }

    static test::FakeFileManager& fileManager() { return *fileManager_; }

    test::OpenedUrls opened{{"file"}};

private:
    static inline test::PrivateBus* bus_ = nullptr;
    static inline test::FakeFileManager* fileManager_ = nullptr;
};

TEST_F(DesktopPage, ShowInFolderHandsTheFoldersAddressToTheFileManager) {
    QTest::mouseClick(part("showInFolder"), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return !fileManager().calls.empty(); }));
    settle();
    ASSERT_EQ(fileManager().calls.size(), 1u);
    EXPECT_EQ(fileManager().calls[0].value(0).toStringList(),
              QStringList{"file://" + QString::fromStdString(folder().string())});
    EXPECT_TRUE(opened.urls.empty()) << "the file manager answered: no folder opens besides";
}

// A recording with a video file beside its audio.
class VideoPage : public DesktopPage {
protected:
    void SetUp() override {
        serve();
        if (!HasFatalFailure()) DetailEndToEnd::SetUp();
    }

    // `file` as the manifest's video entry, of `bytes` bytes (a file that
    // starts as the recorder's movie by default) and `durationMs` long; the
    // 60 s audio plays when the video is more than a little shorter.
    void addVideo(const std::string& file, std::uint64_t durationMs = 1000,
                  std::uint64_t bytes = test::movieStart.size()) {
        Manifest manifest = test::transcribedManifest("v1");
        manifest.audio = AudioEntry{"audio.ogg", 5, std::nullopt, std::string(64, 'a')};
        manifest.video = VideoEntry{file, bytes, durationMs};
        test::writeFile(recording() / "audio.ogg", "sound");
        archive.add("2025-03-16_1100", manifest, spoken());
        open("v1");
        show("v1");
    }
    fs::path recording() const { return archive.folder("2025-03-16_1100"); }
};

TEST_F(VideoPage, EitherVideoIsOfferedButOnlyTheOneChosenForPlayingIsPictured) {
    test::writeFile(recording() / "video.mov", test::movieStart);
    for (const auto& [durationMs, chosen] : {std::pair<std::uint64_t, bool>{1000, false}, {60000, true}}) {
        SCOPED_TRACE(durationMs);
        addVideo("video.mov", durationMs);
        EXPECT_TRUE(visible("openVideo"));
        EXPECT_EQ(part("openVideo")->toolTip(), "Open the video in the default player");
        EXPECT_EQ(visible("picture"), chosen);
        EXPECT_EQ(player().url.get(), recording() / (chosen ? "video.mov" : "audio.ogg"));
        model->closeRecording();
    }
}

// Only a movie the recorder could have written reaches the file handler: a
// regular file in the folder, not a link, with the movie's extension and a
// movie's first bytes. Whatever else a folder written by other software
// names is as if there were no video.
TEST_F(VideoPage, OnlyTheRecordersMovieIsOfferedAndOpened) {
    const fs::path recorded = archive.temp / "recorded.mov";
    {
        test::MovieRecording recording(FfmpegMovie::makeSink, recorded, {320, 180});
        recording.stretch(7'000'000'000, 1);
        ASSERT_TRUE(recording.writer().finish());
    }
    const std::string movie = test::readFile(recorded);
    const fs::path elsewhere = archive.temp / "elsewhere.mov";
    test::writeFile(elsewhere, test::movieStart);
    test::writeFile(recording().parent_path() / "x.mov", test::movieStart);
    test::writeFile(recording() / "sub" / "video.mov", test::movieStart);
    const std::string script = "#!/bin/sh\nxdg-open https://example.com\n";
    const std::string entry = "[Desktop Entry]\nType=Application\nExec=sh -c true\n";
    struct Case {
        std::string file;     // the manifest's name
        std::string content;  // written under the name in the folder; a link to `elsewhere` when empty
        bool opens;
    };
    const Case cases[] = {
        {"video.mov", test::movieStart, true},
        {std::string(RecordingStore::videoFile), movie, true},
        {"../x.mov", test::movieStart, false},
        {elsewhere.string(), test::movieStart, false},
        {"sub/video.mov", test::movieStart, false},
        {"..", test::movieStart, false},
        {"video.mov", "", false},
        {"evil.desktop", entry, false},
        {"run.sh", script, false},
        {"video.mov.desktop", test::movieStart, false},
        {"video.mov", script, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (c.content.empty() ? " (a link)" : " of " + std::to_string(c.content.size()) + " bytes"));
        for (const char* name : {"video.mov", "evil.desktop", "run.sh", "video.mov.desktop"}) {
            fs::remove(recording() / name);
        }
        const std::string name = fs::path(c.file).filename().string();
        if (c.content.empty()) {
            fs::create_symlink(elsewhere, recording() / "video.mov");
        } else if (!name.empty() && name != ".." && c.file == name) {
            test::writeFile(recording() / name, c.content);
        } else {
            test::writeFile(recording() / "video.mov", c.content);
        }
        opened.urls.clear();
        addVideo(c.file, 1000, c.content.empty() ? test::movieStart.size() : c.content.size());
        EXPECT_EQ(visible("openVideo"), c.opens);
        part<QPushButton>("openVideo")->click();
        settle();
        const std::vector<QUrl> expected{QUrl::fromLocalFile(QString::fromStdString((recording() / c.file).string()))};
        EXPECT_EQ(opened.urls, c.opens ? expected : std::vector<QUrl>{});
        model->closeRecording();
    }
}

// The movie is judged again on the click: a file swapped for a script since
// the page was read is not opened.
TEST_F(VideoPage, AMovieSwappedForAScriptIsNotOpened) {
    test::writeFile(recording() / "video.mov", test::movieStart);
    addVideo("video.mov");
    ASSERT_TRUE(visible("openVideo"));
    std::string swapped = "#!/bin/sh\ntrue\n";
    swapped.resize(test::movieStart.size(), ' ');
    test::writeFile(recording() / "video.mov", swapped);
    part<QPushButton>("openVideo")->click();
    settle();
    EXPECT_TRUE(opened.urls.empty());
}

}  // namespace
}  // namespace ruvel
