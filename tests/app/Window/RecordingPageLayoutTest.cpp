#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "Base/ScopeExit.h"
#include "Detail/RecordingDetailView.h"
#include "Detail/TranscriptList.h"
#include "Detail/TurnEditorView.h"
#include "Detail/TurnRow.h"
#include "Support/CutWidgets.h"
#include "Support/ModelOverArchive.h"
#include "Support/Render.h"
#include "Support/RunUntil.h"
#include "Support/Wheel.h"
#include "Theme/Theme.h"
#include "Window/MainWindow.h"

namespace ruvel {
namespace {

// The first widget of type `T` under `root`; the page's own types have no
// meta-object of their own, which findChild would need.
template <class T>
T* firstOf(QWidget& root) {
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<T*>(widget)) return found;
    }
    return nullptr;
}

// The main window on the page of recording a1: made on this computer, with
// a video beside its audio, a title of two lines in a narrow window, and
// more turns than the transcript shows at once.
class RecordingPageLayout : public test::ModelOverArchive {
protected:
    void SetUp() override {
        AppSeams bundle = given();
        bundle.loadRecordingDetail = [load = bundle.loadRecordingDetail](const Config& config, const std::string& id) {
            LocalRecordingDetail detail = load(config, id);
            detail.title = "Planning the spring release with the design team";
            detail.recordedHere = true;
            detail.video = detail.folder / "screen.mov";
            detail.videoBytes = 1'288'490'189;
            return detail;
        };
        make(std::move(bundle));
        std::vector<test::Said> said;
        for (int turn = 0; turn < 12; ++turn) {
            said.push_back({"speaker_" + std::to_string(turn % 2), "Hello there, this is what was said next", 4.0 * turn});
        }
        add("2025-03-14_0930", "a1", test::rawTranscript(said));
    }
    void TearDown() override { QApplication::setPalette(saved); }

    // The window at its least size on the loaded page.
    std::unique_ptr<MainWindow> window() {
        model->pane.set(MainPane::recordings);
        auto made = std::make_unique<MainWindow>(*model);
        made->resize(MainWindow::minimumSize);
        made->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(made.get()));
        EXPECT_TRUE(executor.runUntil([&] { return !model->recordings.get().empty(); }));
        open("a1");
        EXPECT_FALSE(model->detailError.get()) << *model->detailError.get();
        EXPECT_TRUE(test::runUntil([&] {
            QCoreApplication::processEvents();
            auto* page = firstOf<RecordingDetailView>(*made);
            return page && page->phase() == PagePhase::loaded && page->isVisible();
        }));
        settle();
        settleWindow(*made);
        return made;
    }

    // A label's new height at its new width asks for another pass of the layouts.
    static void settleWindow(MainWindow& window) {
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::processEvents();
            test::settleLayouts(window);
        }
    }

    static RecordingDetailView& page(MainWindow& window) { return *firstOf<RecordingDetailView>(window); }

    const QPalette saved = QApplication::palette();
};

// The top bar's buttons and every text of the header stay whole at each
// width the window takes, in both appearances: the buttons go to a row of
// their own under the way back, and the facts wrap between facts.
TEST_F(RecordingPageLayout, TheHeaderIsWholeAtEveryWidthOfTheWindow) {
    const auto shown = window();
    ASSERT_NE(firstOf<RecordingDetailView>(*shown), nullptr);
    RecordingDetailView& recording = page(*shown);
    QWidget* topBar = recording.findChild<QWidget*>("topBar");
    QWidget* header = recording.findChild<QWidget*>("header");
    ASSERT_TRUE(topBar && header);
    const auto* back = topBar->findChild<QWidget*>("back");
    const auto* openVideo = topBar->findChild<QWidget*>("openVideo");
    ASSERT_TRUE(back && openVideo && openVideo->isVisible());
    QWidget* facts = header->findChild<QWidget*>("facts");
    ASSERT_NE(facts, nullptr);
    // The date, the length, the state and the origin with the video's size.
    const auto factLabels = facts->findChildren<QLabel*>();
    ASSERT_EQ(factLabels.size(), 4);
    ASSERT_TRUE(factLabels.back()->text().startsWith("Recorded on this computer"));

    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        QApplication::setPalette(Theme::palette(scheme));
        for (int width = MainWindow::minimumSize.width(); width <= 1600; width += 10) {
            SCOPED_TRACE(std::to_string(width) + (scheme == ColorScheme::dark ? " dark" : " light"));
            shown->resize(width, MainWindow::minimumSize.height());
            EXPECT_TRUE(test::runUntil([&] { return shown->width() == width; }));
            settleWindow(*shown);
            for (QWidget* part : {topBar, header}) {
                SCOPED_TRACE(part->objectName().toStdString());
                EXPECT_EQ(test::elidedButtons(*part), std::vector<std::string>{});
                EXPECT_EQ(test::cutWidgets(*part), std::vector<std::string>{});
                // The part itself within the page.
                EXPECT_TRUE(recording.rect().contains(QRect(part->mapTo(&recording, QPoint()), part->size())));
            }
            // Where they fit, the buttons stand beside the way back.
            if (width == 1600) {
                EXPECT_EQ(openVideo->mapTo(topBar, QPoint()).y() + openVideo->height() / 2,
                          back->mapTo(topBar, QPoint()).y() + back->height() / 2);
            }
            if (width == MainWindow::minimumSize.width() || width == 1040) {
                const std::string name = "recording-page-" + std::to_string(width) +
                                         (scheme == ColorScheme::dark ? "-dark" : "-light") + ".png";
                EXPECT_TRUE(test::saveRender(test::render(*shown, Theme::background.in(scheme)), name));
            }
            if (HasFailure()) return;
        }
    }
}

// An editor that opens comes whole into view in the smallest window, the
// last turn's too, and stays where the person scrolls it after.
TEST_F(RecordingPageLayout, AnOpenedEditorComesWholeIntoView) {
    const auto shown = window();
    ASSERT_NE(firstOf<RecordingDetailView>(*shown), nullptr);
    RecordingDetailView& recording = page(*shown);
    auto* list = firstOf<TranscriptList>(recording);
    ASSERT_NE(list, nullptr);
    const std::vector<Transcript::Turn> turns = model->detail.get()->turns;
    QScrollBar& bar = *list->verticalScrollBar();
    ASSERT_GT(bar.maximum(), 0) << "the transcript does not scroll";
    const auto editorView = [&] { return firstOf<TurnEditorView>(*list); };
    const auto inView = [&](const QWidget& widget) {
        const QRect place(widget.mapTo(list->viewport(), QPoint()), widget.size());
        return list->viewport()->rect().contains(place);
    };
    const auto where = [&](const QWidget& widget) {
        const QRect place(widget.mapTo(list->viewport(), QPoint()), widget.size());
        return std::to_string(place.top()) + ".." + std::to_string(place.bottom()) + " in 0.." +
               std::to_string(list->viewport()->height() - 1);
    };

    struct Case {
        const char* what;
        bool toEnd;
    };
    for (const Case& c : {Case{"the last turn, the list at its end", true},
                          Case{"the turn cut by the view's bottom edge", false}}) {
        SCOPED_TRACE(c.what);
        bar.setValue(c.toEnd ? bar.maximum() : 0);
        settleWindow(*shown);
        if (c.toEnd) {
            ASSERT_TRUE(test::runUntil([&] { return bar.value() == bar.maximum(); }));
        }
        const Transcript::Turn* chosen = &turns.back();
        if (!c.toEnd) {
            chosen = nullptr;
            for (const Transcript::Turn& turn : turns) {
                const TurnRow* row = list->rowOf(turn.id);
                if (!row || !row->isVisible()) continue;
                const int top = row->mapTo(list->viewport(), QPoint()).y();
                if (top < list->viewport()->height() && top + row->height() > list->viewport()->height()) {
                    chosen = &turn;
                    break;
                }
            }
            ASSERT_NE(chosen, nullptr) << "no row is cut by the bottom edge";
        }
        recording.editor().open(*chosen);
        ASSERT_TRUE(test::runUntil([&] { return editorView() != nullptr; }));
        const bool whole = test::runUntil(
            [&] {
                settleWindow(*shown);
                return inView(*editorView());
            },
            std::chrono::seconds(3));
        TurnEditorView& opened = *editorView();
        EXPECT_TRUE(whole) << "the editor lies at " << where(opened);
        for (const char* name : {"save", "cancel"}) {
            const auto* button = opened.findChild<QPushButton*>(name);
            ASSERT_NE(button, nullptr) << name;
            EXPECT_TRUE(inView(*button)) << name << " lies at " << where(*button);
        }
        EXPECT_TRUE(test::saveRender(test::render(*shown, Theme::background.in(ColorScheme::light)),
                                     std::string("recording-editor-") + (c.toEnd ? "last" : "cut") + ".png"));
        if (!c.toEnd) {
            // Grown taller than the view by new lines, it keeps its buttons in view.
            for (int line = 0; line < 8; ++line) QTest::keyClick(&opened.textBox(), Qt::Key_Return);
            const bool buttons = test::runUntil(
                [&] {
                    settleWindow(*shown);
                    return inView(*opened.findChild<QPushButton*>("save")) &&
                           inView(*opened.findChild<QPushButton*>("cancel"));
                },
                std::chrono::seconds(3));
            EXPECT_GT(opened.height(), list->viewport()->height());
            EXPECT_TRUE(buttons) << "save lies at " << where(*opened.findChild<QPushButton*>("save"));
        }
        if (c.toEnd) {
            // Scrolled away by the person, the list stays there.
            test::turnWheel(*list->viewport(), list->viewport()->rect().center(), 2);
            const int scrolled = bar.value();
            EXPECT_LT(scrolled, bar.maximum());
            settle();
            settleWindow(*shown);
            EXPECT_EQ(bar.value(), scrolled);
        }
        recording.editor().close();
        ASSERT_TRUE(test::runUntil([&] { return editorView() == nullptr; }));
    }
}

}  // namespace
}  // namespace ruvel
