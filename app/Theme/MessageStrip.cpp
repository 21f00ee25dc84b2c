/*
 * Has the base class take a new label as the box's content, then finds it among the children, so
 * the text lives only in that label.
 */
#include "Theme/MessageStrip.h"

#include "Theme/ThemeLabel.h"

namespace ruvel {

MessageStrip::MessageStrip(QWidget* parent)
    : BorderedBox(QMargins(14, 10, 14, 10), Theme::dangerBackground, Theme::dangerBorder,
                  new ThemeLabel({}, Theme::body(), Theme::danger), parent),
      label_(findChild<ThemeLabel*>()) {
    label_->setWordWrap(true);
}

void MessageStrip::setText(const QString& text) { label_->setText(text); }

QString MessageStrip::text() const { return label_->text(); }

}  // namespace ruvel
