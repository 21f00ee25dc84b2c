#pragma once
// A speaker of the recording's page as a small rounded chip reading its
// label, which opens the naming popover below it (SpeakerNamePopover.h).
// Its border is the accent while the popover is open. Narrower than its
// label, it elides it and its help shows the label whole.

#include <QAbstractButton>

#include "Shell/AppModel.h"
#include "Status/LocalRecordingDetail.h"
#include "Views/Popover.h"

namespace ruvel {

class SpeakerChip final : public QAbstractButton {
public:
    SpeakerChip(LocalRecordingDetail::Speaker speaker, AppModel& model, QWidget* parent = nullptr);

    Popover& naming() { return *naming_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    LocalRecordingDetail::Speaker speaker_;
    // The label's width, asked for at every pass of a layout; a name may be long.
    int labelWidth_;
    Popover* naming_;
};

}  // namespace ruvel
