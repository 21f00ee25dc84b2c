/*
 * Turns the model's values into what the Overview shows. The functions keep no state between
 * calls, so the pane can call them again at each change and compare or draw the result.
 * `Formats::user` alone takes no arguments and reads the process environment and the current time
 * zone instead.
 */
#include "Window/OverviewState.h"

#include <algorithm>

#include "Base/Environment.h"
#include "Record/RecordingText.h"
#include "Theme/PanelFormat.h"

namespace ruvel {

Formats Formats::user() {
    const Environment environment = processEnvironment();
    return {PanelFormat::userLocale(PanelFormat::LocaleCategory::numbers, environment),
            PanelFormat::userLocale(PanelFormat::LocaleCategory::dates, environment), TimeZone::current()};
}

std::optional<StatusBoxState> statusBoxState(const std::vector<Warning>& warnings, bool hasSnapshot,
                                             bool hasCoordinator) {
    using Content = StatusBoxState::Content;
    if (!hasCoordinator) return std::nullopt;
    // Tested before the snapshot, so warnings show even while the first reading is still to come.
    if (!warnings.empty()) {
        // One warning that needs attention is enough to colour the whole box.
        const bool attention = std::any_of(warnings.begin(), warnings.end(),
                                           [](const Warning& warning) { return warning.needsAttention; });
        if (attention) return StatusBoxState{Content::warnings, Theme::warningBackground, Theme::warningBorder};
        return StatusBoxState{Content::warnings, Theme::groupBackground, Theme::border};
    }
    if (!hasSnapshot) return StatusBoxState{Content::reading, Theme::groupBackground, Theme::border};
    return StatusBoxState{Content::upToDate, Theme::successBackground, Theme::successBorder};
}

ArchiveRowState archiveRowState(const std::optional<Config>& config, const std::optional<Snapshot>& snapshot) {
    // No snapshot counts as 0 bytes of video, and the archive can be opened as soon as there is a
    // configuration, with or without a snapshot.
    return {config ? config->settings.dataDir : ArchiveRowState::notAvailable,
            RecordingText::archiveVideo(snapshot ? snapshot->archive.videoBytes : 0), config.has_value()};
}

EngineCard engineCard(const std::optional<Config>& config) {
    if (!config) return EngineCard::elevenlabs;
    switch (config->settings.transcription.engine) {
    case ModelProvider::elevenlabs: return EngineCard::elevenlabs;
    case ModelProvider::local: return EngineCard::local;
    case ModelProvider::anthropic:
    case ModelProvider::openai:
    case ModelProvider::openrouter: return EngineCard::hosted;
    }
    // A provider the switch does not name gets the hosted card.
    return EngineCard::hosted;
}

}  // namespace ruvel
