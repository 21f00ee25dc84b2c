#pragma once
// Keeps a page's active turn at the player's position: computed once when
// made and again at every change of the player's time, written only when
// it differs, so that the transcript list redraws when the turn changes and
// not at every position update. New turns take effect at the next change of
// position. The player and the active turn outlive the tracker.

#include <cstdint>
#include <optional>
#include <vector>

#include "Base/Published.h"
#include "Shell/Player.h"
#include "Transcript/Transcript.h"

namespace ruvel {

class ActiveTurnTracker {
public:
    ActiveTurnTracker(Player& player, std::vector<Transcript::Turn> turns,
                      Published<std::optional<std::int64_t>>& active);

    void setTurns(std::vector<Transcript::Turn> turns) { turns_ = std::move(turns); }

private:
    void track(double time);

    std::vector<Transcript::Turn> turns_;
    Published<std::optional<std::int64_t>>& active_;
    Observation watching_;
};

}  // namespace ruvel
