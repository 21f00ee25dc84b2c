#pragma once
// What the Overview's cards show, as plain values of the model's state: the
// Plaud account card, the sync card and the three cards of the speech
// engine. Each card's texts, which of its lines appear and which buttons it
// offers; the widgets lay them out and decide nothing. Where the snapshot is
// not there, a card says "Reading…" while one is to come (`hasCoordinator`),
// else that the settings cannot be read. Lines that wrap do so
// between their figures only (Status/Figure.h). Pure; nothing here fails.

#include <cstdint>
#include <optional>
#include <string>

#include "Base/JobKind.h"
#include "Config/Config.h"
#include "Models/ModelProvider.h"
#include "Status/BalanceInfo.h"
#include "Status/ProgressText.h"
#include "Status/Snapshot.h"
#include "Window/OverviewState.h"

namespace ruvel {

// The button of a card whose engine lacks a usable key.
inline constexpr const char* addTheKey = "Add the key…";

struct PlaudSectionState {
    static constexpr const char* heading = "Plaud";
    static constexpr const char* waiting = "Waiting for approval…";
    static constexpr const char* cancel = "Cancel";
    static constexpr const char* logOut = "Log out";
    static constexpr const char* logIn = "Log in";

    // Tested in this order: the login job, a session, anything else.
    enum class Group { waiting, loggedIn, notLoggedIn };
    Group group = Group::notLoggedIn;
    // "Logged in as …", "Logged in", the placeholder or "Not logged in"; the waiting group has its own.
    std::string line;
    // "Session valid until 7 Mar", logged in only.
    std::optional<std::string> validUntil;
    bool operator==(const PlaudSectionState&) const = default;
};

PlaudSectionState plaudSectionState(std::optional<JobKind> running, const std::optional<Snapshot>& snapshot,
                                    bool hasCoordinator, const std::optional<std::string>& nickname,
                                    const Formats& formats);

struct SyncSectionState {
    static constexpr const char* heading = "Sync";
    static constexpr const char* syncNow = "Sync now";

    std::string lastSync;
    // "12 recordings · 10 transcripts · 2 waiting"; with a snapshot only.
    std::optional<std::string> counts;
    // "Every 15 minutes"; with a configuration only.
    std::optional<std::string> interval;
    bool operator==(const SyncSectionState&) const = default;
};

SyncSectionState syncSectionState(const std::optional<Snapshot>& snapshot, bool hasCoordinator,
                                  const std::optional<Config>& config, const Formats& formats);

// The credits left of the ElevenLabs balance, in whole credits; none unless
// both counts are known and the limit is not 0. Never below 0.
struct Credits {
    std::uint64_t remaining = 0;
    std::uint64_t limit = 0;
    double fraction() const { return double(remaining) / double(limit); }
    bool operator==(const Credits&) const = default;
};
std::optional<Credits> credits(const BalanceInfo& balance);

// "Resets 7 Mar · plan: creator", either part alone; none without either.
std::optional<std::string> resetLine(const BalanceInfo& balance, const Formats& formats);

struct ElevenLabsSectionState {
    static constexpr const char* heading = "ElevenLabs";
    static constexpr const char* noKey = "No API key";
    static constexpr const char* keyUnreadable = "API key unreadable";
    static constexpr const char* keyUnreadableDetail = "The stored key file cannot be read";
    static constexpr const char* notRead = "Balance not read yet";
    static constexpr const char* refreshHelp = "Read the balance again";

    // Before the first snapshot, without a usable key, with one.
    enum class Group { reading, noKey, key };
    Group group = Group::reading;
    // The first line of each group: the placeholder, the key's state or the balance row's text.
    std::string line;
    // Under "API key unreadable".
    bool unreadableDetail = false;
    // The credit bar's fraction, unclamped, and its texts.
    std::optional<double> fraction;
    std::optional<std::string> creditLine;
    std::optional<std::string> creditHelp;
    std::optional<std::string> resetLine;
    bool operator==(const ElevenLabsSectionState&) const = default;
};

ElevenLabsSectionState elevenLabsSectionState(const std::optional<Snapshot>& snapshot, bool hasCoordinator,
                                              const Formats& formats);

struct HostedSpeechSectionState {
    static constexpr const char* heading = "Transcription";

    std::string provider;
    std::optional<std::string> model;
    // "Add the key…", only with a snapshot that lacks a usable key.
    bool addKey = false;
    bool operator==(const HostedSpeechSectionState&) const = default;
};

HostedSpeechSectionState hostedSpeechSectionState(ModelProvider provider, const std::optional<Snapshot>& snapshot,
                                                  const std::optional<Config>& config);

struct LocalEngineSectionState {
    static constexpr const char* heading = "Transcription";
    static constexpr const char* onThisComputer = "On this computer";
    static constexpr const char* download = "Download…";

    // "large-v3-v20240930_turbo: Ready, 1.7 GB"; with the snapshot's model status only.
    std::optional<std::string> status;
    // "Download…", for a known model that is not ready.
    bool offersDownload = false;
    bool operator==(const LocalEngineSectionState&) const = default;
};

LocalEngineSectionState localEngineSectionState(const std::optional<Snapshot>& snapshot);

}  // namespace ruvel
