#pragma once
// The page of one archived recording, shown by the Recordings pane in place
// of its list while the model has a recording open. For now a stand-in: the
// recording's identifier and a back button that closes it in the model.

#include <QWidget>
#include <string>

namespace ruvel {

class AppModel;

class RecordingDetailView final : public QWidget {
public:
    RecordingDetailView(AppModel& model, const std::string& id, QWidget* parent = nullptr);
};

}  // namespace ruvel
