/*
 * Shows a searchable list of models and reports the one clicked. ModelMatches keeps all the models
 * and, for the current query, the positions of those that match; typing replaces only the
 * positions. The view asks it for titles, subtitles and the selected mark by role, and
 * ModelRowDelegate measures and paints the rows from these. A click calls choose and then done,
 * and the list never changes its own selection, which is fixed at construction.
 */
#include "Settings/ModelSearchList.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "Settings/ModelPickerState.h"
#include "Theme/RoundedShapes.h"

namespace ruvel {

namespace {

constexpr int rowPaddingX = 8;
constexpr int rowPaddingY = 5;
constexpr int lineGap = 1;

// Paints a row: title and optional subtitle, each on one line elided in the middle.
class ModelRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        int height = QFontMetrics(Theme::body()).height() + 2 * rowPaddingY;
        // Has to add up to what paint() uses. With a body height of 16 and a caption height of 13,
        // a row with a subtitle is 16 + 10 + 1 + 13 = 40 px high, and one without is 26.
        if (!index.data(ModelMatches::subtitle).isNull()) height += lineGap + QFontMetrics(Theme::caption()).height();
        return {option.rect.width(), height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ColorScheme scheme = schemeOf(option.palette);
        const bool selected = index.data(ModelMatches::selected).toBool();
        // The view paints its rows with one painter, so the font, pen and render hint set here
        // must not reach the next row.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (selected) painter->fillPath(roundedRect(QRectF(option.rect), 6), Theme::accent.in(scheme));
        // Taking off the padding at all four sides leaves just the height of the lines: 30 of the
        // 40 px in the example above.
        const QRect text = option.rect.adjusted(rowPaddingX, rowPaddingY, -rowPaddingX, -rowPaddingY);
        const QFontMetrics bodyMetrics(Theme::body());
        painter->setFont(Theme::body());
        painter->setPen((selected ? Theme::onAccent : Theme::text).in(scheme));
        painter->drawText(QRect(text.left(), text.top(), text.width(), bodyMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          bodyMetrics.elidedText(index.data().toString(), Qt::ElideMiddle, text.width()));
        if (const QVariant subtitle = index.data(ModelMatches::subtitle); !subtitle.isNull()) {
            const QFontMetrics captionMetrics(Theme::caption());
            QColor colour = (selected ? Theme::onAccent : Theme::secondaryText).in(scheme);
            if (selected) colour.setAlphaF(0.85f);
            painter->setFont(Theme::caption());
            painter->setPen(colour);
            painter->drawText(
                QRect(text.left(), text.top() + bodyMetrics.height() + lineGap, text.width(), captionMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                captionMetrics.elidedText(subtitle.toString(), Qt::ElideMiddle, text.width()));
        }
        painter->restore();
    }
};

}  // namespace

ModelMatches::ModelMatches(std::vector<ModelInfo> models, std::string selection, QObject* parent)
    : QAbstractListModel(parent), models_(std::move(models)), selection_(std::move(selection)) {
    setQuery("");
}

void ModelMatches::setQuery(std::string_view query) {
    // The positions may change only between the begin and end calls, since the view drops its old
    // indexes and reads the row count anew around them.
    beginResetModel();
    matches_ = searchMatches(models_, query);
    endResetModel();
}

// The list is flat: a valid parent is a row, and rows have no children.
int ModelMatches::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(matches_.size()); }

QVariant ModelMatches::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ModelInfo& model = at(index.row());
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(searchRowText(model).title);
    case Role::subtitle: {
        const std::optional<std::string> under = searchRowText(model).subtitle;
        return under ? QVariant(QString::fromStdString(*under)) : QVariant();
    }
    // Compared by id, not by row, so the mark stays with its model as the query moves it up or
    // down.
    case Role::selected: return model.id == selection_;
    default: return {};
    }
}

ModelSearchList::ModelSearchList(std::vector<ModelInfo> list, std::string selection,
                                 std::function<void(const std::string&)> choose, std::function<void()> done,
                                 QWidget* parent)
    : QWidget(parent),
      matches_(new ModelMatches(std::move(list), selection, this)),
      search_(new QLineEdit),
      missing_(new ThemeLabel(QString(), Theme::caption(), Theme::secondaryText)),
      view_(new QListView),
      empty_(new ThemeLabel("No model matches", Theme::body(), Theme::secondaryText)) {
    setFixedSize(380, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    search_->setPlaceholderText(QString::fromStdString(searchPlaceholder(matches_->models().size())));
    layout->addWidget(search_);
    // Reads the models back from matches_, because the list passed in has been moved there; the
    // selection was copied and can still be used.
    const std::optional<std::string> absent = missingSelection(selection, matches_->models());
    // The width is that of the widget less the two side margins of 12 px, 356 in all.
    missing_->setText(QFontMetrics(Theme::caption())
                          .elidedText(QString::fromStdString(absent.value_or("")), Qt::ElideMiddle, 380 - 24));
    missing_->setVisible(absent.has_value());
    layout->addWidget(missing_);
    view_->setModel(matches_);
    view_->setItemDelegate(new ModelRowDelegate(view_));
    view_->setFrameShape(QFrame::NoFrame);
    // With the bar always there, the rows keep their width, and so their elision, however many
    // models match.
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The highlight comes from the model's selected role, so the view needs no selection of its
    // own.
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setMouseTracking(true);
    layout->addWidget(view_, 1);
    // A child of the view outside any layout, so it lies over the rows' area and placeEmpty() has
    // to position it.
    empty_->setParent(view_);
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The query runs first, as the row count below has to be the new one. The temporary string
        // lasts for the call, and setQuery keeps no reference to it.
        matches_->setQuery(text.toStdString());
        empty_->setVisible(matches_->rowCount() == 0);
    });
    connect(view_, &QListView::clicked, this,
            [this, choose = std::move(choose), done = std::move(done)](const QModelIndex& index) {
                // The choice is reported before done, which in the picker closes the popover that
                // holds this list.
                choose(matches_->at(index.row()).id);
                done();
            });
    empty_->setVisible(matches_->rowCount() == 0);
    search_->setFocus();
}

void ModelSearchList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeEmpty();
}

void ModelSearchList::placeEmpty() {
    // The label needs its final size before it can be centred. The position is in the view's own
    // coordinates, since the view is its parent: in a view 356 px wide, a label of 120 starts at
    // 177 - 60 = 117.
    empty_->adjustSize();
    const QRect area = view_->rect();
    empty_->move(area.center() - QPoint(empty_->width() / 2, empty_->height() / 2));
}

}  // namespace ruvel
