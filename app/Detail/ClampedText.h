#pragma once
// A text from outside the program (a title, a speaker's name) on at most a
// given number of lines: wrapped at the words, or anywhere in a word too long
// for a line, and the last line ending in "…" where more is left. Cut, it
// shows the whole text as its tooltip. It draws the text as written, like
// every themed label, and asks for the height of the lines it shows.

#include <QStringList>

#include "Theme/ThemeLabel.h"

namespace ruvel {

struct ClampedLines {
    QStringList lines;
    // Some of the text is left out.
    bool clamped = false;

    bool operator==(const ClampedLines&) const = default;
};

// `text` in `font` on at most `most` lines of `width`.
ClampedLines clampLines(const QString& text, const QFont& font, int width, int most);

class ClampedText final : public ThemeLabel {
public:
    ClampedText(const QString& text, const QFont& font, ThemeColor color, int lines, QWidget* parent = nullptr);

    // Hides QLabel's: the tooltip follows the text.
    void setText(const QString& text);
    bool isClamped() const { return clamped_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return lines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void measure();
    void showToolTip();

    int lines_;
    // The text's width on one line.
    int oneLine_ = 0;
    bool clamped_ = false;
};

}  // namespace ruvel
