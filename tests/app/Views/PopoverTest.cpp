/*
 * Opens popovers and message boxes over a real window and checks that the window and the value
 * behind it stay in step. A popover follows its `shown` flag and an alert its optional `request`:
 * a test sets the value to open one, and a key, a click or a hidden owner that closes it must also
 * clear the value. A closed window may be destroyed later, in the event loop, so the tests hold it
 * by a QPointer and wait until that is null. The alert fixture builds on the popover's and notes
 * in `calls` which button's action ran. The last tests look at the message box's own labels, for
 * literal text and for line length.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Support/OutsideTexts.h"
#include "Support/RunUntil.h"
#include "Views/Alert.h"
#include "Views/Popover.h"

namespace ruvel {
namespace {

using test::runUntil;

// A window with an anchor to open the popover from and a place to click
// beside it; public, so that the tables' steps reach it.
class PopoverTest : public testing::Test {
public:
    PopoverTest() {
        window.resize(400, 300);
        auto* layout = new QVBoxLayout(&window);
        anchor = new QPushButton("Speaker 1");
        beside = new QLabel("elsewhere");
        beside->setMinimumHeight(100);
        layout->addWidget(anchor);
        layout->addWidget(beside);
        // The popover gets a function and not a widget, so it can ask for new content whenever it
        // opens; `made` counts how often it did.
        popover = new Popover(*anchor, [this] {
            ++made;
            auto* field = new QLineEdit;
            field->setObjectName("name");
            return field;
        });
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
    QPushButton* anchor = nullptr;
    QLabel* beside = nullptr;
    Popover* popover = nullptr;
    int made = 0;
};

TEST_F(PopoverTest, OpensBelowItsAnchorWithContentMadeAnew) {
    popover->shown.set(true);
    ASSERT_TRUE(popover->window());
    EXPECT_TRUE(popover->window()->isVisible());
    EXPECT_TRUE(popover->window()->windowFlags().testFlag(Qt::Popup));
    // The popup's geometry is in screen coordinates and the anchor's is relative to its parent, so
    // the anchor is mapped before the two are compared.
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    EXPECT_GT(popover->window()->geometry().top(), anchorRect.bottom());
    // Centres of whole-pixel rectangles are rounded, so they may differ by one.
    EXPECT_NEAR(popover->window()->geometry().center().x(), anchorRect.center().x(), 1);
    EXPECT_TRUE(popover->window()->findChild<QLineEdit*>("name"));
    popover->shown.set(false);
    EXPECT_FALSE(popover->window());
    popover->shown.set(true);
    // Two openings and two contents: what was typed into the first field is not carried into the
    // second.
    EXPECT_EQ(made, 2);
}

TEST_F(PopoverTest, EveryWayItClosesClearsTheFlag) {
    struct Case {
        const char* name;
        std::function<void(PopoverTest&)> close;
    };
    const std::vector<Case> cases{
        {"Esc in its field",
         [](PopoverTest& t) {
             auto* field = t.popover->window()->findChild<QLineEdit*>("name");
             field->setFocus();
             QTest::keyClick(field, Qt::Key_Escape);
         }},
        // Through the window system, as a click reaches an open popup.
        {"a click outside",
         [](PopoverTest& t) {
             QTest::mouseClick(t.window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                               t.beside->mapTo(&t.window, t.beside->rect().center()));
         }},
        {"the flag cleared", [](PopoverTest& t) { t.popover->shown.set(false); }},
        {"the anchor hidden", [](PopoverTest& t) { t.anchor->hide(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        anchor->show();
        popover->shown.set(true);
        ASSERT_TRUE(popover->window());
        // A QPointer turns null when its widget is destroyed, so the deletion can be seen without
        // touching a dead object.
        QPointer<QWidget> opened = popover->window();
        std::vector<bool> told;
        // Subscribes after the opening, so `told` holds only what the closing reports. It must be
        // a single `false`, whichever way the popover was closed.
        Observation watching = popover->shown.subscribe([&](const bool& now) { told.push_back(now); });
        c.close(*this);
        EXPECT_TRUE(runUntil([&] { return !popover->shown.get(); }));
        // The popover has let go of its window by the time the flag is false; the window object
        // itself may last a little longer, which the next wait allows for.
        EXPECT_FALSE(popover->window());
        EXPECT_TRUE(runUntil([&] { return opened.isNull(); })) << "the window goes";
        EXPECT_EQ(told, std::vector<bool>{false}) << "one change";
    }
}

TEST_F(PopoverTest, TheFieldItsContentFocusedTakesTheKeysTypedRightAway) {
    auto* focusing = new Popover(*anchor, [] {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->addWidget(new QPushButton("first"));
        auto* field = new QLineEdit;
        field->setObjectName("field");
        column->addWidget(field);
        // Asks for the focus before the content is shown or belongs to any window. The button
        // comes earlier in the column, so a popover that just took the first control would give
        // the keys to it.
        field->setFocus();
        return content;
    });
    focusing->shown.set(true);
    ASSERT_TRUE(focusing->window());
    // As the window system hands keys on: to the open popup's focus.
    QTest::keyClick(focusing->window()->windowHandle(), 'a');
    EXPECT_EQ(focusing->window()->findChild<QLineEdit*>("field")->text().toStdString(), "a");
}

TEST_F(PopoverTest, GoesWithItsAnchor) {
    popover->shown.set(true);
    QPointer<QWidget> opened = popover->window();
    delete anchor;
    // Checked right after the deletion, without a wait: the window must not outlive its anchor
    // even until the next turn of the event loop.
    EXPECT_TRUE(opened.isNull());
}

// An alert over the window, bound to an optional request.
class AlertTest : public PopoverTest {
public:
    AlertTest() {
        // The content is made from the request's value, so the title counts the ids of the request
        // being asked about.
        alert = new Alert<std::vector<std::string>>(*anchor, [this](const std::vector<std::string>& ids) {
            return AlertContent{
                "Transcribe " + std::to_string(ids.size()) + " recordings again?",
                "The current transcripts are replaced.",
                {{"Cancel", QMessageBox::RejectRole, [this] { calls.push_back("cancel"); }},
                 {"Transcribe again", QMessageBox::AcceptRole, [this, ids] {
                      // Adds " while set" if the request still holds a value when the action runs.
                      // The tables expect "transcribe a" without it, so the request has to be
                      // cleared first. The ids are captured by copy and so remain usable after
                      // that.
                      calls.push_back("transcribe " + ids.front() + (alert->request.get() ? " while set" : ""));
                  }}}};
        });
    }

    // Returns the first button with the role, or null if the box has none, which the callers check
    // before they use it.
    static QAbstractButton* button(const QMessageBox& box, QMessageBox::ButtonRole role) {
        for (QAbstractButton* button : box.buttons()) {
            if (box.buttonRole(button) == role) return button;
        }
        return nullptr;
    }

    // Finds a button of the open alert by its label, or returns null. An alert must be open, since
    // its box is used without a check.
    QAbstractButton* button(const char* title) const {
        for (QAbstractButton* button : alert->box()->buttons()) {
            if (button->text() == title) return button;
        }
        return nullptr;
    }

    Alert<std::vector<std::string>>* alert = nullptr;
    std::vector<std::string> calls;
};

TEST_F(AlertTest, AsksWindowModallyAndEveryDismissalClearsTheRequestFirst) {
    struct Case {
        const char* name;
        std::function<void(AlertTest&)> answer;
        std::vector<std::string> calls;
    };
    // Esc counts as the cancel button and runs its action. Clearing the request or hiding the
    // owner closes the alert without an answer, so neither action runs.
    const std::vector<Case> cases{
        {"the action", [](AlertTest& t) { t.button("Transcribe again")->click(); }, {"transcribe a"}},
        {"the cancel button", [](AlertTest& t) { t.button("Cancel")->click(); }, {"cancel"}},
        {"Esc", [](AlertTest& t) { QTest::keyClick(t.alert->box(), Qt::Key_Escape); }, {"cancel"}},
        {"the request cleared", [](AlertTest& t) { t.alert->request.set(std::nullopt); }, {}},
        {"the owner hidden", [](AlertTest& t) { t.anchor->hide(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        anchor->show();
        // Two ids, so that the title's count and the action's use of the first id are told apart:
        // "2 recordings" and "transcribe a".
        alert->request.set(std::vector<std::string>{"a", "b"});
        QPointer<QMessageBox> box = alert->box();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        // The parent is the whole window and not the anchor inside it, as a window-modal box
        // blocks the window it belongs to.
        EXPECT_EQ(box->parentWidget(), &window);
        EXPECT_EQ(box->text(), "Transcribe 2 recordings again?");
        EXPECT_EQ(box->informativeText(), "The current transcripts are replaced.");
        c.answer(*this);
        EXPECT_TRUE(runUntil([&] { return box.isNull(); }));
        EXPECT_FALSE(alert->request.get());
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(AlertTest, ANewRequestReplacesTheOpenAlert) {
    alert->request.set(std::vector<std::string>{"a"});
    QPointer<QMessageBox> first = alert->box();
    alert->request.set(std::vector<std::string>{"b", "c", "d"});
    EXPECT_TRUE(runUntil([&] { return first.isNull(); }));
    ASSERT_TRUE(alert->box());
    EXPECT_EQ(alert->box()->text(), "Transcribe 3 recordings again?");
    // Being replaced is not an answer: the first alert goes without running even its cancel
    // action.
    EXPECT_TRUE(calls.empty());
    button("Transcribe again")->click();
    // The action belongs to the new request, whose first id is "b"; the old alert's "a" must not
    // come back.
    EXPECT_EQ(calls, std::vector<std::string>{"transcribe b"});
}

// A destructive button is never the default, as the desktops' guidelines
// have it: in an alert that holds one, Return and Enter choose Cancel (or,
// without one, a button that is not destructive), also with the focus moved
// onto the destructive button; only a click or Space on it runs its action.
TEST_F(AlertTest, ReturnNeverChoosesADestructiveButton) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, QMessageBox::ButtonRole>> buttons;
        const char* chosen;
    };
    const std::vector<Case> cases{
        {"destructive, then cancel", {{"Delete", QMessageBox::DestructiveRole}, {"Cancel", QMessageBox::RejectRole}},
         "Cancel"},
        {"cancel, then destructive", {{"Cancel", QMessageBox::RejectRole}, {"Delete", QMessageBox::DestructiveRole}},
         "Cancel"},
        {"destructive, accepting and cancel",
         {{"Delete", QMessageBox::DestructiveRole},
          {"Keep", QMessageBox::AcceptRole},
          {"Cancel", QMessageBox::RejectRole}},
         "Cancel"},
        {"no cancel", {{"Delete", QMessageBox::DestructiveRole}, {"Keep", QMessageBox::AcceptRole}}, "Keep"},
    };
    std::vector<std::string> chosen;
    // Here the request is the list of buttons itself, so one alert serves all the cases. As a
    // local it is destroyed before the fixture's window and anchor.
    Alert<std::vector<std::pair<const char*, QMessageBox::ButtonRole>>> asking(*anchor, [&](const auto& buttons) {
        AlertContent content{"Delete 1 recording?", "", {}};
        for (const auto& [title, role] : buttons) {
            // The action keeps its own copy of the title. A reference to the loop's `title` would
            // dangle once this function has returned, long before a button is chosen.
            content.buttons.push_back({title, role, [&chosen, title = std::string(title)] { chosen.push_back(title); }});
        }
        return content;
    });
    for (const Case& c : cases) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            for (const bool onDestructive : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (key == Qt::Key_Return ? ", Return" : ", Enter") +
                             (onDestructive ? ", on the destructive button" : ""));
                chosen.clear();
                asking.request.set(c.buttons);
                QPointer<QMessageBox> box = asking.box();
                ASSERT_TRUE(box);
                // Until the box is the active window, `focusWidget` may be null or belong to
                // another window, and the keys below would miss the box.
                ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == box; }));
                QAbstractButton* destructive = button(*box, QMessageBox::DestructiveRole);
                ASSERT_TRUE(destructive);
                // As a person would: Tab until the destructive button has the focus.
                for (int tab = 0; onDestructive && !destructive->hasFocus() && tab < 5; ++tab) {
                    // Each press moves the focus, so the next Tab goes to the control that has it
                    // by then. The limit of five ends the loop if the button cannot be reached,
                    // and the check below then fails instead of the test hanging.
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                }
                if (onDestructive) {
                    ASSERT_TRUE(destructive->hasFocus());
                }
                // Sent to the control with the focus, as the window system would do, so in the
                // second half of the rounds the destructive button itself receives the key.
                QTest::keyClick(QApplication::focusWidget(), key);
                EXPECT_TRUE(runUntil([&] { return box.isNull(); }));
                // Exactly one action may run. With Delete, Keep and Cancel it is "Cancel", even
                // from the focused Delete; without a Cancel it is "Keep".
                EXPECT_EQ(chosen, std::vector<std::string>{c.chosen});
            }
        }
    }
    // Space on the focused destructive button is its own key.
    chosen.clear();
    asking.request.set(cases.front().buttons);
    QPointer<QMessageBox> box = asking.box();
    ASSERT_TRUE(box);
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == box; }));
    QAbstractButton* destructive = button(*box, QMessageBox::DestructiveRole);
    ASSERT_TRUE(destructive);
    destructive->setFocus();
    QTest::keyClick(destructive, Qt::Key_Space);
    EXPECT_TRUE(runUntil([&] { return box.isNull(); }));
    // The counterpart to the rounds above: the destructive action stays within reach of the
    // keyboard, though not by Return or Enter.
    EXPECT_EQ(chosen, std::vector<std::string>{"Delete"});
}

// An alert's title and message may carry outside text (a server's error, a
// recording's title): both show as written.
TEST_F(AlertTest, ShowsOutsideTextAsWritten) {
    Alert<QString> told(*anchor, [](const QString& text) {
        // The button has no action of its own; the alert is closed through its request at the end
        // of each round.
        return AlertContent{text.toStdString(), "It failed: " + text.toStdString(), {{"OK", QMessageBox::AcceptRole}}};
    });
    for (const test::OutsideText& outside : test::outsideTexts()) {
        SCOPED_TRACE(outside.what);
        told.request.set(outside.text);
        ASSERT_TRUE(told.box());
        // These are the object names that Qt gives the labels inside a QMessageBox. The search
        // yields null if a label is not there, hence the assertion before they are used.
        auto* title = told.box()->findChild<QLabel*>("qt_msgbox_label");
        auto* message = told.box()->findChild<QLabel*>("qt_msgbox_informativelabel");
        ASSERT_TRUE(title && message);
        test::expectShownAsWritten(*title, outside.text);
        // The prefix puts the outside text in the middle of the message, so it must also show as
        // written where it does not come first.
        test::expectShownAsWritten(*message, "It failed: " + outside.text);
        told.request.set(std::nullopt);
    }
}

// The mean length of the lines `text` breaks into at `width` in `font`, the
// last line left out; 0 for a single line.
double charactersPerLine(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(wrapping);
    layout.beginLayout();
    // The width has to be set before the next line is created, because it decides where this line
    // ends and so where the next begins. An invalid line means that the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(width);
    layout.endLayout();
    // With one line there is nothing left once the last is dropped, and the division below would
    // be by zero.
    if (layout.lineCount() < 2) return 0;
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    // The start of the last line equals the number of characters in the lines before it. Three
    // lines with the last starting at 110 give 110 / 2 = 55.
    return double(last.textStart()) / (layout.lineCount() - 1);
}

// An alert has the proportions of the desktop's own message boxes: a long
// message runs about 55 characters a line, a short one stays on one line, and
// the box is a dialog without buttons to minimise or maximise it.
TEST_F(AlertTest, HasTheProportionsOfTheDesktopsMessageBoxes) {
    const std::string paragraph =
        "About 4 minutes on this computer. The current transcripts are overwritten; the estimate is not a "
        "guarantee. Corrections and speaker names you entered for these transcripts are lost. Recordings that "
        "are not transcribed again stay in the queue for the next pass.";
    Alert<std::string> asking(*anchor, [](const std::string& message) {
        return AlertContent{"Transcribe 1 recording again?",
                            message,
                            {{"Transcribe again", QMessageBox::AcceptRole}, {"Cancel", QMessageBox::RejectRole}}};
    });
    for (const std::string& message : {paragraph, std::string("The current transcripts are replaced.")}) {
        SCOPED_TRACE(message);
        asking.request.set(message);
        QMessageBox* box = asking.box();
        ASSERT_TRUE(box);
        ASSERT_TRUE(runUntil([&] { return box->isVisible(); }));
        const Qt::WindowFlags flags = box->windowFlags();
        // A window type is made of several bits, some of them shared between types, so the type
        // bits are cut out and compared as a whole instead of testing one flag.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel");
        ASSERT_TRUE(label);
        // Breaks the label's text again in its own font and at the width inside its frame, as the
        // label does not report its lines.
        const double perLine = charactersPerLine(label->text(), label->font(), label->contentsRect().width());
        if (message == paragraph) {
            // The range leaves room around 55, since words of different lengths and the font at
            // hand shift where the lines break.
            EXPECT_GE(perLine, 50);
            EXPECT_LE(perLine, 60);
        } else {
            EXPECT_EQ(perLine, 0) << "one line";
        }
        // Closes this alert before the next message opens one, so that each round measures a new
        // box.
        asking.request.set(std::nullopt);
    }
}

}  // namespace
}  // namespace ruvel
