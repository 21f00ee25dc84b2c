#pragma once
// The content of the model picker's popover for long lists: a search field
// ("Search N models"), the saved model's id when the list lacks it, and the
// models that match the search in a list view whose rows are painted as they
// scroll into view, the chosen one on `accent`; "No model matches" over an
// empty result. A click on a row chooses its model, then calls `done`. 380 by
// 420 px, 12 px inside its edges. Filtering is searchMatches of the model's
// list state (ModelPickerState.h) on every change of the search text.

#include <QAbstractListModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "Models/ModelChoice.h"
#include "Theme/ThemeLabel.h"

namespace ruvel {

// The matches of a list, as rows of a list view: the title as the display
// role, the subtitle (the id under a name) and whether it is the selection
// as roles of their own.
class ModelMatches final : public QAbstractListModel {
public:
    enum Role { subtitle = Qt::UserRole, selected };

    ModelMatches(std::vector<ModelInfo> models, std::string selection, QObject* parent = nullptr);

    void setQuery(std::string_view query);
    const ModelInfo& at(int row) const { return models_[matches_[std::size_t(row)]]; }
    const std::vector<ModelInfo>& models() const { return models_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<ModelInfo> models_;
    std::string selection_;
    std::vector<std::size_t> matches_;
};

class ModelSearchList final : public QWidget {
public:
    ModelSearchList(std::vector<ModelInfo> list, std::string selection, std::function<void(const std::string&)> choose,
                    std::function<void()> done, QWidget* parent = nullptr);

    QLineEdit& search() const { return *search_; }
    QListView& view() const { return *view_; }
    ModelMatches& matches() const { return *matches_; }
    // The saved model missing from the list; hidden when none is.
    ThemeLabel& missing() const { return *missing_; }
    ThemeLabel& empty() const { return *empty_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeEmpty();

    ModelMatches* matches_;
    QLineEdit* search_;
    ThemeLabel* missing_;
    QListView* view_;
    ThemeLabel* empty_;
};

}  // namespace ruvel
