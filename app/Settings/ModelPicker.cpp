/*
 * Builds the chooser's widgets once, then shows, hides and refills them. A new snapshot, a new
 * state of the model lists and a call to showFor all end in update(), which gives the loading task
 * its key, derives one PickerView and copies it into the widgets. The user's choices go the other
 * way, from the menu or the popover's search list out through choose_. After construction
 * selection_ changes only in showFor, so the owner has to pass a choice back for the picker to
 * show it.
 */
#include "Settings/ModelPicker.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <cmath>
#include <variant>

#include "Settings/ModelSearchList.h"
#include "Theme/DesignButton.h"

namespace ruvel {

namespace {

constexpr qreal chevronWidth = 7;
constexpr qreal chevronGap = 6;
constexpr int buttonPadding = 12;
constexpr int labelWidth = 260;

// The button of a long list: the chosen model's label, elided in the middle
// (whole in its tooltip), then an up-and-down chevron, at most 260 px of content.
class SearchButton final : public DesignButton {
public:
    SearchButton() : DesignButton(QString(), false, false) { setAccessibleName("Model"); }

    void setLabel(const QString& label) {
        label_ = label;
        // The size hint depends on the label, so the layout has to ask for it again; a repaint
        // alone would keep the old width.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        const qreal content = QFontMetricsF(font()).horizontalAdvance(label_) + chevronGap + chevronWidth;
        // Rounding up keeps a label that just fits from being elided. A label of 300 px makes a
        // content of 313, capped to 260, and a hint of 284; labelArea() then leaves it 284 - 24 -
        // 13 = 247 px.
        return {int(std::ceil(std::min<qreal>(content, labelWidth))) + 2 * buttonPadding, 28};
    }

protected:
    bool event(QEvent* event) override {
        return tipWhenCut(*event, *this, label_, shown()) || DesignButton::event(event);
    }

    void paintEvent(QPaintEvent* event) override {
        DesignButton::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = Theme::text.of(*this);
        const QRectF area = labelArea();
        painter.setFont(font());
        painter.setPen(colour);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shown());
        QPen pen(colour, 1.4);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        // labelArea() stops a gap and a chevron short of the right padding, so the chevron ends
        // exactly at the padding. At a height of 28 the middle is 14: the upper stroke peaks at
        // 9.5, the lower one at 18.5.
        const qreal x = area.right() + chevronGap;
        const qreal middle = height() / 2.0;
        painter.drawPolyline(
            QPolygonF{{x, middle - 1.5}, {x + chevronWidth / 2, middle - 4.5}, {x + chevronWidth, middle - 1.5}});
        painter.drawPolyline(
            QPolygonF{{x, middle + 1.5}, {x + chevronWidth / 2, middle + 4.5}, {x + chevronWidth, middle + 1.5}});
    }

private:
    QRectF labelArea() const {
        const QRectF area = QRectF(rect()).adjusted(buttonPadding, 0, -buttonPadding, 0);
        return {area.left(), 0, area.width() - chevronGap - chevronWidth, qreal(height())};
    }
    QString shown() const { return fontMetrics().elidedText(label_, Qt::ElideMiddle, int(labelArea().width())); }

    QString label_;
};

// Asks for the list when the provider is ready still; the answer comes through the model's lists.
Task<void> askForList(AppModel* model, ModelPicker::ListTrigger trigger) {
    // The trigger holds the readiness from when the key was set, so the current snapshot is asked
    // again before loading.
    if (trigger.ready && providerReady(model->snapshot.get(), trigger.list.provider)) {
        model->loadModels(trigger.list, false);
    }
    co_return;
}

}  // namespace

ModelPicker::ModelPicker(AppModel& model, ModelListKey list, std::string selection,
                         std::function<void(const std::string& id)> choose, QWidget* parent)
    : QWidget(parent),
      model_(model),
      list_(list),
      selection_(std::move(selection)),
      choose_(std::move(choose)),
      menu_(new ElidedMenu),
      searchButton_(new SearchButton),
      plainText_(new ThemeLabel(QString(), Theme::body(), Theme::secondaryText)),
      progress_(new QProgressBar),
      reload_(new IconButton(LineIcon::refresh, 16, Theme::secondaryText)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    menu_->setAccessibleName("Model");
    menu_->setObjectName("modelMenu");
    menu_->setMaximumWidth(280);
    plainText_->setMaximumWidth(240);
    plainText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(28, 6);
    reload_->setToolTip("Load the models again");
    // The parts were made without a parent and get this one from the layout. That has to precede
    // update(), since setVisible(true) on a widget without a parent opens it as a window.
    for (QWidget* part : std::initializer_list<QWidget*>{menu_, searchButton_, plainText_, progress_, reload_}) {
        layout->addWidget(part, 0, Qt::AlignVCenter);
    }
    popover_ = new Popover(*searchButton_, [this]() -> QWidget* {
        // Each call reads the list and the selection as they are then; a list that is not loaded
        // gives an empty search list.
        const ModelListState state = listState(model_.modelLists.get(), list_);
        const auto* loaded = std::get_if<ModelListState::Loaded>(&state.value);
        return new ModelSearchList(
            loaded ? loaded->models : std::vector<ModelInfo>{}, selection_,
            [this](const std::string& id) { choose_(id); }, [this] { popover_->shown.set(false); });
    });
    connect(searchButton_, &QPushButton::clicked, this, [this] { popover_->shown.set(true); });
    // Qt sends activated only for the user's action, so setting the index in update() chooses
    // nothing.
    connect(menu_, &QComboBox::activated, this,
            [this](int index) { choose_(menu_->itemData(index).toString().toStdString()); });
    connect(reload_, &QAbstractButton::clicked, this, [this] { model_.loadModels(list_, true); });
    // Has to exist before the first update(), which sets its key.
    loading_ = new KeyedTask<ListTrigger>(
        *this, model.executor(), ListTrigger{list_, ready()},
        [this](ListTrigger trigger) { return askForList(&model_, trigger); }, [] {});
    react<std::optional<Snapshot>>(*this, model.snapshot, [this](const auto&) { update(); });
    react<std::map<ModelListKey, ModelListState>>(*this, model.modelLists, [this](const auto&) { update(); });
    update();
}

bool ModelPicker::ready() const { return providerReady(model_.snapshot.get(), list_.provider); }

void ModelPicker::showFor(ModelListKey list, std::string selection) {
    list_ = list;
    selection_ = std::move(selection);
    update();
}

void ModelPicker::update() {
    // The selection is not part of the key, so choosing another model of the same list leaves the
    // key equal.
    loading_->setKey({list_, ready()});
    shown_ = pickerView(listState(model_.modelLists.get(), list_), ready(), selection_);
    const QString name = QString::fromStdString(std::string(displayName(list_.provider)));
    reload_->setAccessibleName("Load the " + name + " models again");
    menu_->setVisible(shown_.main == PickerView::Main::menu);
    searchButton_->setVisible(shown_.main == PickerView::Main::searchButton);
    plainText_->setVisible(shown_.main == PickerView::Main::plainText);
    progress_->setVisible(shown_.trailing == PickerView::Trailing::progress);
    reload_->setVisible(shown_.trailing == PickerView::Trailing::reload);
    // The cast holds because the constructor puts a SearchButton here and nothing replaces it; the
    // header cannot name that type, which is local to this file.
    static_cast<SearchButton*>(searchButton_)->setLabel(QString::fromStdString(shown_.text));
    const QString text = QString::fromStdString(shown_.text);
    plainText_->setText(plainText_->fontMetrics().elidedText(text, Qt::ElideMiddle, plainText_->maximumWidth()));
    // The two texts differ only when the label was cut to its 240 px, and only then is there a
    // tooltip.
    plainText_->setToolTip(plainText_->text() == text ? QString() : plainToolTip(text));
    // Filled without a word to the draft.
    const QSignalBlocker quiet(menu_);
    menu_->clear();
    for (const MenuItem& item : shown_.items) {
        menu_->addItem(QString::fromStdString(item.text), QString::fromStdString(item.value));
    }
    // A selection that is not empty has an item whenever the menu is shown, even if the list lacks
    // it. In the other forms the menu has no items and the index becomes -1.
    menu_->setCurrentIndex(menu_->findData(QString::fromStdString(selection_)));
}

}  // namespace ruvel
