// The panel from the keyboard, as the tray shows it: Tab goes through every
// control once in reading order, each stop shows that it has the focus in
// the light and the dark scheme, and Return or Space acts on it. Also a
// sheet of the panel at each stop, for a person to look at.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Panel/MenuView.h"
#include "Support/ModelOverArchive.h"
#include "Support/Render.h"
#include "Support/RunUntil.h"
#include "Theme/Theme.h"

namespace ruvel {
namespace {

class PanelKeyboard : public test::ModelOverArchive {
protected:
    int quits = 0;

    void SetUp() override {
        make();
        model->openWindowAction = seams.windowOpener();
    }
    void TearDown() override { QApplication::setPalette(saved); }

    // The panel in `scheme` as the tray shows it: a popup holding the view,
    // which has the focus. The warnings come after it is made, as a refresh
    // brings them.
    std::unique_ptr<QWidget> panel(ColorScheme scheme = ColorScheme::light) {
        QApplication::setPalette(Theme::palette(scheme));
        auto made = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::Popup);
        auto* layout = new QVBoxLayout(made.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        auto* view = new MenuView(
            *model, [this] { ++quits; }, made.get());
        layout->addWidget(view);
        made->setFocusProxy(view);
        view->setFocus();
        made->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(made.get()));
        model->warnings.set({
            {WarningKind::notLoggedIn, "Not logged in to Plaud", WarningAction::logIn, true, std::nullopt},
            {WarningKind::transcriptionsFailed, "2 recordings could not be transcribed.", WarningAction::retry, true,
             std::nullopt},
        });
        // A widget added to a shown one shows at the next turn of the loop.
        EXPECT_TRUE(test::runUntil([&] {
            const QList<QWidget*> controls = made->findChildren<QWidget*>("warningControl");
            return controls.size() == 2 &&
                   std::all_of(controls.begin(), controls.end(), [](QWidget* control) { return control->isVisible(); });
        }));
        test::settleLayouts(*made);
        EXPECT_EQ(QApplication::focusWidget(), view);
        return made;
    }

    // Tab from the panel as it opens, round once: the widgets it stops at.
    static std::vector<QWidget*> tabRound(QWidget& panel, const std::function<void(QWidget&)>& atEach = {}) {
        std::vector<QWidget*> visited;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        for (int press = 0; press < 30; ++press) {
            QWidget* focused = QApplication::focusWidget();
            if (!focused || focused->window() != &panel || (!visited.empty() && focused == visited.front())) break;
            visited.push_back(focused);
            if (atEach) atEach(*focused);
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        return visited;
    }

    const QPalette saved = QApplication::palette();
};

// Its name, or the title of an unnamed button.
std::string nameOf(const QWidget* widget) {
    if (!widget->objectName().isEmpty()) return widget->objectName().toStdString();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text().toStdString();
    return widget->metaObject()->className();
}

std::vector<std::string> namesOf(const std::vector<QWidget*>& widgets) {
    std::vector<std::string> names;
    for (const QWidget* widget : widgets) names.push_back(nameOf(widget));
    return names;
}

// The pixels within 3 px inside the edge of `image` that differ from
// `other` by more than a quarter of the full range in a channel.
int changedAlongTheEdge(const QImage& image, const QImage& other) {
    int changed = 0;
    const QRect inner = image.rect().adjusted(3, 3, -3, -3);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (inner.contains(x, y)) continue;
            const QColor a = image.pixelColor(x, y);
            const QColor b = other.pixelColor(x, y);
            if (std::max(
                    {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())}) > 64)
                ++changed;
        }
    }
    return changed;
}

// The warnings' buttons were made last and came after "Quit Ruvel"; the
// rows took the focus without ringing it; the view itself was a stop.
TEST_F(PanelKeyboard, TabGoesThroughEveryControlOnceInReadingOrder) {
    auto shown = panel();
    const std::vector<std::string> reading{"Log in",     "Retry",    "recordButton", "videoMenuButton",
                                           "syncButton", "openMain", "openArchive",  "quit"};
    EXPECT_EQ(namesOf(tabRound(*shown)), reading);
    // Back from the panel as it opens: the last control.
    shown->hide();
    shown->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
    shown->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(nameOf(QApplication::focusWidget()), "quit");
}

TEST_F(PanelKeyboard, EveryStopShowsItHasTheFocusInBothSchemes) {
    std::vector<std::vector<QImage>> shots;
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        auto shown = panel(scheme);
        shots.emplace_back();
        const std::vector<QWidget*> stops = tabRound(*shown, [&](QWidget& control) {
            const QRect area(control.mapTo(shown.get(), QPoint()), control.size());
            const QImage focused = shown->grab(area).toImage();
            shots.back().push_back(shown->grab().toImage());
            control.clearFocus();
            const QImage plain = shown->grab(area).toImage();
            control.setFocus(Qt::OtherFocusReason);
            EXPECT_GE(changedAlongTheEdge(focused, plain), area.width() + area.height()) << nameOf(&control);
        });
        EXPECT_EQ(stops.size(), 8u);
    }
    // Light above dark, a panel per stop; the panel is the same size in both.
    ASSERT_FALSE(shots.front().empty());
    const QSize each = shots.front().front().size();
    const int gap = 10;
    QImage sheet(int(shots.front().size()) * (each.width() + gap) + gap, 2 * (each.height() + gap) + gap,
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&sheet);
    for (std::size_t row = 0; row < shots.size(); ++row) {
        for (std::size_t column = 0; column < shots[row].size(); ++column) {
            painter.drawImage(gap + int(column) * (each.width() + gap), gap + int(row) * (each.height() + gap),
                              shots[row][column]);
        }
    }
    painter.end();
    ASSERT_TRUE(test::saveRender(sheet, "panel-focus.png"));
}

// Each control, reached by Tab, acts on Return and on Space.
TEST_F(PanelKeyboard, ReturnAndSpaceActOnTheFocusedControl) {
    struct Case {
        const char* control;
        // What the fakes log for its action; none: the quit.
        const char* call;
    };
    const std::vector<Case> cases{
        {"syncButton", "sync"}, {"openMain", "openWindow"}, {"openArchive", "openFolder"},
        {"quit", nullptr},      {"Retry", "retryFailed"},
    };
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        for (const Case& each : cases) {
            SCOPED_TRACE(std::string(each.control) + (key == Qt::Key_Return ? ", Return" : ", Space"));
            auto shown = panel();
            const auto acted = [&, before = each.call ? seams.log->count(each.call) : std::size_t(quits)] {
                return (each.call ? seams.log->count(each.call) : std::size_t(quits)) == before + 1;
            };
            QWidget* reached = nullptr;
            tabRound(*shown, [&](QWidget& control) {
                if (!reached && nameOf(&control) == each.control) reached = &control;
            });
            ASSERT_NE(reached, nullptr) << "Tab does not reach it";
            reached->setFocus(Qt::TabFocusReason);
            QTest::keyClick(reached, key);
            EXPECT_TRUE(executor.runUntil(acted));
            settle();
            EXPECT_TRUE(acted()) << "once";
        }
    }
}

}  // namespace
}  // namespace ruvel
