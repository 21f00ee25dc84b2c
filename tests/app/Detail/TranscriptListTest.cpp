/*
 * Tests the transcript list from the rules of a single row up to a shown window. The first cases
 * check which speaker, tint, buttons and play time follow from a detail and a few inputs. The
 * others share a fixture whose list watches two objects, the active turn and the turn editor, and
 * they observe scrolling, painting, focus and the logged seek and play calls. Setup loads the
 * audio and reports it ready before a list is shown. Where a check depends on layout or painting,
 * the event loop must run between the change and the check.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <map>
#include <string>

#include "Detail/PlainButton.h"
#include "Detail/TranscriptList.h"
#include "Detail/TurnEditorView.h"
#include "Detail/TurnRowState.h"
#include "Support/ModelOverArchive.h"
#include "Support/Render.h"
#include "Support/RunUntil.h"
#include "Theme/Theme.h"

namespace ruvel {
namespace {

using Speaker = LocalRecordingDetail::Speaker;

// The base turns get the two values id and id + 1, so turn 0 has 0 and 1. The revert case expects
// them to be passed on unchanged.
Transcript::Turn turn(std::int64_t id, std::optional<std::string> speaker, std::string label, double start,
                      std::string text) {
    return {id, {id, id + 1}, std::move(speaker), std::move(label), start, std::move(text)};
}

// A detail of `count` turns, ten seconds each, by speaker_0 and speaker_1 in turn.
LocalRecordingDetail turns(LocalRecordingDetail detail, int count) {
    detail.turns.clear();
    // The id is also the index and a tenth of the start time, so a logged seek(30) points to turn
    // 3 and detail.turns[150] is turn 150.
    for (int i = 0; i < count; ++i) {
        const std::string id = "speaker_" + std::to_string(i % 2);
        detail.turns.push_back(turn(i, id, i % 2 ? "Ada" : "Speaker 1", i * 10.0,
                                    "Turn " + std::to_string(i) + " says something worth reading, more or less."));
    }
    // Only Ada has a name. The other speaker has just a label, so a list of two or more turns
    // shows both kinds.
    detail.speakers = {{"speaker_0", "Speaker 1", std::nullopt, LocalRecordingDetail::Scope::recording, {}, 1},
                       {"speaker_1", "Ada", "Ada", LocalRecordingDetail::Scope::recording, {}, 1}};
    return detail;
}

TEST(TurnRowState, SpeakersFirstOfAnIdAndTheirTints) {
    LocalRecordingDetail detail;
    // Two speakers share the id "s". The table must keep the first, and the cases compare
    // addresses, so the second would not pass for it.
    detail.speakers = {{"s", "First", "First", LocalRecordingDetail::Scope::library, {}, 1},
                       {"s", "Second", std::nullopt, LocalRecordingDetail::Scope::library, {}, 1},
                       {"speaker_0", "Speaker 1", std::nullopt, LocalRecordingDetail::Scope::recording, {}, 1}};
    // The table points into detail.speakers, so the detail must outlive it and its speakers must
    // not be replaced while the table is in use.
    const SpeakerTable table = speakerTable(detail);
    struct Case {
        std::optional<std::string> id;
        const Speaker* speaker;
        Tint tint;
    };
    for (const Case& c :
         {Case{"s", &detail.speakers[0], Tint::text}, Case{"speaker_0", &detail.speakers[2], Tint::secondaryText},
          Case{"nobody", nullptr, Tint::secondaryText}, Case{std::nullopt, nullptr, Tint::secondaryText}}) {
        SCOPED_TRACE(c.id.value_or("no id"));
        const Transcript::Turn t = turn(0, c.id, "L", 0, "x");
        EXPECT_EQ(speakerOf(table, t), c.speaker);
        const TurnRowState state = turnRowState(detail, t, speakerOf(table, t), {});
        EXPECT_EQ(state.labelTint, c.tint);
        // A row can be named only when its speaker is in the table; an unknown id and a missing id
        // are treated alike.
        EXPECT_EQ(state.nameable, c.speaker != nullptr);
    }
}

TEST(TurnRowState, TheEditAndRevertOfARow) {
    LocalRecordingDetail detail;
    // Both turns count as edited, but only turn 1 has its unedited text. The spaces around that
    // text must come back untrimmed.
    detail.editedTurns = {1, 2};
    detail.uneditedTexts = {{1, "  raw text "}};
    const Transcript::Turn edited = turn(1, std::nullopt, "L", 0, "fixed");
    const Transcript::Turn noOriginal = turn(2, std::nullopt, "L", 0, "fixed");
    struct Case {
        const char* name;
        const Transcript::Turn& turn;
        TurnRowInputs inputs;
        bool editButton;
        bool editEnabled;
        std::optional<std::string> revert;
        bool revertEnabled;
    };
    // After the first input come the open turn, whether a job runs and whether the pointer is over
    // the row. The edit button shows only on a hovered row while no turn is open, and any open
    // turn disables editing. A running job blocks only the revert. In the last row revertEnabled
    // stays true with nothing to revert to, because it reflects the job alone.
    const Case cases[] = {
        {"hovered", edited, {std::nullopt, std::nullopt, false, true}, true, true, "  raw text ", true},
        {"not hovered", edited, {std::nullopt, std::nullopt, false, false}, false, true, "  raw text ", true},
        {"another open", edited, {std::nullopt, 7, false, true}, false, false, "  raw text ", true},
        {"itself open", edited, {std::nullopt, 1, false, true}, false, false, "  raw text ", true},
        {"job running", edited, {std::nullopt, std::nullopt, true, true}, true, true, "  raw text ", false},
        {"no unedited text", noOriginal, {}, false, true, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TurnRowState state = turnRowState(detail, c.turn, nullptr, c.inputs);
        EXPECT_TRUE(state.edited);
        EXPECT_EQ(state.editButton, c.editButton);
        EXPECT_EQ(state.editEnabled, c.editEnabled);
        EXPECT_EQ(state.revert, c.revert);
        EXPECT_EQ(state.revertEnabled, c.revertEnabled);
    }
}

TEST(TurnRowState, ClicksAndFollowing) {
    const Transcript::Turn t = turn(3, std::nullopt, "L", 42, "x");
    // The second argument is the open turn and the third says whether there is audio. Only the
    // open turn itself refuses to play; any other starts at its own time, here 42.
    EXPECT_EQ(playsFrom(t, std::nullopt, true), 42.0);
    EXPECT_EQ(playsFrom(t, 5, true), 42.0) << "another turn is open";
    EXPECT_EQ(playsFrom(t, 3, true), std::nullopt);
    EXPECT_EQ(playsFrom(t, std::nullopt, false), std::nullopt);

    // Following needs all three at once: playback running, no turn open and an active turn. Each
    // refusal below takes away one of them.
    EXPECT_TRUE(follows(true, std::nullopt, 4));
    EXPECT_FALSE(follows(false, std::nullopt, 4));
    EXPECT_FALSE(follows(true, 2, 4));
    EXPECT_FALSE(follows(true, std::nullopt, std::nullopt));
}

// Counts the paint events of every widget under a parent.
class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    // Returning false passes the event on, so the watched widget still paints as usual while it is
    // counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// The list over the model with recording a1 open (it has audio) and its turns replaced.
class TranscriptListTest : public test::ModelOverArchive {
protected:
    // The loading order matters: the ready status names the engine's last request, so load() must
    // have made that request first.
    void SetUp() override {
        make();
        add("2025-03-14_0930", "a1");
        open("a1");
        ASSERT_TRUE(model->detail.get());
        // The page loads the recording's audio.
        player().load({*model->detail.get()->audio}, 0, false);
        seams.mediaEngine->events.status(seams.mediaEngine->lastRequest, MediaEngine::Status::ready);
    }

    // The list goes on reacting to active and editor after it is shown, so tests drive it by
    // changing those. Events are processed before returning, so the rows are laid out when the
    // caller asks for them.
    TranscriptList& show(LocalRecordingDetail detail, int height = 400) {
        list = std::make_unique<TranscriptList>(std::move(detail), active, editor, *model);
        list->resize(500, height);
        // The pointer stays where an earlier case moved it: a row shown under it would start hovered.
        QCursor::setPos(list->geometry().bottomRight() + QPoint(100, 100));
        list->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list.get()));
        QApplication::processEvents();
        return *list;
    }

    // Works only for a turn that has a row at the moment. Turns far from the viewport have none,
    // so scroll to them first.
    TurnRow& row(std::int64_t id) {
        TurnRow* found = list->rowOf(id);
        EXPECT_NE(found, nullptr) << id;
        return *found;
    }

    Player& player() { return model->services().player(); }
    int scroll() const { return list->verticalScrollBar()->value(); }
    // Keeps just the seek and play entries, in the order they were logged, so other calls do not
    // disturb the comparison.
    std::vector<std::string> playing() const { return seams.log->only({"seek", "play"}); }

    // The centre of the row in the viewport, and the viewport's.
    int offCentre(std::int64_t id) {
        // The result is signed: a row centre at 198 in a viewport 400 high gives -2, slightly
        // above the middle. Tests compare the absolute value with 2 to allow for rounding.
        TurnRow& r = row(id);
        return r.mapTo(list->viewport(), r.rect().center()).y() - list->viewport()->height() / 2;
    }

    Published<std::optional<std::int64_t>> active;
    TurnEditor editor;
    // Declared after active and editor, so it is destroyed before the objects it watches.
    std::unique_ptr<TranscriptList> list;
};

TEST_F(TranscriptListTest, MakesRowsOnlyNearTheViewportAndCentresATurn) {
    // With 2000 turns and a bound of 60 rows, a list that made a row for each turn would fail at
    // once. The same bound after the jump to 1900 shows that rows do not pile up while scrolling.
    show(turns(*model->detail.get(), 2000));
    EXPECT_LT(list->madeRows(), 60u);
    list->scrollToTurn(1900, Scrolling::atOnce);
    QApplication::processEvents();
    EXPECT_LE(std::abs(offCentre(1900)), 2);
    EXPECT_EQ(row(1900).turn().id, 1900);
    EXPECT_LT(list->madeRows(), 60u);
}

// Rows keep what their text measured, and a recycled row takes the turn's
// own: every third turn here is many lines long.
TEST_F(TranscriptListTest, ARowIsAsTallAsItsOwnTextWhenUsedAgainOrGivenANewOne) {
    LocalRecordingDetail detail = turns(*model->detail.get(), 400);
    // The piece has 44 characters, so the loop stops after 14 of them, at 616.
    std::string longText;
    while (longText.size() < 600) longText += "a longer turn that wraps over several lines ";
    for (Transcript::Turn& t : detail.turns) {
        if (t.id % 3 == 0) t.text = longText;
    }
    show(detail);
    std::map<std::int64_t, int> heights;
    // Turns 0 and 3 are long while 1 and 2 are short, so the saved heights cover both kinds.
    for (std::int64_t id = 0; id < 4; ++id) heights[id] = row(id).height();
    // Without a clear difference between long and short rows, a recycled row that kept a wrong
    // height could go unnoticed.
    ASSERT_GT(heights[0], heights[1] + 20);
    // Going far away and back makes the rows serve other turns in between; the heights must then
    // match those measured first.
    list->scrollToTurn(300, Scrolling::atOnce);
    QApplication::processEvents();
    list->scrollToTurn(0, Scrolling::atOnce);
    QApplication::processEvents();
    for (const auto& [id, height] : heights) EXPECT_EQ(row(id).height(), height) << id;

    // Turn 1 was short and its row is already made, so the new detail must cause it to be measured
    // again.
    detail.turns[1].text = longText;
    list->setDetail(detail);
    QApplication::processEvents();
    EXPECT_GT(row(1).height(), heights[1] + 20);
}

// A reload (a speaker named, another turn corrected) moves no row the
// person sees, however far the rows measured on the way differ from what
// their texts' lengths made of them.
TEST_F(TranscriptListTest, AReloadLeavesTheRowsInViewWhereTheyAre) {
    LocalRecordingDetail detail = turns(*model->detail.get(), 200);
    for (Transcript::Turn& t : detail.turns) {
        // Only 24 characters but five lines, so a height estimated from the length comes out much
        // too small.
        if (t.id % 2 == 0) t.text = "Short.\nLines\nof\nits\nown.";
    }
    show(detail);
    // Stops at each fifth turn up to 115, so that many rows on the way get measured while others
    // keep an estimate.
    for (std::int64_t id = 0; id < 120; id += 5) {
        list->scrollToTurn(id, Scrolling::atOnce);
        QApplication::processEvents();
    }
    // Finds the first visible row that reaches the top of the viewport and how far its top lies
    // from there. With the scroll at 1000, a row from 980 to 1040 gives -20. Comparing both the id
    // and the offset catches a shift of a single pixel.
    const auto topRow = [&] {
        for (std::int64_t id = 0; id < 200; ++id) {
            const TurnRow* r = list->rowOf(id);
            if (r && r->isVisible() && r->geometry().bottom() >= scroll()) return std::pair{id, r->y() - scroll()};
        }
        return std::pair<std::int64_t, int>{-1, 0};
    };
    const auto before = topRow();
    // Makes sure the view is far down the list; near the top there would be few rows above to move
    // it.
    ASSERT_GT(before.first, 100);
    detail.speakers[1].name = detail.speakers[1].label = "Alena";
    // This turn lies below the view and becomes shorter, while the new name belongs to the odd
    // turns, some of them above and in view.
    detail.turns[150].text = "Corrected far below.";
    list->setDetail(detail);
    QApplication::processEvents();
    EXPECT_EQ(topRow(), before);
}

TEST_F(TranscriptListTest, FollowsThePlayHeadOnlyWhilePlayingWithNoTurnOpen) {
    // Set before the list exists, so the list finds a value at its start and must not scroll to
    // it.
    active.set(30);
    show(turns(*model->detail.get(), 200));
    EXPECT_EQ(scroll(), 0) << "the first value moves nothing";

    active.set(60);
    QApplication::processEvents();
    EXPECT_EQ(scroll(), 0) << "paused";

    // From here playback runs, so the steps below are held back first by the open turn and then by
    // the missing active turn. Each uses a new value, so that there is a change to react to.
    player().isPlaying.set(true);
    editor.open(model->detail.get()->turns[0]);
    active.set(70);
    EXPECT_EQ(scroll(), 0) << "a turn is open";
    editor.close();
    active.set(std::nullopt);
    EXPECT_EQ(scroll(), 0) << "no turn";

    active.set(80);
    // A running animation is a child of the scroll bar and is gone once it has ended. Finding one
    // proves that the move is animated, and waiting for it to vanish gives the final position.
    ASSERT_FALSE(list->verticalScrollBar()->findChildren<QPropertyAnimation*>().isEmpty()) << "animated";
    ASSERT_TRUE(
        test::runUntil([&] { return list->verticalScrollBar()->findChildren<QPropertyAnimation*>().isEmpty(); }));
    EXPECT_LE(std::abs(offCentre(80)), 2);
}

TEST_F(TranscriptListTest, ExactlyTheActiveRowIsFilledAndOnlyItAndTheOldOneAreDrawnAgain) {
    show(turns(*model->detail.get(), 40));
    active.set(2);
    // Lets the painting caused by the new active row finish before the counters are installed,
    // otherwise it would be counted.
    QApplication::processEvents();
    for (std::int64_t id = 0; id < 6; ++id) EXPECT_EQ(row(id).state().active, id == 2) << id;
    EXPECT_FALSE(row(2).findChild<QWidget*>("playing")->isHidden());
    EXPECT_TRUE(row(3).findChild<QWidget*>("playing")->isHidden());

    PaintCounter all;
    std::map<std::int64_t, PaintCounter> perRow;
    // An event filter sees only the object it is installed on, so the viewport and each row get
    // their own counter. Pointers into the map stay valid as it grows.
    list->viewport()->installEventFilter(&all);
    for (std::int64_t id = 0; id < 6; ++id) row(id).installEventFilter(&perRow[id]);
    // The time runs from 20 to 24.95, which stays inside turn 2 (20 to 30), so no other row has a
    // reason to change.
    for (int tick = 0; tick < 100; ++tick) player().time.set(20 + tick * 0.05);
    QApplication::processEvents();
    EXPECT_EQ(all.count, 0) << "the time repaints nothing";
    for (auto& [id, counter] : perRow) EXPECT_EQ(counter.count, 0) << id;

    active.set(4);
    QApplication::processEvents();
    // Both the row that loses the fill and the one that gains it must paint, and the four others
    // must not.
    for (auto& [id, counter] : perRow) EXPECT_EQ(counter.count > 0, id == 2 || id == 4) << id;
}

TEST_F(TranscriptListTest, SpeakerLabelsOfKnownAndUnknownSpeakers) {
    LocalRecordingDetail detail = turns(*model->detail.get(), 3);
    // This id is missing from detail.speakers, so the row shows the plain label in place of the
    // button.
    detail.turns[2].speakerID = "stranger";
    detail.turns[2].label = "stranger";
    show(detail);
    EXPECT_FALSE(row(0).findChild<QWidget*>("speaker")->isHidden());
    EXPECT_EQ(row(0).findChild<QWidget*>("speaker")->toolTip(), "Name this speaker");
    EXPECT_TRUE(row(2).findChild<QWidget*>("speaker")->isHidden());
    EXPECT_FALSE(row(2).findChild<QWidget*>("label")->isHidden());

    // A click on the speaker opens the naming popover and must not play; the log compared below
    // would otherwise also hold a seek(0).
    QTest::mouseClick(static_cast<QAbstractButton*>(row(0).findChild<QWidget*>("speaker")), Qt::LeftButton);
    EXPECT_TRUE(row(0).naming()->shown.get());
    // The label's geometry is relative to the header that holds it, so the header's position is
    // added to get a point in the row.
    QTest::mouseClick(&row(2), Qt::LeftButton, {},
                      row(2).findChild<QWidget*>("label")->geometry().center() +
                          row(2).findChild<QWidget*>("label")->parentWidget()->pos());
    EXPECT_EQ(playing(), (std::vector<std::string>{"seek(20)", "play"})) << "the plain label is the row";
}

// A speaker named with a shorter name: the label is as wide as the name and
// "edited" follows it at the header's spacing, in a render made straight
// after the change, before the event loop has run the header's layout.
TEST_F(TranscriptListTest, ARenamedSpeakersLabelIsAsWideAsTheNewName) {
    LocalRecordingDetail detail = turns(*model->detail.get(), 3);
    detail.editedTurns = {0};
    show(detail);
    detail.speakers[0].name = "Alena";
    detail.speakers[0].label = "Alena";
    // Each turn carries its own copy of the label, so naming a speaker has to change the turns as
    // well as the speaker.
    for (Transcript::Turn& t : detail.turns) {
        if (t.speakerID == "speaker_0") t.label = "Alena";
    }
    list->setDetail(detail);
    const QImage image = test::render(*list, Theme::background.in(ColorScheme::light));
    EXPECT_TRUE(test::saveRender(image, "transcript-renamed-speaker.png"));

    auto* speaker = static_cast<QAbstractButton*>(row(0).findChild<QWidget*>("speaker"));
    const QWidget* edited = row(0).findChild<QWidget*>("edited");
    ASSERT_EQ(speaker->text(), "Alena");
    EXPECT_EQ(speaker->width(), textWidth(speaker->font(), "Alena"));
    // QRect::right() is the last pixel inside, hence the 1, and 10 is the header's spacing. A
    // label at 50 that is 40 wide ends at 89, so "edited" starts at 100.
    EXPECT_EQ(edited->x(), speaker->geometry().right() + 1 + 10);
}

// A speaker named with ten thousand characters, known or not, stands
// elided in the header of its turns, which keeps its time and marks in
// view, and the name's help shows it whole.
TEST_F(TranscriptListTest, ALongSpeakerNameIsElidedInItsTurnsAndShownWholeInTheHelp) {
    // The 12 characters are repeated 834 times to 10,008 and then cut to exactly 10,000.
    std::string name;
    while (name.size() < 10'000) name += "Maximiliane ";
    name.resize(10'000);
    LocalRecordingDetail detail = turns(*model->detail.get(), 3);
    detail.speakers[1].name = detail.speakers[1].label = name;
    detail.turns[1].label = name;
    // Turn 1 keeps its known speaker and turn 2 gets an unknown one, so both the button and the
    // plain label must cope with the long name.
    detail.turns[2].speakerID = "stranger";
    detail.turns[2].label = name;
    detail.editedTurns = {1, 2};
    show(detail);
    // A tooltip may be set as plain or rich text. Rich text is turned back to plain, so the
    // comparison holds for either form.
    const auto read = [](const QString& tip) {
        return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
    };
    for (std::int64_t id : {1, 2}) {
        SCOPED_TRACE(id);
        QWidget* header = row(id).findChild<QWidget*>("time")->parentWidget();
        auto* speaker = row(id).findChild<QWidget*>(id == 1 ? "speaker" : "label");
        ASSERT_TRUE(speaker && speaker->isVisible());
        EXPECT_LE(speaker->geometry().right(), header->width() - 1) << speaker->width() << " wide";
        // The size hint asks for room for the whole name, so a narrower widget is showing a
        // shortened one.
        EXPECT_LT(speaker->width(), speaker->sizeHint().width()) << "elided";
        for (const char* part : {"time", "edited"}) {
            const QWidget* shown = row(id).findChild<QWidget*>(part);
            EXPECT_TRUE(header->rect().contains(shown->geometry())) << part;
        }
        const std::string help = read(speaker->toolTip()).toStdString();
        // For a known speaker the invitation to name it follows the name on a second line; an
        // unknown one cannot be named and has the name alone.
        EXPECT_EQ(help, id == 1 ? name + "\nName this speaker" : name);
    }
    EXPECT_EQ(read(row(0).findChild<QWidget*>("speaker")->toolTip()), "Name this speaker");
}

TEST_F(TranscriptListTest, WhileATurnIsOpenOnlyOtherRowsPlayAndNoneOffersEdit) {
    show(turns(*model->detail.get(), 5));
    QTest::mouseMove(&row(1));
    QApplication::processEvents();
    EXPECT_TRUE(row(1).editButton().isVisible()) << "hovered";
    // The edit button is shown only under the pointer, so the mouse has to move there before the
    // click.
    QTest::mouseClick(static_cast<QAbstractButton*>(&row(1).editButton()), Qt::LeftButton);
    ASSERT_EQ(editor.turn.get(), 1);
    ASSERT_NE(row(1).editorView(), nullptr);
    EXPECT_TRUE(row(1).text().isHidden());
    EXPECT_GT(row(1).height(), row(0).height()) << "the editor is measured";

    QTest::mouseMove(&row(3));
    QApplication::processEvents();
    EXPECT_FALSE(row(3).editButton().isVisible());
    // The first action is Edit. It stays in the menu while another turn is open, but disabled.
    EXPECT_FALSE(row(3).contextMenu()->actions().at(0)->isEnabled());

    // Three pixels from the right edge and the top, so that the click lands on the row itself and
    // not in its editor.
    QTest::mouseClick(&row(1), Qt::LeftButton, {}, QPoint(row(1).width() - 3, 3));
    EXPECT_TRUE(playing().empty()) << "the open row";
    // Clicking the text counts as clicking its row: turn 3 starts at 30.
    QTest::mouseClick(&row(3).text(), Qt::LeftButton);
    EXPECT_EQ(playing(), (std::vector<std::string>{"seek(30)", "play"}));

    editor.close();
    EXPECT_EQ(row(1).editorView(), nullptr);
    EXPECT_FALSE(row(1).text().isHidden());
}

TEST_F(TranscriptListTest, TabReachesARowAndReturnPlaysFromItsStartAsAClickDoes) {
    show(turns(*model->detail.get(), 5));
    // Key presses follow the focus widget, which exists only in an active window.
    list->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
    // The speaker button is the last stop in row 0, so one Tab must reach row 1 itself.
    row(0).findChild<QWidget*>("speaker")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &row(1)) << "the next row after the first one's speaker";
    QTest::keyClick(&row(1), Qt::Key_Return);
    EXPECT_EQ(playing(), (std::vector<std::string>{"seek(10)", "play"}));
}

// A closed editor keeps its turn in view only until the list moves for
// another reason: Tab through the rows under it brings each into view.
TEST_F(TranscriptListTest, AfterAnEditorClosesTabStillBringsTheFocusedRowIntoView) {
    const LocalRecordingDetail detail = turns(*model->detail.get(), 40);
    show(detail, 200);
    list->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
    // Opening and closing an editor first leaves the list in the state where it might still hold
    // that turn in view.
    editor.open(detail.turns[0]);
    QApplication::processEvents();
    editor.close();
    QApplication::processEvents();
    row(0).setFocus();
    // A viewport 200 high is soon passed, so within sixteen presses the list has to scroll. The
    // check runs after each press, because a single lost row would be hidden by a later one.
    for (int press = 0; press < 16; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
        const QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // Focus may be on a row or on a widget inside it, so the position is mapped to the
        // viewport before the two are compared.
        const QRect place(focused->mapTo(list->viewport(), QPoint()), focused->size());
        EXPECT_TRUE(list->viewport()->rect().contains(place))
            << press << ": " << focused->objectName().toStdString() << " at " << place.y();
    }
    EXPECT_GT(scroll(), 0) << "the list moved down with the focus";
}

TEST_F(TranscriptListTest, RevertWaitsForAJobAndStaysOnTheOpenTurn) {
    LocalRecordingDetail detail = turns(*model->detail.get(), 3);
    detail.editedTurns = {0, 1};
    detail.uneditedTexts = {{0, " raw "}};
    show(detail);
    // Lists the menu entries in order and marks the disabled ones, so one comparison covers
    // presence, order and state.
    const auto titles = [](QMenu& menu) {
        std::vector<std::string> out;
        for (QAction* action : menu.actions())
            out.push_back(action->text().toStdString() + (action->isEnabled() ? "" : " (off)"));
        return out;
    };
    // Turn 1 is edited but has no unedited text, so Revert is left out of its menu rather than
    // disabled.
    EXPECT_EQ(titles(*row(1).contextMenu()), std::vector<std::string>{"Edit"}) << "no unedited text";
    EXPECT_FALSE(row(0).findChild<QWidget*>("edited")->isHidden());

    model->running.set(JobKind::sync);
    EXPECT_EQ(titles(*row(0).contextMenu()), (std::vector<std::string>{"Edit", "Revert (off)"}));
    model->running.set(std::nullopt);

    editor.open(detail.turns[0]);
    // The menu is requested again after the state changes. With its own turn open the row refuses
    // Edit but still offers Revert.
    auto menu = row(0).contextMenu();
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Edit (off)", "Revert"}));
    menu->actions().at(1)->trigger();
    // The edit reaches the coordinator through the executor, so the test drives that until it
    // arrives. The text must be " raw " with its spaces kept.
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->edits().size() == 1; }));
    EXPECT_EQ(seams.coordinator->edits().front(), RecordingChange::turnText(detail.turns[0].baseTurns, " raw "));
    // The editor is checked only after the revert has had time to finish, since closing it then
    // would be just as wrong.
    settle();
    EXPECT_EQ(editor.turn.get(), 0) << "the editor stays open";
}

TEST_F(TranscriptListTest, WithoutAudioAClickPlaysNothing) {
    LocalRecordingDetail detail = turns(*model->detail.get(), 3);
    // The player still has the audio loaded in setup, so it is the detail's missing audio that
    // must stop the click.
    detail.audio = std::nullopt;
    show(detail);
    QTest::mouseClick(&row(1).text(), Qt::LeftButton);
    EXPECT_TRUE(playing().empty());
}

TEST_F(TranscriptListTest, ARecycledRowStartsUnhoveredWithItsPopoverClosed) {
    show(turns(*model->detail.get(), 500));
    // Keeps the widget itself and not the turn, to see what remains of its state once it serves
    // another turn.
    TurnRow* first = &row(0);
    QTest::mouseMove(first);
    QTest::mouseClick(static_cast<QAbstractButton*>(first->findChild<QWidget*>("speaker")), Qt::LeftButton);
    ASSERT_TRUE(first->naming()->shown.get());
    list->scrollToTurn(400, Scrolling::atOnce);
    QApplication::processEvents();
    // These two assertions prove that the widget was recycled; without them the checks below could
    // pass on an untouched row.
    ASSERT_EQ(list->rowOf(0), nullptr);
    ASSERT_NE(first->turn().id, 0) << "the row was used again";
    EXPECT_FALSE(first->naming()->shown.get());
    EXPECT_FALSE(first->state().editButton);
}

}  // namespace
}  // namespace ruvel
