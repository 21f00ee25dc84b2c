#pragma once
// The Overview's card of the speech engine the settings choose: ElevenLabs
// (its key, the balance in hours and credits with a credit bar, the reset
// day and plan, and a button that reads the balance again), another hosted
// engine (the provider, the model and a way to add a missing key) or the
// on-device engine (the model's state and a way to its download). Each
// follows the snapshot and the configuration, and lays out what they say.

#include <QWidget>
#include <vector>

#include "Base/Published.h"
#include "Models/ModelProvider.h"
#include "Window/OverviewCard.h"
#include "Window/OverviewState.h"

namespace ruvel {

class AppModel;
class BalanceRow;
class DesignButton;
class IconButton;
class Spinner;
class ThemeLabel;

// A bar 6 px high across the width offered: a capsule track of `barTrack`
// and, from the leading edge, `barFill` as wide as the fraction (clamped to
// 0...1) of the width, the two clipped to the capsule.
class CreditBar : public QWidget {
public:
    explicit CreditBar(QWidget* parent = nullptr);

    void setFraction(double fraction);
    double fraction() const { return fraction_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
};

class ElevenLabsSection : public OverviewCard {
public:
    explicit ElevenLabsSection(AppModel& model, QWidget* parent = nullptr);

private:
    void update();

    AppModel& model_;
    Formats formats_;
    ThemeLabel* line_;
    QWidget* refresh_;
    BalanceRow* balanceRow_;
    IconButton* refreshButton_;
    Spinner* refreshSpinner_;
    ThemeLabel* unreadable_;
    CreditBar* bar_;
    ThemeLabel* credits_;
    ThemeLabel* reset_;
    DesignButton* addKey_;
    std::vector<Observation> observations_;
};

class HostedSpeechSection : public OverviewCard {
public:
    HostedSpeechSection(AppModel& model, ModelProvider provider, QWidget* parent = nullptr);

private:
    void update();

    AppModel& model_;
    ModelProvider provider_;
    ThemeLabel* modelLine_;
    DesignButton* addKey_;
    std::vector<Observation> observations_;
};

class LocalEngineSection : public OverviewCard {
public:
    explicit LocalEngineSection(AppModel& model, QWidget* parent = nullptr);

private:
    void update();

    AppModel& model_;
    ThemeLabel* status_;
    DesignButton* download_;
    Observation snapshot_;
};

}  // namespace ruvel
