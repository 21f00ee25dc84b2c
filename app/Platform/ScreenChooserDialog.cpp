#include "Platform/ScreenChooserDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>
#include <atomic>
#include <memory>
#include <utility>

namespace ruvel {

std::string screenChoiceLine(const ScreenChoice& choice) {
    const std::string title = choice.title.empty() ? "Untitled" : choice.title;
    return title + " (" + std::to_string(choice.width) + " × " + std::to_string(choice.height) + ")";
}

namespace {

// Calls `done` once, whichever of the dialog and the stop comes first.
struct Answer {
    std::function<void(std::optional<std::size_t>)> done;
    std::atomic<bool> given{false};

    void give(std::optional<std::size_t> chosen) {
        if (!given.exchange(true)) done(chosen);
    }
};

}  // namespace

void ScreenChooserDialog::choose(ContentFilter::Kind kind, std::vector<ScreenChoice> choices, std::stop_token stop,
                                 std::function<void(std::optional<std::size_t>)> done) {
    auto answer = std::make_shared<Answer>();
    answer->done = std::move(done);
    auto show = [kind, choices = std::move(choices), stop, answer] {
        if (stop.stop_requested()) {
            answer->give(std::nullopt);
            return;
        }
        auto* dialog = new QDialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(kind == ContentFilter::Kind::window ? "Choose a Window" : "Choose a Display");
        auto* list = new QListWidget(dialog);
        for (const ScreenChoice& choice : choices) list->addItem(QString::fromStdString(screenChoiceLine(choice)));
        if (!choices.empty()) list->setCurrentRow(0);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(list);
        layout->addWidget(buttons);
        auto accept = [dialog, list, answer] {
            const int row = list->currentRow();
            answer->give(row < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(row)));
            dialog->close();
        };
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, accept);
        QObject::connect(list, &QListWidget::itemActivated, dialog, accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
        // The stop may come on any thread; the dialog's end waits for a
        // stop under way, and drops the close it posted.
        auto closer = std::make_shared<std::stop_callback<std::function<void()>>>(stop, [dialog] {
            QMetaObject::invokeMethod(
                dialog, [dialog] { dialog->close(); }, Qt::QueuedConnection);
        });
        QObject::connect(dialog, &QObject::destroyed, [answer, closer] { answer->give(std::nullopt); });
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    };
    QMetaObject::invokeMethod(&context_, std::move(show), Qt::QueuedConnection);
}

}  // namespace ruvel
