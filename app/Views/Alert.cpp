#include "Views/Alert.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace ruvel {

namespace {

// The desktop's own message boxes hold their message to about this many
// characters a line.
constexpr double lineCharacters = 55;

// The message label, which the box makes itself with the first informative
// text (as rich text if it looks so, its links opening): shown as written,
// like every themed label, and as wide as `lineCharacters` of its text.
void shapeMessage(QMessageBox& box) {
    auto* message = box.findChild<QLabel*>("qt_msgbox_informativelabel");
    if (!message) return;
    message->setTextFormat(Qt::PlainText);
    const QString text = message->text();
    if (text.isEmpty()) return;
    const double advance = QFontMetricsF(message->font()).horizontalAdvance(text);
    message->setMinimumWidth(int(std::ceil(std::min(advance, advance / double(text.size()) * lineCharacters))));
}

}  // namespace

AlertBox::~AlertBox() { close(); }

void AlertBox::open(AlertContent content, std::function<void()> dismissed) {
    close();
    box_ = new QMessageBox(view().window());
    box_->setWindowModality(Qt::WindowModal);
    // A dialog, not the sheet the modality makes of it, with no buttons to
    // minimise or maximise it.
    box_->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    box_->setTextFormat(Qt::PlainText);
    box_->setText(QString::fromStdString(content.title));
    box_->setInformativeText(QString::fromStdString(content.message));
    shapeMessage(*box_);
    // A destructive button is never the default, as the desktops' guidelines
    // have it, not even with the focus on it: in an alert that holds one,
    // Return chooses the cancel button.
    const bool destructive = std::ranges::any_of(
        content.buttons, [](const AlertButton& button) { return button.role == QMessageBox::DestructiveRole; });
    auto actions = std::make_shared<std::map<QAbstractButton*, std::function<void()>>>();
    for (AlertButton& button : content.buttons) {
        QPushButton* made = box_->addButton(QString::fromStdString(button.title), button.role);
        if (button.role == QMessageBox::DestructiveRole) made->setAutoDefault(false);
        if (destructive && button.role == QMessageBox::RejectRole) box_->setDefaultButton(made);
        (*actions)[made] = std::move(button.action);
    }
    QMessageBox* box = box_;
    QObject::connect(box, &QMessageBox::finished, this, [this, box, actions, dismissed = std::move(dismissed)] {
        QAbstractButton* chosen = box->clickedButton();
        box_ = nullptr;
        box->deleteLater();
        dismissed();
        if (const auto found = actions->find(chosen); found != actions->end()) found->second();
    });
    box_->open();
}

void AlertBox::close() {
    if (!box_) return;
    QMessageBox* box = std::exchange(box_, nullptr);
    QObject::disconnect(box, &QMessageBox::finished, this, nullptr);
    box->close();
    box->deleteLater();
}

}  // namespace ruvel
