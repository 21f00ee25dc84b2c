#pragma once
// Texts from outside the program (a title said in a recording, a server's
// error text) that Qt would draw as rich text, and the check that a label
// shows such a text as written.

#include <QString>
#include <vector>

class QLabel;

namespace ruvel::test {

struct OutsideText {
    const char* what;
    QString text;
};

// A link, an image from a local file (a real PNG), a heading, an entity, a
// tag after a line break and a tag after 200 characters.
const std::vector<OutsideText>& outsideTexts();

// What a rich text shows, as plain text; a text Qt takes for plain as it is.
QString shownText(const QString& text);

// Expects `label` to show `text` as written, and to look otherwise than the
// same label showing `text` as rich text.
void expectShownAsWritten(QLabel& label, const QString& text);

}  // namespace ruvel::test
