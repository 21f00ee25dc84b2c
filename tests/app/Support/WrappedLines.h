#pragma once
// How a word-wrapped label breaks a text at a width: the lines Qt's text
// layout makes, as the label's painting makes them. And the check that a
// line list only breaks between figures: each figure stays whole on a line
// (no-break spaces read as spaces) and no line ends with a separator's dot.

#include <QFont>
#include <QString>
#include <QStringList>
#include <vector>

namespace ruvel::test {

QStringList wrappedLines(const QString& text, const QFont& font, qreal width);

// At every width from that of the widest figure up to that of the whole text.
void expectBreaksOnlyBetweenFigures(const QString& text, const QFont& font, const QStringList& figures);

}  // namespace ruvel::test
