#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Settings/SettingsPane.h"
#include "Settings/SettingsPaneState.h"
#include "Support/ModelOverArchive.h"
#include "Theme/MessageStrip.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using P = ModelProvider;

TEST(SettingsPaneState, APickedFolderIsStoredUnderHomeOrRefused) {
    const fs::path home = "/home/ada";
    struct Case {
        fs::path picked;
        FolderChoice choice;
    };
    const std::vector<Case> cases{
        {"/home/ada/Plaud", {"~/Plaud", std::nullopt}},
        {"/home/ada/./Archive/Plaud/", {"~/Archive/Plaud", std::nullopt}},
        {"/home/ada", {"/home/ada", std::nullopt}},
        {"/home/ada/", {"/home/ada", std::nullopt}},
        {"/home/adam/Plaud", {"/home/adam/Plaud", std::nullopt}},
        {"/media/disk/Plaud", {"/media/disk/Plaud", std::nullopt}},
        {"/home/ada/Documents/x",
         {std::nullopt, "The archive folder cannot be inside Documents; choose another folder"}},
    };
    for (const Case& c : cases) EXPECT_EQ(folderChoice(c.picked, home), c.choice) << c.picked;
}

TEST(SettingsPaneState, RowsFollowTheSpeechProvider) {
    struct Case {
        std::optional<P> provider;
        TranscriptionRows rows;
    };
    const std::vector<Case> cases{
        {P::local, {true, false, false}},      {P::elevenlabs, {false, true, true}},
        {P::openrouter, {false, true, false}}, {P::openai, {false, false, false}},
        {std::nullopt, {false, false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transcriptionRows(c.provider), c.rows) << (c.provider ? int(*c.provider) : -1);
    }
}

TEST(SettingsPaneState, LanguageItemsAndHeader) {
    const std::vector<LanguageItem> two{{"Czech (cs)", "cs"}, {"Automatic", std::nullopt}};
    EXPECT_EQ(languageItems("cs"), two);
    EXPECT_EQ(languageItems(std::nullopt), two);
    std::vector<LanguageItem> three = two;
    three.push_back({"de", "de"});
    EXPECT_EQ(languageItems("de"), three);

    EXPECT_EQ(headerMessage(std::nullopt, false), std::nullopt);
    EXPECT_EQ(headerMessage(std::nullopt, true), (HeaderMessage{"Saved", false}));
    EXPECT_EQ(headerMessage("No", true), (HeaderMessage{"No", true}));
    EXPECT_TRUE(loginSwitchOn(LoginItem::Status::requiresApproval));
    EXPECT_FALSE(loginSwitchOn(LoginItem::Status::notFound));
}

// The desktop's chooser opens at the folder it is given, one named beyond
// ASCII too, and hands back the folder taken, or none for a cancel.
TEST(FolderDialog, OpensAtTheFolderItIsGiven) {
    test::TempDir temp;
    const fs::path folder = temp / "Archív Žluťoučký 😀";
    fs::create_directories(folder);
    QWidget parent;
    for (const bool take : {true, false}) {
        SCOPED_TRACE(take ? "taken" : "cancelled");
        QString shown;
        QTimer look;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) {
                if (modal && std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "not the chooser of folders";
                    modal->close();
                }
                return;
            }
            look.stop();
            shown = dialog->directory().absolutePath();
            QDialog& answered = *dialog;
            if (take) {
                answered.accept();
            } else {
                answered.reject();
            }
        });
        look.start(10);
        const std::optional<fs::path> picked = chooseFolderDialog(parent, folder);
        EXPECT_EQ(shown.toStdString(), folder.string());
        EXPECT_EQ(picked, take ? std::optional(folder) : std::nullopt);
    }
}

// The pane over the model with the fake coordinator, in a window, its folder
// chooser answering `picked` and keeping where it was asked to open.
class SettingsPaneTest : public test::ModelOverArchive {
protected:
    QWidget window;
    SettingsPane* pane = nullptr;
    std::optional<fs::path> picked;
    std::vector<fs::path> chooserStarts;

    void SetUp() override {
        make();
        use([](Settings& settings) {
            settings.transcription.engine = ModelProvider::elevenlabs;
            settings.processing.cleanupModel = ModelChoice{P::openai, "gpt-4o"};
        });
    }
    void show() {
        // The main window builds the pane anew each time it is chosen.
        delete pane;
        QLayout* layout = window.layout() ? window.layout() : new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        pane = new SettingsPane(*model, [this](QWidget&, const fs::path& start) {
            chooserStarts.push_back(start);
            return picked;
        });
        layout->addWidget(pane);
        window.resize(900, 700);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void edit(const std::function<void(SettingsDraft&)>& change) {
        SettingsDraft draft = model->settingsDraft.get();
        change(draft);
        model->settingsDraft.set(draft);
    }
    const Settings& draft() const { return model->settingsDraft.get().settings; }
    const Settings& stored() const { return model->config.get()->settings; }
    // Saves a changed draft and waits for the save's end as the user sees it,
    // the header's "Saved" or error: the stored settings come back to the
    // model a while after the click, the status is read again, and the pane
    // loads its draft and shows the result after that. A header that shows a
    // result already would not tell this save's end.
    void saveAndWait() {
        ASSERT_EQ(header(), "") << "a result shown already";
        QTest::mouseClick(&pane->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(executor.runUntil([&] { return !header().isEmpty(); }));
    }
    QString header() const { return pane->message().isHidden() ? QString() : pane->message().text(); }
    bool visible(const QString& label) const { return !pane->row(label).isHidden(); }
    std::vector<QString> languages() const {
        std::vector<QString> items;
        for (int index = 0; index < pane->language().count(); ++index)
            items.push_back(pane->language().itemText(index));
        return items;
    }
};

TEST_F(SettingsPaneTest, AFolderIsTakenIntoTheDraftOrRefusedWithTheDraftKept) {
    show();
    const std::string before = draft().dataDir;
    picked = home() / "Documents" / "x";
    QTest::mouseClick(&pane->chooseButton(), Qt::LeftButton);
    EXPECT_EQ(header(), "The archive folder cannot be inside Documents; choose another folder");
    EXPECT_EQ(draft().dataDir, before);
    picked = home() / "Plaud";
    QTest::mouseClick(&pane->chooseButton(), Qt::LeftButton);
    EXPECT_EQ(header(), "");
    EXPECT_EQ(draft().dataDir, "~/Plaud");
    EXPECT_EQ(pane->folder().text(), "~/Plaud");
    picked.reset();
    QTest::mouseClick(&pane->chooseButton(), Qt::LeftButton);
    EXPECT_EQ(draft().dataDir, "~/Plaud") << "a cancelled chooser changes nothing";
}

// The chooser opens at the folder the row shows, or at its nearest parent
// that is a folder, never in the program's working folder.
TEST_F(SettingsPaneTest, TheChooserOpensAtTheFolderShownOrItsNearestParent) {
    const fs::path accented = home() / "Archív Žluťoučký 😀";
    fs::create_directories(accented);
    test::writeFile(home() / "a file", "");
    show();
    struct Case {
        std::string dataDir;
        fs::path start;
    };
    const std::vector<Case> cases{
        {"~/Archív Žluťoučký 😀", accented},
        {(accented / "2025" / "not yet").string(), accented},
        {"~/Archív Žluťoučký 😀/", accented},
        {"~/Never made/Plaud", home()},
        {"~/a file/Plaud", home()},
        {"~", home()},
        {"Plaud", home()},
    };
    for (const Case& c : cases) {
        edit([&](SettingsDraft& d) { d.settings.dataDir = c.dataDir; });
        QTest::mouseClick(&pane->chooseButton(), Qt::LeftButton);
        ASSERT_FALSE(chooserStarts.empty());
        EXPECT_EQ(chooserStarts.back(), c.start) << c.dataDir;
    }
}

TEST_F(SettingsPaneTest, SavedSurvivesEditsUntilAnErrorOrAShowing) {
    show();
    edit([](SettingsDraft& d) { d.settings.intervalMinutes = 30; });
    saveAndWait();
    EXPECT_EQ(stored().intervalMinutes, 30);
    EXPECT_EQ(header(), "Saved");
    EXPECT_TRUE(model->settingsDraft.get().loaded);
    QTest::mouseClick(&pane->switchOf("Add the name to the folder"), Qt::LeftButton);
    EXPECT_EQ(header(), "Saved");
    edit([](SettingsDraft& d) { d.speech = {}; });
    QTest::mouseClick(&pane->saveButton(), Qt::LeftButton);
    EXPECT_EQ(header(), "Choose the speech-to-text model");
    EXPECT_EQ(pane->message().palette().color(QPalette::WindowText), Theme::danger.of(pane->message()));
    pane->hide();
    pane->show();
    EXPECT_EQ(header(), "");
    show();
    EXPECT_FALSE(model->settingsDraft.get().speech.provider) << "edits survive a switch of panes";
    model->mainWindowClosed();
    show();
    EXPECT_EQ(model->settingsDraft.get().speech.provider, P::elevenlabs) << "the draft is read again";
}

TEST_F(SettingsPaneTest, EachIncompleteChoiceIsNamedAndNothingIsStored) {
    show();
    struct Case {
        std::function<void(SettingsDraft&)> change;
        QString text;
    };
    const std::vector<Case> cases{
        {[](SettingsDraft& d) {
             d.speech = {P::openai, " "};
         },
         "Choose the speech-to-text model"},
        {[](SettingsDraft& d) {
             d.cleanup = {P::openai, ""};
         },
         "Choose the cleanup model, or None"},
        {[](SettingsDraft& d) {
             d.summary = {P::anthropic, "\n"};
         },
         "Choose the summary model, or None"},
    };
    for (const Case& c : cases) {
        pane->load();
        edit(c.change);
        QTest::mouseClick(&pane->saveButton(), Qt::LeftButton);
        EXPECT_EQ(header(), c.text);
        EXPECT_FALSE(pane->saved());
    }
    settle();
    EXPECT_EQ(seams.log->count("saveSettings"), 0u);
}

TEST_F(SettingsPaneTest, RowsAndLanguagesFollowTheDraft) {
    show();
    struct Case {
        std::optional<P> provider;
        bool files, terms, elevenLabs;
    };
    for (const Case& c : std::vector<Case>{{P::local, true, false, false},
                                           {P::elevenlabs, false, true, true},
                                           {P::openrouter, false, true, false},
                                           {P::openai, false, false, false},
                                           {std::nullopt, false, false, false}}) {
        edit([&](SettingsDraft& d) { d.speech.provider = c.provider; });
        EXPECT_EQ(visible("Model files"), c.files);
        EXPECT_EQ(visible("Key terms"), c.terms);
        EXPECT_EQ(visible("Warn below"), c.elevenLabs);
        EXPECT_EQ(visible("Delete the transcript at ElevenLabs after saving"), c.elevenLabs);
        EXPECT_EQ(visible("Recognise speakers from the ElevenLabs speaker library"), c.elevenLabs);
        EXPECT_TRUE(visible("Give up after"));
    }

    EXPECT_EQ(languages(), (std::vector<QString>{"Czech (cs)", "Automatic"}));
    edit([](SettingsDraft& d) { d.settings.transcription.language = "de"; });
    EXPECT_EQ(languages(), (std::vector<QString>{"Czech (cs)", "Automatic", "de"}));
    EXPECT_EQ(pane->language().currentText(), "de");
    Q_EMIT pane->language().activated(1);
    EXPECT_EQ(draft().transcription.language, std::nullopt);
    EXPECT_EQ(languages(), (std::vector<QString>{"Czech (cs)", "Automatic"}));

    // The local server's row shows before any save; the caption with both models None.
    EXPECT_FALSE(visible("Local server"));
    edit([](SettingsDraft& d) { d.summary = {P::local, ""}; });
    EXPECT_TRUE(visible("Local server"));
    auto& processing = static_cast<SettingsRow&>(pane->row("Clean up and name transcripts"));
    EXPECT_TRUE(processing.caption().isHidden());
    edit([](SettingsDraft& d) {
        d.cleanup = {};
        d.summary = {};
    });
    EXPECT_FALSE(processing.caption().isHidden());
    EXPECT_EQ(processing.caption().text(), "Off while both models are None");
    const bool on = draft().processing.enabled;
    QTest::mouseClick(&pane->switchOf("Clean up and name transcripts"), Qt::LeftButton);
    EXPECT_EQ(draft().processing.enabled, !on);
}

TEST_F(SettingsPaneTest, WarnBelowShowsAndStoresOneFractionDigit) {
    show();
    QLineEdit& field = pane->warnBelow();
    EXPECT_EQ(field.text(), "2");
    field.setFocus();
    field.selectAll();
    QTest::keyClicks(&field, "1.26");
    QTest::keyClick(&field, Qt::Key_Tab);
    EXPECT_EQ(draft().transcription.lowCreditHours, 1.3);
    EXPECT_EQ(field.text(), "1.3");
    field.setFocus();
    field.selectAll();
    QTest::keyClicks(&field, "x");
    QTest::keyClick(&field, Qt::Key_Tab);
    EXPECT_EQ(field.text(), "1.3");
}

TEST_F(SettingsPaneTest, ASaveKeepsEditsMadeWhileItRan) {
    show();
    seams.coordinator->hold("saveSettings");
    edit([](SettingsDraft& d) { d.settings.intervalMinutes = 30; });
    QTest::mouseClick(&pane->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    pane->interval().field().setFocus();
    pane->interval().field().selectAll();
    QTest::keyClicks(&pane->interval().field(), "45");
    QTest::keyClick(&pane->interval().field(), Qt::Key_Tab);
    EXPECT_EQ(draft().intervalMinutes, 45);
    Config answer = seams.coordinator->configAnswer;
    answer.settings.intervalMinutes = 30;
    ASSERT_TRUE(seams.coordinator->release("saveSettings", answer));
    ASSERT_TRUE(executor.runUntil([&] { return header() == "Saved"; }));
    EXPECT_EQ(stored().intervalMinutes, 30);
    EXPECT_EQ(draft().intervalMinutes, 45) << "the edit made meanwhile was dropped";
    EXPECT_EQ(pane->interval().field().text(), "45");

    answer.settings.intervalMinutes = 45;
    QTest::mouseClick(&pane->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    ASSERT_TRUE(seams.coordinator->release("saveSettings", answer));
    ASSERT_TRUE(executor.runUntil([&] { return stored().intervalMinutes == 45; }));
}

TEST_F(SettingsPaneTest, ReturnSavesTheNumberTypedButNotFromAKeyField) {
    show();
    NumberField& interval = pane->interval();
    interval.field().setFocus();
    interval.field().selectAll();
    QTest::keyClicks(&interval.field(), "30");
    const std::size_t saves = seams.log->count("saveSettings");
    QTest::keyClick(&interval.field(), Qt::Key_Return);
    ASSERT_TRUE(executor.runUntil([&] { return seams.log->count("saveSettings") == saves + 1; }));
    ASSERT_TRUE(executor.runUntil([&] { return header() == "Saved"; }));
    EXPECT_EQ(stored().intervalMinutes, 30);

    // Typed, then Save clicked straight away: the click takes the focus, and
    // so the value. Shown anew, so that the header tells this save's end.
    show();
    QLineEdit& typed = pane->interval().field();
    typed.setFocus();
    typed.selectAll();
    QTest::keyClicks(&typed, "500");
    saveAndWait();
    EXPECT_EQ(header(), "Saved");
    EXPECT_EQ(stored().intervalMinutes, 500);

    // Return in a key field saves its key only.
    Snapshot missing = *model->snapshot.get();
    missing.modelKeys[P::anthropic] = KeyPresence::missing;
    model->snapshot.set(missing);
    KeyControls& key = pane->keys().row(P::anthropic).controls();
    key.field().setFocus();
    EXPECT_EQ(pane->keyFocus().focus.get(), P::anthropic);
    QTest::keyClicks(&key.field(), "sk-ant");
    const std::size_t before = seams.log->count("saveSettings");
    QTest::keyClick(&key.field(), Qt::Key_Return);
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->keysGiven().size() == 1; }));
    settle();
    EXPECT_EQ(seams.log->count("saveSettings"), before);
}

TEST_F(SettingsPaneTest, KeyRequestsWaitForTheSnapshotAndOnlyTheLastIsCarriedOut) {
    using std::chrono_literals::operator""ms;
    Snapshot status = *model->snapshot.get();
    status.modelKeys[P::openai] = KeyPresence::missing;
    status.modelKeys[P::anthropic] = KeyPresence::missing;
    model->snapshot.set(std::nullopt);
    show();
    std::vector<std::optional<P>> focused;
    const Observation watching = pane->keyFocus().focus.subscribe([&](const auto& now) { focused.push_back(now); });
    model->keyFieldRequest.set(P::openai);
    executor.advance(100ms);
    EXPECT_EQ(model->keyFieldRequest.get(), P::openai) << "nothing happens before the snapshot";
    model->snapshot.set(status);
    executor.advance(49ms);
    EXPECT_EQ(model->keyFieldRequest.get(), P::openai);
    executor.advance(1ms);
    EXPECT_EQ(model->keyFieldRequest.get(), std::nullopt);
    EXPECT_EQ(focused, (std::vector<std::optional<P>>{P::openai}));
    EXPECT_TRUE(pane->keys().row(P::openai).controls().field().hasFocus());

    pane->keyFocus().focus.set(std::nullopt);
    focused.clear();
    model->keyFieldRequest.set(P::openai);
    executor.advance(30ms);
    model->keyFieldRequest.set(P::anthropic);
    executor.advance(100ms);
    EXPECT_EQ(focused, (std::vector<std::optional<P>>{P::anthropic}));
    EXPECT_TRUE(pane->keys().row(P::anthropic).controls().field().hasFocus());
    EXPECT_EQ(model->keyFieldRequest.get(), std::nullopt);
}

TEST_F(SettingsPaneTest, TheLoginSwitchShowsTheItemReadAgainAndItsError) {
    show();
    edit([](SettingsDraft& d) { d.settings.intervalMinutes = 99; });
    Switch& login = pane->switchOf("Start at login");
    EXPECT_FALSE(login.isChecked());
    seams.loginItem->failure = FileSystemError("create the autostart entry", EACCES);
    QTest::mouseClick(&login, Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return pane->loginError().has_value(); }));
    auto& row = static_cast<SettingsRow&>(pane->row("Start at login"));
    EXPECT_EQ(row.caption().text(), "The login item could not be changed");
    EXPECT_FALSE(login.isChecked());
    seams.loginItem->failure.reset();
    seams.loginItem->afterRegister = LoginItem::Status::requiresApproval;
    QTest::mouseClick(&login, Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return !pane->loginError(); }));
    EXPECT_TRUE(login.isChecked());
    EXPECT_TRUE(row.caption().isHidden());
    EXPECT_EQ(draft().intervalMinutes, 99) << "the draft's edits stay";
}

// A settings file cut in half by hand: the model starts without settings.
class UnreadablePane : public SettingsPaneTest {
protected:
    void SetUp() override { make(givenCut()); }
};

// The pane says why, keeps what works (the login item), has each key row say
// that the settings cannot be read, and offers no defaults to edit and no
// Save that could only repeat the error. The file stays as it was.
TEST_F(UnreadablePane, SaysWhatItCannotShowAndOffersNothingThatCannotWork) {
    const std::string cut = test::readFile(settingsFile());
    show();
    ASSERT_TRUE(model->configError());
    auto* strip = dynamic_cast<MessageStrip*>(pane->findChild<QWidget*>("configError"));
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisibleTo(pane));
    EXPECT_EQ(strip->text().toStdString(), *model->configError());
    EXPECT_EQ(header().toStdString(), "");

    for (const char* label : {"Archive folder", "Sync every", "Move recordings deleted in Plaud to the Trash",
                              "Transcribe recordings", "Speech-to-text model", "Give up after",
                              "Clean up and name transcripts", "Summary model", "Add the name to the folder"}) {
        EXPECT_FALSE(pane->row(label).isVisibleTo(pane)) << label;
    }
    EXPECT_TRUE(pane->row("Start at login").isVisibleTo(pane));
    for (KeyRow* row : pane->keys().rows()) {
        SCOPED_TRACE(std::string(displayName(row->provider())));
        EXPECT_EQ(row->shown(), KeyRowView{"The settings cannot be read"});
        KeyControls& controls = row->controls();
        for (QWidget* control : std::initializer_list<QWidget*>{&controls.field(), &controls.save(), &controls.change(),
                                                                &controls.remove()}) {
            EXPECT_FALSE(control->isVisibleTo(pane));
        }
    }

    EXPECT_FALSE(pane->saveButton().isEnabled());
    QTest::mouseClick(&pane->saveButton(), Qt::LeftButton);
    QTest::keyClick(pane, Qt::Key_Return);
    settle();
    EXPECT_EQ(header().toStdString(), "") << "no save ran, whose error would show";

    // The login item still changes; the file is not written.
    QTest::mouseClick(&pane->switchOf("Start at login"), Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return pane->switchOf("Start at login").isChecked(); }));
    EXPECT_FALSE(pane->loginError());
    EXPECT_EQ(test::readFile(settingsFile()), cut);
}
}  // namespace
}  // namespace ruvel
