#pragma once
// The Overview pane: the header with "Open archive" and "Sync now", then in
// a scroll area the settings error, the status box (the warnings, "Reading…"
// or up to date; none when the settings cannot be read), the message of the
// last command, the grid of the sync, Plaud and engine cards, and the archive
// row. Each show refreshes the model. It keeps no state of its own:
// everything follows the model.

#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

#include "Base/Published.h"
#include "Window/OverviewState.h"

class QVBoxLayout;

namespace ruvel {

class AppModel;
class CardGrid;
class DesignButton;
class MessageStrip;
class OverviewCard;
class ElidedLabel;
class ThemeLabel;

class OverviewPane : public QWidget {
public:
    static constexpr double minimumColumnWidth = 240;
    static constexpr double gridSpacing = 16;

    explicit OverviewPane(AppModel& model, QWidget* parent = nullptr);

    // The cards in the grid's order.
    std::vector<OverviewCard*> cards() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void rebuildStatus();
    void rebuildEngine();

    AppModel& model_;
    DesignButton* openArchive_;
    MessageStrip* configError_;
    QVBoxLayout* stack_;
    QWidget* status_ = nullptr;
    // What the status box shows.
    std::optional<std::pair<StatusBoxState, std::vector<Warning>>> statusShown_;
    MessageStrip* message_;
    CardGrid* grid_;
    // The engine card the grid holds, and the provider of a hosted one.
    std::optional<std::pair<EngineCard, ModelProvider>> engine_;
    ElidedLabel* folder_;
    ThemeLabel* video_;
    DesignButton* showInFolder_;
    std::vector<Observation> observations_;
};

}  // namespace ruvel
