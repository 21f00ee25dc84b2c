#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>

#include "Detail/RecordingDetailView.h"
#include "ListedRecordings.h"
#include "Panel/Spinner.h"
#include "Support/CutWidgets.h"
#include "Support/Render.h"
#include "Support/RunUntil.h"
#include "Support/WrappedLines.h"
#include "Theme/DesignButton.h"
#include "Theme/Theme.h"
#include "Theme/ThemeLabel.h"
#include "Window/DiagnosticsPane.h"
#include "Window/MainWindow.h"
#include "Window/RecordingsPane.h"
#include "Window/RecordingsTableModel.h"
#include "Window/Sidebar.h"

namespace ruvel {
namespace {

// Looks a widget up by object name at any depth below the root. The name is printed when nothing
// of that type is found.
template <class T>
T& find(QWidget& root, const char* name) {
    T* found = root.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

using test::listedRow;

class RecordingsPaneTest : public test::ListedRecordings {
protected:
    void SetUp() override {
        // The rows are newest first, and their durations of 90, 30 and 60 seconds run in another
        // order, so a sort by duration visibly moves rows.
        makeListing({listedRow("c", 300, 90'000), listedRow("b", 200, 30'000), listedRow("a", 100, 60'000)});
    }

    // Shows the pane and lets its loads end.
    void show(RecordingsPane& pane) {
        pane.resize(1040, 640);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        // The wait ends once the model has rows, so the listing must hold at least one before this
        // is called.
        ASSERT_TRUE(executor.runUntil([&] { return !model->recordings.get().empty(); }));
        settle();
    }

    // The calls of the appear and disappear handlers since `from`: the loads
    // and the pauses, not those of the player's stops (a pause, then a clear).
    std::vector<std::string> handlerCalls(std::size_t from = 0) const {
        const std::vector<std::string> logged =
            seams.log->only({"snapshot", "loadList", "loadDetail", "pause", "clear"});
        std::vector<std::string> calls;
        for (std::size_t at = 0; at < logged.size(); ++at) {
            if (logged[at] == "clear") continue;
            // The pause and clear of a player stop are neighbours here because the other logged
            // calls were filtered out above. The log "pause, clear, snapshot" thus gives just
            // "snapshot", while a pause followed by anything else is kept.
            if (logged[at] == "pause" && at + 1 < logged.size() && logged[at + 1] == "clear") continue;
            calls.push_back(logged[at]);
        }
        // An earlier count can exceed the present one: a pause counted while it was last drops out
        // once its clear is logged. Without the limit, the start of the range would lie past its
        // end.
        return {calls.begin() + std::ptrdiff_t(std::min(from, calls.size())), calls.end()};
    }
    // Taken before an action and handed to handlerCalls afterwards, so that it returns what the
    // action caused.
    std::size_t handlerCount() const { return handlerCalls().size(); }

    static std::vector<std::string> tableIDs(RecordingsPane& pane) {
        // Reads the rows as the table shows them, after sorting, and not in the order the model
        // lists them.
        auto& rows = static_cast<RecordingsTableModel&>(*pane.table().model());
        std::vector<std::string> found;
        for (int at = 0; at < rows.rowCount(); ++at) found.push_back(rows.row(at).id);
        return found;
    }

    // Positions are rows of the table as sorted at the moment. The earlier selection is replaced,
    // and an empty list just clears it.
    static void selectRows(RecordingsPane& pane, const std::vector<int>& positions) {
        QTableView& table = pane.table();
        table.clearSelection();
        for (int at : positions) {
            table.selectionModel()->select(table.model()->index(at, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // A point in the coordinates of the table's viewport, which is where the mouse events and the
    // menu request of these tests are aimed.
    static QPoint cell(RecordingsPane& pane, int position) {
        return pane.table().visualRect(pane.table().model()->index(position, 1)).center();
    }

    // Transcription on with its key, and about 58.9 hours of ElevenLabs balance left.
    void useBalance() {
        use([](Settings& settings) { settings.transcription.enabled = true; });
        // The answer is put in place before the refresh, so that the refresh finds this balance.
        seams.coordinator->snapshotAnswer.balance =
            BalanceInfo{58.9, Timestamp(), std::nullopt, std::nullopt, {}, {}, false};
        complete(model->refresh());
    }

    // The main window on the Recordings pane after its loads.
    std::unique_ptr<MainWindow> window() {
        // The pane is chosen before the window exists, so the window opens on it and its loads
        // start when it is shown.
        model->pane.set(MainPane::recordings);
        auto made = std::make_unique<MainWindow>(*model);
        made->resize(MainWindow::minimumSize);
        made->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(made.get()));
        EXPECT_TRUE(executor.runUntil([&] { return !model->recordings.get().empty(); }));
        settle();
        return made;
    }

    // The window `width` wide, its layouts settled.
    static void resize(MainWindow& window, int width) {
        window.resize(width, 640);
        // The window system may apply a new size later, so the width is awaited before the layouts
        // are settled.
        EXPECT_TRUE(test::runUntil([&] { return window.width() == width; })) << width;
        settleWindow(window);
    }

    // A label's new height at its new width asks for another pass of the layouts.
    static void settleWindow(MainWindow& window) {
        // One pass is not enough: the first gives a label its width, its changed height then moves
        // the widgets around it, and a further pass lets that come to rest.
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::processEvents();
            test::settleLayouts(window);
        }
    }

    // Needs the window to be on the Recordings pane, since the result of the cast is used at once.
    static RecordingsPane& pane(MainWindow& window) { return *dynamic_cast<RecordingsPane*>(window.pane()); }
};

// Each number of the summary with its word, as one wrapped line must hold
// it: "3 recordings", "about 58.9 hours", no-break spaces read as spaces.
QStringList figuresOf(QString summary) {
    summary.replace(QChar(0x00A0), ' ');
    QStringList figures;
    // A figure is digits with commas or points, one space and a lower-case word, with a leading
    // "about" taken along. In "(balance: about 58.9 hours)" the match is "about 58.9 hours",
    // without the bracket.
    QRegularExpressionMatchIterator found = QRegularExpression("(about )?[0-9][0-9,.]* [a-z]+").globalMatch(summary);
    while (found.hasNext()) figures.push_back(found.next().captured());
    return figures;
}

TEST_F(RecordingsPaneTest, ReturnOpensOnlyASingleSelectedRow) {
    RecordingsPane pane(*model);
    show(pane);
    pane.table().setFocus();
    selectRows(pane, {0, 1});
    QTest::keyClick(&pane.table(), Qt::Key_Return);
    // With two rows selected there is no single row to open, so the key must leave the model as it
    // was.
    EXPECT_EQ(model->openRecordingID.get(), std::nullopt);
    selectRows(pane, {1});
    QTest::keyClick(&pane.table(), Qt::Key_Return);
    EXPECT_EQ(model->openRecordingID.get(), "b");
}

// The cost of the selection: a sentence, wrapped whole beside the footer's
// buttons, or over them in a pane as narrow as the smallest window gives it;
// neither it nor a button is ever cut.
TEST_F(RecordingsPaneTest, TheSummaryWrapsWholeBesideOrOverTheButtons) {
    RecordingsPane pane(*model);
    show(pane);
    auto* summary = qobject_cast<QLabel*>(pane.findChild<QWidget*>("summary"));
    ASSERT_NE(summary, nullptr) << "the summary is no label of its own";
    pane.table().selectAll();
    // The expected text comes from the model for the same identifiers, so the check is that the
    // label holds the whole sentence, whatever its wording.
    const QString whole = QString::fromStdString(model->retranscribeSummary(tableIDs(pane)));
    ASSERT_TRUE(executor.runUntil([&] { return summary->text() == whole; }));
    EXPECT_TRUE(summary->wordWrap());
    const QWidget& open = find<QWidget>(pane, "open");
    const int narrow = MainWindow::minimumSize.width() - Sidebar::fixedWidth - 1;
    for (const int width : {1040, 700, narrow}) {
        SCOPED_TRACE(width);
        pane.resize(width, MainWindow::minimumSize.height());
        // Waits for the layouts to come to rest. If they never do, the check below names the
        // widgets that are still cut.
        test::runUntil([&] { return test::cutWidgets(pane).empty(); });
        EXPECT_EQ(test::cutWidgets(pane), std::vector<std::string>{});
        // Compares two truths: the summary must end above the buttons at the narrow width, and
        // must not do so at the two wider ones. A layout that always stacked them would fail at
        // 1040.
        EXPECT_EQ(summary->mapTo(&pane, QPoint()).y() + summary->height() <= open.mapTo(&pane, QPoint()).y(),
                  width == narrow);
        for (const char* name : {"open", "delete", "unqueue", "retranscribe"}) {
            const QWidget& button = find<QWidget>(pane, name);
            // A button narrower than its size hint has no room for its whole text.
            EXPECT_GE(button.width(), button.sizeHint().width()) << name << " is cut";
        }
    }
}

// The header's button keeps its whole text at every width the window takes,
// with the spinner and a four-digit count beside it.
TEST_F(RecordingsPaneTest, TheHeaderFitsAtEveryWidthOfTheWindow) {
    std::vector<RecordingRow> many;
    // 1234 rows make the count four digits long, the widest header text this test puts beside the
    // button.
    for (int at = 0; at < 1234; ++at) many.push_back(listedRow("r" + std::to_string(at), at));
    list(many);
    const auto shown = window();
    complete(model->loadRecordings(false));
    // Set by hand after the load has ended, so that the spinner keeps taking its room during the
    // whole sweep.
    model->recordingsLoading.set(true);
    RecordingsPane& recordings = pane(*shown);
    ASSERT_EQ(find<ThemeLabel>(recordings, "count").text(), "1234 transcribed recordings");
    // The button sits in a container of its own inside the header, hence two steps up.
    QWidget& header = *find<QWidget>(recordings, "selectUnidentified").parentWidget()->parentWidget();
    for (int width = MainWindow::minimumSize.width(); width <= 1600; width += 10) {
        SCOPED_TRACE(width);
        resize(*shown, width);
        EXPECT_EQ(test::elidedButtons(header), std::vector<std::string>{});
        EXPECT_EQ(test::cutWidgets(header), std::vector<std::string>{});
        // One bad width is enough to report. Going on could repeat the same failure at each of the
        // following steps of 10.
        if (HasFailure()) break;
    }
}

// A click meant for a footer button lands on it: selecting and deselecting
// rows moves none of them, however the summary and the note line change.
TEST_F(RecordingsPaneTest, TheFooterButtonsStayWhenTheSelectionChanges) {
    // The balance lengthens the summary, which makes the difference between an empty and a full
    // selection larger.
    useBalance();
    const auto shown = window();
    RecordingsPane& recordings = pane(*shown);
    // The places are measured in the window's coordinates, so a shift of the whole footer is
    // noticed as well as one inside it.
    const auto places = [&] {
        settleWindow(*shown);
        std::vector<QRect> found;
        for (const char* name : {"open", "delete", "unqueue", "retranscribe"}) {
            const QWidget& button = find<QWidget>(recordings, name);
            found.push_back(QRect(button.mapTo(shown.get(), QPoint()), button.size()));
        }
        return found;
    };
    for (int width = MainWindow::minimumSize.width(); width <= 1600; width += 20) {
        SCOPED_TRACE(width);
        resize(*shown, width);
        selectRows(recordings, {});
        // The places without a selection are the measure for this width. Other widths may place
        // the buttons differently.
        const std::vector<QRect> unselected = places();
        // The empty selection in the middle checks that going back to none also moves nothing, not
        // just the step away from it.
        for (const std::vector<int>& rows : std::vector<std::vector<int>>{{0}, {0, 1, 2}, {}, {1, 2}}) {
            selectRows(recordings, rows);
            EXPECT_EQ(places(), unselected) << rows.size() << " selected";
        }
        if (HasFailure()) break;
    }
}

// The summary keeps each figure with its word in the window's widths that
// broke "(balance: about 58.9 / hours)", and in any other.
TEST_F(RecordingsPaneTest, TheSummaryKeepsEachFigureWithItsWord) {
    useBalance();
    const auto shown = window();
    RecordingsPane& recordings = pane(*shown);
    recordings.table().selectAll();
    auto& summary = find<ThemeLabel>(recordings, "summary");
    const QStringList figures = figuresOf(summary.text());
    // Fixes what the summary contains before its lines are judged. With fewer figures found, the
    // loop below would pass while checking less.
    ASSERT_EQ(figures.size(), 4) << summary.text().toStdString();
    ASSERT_EQ(figures.back(), "about 58.9 hours");
    for (const int width : {880, MainWindow::minimumSize.width()}) {
        SCOPED_TRACE(width);
        resize(*shown, width);
        // Breaks the text with the label's own font and present inner width, which gives the lines
        // as they are at this window width.
        QStringList lines = test::wrappedLines(summary.text(), summary.font(), summary.contentsRect().width());
        for (QString& line : lines) line.replace(QChar(0x00A0), ' ');
        for (const QString& figure : figures) {
            // A figure broken over two lines is contained in neither of them, so one line holding
            // it whole is the proof. No-break spaces were replaced above because the figures were
            // taken with plain ones.
            EXPECT_TRUE(
                std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(figure); }))
                << figure.toStdString() << " in " << lines.join(" | ").toStdString();
        }
        // Also keeps a picture of the window at this width, to be looked at by eye.
        EXPECT_TRUE(test::saveRender(test::render(*shown, Theme::background.in(ColorScheme::light)),
                                     "recordings-window-" + std::to_string(width) + ".png"));
    }
    // Goes beyond the two widths above by checking where the text may break at all.
    test::expectBreaksOnlyBetweenFigures(summary.text(), summary.font(), figures);
}

TEST_F(RecordingsPaneTest, ADoubleClickOpensTheRow) {
    RecordingsPane pane(*model);
    show(pane);
    // The first click of the pair, then the second, which Qt reports as the double click.
    QTest::mouseClick(pane.table().viewport(), Qt::LeftButton, {}, cell(pane, 2));
    // Position 2 is the oldest row, a.
    QTest::mouseDClick(pane.table().viewport(), Qt::LeftButton, {}, cell(pane, 2));
    EXPECT_EQ(model->openRecordingID.get(), "a");
}

TEST_F(RecordingsPaneTest, TheHeaderCountsTheRowsAndSpinsWhileLoading) {
    RecordingsPane pane(*model);
    show(pane);
    auto& count = find<ThemeLabel>(pane, "count");
    EXPECT_EQ(count.text(), "3 transcribed recordings");
    list({listedRow("c", 300)});
    complete(model->loadRecordings(false));
    EXPECT_EQ(count.text(), "1 transcribed recording");
    EXPECT_FALSE(find<Spinner>(pane, "loading").isVisibleTo(&pane));
    // The flag is set directly, so the spinner is checked without a load having to be caught
    // halfway.
    model->recordingsLoading.set(true);
    EXPECT_TRUE(find<Spinner>(pane, "loading").isVisibleTo(&pane));
    list({});
    complete(model->loadRecordings(true));
    // Loading has to be off first: an empty list that is still loading gives no overlay text.
    model->recordingsLoading.set(false);
    EXPECT_FALSE(count.isVisibleTo(&pane));
    EXPECT_EQ(find<ThemeLabel>(pane, "overlay").text(), "No transcribed recordings");
}

TEST_F(RecordingsPaneTest, OnlyRecordedAndDurationSort) {
    RecordingsPane pane(*model);
    show(pane);
    QHeaderView& header = *pane.table().horizontalHeader();
    // Clicks 20 pixels into the section rather than at its edge, where a press would take hold of
    // the resize handle. The position is asked of the header, so earlier columns can have any
    // width.
    const auto click = [&](int section) {
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                          QPoint(header.sectionViewportPosition(section) + 20, header.height() / 2));
    };
    EXPECT_EQ(tableIDs(pane), (std::vector<std::string>{"c", "b", "a"}));
    for (int section :
         {int(RecordingsTableModel::title), int(RecordingsTableModel::speakers), int(RecordingsTableModel::state)}) {
        // Besides the order, the arrow must stay on the recorded column. A header left to itself
        // moves it to whatever section is clicked.
        click(section);
        EXPECT_EQ(pane.sortOrder(), initialSortOrder) << section;
        EXPECT_EQ(header.sortIndicatorSection(), int(RecordingsTableModel::recorded)) << section;
    }
    click(RecordingsTableModel::duration);
    // Ascending by duration: 30 seconds for b, 60 for a and 90 for c. The second click turns this
    // round.
    EXPECT_EQ(tableIDs(pane), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(header.sortIndicatorSection(), int(RecordingsTableModel::duration));
    EXPECT_EQ(header.sortIndicatorOrder(), Qt::AscendingOrder);
    click(RecordingsTableModel::duration);
    EXPECT_EQ(tableIDs(pane), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(header.sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(RecordingsPaneTest, AppearingReadsTheStatusTheListAndThePageInOrder) {
    // The recording is opened before the pane exists, so the pane appears with a page and has all
    // three things to read.
    model->openRecording("b");
    settle();
    // Opening the recording logs calls of its own. They are counted first and left out of the
    // comparison.
    const std::size_t before = handlerCount();
    RecordingsPane pane(*model);
    // Shown directly, since the list's arrival is not the point here: the wait is for the three
    // calls of the appear handler.
    pane.show();
    ASSERT_TRUE(executor.runUntil([&] { return handlerCount() >= before + 3; }));
    settle();
    EXPECT_EQ(handlerCalls(before), (std::vector<std::string>{"snapshot", "loadList", "loadDetail(b)"}));
    EXPECT_TRUE(model->recordingsVisible);
}

TEST_F(RecordingsPaneTest, LeavingPausesThePlayer) {
    RecordingsPane pane(*model);
    show(pane);
    const std::size_t before = handlerCount();
    pane.hide();
    // Hiding gives a lone pause and no load. A pause that was part of a stop would have been
    // filtered out together with its clear.
    EXPECT_EQ(handlerCalls(before), (std::vector<std::string>{"pause"}));
    EXPECT_FALSE(model->recordingsVisible);
}

TEST_F(RecordingsPaneTest, OpeningShowsThePageAndBackShowsTheListAgain) {
    RecordingsPane pane(*model);
    show(pane);
    selectRows(pane, {1});
    std::size_t before = handlerCount();
    QTest::mouseClick(&find<DesignButton>(pane, "open"), Qt::LeftButton);
    ASSERT_NE(pane.page(), nullptr);
    EXPECT_TRUE(pane.page()->isVisible());
    EXPECT_EQ(dynamic_cast<RecordingDetailView&>(*pane.page()).id(), "b");
    // Two reads of the page are expected, one by the model when the recording is opened and one by
    // the page when it appears. Waiting for both keeps the second from landing in the later count.
    ASSERT_TRUE(executor.runUntil([&] { return seams.log->count("loadDetail") >= 2; }));
    settle();
    // The list goes (the player pauses) and the page comes (the three loads);
    // the model's own read of the page runs beside them.
    const std::vector<std::string> calls = handlerCalls(before);
    ASSERT_FALSE(calls.empty());
    // The pause must come before the loads. The position of the two detail reads is left open
    // because they run side by side, so they are counted rather than placed.
    EXPECT_EQ(calls.front(), "pause");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "loadDetail(b)"), 2);
    std::vector<std::string> loads;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(loads),
                 [](const std::string& call) { return call == "snapshot" || call == "loadList"; });
    EXPECT_EQ(loads, (std::vector<std::string>{"snapshot", "loadList"}));

    before = handlerCount();
    QTest::mouseClick(&find<QAbstractButton>(*pane.page(), "back"), Qt::LeftButton);
    EXPECT_EQ(pane.page(), nullptr);
    EXPECT_TRUE(pane.table().isVisible());
    // The third read of the list: the first came when the pane was shown, the second when the page
    // appeared, and this one when the list came back.
    ASSERT_TRUE(executor.runUntil([&] { return seams.log->count("loadList") >= 3; }));
    settle();
    EXPECT_EQ(handlerCalls(before), (std::vector<std::string>{"pause", "snapshot", "loadList"}));
    // The selection stayed with the pane.
    EXPECT_EQ(pane.selection(), (std::set<std::string>{"b"}));
    // The table has to show the selection too, not just the pane remember it.
    EXPECT_EQ(pane.table().selectionModel()->selectedRows().size(), 1);
}

TEST_F(RecordingsPaneTest, AReloadKeepsTheSelectedRowsThatRemain) {
    RecordingsPane pane(*model);
    show(pane);
    selectRows(pane, {0, 1, 2});
    ASSERT_EQ(pane.selection().size(), 3u);
    // The reload drops b and brings a new row at the end. The selection must lose the first
    // without gaining the second.
    list({listedRow("c", 300, 90'000), listedRow("a", 100, 60'000), listedRow("new", 50)});
    complete(model->loadRecordings(true));
    EXPECT_EQ(pane.selection(), (std::set<std::string>{"a", "c"}));
    EXPECT_EQ(pane.table().selectionModel()->selectedRows().size(), 2);
}

TEST_F(RecordingsPaneTest, SelectingUnidentifiedSpeakersReplacesTheSelection) {
    std::vector<RecordingRow> rows{listedRow("c", 300), listedRow("b", 200), listedRow("a", 100)};
    // c has two unidentified speakers, b has a count of 0 and a has no count, so c alone
    // qualifies.
    rows[0].unidentified = 2;
    rows[1].unidentified = 0;
    list(rows);
    RecordingsPane pane(*model);
    show(pane);
    // Row a is selected beforehand and does not qualify. It has to be gone afterwards, which shows
    // that the button replaces the selection rather than adds to it.
    selectRows(pane, {2});
    QTest::mouseClick(&find<DesignButton>(pane, "selectUnidentified"), Qt::LeftButton);
    EXPECT_EQ(pane.selection(), (std::set<std::string>{"c"}));
    EXPECT_EQ(pane.table().selectionModel()->selectedRows().size(), 1);
}

TEST_F(RecordingsPaneTest, ARetryTimePassedSinceTheLoadStillReadsRetryAt) {
    RecordingsPane pane(*model);
    show(pane);
    // Loaded an hour ago: a retry due half an hour ago was still ahead then.
    const Timestamp now = *model->recordingsLoadedAt.get();
    std::vector<RecordingRow> rows = model->recordings.get();
    // Due two hours ago, an hour before the load time set below, so it was already due when the
    // list was read.
    rows[0].processing = RecordingRow::Processing::Retry{Timestamp(now.seconds() - 7200, 0)};
    // Due half an hour ago, which is half an hour after that load. Measured against the present
    // clock it would read "Retry due" as well, so this row shows that the load time is what
    // counts.
    rows[1].processing = RecordingRow::Processing::Retry{Timestamp(now.seconds() - 1800, 0)};
    model->recordings.set(rows);
    model->recordingsLoadedAt.set(Timestamp(now.seconds() - 3600, 0));
    const QAbstractItemModel& table = *pane.table().model();
    EXPECT_EQ(table.data(table.index(0, RecordingsTableModel::state)).toString(), "Retry due");
    EXPECT_TRUE(table.data(table.index(1, RecordingsTableModel::state)).toString().startsWith("Retry at "));
}

TEST_F(RecordingsPaneTest, AContextMenuOnAnotherRowActsOnThatRow) {
    RecordingsPane pane(*model);
    show(pane);
    selectRows(pane, {0, 1});
    // The signal is sent directly, in place of a right click. The point lies on row a, which is
    // outside the selection of c and b.
    Q_EMIT pane.table().customContextMenuRequested(cell(pane, 2));
    auto* menu = pane.table().findChild<QMenu*>("contextMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Open");
    // The second entry is the delete. Triggering it must leave a request for a alone, with the two
    // selected rows untouched.
    menu->actions()[1]->trigger();
    ASSERT_TRUE(pane.deleting().request.get());
    EXPECT_EQ(pane.deleting().request.get()->ids, (std::vector<std::string>{"a"}));
}

TEST_F(RecordingsPaneTest, NoMenuOpensOnEmptySpace) {
    RecordingsPane pane(*model);
    show(pane);
    selectRows(pane, {0, 1});
    // A point 5 pixels above the lower edge, below the three rows. A selection exists, yet a menu
    // on no row has nothing to act on.
    Q_EMIT pane.table().customContextMenuRequested(QPoint(20, pane.table().viewport()->height() - 5));
    EXPECT_EQ(pane.table().findChild<QMenu*>("contextMenu"), nullptr);
}

TEST_F(RecordingsPaneTest, ARetranscribeShowsCancelAndTheLeftoverNoteInPlaceOfItsButtons) {
    RecordingsPane pane(*model);
    show(pane);
    // The note is visible while nothing runs, so its disappearance below is due to the job.
    model->retranscribeNote.set("1 recording stays queued");
    EXPECT_TRUE(find<ThemeLabel>(pane, "note").isVisible());
    // Cancel takes the place of both transcription buttons, and the leftover note gives way to the
    // explanation of what Cancel does.
    model->running.set(JobKind::retranscribe);
    EXPECT_TRUE(find<DesignButton>(pane, "cancel").isVisible());
    EXPECT_FALSE(find<DesignButton>(pane, "unqueue").isVisible());
    EXPECT_FALSE(find<DesignButton>(pane, "retranscribe").isVisible());
    EXPECT_FALSE(find<ThemeLabel>(pane, "note").isVisible());
    EXPECT_TRUE(find<ThemeLabel>(pane, "noteLine").text().startsWith("Cancel stops after the current upload"));
    QTest::mouseClick(&find<DesignButton>(pane, "cancel"), Qt::LeftButton);
    EXPECT_EQ(seams.log->count("cancelRetranscribe"), 1u);
    // The end of the job brings everything back, including the note, whose text was never cleared.
    model->running.set(std::nullopt);
    EXPECT_TRUE(find<DesignButton>(pane, "retranscribe").isVisible());
    EXPECT_TRUE(find<ThemeLabel>(pane, "note").isVisible());
}

TEST_F(RecordingsPaneTest, TranscribeAgainAsksForTheSelectedRowsOldestFirst) {
    // With transcription on, the empty selection is the one thing left that disables the button,
    // and so the hint below is about selecting.
    use([](Settings& settings) { settings.transcription.enabled = true; });
    RecordingsPane pane(*model);
    show(pane);
    auto& retranscribe = find<DesignButton>(pane, "retranscribe");
    EXPECT_FALSE(retranscribe.isEnabled());
    EXPECT_EQ(find<ThemeLabel>(pane, "noteLine").text(), "Select the recordings to transcribe again");
    selectRows(pane, {0, 2});
    EXPECT_TRUE(retranscribe.isEnabled());
    EXPECT_FALSE(find<ThemeLabel>(pane, "noteLine").isVisible());
    QTest::mouseClick(&retranscribe, Qt::LeftButton);
    ASSERT_TRUE(pane.confirming().request.get());
    // The table positions 0 and 2 are c and a, newest first. The request turns them round so that
    // the oldest is transcribed first.
    EXPECT_EQ(pane.confirming().request.get()->ids, (std::vector<std::string>{"a", "c"}));
    // The click only asks: a question box must be open, with the number of rows in its text.
    ASSERT_NE(pane.confirming().box(), nullptr);
    EXPECT_EQ(pane.confirming().box()->text(), "Transcribe 2 recordings again?");
}

TEST_F(RecordingsPaneTest, TheWindowShowsTheRecordingsAndDiagnosticsPanes) {
    MainWindow window(*model);
    // The window already exists here, so this checks that it swaps its pane when the model's value
    // changes.
    model->pane.set(MainPane::recordings);
    EXPECT_NE(dynamic_cast<RecordingsPane*>(window.pane()), nullptr);
    model->pane.set(MainPane::diagnostics);
    EXPECT_NE(dynamic_cast<DiagnosticsPane*>(window.pane()), nullptr);
}

// A settings file cut in half by hand: the archive's folder is not known,
// so the recordings in it cannot be listed. The pane says so rather than
// call the archive empty, and offers nothing.
class RecordingsWithoutSettings : public test::ModelOverArchive {};

TEST_F(RecordingsWithoutSettings, SayTheArchiveCannotBeReadAndOfferNothing) {
    // The archive does hold a recording, so calling it empty would be wrong and not merely
    // unhelpful.
    add("2025-03-14_0930 Café 😀", "a1");
    make(givenCut());
    // Kept to compare at the end: showing the window must not write the damaged file anew, or what
    // is left of the user's settings would be lost.
    const std::string cut = test::readFile(settingsFile());
    model->pane.set(MainPane::recordings);
    MainWindow window(*model);
    window.resize(MainWindow::minimumSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    auto& pane = *dynamic_cast<RecordingsPane*>(window.pane());
    const auto& overlay = find<ThemeLabel>(pane, "overlay");
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.text().toStdString(), "The archive cannot be read");
    // The note line gives the cause, while the overlay names the effect.
    EXPECT_EQ(find<ThemeLabel>(pane, "noteLine").text().toStdString(), "The settings cannot be read");
    EXPECT_FALSE(find<Spinner>(pane, "loading").isVisible());
    EXPECT_FALSE(find<ThemeLabel>(pane, "count").isVisible());
    // Goes through all the buttons in the pane, so one added later is covered too. Hidden ones are
    // passed over, since they offer nothing.
    for (QAbstractButton* offered : pane.findChildren<QAbstractButton*>()) {
        if (offered->isVisible()) {
            EXPECT_FALSE(offered->isEnabled()) << offered->text().toStdString();
        }
    }
    EXPECT_EQ(test::readFile(settingsFile()), cut);
}

}  // namespace
}  // namespace ruvel
