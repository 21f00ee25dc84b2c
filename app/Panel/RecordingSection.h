#pragma once
// The panel's meeting-recording controls over the model's recorder: the
// record button with the menu of video modes, the row of a start under way,
// or the bar of the running recording (dot, time, level meter, pause or
// resume, stop, and the video text on a line below), and the recorder's last
// problem below. The panel closes when the picker of a video opens, and not
// before: a start refused first shows why in the panel. Rebuilt from the
// recorder's values when one changes; keeps no state of its own.

#include <QWidget>
#include <functional>

#include "Base/Published.h"

class QMenu;
class QVariantAnimation;

namespace ruvel {

class AppModel;
class DesignButton;
class LevelMeter;
class Dot;
class ThemeLabel;

class RecordingSection : public QWidget {
public:
    // `closePanel` hides the panel holding the section.
    RecordingSection(AppModel& model, std::function<void()> closePanel, QWidget* parent = nullptr);

    QMenu& videoMenu() { return *videoMenu_; }

private:
    void buildControls();
    void buildStarting();
    void buildBar();
    void rebuild();

    AppModel& model_;
    std::function<void()> closePanel_;
    QWidget* controls_;
    DesignButton* record_ = nullptr;
    DesignButton* videoButton_ = nullptr;
    QMenu* videoMenu_ = nullptr;
    QWidget* starting_;
    QWidget* bar_;
    Dot* dot_ = nullptr;
    ThemeLabel* time_ = nullptr;
    LevelMeter* meter_ = nullptr;
    ThemeLabel* video_ = nullptr;
    DesignButton* pause_ = nullptr;
    DesignButton* stop_ = nullptr;
    ThemeLabel* message_;
    Observation text_;
    Observation isStarting_;
    Observation level_;
    Observation messageObservation_;
    Observation picking_;
};

// The level: a 36 by 4 capsule track filled to the level's width, moving
// linearly over 0.1 s to a new one.
class LevelMeter : public QWidget {
public:
    explicit LevelMeter(QWidget* parent = nullptr);
    // Where the fill goes, in pixels.
    void setFill(double width);
    double target() const { return target_; }
    double shown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double target_ = 0;
    double shown_ = 0;
    QVariantAnimation* motion_;
};

}  // namespace ruvel
