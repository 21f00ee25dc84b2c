#pragma once
// The editor of the transcription's key terms, one per line: a plain-text
// editor in `body`, inset 3 px at the sides and 5 px above and below in a
// box of exactly 240 by 68 px (radius 6, `controlBackground`, outlined in
// `controlBorder`, ringed while the editor has the focus), scrolling what is
// longer; Tab leaves it. While the text is empty (a blank or a line break is
// not) "one per line" lies over its top-leading corner in `secondaryText` at
// 70 % and lets clicks through. It changes nothing of the text: `edited`
// hears the text as typed; showText tells nothing.

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>
#include <functional>
#include <string>

namespace ruvel {

class KeyTermsEditor final : public QWidget {
public:
    explicit KeyTermsEditor(QWidget* parent = nullptr);

    std::function<void(const std::string& text)> edited = [](const std::string&) {};

    void showText(const std::string& text);

    QPlainTextEdit& editor() const { return *editor_; }
    QLabel& placeholder() const { return *placeholder_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followText();
    void followScheme();

    QPlainTextEdit* editor_;
    QLabel* placeholder_;
    // The text last told or shown.
    std::string text_;
};

}  // namespace ruvel
