/*
 * Maps the player's time to a turn through Playback::activeTurn, from the constructor and the
 * subscription alike.
 */
#include "Detail/ActiveTurnTracker.h"

#include "Status/Playback.h"

namespace ruvel {

ActiveTurnTracker::ActiveTurnTracker(Player& player, std::vector<Transcript::Turn> turns,
                                     Published<std::optional<std::int64_t>>& active)
    : turns_(std::move(turns)), active_(active) {
    track(player.time.get());
    // The callback holds `this`, so the tracker must stay at its address.
    watching_ = player.time.subscribe([this](double time) { track(time); });
}

void ActiveTurnTracker::track(double time) { active_.set(Playback::activeTurn(time, turns_)); }

}  // namespace ruvel
