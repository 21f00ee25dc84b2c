/*
 * Turns the latest snapshot, the configuration and the running job into the texts and flags that
 * the cards' sections show. Each section has its own function, which fills a fresh state and keeps
 * nothing between calls. A missing snapshot is an expected input throughout: it yields a
 * placeholder or leaves the state's defaults. credits and resetLine supply the optional parts of
 * the ElevenLabs section.
 */
#include "Window/CardState.h"

#include <variant>

#include "Shell/StatusPlaceholder.h"
#include "Status/Figure.h"
#include "Status/RecordingCount.h"
#include "Theme/PanelFormat.h"

namespace ruvel {
namespace {

// Held as a std::string so that the lines below can be joined with +.
const std::string dotSeparator(itemSeparator);

}  // namespace

PlaudSectionState plaudSectionState(std::optional<JobKind> running, const std::optional<Snapshot>& snapshot,
                                    bool hasCoordinator, const std::optional<std::string>& nickname,
                                    const Formats& formats) {
    using Group = PlaudSectionState::Group;
    // A running login is tested first, so it shows as waiting whatever session the snapshot still
    // holds.
    if (running == JobKind::login) return {Group::waiting, PlaudSectionState::waiting, std::nullopt};
    if (snapshot && snapshot->session.isLoggedIn()) {
        const std::optional<Timestamp> expiry = snapshot->session.refreshExpiresAt();
        return {Group::loggedIn, nickname ? "Logged in as " + *nickname : "Logged in",
                "Session valid until " + PanelFormat::day(*expiry, formats.dates, formats.zone)};
    }
    // Without a snapshot the login is unknown, so the placeholder takes the place of a claim that
    // nobody is logged in, though the group is the same.
    return {Group::notLoggedIn, snapshot ? "Not logged in" : std::string(statusPlaceholder(hasCoordinator)),
            std::nullopt};
}

SyncSectionState syncSectionState(const std::optional<Snapshot>& snapshot, bool hasCoordinator,
                                  const std::optional<Config>& config, const Formats& formats) {
    SyncSectionState state;
    // Three cases are kept apart: nothing read yet, read but never synced, and a finished run.
    if (!snapshot) {
        state.lastSync = statusPlaceholder(hasCoordinator);
    } else if (!snapshot->lastRun) {
        state.lastSync = "No sync yet";
    } else {
        const LastRunInfo& run = *snapshot->lastRun;
        // The run's end is passed with the time the snapshot was taken, not the present time, so
        // the same snapshot gives the same arguments on each call.
        state.lastSync = "Last sync " +
                         PanelFormat::lastSync(run.finishedAt, snapshot->takenAt, formats.dates, formats.zone) +
                         dotSeparator + figure(PanelFormat::outcome(int(run.exitCode)));
        if (const std::optional<std::string> note = run.trashedNote())
            state.lastSync += dotSeparator + leadingFigure(*note);
    }
    // The counts need only a snapshot, so they also show before the first sync.
    if (snapshot) {
        const ArchiveCounts& archive = snapshot->archive;
        state.counts = figure(recordingCount(archive.recordings)) + dotSeparator +
                       figure(std::to_string(archive.transcripts) + " transcripts") + dotSeparator +
                       figure(std::to_string(archive.waiting) + " waiting");
    }
    // The interval comes from the configuration alone and can show while there is no snapshot: 1
    // gives "Every minute", 15 gives "Every 15 minutes".
    if (config) {
        const std::int64_t minutes = config->settings.intervalMinutes;
        state.interval = minutes == 1 ? std::string("Every minute") : "Every " + std::to_string(minutes) + " minutes";
    }
    return state;
}

std::optional<Credits> credits(const BalanceInfo& balance) {
    // Credits need both figures and a limit other than zero; otherwise the section shows no credit
    // line.
    if (!balance.creditsUsed || !balance.creditsLimit || *balance.creditsLimit == 0) return std::nullopt;
    const std::uint64_t used = *balance.creditsUsed;
    const std::uint64_t limit = *balance.creditsLimit;
    // The figures are unsigned, so use beyond the limit must be caught before subtracting: 12000
    // used of 10000 leaves 0, and 4000 used leaves 6000.
    return Credits{limit >= used ? limit - used : 0, limit};
}

// Either part may be missing, and the separator goes in only between two present parts. With
// neither, the result is none rather than an empty line.
std::optional<std::string> resetLine(const BalanceInfo& balance, const Formats& formats) {
    std::string line;
    if (balance.resetsAt) line = "Resets " + PanelFormat::day(*balance.resetsAt, formats.dates, formats.zone);
    if (balance.tier && !balance.tier->empty()) {
        if (!line.empty()) line += dotSeparator;
        line += "plan: " + *balance.tier;
    }
    if (line.empty()) return std::nullopt;
    return line;
}

ElevenLabsSectionState elevenLabsSectionState(const std::optional<Snapshot>& snapshot, bool hasCoordinator,
                                              const Formats& formats) {
    using State = ElevenLabsSectionState;
    State state;
    if (!snapshot) {
        state.line = statusPlaceholder(hasCoordinator);
        return state;
    }
    const KeyPresence key = snapshot->modelKey(ModelProvider::elevenlabs);
    // An unreadable key shares the group of a missing one, but has its own line and sets
    // unreadableDetail.
    if (!isStored(key)) {
        state.group = State::Group::noKey;
        state.line = key == KeyPresence::unreadable ? State::keyUnreadable : State::noKey;
        state.unreadableDetail = key == KeyPresence::unreadable;
        return state;
    }
    state.group = State::Group::key;
    // A key is stored but its balance has not been read; the group is already set to key, so only
    // the line differs.
    if (!snapshot->balance) {
        state.line = State::notRead;
        return state;
    }
    const BalanceInfo& balance = *snapshot->balance;
    state.line = figure("About " + PanelFormat::hours(balance.hours, formats.numbers) + " hours left");
    // Without credits the hours line stands alone, and the fraction and both credit texts keep
    // their defaults.
    if (const std::optional<Credits> left = credits(balance)) {
        const std::string figures = PanelFormat::number(left->remaining, formats.numbers) + " of " +
                                    PanelFormat::credits(left->limit, formats.numbers);
        state.fraction = left->fraction();
        state.creditLine = figures;
        state.creditHelp = figures + " left";
    }
    // Set outside the credits branch, so a reset day or plan shows even when the credit figures
    // are absent.
    state.resetLine = resetLine(balance, formats);
    return state;
}

HostedSpeechSectionState hostedSpeechSectionState(ModelProvider provider, const std::optional<Snapshot>& snapshot,
                                                  const std::optional<Config>& config) {
    HostedSpeechSectionState state;
    state.provider = std::string(displayName(provider));
    if (config) state.model = config->settings.transcription.model;
    // A key is asked for only once a snapshot has shown that none is stored; before that the flag
    // stays false.
    state.addKey = snapshot && !isStored(snapshot->modelKey(provider));
    return state;
}

LocalEngineSectionState localEngineSectionState(const std::optional<Snapshot>& snapshot) {
    LocalEngineSectionState state;
    // Until a speech model's status has been read, the section keeps its default state and sets no
    // download offer.
    if (!snapshot || !snapshot->speechModel) return state;
    const SpeechModelStatus& model = *snapshot->speechModel;
    state.status = model.modelID + ": " + model.text(std::nullopt);
    state.offersDownload = model.canDownload();
    return state;
}

}  // namespace ruvel
