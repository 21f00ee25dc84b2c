/*
 * Checks the requests, the texts and the open alerts that confirm transcribing recordings again
 * and moving them to the Trash. The plain tests call the functions behind them with rows and ids
 * made up here. The fixture's tests set an alert's published request, wait for the message box
 * that opens over the owner's window, and answer it by mouse or keyboard. They then look at the
 * request, which has to be empty again, and at the call log, which tells whether the model was
 * asked to act.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include "Detail/RecordingConfirmations.h"
#include "Status/DeleteConfirmation.h"
#include "Support/ModelOverArchive.h"
#include "Support/RunUntil.h"

namespace ruvel {
namespace {

// Sets no more than ordering and the summary need. The ordering test gives the rows of one request
// different durations, so the summary shows the order they ended up in.
RecordingRow row(std::string id, std::int64_t start, std::uint64_t durationMs) {
    RecordingRow made;
    made.id = std::move(id);
    made.startAt = Timestamp(start, 0);
    made.durationMs = durationMs;
    return made;
}

// Stands in for the summary's real wording: the durations joined by one space in the order given,
// so {1, 21} becomes "1 21" and an empty list the empty text.
std::string durationsText(const std::vector<std::uint64_t>& durations) {
    std::string text;
    for (std::uint64_t ms : durations) text += (text.empty() ? "" : " ") + std::to_string(ms);
    return text;
}

TEST(RetranscribeRequestOf, ListsTheOldestFirstAndKeepsEqualStartsInOrder) {
    // The rows come newest first, so the order has to come from their starts. Both ties start at
    // 200 and must stay as given, 21 before 22; a sort that is not stable could swap them.
    const RetranscribeRequest request = RetranscribeRequest::of(
        {row("new", 300, 3), row("tie1", 200, 21), row("tie2", 200, 22), row("old", 100, 1)}, durationsText);
    EXPECT_EQ(request.ids, (std::vector<std::string>{"old", "tie1", "tie2", "new"}));
    // The durations in the same order as the ids.
    EXPECT_EQ(request.summary, "1 21 22 3");
    // Within one second, the nanoseconds decide.
    RecordingRow later = row("later", 100, 1);
    // Passed in first: comparing whole seconds would make it a tie with "earlier" and leave it in
    // front.
    later.startAt = Timestamp(100, 5);
    EXPECT_EQ(RetranscribeRequest::of({later, row("earlier", 100, 1)}, durationsText).ids,
              (std::vector<std::string>{"earlier", "later"}));
}

TEST(ConfirmationTexts, TitlesAndMessagesFollowTheCount) {
    // An empty request still gives a title, with the plural; of the counts tried here, 1 alone
    // takes the singular.
    const AlertContent none = retranscribeAlert(RetranscribeRequest::of({}, durationsText), [] {});
    EXPECT_EQ(none.title, "Transcribe 0 recordings again?");
    // Built by hand, past RetranscribeRequest::of, so the summary is free text. The message opens
    // with it as a sentence and adds the full stop.
    const AlertContent one = retranscribeAlert({{"a"}, "1 recording, 0.5 hours"}, [] {});
    EXPECT_EQ(one.title, "Transcribe 1 recording again?");
    EXPECT_TRUE(one.message.starts_with("1 recording, 0.5 hours. The current transcripts are overwritten"));

    const AlertContent single = deleteAlert({{"a"}}, [] {});
    EXPECT_EQ(single.title, "Move 1 recording to the Trash?");
    EXPECT_EQ(single.message, DeleteConfirmation::message(1));
    EXPECT_TRUE(single.message.starts_with("Its folder"));
    const AlertContent two = deleteAlert({{"a", "b"}}, [] {});
    EXPECT_EQ(two.title, "Move 2 recordings to the Trash?");
    EXPECT_TRUE(two.message.starts_with("Their folders"));

    // The order of the buttons is part of the contract: confirming first, Cancel second. The role
    // of the first differs, since deleting is marked destructive and transcribing again is not.
    for (const auto& [content, confirm, role] : {std::tuple{one, "Transcribe again", QMessageBox::AcceptRole},
                                                 std::tuple{two, "Move to Trash", QMessageBox::DestructiveRole}}) {
        ASSERT_EQ(content.buttons.size(), 2u);
        EXPECT_EQ(content.buttons[0].title, confirm);
        EXPECT_EQ(content.buttons[0].role, role);
        EXPECT_EQ(content.buttons[1].title, "Cancel");
        EXPECT_EQ(content.buttons[1].role, QMessageBox::RejectRole);
    }
}

class ConfirmationAlerts : public test::ModelOverArchive {
protected:
    QWidget owner;

    void SetUp() override {
        make();
        owner.resize(600, 400);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    }

    // The open alert: a window-modal child of the owner's window.
    QMessageBox* box() {
        // A box already answered may still be a child of the window, so being found is not enough;
        // null means that no alert is open.
        const QList<QMessageBox*> boxes = owner.window()->findChildren<QMessageBox*>();
        for (QMessageBox* found : boxes) {
            if (found->isVisible()) return found;
        }
        return nullptr;
    }

    // Needs an open alert, as it uses box() unchecked. Wait for box() first, then ask for a button
    // by its exact text.
    QAbstractButton* button(const QString& text) {
        for (QAbstractButton* found : box()->buttons()) {
            if (found->text() == text) return found;
        }
        return nullptr;
    }
};

TEST_F(ConfirmationAlerts, TheOpenAlertShowsTheRequest) {
    Alert<DeleteRequest>& deleting = deleteConfirmation(owner, *model);
    deleting.request.set(DeleteRequest{{"a", "b"}});
    ASSERT_TRUE(test::runUntil([&] { return box() != nullptr; }));
    EXPECT_EQ(box()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box()->text(), "Move 2 recordings to the Trash?");
    EXPECT_TRUE(box()->informativeText().startsWith("Their folders"));
    ASSERT_NE(button("Move to Trash"), nullptr);
    EXPECT_EQ(box()->buttonRole(button("Move to Trash")), QMessageBox::DestructiveRole);
    EXPECT_EQ(box()->buttonRole(button("Cancel")), QMessageBox::RejectRole);
}

TEST_F(ConfirmationAlerts, EveryWayOutButConfirmingCallsNothing) {
    Alert<DeleteRequest>& deleting = deleteConfirmation(owner, *model);
    // Each way looks up the box and its buttons when it is called, because no alert is open yet
    // while this list is built.
    const std::vector<std::pair<const char*, std::function<void()>>> ways{
        {"Cancel", [&] { QTest::mouseClick(button("Cancel"), Qt::LeftButton); }},
        {"Escape", [&] { QTest::keyClick(box(), Qt::Key_Escape); }},
        // "Move to Trash" is never the default: Return chooses Cancel.
        {"Return", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }},
        {"Return on Move to Trash",
         [&] {
             button("Move to Trash")->setFocus();
             QTest::keyClick(button("Move to Trash"), Qt::Key_Return);
         }},
        {"closed", [&] { box()->close(); }},
    };
    for (const auto& [name, close] : ways) {
        deleting.request.set(DeleteRequest{{"a"}});
        ASSERT_TRUE(test::runUntil([&] { return box() != nullptr; })) << name;
        // Visible is not yet active: the plain Return goes to the application's focus widget,
        // which is in the box only once the box is the active window.
        ASSERT_TRUE(test::runUntil([&] { return QApplication::activeWindow() == box(); })) << name;
        close();
        ASSERT_TRUE(test::runUntil([&] { return box() == nullptr; })) << name;
        EXPECT_EQ(deleting.request.get(), std::nullopt) << name;
    }
    // Gives a call still under way the time to reach the log; without it a count of 0 could just
    // be early.
    settle();
    EXPECT_EQ(seams.log->count("deleteRecordings"), 0u);
}

TEST_F(ConfirmationAlerts, ConfirmingCallsTheModelOnceWithTheIDs) {
    Alert<RetranscribeRequest>& confirming = retranscribeConfirmation(owner, *model);
    use([](Settings& settings) { settings.transcription.enabled = true; });
    confirming.request.set(RetranscribeRequest{{"old", "new"}, "2 recordings"});
    ASSERT_TRUE(test::runUntil([&] { return box() != nullptr; }));
    EXPECT_EQ(box()->text(), "Transcribe 2 recordings again?");
    QTest::mouseClick(button("Transcribe again"), Qt::LeftButton);
    // Empty as soon as the click returns, whereas the model's call runs on the executor and has to
    // be waited for.
    EXPECT_EQ(confirming.request.get(), std::nullopt);
    ASSERT_TRUE(executor.runUntil([&] { return seams.log->count("retranscribe") == 1; }));
    // One call has arrived; settling lets a second one show up too, so the exact list below proves
    // that there was just one.
    settle();
    EXPECT_EQ(seams.log->only({"retranscribe"}), (std::vector<std::string>{"retranscribe(old, new; origin: user)"}));

    Alert<DeleteRequest>& deleting = deleteConfirmation(owner, *model);
    deleting.request.set(DeleteRequest{{"x"}});
    ASSERT_TRUE(test::runUntil([&] { return box() != nullptr; }));
    QTest::mouseClick(button("Move to Trash"), Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return seams.log->count("deleteRecordings") == 1; }));
    settle();
    EXPECT_EQ(seams.log->only({"deleteRecordings"}), (std::vector<std::string>{"deleteRecordings(x)"}));
}

}  // namespace
}  // namespace ruvel
