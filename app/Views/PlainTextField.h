#pragma once
// The one multi-line plain-text field of the views: every text box that
// takes more than a line is one, or a kind of one. A paste of a clipboard
// that holds nothing (nothing copied since the X server started, or the
// program that copied has quit) inserts nothing; Qt 6.4 reads the first of
// the clipboard's formats there and ends the program. Any other paste
// inserts as QPlainTextEdit does.

#include <QPlainTextEdit>

namespace ruvel {

class PlainTextField : public QPlainTextEdit {
public:
    explicit PlainTextField(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

protected:
    // Ctrl+V, Shift+Insert, the context menu, the middle button and a drop all come here.
    void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace ruvel
