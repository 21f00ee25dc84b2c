/*
 * Breaks a text into lines with QTextLayout and checks where the breaks fall.
 * expectBreaksOnlyBetweenFigures calls wrappedLines at one width after another, a pixel apart, and
 * stops at the first bad one.
 */
#include "Support/WrappedLines.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace ruvel::test {

QStringList wrappedLines(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    // The width must be set before the line's length is read, since it decides how much text the
    // line takes. An invalid line means that the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.push_back(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

void expectBreaksOnlyBetweenFigures(const QString& text, const QFont& font, const QStringList& figures) {
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    // Measured with the dot and space in front, because a separator may not end a line and so has
    // to start the next one with its figure.
    for (const QString& figure : figures) widest = std::max(widest, metrics.horizontalAdvance("· " + figure));
    const qreal full = metrics.horizontalAdvance(text);
    ASSERT_LT(widest, full) << text.toStdString();
    // With a widest figure of 40.3 and a full text of 120.6, the widths run from 41 to 121, the
    // last of which holds the whole text.
    for (qreal width = std::ceil(widest); width <= full + 1; ++width) {
        QStringList lines = wrappedLines(text, font, width);
        // Trimming removes the space left at a break, which would otherwise hide a dot at the
        // line's end from the check below.
        for (QString& line : lines) line = line.replace(QChar(0x00A0), ' ').trimmed();
        const auto kept = [&](const QString& figure) {
            return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(figure); });
        };
        const bool dotEnds =
            std::any_of(lines.begin(), lines.end(), [](const QString& line) { return line.endsWith(QChar(0x00B7)); });
        if (dotEnds || !std::all_of(figures.begin(), figures.end(), kept)) {
            // The first width that breaks is enough to show.
            ADD_FAILURE() << "at " << width << " px: " << lines.join(" | ").toStdString();
            return;
        }
    }
}

}  // namespace ruvel::test
