#pragma once
// The chooser of a model from the list of one provider and capability
// (pickerView): a menu for a short list, a button that opens the search list
// in a popover for a long one, the selection as plain text while the list is
// not loaded; beside it, while the provider is ready, a small progress bar
// during a load or the reload button. It asks the model for the list when
// shown and whenever the list or the provider's readiness changes, and never
// writes the selection but for the user's choice: filling the menu writes
// nothing.

#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>

#include "Settings/ElidedMenu.h"
#include "Settings/ModelPickerState.h"
#include "Shell/AppModel.h"
#include "Theme/IconButton.h"
#include "Theme/ThemeLabel.h"
#include "Views/KeyedTask.h"
#include "Views/Popover.h"

namespace ruvel {

class ModelPicker final : public QWidget {
public:
    // The identity of the loading task.
    struct ListTrigger {
        ModelListKey list;
        bool ready;
        bool operator==(const ListTrigger&) const = default;
    };

    ModelPicker(AppModel& model, ModelListKey list, std::string selection,
                std::function<void(const std::string& id)> choose, QWidget* parent = nullptr);

    void showFor(ModelListKey list, std::string selection);
    PickerView shown() const { return shown_; }

    ElidedMenu& menu() const { return *menu_; }
    QPushButton& searchButton() const { return *searchButton_; }
    ThemeLabel& plainText() const { return *plainText_; }
    QProgressBar& progress() const { return *progress_; }
    IconButton& reload() const { return *reload_; }
    Popover& popover() const { return *popover_; }

private:
    void update();
    bool ready() const;

    AppModel& model_;
    ModelListKey list_;
    std::string selection_;
    std::function<void(const std::string& id)> choose_;
    ElidedMenu* menu_;
    QPushButton* searchButton_;
    ThemeLabel* plainText_;
    QProgressBar* progress_;
    IconButton* reload_;
    Popover* popover_;
    KeyedTask<ListTrigger>* loading_ = nullptr;
    PickerView shown_;
};

}  // namespace ruvel
