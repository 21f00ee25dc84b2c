// Typing left unsaved on a recording's page, a turn's correction or a new
// title, comes back with the page: the page is made anew each time it is
// shown, and it dropped the open editor with the person's text, whichever
// way the page was left.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Detail/RecordingDetailView.h"
#include "Support/ModelOverArchive.h"
#include "Support/Render.h"
#include "Support/RunUntil.h"
#include "Theme/Theme.h"
#include "Window/MainWindow.h"
#include "Window/RecordingsPane.h"

namespace ruvel {
namespace {

class UnsavedTyping : public test::ModelOverArchive {
protected:
    void SetUp() override {
        make();
        add("2025-03-14_0930", "a1");
        model->pane.set(MainPane::recordings);
    }

    std::unique_ptr<MainWindow> showWindow() {
        auto made = std::make_unique<MainWindow>(*model);
        made->resize(1040, 640);
        made->show();
        made->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(made.get()));
        return made;
    }

    // The page of a1 in `window`, once its content is in: opened from the list when the list shows.
    RecordingDetailView* pageOf(MainWindow& window) {
        auto* pane = dynamic_cast<RecordingsPane*>(window.pane());
        if (!pane) return nullptr;
        if (!pane->page()) open("a1");
        EXPECT_TRUE(executor.runUntil([&] { return model->detail.get().has_value(); }));
        RecordingDetailView* page = pane->page();
        EXPECT_TRUE(test::runUntil([&] { return page && page->isVisible() && page->findChild<QWidget*>("header"); }));
        return page;
    }

    // The visible widget `name` of `page`, waited for.
    template <class T>
    T* shown(RecordingDetailView& page, const char* name) {
        T* found = nullptr;
        EXPECT_TRUE(test::runUntil([&] {
            found = page.findChild<T*>(name);
            return found && found->isVisible();
        })) << name;
        return found;
    }

    // Opens the first turn's editor and types `typed` at the end of its
    // text; the text box, none when it did not show.
    QWidget* typeInTurn(RecordingDetailView& page, const QString& typed) {
        page.editor().open(model->detail.get()->turns.front());
        auto* text = shown<QPlainTextEdit>(page, "text");
        if (!text) return nullptr;
        text->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(text, typed);
        return text;
    }
    // Opens the rename by its pencil and types `typed` in place of the
    // title; the field, none when it did not show.
    QWidget* typeTitle(RecordingDetailView& page, const QString& typed) {
        auto* pencil = shown<QWidget>(page, "renameButton");
        if (!pencil) return nullptr;
        QTest::mouseClick(pencil, Qt::LeftButton);
        auto* field = shown<QLineEdit>(page, "renameField");
        if (!field) return nullptr;
        field->selectAll();
        QTest::keyClicks(field, typed);
        return field;
    }

    void click(MainWindow& window, const char* name) {
        auto* control = window.findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr) << name;
        QTest::mouseClick(control, Qt::LeftButton);
        QApplication::processEvents();
    }
};

TEST_F(UnsavedTyping, ComesBackWithThePageWhicheverWayItWasLeft) {
    // Leaves the page and shows it again; the window may be a new one.
    using Leave = std::function<void(std::unique_ptr<MainWindow>&)>;
    const std::vector<std::pair<std::string, Leave>> leavings{
        {"Settings and back",
         [&](std::unique_ptr<MainWindow>& window) {
             click(*window, "settingsRow");
             click(*window, "recordingsRow");
         }},
        {"Overview and back",
         [&](std::unique_ptr<MainWindow>& window) {
             click(*window, "overviewRow");
             click(*window, "recordingsRow");
         }},
        {"Recordings, then the row again",
         [&](std::unique_ptr<MainWindow>& window) {
             click(*window, "back");
             ASSERT_EQ(model->openRecordingID.get(), std::nullopt);
         }},
        {"the window closed and opened again",
         [&](std::unique_ptr<MainWindow>& window) {
             window->close();
             window.reset();
             ASSERT_EQ(model->openRecordingID.get(), std::nullopt);
             window = showWindow();
             model->pane.set(MainPane::recordings);
         }},
    };
    struct Typed {
        std::string text;
        int cursor;
        bool operator==(const Typed&) const = default;
    };
    // Opens an editor on the page and types into it; reads it back on the page shown again.
    struct Editing {
        std::string name;
        std::function<void(RecordingDetailView&)> type;
        std::function<std::optional<Typed>(RecordingDetailView&)> read;
    };
    const std::vector<Editing> editings{
        {"a turn",
         [&](RecordingDetailView& page) {
             QWidget* text = typeInTurn(page, " friend");
             ASSERT_NE(text, nullptr);
             for (int i = 0; i < 3; ++i) QTest::keyClick(text, Qt::Key_Left);
         },
         [&](RecordingDetailView& page) -> std::optional<Typed> {
             if (!page.editor().turn.get()) return std::nullopt;
             auto* text = shown<QPlainTextEdit>(page, "text");
             if (!text) return std::nullopt;
             return Typed{text->toPlainText().toStdString(), text->textCursor().position()};
         }},
        {"the title",
         [&](RecordingDetailView& page) {
             QWidget* field = typeTitle(page, "Budget review");
             ASSERT_NE(field, nullptr);
             for (int i = 0; i < 2; ++i) QTest::keyClick(field, Qt::Key_Left);
         },
         [&](RecordingDetailView& page) -> std::optional<Typed> {
             if (!page.rename().renaming.get()) return std::nullopt;
             auto* field = shown<QLineEdit>(page, "renameField");
             if (!field) return std::nullopt;
             return Typed{field->text().toStdString(), field->cursorPosition()};
         }},
    };
    for (const Editing& editing : editings) {
        for (const auto& [left, leave] : leavings) {
            SCOPED_TRACE(editing.name + ", " + left);
            model->pane.set(MainPane::recordings);
            auto window = showWindow();
            RecordingDetailView* page = pageOf(*window);
            ASSERT_NE(page, nullptr);
            editing.type(*page);
            if (HasFatalFailure()) return;
            const std::optional<Typed> before = editing.read(*page);
            ASSERT_TRUE(before);
            ASSERT_NE(before->text.find(editing.name == "a turn" ? " friend" : "Budget review"), std::string::npos);
            leave(window);
            if (HasFatalFailure()) return;
            page = pageOf(*window);
            ASSERT_NE(page, nullptr);
            const std::optional<Typed> after = editing.read(*page);
            ASSERT_TRUE(after) << "the editor did not open again";
            EXPECT_EQ(after->text, before->text);
            EXPECT_EQ(after->cursor, before->cursor);
            // Cancel ends it: the next page opens without it.
            page->editor().close();
            page->rename().close();
            click(*window, "back");
            page = pageOf(*window);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(editing.read(*page), std::nullopt);
            click(*window, "back");
        }
    }
}

// The box that had the keyboard as the page went has it again on the page
// shown anew, and what is typed next goes there: with only the title open,
// no box had it, the letters were lost and a Space chose the sidebar's
// Overview; with a turn open too, the turn's box took it from the title.
TEST_F(UnsavedTyping, TheBoxThatHadTheKeyboardHasItAgain) {
    const std::vector<std::pair<std::string, std::string>> leavings{{"Settings", "settingsRow"},
                                                                    {"Overview", "overviewRow"}};
    struct Case {
        std::string name;
        bool turnOpen;
        // The box typed in last, which has the keyboard as the page goes.
        bool titleLast;
    };
    const std::vector<Case> cases{
        {"the title alone", false, true},
        {"the title after a turn", true, true},
        {"a turn after the title", true, false},
    };
    for (const Case& c : cases) {
        for (const auto& [left, row] : leavings) {
            SCOPED_TRACE(c.name + ", " + left + " and back");
            model->pane.set(MainPane::recordings);
            auto window = showWindow();
            RecordingDetailView* page = pageOf(*window);
            ASSERT_NE(page, nullptr);
            if (c.turnOpen && c.titleLast) {
                ASSERT_NE(typeInTurn(*page, " friend"), nullptr);
            }
            QWidget* title = typeTitle(*page, "Budget review");
            ASSERT_NE(title, nullptr);
            if (c.turnOpen && !c.titleLast) {
                ASSERT_NE(typeInTurn(*page, " friend"), nullptr);
            }
            const std::string titleBefore = page->rename().renaming.get().value_or("");
            const std::string turnBefore = page->editor().text.get();

            click(*window, row.c_str());
            ASSERT_NE(model->pane.get(), MainPane::recordings);
            click(*window, "recordingsRow");
            page = pageOf(*window);
            ASSERT_NE(page, nullptr);
            // The offscreen platform may leave no window active once the pane
            // that held the focus went; the person's window stays in front.
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            auto* field = shown<QLineEdit>(*page, "renameField");
            ASSERT_NE(field, nullptr);
            QPlainTextEdit* text = c.turnOpen ? shown<QPlainTextEdit>(*page, "text") : nullptr;
            if (c.turnOpen) {
                ASSERT_NE(text, nullptr);
            }
            QWidget* had = c.titleLast ? static_cast<QWidget*>(field) : text;
            const bool back = test::runUntil([&] { return QApplication::focusWidget() == had; });
            EXPECT_TRUE(back) << "the keyboard is on "
                              << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                                              : "none");
            // The caret in the title's field, not in the turn's box, for a person to look at.
            if (back && c.turnOpen && c.titleLast && left == "Settings") {
                EXPECT_TRUE(test::saveRender(window->grab().toImage(), "keyboard-back-in-title.png"));
            }
            if (back) {
                // Typed as a person types, to wherever the keyboard is.
                QTest::keyClicks(QApplication::focusWidget(), " Q3");
                QApplication::processEvents();
                EXPECT_EQ(model->pane.get(), MainPane::recordings) << "a Space chose another pane";
                if (c.titleLast) {
                    EXPECT_EQ(field->text().toStdString(), titleBefore + " Q3");
                    EXPECT_EQ(page->editor().text.get(), turnBefore);
                } else {
                    EXPECT_EQ(page->editor().text.get(), turnBefore + " Q3");
                    EXPECT_EQ(field->text().toStdString(), titleBefore);
                }
            }
            page->editor().close();
            page->rename().close();
            click(*window, "back");
        }
    }
}

// A save still running as the page is left ends the edit all the same: the
// page shown again does not open what was saved.
TEST_F(UnsavedTyping, ASaveThatEndsAfterThePageWentDoesNotOpenAgain) {
    using Type = std::function<QWidget*(RecordingDetailView&)>;
    const std::vector<std::tuple<std::string, Type, QKeySequence>> editings{
        {"a turn", [&](RecordingDetailView& page) { return typeInTurn(page, " friend"); },
         QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {"the title", [&](RecordingDetailView& page) { return typeTitle(page, "Budget review"); },
         QKeySequence(Qt::Key_Return)},
    };
    auto window = showWindow();
    for (const auto& [name, type, save] : editings) {
        SCOPED_TRACE(name);
        RecordingDetailView* page = pageOf(*window);
        ASSERT_NE(page, nullptr);
        QWidget* typed = type(*page);
        ASSERT_NE(typed, nullptr);
        seams.coordinator->hold("editRecording");
        QTest::keySequence(typed, save);
        ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
        click(*window, "back");
        ASSERT_EQ(model->openRecordingID.get(), std::nullopt);
        ASSERT_TRUE(seams.coordinator->release("editRecording",
                                               JobReport::ending(JobKind::editRecording, JobOrigin::user)));
        ASSERT_TRUE(executor.runUntil([&] { return !model->running.get() && model->pageDrafts.empty(); }));
        page = pageOf(*window);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->editor().turn.get(), std::nullopt);
        EXPECT_EQ(page->rename().renaming.get(), std::nullopt);
        click(*window, "back");
    }
}

// The page shown again after the Overview, with the turn's correction and
// the new title as they were left, in both appearances.
TEST_F(UnsavedTyping, IsShownAgainForALook) {
    const QPalette saved = QApplication::palette();
    std::map<ColorScheme, QImage> looks;
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        QApplication::setPalette(Theme::palette(scheme));
        model->pane.set(MainPane::recordings);
        auto window = showWindow();
        RecordingDetailView* page = pageOf(*window);
        ASSERT_NE(page, nullptr);
        ASSERT_NE(typeTitle(*page, "Budget review"), nullptr);
        ASSERT_NE(typeInTurn(*page, " and welcome"), nullptr);
        click(*window, "overviewRow");
        click(*window, "recordingsRow");
        page = pageOf(*window);
        ASSERT_NE(page, nullptr);
        ASSERT_NE(shown<QPlainTextEdit>(*page, "text"), nullptr);
        ASSERT_NE(shown<QLineEdit>(*page, "renameField"), nullptr);
        looks[scheme] = window->grab().toImage();
        page->editor().close();
        page->rename().close();
    }
    QApplication::setPalette(saved);
    EXPECT_TRUE(test::saveRender(test::sideBySide(looks[ColorScheme::light], looks[ColorScheme::dark]),
                                 "unsaved-typing.png"));
}

}  // namespace
}  // namespace ruvel
