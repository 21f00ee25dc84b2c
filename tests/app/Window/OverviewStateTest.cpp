/*
 * Checks the functions that turn a Snapshot, a Config, warnings or a running job into the plain
 * values the overview cards show: texts, groups, colours and flags. Small builders set just the
 * fields a test is about, tables or single calls put inputs beside the expected state, and the
 * results are compared as values, so no window is needed. An empty optional Snapshot stands for
 * nothing read yet. Where a function takes the coordinator flag, false turns that waiting state
 * into a final one, as no snapshot will come.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Window/CardState.h"
#include "Window/OverviewState.h"
#include "WindowTimes.h"

namespace ruvel {
namespace {

// Fixed locales and UTC keep the expected texts the same on any machine: the day comes before the
// month, as in "7 Mar", and the clock has 24 hours, as in "09:05".
const Formats british{icu::Locale("en_GB"), icu::Locale("en_GB"), TimeZone::utc()};
// 7 Mar 2025, 12:00 UTC.
using test::march7;

// Just the flag varies between the warnings of a test, so a difference in the box's colours can
// come from nothing else.
Warning warning(bool needsAttention) {
    return {WarningKind::transcriptionsFailed, "2 recordings could not be transcribed.", WarningAction::retry,
            needsAttention, std::nullopt};
}

// The folder is stored with its "~", and the archive row is expected to show it in that form, not
// expanded to the home folder.
Config configured() {
    Config config = Config::defaults("/home/ana", "/home/ana/.local/share/ruvel");
    config.settings.dataDir = "~/Plaud";
    return config;
}

// Whatever a test does not set keeps its default: no last run, no balance, and counts of zero,
// which the sync lines below show as "0 recordings".
Snapshot snapshotAt(Timestamp takenAt = march7) {
    Snapshot snapshot;
    snapshot.takenAt = takenAt;
    return snapshot;
}

// Fixes the order of precedence: warnings come first, even before the first snapshot, then
// "reading" while there is none, then "up to date". A single warning that needs the user gives the
// whole box the warning colours; without one the box stays neutral.
TEST(OverviewState, TheStatusBoxTakesTheColoursOfWhatItShows) {
    using Content = StatusBoxState::Content;
    struct Case {
        const char* name;
        std::vector<Warning> warnings;
        bool snapshot;
        std::optional<StatusBoxState> box;
        // Last and with a default, so that the usual rows can leave it out. The rows are filled by
        // position, so a field added before it shifts the values of each row.
        bool coordinator = true;
    };
    // The doubled braces around a box are the optional outside and the StatusBoxState inside.
    const Case cases[] = {
        {"one of two needs the user",
         {warning(false), warning(true)},
         true,
         {{Content::warnings, Theme::warningBackground, Theme::warningBorder}}},
        {"none needs the user, the neutral box",
         {warning(false)},
         true,
         {{Content::warnings, Theme::groupBackground, Theme::border}}},
        {"warnings before the first snapshot",
         {warning(true)},
         false,
         {{Content::warnings, Theme::warningBackground, Theme::warningBorder}}},
        {"no snapshot yet", {}, false, {{Content::reading, Theme::groupBackground, Theme::border}}},
        {"up to date", {}, true, {{Content::upToDate, Theme::successBackground, Theme::successBorder}}},
        {"no status ever, as the settings cannot be read", {}, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure, which would otherwise point at the same line for each
        // row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statusBoxState(c.warnings, c.snapshot, c.coordinator), c.box);
    }
}

// The folder and the video size come from different sources, so one can be known without the
// other: the configuration gives the first text and the flag, the snapshot gives the second text.
// No video counts the same as no snapshot, and leaves that text empty.
TEST(OverviewState, TheArchiveRow) {
    Snapshot video = snapshotAt();
    // Sizes use decimal units: 1,400,000,000 bytes are 1.4 GB.
    video.archive.videoBytes = 1'400'000'000;
    struct Case {
        const char* name;
        std::optional<Config> config;
        std::optional<Snapshot> snapshot;
        ArchiveRowState row;
    };
    const Case cases[] = {
        {"no configuration", std::nullopt, std::nullopt, {"Not available", std::nullopt, false}},
        {"no configuration, video counted", std::nullopt, video, {"Not available", "1.4 GB of video", false}},
        {"no video: two lines", configured(), snapshotAt(), {"~/Plaud", std::nullopt, true}},
        {"before the first snapshot", configured(), std::nullopt, {"~/Plaud", std::nullopt, true}},
        {"video", configured(), video, {"~/Plaud", "1.4 GB of video", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(archiveRowState(c.config, c.snapshot), c.row);
    }
}

TEST(OverviewState, TheEngineCardFollowsTheSettings) {
    // Without a configuration the card falls back to ElevenLabs.
    EXPECT_EQ(engineCard(std::nullopt), EngineCard::elevenlabs);
    // Three providers share the hosted card. A braced list needs one element type, which the pairs
    // give by all being a provider and a card.
    for (auto [engine, card] :
         {std::pair{ModelProvider::elevenlabs, EngineCard::elevenlabs},
          std::pair{ModelProvider::local, EngineCard::local}, std::pair{ModelProvider::openai, EngineCard::hosted},
          std::pair{ModelProvider::anthropic, EngineCard::hosted},
          std::pair{ModelProvider::openrouter, EngineCard::hosted}}) {
        Config config = configured();
        config.settings.transcription.engine = engine;
        EXPECT_EQ(engineCard(config), card) << modelProviderTable.toRaw(engine);
    }
}

// A running login job decides before the session does, while another job changes nothing. Below
// that, an expired access token still counts as logged in; an expired or unreadable session does
// not.
TEST(PlaudSectionState, GroupsByTheLoginJobThenTheSession) {
    using Group = PlaudSectionState::Group;
    // Thirty days back is 5 Feb, so a line built from this timestamp in place of the right one
    // would not read "7 Mar".
    const Timestamp earlier(march7.seconds() - 86'400 * 30, 0);
    // Generic because each session state is a type of its own, and all of them are assigned to the
    // same value.
    const auto session = [](auto value) {
        Snapshot snapshot = snapshotAt();
        snapshot.session.value = value;
        return std::optional<Snapshot>(snapshot);
    };
    struct Case {
        const char* name;
        std::optional<JobKind> running;
        std::optional<Snapshot> snapshot;
        std::optional<std::string> nickname;
        PlaudSectionState state;
        bool coordinator = true;
    };
    const Case cases[] = {
        {"only the access token expired",
         std::nullopt,
         session(SessionState::AccessExpired{march7, earlier}),
         "Ana",
         {Group::loggedIn, "Logged in as Ana", "Session valid until 7 Mar"}},
        {"valid, no name yet",
         std::nullopt,
         session(SessionState::Valid{march7, march7, earlier}),
         std::nullopt,
         {Group::loggedIn, "Logged in", "Session valid until 7 Mar"}},
        {"expired",
         std::nullopt,
         session(SessionState::Expired{earlier}),
         "Ana",
         {Group::notLoggedIn, "Not logged in", std::nullopt}},
        {"unreadable",
         std::nullopt,
         session(SessionState::Unreadable{}),
         std::nullopt,
         {Group::notLoggedIn, "Not logged in", std::nullopt}},
        {"no snapshot", std::nullopt, std::nullopt, std::nullopt, {Group::notLoggedIn, "Reading…", std::nullopt}},
        {"no snapshot ever, as the settings cannot be read",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {Group::notLoggedIn, "The settings cannot be read", std::nullopt},
         false},
        {"the login job over a valid session",
         JobKind::login,
         session(SessionState::Valid{march7, march7, earlier}),
         "Ana",
         {Group::waiting, "Waiting for approval…", std::nullopt}},
        {"another job leaves the card as it is",
         JobKind::sync,
         session(SessionState::Valid{march7, march7, earlier}),
         "Ana",
         {Group::loggedIn, "Logged in as Ana", "Session valid until 7 Mar"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plaudSectionState(c.running, c.snapshot, c.coordinator, c.nickname, british), c.state);
    }
}

// The three lines are independent: the last run and the counts come from the snapshot, the
// interval from the configuration, so each can be missing while the others show.
TEST(SyncSectionState, LinesOfTheLastSyncTheCountsAndTheInterval) {
    const auto run = [](std::int64_t exitCode, std::optional<std::int64_t> trashed) {
        Snapshot snapshot = snapshotAt();
        LastRunInfo last;
        // The same UTC day as the snapshot's noon, hence "today" in the line. Measured against the
        // real clock, the expectation would hold on one date alone.
        last.finishedAt = Timestamp(march7.seconds() - 3 * 3600 + 5 * 60, 0);  // 09:05
        last.exitCode = exitCode;
        // Left out of the map when not given, so the rows cover both a missing count and a count
        // of zero. Neither adds a part about the Trash.
        if (trashed) last.counts["trashed"] = *trashed;
        snapshot.lastRun = last;
        return std::optional<Snapshot>(snapshot);
    };
    const auto counted = [](std::int64_t recordings, std::int64_t transcripts, std::int64_t waiting) {
        Snapshot snapshot = snapshotAt();
        snapshot.archive.recordings = recordings;
        snapshot.archive.transcripts = transcripts;
        snapshot.archive.waiting = waiting;
        return std::optional<Snapshot>(snapshot);
    };
    const auto every = [](std::int64_t minutes) {
        Config config = configured();
        config.settings.intervalMinutes = minutes;
        return std::optional<Config>(config);
    };
    struct Case {
        const char* name;
        std::optional<Snapshot> snapshot;
        std::optional<Config> config;
        SyncSectionState state;
        bool coordinator = true;
    };
    const Case cases[] = {
        {"before the first snapshot", std::nullopt, every(15), {"Reading…", std::nullopt, "Every 15 minutes"}},
        {"no snapshot ever, as the settings cannot be read",
         std::nullopt,
         std::nullopt,
         {"The settings cannot be read", std::nullopt, std::nullopt},
         false},
        {"no run yet",
         counted(0, 0, 0),
         every(1),
         {"No sync yet", "0\u00A0recordings ·\u00A00\u00A0transcripts ·\u00A00\u00A0waiting", "Every minute"}},
        {"one",
         counted(1, 1, 0),
         every(2),
         {"No sync yet", "1\u00A0recording ·\u00A01\u00A0transcripts ·\u00A00\u00A0waiting", "Every 2 minutes"}},
        {"two",
         counted(2, 10, 2),
         std::nullopt,
         {"No sync yet", "2\u00A0recordings ·\u00A010\u00A0transcripts ·\u00A02\u00A0waiting", std::nullopt}},
        {"no grouping",
         counted(1234, 1200, 34),
         std::nullopt,
         {"No sync yet", "1234\u00A0recordings ·\u00A01200\u00A0transcripts ·\u00A034\u00A0waiting", std::nullopt}},
        {"ok",
         run(0, std::nullopt),
         std::nullopt,
         {"Last sync today 09:05 ·\u00A0ok", "0\u00A0recordings ·\u00A00\u00A0transcripts ·\u00A00\u00A0waiting",
          std::nullopt}},
        {"exit code 7",
         run(7, 0),
         std::nullopt,
         {"Last sync today 09:05 ·\u00A0exit\u00A0code\u00A07",
          "0\u00A0recordings ·\u00A00\u00A0transcripts ·\u00A00\u00A0waiting", std::nullopt}},
        {"one trashed",
         run(0, 1),
         std::nullopt,
         {"Last sync today 09:05 ·\u00A0ok ·\u00A01\u00A0recording moved to the Trash",
          "0\u00A0recordings ·\u00A00\u00A0transcripts ·\u00A00\u00A0waiting", std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(syncSectionState(c.snapshot, c.coordinator, c.config, british), c.state);
    }
}

// The key decides the group first: missing and unreadable both count as no key, with different
// lines, while a key from a file or from the environment counts alike. A balance matters once
// there is a key.
TEST(ElevenLabsSectionState, TheGroupsAndTheBalance) {
    using Group = ElevenLabsSectionState::Group;
    const auto keyed = [](KeyPresence key, std::optional<BalanceInfo> balance = std::nullopt) {
        Snapshot snapshot = snapshotAt();
        snapshot.modelKeys[ModelProvider::elevenlabs] = key;
        snapshot.balance = balance;
        return std::optional<Snapshot>(snapshot);
    };
    const auto balance = [](std::optional<std::uint64_t> used, std::optional<std::uint64_t> limit) {
        BalanceInfo info;
        // Rounded to one decimal in the line: 2.46 becomes 2.5.
        info.hours = 2.46;
        info.creditsUsed = used;
        info.creditsLimit = limit;
        return info;
    };

    EXPECT_EQ(elevenLabsSectionState(std::nullopt, true, british),
              (ElevenLabsSectionState{.group = Group::reading, .line = "Reading…"}));
    EXPECT_EQ(elevenLabsSectionState(std::nullopt, false, british),
              (ElevenLabsSectionState{.group = Group::reading, .line = "The settings cannot be read"}));
    EXPECT_EQ(elevenLabsSectionState(keyed(KeyPresence::missing), true, british),
              (ElevenLabsSectionState{.group = Group::noKey, .line = "No API key"}));
    EXPECT_EQ(elevenLabsSectionState(keyed(KeyPresence::unreadable), true, british),
              (ElevenLabsSectionState{.group = Group::noKey, .line = "API key unreadable", .unreadableDetail = true}));
    EXPECT_EQ(elevenLabsSectionState(keyed(KeyPresence::environment), true, british),
              (ElevenLabsSectionState{.group = Group::key, .line = "Balance not read yet"}));

    // More used than the limit allows: 120 of 100 leaves 0, not a negative or wrapped number.
    const ElevenLabsSectionState over =
        elevenLabsSectionState(keyed(KeyPresence::file, balance(120, 100)), true, british);
    EXPECT_EQ(over.line, "About\u00A02.5\u00A0hours\u00A0left");
    // The fraction is an optional, so this also fails when it is empty: a bar at zero differs from
    // no bar.
    EXPECT_EQ(over.fraction, 0.0);
    EXPECT_EQ(over.creditLine, "0 of 100 credits");
    EXPECT_EQ(over.creditHelp, "0 of 100 credits left");

    // 100,000 - 12,345 leaves 87,655, grouped by the locale, and 87,655 / 100,000 is the fraction
    // 0.87655 checked below.
    const ElevenLabsSectionState grouped =
        elevenLabsSectionState(keyed(KeyPresence::environment, balance(12'345, 100'000)), true, british);
    EXPECT_EQ(grouped.creditLine, "87,655 of 100,000 credits");
    // The noun follows the limit, so a limit of 1 gives "credit".
    const ElevenLabsSectionState single =
        elevenLabsSectionState(keyed(KeyPresence::file, balance(0, 1)), true, british);
    EXPECT_EQ(single.creditLine, "1 of 1 credit");
    EXPECT_EQ(single.creditHelp, "1 of 1 credit left");
    EXPECT_DOUBLE_EQ(*grouped.fraction, 0.87655);

    // A limit of zero would mean a division by zero, and with either number missing nothing can be
    // subtracted. The credits are then left out, while the hours still show.
    for (const BalanceInfo& without : {balance(0, 0), balance(5, std::nullopt), balance(std::nullopt, 100)}) {
        const ElevenLabsSectionState state = elevenLabsSectionState(keyed(KeyPresence::file, without), true, british);
        EXPECT_EQ(state.line, "About\u00A02.5\u00A0hours\u00A0left");
        EXPECT_FALSE(state.fraction);
        EXPECT_FALSE(state.creditLine);
    }
}

// A double holds 53 significant bits, so near 2^64 it cannot tell the limit from the limit less
// one. The remainder therefore has to be taken on integers.
TEST(ElevenLabsSectionState, CreditsStayInWholeNumbersUntilTheDivision) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    BalanceInfo info;
    info.creditsUsed = 1;
    info.creditsLimit = most;
    EXPECT_EQ(credits(info), (Credits{most - 1, most}));
    // Unsigned subtraction would wrap here: 1 - (2^64 - 1) gives 2. The expected remainder is 0.
    info.creditsUsed = most;
    info.creditsLimit = 1;
    EXPECT_EQ(credits(info), (Credits{0, 1}));
}

TEST(ElevenLabsSectionState, TheResetLine) {
    struct Case {
        std::optional<Timestamp> resetsAt;
        std::optional<std::string> tier;
        std::optional<std::string> line;
    };
    // An empty plan counts as none, but a single space is kept as it is, which gives two spaces
    // after "plan:". With neither a date nor a plan there is no line.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "", std::nullopt},
        {std::nullopt, "creator", "plan: creator"},
        {march7, std::nullopt, "Resets 7 Mar"},
        {march7, "", "Resets 7 Mar"},
        {march7, " ", "Resets 7 Mar ·\u00A0plan:  "},
        {march7, "creator", "Resets 7 Mar ·\u00A0plan: creator"},
    };
    for (const Case& c : cases) {
        BalanceInfo info;
        info.resetsAt = c.resetsAt;
        info.tier = c.tier;
        EXPECT_EQ(resetLine(info, british), c.line) << c.tier.value_or("(none)");
    }
}

// The button is offered when a snapshot shows the key missing or unreadable. Without a snapshot
// the state of the key is unknown, so nothing is offered.
TEST(HostedSpeechSectionState, TheKeyButtonNeedsASnapshotWithoutAUsableKey) {
    const auto keyed = [](std::optional<KeyPresence> key) {
        Snapshot snapshot = snapshotAt();
        // Without a value the map gets no entry at all, which has to count as a missing key.
        if (key) snapshot.modelKeys[ModelProvider::openai] = *key;
        return std::optional<Snapshot>(snapshot);
    };
    Config config = configured();
    config.settings.transcription.model = "gpt-4o-transcribe";
    EXPECT_EQ(hostedSpeechSectionState(ModelProvider::openai, keyed(KeyPresence::file), config),
              (HostedSpeechSectionState{"OpenAI", "gpt-4o-transcribe", false}));
    EXPECT_EQ(hostedSpeechSectionState(ModelProvider::openai, keyed(std::nullopt), config),
              (HostedSpeechSectionState{"OpenAI", "gpt-4o-transcribe", true}));
    EXPECT_TRUE(hostedSpeechSectionState(ModelProvider::openai, keyed(KeyPresence::unreadable), config).addKey);
    EXPECT_EQ(hostedSpeechSectionState(ModelProvider::openrouter, std::nullopt, std::nullopt),
              (HostedSpeechSectionState{"OpenRouter", std::nullopt, false}));
}

// The flag is true where a download would help: a known model with no files or some missing. An
// unknown model is not downloaded either, yet gets false, as the app cannot fetch it.
TEST(LocalEngineSectionState, TheModelsStatusAndItsDownload) {
    using State = SpeechModelFiles::State;
    // A std::string, so that the expected lines can be joined with +.
    const std::string id(SpeechModelStatus::defaultModelID);
    struct Case {
        const char* name;
        std::optional<SpeechModelStatus> model;
        LocalEngineSectionState state;
    };
    const Case cases[] = {
        {"ready", SpeechModelStatus::make(id, true, State::ready(), 1'700'000'000), {id + ": Ready, 1.7 GB", false}},
        {"not downloaded",
         SpeechModelStatus::make(id, true, State::notDownloaded(), 1'700'000'000),
         {id + ": Not downloaded, 1.7 GB", true}},
        {"incomplete",
         SpeechModelStatus::make(id, true, State::incomplete(3), 1'700'000'000),
         {id + ": Incomplete: 3 files missing, 1.7 GB", true}},
        {"unknown",
         SpeechModelStatus::make("tiny-mystery", false, State::notDownloaded(), std::nullopt),
         {"tiny-mystery: Not a model this app can download", false}},
        {"no status", std::nullopt, {std::nullopt, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot snapshot = snapshotAt();
        snapshot.speechModel = c.model;
        EXPECT_EQ(localEngineSectionState(snapshot), c.state);
    }
    // No snapshot gives the same empty state as a snapshot without a model status.
    EXPECT_EQ(localEngineSectionState(std::nullopt), LocalEngineSectionState{});
}

}  // namespace
}  // namespace ruvel
