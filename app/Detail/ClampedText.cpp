#include "Detail/ClampedText.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <limits>

namespace ruvel {

namespace {

// The text's own line breaks break its lines, as in a label.
QString flowing(const QString& text) {
    QString flowing = text;
    flowing.replace('\n', QChar::LineSeparator);
    return flowing;
}

// The text's width on one line as the lines are broken: the text layout
// can measure a pixel more than the font's metrics (a háček from a fallback
// font), and a title given the metrics' width broke onto a second line.
int oneLineWidth(QString text, const QFont& font) {
    text.replace('\n', ' ');
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    qreal width = 0;
    if (line.isValid()) {
        line.setLineWidth(std::numeric_limits<int>::max() / 2);
        width = line.naturalTextWidth();
    }
    layout.endLayout();
    return int(std::ceil(width));
}

}  // namespace

ClampedLines clampLines(const QString& text, const QFont& font, int width, int most) {
    ClampedLines shown;
    if (text.isEmpty() || most < 1) return shown;
    const QFontMetricsF metrics(font);
    const QString flowed = flowing(text);
    QTextLayout layout(flowed, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        const bool last = shown.lines.size() + 1 == most;
        const int end = line.textStart() + line.textLength();
        if (last && end < flowed.size()) {
            // The rest on one line, cut where it runs out.
            QString rest = flowed.mid(line.textStart());
            rest.replace(QChar::LineSeparator, ' ');
            shown.lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            shown.clamped = true;
            break;
        }
        QString part = flowed.mid(line.textStart(), line.textLength());
        if (part.endsWith(QChar::LineSeparator)) part.chop(1);
        shown.lines.append(part);
    }
    layout.endLayout();
    return shown;
}

ClampedText::ClampedText(const QString& text, const QFont& font, ThemeColor color, int lines, QWidget* parent)
    : ThemeLabel(text, font, color, parent), lines_(lines) {
    setSizePolicy(QSizePolicy::Preferred, lines_ > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    showToolTip(isClamped());
}

bool ClampedText::isClamped() const { return clampLines(text(), font(), contentsRect().width(), lines_).clamped; }

QSize ClampedText::sizeHint() const {
    const int width = oneLine();
    return {width, lines_ > 1 ? heightForWidth(std::min(width, maximumWidth())) : fontMetrics().height()};
}

QSize ClampedText::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")), fontMetrics().height()};
}

int ClampedText::heightForWidth(int width) const {
    const qsizetype shown = clampLines(text(), font(), width, lines_).lines.size();
    return int(std::max<qsizetype>(shown, 1)) * fontMetrics().lineSpacing();
}

bool ClampedText::event(QEvent* event) {
    // The tooltip shown is that of the text now held, however soon after a change.
    if (event->type() == QEvent::ToolTip) showToolTip(isClamped());
    return ThemeLabel::event(event);
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const QRect area = contentsRect();
    const ClampedLines shown = clampLines(text(), font(), area.width(), lines_);
    // A text given through QLabel reaches this class first here.
    showToolTip(shown.clamped);
    const int line = fontMetrics().lineSpacing();
    // Centred in a taller area, as a label is.
    int y = area.top() + std::max(0, (area.height() - int(shown.lines.size()) * line) / 2);
    for (const QString& each : shown.lines) {
        painter.drawText(QRect(area.left(), y, area.width(), line), Qt::AlignLeft | Qt::AlignVCenter, each);
        y += line;
    }
}

void ClampedText::resizeEvent(QResizeEvent* event) {
    ThemeLabel::resizeEvent(event);
    showToolTip(isClamped());
}

void ClampedText::changeEvent(QEvent* event) {
    ThemeLabel::changeEvent(event);
    if (event->type() != QEvent::FontChange) return;
    oneLine_ = -1;
    updateGeometry();
    showToolTip(isClamped());
}

int ClampedText::oneLine() const {
    if (oneLine_ < 0 || measured_ != text()) {
        measured_ = text();
        oneLine_ = oneLineWidth(measured_, font());
    }
    return oneLine_;
}

void ClampedText::showToolTip(bool clamped) {
    const QString tip = clamped ? plainToolTip(text()) : QString();
    if (tip != toolTip()) setToolTip(tip);
}

}  // namespace ruvel
