#pragma once
// The one media player that the Recordings pane and the recording page share:
// the loaded file, the position and whether it plays, which views observe,
// and the three requests. Used on the GUI thread; requests never fail.

#include <filesystem>
#include <optional>

#include "Base/Published.h"

namespace ruvel {

class Player {
public:
    virtual ~Player() = default;

    // Loads the file at `at` seconds and plays it when asked.
    virtual void load(const std::filesystem::path& url, double at, bool play) = 0;
    // Drops a pending request to play, pauses and keeps the file and position.
    virtual void pause() = 0;
    // Stops, unloads and goes back to the start.
    virtual void stop() = 0;

    Published<std::optional<std::filesystem::path>> url;
    Published<double> time{0};
    Published<bool> isPlaying{false};
};

}  // namespace ruvel
