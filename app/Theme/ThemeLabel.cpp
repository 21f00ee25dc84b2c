/*
 * Writes the light or dark value of a label's colour into the label's own palette. The
 * constructor, setColor and each palette change end in the same step, followScheme, which reads
 * the scheme from the palette the label has at that moment.
 */
#include "Theme/ThemeLabel.h"

#include <QEvent>
#include <QTextDocument>

namespace ruvel {

ThemeLabel::ThemeLabel(const QString& text, const QFont& font, ThemeColor color, QWidget* parent)
    : QLabel(text, parent), color_(color) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    followScheme();
}

void ThemeLabel::setColor(ThemeColor color) {
    color_ = color;
    followScheme();
}

void ThemeLabel::changeEvent(QEvent* event) {
    // Setting the text colour sends one more palette change, which finds it set.
    if (event->type() == QEvent::PaletteChange) followScheme();
    QLabel::changeEvent(event);
}

void ThemeLabel::followScheme() {
    QPalette own = palette();
    const QColor color = color_.in(schemeOf(own));
    if (own.color(QPalette::WindowText) == color) return;
    own.setColor(QPalette::WindowText, color);
    setPalette(own);
}

QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    // pre-wrap keeps line breaks and runs of spaces, which rich text would otherwise fold into
    // single spaces.
    return "<div style=\"white-space:pre-wrap\">" + text.toHtmlEscaped() + "</div>";
}

ThemeLabel* detailLabel(const QString& text, QWidget* parent) {
    return new ThemeLabel(text, Theme::caption(), Theme::secondaryText, parent);
}

}  // namespace ruvel
