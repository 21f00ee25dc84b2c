#pragma once
// The row of the open turn shows this in place of the turn's text: a text
// box bound both ways to the editor's text and cursor, which grows with its
// lines and takes the focus when shown, unless its editor says otherwise
// this once, and under it the busy sentence while a job runs, Cancel (Esc)
// and Save (Ctrl+Return). Save and its key act only while a job does not run
// and the text holds more than white space. The editor and the model outlive
// the view.

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <string>

#include "Detail/TurnEditor.h"
#include "Shell/AppModel.h"

namespace ruvel {

class TurnEditorView final : public QWidget {
public:
    TurnEditorView(TurnEditor& editor, AppModel& model, QWidget* parent = nullptr);

    QPlainTextEdit& textBox() const { return *text_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The editor's text in the box, the cursor where the edit left it.
    void showText(const std::string& now);
    void refresh();

    TurnEditor& editor_;
    AppModel& model_;
    QPlainTextEdit* text_;
    QWidget* busyLine_;
    QLabel* busy_;
    QPushButton* save_;
};

}  // namespace ruvel
