#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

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
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    EXPECT_GT(popover->window()->geometry().top(), anchorRect.bottom());
    EXPECT_NEAR(popover->window()->geometry().center().x(), anchorRect.center().x(), 1);
    EXPECT_TRUE(popover->window()->findChild<QLineEdit*>("name"));
    popover->shown.set(false);
    EXPECT_FALSE(popover->window());
    popover->shown.set(true);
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
        QPointer<QWidget> opened = popover->window();
        std::vector<bool> told;
        Observation watching = popover->shown.subscribe([&](const bool& now) { told.push_back(now); });
        c.close(*this);
        EXPECT_TRUE(runUntil([&] { return !popover->shown.get(); }));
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
    EXPECT_TRUE(opened.isNull());
}

// An alert over the window, bound to an optional request.
class AlertTest : public PopoverTest {
public:
    AlertTest() {
        alert = new Alert<std::vector<std::string>>(*anchor, [this](const std::vector<std::string>& ids) {
            return AlertContent{
                "Transcribe " + std::to_string(ids.size()) + " recordings again?",
                "The current transcripts are replaced.",
                {{"Cancel", QMessageBox::RejectRole, [this] { calls.push_back("cancel"); }},
                 {"Transcribe again", QMessageBox::AcceptRole, [this, ids] {
                      calls.push_back("transcribe " + ids.front() + (alert->request.get() ? " while set" : ""));
                  }}}};
        });
    }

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
        alert->request.set(std::vector<std::string>{"a", "b"});
        QPointer<QMessageBox> box = alert->box();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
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
    EXPECT_TRUE(calls.empty());
    button("Transcribe again")->click();
    EXPECT_EQ(calls, std::vector<std::string>{"transcribe b"});
}

}  // namespace
}  // namespace ruvel
