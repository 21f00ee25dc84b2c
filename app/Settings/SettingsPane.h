#pragma once
// The Settings pane of the main window, built with the application model
// alone each time the pane is chosen. For now its header alone.

#include <QWidget>

namespace ruvel {

class AppModel;

class SettingsPane : public QWidget {
public:
    explicit SettingsPane(AppModel& model, QWidget* parent = nullptr);
};

}  // namespace ruvel
