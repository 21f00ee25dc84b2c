#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Detail/TurnEditor.h"
#include "Support/ModelOverArchive.h"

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
        ASSERT_EQ(turns.size(), 2u);
    }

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
    EXPECT_EQ(editor.baseTurns.get(), turns[1].baseTurns);
}

TEST_F(TurnEditorTest, SavesOnlyATextWithSomethingInItWhileNoJobRuns) {
    editor.open(turns[0]);
    struct Case {
        const char* text;
        bool busy;
        bool canSave;
    };
    for (const Case& c : {Case{"   ", false, false}, Case{"\t", false, false}, Case{"\n\n", false, false},
                          Case{" a ", false, true}, Case{"Hello", true, false}}) {
        SCOPED_TRACE(c.text);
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
    ASSERT_TRUE(executor.runUntil([&] { return model->message.get().has_value(); }));
    EXPECT_EQ(editor.turn.get(), turns[0].id);
    EXPECT_EQ(editor.text.get(), "  Hello there ");
    EXPECT_EQ(seams.coordinator->edits(),
              std::vector<RecordingChange>{RecordingChange::turnText(turns[0].baseTurns, "  Hello there ")});
}

TEST_F(TurnEditorTest, ALateSuccessClosesOnlyTheEditItWasStartedFrom) {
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
    settle();
    EXPECT_EQ(editor.turn.get(), turns[1].id);
    EXPECT_EQ(editor.text.get(), "Second, typed");

    seams.coordinator->hold("editRecording");
    editor.save(*model);
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    ASSERT_TRUE(
        seams.coordinator->release("editRecording", JobReport::ending(JobKind::editRecording, JobOrigin::user)));
    ASSERT_TRUE(executor.runUntil([&] { return !editor.turn.get(); })) << "its own success closes it";
}

}  // namespace
}  // namespace ruvel
