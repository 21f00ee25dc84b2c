/*
 * Runs a paste test in two processes. The outer case starts an X server and runs the named case as
 * a child on it; the child calls expectPastesSafely, which goes through the ways to paste twice,
 * first with nothing copied and then with a text. The order matters: the clipboard has to be empty
 * until the first round is over, and the second round fills it.
 */
#include "Support/Pasting.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <functional>
#include <vector>

#include "Support/CaseAlone.h"
#include "Support/Render.h"
#include "Support/RunUntil.h"
#include "Support/TestServices.h"
#include "Support/XvfbServer.h"

namespace ruvel::test {

namespace {

// Outside text: accents, an emoji and a line break.
const QString copied = QString::fromUtf8("Grüße 👋\nzweite Zeile");

// Opens the field's context menu as the right button does, expects its
// "Paste" enabled as `offered` says and clicks it; then sees the menu closed.
void pasteFromTheMenu(QPlainTextEdit& field, bool offered) {
    // QTest's right button makes no context menu event: the window system's does.
    const QPoint at(4, 4);
    // Carries the point twice, in the viewport's coordinates and on the screen, where the menu is
    // to open.
    QContextMenuEvent asked(QContextMenuEvent::Mouse, at, field.viewport()->mapToGlobal(at));
    QApplication::sendEvent(field.viewport(), &asked);
    QMenu* menu = nullptr;
    EXPECT_TRUE(runUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr && menu->isVisible();
    })) << "no context menu";
    // The missing menu has already been recorded as a failure; returning here keeps the lines
    // below from using a null pointer.
    if (!menu) return;
    if (QAction* paste = menu->findChild<QAction*>("edit-paste")) {
        EXPECT_EQ(paste->isEnabled(), offered);
        // The click goes to the middle of the entry's own rectangle in the menu, so the action is
        // triggered through the menu's mouse handling and not by a direct call.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
    } else {
        ADD_FAILURE() << "no Paste in the context menu";
    }
    // A click on a disabled entry leaves the menu open.
    if (QApplication::activePopupWidget() == menu) menu->close();
    // The caller goes on to type into the field, so no popup may be left to take the input.
    EXPECT_TRUE(runUntil([&] { return QApplication::activePopupWidget() == nullptr; }));
}

// One way to paste, with the name that a failure's trace shows. The key presses ignore the flag;
// the menu needs it to know whether Paste should be enabled.
struct Way {
    const char* name;
    // Given whether text was copied.
    std::function<void(QPlainTextEdit&, bool)> paste;
};

const std::vector<Way>& ways() {
    static const std::vector<Way> all{
        {"Ctrl+V", [](QPlainTextEdit& field, bool) { QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert", [](QPlainTextEdit& field, bool) { QTest::keyClick(&field, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"the context menu", pasteFromTheMenu},
    };
    return all;
}

}  // namespace

void expectAlonePastesSafely(const std::string& name) {
    XvfbServer server;
    RUVEL_NEED_SERVICE(server.running(), "Xvfb: " + server.failure());
    // The platform and display go in through the environment because Qt chooses its platform when
    // the application object is made, too early for this process to change. `server` stays in
    // scope until the child's result is in.
    const ProcessResult child = runCaseAlone(name, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.display()});
    EXPECT_TRUE(passedAlone(child)) << "status " << child.exitCode << "\n" << child.stdoutText << child.stderrText;
}

void expectPastesSafely(QPlainTextEdit& field) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QClipboard& clipboard = *QGuiApplication::clipboard();
    for (QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        // Both the clipboard and the mouse selection must be empty, since the middle button pastes
        // the selection. No data object at all counts as empty, too.
        const QMimeData* held = clipboard.mimeData(mode);
        ASSERT_TRUE(held == nullptr || held->formats().isEmpty()) << "a program owns the clipboard";
    }
    QWidget& window = *field.window();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    field.setFocus(Qt::OtherFocusReason);
    // Puts the cursor behind the text, where a paste would append.
    QTest::keyClick(&field, Qt::Key_End, Qt::ControlModifier);
    const QString before = field.toPlainText();

    for (const Way& way : ways()) {
        SCOPED_TRACE(std::string(way.name) + ", nothing copied");
        way.paste(field, false);
        EXPECT_EQ(field.toPlainText(), before);
    }
    {
        SCOPED_TRACE("the middle button, nothing selected");
        QTest::mouseClick(field.viewport(), Qt::MiddleButton, {}, QPoint(4, 4));
        EXPECT_EQ(field.toPlainText(), before);
    }

    clipboard.setText(copied);
    QString expected = before;
    for (const Way& way : ways()) {
        SCOPED_TRACE(std::string(way.name) + ", text copied");
        QTest::keyClick(&field, Qt::Key_End, Qt::ControlModifier);
        way.paste(field, true);
        // The expectation grows with the field: after the third way it is `before` followed by
        // three copies. Ctrl+End ahead of each paste keeps the copies at the end.
        expected += copied;
        EXPECT_EQ(field.toPlainText(), expected);
    }
    const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
    EXPECT_TRUE(saveRender(window.grab().toImage(), std::string("pasted-") + test.test_suite_name() + ".png"));
}

}  // namespace ruvel::test
