#pragma once
// The summary tab of a recording's page: the warning strip or the plain row
// with "Copy" and the write or regenerate button, the line saying why no
// summary can be asked for, and the summary as styled, selectable text at
// most 720 wide. The button asks first in a window-modal alert. A click on a
// link opens only a web link, through the desktop; "Copy" puts exactly the
// Markdown on the clipboard. Made for one detail: the page makes it anew
// when the detail changes. The model outlives the view.

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBrowser>

#include "Detail/SummaryViewState.h"
#include "Shell/AppModel.h"
#include "Views/Alert.h"

namespace ruvel {

class SummaryView final : public QScrollArea {
public:
    SummaryView(LocalRecordingDetail detail, AppModel& model, QWidget* parent = nullptr);

    const SummaryViewState& state() const { return state_; }
    // The write or regenerate confirmation, shown while it holds a request.
    Alert<bool>& confirming() { return *confirming_; }
    // None without a summary.
    QTextBrowser* text() const { return text_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    LocalRecordingDetail detail_;
    AppModel& model_;
    SummaryViewState state_;
    Alert<bool>* confirming_ = nullptr;
    QPushButton* regenerate_ = nullptr;
    QLabel* reason_ = nullptr;
    QTextBrowser* text_ = nullptr;
};

}  // namespace ruvel
