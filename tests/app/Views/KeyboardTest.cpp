/*
 * Sends key events to a window of mixed controls and checks which action each one runs, by
 * comparing `log`, to which the bound actions append. The constructor builds and activates the
 * window for each test; `type` then focuses a control by its object name, types a text and presses
 * one key. The table tests keep that one window through their cases, so each case empties the log
 * and sets the fields and buttons again before it types. Keys go where the focus is, and focus
 * needs an active window, so both are checked before any key is sent.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "Views/Keyboard.h"

namespace ruvel {
namespace {

// A page as the views build them: a field with its own submit, a plain
// field, a number field, a multi-line editor, a slider, a default "Save"
// and a play button that owns the Space key. Every action is logged.
class KeyboardTest : public testing::Test {
protected:
    KeyboardTest() {
        auto* layout = new QVBoxLayout(&window);
        rename = add<QLineEdit>("rename");
        plain = add<QLineEdit>("plain");
        number = add<QSpinBox>("number");
        number->setRange(0, 1000);
        editor = add<QPlainTextEdit>("editor");
        slider = add<QSlider>("slider");
        slider->setOrientation(Qt::Horizontal);
        save = add<QPushButton>("save");
        play = add<QPushButton>("play");
        for (QWidget* widget : std::vector<QWidget*>{rename, plain, number, editor, slider, save, play}) {
            layout->addWidget(widget);
        }
        // The text is read when the action runs, so the log shows what the field held at that
        // moment.
        submitOnReturn(*rename, [this] { log.push_back("submit " + rename->text().toStdString()); });
        // The value is logged with the action to show what the number field held when it ran: 42
        // typed and then Return must give "save 42", not "save 0".
        QObject::connect(save, &QPushButton::clicked,
                         [this] { log.push_back("save " + std::to_string(number->value())); });
        new DefaultAction(window, *save);
        bindKey(*play, Qt::Key_Space, [this] { log.push_back("play"); });
        // A click is logged apart from the bound key, so a Space that also pressed the button
        // would add "play clicked" and the comparison would fail.
        QObject::connect(play, &QPushButton::clicked, [this] { log.push_back("play clicked"); });
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Creates a control without a parent; adding it to the layout makes it a child of `window`,
    // which then deletes it. The object name is what `type` searches for, so it must match the
    // `focus` of the tables.
    template <class Widget>
    Widget* add(const char* name) {
        auto* widget = new Widget;
        widget->setObjectName(name);
        return widget;
    }

    // Focuses the named control and types `text`, then the key.
    void type(const char* name, const std::string& text, Qt::Key key) {
        auto* focused = window.findChild<QWidget*>(name);
        focused->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_EQ(QApplication::focusWidget(), focused) << name;
        // With an empty text only the key itself is sent, as the cases on buttons and sliders
        // need.
        if (!text.empty()) QTest::keyClicks(focused, QString::fromStdString(text));
        QTest::keyClick(focused, key);
    }

    QWidget window;
    QLineEdit* rename = nullptr;
    QLineEdit* plain = nullptr;
    QSpinBox* number = nullptr;
    QPlainTextEdit* editor = nullptr;
    QSlider* slider = nullptr;
    QPushButton* save = nullptr;
    QPushButton* play = nullptr;
    std::vector<std::string> log;
};

TEST_F(KeyboardTest, ReturnRunsOneAction) {
    struct Case {
        const char* name;
        const char* focus;
        std::string typed;
        bool saveEnabled;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"a field with a submit runs it, not the default action", "rename", "Standup", true, {"submit Standup"}},
        {"its submit runs with the default action disabled too", "rename", "Standup", false, {"submit Standup"}},
        {"a plain field leaves it to the default action", "plain", "x", true, {"save 0"}},
        {"a number field commits, then the default action runs", "number", "42", true, {"save 42"}},
        {"a focused button leaves it to the default action", "play", "", true, {"save 0"}},
        {"a focused slider leaves it to the default action", "slider", "", true, {"save 0"}},
        {"a multi-line editor takes a new line", "editor", "a", true, {}},
        {"the default action disabled runs nothing", "plain", "x", false, {}},
        {"a number field commits with the default action disabled", "number", "7", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        rename->clear();
        plain->clear();
        editor->clear();
        number->setValue(0);
        // `clear` empties the shown text but leaves the value at 0. Without it the typed digits
        // would join the "0" that `setValue` put there.
        number->clear();
        save->setEnabled(c.saveEnabled);
        type(c.focus, c.typed, Qt::Key_Return);
        EXPECT_EQ(log, c.log);
        const std::string focus = c.focus;
        if (focus == "number") {
            // Checked apart from the log, because with the default action disabled nothing is
            // logged: typing 7 must still leave the value at 7.
            EXPECT_EQ(number->value(), std::stoi(c.typed)) << "committed";
        }
        if (focus == "editor") {
            EXPECT_EQ(editor->toPlainText(), "a\n") << "the editor kept its Return";
        }
    }
}

TEST_F(KeyboardTest, TheDefaultActionNeedsItsControlShown) {
    // The button stays enabled and is only hidden, so this is a separate condition from the
    // disabled cases above; the same keys log "save 0" while it is shown.
    save->hide();
    type("plain", "x", Qt::Key_Return);
    EXPECT_EQ(log, std::vector<std::string>{});
}

TEST_F(KeyboardTest, SpacePlaysUnlessATextInputHasTheFocus) {
    struct Case {
        const char* name;
        const char* focus;
        bool playEnabled;
        bool playShown;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"a field types a space", "plain", true, true, {}},
        {"a field with a submit types a space", "rename", true, true, {}},
        {"a number field keeps it", "number", true, true, {}},
        {"an editor types a space", "editor", true, true, {}},
        {"a focused button lets the key fire, unclicked", "save", true, true, {"play"}},
        {"the play button itself: the key, not a click", "play", true, true, {"play"}},
        {"a focused slider lets the key fire", "slider", true, true, {"play"}},
        {"the key of a disabled control does nothing", "slider", false, true, {}},
        {"the key of a hidden control does nothing", "slider", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        plain->clear();
        rename->clear();
        editor->clear();
        play->setEnabled(c.playEnabled);
        // Both states are set in each round. Otherwise the button disabled by the last case but
        // one would still be disabled in the last, and that case would no longer show what hiding
        // alone does.
        play->setVisible(c.playShown);
        type(c.focus, "", Qt::Key_Space);
        EXPECT_EQ(log, c.log);
        const std::string focus = c.focus;
        if (focus == "plain") {
            EXPECT_EQ(plain->text(), " ");
        }
        if (focus == "rename") {
            EXPECT_EQ(rename->text(), " ");
        }
        if (focus == "editor") {
            EXPECT_EQ(editor->toPlainText(), " ");
        }
    }
}

TEST_F(KeyboardTest, AKeyWithAModifierIsAnotherShortcut) {
    // The same button now answers Return as the default action and Ctrl+Return through this
    // binding. The log must hold "save turn" alone, without a "save 0" beside it.
    bindKey(*save, QKeySequence(Qt::ControlModifier | Qt::Key_Return), [this] { log.push_back("save turn"); });
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    // Shift+Space does not match the plain Space bound to `play`, so the editor gets it. The text
    // must be exactly one space, which also shows that Ctrl+Return put no new line there.
    QTest::keyClick(editor, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(log, std::vector<std::string>{"save turn"});
    EXPECT_EQ(editor->toPlainText(), " ") << "Shift+Space types, Ctrl+Return saves";
}

}  // namespace
}  // namespace ruvel
