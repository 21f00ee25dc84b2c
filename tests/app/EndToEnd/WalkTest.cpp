// The walk a person takes through the program, in order: each step starts
// from where the one before left the program, and checks what the screen
// and the disk show. A person's clicks reach the panel and the main
// window's panes and the recording page by their controls' object names.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Config/SettingsStore.h"
#include "Detail/PlayerPicture.h"
#include "Detail/RecordingDetailView.h"
#include "Detail/TurnEditorView.h"
#include "Detail/TurnRow.h"
#include "EndToEnd/World.h"
#include "Entry/AppHost.h"
#include "Platform/ScreenChooserDialog.h"
#include "Plaud/TokenStore.h"
#include "Record/RecordingStore.h"
#include "Record/RecordingText.h"
#include "Shell/AppModel.h"
#include "Support/BackgroundProcess.h"
#include "Support/CutWidgets.h"
#include "Support/FakePortal.h"
#include "Support/OpusFiles.h"
#include "Support/Render.h"
#include "Support/RunUntil.h"
#include "Support/TempDir.h"
#include "Support/TestWindow.h"
#include "Window/MainWindow.h"
#include "Window/RecordingsPane.h"
#include "Window/RecordingsTableModel.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::runUntil;
using test::walked;

bool idle() { return !walked().model.running.get().has_value(); }

// Runs `command` whenever no job runs, until `done` holds: the sync timer
// starts a job every few seconds, and a command refused because one runs
// only says so.
bool whenIdle(const std::function<void()>& command, const std::function<bool()>& done,
              std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (!runUntil(idle,
                      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()))) {
            return false;
        }
        command();
        if (runUntil(done, 5s)) return true;
    }
    return done();
}

// The recording folders of the archive (year and month folders hold them).
std::vector<fs::path> recordingFolders() {
    std::vector<fs::path> folders;
    const fs::path archive = walked().world.archive();
    // A folder the sync renames meanwhile ends the listing: the next look sees it whole.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(archive, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->path().filename() == ".manifest.json") folders.push_back(it->path().parent_path());
    }
    if (error) return {};
    std::sort(folders.begin(), folders.end());
    return folders;
}

bool allHave(const std::vector<fs::path>& folders, std::string_view file) {
    return std::all_of(folders.begin(), folders.end(),
                       [&](const fs::path& folder) { return fs::exists(folder / file); });
}

// A control of the program by its object name under `root`, the visible one
// where a view keeps two arrangements; null when none shows.
template <class Widget = QWidget>
Widget* control(QWidget* root, const QString& name) {
    if (!root) return nullptr;
    for (Widget* found : root->findChildren<Widget*>(name)) {
        if (found->isVisible()) return found;
    }
    return nullptr;
}

// What a person presses of a control: the control, or the button it holds.
QAbstractButton* pressable(QWidget* widget) {
    if (!widget) return nullptr;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button;
    return widget->findChild<QAbstractButton*>();
}

bool press(QWidget* widget) {
    QAbstractButton* button = pressable(widget);
    if (!button || !button->isEnabled()) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// Types `text` into the widget key by key; a letter no key names comes as
// the text of an unnamed key, as a keyboard layout gives it.
void type(QWidget* widget, const QString& text) {
    for (const QChar letter : text) {
        if (letter.unicode() < 0x80) {
            QTest::keyClick(widget, char(letter.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(letter), Qt::NoModifier);
        }
    }
}

// Picks a closed menu's item with the arrow keys, as a person does.
bool pick(QComboBox* menu, int index) {
    if (!menu || index < 0) return false;
    menu->setFocus();
    for (int step = 0; step < menu->count() && menu->currentIndex() != index; ++step) {
        QTest::keyClick(menu, menu->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    }
    return menu->currentIndex() == index;
}

QWidget* mainWindow() { return walked().host.window(); }
QWidget& panel() { return walked().host.panel(); }

// Whether a visible label under `root` holds `part`.
bool shows(QWidget* root, const QString& part) {
    if (!root) return false;
    const auto labels = root->findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(),
                       [&](const QLabel* label) { return label->isVisible() && label->text().contains(part); });
}

// A click on the tray icon, as the desktop's tray sends it; the panel shows.
// The icon answers on this thread, so the tray calls it from another.
bool openPanel() {
    if (panel().isVisible()) return true;
    test::FakeStatusNotifierWatcher& tray = *walked().world.tray;
    if (tray.items().empty()) return false;
    auto clicked =
        std::async(std::launch::async, [&tray, item = tray.items().front()] { return tray.activate(item, 40, 10); });
    const bool answered =
        runUntil([&] { return clicked.wait_for(0s) == std::future_status::ready; }, 10s) && clicked.get();
    return answered && runUntil([] { return panel().isVisible(); }, 5s);
}

void closePanel() {
    panel().hide();
    runUntil([] { return !panel().isVisible(); }, 2s);
}

// A click on the pane's row of the sidebar; the pane shows.
bool showPane(MainPane pane) {
    const QString name = QString::fromUtf8(mainPaneTable.toRaw(pane));
    if (!press(control(mainWindow(), name + "Row"))) return false;
    return runUntil([&] { return control(mainWindow(), name) != nullptr; }, 5s);
}

// The pane has no meta-object of its own: found by its C++ type.
RecordingsPane* recordingsPane() {
    if (!mainWindow()) return nullptr;
    for (QWidget* widget : mainWindow()->findChildren<QWidget*>()) {
        if (auto* pane = dynamic_cast<RecordingsPane*>(widget)) return pane;
    }
    return nullptr;
}

std::vector<RecordingRow> tableRows() {
    std::vector<RecordingRow> rows;
    RecordingsPane* pane = recordingsPane();
    if (!pane) return rows;
    const auto& table = static_cast<const RecordingsTableModel&>(*pane->table().model());
    for (int at = 0; at < table.rowCount(); ++at) rows.push_back(table.row(at));
    return rows;
}

QPoint cell(RecordingsPane& pane, int position) {
    return pane.table().visualRect(pane.table().model()->index(position, 1)).center();
}

// The row of a turn on the page, when one is made.
TurnRow* turnRow(QWidget& page, std::int64_t turnID) {
    for (QWidget* widget : page.findChildren<QWidget*>()) {
        if (auto* row = dynamic_cast<TurnRow*>(widget); row && row->isVisible() && row->turn().id == turnID) return row;
    }
    return nullptr;
}

// The turn whose row is highlighted as playing: its "playing" mark shows.
std::optional<std::int64_t> highlighted(QWidget& page) {
    for (QWidget* mark : page.findChildren<QWidget*>("playing")) {
        if (!mark->isVisible()) continue;
        for (QWidget* up = mark->parentWidget(); up; up = up->parentWidget()) {
            if (auto* row = dynamic_cast<TurnRow*>(up)) return row->turn().id;
        }
    }
    return std::nullopt;
}

// Grabs the widget into the build folder's screenshots as `name`; fails
// when the picture is empty or blank: a background with at most one other
// colour (a border) and no text, whose smoothing makes many.
void screenshot(QWidget& widget, const std::string& name) {
    test::settleLayouts(widget);
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull()) << name;
    std::set<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 3; y += 3) {
        for (int x = 0; x < image.width() && colours.size() < 3; x += 3) colours.insert(image.pixel(x, y));
    }
    EXPECT_GE(colours.size(), 3u) << name << " is blank";
    const char* folder = std::getenv("RUVEL_TEST_BINARY_DIR");
    const QString screens = QString::fromUtf8(folder ? folder : ".") + "/screenshots";
    QDir().mkpath(screens);
    EXPECT_TRUE(image.save(screens + "/" + QString::fromStdString(name) + ".png")) << name;
}

// 1. The first launch, without settings and without a session.
TEST(Walk, AFirstLaunchWithoutASessionOpensTheMainWindowOnTheOverview) {
    test::Walked& program = walked();
    ASSERT_TRUE(runUntil([&] { return program.model.startup().isDone(); }, 30s));
    ASSERT_TRUE(runUntil([&] { return program.host.window() && program.host.window()->isVisible(); }, 10s));
    EXPECT_EQ(program.model.pane.get(), MainPane::overview);
    EXPECT_EQ(program.host.window()->objectName(), "main");
    ASSERT_TRUE(program.model.snapshot.get().has_value());
    EXPECT_TRUE(std::holds_alternative<SessionState::NotLoggedIn>(program.model.snapshot.get()->session.value));
    EXPECT_FALSE(program.model.warnings.get().empty());
    EXPECT_FALSE(fs::exists(program.world.appFolder() / "tokens.json"));
    EXPECT_NE(control(mainWindow(), "overviewContent"), nullptr);
    EXPECT_NE(control(mainWindow(), "plaudCard"), nullptr);

    // The tray holds the icon; a click on it shows the panel, not signed in, with its warnings.
    ASSERT_TRUE(runUntil([&] { return !program.world.tray->items().empty(); }, 10s));
    ASSERT_TRUE(openPanel());
    ASSERT_TRUE(runUntil([] { return control(&panel(), "warningControl") != nullptr; }, 10s));
    const auto controls = panel().findChildren<QWidget*>("warningControl");
    EXPECT_TRUE(std::any_of(controls.begin(), controls.end(), [](QWidget* widget) {
        return widget->isVisible() && pressable(widget) && pressable(widget)->text() == "Log in";
    }));
    EXPECT_FALSE(control<QLabel>(&panel(), "headline")->text().isEmpty());
    screenshot(panel(), "panel-signed-out-light");
}

// 2. Sign-in through the browser: the authorisation page sends it back to
// the program's callback, which takes the code and stores the session. A
// silent connection of the browser, there first, holds the callback server
// for its read limit; the sign-in still completes.
TEST(Walk, SigningInThroughTheBrowserStoresThePrivateSession) {
    test::Walked& program = walked();
    const fs::path tokens = program.world.appFolder() / "tokens.json";
    program.browser.connectsSilentlyFirst = true;
    // The panel's "Log in".
    const auto logIn = [] {
        if (!openPanel()) return;
        const auto controls = panel().findChildren<QWidget*>("warningControl");
        for (QWidget* widget : controls) {
            if (widget->isVisible() && pressable(widget) && pressable(widget)->text() == "Log in") press(widget);
        }
    };
    ASSERT_TRUE(whenIdle(
        logIn, [&] { return fs::exists(tokens) || program.model.running.get() == JobKind::login; }, 20s));
    ASSERT_TRUE(runUntil([&] { return fs::exists(tokens) && idle(); }, 60s)) << test::readFile(program.browser.log());
    ASSERT_EQ(program.browser.opened().size(), 1u);
    EXPECT_TRUE(program.browser.holdsSilentConnection());
    EXPECT_EQ(program.browser.opened()[0].toString(QUrl::RemoveQuery).toStdString(), program.world.plaud.authURL());
    program.browser.stop();

    EXPECT_EQ(test::modeOf(tokens), 0600u);
    EXPECT_EQ(TokenStore(tokens).load()->accessToken, "access-2");
    ASSERT_TRUE(runUntil([&] { return program.model.nickname.get() == "Ann"; }, 10s));
    ASSERT_TRUE(runUntil(
        [&] {
            const auto& snapshot = program.model.snapshot.get();
            return snapshot && std::holds_alternative<SessionState::Valid>(snapshot->session.value);
        },
        10s));
    EXPECT_EQ(program.world.plaud.requests("POST", test::FakePlaud::tokenPath).size(), 1u);
    // The panel asks no more to log in; the Overview's Plaud card shows the account.
    ASSERT_TRUE(openPanel());
    EXPECT_TRUE(runUntil(
        [] {
            const auto controls = panel().findChildren<QWidget*>("warningControl");
            return std::none_of(controls.begin(), controls.end(), [](QWidget* widget) {
                return widget->isVisible() && pressable(widget) && pressable(widget)->text() == "Log in";
            });
        },
        10s));
    closePanel();
    EXPECT_TRUE(runUntil([] { return shows(control(mainWindow(), "plaudCard"), "Ann"); }, 10s));
}

// 3. The ElevenLabs key, and the local server's model for cleanup and
// summary, entered in the Settings pane: the key in its row, Local in the
// pickers, "Warn below", and Save.
TEST(Walk, TheKeyAndTheLocalModelAreStored) {
    test::Walked& program = walked();
    const fs::path keyFile = program.world.appFolder() / "elevenlabs.key";
    ASSERT_TRUE(showPane(MainPane::settings));
    QWidget* row = control(mainWindow(), "elevenlabsKey");
    ASSERT_NE(row, nullptr);
    const auto saveKey = [row] {
        auto* field = control<QLineEdit>(row, "keyField");
        if (!field) return;
        if (field->text().isEmpty()) QTest::keyClicks(field, QString::fromUtf8(test::World::elevenLabsKey));
        press(control(row, "saveKey"));
    };
    ASSERT_TRUE(whenIdle(
        saveKey, [&] { return fs::exists(keyFile) && idle(); }, 30s));
    EXPECT_EQ(test::modeOf(keyFile), 0600u);

    // Local for cleanup and summary, with the model the local server lists.
    const ModelChoice local{ModelProvider::local, std::string(test::World::localModel)};
    for (const char* role : {"cleanupModel", "summaryModel"}) {
        QWidget* selector = control(mainWindow(), role);
        ASSERT_NE(selector, nullptr) << role;
        auto* providers = control<QComboBox>(selector, "provider");
        ASSERT_NE(providers, nullptr) << role;
        ASSERT_TRUE(pick(providers, providers->findData(int(ModelProvider::local)))) << role;
        const QString model = QString::fromUtf8(test::World::localModel);
        QComboBox* models = nullptr;
        ASSERT_TRUE(runUntil(
            [&] { return (models = control<QComboBox>(selector, "modelMenu")) && models->findData(model) >= 0; }, 15s))
            << role;
        pick(models, models->findData(model));
        EXPECT_TRUE(runUntil([&] { return models->currentData() == model; }, 5s))
            << role << ": " << models->count() << " items, at " << models->currentIndex() << ", "
            << models->itemText(0).toStdString() << ", draft "
            << (program.model.settingsDraft.get().*
                (std::string_view(role) == "cleanupModel" ? &SettingsDraft::cleanup : &SettingsDraft::summary))
                   .model;
    }
    // Far above the fake's balance, so that it warns.
    auto* warnBelow = control<QLineEdit>(mainWindow(), "warnBelow");
    ASSERT_NE(warnBelow, nullptr);
    // The pickers' menus were the active windows: a field takes keys, and keeps
    // them through the draft's next change, once its window is active again.
    mainWindow()->activateWindow();
    warnBelow->setFocus();
    ASSERT_TRUE(runUntil([&] { return warnBelow->hasFocus(); }, 30s));
    warnBelow->selectAll();
    QTest::keyClicks(warnBelow, "10000");
    QTest::keyClick(warnBelow, Qt::Key_Tab);
    ASSERT_TRUE(press(control(mainWindow(), "save")));
    const fs::path settingsFile = program.world.appFolder() / "settings.json";
    ASSERT_TRUE(runUntil(
        [&] {
            if (!fs::exists(settingsFile)) return false;
            const auto read = SettingsStore::read(settingsFile, true);
            return read && read->processing.summaryModel == local;
        },
        30s));

    const Settings stored = SettingsStore::read(settingsFile, true).value();
    EXPECT_EQ(stored.processing.cleanupModel, local);
    EXPECT_EQ(stored.processing.summaryModel, local);
    EXPECT_EQ(stored.transcription.lowCreditHours, 10'000);
}

// 4. Three recordings appear at Plaud: the next scheduled sync downloads
// them, transcribes them at ElevenLabs and processes them on the local
// server, and the low balance reaches the desktop's notifications.
TEST(Walk, TheScheduledSyncDownloadsTranscribesAndProcessesThreeRecordings) {
    test::Walked& program = walked();
    test::FakePlaud& plaud = program.world.plaud;
    const fs::path tone = program.world.temp / "tone.ogg";
    test::encodeTone(tone, 3.0);
    // Two speakers, the second from 1.5 s: playback crosses from one turn to the next.
    const std::string twoTurns =
        R"({"language_code":"ces","language_probability":0.98,"text":"Dobrý den Na shledanou","words":[)"
        R"({"text":"Dobrý","start":0.1,"end":0.5,"type":"word","speaker_id":"speaker_0"},)"
        R"({"text":" ","start":0.5,"end":0.6,"type":"spacing","speaker_id":"speaker_0"},)"
        R"({"text":"den","start":0.6,"end":0.9,"type":"word","speaker_id":"speaker_0"},)"
        R"({"text":"Na","start":1.5,"end":1.8,"type":"word","speaker_id":"speaker_1"},)"
        R"({"text":" ","start":1.8,"end":1.9,"type":"spacing","speaker_id":"speaker_1"},)"
        R"({"text":"shledanou","start":1.9,"end":2.6,"type":"word","speaker_id":"speaker_1"}],)"
        R"("transcription_id":"walk-transcription"})";
    for (int each = 0; each < 3; ++each) {
        program.world.elevenLabs.enqueue(
            test::FakeElevenLabs::Route::transcribe,
            test::ScriptedReply::answer(200, twoTurns, {{"Content-Type", "application/json"}}));
    }
    std::vector<std::string> items;
    const std::vector<std::string> starts{"2024-03-05T09:00:00Z", "2024-03-06T10:30:00Z", "2024-03-07T14:15:00Z"};
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::string id = "walk-" + std::to_string(i + 1);
        plaud.setAudio(id + ".ogg", {test::readFile(tone), {{"Content-Type", "audio/ogg"}}});
        plaud.setDetail(id, test::FakePlaud::detail(id, plaud.audioLink(id + ".ogg"), starts[i], 3'000));
        items.push_back(test::FakePlaud::recording(id, starts[i], 3'000));
    }
    plaud.setRecordings(items);

    ASSERT_TRUE(runUntil(
        [&] {
            const auto folders = recordingFolders();
            return folders.size() == 3 && allHave(folders, "summary.md") && idle();
        },
        90s))
        << recordingFolders().size();
    const auto folders = recordingFolders();
    EXPECT_TRUE(allHave(folders, "transcript.md"));
    EXPECT_TRUE(allHave(folders, ".manifest.json"));
    EXPECT_EQ(program.world.elevenLabs.requests(test::FakeElevenLabs::Route::transcribe).size(), 3u);

    ASSERT_TRUE(runUntil(
        [&] {
            const auto& snapshot = program.model.snapshot.get();
            return snapshot && snapshot->archive.recordings == 3 && snapshot->archive.transcripts == 3;
        },
        10s));
    // The panel's warning rows read these.
    ASSERT_TRUE(runUntil(
        [&] {
            const auto& warnings = program.model.warnings.get();
            return std::any_of(warnings.begin(), warnings.end(),
                               [](const Warning& warning) { return warning.kind == WarningKind::lowBalance; });
        },
        10s));
    ASSERT_TRUE(runUntil(
        [&] {
            const auto shown = program.world.notifications->notifications();
            return std::any_of(shown.begin(), shown.end(), [](const auto& notification) {
                return notification.summary == "ElevenLabs balance is low";
            });
        },
        10s));

    ASSERT_TRUE(openPanel());
    EXPECT_TRUE(runUntil([] { return shows(&panel(), "3\u00A0recordings"); }, 10s))
        << control<QLabel>(&panel(), "detail")->text().toStdString();
    EXPECT_FALSE(control<QLabel>(&panel(), "headline")->text().isEmpty());
    screenshot(panel(), "panel-warnings-light");
    closePanel();
    ASSERT_TRUE(showPane(MainPane::overview));
    EXPECT_TRUE(runUntil([] { return shows(mainWindow(), "3\u00A0recordings \u00B7\u00A03\u00A0transcripts"); }, 10s));
}

// 5. The Recordings pane lists the three, newest first; a double click opens
// one. Its page shows the title, the speakers and the turns; played, the
// highlighted turn follows the play head; a turn's text edited in its editor
// and a speaker named in its popover reach transcript.md, the corrections
// file and the page; the Summary tab shows the summary.
TEST(Walk, TheRecordingsPageShowsPlaysAndEditsItsTranscript) {
    test::Walked& program = walked();
    AppModel& model = program.model;
    ASSERT_TRUE(showPane(MainPane::recordings));
    ASSERT_TRUE(runUntil([] { return tableRows().size() == 3; }, 10s)) << tableRows().size();
    const std::vector<RecordingRow> rows = tableRows();
    // Newest first.
    EXPECT_TRUE(rows[1].startAt < rows[0].startAt && rows[2].startAt < rows[1].startAt);
    RecordingsPane& pane = *recordingsPane();
    // A click on the Recorded column's header turns the order round; a second turns it back.
    QHeaderView& header = *pane.table().horizontalHeader();
    const QPoint recorded(header.sectionViewportPosition(0) + header.sectionSize(0) / 2, header.height() / 2);
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, recorded);
    ASSERT_TRUE(runUntil([&] { return tableRows().front().id == rows.back().id; }, 5s));
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, recorded);
    ASSERT_TRUE(runUntil([&] { return tableRows().front().id == rows.front().id; }, 5s));
    screenshot(*mainWindow(), "recordings-light");
    QTest::mouseClick(pane.table().viewport(), Qt::LeftButton, {}, cell(pane, 0));
    QTest::mouseDClick(pane.table().viewport(), Qt::LeftButton, {}, cell(pane, 0));
    ASSERT_TRUE(runUntil([&] { return pane.page() && pane.page()->isVisible(); }, 10s));
    EXPECT_EQ(model.openRecordingID.get(), rows[0].id);
    ASSERT_TRUE(runUntil([&] { return model.detail.get().has_value(); }, 10s)) << model.detailError.get().value_or("");
    const LocalRecordingDetail shown = *model.detail.get();
    ASSERT_EQ(shown.turns.size(), 2u);
    ASSERT_EQ(shown.speakers.size(), 2u);
    ASSERT_TRUE(shown.audio.has_value());
    auto& page = dynamic_cast<RecordingDetailView&>(*pane.page());

    // The title, a chip per speaker and a row per turn.
    ASSERT_TRUE(runUntil([&] { return control(&page, "title") && control(&page, "speakerChip"); }, 10s));
    EXPECT_TRUE(shows(&page, "Team meeting"));
    EXPECT_EQ(page.findChildren<QAbstractButton*>("speakerChip").size(), 2);
    EXPECT_NE(turnRow(page, shown.turns[0].id), nullptr);
    EXPECT_TRUE(shows(&page, "Dobrý den"));
    EXPECT_TRUE(shows(&page, "Na shledanou"));

    // Played from the bar, the recording is a stream of the program's into the
    // null sink, and the highlighted row moves from the first turn to the second.
    Player& player = model.services().player();
    ASSERT_TRUE(runUntil([&] { return player.url.get() == shown.audio; }, 10s));
    ASSERT_TRUE(press(control(&page, "play")));
    ASSERT_TRUE(runUntil([&] { return highlighted(page) == shown.turns[0].id; }, 15s))
        << "at " << player.time.get() << ", failed: " << player.failed.get();
    EXPECT_EQ(page.activeTurn().get(), shown.turns[0].id);
    const std::string ours = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
    EXPECT_NE(program.world.sound.pactl({"list", "sink-inputs"}).find(ours), std::string::npos);
    ASSERT_TRUE(runUntil([&] { return highlighted(page) == shown.turns[1].id; }, 15s)) << "at " << player.time.get();
    EXPECT_EQ(page.activeTurn().get(), shown.turns[1].id);
    EXPECT_GE(player.time.get(), shown.turns[1].start);
    player.pause();
    screenshot(*mainWindow(), "recording-page-light");

    // The first turn's text, typed into its editor and saved.
    const fs::path transcript = shown.folder / "transcript.md";
    const QString typed = QString::fromUtf8("Dobrý den, začínáme.");
    const auto editFirstTurn = [&] {
        TurnRow* row = turnRow(page, shown.turns[0].id);
        if (!row) return;
        if (!row->editorView()) {
            QTest::mouseMove(row);
            if (!runUntil([&] { return row->editButton().isVisible(); }, 2s)) return;
            QTest::mouseClick(static_cast<QAbstractButton*>(&row->editButton()), Qt::LeftButton);
            if (!runUntil([&] { return row->editorView() && row->editorView()->isVisible(); }, 2s)) return;
            QPlainTextEdit& text = row->editorView()->textBox();
            QTest::keyClick(&text, Qt::Key_A, Qt::ControlModifier);
            type(&text, typed);
        }
        press(control(row->editorView(), "save"));
    };
    ASSERT_TRUE(whenIdle(
        editFirstTurn, [&] { return test::readFile(transcript).find(typed.toStdString()) != std::string::npos; }, 30s));
    EXPECT_TRUE(runUntil([&] { return shows(&page, typed) && !page.editor().turn.get(); }, 10s));
    EXPECT_NE(test::readFile(shown.folder / ".transcript.edits.json").find(typed.toStdString()), std::string::npos);

    // The first speaker named in the popover of its chip.
    const auto nameFirstSpeaker = [&] {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) {
            const auto chips = page.findChildren<QAbstractButton*>("speakerChip");
            if (chips.isEmpty() || !press(chips.front())) return;
            if (!runUntil([&] { return (popup = QApplication::activePopupWidget()) != nullptr; }, 2s)) return;
            auto* name = control<QLineEdit>(popup, "name");
            if (!name) return;
            name->selectAll();
            QTest::keyClicks(name, "Alena");
        }
        press(control(popup, "save"));
    };
    ASSERT_TRUE(whenIdle(
        nameFirstSpeaker, [&] { return test::readFile(transcript).find("Alena") != std::string::npos; }, 30s));
    EXPECT_TRUE(runUntil([] { return QApplication::activePopupWidget() == nullptr; }, 10s));
    ASSERT_TRUE(runUntil(
        [&] {
            const auto chips = page.findChildren<QAbstractButton*>("speakerChip");
            return std::any_of(chips.begin(), chips.end(), [](const QAbstractButton* chip) {
                return chip->isVisible() && chip->text() == "Alena";
            });
        },
        10s));
    const std::string written = test::readFile(transcript);
    EXPECT_NE(written.find(typed.toStdString()), std::string::npos) << written;
    EXPECT_NE(written.find("Na shledanou"), std::string::npos) << written;
    EXPECT_NE(test::readFile(shown.folder / ".transcript.edits.json").find("Alena"), std::string::npos);
    // The turn's own label names the speaker too.
    EXPECT_TRUE(runUntil(
        [&] {
            TurnRow* row = turnRow(page, shown.turns[0].id);
            auto* speaker = row ? control<QAbstractButton>(row, "speaker") : nullptr;
            return speaker && speaker->text() == "Alena";
        },
        10s));
    screenshot(*mainWindow(), "recording-page-edited-light");

    // The Summary tab shows the local model's summary.
    ASSERT_TRUE(press(control(&page, "summaryTab")));
    QTextBrowser* summary = nullptr;
    ASSERT_TRUE(runUntil([&] { return (summary = control<QTextBrowser>(&page, "summary")) != nullptr; }, 10s));
    EXPECT_TRUE(summary->toPlainText().contains("We met and agreed.")) << summary->toPlainText().toStdString();
    screenshot(*mainWindow(), "recording-summary-light");
    ASSERT_TRUE(press(control(&page, "transcriptTab")));

    ASSERT_TRUE(press(control(&page, "back")));
    ASSERT_TRUE(runUntil([&] { return pane.page() == nullptr && !model.openRecordingID.get(); }, 10s));
}

// 6. A meeting recorded with a window's video from the panel: the sine
// microphone, a tone on the computer's sound and a window of its own on the
// X server. Stopped, it is saved, transcribed and processed.
TEST(Walk, AMeetingRecordedWithAWindowIsSavedTranscribedAndProcessed) {
    test::Walked& program = walked();
    const std::size_t before = recordingFolders().size();
    test::TestWindow window(program.world.display.display(), "Walk meeting", 640, 360, 0x2E7D32);
    window.setProperty("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {window.id()});
    window.sync();
    const auto tone = program.world.sound.playTone(660, 0.3f, 15);

    // "Audio and window…" from the record button's menu, then the window in the chooser.
    ASSERT_TRUE(openPanel());
    auto* menuButton = control<QPushButton>(&panel(), "videoMenuButton");
    ASSERT_NE(menuButton, nullptr);
    ASSERT_NE(menuButton->menu(), nullptr);
    QMenu& menu = *menuButton->menu();
    bool chosen = false;
    // The menu runs a loop of its own while it shows.
    QTimer::singleShot(300ms, &menu, [&menu, &chosen] {
        for (QAction* action : menu.actions()) {
            if (action->text() == QString::fromUtf8(RecordingText::title(RecordingMode::window))) {
                menu.setActiveAction(action);
                QTest::keyClick(&menu, Qt::Key_Return);
                chosen = true;
            }
        }
        menu.close();
    });
    QTest::mouseClick(menuButton, Qt::LeftButton);
    ASSERT_TRUE(chosen);
    ScreenChooserDialog* chooser = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* dialog = dynamic_cast<ScreenChooserDialog*>(top); dialog && dialog->isVisible()) {
                    chooser = dialog;
                }
            }
            return chooser != nullptr;
        },
        10s));
    EXPECT_FALSE(panel().isVisible()) << "the panel stays over the chooser";
    const auto listed = chooser->list().findItems("Walk meeting", Qt::MatchExactly);
    ASSERT_EQ(listed.size(), 1);
    chooser->list().setCurrentItem(listed.front());
    QTest::mouseClick(&chooser->recordButton(), Qt::LeftButton);

    // Five seconds once the bar shows the recording's stop button, then "Stop".
    ASSERT_TRUE(runUntil([] { return openPanel() && control(&panel(), "stopButton"); }, 20s))
        << program.model.recorder().message().get().value_or("");
    const auto until = std::chrono::steady_clock::now() + 5s;
    runUntil([&] { return std::chrono::steady_clock::now() >= until; }, 6s);
    ASSERT_TRUE(openPanel());
    ASSERT_TRUE(press(control(&panel(), "stopButton")));
    closePanel();

    ASSERT_TRUE(runUntil(
        [&] {
            const auto folders = recordingFolders();
            return folders.size() == before + 1 && allHave(folders, "summary.md") && idle();
        },
        90s))
        << recordingFolders().size();
    const auto folders = recordingFolders();
    const auto made = std::find_if(folders.begin(), folders.end(),
                                   [](const fs::path& folder) { return fs::exists(folder / "video.mov"); });
    ASSERT_NE(made, folders.end());
    EXPECT_TRUE(fs::exists(*made / "audio.ogg"));
    EXPECT_TRUE(fs::exists(*made / ".manifest.json"));
    EXPECT_TRUE(fs::exists(*made / "transcript.md"));
    EXPECT_GT(RecordingStore::durationMs(*made / RecordingStore::audioFile), 4'000u);

    // Its page shows the movie's picture, converted in raster as the widgets
    // draw: an OpenGL context made for it would stay with its driver's
    // threads and libraries for the program's life.
    ASSERT_TRUE(showPane(MainPane::recordings));
    RecordingsPane& pane = *recordingsPane();
    ASSERT_TRUE(runUntil([&] { return tableRows().size() == recordingFolders().size(); }, 10s));
    for (const RecordingRow& row : tableRows()) {
        program.model.openRecording(row.id);
        ASSERT_TRUE(runUntil([&] { return program.model.detail.get() && program.model.detail.get()->id == row.id; }, 10s));
        if (program.model.detail.get()->folder == *made) break;
    }
    ASSERT_EQ(program.model.detail.get()->folder, *made);
    ASSERT_TRUE(runUntil([&] { return pane.page() && pane.page()->isVisible(); }, 10s));
    const bool pictured = runUntil(
        [&] {
            // Made without its own meta-object, the picture is found as the widget of its name.
            auto* shown = dynamic_cast<PlayerPicture*>(control(pane.page(), "picture"));
            return shown && !shown->frame().isNull() && control(pane.page(), "title") &&
                   !test::inkBounds(test::render(*shown, Qt::black), Qt::black).isNull();
        },
        15s);
    screenshot(*mainWindow(), "recording-video-page-light");
    ASSERT_TRUE(pictured) << "no picture of the movie";
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ForceRasterWidgets));
    ASSERT_TRUE(press(control(pane.page(), "back")));
    ASSERT_TRUE(runUntil([&] { return pane.page() == nullptr && !program.model.openRecordingID.get(); }, 10s));
}

// 7. A recording deleted from the Recordings pane, once confirmed, goes to the
// freedesktop Trash of the user's data folder.
TEST(Walk, ADeletedRecordingGoesToTheTrash) {
    test::Walked& program = walked();
    const std::size_t before = recordingFolders().size();
    ASSERT_TRUE(showPane(MainPane::recordings));
    ASSERT_TRUE(runUntil([&] { return tableRows().size() == before; }, 10s));
    RecordingsPane& pane = *recordingsPane();
    const fs::path trash = program.world.dataHome() / "Trash";
    // The first row, "Delete…", and the confirmation's destructive button.
    const auto deleteFirst = [&pane] {
        QTest::mouseClick(pane.table().viewport(), Qt::LeftButton, {}, cell(pane, 0));
        if (!press(control(&pane, "delete"))) return;
        if (!runUntil([&] { return pane.deleting().box() != nullptr; }, 5s)) return;
        for (QAbstractButton* button : pane.deleting().box()->buttons()) {
            if (pane.deleting().box()->buttonRole(button) == QMessageBox::DestructiveRole) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
    };
    ASSERT_TRUE(whenIdle(
        deleteFirst, [&] { return recordingFolders().size() == before - 1 && idle(); }, 30s));
    ASSERT_EQ(test::namesIn(trash / "files").size(), 1u);
    const std::string trashed = test::namesIn(trash / "files")[0];
    EXPECT_TRUE(fs::exists(trash / "files" / trashed / ".manifest.json"));
    EXPECT_TRUE(fs::exists(trash / "info" / (trashed + ".trashinfo")));
    ASSERT_TRUE(runUntil([&] { return tableRows().size() == before - 1; }, 10s));
}

// The panel and every pane in the light and the dark appearance, the dark
// one announced by the desktop portal; the Recordings pane also in the
// smallest window, its count whole over its button.
TEST(Walk, EveryViewDrawsInBothAppearances) {
    test::Walked& program = walked();
    QDBusConnection portalBus =
        QDBusConnection::connectToBus(QString::fromStdString(program.world.bus.address()), "walk-portal");
    test::FakePortal portal(QVariant(0u));
    ASSERT_TRUE(portalBus.registerVirtualObject(test::portalPath, &portal));
    ASSERT_TRUE(portalBus.registerService(test::portalName));
    for (const auto& [scheme, name] : {std::pair{1u, "dark"}, std::pair{0u, "light"}}) {
        const QColor before = QApplication::palette().color(QPalette::Window);
        test::announce(portalBus, "org.freedesktop.appearance", "color-scheme", QVariant(scheme));
        ASSERT_TRUE(runUntil([&] { return QApplication::palette().color(QPalette::Window) != before; }, 5s)) << name;
        ASSERT_TRUE(openPanel());
        screenshot(panel(), std::string("panel-") + name);
        closePanel();
        for (MainPane pane : mainPaneTable.allCases()) {
            ASSERT_TRUE(showPane(pane));
            // A visit to Diagnostics runs the checks: the picture is of their result.
            ASSERT_TRUE(runUntil([&] { return !program.model.diagnosticsRunning.get(); }, 20s));
            runUntil([] { return false; }, 300ms);
            screenshot(*mainWindow(), std::string(mainPaneTable.toRaw(pane)) + "-" + name);
        }
        // The smallest window, where the Recordings header puts its count over its button.
        const QSize usual = mainWindow()->size();
        mainWindow()->resize(MainWindow::minimumSize);
        ASSERT_TRUE(runUntil([] { return mainWindow()->size() == MainWindow::minimumSize; }, 5s)) << name;
        ASSERT_TRUE(showPane(MainPane::recordings));
        RecordingsPane& list = *recordingsPane();
        auto* count = list.findChild<QLabel*>("count");
        ASSERT_NE(count, nullptr);
        EXPECT_TRUE(runUntil(
            [&] {
                return count->isVisible() && list.rect().contains(QRect(count->mapTo(&list, QPoint()), count->size()));
            },
            5s))
            << name << ": the count at " << count->mapTo(&list, QPoint()).y();
        EXPECT_EQ(test::cutWidgets(list), std::vector<std::string>{}) << name;
        screenshot(*mainWindow(), std::string("recordings-smallest-") + name);
        mainWindow()->resize(usual);
        ASSERT_TRUE(runUntil([&] { return mainWindow()->size() == usual; }, 5s)) << name;
    }
    portalBus.unregisterService(test::portalName);
    QDBusConnection::disconnectFromBus("walk-portal");
}

// 9. A second `ruvel` hands over to the first and ends; the first brings its window forward.
TEST(Walk, ASecondLaunchActivatesTheFirstAndEnds) {
    test::Walked& program = walked();
    if (program.host.window()) program.host.window()->close();
    ASSERT_TRUE(runUntil([&] { return program.host.window() == nullptr; }, 5s));
    test::BackgroundProcess second({RUVEL_EXECUTABLE}, program.world.temp / "second.log");
    ASSERT_TRUE(runUntil([&] { return !second.running(); }, 30s)) << test::readFile(program.world.temp / "second.log");
    ASSERT_TRUE(second.status().has_value());
    EXPECT_TRUE(WIFEXITED(*second.status()));
    EXPECT_EQ(WEXITSTATUS(*second.status()), 0);
    ASSERT_TRUE(runUntil([&] { return program.host.window() && program.host.window()->isVisible(); }, 10s));
}

}  // namespace
}  // namespace ruvel
