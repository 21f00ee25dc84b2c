#pragma once
// A one-line or wrapped text in a theme font and colour. The colour follows
// the scheme of the label's palette, so the text changes with the appearance
// like every other theme colour.
//
// Labels show text from outside the program (titles, speaker names, error
// texts of servers and of the file system, file and model names), which may
// hold tags: Qt guesses rich text from a tag anywhere before the first line
// break and would then draw links, headings and local images. A themed label
// shows its text as written, and so does a tooltip made by plainToolTip.

#include <QLabel>

#include "Theme/Theme.h"

namespace ruvel {

class ThemeLabel : public QLabel {
public:
    ThemeLabel(const QString& text, const QFont& font, ThemeColor color, QWidget* parent = nullptr);

    void setColor(ThemeColor color);

protected:
    void changeEvent(QEvent* event) override;

private:
    void followScheme();

    ThemeColor color_;
};

// The tooltip that shows `text` as written: unchanged when Qt would take it
// for plain text, else made into rich text that reads as `text`.
QString plainToolTip(const QString& text);

// The secondary lines (hints, times, small status lines): `caption` in
// `secondaryText`. Not `detail`: that names the namespace of Base/Task.h.
ThemeLabel* detailLabel(const QString& text, QWidget* parent = nullptr);

}  // namespace ruvel
