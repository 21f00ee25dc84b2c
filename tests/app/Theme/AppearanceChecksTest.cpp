#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Support/FaintTexts.h"
#include "Support/FreshColours.h"
#include "Theme/Theme.h"

namespace ruvel::test {
namespace {

// A window with one control of each kind that shows a text, in Qt's own
// widgets over the application palette.
std::unique_ptr<QWidget> controls() {
    auto root = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(root.get());
    const auto add = [&](QWidget* control, const char* name) {
        control->setObjectName(name);
        layout->addWidget(control);
    };
    add(new QLabel("A label"), "label");
    add(new QPushButton("A button"), "button");
    add(new QLineEdit("A field"), "field");
    auto* menu = new QComboBox;
    menu->addItem("A menu");
    add(menu, "menu");
    add(new QPlainTextEdit("An editor's line"), "editor");
    auto* table = new QTableWidget(2, 2);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            table->setItem(row, column, new QTableWidgetItem(QString("Cell %1 %2").arg(row).arg(column)));
        }
    }
    add(table, "table");
    root->resize(320, 420);
    return root;
}

class AppearanceChecks : public testing::Test {
protected:
    ~AppearanceChecks() override { QApplication::setPalette(saved); }

    // The widgets polish themselves anew for a palette in posted events.
    static void use(ColorScheme scheme) {
        QApplication::setPalette(Theme::palette(scheme));
        QApplication::processEvents();
    }

    static void show(QWidget& root) {
        root.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&root));
    }

    static QTableWidgetItem& cell(QWidget& root, int row, int column) {
        return *root.findChild<QTableWidget*>("table")->item(row, column);
    }

    const QPalette saved = QApplication::palette();
};

// A control that keeps the light colours after the switch to dark reads well
// (dark on light), yet differs from the same control made in dark; nothing
// else does, and a window whose controls all follow shows no difference.
TEST_F(AppearanceChecks, AControlLeftInTheOldAppearanceDiffersFromAFreshOne) {
    const QString light = "color: " + Theme::text.in(ColorScheme::light).name() +
                          "; background: " + Theme::background.in(ColorScheme::light).name() + ";";
    const auto styled = [light](const char* name) {
        return [light, name](QWidget& root) { root.findChild<QWidget*>(name)->setStyleSheet(light); };
    };
    struct Case {
        const char* name;
        std::function<void(QWidget&)> keepLight;
        const char* place;  // in every line found; none when nothing differs
        const char* named;  // in one line at least
    };
    const std::vector<Case> cases{
        {"nothing", [](QWidget&) {}, nullptr, nullptr},
        {"a label", styled("label"), "#label[", "#label["},
        {"a button", styled("button"), "#button[", "#button["},
        {"a field", styled("field"), "#field[", "#field["},
        {"a menu", styled("menu"), "#menu[", "#menu["},
        {"a plain-text editor", styled("editor"), "#editor[", "#editor["},
        {"a table", styled("table"), "#table[", "#table["},
        {"a table's cell",
         [](QWidget& root) {
             cell(root, 1, 1).setForeground(Theme::text.in(ColorScheme::light));
             cell(root, 1, 1).setBackground(Theme::background.in(ColorScheme::light));
         },
         "#table[", "cell 1,1"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        use(ColorScheme::light);
        const std::unique_ptr<QWidget> live = controls();
        each.keepLight(*live);
        show(*live);
        use(ColorScheme::dark);
        const ControlColours now = controlColours(*live);
        EXPECT_EQ(faintTexts(*live), std::vector<std::string>{});
        const std::unique_ptr<QWidget> fresh = controls();
        show(*fresh);
        const std::vector<std::string> unlike = unlikeFresh(now, controlColours(*fresh));
        if (!each.place) {
            EXPECT_EQ(unlike, std::vector<std::string>{});
            continue;
        }
        for (const std::string& line : unlike) EXPECT_NE(line.find(each.place), std::string::npos) << line;
        EXPECT_TRUE(std::any_of(unlike.begin(), unlike.end(),
                                [&](const std::string& line) { return line.find(each.named) != std::string::npos; }))
            << testing::PrintToString(unlike);
    }
}

// A faint text is found by its own glyphs, whatever is drawn around them: a
// dark border does not make a faint label or field readable. Cells and
// editors' lines count as texts.
TEST_F(AppearanceChecks, AFaintTextIsFoundByItsGlyphs) {
    const auto styled = [](const char* name, const char* sheet) {
        return [name, sheet](QWidget& root) { root.findChild<QWidget*>(name)->setStyleSheet(sheet); };
    };
    struct Case {
        const char* name;
        std::function<void(QWidget&)> change;
        const char* faint;  // the one faint text's control; none when all read well
    };
    const std::vector<Case> cases{
        {"nothing", [](QWidget&) {}, nullptr},
        {"a dark label in a dark border", styled("label", "color: #1d1d1f; border: 1px solid #000; padding: 2px;"),
         nullptr},
        {"a faint label", styled("label", "color: #e4e4e8;"), "\"label\""},
        {"a faint label in a dark border", styled("label", "color: #e4e4e8; border: 1px solid #000; padding: 2px;"),
         "\"label\""},
        {"a faint field in a dark border", styled("field", "color: #e4e4e8; border: 2px solid #000; padding: 2px;"),
         "\"field\""},
        {"a faint plain-text editor", styled("editor", "color: #e4e4e8;"), "\"editor\""},
        {"a faint cell", [](QWidget& root) { cell(root, 0, 1).setForeground(QColor(0xE4E4E8)); }, "cell 0,1"},
    };
    use(ColorScheme::light);
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::unique_ptr<QWidget> root = controls();
        each.change(*root);
        show(*root);
        const std::vector<std::string> faint = faintTexts(*root);
        if (!each.faint) {
            EXPECT_EQ(faint, std::vector<std::string>{});
            continue;
        }
        EXPECT_EQ(faint.size(), 1u) << testing::PrintToString(faint);
        for (const std::string& line : faint) EXPECT_NE(line.find(each.faint), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace ruvel::test
