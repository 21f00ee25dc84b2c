/*
 * Supplies texts that look like rich text and checks how a label shows them. A QTextDocument turns
 * rich text into what a reader would see, which shownText gives and expectShownAsWritten compares.
 * The check works twice: on the label's format and text, then on its pixels.
 */
#include "Support/OutsideTexts.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>

namespace ruvel::test {

namespace {

// A red square in a folder of the test program's own, for the image that a
// rich text would load from the disk.
QString localImage() {
    // Static, so that the picture stays on the disk as long as the static list in outsideTexts()
    // that holds its path.
    static QTemporaryDir folder;
    const QString path = folder.filePath("local.png");
    QImage square(48, 48, QImage::Format_RGB32);
    square.fill(Qt::red);
    EXPECT_TRUE(square.save(path));
    return path;
}

QString richShown(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

}  // namespace

const std::vector<OutsideText>& outsideTexts() {
    static const std::vector<OutsideText> texts{
        {"a link", R"(<a href="file:///bin/sh">LINKTITLE</a> said)"},
        {"a local image", "<b>BOLDUSER</b> <img src=\"" + localImage() + "\">"},
        {"a heading", "<h1>BIGTITLE</h1>"},
        {"an entity", "Fish &amp; chips"},
        {"a tag after a line break", "First line\n<b>BOLD</b> second line"},
        // Taken for rich text, the whole text is: its first line shows "AT&T".
        {"a tag after 200 characters", "AT&amp;T " + QString("word ").repeated(40) + "<i>LATE</i>"},
    };
    return texts;
}

QString shownText(const QString& text) { return Qt::mightBeRichText(text) ? richShown(text) : text; }

void expectShownAsWritten(QLabel& label, const QString& text) {
    switch (label.textFormat()) {
    case Qt::PlainText: EXPECT_EQ(label.text(), text); break;
    // A rich label passes when its markup was escaped, so that reading it back gives `text` letter
    // for letter.
    case Qt::RichText: EXPECT_EQ(richShown(label.text()), text) << "rich text that reads as written"; break;
    default: ADD_FAILURE() << "the label guesses the format of " << label.text().toStdString();
    }
    const QImage shown = label.grab().toImage();
    const QString before = label.text();
    const Qt::TextFormat format = label.textFormat();
    // The label itself draws the counterexample, so size, font and colours are equal and a
    // difference can come from the reading alone. Its own text and format are put back before the
    // expectation.
    label.setTextFormat(Qt::RichText);
    label.setText(text);
    const QImage rich = label.grab().toImage();
    label.setText(before);
    label.setTextFormat(format);
    EXPECT_TRUE(shown != rich) << "drawn as the same text would be drawn as rich text";
}

}  // namespace ruvel::test
