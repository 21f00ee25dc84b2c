#include "Detail/RecordingDetailView.h"

#include <QVBoxLayout>

#include "Shell/AppModel.h"
#include "Theme/DesignButton.h"
#include "Theme/ThemeLabel.h"

namespace ruvel {

RecordingDetailView::RecordingDetailView(AppModel& model, const std::string& id, QWidget* parent) : QWidget(parent) {
    auto* back = new DesignButton("Back", false, false);
    back->setObjectName("back");
    connect(back, &QPushButton::clicked, this, [&model] { model.closeRecording(); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(12);
    column->addWidget(back, 0, Qt::AlignLeft);
    auto* identifier = new ThemeLabel(QString::fromStdString(id), Theme::title(), Theme::text);
    identifier->setObjectName("identifier");
    identifier->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(identifier);
    column->addStretch();
}

}  // namespace ruvel
