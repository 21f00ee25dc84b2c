/*
 * Shows the choices of one pick in a dialog and hands back the index of the chosen row. choose()
 * queues the work to the context's thread, where the dialog is made, tied to the stop token and
 * opened. The dialog's end and a stop share one Pick, which passes on the first answer and drops
 * later ones.
 */
#include "Platform/ScreenChooserDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <mutex>
#include <stop_token>

#include "Record/ChooserText.h"

namespace ruvel {
namespace {

// Takes the length along, since a string_view need not end in a null.
QString text(std::string_view view) { return QString::fromUtf8(view.data(), qsizetype(view.size())); }

// One pick: its answer goes out once, whoever answers first (the dialog or a stop).
struct Pick {
    std::mutex mutex;
    std::function<void(std::optional<std::size_t>)> done;
    // Lives in the Pick, so the stop is no longer listened to once the last holder of the Pick has
    // gone.
    std::optional<std::stop_callback<std::function<void()>>> onStop;

    void answer(std::optional<std::size_t> chosen) {
        std::function<void(std::optional<std::size_t>)> once;
        {
            // The lock covers only the exchange: of two threads answering at once, one gets the
            // function and the other an empty one. The call itself runs unlocked, so it may take
            // its time or come back here.
            std::lock_guard lock(mutex);
            once = std::exchange(done, nullptr);
        }
        if (once) once(chosen);
    }
};

}  // namespace

ScreenChooserDialog::ScreenChooserDialog(ContentFilter::Kind kind, const std::vector<ScreenChoice>& choices)
    : list_(new QListWidget), record_(new QPushButton(text(ChooserText::record))) {
    const ChooserText texts = ChooserText::of(kind, choices.size());
    setWindowTitle(QString::fromStdString(texts.title));
    // The layout and the button box become the owners of the widgets made without a parent, the
    // list and the record button among them.
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(QString::fromStdString(texts.title)));
    if (texts.empty) {
        auto* empty = new QLabel(QString::fromStdString(*texts.empty));
        empty->setObjectName("emptyText");
        column->addWidget(empty);
    }
    for (const ScreenChoice& choice : choices) {
        list_->addItem(QString::fromStdString(ChooserText::item(kind, choice.title, choice.width, choice.height)));
    }
    list_->setVisible(!texts.empty);
    // Preselects the first row, so that Enter on the default button records it; an empty list
    // keeps row -1.
    list_->setCurrentRow(0);
    column->addWidget(list_);
    // Takes the room of the hidden list, which keeps the text at the top.
    if (texts.empty) column->addStretch(1);
    auto* buttons = new QDialogButtonBox;
    auto* cancel = buttons->addButton(text(ChooserText::cancel), QDialogButtonBox::RejectRole);
    buttons->addButton(record_, QDialogButtonBox::AcceptRole);
    record_->setDefault(true);
    record_->setEnabled(!choices.empty());
    cancel->setObjectName("cancelButton");
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(420, 320);
}

std::optional<std::size_t> ScreenChooserDialog::chosen() const {
    // Accepting with the second of three rows current gives 1; a rejected dialog gives none even
    // though a row is still current.
    if (result() != QDialog::Accepted || list_->currentRow() < 0) return std::nullopt;
    return static_cast<std::size_t>(list_->currentRow());
}

DialogScreenChooser::DialogScreenChooser(QObject& context) : context_(context) {}

void DialogScreenChooser::choose(ContentFilter::Kind kind, std::vector<ScreenChoice> choices, std::stop_token stop,
                                 std::function<void(std::optional<std::size_t>)> done) {
    auto pick = std::make_shared<Pick>();
    pick->done = std::move(done);
    QObject* context = &context_;
    const auto show = [this, pick, kind, choices = std::move(choices), stop, context] {
        // The stop may have come while this call waited in the queue; then no dialog is made.
        if (stop.stop_requested()) return pick->answer(std::nullopt);
        auto* dialog = new ScreenChooserDialog(kind, choices);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog_ = dialog;
        // Turns null when the dialog is deleted, so a stop that arrives late finds nothing to
        // reject.
        const QPointer<ScreenChooserDialog> shown = dialog;
        QObject::connect(dialog, &QDialog::finished, dialog, [pick, shown] { pick->answer(shown->chosen()); });
        // The stop may come on any thread: the dialog closes on its own.
        pick->onStop.emplace(stop, std::function<void()>([weak = std::weak_ptr<Pick>(pick), shown, context] {
                                 // Weak, because the Pick owns this callback: a shared pointer
                                 // here would keep both alive for good. The reject that follows
                                 // ends in answer() again, which by then has nothing left to call.
                                 if (const auto held = weak.lock()) held->answer(std::nullopt);
                                 QMetaObject::invokeMethod(context, [shown] {
                                     if (shown) shown->reject();
                                 });
                             }));
        dialog->open();
    };
    // Queued even when called on the context's own thread, so choose() returns before any dialog
    // is made or answered.
    QMetaObject::invokeMethod(context, show, Qt::QueuedConnection);
}

}  // namespace ruvel
