#pragma once
// The header of a pane of the main window: the title in `title` at the
// leading edge and the trailing content (usually buttons, or none) at the
// trailing edge, centred vertically, 24 px in from both sides; at least 56 px
// high and taller when the content is; a 1 px rule of `border` along its bottom.

#include <QWidget>

namespace ruvel {

class PaneHeader : public QWidget {
public:
    PaneHeader(const QString& title, QWidget* trailing, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ruvel
