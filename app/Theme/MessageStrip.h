#pragma once
// A message strip: a wrapped line in `danger` in a bordered box of the danger
// colours, for an error that stands above a pane's content.

#include <QString>

#include "Theme/BorderedBox.h"

namespace ruvel {

class ThemeLabel;

class MessageStrip : public BorderedBox {
public:
    explicit MessageStrip(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;

private:
    ThemeLabel* label_;
};

}  // namespace ruvel
