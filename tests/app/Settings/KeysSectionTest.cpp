/*
 * Checks how the settings show, take and discard the API keys of the model providers. The first
 * tests call the plain functions that turn a key's presence, the open field and a failure into a
 * row's view. The others put the real section in a window over a model with a fake coordinator:
 * presences are set through the snapshot, keys are typed and saved through widget events, and the
 * coordinator records what it was given. Focus is shared through one binding, so the window has to
 * be active before a test types.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <optional>
#include <string>
#include <vector>

#include "Panel/Spinner.h"
#include "Settings/KeysSection.h"
#include "Support/ModelOverArchive.h"
#include "Support/RunUntil.h"

namespace ruvel {
namespace {

using P = ModelProvider;

// The caption depends on the presence and the coordinator, the controls also on whether the field
// is open. Members of a view left out of a row keep their defaults.
TEST(KeyRowState, FollowsThePresenceAndTheOpenField) {
    // The coordinator comes last with a default, so only the row without one has to name it.
    struct Case {
        std::optional<KeyPresence> presence;
        bool editing;
        KeyRowView shown;
        bool coordinator = true;
    };
    const std::vector<Case> cases{
        {std::nullopt, true, {"Reading…"}},
        {std::nullopt, true, {"The settings cannot be read"}, false},
        {KeyPresence::missing, false, {"Not stored", false, true, true}},
        {KeyPresence::unreadable, false, {"The stored key file cannot be read", true, true, true, false, false, true}},
        {KeyPresence::file, false, {"Stored", false, false, false, false, true, true}},
        {KeyPresence::file, true, {"Stored", false, true, true, true}},
        {KeyPresence::environment, false, {"From the environment", false, false, false, false, true, false}},
        {KeyPresence::environment, true, {"From the environment", false, true, true, true}},
    };
    for (const Case& c : cases) {
        // Without a presence the open field makes no difference: the row only reads, or says that
        // the settings cannot be read when there is no coordinator.
        EXPECT_EQ(keyRowView(c.presence, c.coordinator, c.editing, std::nullopt), c.shown)
            << c.shown.caption << " editing " << c.editing;
    }
}

// Why the latest save failed takes the caption's place, as an error, with the controls of the presence.
TEST(KeyRowState, TheReasonOfAFailedSaveIsTheCaption) {
    const std::string why = "ElevenLabs rejected the API key; it was not stored";
    EXPECT_EQ(keyRowView(KeyPresence::missing, true, false, why), (KeyRowView{why, true, true, true}));
    EXPECT_EQ(keyRowView(KeyPresence::file, true, true, why), (KeyRowView{why, true, true, true, true}));
    // While the presence is unknown the row goes on reading, and the reason is not shown.
    EXPECT_EQ(keyRowView(std::nullopt, true, false, why), KeyRowView{"Reading…"});
}

// White space decides only whether there is a key at all; it is not cut off, and " sk-1\n" may be
// saved as it stands.
TEST(KeyRowState, OnlyTextBesidesWhiteSpaceIsSaveable) {
    EXPECT_FALSE(keySaveable(""));
    EXPECT_FALSE(keySaveable("  \t\n "));
    EXPECT_TRUE(keySaveable(" sk-1\n"));
}

// The section over the model with the fake coordinator, in a window of its own.
class KeysSectionTest : public test::ModelOverArchive {
protected:
    QWidget window;
    FocusBinding<ModelProvider>* focus = nullptr;
    KeysSection* section = nullptr;

    // The model is made here and the section later by show(), so a test can set presences and the
    // coordinator's answers in between.
    void SetUp() override { make(); }

    void show(int width = 760) {
        // The layout and the focus binding are children of the window, and the layout hands it the
        // section too. The binding has to exist before the section, which takes a reference to it.
        auto* layout = new QVBoxLayout(&window);
        focus = new FocusBinding<ModelProvider>(&window);
        section = new KeysSection(*model, *focus);
        layout->addWidget(section);
        window.resize(width, 400);
        window.show();
        window.activateWindow();
        // Widgets have the keyboard focus only in an active window, so the focus checks would fail
        // without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // The whole snapshot is replaced: a provider left out of the map has no presence afterwards.
    void presence(std::map<P, KeyPresence> keys) {
        Snapshot snapshot;
        snapshot.modelKeys = std::move(keys);
        model->snapshot.set(snapshot);
    }
    KeyRow& row(P provider) const { return section->row(provider); }
    KeyControls& controls(P provider) const { return row(provider).controls(); }
    // Sends real key events to the field, adding to the text that is there; row().typed() instead
    // hands a text to the row directly.
    void type(P provider, const QString& text) {
        QLineEdit& field = controls(provider).field();
        field.setFocus();
        QTest::keyClicks(&field, text);
    }
    // Only the model's values are set, as if a key job were under way; the coordinator is not
    // asked for anything, so no end follows by itself.
    void runsKeyJob(JobKind kind, P provider) {
        model->modelKeyJobProvider.set(provider);
        model->running.set(kind);
    }
    // The job counts as over when its provider is cleared. The assertion leaves only this helper,
    // so the test goes on after a timeout.
    void waitForJobEnd() {
        ASSERT_TRUE(executor.runUntil([&] { return !model->modelKeyJobProvider.get(); }));
    }
};

TEST_F(KeysSectionTest, RowsComeInTheProvidersOrderAndReadUntilTheSnapshot) {
    // Rows can show "Reading…" only without a snapshot, so it is taken away before the section is
    // built.
    model->snapshot.set(std::nullopt);
    show();
    std::vector<P> order;
    for (KeyRow* each : section->rows()) {
        order.push_back(each->provider());
        // Exactly the row at the front may call itself the first.
        EXPECT_EQ(each->first(), each == section->rows().front());
        EXPECT_EQ(each->shown().caption, "Reading…");
        EXPECT_TRUE(each->controls().field().isHidden());
        EXPECT_TRUE(each->controls().save().isHidden());
        EXPECT_TRUE(each->controls().change().isHidden());
        EXPECT_TRUE(each->controls().remove().isHidden());
    }
    EXPECT_EQ(order, (std::vector<P>{P::elevenlabs, P::anthropic, P::openai, P::openrouter}));
}

TEST_F(KeysSectionTest, AKeyIsHandedOnAsTypedAndBlanksCannotBeSaved) {
    presence({{P::anthropic, KeyPresence::missing}});
    show();
    type(P::anthropic, "   ");
    EXPECT_FALSE(controls(P::anthropic).save().button().isEnabled());
    // Return must obey the same rule as the disabled button: no key reaches the coordinator.
    QTest::keyClick(&controls(P::anthropic).field(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(seams.coordinator->keysGiven().empty());
    EXPECT_EQ(row(P::anthropic).keyText(), "   ") << "the text stays when nothing is saved";

    // The held save cannot end before release(), which gives the checks below a state in which the
    // job is surely unfinished.
    seams.coordinator->hold("saveModelKey");
    // The blanks are still in the field, so the key becomes three spaces and "sk-ant", and it is
    // handed on in just that form.
    QTest::keyClicks(&controls(P::anthropic).field(), "sk-ant");
    EXPECT_TRUE(controls(P::anthropic).save().button().isEnabled());
    QTest::keyClick(&controls(P::anthropic).field(), Qt::Key_Return);
    // Before the job has begun: the field is empty and has lost the focus.
    EXPECT_TRUE(controls(P::anthropic).field().text().isEmpty());
    EXPECT_FALSE(controls(P::anthropic).field().hasFocus());
    // The widget's focus and the shared binding are separate values, and both have to be given up.
    EXPECT_EQ(focus->focus.get(), std::nullopt);
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    ASSERT_TRUE(seams.coordinator->release("saveModelKey", JobReport::ending(JobKind::saveModelKey, JobOrigin::user)));
    waitForJobEnd();
    EXPECT_EQ(seams.coordinator->keysGiven(), std::vector<std::string>{"   sk-ant"});
}

TEST_F(KeysSectionTest, AKeyWithALineBreakAroundItIsSavedUntrimmed) {
    presence({{P::openai, KeyPresence::missing}});
    show();
    // Return in the field means save, so a text with line breaks cannot be typed key by key and is
    // given to the row directly.
    row(P::openai).typed("\n sk-openai \n");
    QTest::mouseClick(&controls(P::openai).save().button(), Qt::LeftButton);
    waitForJobEnd();
    EXPECT_EQ(seams.coordinator->keysGiven(), std::vector<std::string>{"\n sk-openai \n"});
}

TEST_F(KeysSectionTest, WhileOneKeyJobRunsOnlyItsRowShowsProgressAndTheOthersWait) {
    // Presences and the one open field are mixed, so that the waiting is checked for rows with
    // different controls.
    presence({{P::elevenlabs, KeyPresence::file},
              {P::anthropic, KeyPresence::missing},
              {P::openai, KeyPresence::file},
              {P::openrouter, KeyPresence::unreadable}});
    model->editingModelKeys.set({P::elevenlabs});
    show();
    runsKeyJob(JobKind::saveModelKey, P::openai);
    // One of the two controls has to stay visible in the busy row, or there would be no place for
    // its progress.
    EXPECT_FALSE(controls(P::openai).save().isHidden() && controls(P::openai).remove().isHidden());
    for (KeyRow* each : section->rows()) {
        KeyControls& shown = each->controls();
        // A spinner is allowed in this job's row alone, while the buttons for saving, removing and
        // changing are disabled in all rows.
        EXPECT_TRUE(shown.save().spinner().isHidden() || each->provider() == P::openai);
        EXPECT_TRUE(shown.remove().spinner().isHidden());
        EXPECT_FALSE(shown.save().button().isEnabled());
        EXPECT_FALSE(shown.remove().button().isEnabled());
        EXPECT_FALSE(shown.change().isEnabled());
    }
    // Closing a field needs no job, and neither does typing, so both go on working meanwhile.
    EXPECT_TRUE(controls(P::elevenlabs).cancel().isEnabled());
    type(P::anthropic, "sk");
    EXPECT_EQ(row(P::anthropic).keyText(), "sk");

    // The running job is swapped for a removal, so the progress has to move to the other row and
    // from Save to Remove.
    runsKeyJob(JobKind::removeModelKey, P::openrouter);
    EXPECT_FALSE(controls(P::openrouter).remove().spinner().isHidden());
    EXPECT_TRUE(controls(P::openrouter).save().spinner().isHidden());
    EXPECT_TRUE(controls(P::openai).remove().spinner().isHidden());

    // A save asked for while the job runs starts nothing and keeps the text.
    QTest::keyClick(&controls(P::anthropic).field(), Qt::Key_Return);
    EXPECT_EQ(row(P::anthropic).keyText(), "sk");
}

TEST_F(KeysSectionTest, AFailedChangeKeepsTheFieldOpenAndEmptyWithItsReason) {
    presence({{P::openai, KeyPresence::file}});
    // The status read after the job still has the key.
    seams.coordinator->snapshotAnswer.modelKeys[P::openai] = KeyPresence::file;
    // The fake's next jobs end with this problem, so the save below fails although the key itself
    // is fine.
    seams.coordinator->jobProblem = JobProblem(JobProblem::Kind::locked);
    show();
    QTest::mouseClick(&controls(P::openai).change(), Qt::LeftButton);
    // The focus comes from a call queued on the GUI thread.
    ASSERT_TRUE(test::runUntil([&] { return focus->focus.get() == P::openai; }));
    EXPECT_TRUE(controls(P::openai).field().hasFocus());
    type(P::openai, "sk-new");
    QTest::mouseClick(&controls(P::openai).save().button(), Qt::LeftButton);
    waitForJobEnd();
    EXPECT_FALSE(controls(P::openai).field().isHidden());
    EXPECT_TRUE(controls(P::openai).field().text().isEmpty());
    EXPECT_EQ(row(P::openai).shown().caption, "Another sync is already running");
    // A successful save would have closed the field; here the provider stays among those being
    // edited, so another key can be typed at once.
    EXPECT_TRUE(model->editingModelKeys.get().contains(P::openai));
}

// The row where the key was typed says why it was not stored, until its field changes.
TEST_F(KeysSectionTest, ARejectedKeyShowsWhyInItsRowUntilTheFieldChanges) {
    presence({{P::elevenlabs, KeyPresence::missing}, {P::openai, KeyPresence::missing}});
    // The status read after the job has to report the keys as still missing, as nothing was
    // stored.
    seams.coordinator->snapshotAnswer.modelKeys = {{P::elevenlabs, KeyPresence::missing},
                                                   {P::openai, KeyPresence::missing}};
    seams.coordinator->jobProblem = JobProblem::keyRejected(P::elevenlabs);
    show();
    const std::string why = "ElevenLabs rejected the API key; it was not stored";
    type(P::elevenlabs, "sk-wrong");
    QTest::keyClick(&controls(P::elevenlabs).field(), Qt::Key_Return);
    waitForJobEnd();
    // The caption may follow the job's end a little later, so it is waited for and not checked at
    // once.
    ASSERT_TRUE(executor.runUntil([&] { return row(P::elevenlabs).shown().caption == why; }));
    EXPECT_TRUE(row(P::elevenlabs).shown().captionIsError);
    EXPECT_TRUE(controls(P::elevenlabs).field().text().isEmpty());
    EXPECT_EQ(model->message.get(), why) << "the Overview says it too";
    EXPECT_EQ(row(P::openai).shown().caption, "Not stored") << "only in the row of the key";

    type(P::elevenlabs, "s");
    // One typed character is enough to drop the reason; the row must then equal the plain view of
    // a missing key, with no trace of the error.
    EXPECT_EQ(row(P::elevenlabs).shown(), keyRowView(KeyPresence::missing, true, false, std::nullopt));

    // A cancelled save leaves no reason behind.
    seams.coordinator->jobProblem = JobProblem(JobProblem::Kind::cancelled);
    // The "s" typed above is the key of this save, so the job does start before it ends as
    // cancelled.
    QTest::keyClick(&controls(P::elevenlabs).field(), Qt::Key_Return);
    waitForJobEnd();
    EXPECT_EQ(row(P::elevenlabs).shown().caption, "Not stored");
}

TEST_F(KeysSectionTest, CancelDiscardsTheTextAndASuccessfulSaveReleasesTheFocus) {
    // The two keys differ in where they come from: the one from the environment can be replaced
    // but not removed.
    presence({{P::elevenlabs, KeyPresence::environment}, {P::openai, KeyPresence::file}});
    show();
    EXPECT_TRUE(controls(P::elevenlabs).remove().isHidden()) << "a key from the environment cannot be removed";
    QTest::mouseClick(&controls(P::elevenlabs).change(), Qt::LeftButton);
    type(P::elevenlabs, "typed");
    QTest::mouseClick(&controls(P::elevenlabs).cancel(), Qt::LeftButton);
    EXPECT_TRUE(row(P::elevenlabs).keyText().empty());
    EXPECT_FALSE(controls(P::elevenlabs).change().isHidden());
    EXPECT_FALSE(model->editingModelKeys.get().contains(P::elevenlabs));
    // Opening the field again shows that Cancel really dropped the text and did not just hide it.
    QTest::mouseClick(&controls(P::elevenlabs).change(), Qt::LeftButton);
    EXPECT_TRUE(controls(P::elevenlabs).field().text().isEmpty());

    // The field closes once the save succeeds; a focus still in it goes too.
    model->editingModelKeys.set({P::openai});
    // Setting the binding has to move the widget's focus too, which the next line makes sure of
    // before the field is closed.
    focus->focus.set(P::openai);
    ASSERT_TRUE(controls(P::openai).field().hasFocus());
    // Clearing the set closes the field directly, without a job.
    model->editingModelKeys.set({});
    EXPECT_TRUE(controls(P::openai).field().isHidden());
    EXPECT_EQ(focus->focus.get(), std::nullopt);
    // Qt passes the focus on to the next widget when the one that has it is hidden, so it must be
    // released and not left to wander into another key field.
    EXPECT_FALSE(controls(P::elevenlabs).field().hasFocus()) << "the focus went on to another key field";
}

TEST_F(KeysSectionTest, TheKeyFieldIsNarrowerInANarrowPane) {
    presence({{P::anthropic, KeyPresence::missing}});
    show(900);
    // A row has two sets of controls, and controls() gives the one in use; the addresses are
    // compared because both exist at the same time.
    EXPECT_EQ(&row(P::anthropic).controls(), &row(P::anthropic).wide());
    EXPECT_EQ(controls(P::anthropic).field().width(), 190);
    window.resize(300, 400);
    // Lets the pending events run, so that the row can take up its new width.
    QTest::qWait(0);
    ASSERT_EQ(&row(P::anthropic).controls(), &row(P::anthropic).narrow());
    // The wide field has a fixed width of 190, while the narrow one may take what it is given
    // between 120 and 260.
    const int narrow = controls(P::anthropic).field().width();
    EXPECT_GE(narrow, 120);
    EXPECT_LE(narrow, 260);
    // What was typed in one arrangement is the other's too.
    row(P::anthropic).typed("sk");
    // The text is typed while the narrow set is in use and read from the wide one, so a resize in
    // the middle of typing loses nothing.
    EXPECT_EQ(row(P::anthropic).wide().field().text(), "sk");
}

}  // namespace
}  // namespace ruvel
