#pragma once
// A speaker of the recording's page as a small rounded chip reading its
// label, which opens the naming popover below it (SpeakerNamePopover.h).
// Its border is the accent while the popover is open.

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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LocalRecordingDetail::Speaker speaker_;
    Popover* naming_;
};

}  // namespace ruvel
