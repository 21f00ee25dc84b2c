#include "Settings/SettingsPane.h"

#include <QVBoxLayout>

#include "Theme/PaneHeader.h"

namespace ruvel {

SettingsPane::SettingsPane(AppModel&, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new PaneHeader("Settings", nullptr));
    column->addStretch(1);
}

}  // namespace ruvel
