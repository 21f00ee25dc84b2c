#pragma once
// What the Overview pane shows, as plain values of the model's state: the
// status box (its colours and what it holds), the archive row, whether the
// archive can be opened and which engine card the grid holds. The user's
// formats come in `Formats`, so that tests fix them. Pure; nothing here fails.

#include <unicode/locid.h>

#include <optional>
#include <string>
#include <vector>

#include "Config/Config.h"
#include "Models/ModelProvider.h"
#include "Status/Snapshot.h"
#include "Status/Warning.h"
#include "Theme/Theme.h"
#include "Time/TimeZone.h"

namespace ruvel {

// The locales of numbers and of dates and the time zone the cards write in.
struct Formats {
    icu::Locale numbers;
    icu::Locale dates;
    TimeZone zone;

    // The user's, as the C library reads them from the environment, and the computer's zone.
    static Formats user();
};

struct StatusBoxState {
    enum class Content { warnings, reading, upToDate };
    static constexpr const char* reading = "Reading…";
    static constexpr const char* upToDate = "Everything is up to date";

    Content content = Content::reading;
    ThemeColor fill = Theme::groupBackground;
    ThemeColor stroke = Theme::border;
    bool operator==(const StatusBoxState&) const = default;
};

// Warnings first (in the warning colours when one needs the user), then
// "Reading…" until the first snapshot, then up to date. None without a
// coordinator: no status ever comes, and the settings error above says why.
std::optional<StatusBoxState> statusBoxState(const std::vector<Warning>& warnings, bool hasSnapshot,
                                             bool hasCoordinator);

struct ArchiveRowState {
    static constexpr const char* title = "Archive";
    static constexpr const char* notAvailable = "Not available";
    static constexpr const char* showInFolder = "Show in Folder";

    // The folder as the settings write it, elided in the middle when shown.
    std::string folder;
    // "1.4 GB of video"; none without video.
    std::optional<std::string> video;
    // "Show in Folder", and "Open archive" in the header.
    bool openEnabled = false;
    bool operator==(const ArchiveRowState&) const = default;
};

ArchiveRowState archiveRowState(const std::optional<Config>& config, const std::optional<Snapshot>& snapshot);

// The engine card: ElevenLabs without a configuration.
enum class EngineCard { elevenlabs, hosted, local };
EngineCard engineCard(const std::optional<Config>& config);

}  // namespace ruvel
