/*
 * Checks the overview pane: the status box and message, the archive row, the header's buttons, and
 * the cards for syncing, Plaud and the speech engine. Tests write snapshots, warnings, settings
 * and running jobs straight into the model, then find widgets by text, type or object name. What a
 * click causes is read from the model or from the call log in `seams.log`. Jobs pass through the
 * coordinator, so `executor` has to run before their calls can be counted. A second fixture
 * repeats the checks with settings that cannot be read.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "Panel/JobProgressView.h"
#include "Panel/Spinner.h"
#include "Panel/WarningRow.h"
#include "Support/ModelOverArchive.h"
#include "Support/Render.h"
#include "Support/WrappedLines.h"
#include "Window/CardGrid.h"
#include "Window/ElidedLabel.h"
#include "Window/EngineSections.h"
#include "Window/OverviewCard.h"
#include "Window/OverviewPane.h"
#include "WindowTimes.h"

namespace ruvel {
namespace {

// 7 Mar 2025, 12:00 UTC.
using test::march7;

// The texts of the labels shown under `root`.
std::vector<std::string> texts(const QWidget& root) {
    std::vector<std::string> shown;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        // isVisibleTo asks whether the label would show if `root` did, so this also works on a
        // pane that was never shown.
        if (label->isVisibleTo(&root) && !label->text().isEmpty()) shown.push_back(label->text().toStdString());
    }
    return shown;
}

// Compares whole label texts: a text that is only part of a longer label doesn't count.
bool shows(const QWidget& root, const std::string& text) {
    const std::vector<std::string> shown = texts(root);
    return std::find(shown.begin(), shown.end(), text) != shown.end();
}

// The one button shown under `root` with the title, or none.
QAbstractButton* button(const QWidget& root, const QString& title) {
    // The search goes on after a match so that a second shown button with the same title is
    // reported. Hidden buttons are passed over, and nullptr is itself an answer tests check for.
    QAbstractButton* found = nullptr;
    for (QAbstractButton* candidate : root.findChildren<QAbstractButton*>()) {
        if (candidate->isVisibleTo(&root) && candidate->text() == title) {
            EXPECT_EQ(found, nullptr) << title.toStdString() << " twice";
            found = candidate;
        }
    }
    return found;
}

// The widgets of type T under `root` (the views declare no meta-object of their own).
template <class T>
std::vector<T*> all(const QWidget& root) {
    std::vector<T*> found;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<T*>(widget)) found.push_back(typed);
    }
    return found;
}

// The single widget of type T, hidden ones included. With none, `at(0)` throws, so no reference to
// nothing is returned.
template <class T>
T& one(const QWidget& root) {
    const std::vector<T*> found = all<T>(root);
    EXPECT_EQ(found.size(), 1u);
    return *found.at(0);
}

// Finds the widget by object name whether it is shown or not, so tests can also ask if it is
// hidden.
QWidget& named(const QWidget& root, const char* name) {
    auto* found = root.findChild<QWidget*>(name);
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

// Measured in the coordinates of `root`, so widgets with different parents can be compared. The
// layouts must have been activated first, or the positions are stale.
int top(const QWidget& root, const char* name) { return named(root, name).mapTo(&root, QPoint()).y(); }

// Over readable settings. The window opener is set after `make()`, since it is a member of the
// model, and lets a test count "openWindow" in the log.
class OverviewPaneTest : public test::ModelOverArchive {
protected:
    void SetUp() override {
        make();
        model->openWindowAction = seams.windowOpener();
    }

    // Puts the snapshot in force as the model would publish it.
    Snapshot status(const std::function<void(Snapshot&)>& change = [](Snapshot&) {}) {
        // Starts from a fresh snapshot each time, so nothing set by an earlier call is carried
        // over. The result is returned so that a test can also make it the coordinator's answer.
        Snapshot snapshot;
        snapshot.takenAt = march7;
        change(snapshot);
        model->snapshot.set(snapshot);
        return snapshot;
    }

    // Sets the same model name whichever provider is chosen; the hosted engine's test reads that
    // name back from the card.
    void engine(ModelProvider provider) {
        use([provider](Settings& settings) {
            settings.transcription.engine = provider;
            settings.transcription.model = "gpt-4o-transcribe";
        });
    }

    // The engine's card is third. It is looked up on each call because a change of engine puts
    // another card in its place, and a reference kept across that change would go stale.
    OverviewCard& engineCard(OverviewPane& pane) { return *pane.cards().at(2); }

    // Runs until the coordinator saw `operation` once more than `before`.
    void expectOneMore(const char* operation, std::size_t before) {
        // Waiting for the count to grow proves that the call came; settling before the exact
        // comparison gives a second, unwanted call time to show up.
        EXPECT_TRUE(executor.runUntil([&] { return seams.log->count(operation) > before; })) << operation;
        settle();
        EXPECT_EQ(seams.log->count(operation), before + 1) << operation;
    }
};

TEST_F(OverviewPaneTest, EachShowRefreshesOnce) {
    OverviewPane pane(*model);
    for (int show = 1; show <= 2; ++show) {
        // Counted anew for each show, so the second show must bring a refresh of its own and
        // cannot pass on the first one's.
        const std::size_t before = seams.log->count("snapshot");
        pane.show();
        ASSERT_TRUE(executor.runUntil([&] { return seams.log->count("snapshot") == before + 1; }));
        settle();
        EXPECT_EQ(seams.log->count("snapshot"), before + 1);
        pane.hide();
    }
}

TEST_F(OverviewPaneTest, TheStatusBoxFollowsTheWarningsAndTheSnapshot) {
    OverviewPane pane(*model);
    model->warnings.set({});
    // With no snapshot at all the box says that it is reading, even though there are no warnings.
    model->snapshot.set(std::nullopt);
    EXPECT_TRUE(shows(pane, "Reading…"));
    status();
    EXPECT_TRUE(shows(pane, "Everything is up to date"));
    // Any good news must give way to warnings: two warnings make two rows, and clearing them
    // brings the line back without a new snapshot.
    model->warnings.set({{WarningKind::transcriptionsFailed, "2 recordings could not be transcribed.",
                          WarningAction::retry, true, std::nullopt},
                         {WarningKind::legacyAgent, "The old background service is still installed.",
                          WarningAction::removeLegacyAgent, false, std::nullopt}});
    QWidget& box = named(pane, "status");
    EXPECT_EQ(all<WarningRow>(box).size(), 2u);
    EXPECT_FALSE(shows(pane, "Everything is up to date"));
    model->warnings.set({});
    EXPECT_TRUE(shows(pane, "Everything is up to date"));
    EXPECT_EQ(all<WarningRow>(pane).size(), 0u);
}

TEST_F(OverviewPaneTest, TheMessageStandsBelowTheStatusBox) {
    OverviewPane pane(*model);
    pane.resize(800, 900);
    // Both lines exist from the start but take no place until they have something to say.
    EXPECT_FALSE(named(pane, "message").isVisibleTo(&pane));
    EXPECT_FALSE(named(pane, "configError").isVisibleTo(&pane));
    model->message.set("The sync failed: Plaud unreachable");
    // The outer layout first, as it gives the content its size, then the content's own, which
    // places the rows compared below.
    pane.layout()->activate();
    named(pane, "overviewContent").layout()->activate();
    EXPECT_TRUE(named(pane, "message").isVisibleTo(&pane));
    EXPECT_LT(top(pane, "status"), top(pane, "message"));
    EXPECT_LT(top(pane, "message"), top(pane, "cardGrid"));
    EXPECT_TRUE(shows(pane, "The sync failed: Plaud unreachable"));
}

TEST_F(OverviewPaneTest, TheArchiveRowOpensTheArchive) {
    OverviewPane pane(*model);
    // Sizes are counted in decimal units: 1'400'000'000 bytes divided by 1'000'000'000 reads as
    // 1.4 GB.
    status([](Snapshot& snapshot) { snapshot.archive.videoBytes = 1'400'000'000; });
    EXPECT_EQ(static_cast<ElidedLabel&>(named(pane, "archiveFolder")).text().toStdString(), archive.root.string());
    EXPECT_TRUE(shows(pane, "1.4 GB of video"));
    // Two buttons with one effect: each opens the archive's root, so the log must hold the same
    // entry twice.
    button(pane, "Show in Folder")->click();
    button(pane, "Open archive")->click();
    EXPECT_EQ(seams.log->only({"openFolder"}),
              std::vector<std::string>(2, "openFolder(" + archive.root.string() + ")"));
    // This snapshot sets no video size, so the line must go away instead of keeping the old
    // figure.
    status();
    EXPECT_FALSE(named(pane, "archiveVideo").isVisibleTo(&pane));
}

TEST_F(OverviewPaneTest, TheEngineCardFollowsTheSettings) {
    OverviewPane pane(*model);
    EXPECT_EQ(engineCard(pane).objectName(), "elevenLabsCard");
    // The old card may be deleted at once or later, so it is watched through a QPointer; what
    // counts is that it no longer shows.
    QPointer<OverviewCard> first = &engineCard(pane);
    engine(ModelProvider::local);
    EXPECT_EQ(engineCard(pane).objectName(), "localEngineCard");
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    // OpenAI and OpenRouter use the same kind of card, so only the provider's name inside tells
    // them apart.
    engine(ModelProvider::openai);
    EXPECT_EQ(engineCard(pane).objectName(), "hostedSpeechCard");
    EXPECT_TRUE(shows(engineCard(pane), "OpenAI"));
    engine(ModelProvider::openrouter);
    EXPECT_TRUE(shows(engineCard(pane), "OpenRouter"));
    // The swaps must leave no extra card behind and keep the other two in their places, which the
    // tests rely on when they index the cards.
    EXPECT_EQ(pane.cards().size(), 3u);
    EXPECT_EQ(pane.cards().at(0)->objectName(), "syncCard");
    EXPECT_EQ(pane.cards().at(1)->objectName(), "plaudCard");
}

TEST_F(OverviewPaneTest, ThePlaudCardOffersTheActionThatFits) {
    OverviewPane pane(*model);
    OverviewCard& card = *pane.cards().at(1);
    status();
    EXPECT_TRUE(shows(card, "Not logged in"));
    std::size_t before = seams.log->count("login");
    button(card, "Log in")->click();
    expectOneMore("login", before);

    status([](Snapshot& snapshot) {
        // An expired access still counts as logged in, so the card offers to log out and not to
        // log in again.
        snapshot.session.value = SessionState::AccessExpired{march7, Timestamp(march7.seconds() - 86'400, 0)};
    });
    model->nickname.set("Ana");
    EXPECT_TRUE(shows(card, "Logged in as Ana"));
    EXPECT_EQ(button(card, "Log in"), nullptr);
    before = seams.log->count("logout");
    button(card, "Log out")->click();
    expectOneMore("logout", before);

    // Lets the logout come to rest before the running job is written by hand below.
    settle();
    // No login is started: the card has to follow the model's running job alone, and that job
    // outranks the session, whose name and button disappear.
    model->running.set(JobKind::login);
    EXPECT_TRUE(shows(card, "Waiting for approval…"));
    EXPECT_FALSE(shows(card, "Logged in as Ana"));
    EXPECT_EQ(button(card, "Log out"), nullptr);
    button(card, "Cancel")->click();
    // The cancel call names the kind of job that is running.
    EXPECT_EQ(seams.log->only({"cancel"}), std::vector<std::string>{"cancel(login)"});
}

TEST_F(OverviewPaneTest, TheSyncCardShowsThePassAndSyncs) {
    OverviewPane pane(*model);
    OverviewCard& card = *pane.cards().at(0);
    EXPECT_TRUE(shows(card, "Every 15 minutes"));
    // The progress view is part of the card even when idle, only hidden, so `one` finds it in both
    // states.
    EXPECT_FALSE(one<JobProgressView>(card).isVisibleTo(&card));
    const std::size_t before = seams.log->count("sync");
    button(card, "Sync now")->click();
    expectOneMore("sync", before);

    // Sets both the running job and its progress, here 1 of 4, as the two are separate values;
    // both are cleared again below.
    model->running.set(JobKind::sync);
    model->progress.set(
        JobProgress{JobKind::sync, PassProgress{JobPhase::transcribing, "a1", 1, 4, std::nullopt}, false});
    EXPECT_TRUE(one<JobProgressView>(card).isVisibleTo(&card));
    model->running.set(std::nullopt);
    model->progress.set(std::nullopt);
    EXPECT_FALSE(one<JobProgressView>(card).isVisibleTo(&card));
}

// "Sync now" in the header gives way to a spinner as large as itself while a
// sync runs: "Open archive" beside it stays where it stood, so the second
// click of a double click on "Sync now" finds the spinner, not the archive,
// and once the sync ends the button is back in the same place.
TEST_F(OverviewPaneTest, TheHeaderButtonsKeepTheirPlacesWhileASyncRuns) {
    OverviewPane pane(*model);
    pane.resize(900, 640);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QWidget& openArchive = named(pane, "openArchive");
    QWidget& sync = named(pane, "headerSync");
    // Position and size together, in the pane's coordinates, so a button that keeps its corner but
    // changes its width is caught too.
    const auto place = [&pane](const QWidget& widget) { return QRect(widget.mapTo(&pane, QPoint()), widget.size()); };
    QApplication::processEvents();
    test::settleLayouts(pane);
    // Measured only after pending events and layouts are done, so that later differences come from
    // the sync alone.
    const QRect archiveIdle = place(openArchive);
    const QRect syncIdle = place(sync);
    EXPECT_TRUE(test::saveRender(test::render(pane, Qt::white), "overview-idle.png"));

    model->running.set(JobKind::sync);
    model->progress.set(
        JobProgress{JobKind::sync, PassProgress{JobPhase::transcribing, "a1", 91, 101, std::nullopt}, false});
    QApplication::processEvents();
    test::settleLayouts(pane);
    EXPECT_TRUE(test::saveRender(test::render(pane, Qt::white), "overview-syncing.png"));
    EXPECT_EQ(place(openArchive), archiveIdle);
    EXPECT_EQ(place(sync), syncIdle);
    // Sent to the native window, not to a widget, so Qt picks whatever lies under the point, as
    // with a real click. Sending it to "Sync now" directly would miss a neighbour that had moved
    // there.
    QTest::mouseClick(pane.windowHandle(), Qt::LeftButton, {}, syncIdle.center());
    settle();
    EXPECT_EQ(seams.log->count("openFolder"), 0u) << "the click meant for Sync now opened the archive";

    model->running.set(std::nullopt);
    model->progress.set(std::nullopt);
    QApplication::processEvents();
    test::settleLayouts(pane);
    EXPECT_EQ(place(openArchive), archiveIdle);
    EXPECT_EQ(place(sync), syncIdle);
    const std::size_t before = seams.log->count("sync");
    // A click at the very point measured at the start must reach the returned button and start
    // exactly one sync.
    QTest::mouseClick(pane.windowHandle(), Qt::LeftButton, {}, syncIdle.center());
    expectOneMore("sync", before);
    EXPECT_EQ(seams.log->count("openFolder"), 0u);
}

// However narrow the card, its lines break between their figures, before a dot.
TEST_F(OverviewPaneTest, TheSyncCardBreaksOnlyBetweenFigures) {
    OverviewPane pane(*model);
    // Fills every figure the two lines can show here, so that there are several places where a
    // narrow card might break them.
    status([](Snapshot& snapshot) {
        LastRunInfo run;
        run.finishedAt = Timestamp(march7.seconds() - 3600, 0);
        run.counts["trashed"] = 2;
        snapshot.lastRun = run;
        snapshot.archive.recordings = 1234;
        snapshot.archive.transcripts = 1200;
        snapshot.archive.waiting = 34;
    });
    OverviewCard& card = *pane.cards().at(0);
    // Each entry pairs the start of a label with the pieces that must stay whole: "1234
    // recordings" may not be split between the number and its word.
    const std::vector<std::pair<const char*, QStringList>> lines{
        {"Last sync", {"ok", "2 recordings"}},
        {"1234", {"1234 recordings", "1200 transcripts", "34 waiting"}},
    };
    for (const auto& [start, figures] : lines) {
        const auto labels = card.findChildren<QLabel*>();
        // The init-capture copies `start` into a plain variable, since a structured binding could
        // not be captured by name before C++20.
        const auto found = std::find_if(labels.begin(), labels.end(), [start = start](const QLabel* label) {
            return label->text().startsWith(start);
        });
        ASSERT_NE(found, labels.end()) << start;
        test::expectBreaksOnlyBetweenFigures((*found)->text(), (*found)->font(), figures);
    }
}

TEST_F(OverviewPaneTest, ElevenLabsAddsItsKeyAndReadsTheBalanceAgain) {
    OverviewPane pane(*model);
    status([](Snapshot& snapshot) { snapshot.modelKeys[ModelProvider::elevenlabs] = KeyPresence::missing; });
    EXPECT_TRUE(shows(engineCard(pane), "No API key"));
    EXPECT_EQ(button(engineCard(pane), "Read the balance again"), nullptr);
    button(engineCard(pane), "Add the key…")->click();
    // The click leaves a request for this provider's key field and moves to Settings, but does not
    // itself count as editing a key.
    EXPECT_EQ(model->keyFieldRequest.get(), ModelProvider::elevenlabs);
    EXPECT_EQ(model->pane.get(), MainPane::settings);
    EXPECT_TRUE(model->editingModelKeys.get().empty());

    // More credits used than the limit allows: 120 of 100. The bar must then stand at 0.0 and not
    // at a negative fraction.
    BalanceInfo balance;
    balance.hours = 2.5;
    balance.creditsUsed = 120;
    balance.creditsLimit = 100;
    const Snapshot keyed = status([&](Snapshot& snapshot) {
        snapshot.modelKeys[ModelProvider::elevenlabs] = KeyPresence::environment;
        snapshot.balance = balance;
    });
    // A snapshot read through the coordinator now gives the same key and balance, so a refresh
    // cannot undo the state set here.
    seams.coordinator->snapshotAnswer = keyed;
    EXPECT_EQ(button(engineCard(pane), "Add the key…"), nullptr);
    auto* refresh = engineCard(pane).findChild<QAbstractButton*>("refreshBalance");
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->toolTip(), "Read the balance again");
    EXPECT_EQ(one<CreditBar>(engineCard(pane)).fraction(), 0.0);

    // The engine stays the same from here on, so the reference to the card remains good to the end
    // of the test.
    OverviewCard& card = engineCard(pane);
    card.resize(300, card.heightForWidth(300));
    card.layout()->activate();
    // The height and the bar's place are noted before the refresh. Hiding the control must change
    // neither, or the card would jump each time the balance is read.
    const int height = card.heightForWidth(300);
    const QRect barAt = one<CreditBar>(card).geometry();
    // Keeps the read unfinished so that the card can be examined while it runs.
    seams.coordinator->hold("liveBalance");
    const std::size_t before = seams.log->count("liveBalance");
    refresh->click();
    ASSERT_TRUE(executor.runUntil([&] { return model->balanceRefreshing.get(); }));
    card.layout()->activate();
    EXPECT_FALSE(refresh->isVisibleTo(&card));
    EXPECT_EQ(card.heightForWidth(300), height);
    EXPECT_EQ(one<CreditBar>(card).geometry(), barAt);
    // A second click during the read must not start another, which is why the count below grows by
    // one only.
    refresh->click();
    // The answer is an empty optional: even without a balance the refreshing must end and the
    // control come back.
    ASSERT_TRUE(seams.coordinator->release("liveBalance", std::optional<LiveBalance>()));
    ASSERT_TRUE(executor.runUntil([&] { return !model->balanceRefreshing.get(); }));
    EXPECT_EQ(seams.log->count("liveBalance"), before + 1);
    EXPECT_TRUE(refresh->isVisibleTo(&card));
}

// The 28 px control of the balance row reaches into the card's spacing: the
// balance line stands where the key's line stands without it.
TEST_F(OverviewPaneTest, TheBalanceControlDoesNotWidenTheGaps) {
    OverviewPane pane(*model);
    // Sets the key's state, lays the card out at 300 px and returns the top of the named line. If
    // no label has that text, the test is failed and -1 returned.
    const auto lineTop = [&](KeyPresence key, const std::string& line) {
        status([key](Snapshot& snapshot) { snapshot.modelKeys[ModelProvider::elevenlabs] = key; });
        OverviewCard& card = engineCard(pane);
        card.resize(300, card.heightForWidth(300));
        card.layout()->activate();
        for (const QLabel* label : card.findChildren<QLabel*>()) {
            if (label->text().toStdString() == line) return label->y();
        }
        ADD_FAILURE() << line;
        return -1;
    };
    // Within the pixel the centring in 28 px rounds away.
    EXPECT_NEAR(lineTop(KeyPresence::file, "Balance not read yet"), lineTop(KeyPresence::missing, "No API key"), 1);
}

TEST_F(OverviewPaneTest, AHostedEngineAsksForAMissingKey) {
    // Chosen before the pane is built, so this covers the card made at construction and not one
    // swapped in later.
    engine(ModelProvider::openai);
    OverviewPane pane(*model);
    // As long as no snapshot says that the key is missing, the card doesn't ask for one.
    EXPECT_EQ(button(engineCard(pane), "Add the key…"), nullptr);
    EXPECT_TRUE(shows(engineCard(pane), "gpt-4o-transcribe"));
    status([](Snapshot& snapshot) { snapshot.modelKeys[ModelProvider::openai] = KeyPresence::missing; });
    button(engineCard(pane), "Add the key…")->click();
    EXPECT_EQ(model->keyFieldRequest.get(), ModelProvider::openai);
    EXPECT_EQ(model->pane.get(), MainPane::settings);
}

TEST_F(OverviewPaneTest, TheLocalEngineLeadsToTheSettingsForItsDownload) {
    engine(ModelProvider::local);
    OverviewPane pane(*model);
    const std::string id(SpeechModelStatus::defaultModelID);
    status([&](Snapshot& snapshot) {
        // Here too the size is decimal: 1'700'000'000 bytes read as 1.7 GB beside the state.
        snapshot.speechModel = SpeechModelStatus::make(id, true, SpeechModelFiles::State::ready(), 1'700'000'000);
    });
    EXPECT_TRUE(shows(engineCard(pane), id + ": Ready, 1.7 GB"));
    EXPECT_EQ(button(engineCard(pane), "Download…"), nullptr);
    status([&](Snapshot& snapshot) {
        snapshot.speechModel =
            SpeechModelStatus::make(id, true, SpeechModelFiles::State::notDownloaded(), 1'700'000'000);
    });
    // The button only leads the way: it opens the window once on Settings, and the download count
    // at the end stays 0 because the user starts the download there.
    const std::size_t opened = seams.log->count("openWindow");
    button(engineCard(pane), "Download…")->click();
    EXPECT_EQ(model->pane.get(), MainPane::settings);
    EXPECT_EQ(seams.log->count("openWindow"), opened + 1);
    EXPECT_EQ(seams.log->count("downloadSpeechModel"), 0u);
}

TEST(CreditBar, TheFillIsClampedAndClippedToTheTrack) {
    const QColor paper(Qt::white);
    const QColor fill = Theme::barFill.in(ColorScheme::light);
    const QColor track = Theme::barTrack.in(ColorScheme::light);
    // Draws a bar 200 px wide, so a fraction of 0.5 fills up to x = 100: the sample at 99 is fill
    // and the one at 150 is track.
    const auto drawn = [&](double fraction) {
        CreditBar bar;
        bar.resize(200, 6);
        bar.setFraction(fraction);
        return test::render(bar, paper);
    };
    const QImage empty = drawn(0);
    const QImage half = drawn(0.5);
    // Out of range on both sides: 1.5 must look like a full bar and -1 like an empty one.
    const QImage over = drawn(1.5);
    const QImage under = drawn(-1);
    // Sampled at y = 3, the middle of the 6 px height, and away from the ends, where the rounded
    // corners would disturb the colours.
    for (int x : {10, 50, 99, 150, 190}) {
        EXPECT_EQ(empty.pixelColor(x, 3), track) << x;
        EXPECT_EQ(under.pixelColor(x, 3), track) << x;
        EXPECT_EQ(over.pixelColor(x, 3), fill) << x;
        EXPECT_EQ(half.pixelColor(x, 3), x < 100 ? fill : track) << x;
    }
    // The capsule's corners stay clear even when full.
    EXPECT_GT(qGray(over.pixel(0, 0)), 200);
    EXPECT_GT(qGray(over.pixel(199, 5)), 200);
}

// A settings file cut in half by hand: no configuration and no coordinator.
class OverviewWithoutSettings : public test::ModelOverArchive {
protected:
    void SetUp() override { make(givenCut()); }
};

TEST_F(OverviewWithoutSettings, ShowsTheErrorAndOffersNoArchive) {
    OverviewPane pane(*model);
    pane.resize(800, 900);
    model->message.set("Nothing can run without settings");
    named(pane, "overviewContent").layout()->activate();
    // Asserted, not just expected, because the next line reads the optional's value.
    ASSERT_TRUE(model->configError().has_value());
    EXPECT_TRUE(shows(pane, *model->configError()));
    EXPECT_LT(top(pane, "configError"), top(pane, "message"));
    EXPECT_EQ(static_cast<ElidedLabel&>(named(pane, "archiveFolder")).text(), "Not available");
    // The buttons stay in view but are disabled, since without settings there is no archive folder
    // to open.
    EXPECT_FALSE(button(pane, "Open archive")->isEnabled());
    EXPECT_FALSE(button(pane, "Show in Folder")->isEnabled());
    // With no engine to read from the settings, the third card is still there and is the
    // ElevenLabs one.
    EXPECT_EQ(pane.cards().at(2)->objectName(), "elevenLabsCard");
    // The interval comes from the settings, so the card may not show one that was never read.
    EXPECT_FALSE(shows(*pane.cards().at(0), "Every 15 minutes"));
}

// No status ever comes: nothing waits for one. The settings error stands in
// the status box's place, each card says that the settings cannot be read,
// and no card offers a job. The file stays as it was.
TEST_F(OverviewWithoutSettings, EachCardSaysWhatItCannotShow) {
    // Kept to compare at the end: showing the pane must not rewrite or repair the user's file.
    const std::string cut = test::readFile(settingsFile());
    OverviewPane pane(*model);
    pane.resize(800, 900);
    pane.show();
    // Gives whatever the show sets off time to finish, so the checks below see the state the pane
    // stays in.
    settle();
    // The status box is not made at all in this case, which is stricter than being hidden.
    EXPECT_EQ(pane.findChild<QWidget*>("status"), nullptr);
    EXPECT_FALSE(shows(pane, "Reading…"));
    for (Spinner* spinner : all<Spinner>(pane)) EXPECT_FALSE(spinner->isVisibleTo(&pane));
    for (OverviewCard* card : pane.cards()) {
        SCOPED_TRACE(card->objectName().toStdString());
        EXPECT_TRUE(shows(*card, "The settings cannot be read"));
        // A card may still show a button, as long as it is disabled; hidden ones are of no
        // concern.
        for (QAbstractButton* offered : card->findChildren<QAbstractButton*>()) {
            if (offered->isVisibleTo(card)) {
                EXPECT_FALSE(offered->isEnabled()) << offered->text().toStdString();
            }
        }
    }
    EXPECT_EQ(test::readFile(settingsFile()), cut);
}

}  // namespace
}  // namespace ruvel
