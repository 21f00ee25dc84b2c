/*
 * Checks the editing of one turn's text, first on the editor's own state and then through its Qt
 * widget. The first fixture opens a recording and keeps its turns; the second builds on it, opens
 * the editor on the first turn and shows the view in an active window. Tests set the text or send
 * keys, then read the editor's values and the edits that reached the coordinator. A save is
 * answered later, so each check of its outcome first runs the executor until a condition holds or
 * things settle.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "Detail/TurnEditor.h"
#include "Detail/TurnEditorView.h"
#include "Support/ModelOverArchive.h"
#include "Support/Pasting.h"

namespace ruvel {
namespace {

// The editor over the model with recording a1 open.
class TurnEditorTest : public test::ModelOverArchive {
protected:
    void SetUp() override {
        make();
        add("2025-03-14_0930", "a1");
        open("a1");
        ASSERT_TRUE(model->detail.get());
        turns = model->detail.get()->turns;
        // The tests index turns[0] and turns[1], so any other count ends the set-up here.
        ASSERT_EQ(turns.size(), 2u);
    }

    // A copy: it still holds a1's turns after a test opens another recording in the model.
    std::vector<Transcript::Turn> turns;
    TurnEditor editor;
};

TEST_F(TurnEditorTest, OpensOnTheTurnsTextAndCancelKeepsTheBaseTurns) {
    editor.open(turns[1]);
    EXPECT_EQ(editor.turn.get(), turns[1].id);
    EXPECT_EQ(editor.text.get(), turns[1].text);
    EXPECT_EQ(editor.baseTurns.get(), turns[1].baseTurns);
    editor.close();
    EXPECT_EQ(editor.turn.get(), std::nullopt);
    EXPECT_EQ(editor.text.get(), "");
    // Closing resets the turn and the text but leaves the base turns; an empty `turn` is what
    // marks the editor as closed.
    EXPECT_EQ(editor.baseTurns.get(), turns[1].baseTurns);
}

TEST_F(TurnEditorTest, SavesOnlyATextWithSomethingInItWhileNoJobRuns) {
    editor.open(turns[0]);
    struct Case {
        const char* text;
        bool busy;
        bool canSave;
    };
    // Blanks of each kind are refused, one letter among spaces is enough, and "Hello" fails only
    // because a job runs.
    for (const Case& c : {Case{"   ", false, false}, Case{"\t", false, false}, Case{"\n\n", false, false},
                          Case{" a ", false, true}, Case{"Hello", true, false}}) {
        SCOPED_TRACE(c.text);
        // One branch must be spelled as an optional, since a JobKind and nullopt share no common
        // type.
        model->running.set(c.busy ? std::optional(JobKind::sync) : std::nullopt);
        editor.text.set(c.text);
        EXPECT_EQ(editor.canSave(*model), c.canSave);
    }
}

TEST_F(TurnEditorTest, SendsTheTextAsTypedAndStaysOpenAfterAFailure) {
    editor.open(turns[0]);
    editor.text.set("  Hello there ");
    seams.coordinator->jobProblem = JobProblem(JobProblem::Kind::locked);
    editor.save(*model);
    // The message is the sign that the failure has come back; checked sooner, the editor would be
    // open merely because the save was pending.
    ASSERT_TRUE(executor.runUntil([&] { return model->message.get().has_value(); }));
    EXPECT_EQ(editor.turn.get(), turns[0].id);
    EXPECT_EQ(editor.text.get(), "  Hello there ");
    EXPECT_EQ(seams.coordinator->edits(),
              std::vector<RecordingChange>{RecordingChange::turnText(turns[0].baseTurns, "  Hello there ")});
}

TEST_F(TurnEditorTest, ALateSuccessClosesOnlyTheEditItWasStartedFrom) {
    // Holding the call keeps the first save unanswered while the editor is closed and opened on
    // another turn.
    seams.coordinator->hold("editRecording");
    editor.open(turns[0]);
    editor.text.set("First");
    editor.save(*model);
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    editor.close();
    editor.open(turns[1]);
    editor.text.set("Second, typed");
    ASSERT_TRUE(
        seams.coordinator->release("editRecording", JobReport::ending(JobKind::editRecording, JobOrigin::user)));
    // Lets the late success arrive; without this the checks below could pass before it had any
    // effect.
    settle();
    EXPECT_EQ(editor.turn.get(), turns[1].id);
    EXPECT_EQ(editor.text.get(), "Second, typed");

    // The counterpart: the edit that started this save is still open when the answer comes, so it
    // must close.
    seams.coordinator->hold("editRecording");
    editor.save(*model);
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    ASSERT_TRUE(
        seams.coordinator->release("editRecording", JobReport::ending(JobKind::editRecording, JobOrigin::user)));
    ASSERT_TRUE(executor.runUntil([&] { return !editor.turn.get(); })) << "its own success closes it";
}

TEST_F(TurnEditorTest, OpensOnTheCorrectionElseTheCleanedTextElseTheRawText) {
    addCorrected("2025-03-15_1000", "a2",
                 test::rawTranscript({{"speaker_0", "so um yes", 0}, {"speaker_1", "uh no", 4}}), {"So, yes.", "No."},
                 "So yes, indeed.");
    open("a2");
    ASSERT_EQ(model->detail.get()->turns.size(), 2u);
    const std::vector<Transcript::Turn> cleaned = model->detail.get()->turns;

    struct Case {
        // A reference, so the turns must outlive the loop: `cleaned` and the fixture's `turns`
        // both do.
        const Transcript::Turn& turn;
        const char* text;
    };
    // The first turn has all three texts and opens on the correction, the second has no correction
    // and gives "No.", and a1's turn falls back to its raw words.
    for (const Case& c :
         {Case{cleaned[0], "So yes, indeed."}, Case{cleaned[1], "No."}, Case{turns[0], "Hello there"}}) {
        SCOPED_TRACE(c.text);
        editor.open(c.turn);
        EXPECT_EQ(editor.text.get(), c.text);
    }
}

// The view over the editor open on the first turn, in a window of its own.
class TurnEditorViewTest : public TurnEditorTest {
protected:
    void SetUp() override {
        TurnEditorTest::SetUp();
        editor.open(turns[0]);
        view = std::make_unique<TurnEditorView>(editor, *model);
        view->resize(400, view->sizeHint().height());
        view->show();
        view->activateWindow();
        // Qt reports a focus widget only in an active window, and activation comes through the
        // window system, hence the wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    QPushButton& button(const char* name) { return *view->findChild<QPushButton*>(name); }
    // The parent is asked because isHidden tells a widget's own state: a label inside a hidden
    // line need not count as hidden.
    QWidget& busyLine() { return *view->findChild<QLabel*>("busy")->parentWidget(); }

    // Declared in the derived fixture, so it is destroyed before the editor and the model it was
    // built over.
    std::unique_ptr<TurnEditorView> view;
};

TEST_F(TurnEditorViewTest, TakesTheFocusAndTheTypingAndGrowsWithItsLines) {
    EXPECT_EQ(QApplication::focusWidget(), &view->textBox());
    EXPECT_EQ(view->textBox().toPlainText(), "Hello there");
    QWidget& field = *view->findChild<QWidget*>("field");
    EXPECT_EQ(field.height(), 66) << "one line takes the least height";
    // Moves the cursor to the end, so that the "!" lands after "there".
    QTest::keyClick(&view->textBox(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(&view->textBox(), "!");
    EXPECT_EQ(editor.text.get(), "Hello there!");
    // Return without Ctrl adds a line and must not save.
    for (int line = 0; line < 8; ++line) QTest::keyClick(&view->textBox(), Qt::Key_Return);
    EXPECT_GT(field.sizeHint().height(), 66) << "it asks for the lines' height";

    // The other direction: a text set on the editor must show in the box.
    editor.text.set("Set elsewhere");
    EXPECT_EQ(view->textBox().toPlainText(), "Set elsewhere");
}

TEST_F(TurnEditorViewTest, CtrlReturnSavesAndEscCancels) {
    QTest::keyClick(&view->textBox(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(executor.runUntil([&] { return !editor.turn.get(); })) << "its success closed it";
    EXPECT_EQ(seams.coordinator->edits(),
              std::vector<RecordingChange>{RecordingChange::turnText(turns[0].baseTurns, "Hello there")})
        << "an unchanged text is sent too";

    editor.open(turns[1]);
    QTest::keyClick(&view->textBox(), Qt::Key_Escape);
    EXPECT_EQ(editor.turn.get(), std::nullopt);
    EXPECT_EQ(editor.baseTurns.get(), turns[1].baseTurns);
    // Gives an edit wrongly sent by Esc time to arrive; the one counted below is the earlier save.
    settle();
    EXPECT_EQ(seams.coordinator->edits().size(), 1u);
}

TEST_F(TurnEditorViewTest, SaveAndItsKeyWaitForAJobAndForText) {
    EXPECT_TRUE(busyLine().isHidden());
    view->textBox().setPlainText(" \t\n ");
    EXPECT_FALSE(button("save").isEnabled());
    // The key reaches the text box, not the disabled button, so it needs its own refusal; the
    // empty list of edits below proves it for both presses.
    QTest::keyClick(&view->textBox(), Qt::Key_Return, Qt::ControlModifier);

    // With a text that could be saved, the running job is the only thing left to hold the save
    // back.
    view->textBox().setPlainText("Fine");
    model->running.set(JobKind::sync);
    EXPECT_FALSE(button("save").isEnabled());
    EXPECT_FALSE(busyLine().isHidden());
    EXPECT_EQ(view->findChild<QLabel*>("busy")->text().toStdString(),
              *model->busyExplanation(DetailText::Action::save));
    QTest::keyClick(&view->textBox(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(seams.coordinator->edits().empty());

    model->running.set(std::nullopt);
    EXPECT_TRUE(button("save").isEnabled());
    EXPECT_TRUE(busyLine().isHidden());
    EXPECT_EQ(editor.text.get(), "Fine") << "the text stays through the job";
}

// Nothing copied since the X server started: the open edit stays.
TEST_F(TurnEditorViewTest, PastesNothingFromAnEmptyClipboardAndCopiedTextWhole) {
    test::expectAlonePastesSafely("TurnEditorViewTest.DISABLED_PastesNothingFromAnEmptyClipboardAndCopiedTextWhole");
}

// GoogleTest skips a DISABLED_ test in an ordinary run; the test above names this one in full, so
// the two names must change together.
TEST_F(TurnEditorViewTest, DISABLED_PastesNothingFromAnEmptyClipboardAndCopiedTextWhole) {
    test::expectPastesSafely(view->textBox());
    EXPECT_EQ(editor.turn.get(), turns[0].id);
    EXPECT_EQ(editor.text.get(), view->textBox().toPlainText().toStdString());
}

}  // namespace
}  // namespace ruvel
