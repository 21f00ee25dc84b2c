#pragma once
// The transport bar of a recording's page over the one player: skips, play
// and pause, the position slider between the position and the length, the
// speed menu, and a line under them when the audio is missing or cannot be
// played. Everything it shows comes from the player (PlayerBarState.h); a
// drag of the slider only moves the position text until its release, which
// seeks once. The player outlives the bar.

#include <unicode/locid.h>

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <optional>
#include <string>

#include "Detail/PlayerBarState.h"
#include "Shell/Player.h"
#include "Theme/IconButton.h"
#include "Views/EditSlider.h"

namespace ruvel {

class PlayButton;

class PlayerBar final : public QWidget {
public:
    // `available`: the recording has its audio file; `missing`: the line shown when not.
    PlayerBar(Player& player, bool available, std::string missing, QWidget* parent = nullptr);

    const PlayerBarState& state() const { return state_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    // The slider's filled part in the text colour of the scheme.
    void tintSlider();

    Player& player_;
    bool available_;
    std::string missing_;
    std::optional<double> scrubbing_;
    // The user's locale of numbers, read again when it changes.
    icu::Locale locale_;
    PlayerBarState state_;

    QWidget* controls_;
    IconButton* back_;
    PlayButton* play_;
    IconButton* forward_;
    QLabel* position_;
    EditSlider* slider_;
    QLabel* length_;
    QToolButton* speed_;
    QMenu* speeds_;
    QLabel* message_;
};

}  // namespace ruvel
