#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <memory>
#include <string>
#include <vector>

#include "Archive/TitleText.h"
#include "Base/ScopeExit.h"
#include "Detail/ClampedText.h"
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
#include "Window/RecordingsPane.h"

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

// The longest title a recording may have, in words.
std::string longestTitle() {
    std::string title;
    while (title.size() < TitleText::maxCharacters) title += "Quarterly planning of the spring release ";
    title.resize(TitleText::maxCharacters);
    return title;
}

// A speaker's name of ten thousand characters, which the page keeps as saved.
std::string longestName() {
    std::string name;
    while (name.size() < 10'000) name += "Maximiliane ";
    name.resize(10'000);
    return name;
}

// The main window on the page of a recording made on this computer, with
// the longest title, a speaker named with ten thousand characters and more
// turns than the transcript shows at once: "video" plays its video in the
// picture, "audio" has only its audio.
class RecordingPageLayout : public test::ModelOverArchive {
protected:
    void SetUp() override {
        AppSeams bundle = given();
        bundle.loadRecordingDetail = [load = bundle.loadRecordingDetail](const Config& config, const std::string& id) {
            LocalRecordingDetail detail = load(config, id);
            detail.title = longestTitle();
            detail.recordedHere = true;
            if (id == "video") {
                detail.video = detail.folder / "screen.mov";
                detail.videoBytes = 1'288'490'189;
                detail.videoDurationMs = detail.durationMs;
            }
            for (auto& speaker : detail.speakers) {
                if (speaker.id == "speaker_1") speaker.name = speaker.label = longestName();
            }
            for (auto& turn : detail.turns) {
                if (turn.speakerID == "speaker_1") turn.label = longestName();
            }
            return detail;
        };
        make(std::move(bundle));
        std::vector<test::Said> said;
        for (int turn = 0; turn < 12; ++turn) {
            said.push_back({"speaker_" + std::to_string(turn % 2), "Hello there, this is what was said next", 4.0 * turn});
        }
        add("2025-03-14_0930", "video", test::rawTranscript(said));
        add("2025-03-15_0930", "audio", test::rawTranscript(said));
    }
    void TearDown() override { QApplication::setPalette(saved); }

    // The window at its least size on the loaded page of `id`.
    std::unique_ptr<MainWindow> window(const std::string& id) {
        model->pane.set(MainPane::recordings);
        auto made = std::make_unique<MainWindow>(*model);
        made->resize(MainWindow::minimumSize);
        made->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(made.get()));
        EXPECT_TRUE(executor.runUntil([&] { return !model->recordings.get().empty(); }));
        open(id);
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

// The text of a tooltip as a person reads it: a rich one without its tags.
QString readTooltip(const QString& tip) {
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

// A line per shown button under `root` drawn narrower than its text
// without its whole text in its tooltip, and per title drawn short of its
// lines without it.
std::vector<std::string> cutWithoutTooltip(QWidget& root) {
    std::vector<std::string> cut;
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&root) || button->width() >= button->sizeHint().width()) continue;
        if (!readTooltip(button->toolTip()).contains(button->text())) {
            cut.push_back(button->text().left(40).toStdString() + "… is elided without a tooltip");
        }
    }
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        const auto* text = dynamic_cast<const ClampedText*>(label);
        if (text && text->isVisibleTo(&root) && text->isClamped() &&
            !readTooltip(text->toolTip()).contains(text->text())) {
            cut.push_back(text->text().left(40).toStdString() + "… is cut short without a tooltip");
        }
    }
    return cut;
}

// The top bar's buttons and every text of the header stay whole, or
// elided with their whole text in a tooltip, at every size the window
// takes, for a recording with a picture and without, in both appearances:
// the buttons go to a row of their own under the way back, the facts wrap
// between facts, the title keeps two lines, and the transcript under the
// picture gives up its height before the picture does.
TEST_F(RecordingPageLayout, TheHeaderIsWholeAtEveryWidthOfTheWindow) {
    for (const char* id : {"video", "audio"}) {
        SCOPED_TRACE(id);
        const auto shown = window(id);
        ASSERT_NE(firstOf<RecordingDetailView>(*shown), nullptr);
        RecordingDetailView& recording = page(*shown);
        QWidget* topBar = recording.findChild<QWidget*>("topBar");
        QWidget* header = recording.findChild<QWidget*>("header");
        QWidget* picture = recording.findChild<QWidget*>("picture");
        auto* list = firstOf<TranscriptList>(recording);
        ASSERT_TRUE(topBar && header && picture && list);
        const bool pictured = std::string(id) == "video";
        ASSERT_EQ(picture->isVisibleTo(&recording), pictured);
        const auto* back = topBar->findChild<QWidget*>("back");
        const auto* openVideo = topBar->findChild<QWidget*>("openVideo");
        ASSERT_TRUE(back && openVideo && openVideo->isVisible() == pictured);
        QWidget* facts = header->findChild<QWidget*>("facts");
        ASSERT_NE(facts, nullptr);
        // The date, the length, the state and the origin.
        const auto factLabels = facts->findChildren<QLabel*>();
        ASSERT_EQ(factLabels.size(), 4);
        ASSERT_TRUE(factLabels.back()->text().startsWith("Recorded on this computer"));

        const auto look = [&](const std::string& size) {
            SCOPED_TRACE(size);
            for (QWidget* part : {topBar, header->parentWidget()}) {
                SCOPED_TRACE(part->objectName().toStdString());
                EXPECT_EQ(cutWithoutTooltip(*part), std::vector<std::string>{});
                EXPECT_EQ(test::cutWidgets(*part), std::vector<std::string>{});
                // The part itself within the page.
                EXPECT_TRUE(recording.rect().contains(QRect(part->mapTo(&recording, QPoint()), part->size())));
            }
            // The transcript at its least before the picture gives up height,
            // and the picture gone only where its least does not fit beside it.
            const int slot = picture->parentWidget()->height();
            if (pictured && slot > 0 && slot < 14 + pictureHeight(picture->parentWidget()->width() - 48)) {
                EXPECT_EQ(list->height(), leastContentHeight) << "the picture gave up height before the transcript did";
            }
            if (pictured && slot == 0) {
                EXPECT_LT(list->height(), leastContentHeight + 14 + leastPictureHeight) << "the picture is gone";
            }
        };
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            QApplication::setPalette(Theme::palette(scheme));
            const std::string appearance = scheme == ColorScheme::dark ? "dark" : "light";
            const auto resize = [&](int width, int height) {
                shown->resize(width, height);
                EXPECT_TRUE(test::runUntil([&] { return shown->size() == QSize(width, height); }));
                settleWindow(*shown);
            };
            for (int width = MainWindow::minimumSize.width(); width <= 1600; width += 10) {
                resize(width, MainWindow::minimumSize.height());
                look(std::to_string(width) + "x" + std::to_string(MainWindow::minimumSize.height()) + " " + appearance);
                // Where they fit, the buttons stand beside the way back.
                if (width == 1600) {
                    EXPECT_EQ(openVideo->mapTo(topBar, QPoint()).y() + openVideo->height() / 2,
                              back->mapTo(topBar, QPoint()).y() + back->height() / 2);
                }
                if (HasFailure()) return;
            }
            for (int height = MainWindow::minimumSize.height(); height <= 1000; height += 10) {
                const int width = MainWindow::minimumSize.width();
                resize(width, height);
                const std::string size = std::to_string(width) + "x" + std::to_string(height);
                look(size + " " + appearance);
                if (height == 480 || height == 520) {
                    const std::string name = "recording-page-" + std::string(id) + "-" + size + "-" + appearance + ".png";
                    EXPECT_TRUE(test::saveRender(test::render(*shown, Theme::background.in(scheme)), name));
                }
                if (HasFailure()) return;
            }
        }
    }
}

// The longest title takes the width the header leaves beside its rename
// button, on at most two lines: cut at the end of the second with its whole
// text in its tooltip in the smallest window, whole on two lines in wider
// ones (a window maximised on a screen 1600 px wide), and on one line where
// that holds it.
TEST_F(RecordingPageLayout, TheTitleTakesTheHeaderWidthOnAtMostTwoLines) {
    const auto shown = window("audio");
    ASSERT_NE(firstOf<RecordingDetailView>(*shown), nullptr);
    RecordingDetailView& recording = page(*shown);
    QWidget* header = recording.findChild<QWidget*>("header");
    ASSERT_NE(header, nullptr);
    auto* title = dynamic_cast<ClampedText*>(header->findChild<QLabel*>("title"));
    auto* pencil = header->findChild<QWidget*>("renameButton");
    ASSERT_TRUE(title && pencil);
    const QString whole = QString::fromStdString(longestTitle());
    ASSERT_EQ(title->text(), whole);
    struct Case {
        QSize window;
        int lines;
        bool clamped;
    };
    const Case cases[] = {
        {MainWindow::minimumSize, 2, true},
        {{1200, 800}, 2, false},
        {{1600, 1000}, 2, false},
        {{1920, 1200}, 1, false},
    };
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.window.width()) + "x" + std::to_string(c.window.height());
        SCOPED_TRACE(size);
        shown->resize(c.window);
        ASSERT_TRUE(test::runUntil([&] { return shown->size() == c.window; }));
        settleWindow(*shown);
        if (c.lines == 1) {
            EXPECT_EQ(title->width(), title->sizeHint().width()) << "the whole title on its line";
        } else {
            // The title, the gap of 8 and the button fill the header's width.
            EXPECT_EQ(title->width() + 8 + pencil->width(), header->width()) << "the title is " << title->width();
        }
        EXPECT_GE(title->height(), c.lines * title->fontMetrics().lineSpacing()) << "lower than its lines";
        EXPECT_EQ(clampLines(whole, title->font(), title->contentsRect().width(), 2).lines.size(), c.lines);
        EXPECT_EQ(title->isClamped(), c.clamped);
        EXPECT_EQ(readTooltip(title->toolTip()).toStdString(), c.clamped ? longestTitle() : std::string());
        if (c.window.width() == 1600) {
            EXPECT_TRUE(test::saveRender(test::render(*shown, Theme::background.in(ColorScheme::light)),
                                         "recording-page-title-" + size + ".png"));
        }
    }
}

// The list's header at the window's sizes: the count of recordings lies
// whole within the pane and its header, over the button where the two do not
// fit side by side, while the list loads too, and back from a page the window
// was made smaller under.
TEST_F(RecordingPageLayout, TheCountOfRecordingsLiesWholeInThePane) {
    model->pane.set(MainPane::recordings);
    MainWindow shown(*model);
    shown.resize(MainWindow::minimumSize);
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    ASSERT_TRUE(executor.runUntil([&] { return !model->recordings.get().empty(); }));
    settle();
    auto* pane = dynamic_cast<RecordingsPane*>(shown.pane());
    ASSERT_NE(pane, nullptr);
    auto* count = pane->findChild<QLabel*>("count");
    ASSERT_NE(count, nullptr);
    ASSERT_EQ(count->text(), "2 transcribed recordings");
    const auto resize = [&](QSize size) {
        shown.resize(size);
        EXPECT_TRUE(test::runUntil([&] { return shown.size() == size; }));
        settleWindow(shown);
    };
    struct Case {
        QSize size;
        bool loading;
        bool fromPage;
    };
    const Case cases[] = {
        {MainWindow::minimumSize, false, false}, {MainWindow::minimumSize, true, false},
        {MainWindow::minimumSize, false, true},  {{720, 640}, false, false},
        {{840, 480}, true, false},               {{1000, 480}, false, false},
        {{1600, 1000}, false, false},
    };
    for (const Case& c : cases) {
        const std::string named = std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) +
                                  (c.loading ? "-loading" : "") + (c.fromPage ? "-back" : "");
        SCOPED_TRACE(named);
        model->recordingsLoading.set(c.loading);
        if (c.fromPage) {
            resize({1600, 1000});
            open("audio");
            ASSERT_TRUE(test::runUntil([&] { return pane->page() && pane->page()->isVisible(); }));
            resize(c.size);
            model->closeRecording();
            ASSERT_TRUE(test::runUntil([&] { return !pane->page() && count->isVisible(); }));
        }
        resize(c.size);
        ASSERT_TRUE(count->isVisible());
        const QRect place(count->mapTo(pane, QPoint()), count->size());
        EXPECT_TRUE(pane->rect().contains(place)) << place.y() << ".." << place.bottom() << " in the pane";
        EXPECT_EQ(test::cutWidgets(*pane), std::vector<std::string>{});
        if (c.size == MainWindow::minimumSize) {
            EXPECT_TRUE(test::saveRender(test::render(shown, Theme::background.in(ColorScheme::light)),
                                         "recordings-" + named + ".png"));
        }
    }
}

// An editor that opens comes whole into view in the smallest window, the
// last turn's too, and stays where the person scrolls it after.
TEST_F(RecordingPageLayout, AnOpenedEditorComesWholeIntoView) {
    const auto shown = window("audio");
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
            });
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
                });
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
