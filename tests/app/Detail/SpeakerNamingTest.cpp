/*
 * Tests naming a speaker at three levels: the states computed without widgets, the popover with
 * the name's field, and the chip that opens it. A save goes from the field through the model to
 * the coordinator behind it, so the tests run the executor until the call arrives and then look at
 * whether the popover closed. A speaker of one recording is saved as an edit of that recording,
 * which a running job blocks; one of the library is saved with the settings, which it does not.
 * Calls held at the coordinator let a test choose when and how a save ends.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>
#include <QWindow>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Detail/ChipFlow.h"
#include "Detail/ClampedText.h"
#include "Detail/SpeakerChip.h"
#include "Detail/SpeakerNamePopover.h"
#include "Detail/SpeakerNamingState.h"
#include "Jobs/JobReport.h"
#include "Status/DetailText.h"
#include "Support/ModelOverArchive.h"
#include "Support/RunUntil.h"
#include "Theme/Theme.h"

namespace ruvel {
namespace {

using Scope = LocalRecordingDetail::Scope;

// The scope picks the key: "speaker_0" for a speaker of the recording, "spk_lib" for one of the
// library. The label is the name if there is one; without it, it is "Speaker 1" or the library's
// key. The name itself stays empty then, which is how the code under test can tell an unnamed
// speaker from a named one.
LocalRecordingDetail::Speaker speaker(Scope scope, std::optional<std::string> name = {},
                                      std::optional<std::filesystem::path> sample = {}) {
    const bool numbered = scope == Scope::recording;
    return {
        numbered ? "speaker_0" : "spk_lib", name.value_or(numbered ? "Speaker 1" : "spk_lib"), name, scope, sample, 1};
}

TEST(SpeakerNamingState, TheChipShowsWhetherTheSpeakerIsNamedAndItsPopoverOpen) {
    // Unnamed and closed gives the muted text and the plain border; named and open gives the full
    // text and the accent.
    EXPECT_EQ(speakerChipState(speaker(Scope::recording), false),
              (SpeakerChipState{"Speaker 1", Tint::secondaryText, Tint::border}));
    EXPECT_EQ(speakerChipState(speaker(Scope::recording, "Ada"), true),
              (SpeakerChipState{"Ada", Tint::text, Tint::accent}));
}

TEST(SpeakerNamingState, AJobBlocksOnlyANameOfThisRecording) {
    const std::string busy = "A sync is running. You can save when it ends; your text is kept.";
    struct Case {
        Scope scope;
        std::optional<std::string> busy;
        bool canSave;
        std::optional<std::string> note;
    };
    // While a job runs, a name of this recording cannot be saved and the note is the busy sentence
    // itself. A library name can still be saved, but gets a note of its own instead.
    const Case cases[] = {
        {Scope::recording, std::nullopt, true, std::nullopt},
        {Scope::recording, busy, false, busy},
        {Scope::library, std::nullopt, true, std::nullopt},
        {Scope::library, busy, true, std::string(DetailText::libraryNameWhileBusy)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.scope));
        SCOPED_TRACE(c.busy.value_or("no job"));
        const SpeakerNameState state = speakerNameState(speaker(c.scope), c.busy, std::nullopt);
        EXPECT_EQ(state.canSave, c.canSave);
        EXPECT_EQ(state.note, c.note);
        EXPECT_EQ(state.scopeNote, DetailText::scope(c.scope));
    }
}

TEST(SpeakerNamingState, TheTitleAndTheSampleButton) {
    // The title uses the label, "Speaker 1", as there is no name yet. The button takes the last
    // part of the sample's path; without a sample there is no button text at all.
    const SpeakerNameState state =
        speakerNameState(speaker(Scope::recording, {}, "/archive/a/speaker-1.ogg"), std::nullopt, std::nullopt);
    EXPECT_EQ(state.title, "Name of Speaker 1");
    EXPECT_EQ(state.sampleButton, "Show speaker-1.ogg");
    EXPECT_EQ(speakerNameState(speaker(Scope::library), std::nullopt, std::nullopt).sampleButton, std::nullopt);
}

TEST(SpeakerNamingState, TheHelpNamesTheSpeakerWholeWhereItsLabelIsElided) {
    // The second argument tells whether the label is elided; the name is put on a line of its own
    // before the usual help only then.
    EXPECT_EQ(nameHelp("Ada", false), "Name this speaker");
    EXPECT_EQ(nameHelp("Ada Lovelace of the very long name", true),
              "Ada Lovelace of the very long name\nName this speaker");
}

// A name of ten thousand characters, which naming keeps as typed.
std::string longestName() {
    std::string name;
    while (name.size() < 10'000) name += "Maximiliane ";
    // The piece is 12 characters long, so the loop ends at 10,008. The cut back to 10,000 leaves
    // "Maxi" at the end, and so no trailing space that could get lost on the way through a
    // tooltip.
    name.resize(10'000);
    return name;
}

// The text of a tooltip as a person reads it.
QString read(const QString& tip) {
    // A tooltip may be rich text or plain; turning the rich one back into plain text lets the
    // tests compare the same words in both cases.
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

// The popover over the model with recording a1 open, its closes counted.
class SpeakerNamePopoverTest : public test::ModelOverArchive {
protected:
    void SetUp() override {
        make();
        add("2025-03-14_0930", "a1");
        open("a1");
    }

    // A second call replaces the popover, so references taken from the earlier one must not be
    // used afterwards. The callback given here just counts: the popover stays in place after a
    // close, and a test can still look at its widgets.
    SpeakerNamePopover& show(LocalRecordingDetail::Speaker named) {
        popover = std::make_unique<SpeakerNamePopover>(std::move(named), *model, [this] { ++closes; });
        popover->show();
        popover->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(popover.get()));
        // Typing has to work without a click first, so the name's field must have the keyboard as
        // soon as the window is active.
        EXPECT_EQ(QApplication::focusWidget(), popover->findChild<QLineEdit*>("name"));
        return *popover;
    }

    template <class W>
    W& child(const char* name) {
        W* found = popover->findChild<W*>(name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    // Clears the field first, since it is preset for a named speaker. Key events rather than
    // setText make the field react as it does to a person.
    void type(const QString& text) {
        auto& field = child<QLineEdit>("name");
        field.clear();
        QTest::keyClicks(&field, text);
    }

    // Lets the job or the naming run and every report come back.
    void settleBoth() {
        // Work on the executor can post events to Qt and those can start work there again, so both
        // are run in turn. The number of rounds is fixed because the test that uses it expects
        // nothing to happen, which leaves no condition to wait for.
        for (int turn = 0; turn < 20; ++turn) {
            settle();
            QApplication::processEvents();
        }
    }

    // A member of this class and not of its base, so it is destroyed before the model it was made
    // with.
    std::unique_ptr<SpeakerNamePopover> popover;
    int closes = 0;
};

TEST_F(SpeakerNamePopoverTest, ANumberedSpeakerIsNamedAsTypedByAnEditThatClosesOnlyOnSuccess) {
    show(speaker(Scope::recording));
    EXPECT_EQ(child<QLineEdit>("name").text(), "");
    // The spaces before, between and after are deliberate: the name has to reach the edit just as
    // typed.
    type("  Ada  Lovelace ");
    // The edit still reaches the coordinator and is counted there, but its job ends with this
    // problem.
    seams.coordinator->jobProblem = JobProblem(JobProblem::Kind::locked);
    QTest::mouseClick(&child<QPushButton>("save"), Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->edits().size() == 1; }));
    // The edit has arrived, but its result may not have come back; without this the check for no
    // close could pass too early.
    settle();
    EXPECT_EQ(closes, 0) << "a failed job leaves it open";
    EXPECT_EQ(child<QLineEdit>("name").text(), "  Ada  Lovelace ");

    seams.coordinator->jobProblem = std::nullopt;
    // Back into the field the click on Save took the focus from.
    QTest::mouseClick(&child<QLineEdit>("name"), Qt::LeftButton);
    QTest::keyClick(&child<QLineEdit>("name"), Qt::Key_Return);
    ASSERT_TRUE(executor.runUntil([&] { return closes > 0; }));
    settle();
    // Two equal edits: the click that failed and the Return that succeeded. If both the field and
    // the button acted on Return, there would be three.
    EXPECT_EQ(seams.coordinator->edits(),
              (std::vector<RecordingChange>(2, RecordingChange::speakerName("speaker_0", "  Ada  Lovelace "))))
        << "Return saves once";
    EXPECT_EQ(closes, 1);
}

TEST_F(SpeakerNamePopoverTest, ANumberedSpeakerWaitsForTheRunningJob) {
    // Set before the popover is made, so its first state has to take the job into account, not
    // just later changes.
    model->running.set(JobKind::sync);
    show(speaker(Scope::recording, "Ada"));
    EXPECT_EQ(child<QLineEdit>("name").text(), "Ada") << "preset with the name";
    EXPECT_FALSE(child<QPushButton>("save").isEnabled());
    auto& note = child<QLabel>("note");
    EXPECT_FALSE(note.isHidden());
    EXPECT_EQ(note.text().toStdString(), *model->busyExplanation(DetailText::Action::save));
    // A disabled button is not enough: Return in the field is a second way to save and has to be
    // blocked as well.
    QTest::keyClick(&child<QLineEdit>("name"), Qt::Key_Return);
    settle();
    EXPECT_TRUE(seams.coordinator->edits().empty());

    // The open popover follows the model: once the job is gone, Save and the note change without
    // the popover being made again.
    model->running.set(std::nullopt);
    EXPECT_TRUE(child<QPushButton>("save").isEnabled());
    EXPECT_TRUE(note.isHidden());
}

TEST_F(SpeakerNamePopoverTest, ALibraryNamingShowsItsFailureUntilASecondAttemptSucceeds) {
    show(speaker(Scope::library));
    auto& error = child<QLabel>("error");
    EXPECT_TRUE(error.isHidden());
    type("Grace");
    // Keeps the saving at the coordinator until the test releases it, with an exception for a
    // failure or an answer for a success.
    seams.coordinator->hold("saveSettings");
    QTest::mouseClick(&child<QPushButton>("save"), Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    ASSERT_TRUE(
        seams.coordinator->release("saveSettings", std::make_exception_ptr(SettingsChangeError::cannotWrite())));
    // The failure comes back through the executor and then has to reach the label. The inner wait
    // has a condition that never holds, so it just runs the executor for 20 ms each time the outer
    // one asks.
    ASSERT_TRUE(test::runUntil([&] {
        executor.runUntil([] { return false; }, std::chrono::milliseconds(20));
        return !error.isHidden();
    }));
    EXPECT_EQ(error.text(), "The settings could not be saved");
    EXPECT_EQ(error.palette().color(QPalette::WindowText), Theme::danger.of(error));
    EXPECT_EQ(closes, 0);

    QTest::mouseClick(&child<QPushButton>("save"), Qt::LeftButton);
    // The hold is still in force, so the second attempt waits as well, with no new call to hold.
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    ASSERT_TRUE(seams.coordinator->release("saveSettings", seams.coordinator->configAnswer));
    ASSERT_TRUE(executor.runUntil([&] { return closes == 1; }));
    EXPECT_TRUE(error.isHidden());
}

TEST_F(SpeakerNamePopoverTest, TheSampleIsShownInTheFileManager) {
    // Just the path counts; the test puts no file there. The button shows the file's name alone,
    // while the reveal gets the whole path.
    const std::filesystem::path sample = archive.folder("2025-03-14_0930") / "speaker-1.ogg";
    show(speaker(Scope::recording, {}, sample));
    auto& button = child<QAbstractButton>("sample");
    EXPECT_EQ(button.text(), "Show speaker-1.ogg");
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(seams.log->only({"reveal"}), std::vector<std::string>{"reveal(" + sample.string() + ")"});

    // Without a sample the button is not merely hidden: there is none to find.
    show(speaker(Scope::library));
    EXPECT_EQ(popover->findChild<QAbstractButton*>("sample"), nullptr);
}

// The chip opens the popover below it; what closes it clears the flag.
class SpeakerChipTest : public SpeakerNamePopoverTest {
protected:
    // Comes before open(), press() and typeAtOnce(), which all work on the chip made here.
    SpeakerChip& showChip(LocalRecordingDetail::Speaker named) {
        chip = std::make_unique<SpeakerChip>(std::move(named), *model);
        chip->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(chip.get()));
        return *chip;
    }

    // Clicks the chip and returns the popover inside the window that opened, or null if there is
    // none. The flag is checked right after the click, so opening must not wait for a later event.
    SpeakerNamePopover* open() {
        QTest::mouseClick(chip.get(), Qt::LeftButton);
        EXPECT_TRUE(chip->naming().shown.get());
        QWidget* window = chip->naming().window();
        return window ? window->findChild<SpeakerNamePopover*>() : nullptr;
    }

    // Keys as the window system hands them on: to the open popover's focus.
    void press(Qt::Key key) { QTest::keyClick(chip->naming().window()->windowHandle(), key); }
    // Goes to the window and not to the field, so the letters arrive only if the field really has
    // the focus. Keys sent to the field itself would hide a missing focus. The popover has to be
    // open.
    void typeAtOnce(const char* text) {
        for (const char* letter = text; *letter; ++letter)
            QTest::keyClick(chip->naming().window()->windowHandle(), *letter);
    }

    std::unique_ptr<SpeakerChip> chip;
};

TEST_F(SpeakerChipTest, TypingRightAfterTheClickNamesTheSpeakerAndReturnAndEscKeepTheirMeaning) {
    showChip(speaker(Scope::recording));
    chip->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(chip.get()));
    SpeakerNamePopover* shown = open();
    ASSERT_NE(shown, nullptr);
    auto* field = shown->findChild<QLineEdit*>("name");
    EXPECT_TRUE(field->hasFocus());
    typeAtOnce("Ada");
    EXPECT_EQ(field->text().toStdString(), "Ada");
    press(Qt::Key_Return);
    // Return closes the popover only after the edit has succeeded, so the flag has to be waited
    // for. Esc further down clears it within the key press.
    ASSERT_TRUE(executor.runUntil([&] { return !chip->naming().shown.get(); }));
    EXPECT_EQ(seams.coordinator->edits(),
              (std::vector<RecordingChange>{RecordingChange::speakerName("speaker_0", "Ada")}));

    shown = open();
    ASSERT_NE(shown, nullptr);
    typeAtOnce("Grace");
    // The chip was made with an unnamed speaker and is not told of the new name, so the field
    // starts empty again: "Grace", not "AdaGrace".
    EXPECT_EQ(shown->findChild<QLineEdit*>("name")->text().toStdString(), "Grace");
    press(Qt::Key_Escape);
    EXPECT_FALSE(chip->naming().shown.get());
    settle();
    EXPECT_EQ(seams.coordinator->edits().size(), 1u) << "Esc saves nothing";
}

// In the page's flow of chips, a chip with a long name is as wide as the
// flow and elides the name, which its help and its popover's title (cut
// short there) show whole.
TEST_F(SpeakerNamePopoverTest, ALongNameIsElidedWithinTheFlowAndShownWholeInTheHelpAndThePopover) {
    const std::string name = longestName();
    QWidget page;
    auto* flow = new ChipFlow(6, &page);
    flow->addWidget(new QLabel("Speakers"));
    auto* shortName = new SpeakerChip(speaker(Scope::recording, "Ada"), *model);
    flow->addWidget(shortName);
    auto* longName = new SpeakerChip(speaker(Scope::recording, name), *model);
    flow->addWidget(longName);
    // The height follows from the width of 400, since the chips wrap into rows; with a fixed
    // height the last row could lie outside the page.
    page.resize(400, page.heightForWidth(400));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    EXPECT_TRUE(page.rect().contains(longName->geometry())) << longName->geometry().width() << " wide";
    EXPECT_EQ(longName->width(), 400) << "a row of its own, as wide as the flow";
    EXPECT_EQ(read(longName->toolTip()).toStdString(), name + "\nName this speaker");
    EXPECT_EQ(read(shortName->toolTip()), "Name this speaker") << "a whole name needs no repeating";

    QTest::mouseClick(longName, Qt::LeftButton);
    QWidget* window = longName->naming().window();
    auto* shown = window ? window->findChild<SpeakerNamePopover*>() : nullptr;
    ASSERT_NE(shown, nullptr);
    // Ten thousand characters must not widen the popover; the title is cut short within it
    // instead.
    EXPECT_EQ(shown->width(), 300);
    auto* title = dynamic_cast<ClampedText*>(shown->findChild<QLabel*>("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(shown->rect().contains(title->geometry()));
    EXPECT_TRUE(title->isClamped());
    EXPECT_EQ(read(title->toolTip()).toStdString(), "Name of " + name);
    // The field holds the full name even where the title is cut, so saving from here would not
    // shorten it.
    EXPECT_EQ(shown->findChild<QLineEdit*>("name")->text().toStdString(), name);
    // Closes the popover while the page and its chips still exist; both go at the end of the test.
    longName->naming().shown.set(false);
}

TEST_F(SpeakerChipTest, EscClosesWithoutSaving) {
    showChip(speaker(Scope::recording));
    SpeakerNamePopover* shown = open();
    ASSERT_NE(shown, nullptr);
    QTest::keyClicks(shown->findChild<QLineEdit*>("name"), "Ada");
    QTest::keyClick(shown->findChild<QLineEdit*>("name"), Qt::Key_Escape);
    EXPECT_FALSE(chip->naming().shown.get());
    // An edit begun by mistake would reach the coordinator only later, so the test waits before it
    // checks that there is none.
    settle();
    EXPECT_TRUE(seams.coordinator->edits().empty());
}

TEST_F(SpeakerChipTest, ALateSuccessClosesOnlyThePopoverItStartedFrom) {
    showChip(speaker(Scope::recording));
    SpeakerNamePopover* first = open();
    ASSERT_NE(first, nullptr);
    // Keeps the first save under way, so that Cancel can close its popover and a second one can
    // open before the save ends.
    seams.coordinator->hold("editRecording");
    QTest::keyClicks(first->findChild<QLineEdit*>("name"), "Ada");
    QTest::mouseClick(first->findChild<QPushButton*>("save"), Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    // Cancel closes the popover but does not take back the save, which is still there to be
    // released below. After this the first popover is no longer used.
    QTest::mouseClick(first->findChild<QPushButton*>("cancel"), Qt::LeftButton);
    EXPECT_FALSE(chip->naming().shown.get());
    QApplication::processEvents();

    SpeakerNamePopover* second = open();
    ASSERT_NE(second, nullptr);
    QTest::keyClicks(second->findChild<QLineEdit*>("name"), "Grace");
    ASSERT_TRUE(
        seams.coordinator->release("editRecording", JobReport::ending(JobKind::editRecording, JobOrigin::user)));
    // The success has to come all the way back before a popover that stays open proves anything.
    settleBoth();
    EXPECT_TRUE(chip->naming().shown.get()) << "the popover opened since stays";
    // The text typed since is still there as well, so the late success neither closed the second
    // popover nor reset its field.
    EXPECT_EQ(second->findChild<QLineEdit*>("name")->text(), "Grace");
}

}  // namespace
}  // namespace ruvel
