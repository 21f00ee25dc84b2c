#pragma once
// A text from outside the program (a title, a speaker's name) on at most a
// given number of lines: wrapped at the words, or anywhere in a word too long
// for a line, and the last line ending in "…" where more is left. Cut, it
// shows the whole text as its tooltip. It draws the text as written, like
// every themed label, and asks for the height of the lines it shows. It
// measures the text it holds when asked, however the text was given (QLabel's
// setText is no virtual function).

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

    // Cut short at its width.
    bool isClamped() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return lines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The text's width on one line, measured again once the text or the font changed.
    int oneLine() const;
    // The whole text as the tooltip where `clamped`, none otherwise.
    void showToolTip(bool clamped);

    int lines_;
    // Asked for at every pass of a layout, and a name may be long: kept for
    // the text it was measured for.
    mutable QString measured_;
    mutable int oneLine_ = -1;
};

}  // namespace ruvel
