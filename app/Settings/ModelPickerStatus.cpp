/*
 * Keeps the caption under a model selector in step with the snapshot and the model lists. Both
 * reactions and showFor lead to update(), which takes one PickerStatusView and sets the text, its
 * colour and at most one of the two buttons from it. The buttons change nothing here themselves:
 * they call on the model, and a changed snapshot or list brings the caption up to date.
 * allowsNone_ is fixed at construction, while showFor replaces the list and the selection.
 */
#include "Settings/ModelPickerStatus.h"

#include <QHBoxLayout>

#include "Views/ViewLink.h"

namespace ruvel {

namespace {

ThemeColor colour(PickerStatusView::Tone tone) {
    switch (tone) {
    case PickerStatusView::Tone::warning: return Theme::warning;
    case PickerStatusView::Tone::danger: return Theme::danger;
    // Leaves the switch for the return below, which also serves a value that no case names.
    case PickerStatusView::Tone::secondary: break;
    }
    return Theme::secondaryText;
}

}  // namespace

ModelPickerStatus::ModelPickerStatus(AppModel& model, ModelListKey list, std::string selection, bool allowsNone,
                                     QWidget* parent)
    : QWidget(parent),
      model_(model),
      list_(list),
      selection_(std::move(selection)),
      allowsNone_(allowsNone),
      text_(new ThemeLabel(QString(), Theme::caption(), Theme::secondaryText)),
      addKey_(new DesignButton("Add the key…", false, false)),
      tryAgain_(new DesignButton("Try again", false, false)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(text_, 0, Qt::AlignVCenter);
    layout->addWidget(addKey_, 0, Qt::AlignVCenter);
    layout->addWidget(tryAgain_, 0, Qt::AlignVCenter);
    connect(addKey_, &QPushButton::clicked, this, [this] {
        // The request is set before the pane opens, so it is already there when the settings
        // appear.
        model_.keyFieldRequest.set(list_.provider);
        model_.openMain(MainPane::settings);
    });
    // Passes true, as the picker's reload button does, where the picker's automatic request passes
    // false.
    connect(tryAgain_, &QPushButton::clicked, this, [this] { model_.loadModels(list_, true); });
    react<std::optional<Snapshot>>(*this, model.snapshot, [this](const auto&) { update(); });
    react<std::map<ModelListKey, ModelListState>>(*this, model.modelLists, [this](const auto&) { update(); });
    update();
}

void ModelPickerStatus::showFor(ModelListKey list, std::string selection) {
    list_ = list;
    selection_ = std::move(selection);
    update();
}

void ModelPickerStatus::update() {
    shown_ = pickerStatusView(model_.snapshot.get(), listState(model_.modelLists.get(), list_), list_.provider,
                              selection_, allowsNone_);
    text_->setText(QString::fromStdString(shown_.text));
    text_->setColor(colour(shown_.tone));
    addKey_->setVisible(shown_.button == PickerStatusView::Button::addKey);
    tryAgain_->setVisible(shown_.button == PickerStatusView::Button::tryAgain);
    // Hiding the widget itself, not just its label, lets the layout around it close the space.
    setVisible(!shown_.text.empty());
}

}  // namespace ruvel
