/*
 * Builds the rows and cards of the settings groups from Qt layouts. A SettingsRow hands its label
 * block and a group of controls to BesideOrOver, which arranges the two; a SettingsSection stacks
 * finished rows in a bordered card under a heading. The section does not tell a row where it
 * stands, so whoever builds the row must pass `first` to match its place in the card.
 */
#include "Settings/SettingsSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Theme/BorderedBox.h"
#include "Views/BesideOrOver.h"

namespace ruvel {

// Returns a column without a parent, which the caller must put into a layout. The caption moves
// into the column, while the caller may keep its pointer to change the text later.
QWidget* rowLabel(const QString& label, ThemeLabel* caption) {
    auto* column = new QWidget;
    auto* text = new QVBoxLayout(column);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(1);
    auto* name = new QLabel(label);
    name->setWordWrap(true);
    text->addWidget(name);
    caption->setWordWrap(true);
    text->addWidget(caption);
    return column;
}

void paintRowSeparator(QWidget& row) {
    QPainter(&row).fillRect(QRect(0, 0, row.width(), 1), Theme::rowSeparator.of(row));
}

SettingsRow::SettingsRow(const QString& label, std::optional<QString> caption, bool captionIsError, bool first,
                         std::vector<QWidget*> controls, QWidget* parent)
    : QWidget(parent),
      first_(first),
      caption_(new ThemeLabel(QString(), Theme::caption(), Theme::secondaryText)),
      controls_(new QHBoxLayout) {
    setMinimumHeight(46);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* group = new QWidget;
    // Installed on the group before a control is added, so that each control becomes the group's
    // child as it enters the layout.
    group->setLayout(controls_);
    controls_->setContentsMargins(0, 0, 0, 0);
    controls_->setSpacing(8);
    auto* row = new BesideOrOver(*this, rowLabel(label, caption_), group, {16, 8});
    row->setContentsMargins(14, 10, 14, 10);
    for (QWidget* control : controls) addControl(control);
    // Comes after rowLabel has put the caption into its column: making a label without a parent
    // visible would open it as a window of its own.
    setCaption(caption, captionIsError);
}

void SettingsRow::addControl(QWidget* control) { controls_->addWidget(control, 0, Qt::AlignVCenter); }

void SettingsRow::setCaption(const std::optional<QString>& caption, bool isError) {
    caption_->setColor(isError ? Theme::danger : Theme::secondaryText);
    caption_->setText(caption.value_or(QString()));
    // Hiding the label, rather than just emptying it, makes the layout give up its line, so the
    // name stands alone in the column.
    caption_->setVisible(caption.has_value());
}

void SettingsRow::paintEvent(QPaintEvent*) {
    if (!first_) paintRowSeparator(*this);
}

SettingsSection::SettingsSection(const QString& title, std::vector<QWidget*> rows, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* heading = new QLabel(title);
    heading->setFont(Theme::bodySemibold());
    layout->addWidget(heading);
    auto* card = new QWidget;
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(0, 0, 0, 0);
    // Without a gap, each separator, drawn inside its own row, lies directly at the border between
    // two rows.
    stack->setSpacing(0);
    for (QWidget* row : rows) stack->addWidget(row);
    layout->addWidget(new BorderedBox(QMargins(), Theme::groupBackground, Theme::border, card));
}

}  // namespace ruvel
