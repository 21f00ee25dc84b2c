/*
 * Checks which warnings a snapshot and the settings lead to, and how those warnings are worded,
 * ordered and identified. The main test is a table: every case changes a fresh situation that
 * gives no warnings, and the complete list returned must equal the expected one, order included.
 * Small function builders make the changes and can be chained, the later one acting on what the
 * earlier one left. The remaining tests cover the local time text used in one of the warnings, the
 * attention of a whole list, the raw values of the kinds and the ids.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Status/LocalTimeText.h"
#include "Status/Warning.h"

namespace ruvel {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// ruvel and outside the unnamed one below. Without it a failed comparison would not show the
// warnings in this readable form. The provider is printed only when there is one.
void PrintTo(const Warning& w, std::ostream* out) {
    *out << "{" << warningKindTable.toRaw(w.kind) << ", \"" << w.text << "\", action " << int(w.action)
         << (w.needsAttention ? ", attention" : ", quiet");
    if (w.provider) *out << ", " << rawValue(*w.provider);
    *out << "}";
}

namespace {

using WK = WarningKind;
using A = WarningAction;
using P = ModelProvider;

// The one instant the situations are built around. Expected times such as "11:15" are counted back
// from its 12:00 UTC, so moving it changes many expected texts.
const Timestamp warningNow = *Timestamp::fromRFC3339("2025-03-14T12:00:00Z");

// Dereferences the parsed value without a check; pass only literals that are valid RFC 3339.
Timestamp warningAt(const char* text) { return *Timestamp::fromRFC3339(text); }

// The defaults stand for the commonest warning, one that needs attention and has no provider. A
// case spells out the last two arguments only where it differs.
Warning w(WK kind, std::string text, A action, bool attention = true, std::optional<P> provider = std::nullopt) {
    return {kind, std::move(text), action, attention, provider};
}

// The run lasts a minute and counts no failed downloads. A case that needs some sets failureCount
// afterwards.
LastRunInfo run(Outcome outcome, Timestamp finishedAt) {
    return {finishedAt - Duration::seconds(60), finishedAt, exitCode(outcome), {}, 0, false};
}

// Logged in a day ago, synced five minutes ago, every key stored, nothing paused, nothing chosen for processing.
struct Situation {
    Snapshot snapshot;
    // Left at the defaults, and cases lean on them: ElevenLabs as the engine, transcription and
    // processing switched on, and an interval at which a sync five minutes ago is recent but one
    // an hour ago is not.
    Settings settings;
    // A case may move now and zone on their own. The times in the snapshot stay tied to warningNow
    // unless the case sets them too.
    Timestamp now = warningNow;
    TimeZone zone = TimeZone::utc();

    Situation() {
        snapshot.takenAt = warningNow;
        // The last instant is the login, a day back and thus before the last run. A run refused
        // before the login would no longer count, as the refusedRun cases show.
        snapshot.session = {SessionState::Valid{warningNow + Duration::seconds(3600),
                                                warningNow + Duration::seconds(6 * 86'400),
                                                warningNow - Duration::seconds(86'400)}};
        snapshot.lastRun = run(Outcome::success, warningNow - Duration::seconds(300));
        snapshot.transcriptionEnabled = true;
        // The local provider gets no entry. The case with the local server stopped expects no
        // warning about a key for it.
        for (P provider : {P::elevenlabs, P::anthropic, P::openai, P::openrouter}) {
            snapshot.modelKeys[provider] = KeyPresence::file;
        }
        // Three states are possible: only false leads to a warning, while an unset value means the
        // question has not been asked and stays silent.
        snapshot.notificationsAllowed = true;
    }
};

// Whether the model is known is passed as a flag and not taken from the name, which is the same in
// every case.
SpeechModelStatus speechModel(bool known, SpeechModelFiles::State state) {
    return SpeechModelStatus::make("large-v3-v20240930_turbo", known, state, std::nullopt);
}

// The permission texts are written out in full, so a change of wording in the code under test
// makes the cases fail. The sound of the computer and the screen share one settings pane; the
// microphone has its own.
const std::string microphoneText =
    "Ruvel may not use the microphone; allow it in system settings, Privacy & Security, Microphone";
const std::string systemAudioText =
    "Ruvel may not record the sound of the computer; allow it in system settings, "
    "Privacy & Security, Screen & System Audio Recording";
const std::string screenText =
    "Ruvel may not record the screen; allow it in system settings, Privacy & Security, Screen & System Audio Recording";

// Lists are compared whole: a missing warning, an extra one or two in the wrong order all fail. An
// empty expected list is a check too, that the situation stays silent.
TEST(Warnings, EachSituationGivesExactlyItsList) {
    struct Case {
        const char* name;
        std::function<void(Situation&)> make;
        std::vector<Warning> expected;
    };
    const Warning notLoggedIn = w(WK::notLoggedIn, "Not logged in to Plaud", A::logIn);
    const Warning sessionExpired = w(WK::sessionExpired, "Plaud session expired", A::logIn);
    const Warning syncError = w(WK::syncError, "The last sync ended with an error", A::diagnostics);
    // Takes the time as it should appear in the text: hour and minute for a sync on the current
    // day, with the day and month in front for another day.
    const auto noRecentSync = [](const char* since) {
        return w(WK::noRecentSync, std::string("No sync since ") + since, A::syncNow);
    };
    const auto expired = [](Situation& s) {
        s.snapshot.session = {SessionState::Expired{warningNow - Duration::seconds(60)}};
    };
    const auto lastRun = [](Outcome outcome, Timestamp finishedAt) {
        // Captured by copy, because the returned function runs in the loop at the end, long after
        // these parameters are gone. The other builders do the same for the same reason.
        return [=](Situation& s) { s.snapshot.lastRun = run(outcome, finishedAt); };
    };
    // Runs a first and then b on the same situation, so where both set a field, the value from b
    // stays.
    const auto both = [](std::function<void(Situation&)> a, std::function<void(Situation&)> b) {
        return [=](Situation& s) {
            a(s);
            b(s);
        };
    };
    // A session obtained ten minutes ago and a refused run just before or at that instant.
    const auto refusedRun = [](Duration beforeObtained) {
        return [=](Situation& s) {
            const Timestamp obtained = warningNow - Duration::seconds(600);
            // An expired access with a day left gives no warning by itself. What decides is the
            // refused run: one that finished a nanosecond before the session was obtained is
            // ignored, while one at the very same instant still makes the session count as
            // expired.
            s.snapshot.session = {SessionState::AccessExpired{warningNow + Duration::seconds(86'400), obtained}};
            s.snapshot.lastRun = run(Outcome::notAuthenticated, obtained - beforeObtained);
        };
    };
    // A sync is late once three intervals have passed, the limit included: at 15 minutes, 2700
    // seconds warn and 2699 do not. Zero and negative intervals count as one minute, so 180
    // seconds warn and 179 do not.
    const auto interval = [](std::int64_t minutes, Duration ago) {
        return [=](Situation& s) {
            // The largest 64-bit value is among the cases. Three times that many minutes does not
            // fit the type, and the expected silence shows that the limit must not wrap round to a
            // small or negative span.
            s.settings.intervalMinutes = minutes;
            // A negative ago puts the finish after now, as with a clock that was set back; the
            // elapsed time is then below any limit and nothing is reported.
            s.snapshot.lastRun = run(Outcome::success, warningNow - ago);
        };
    };
    // The current time given here may lie weeks after every instant in the valid session, yet no
    // session warning is expected: the state in the snapshot is taken as it stands and not judged
    // again against now.
    const auto syncedIn = [](const char* zone, const char* finished, const char* current) {
        return [=](Situation& s) {
            // The offset in force at the finish decides the text. In Berlin on 30 March 2025 the
            // clocks jump at 01:00 UTC, so 00:30 UTC reads 01:30 and 01:30 UTC reads 03:30.
            s.zone = *TimeZone::named(zone);
            s.now = warningAt(current);
            s.snapshot.lastRun = run(Outcome::success, warningAt(finished));
            // One minute is the shortest interval, so three minutes are enough to warn. The
            // midnight case has exactly that, from 23:58 to 00:01.
            s.settings.intervalMinutes = 1;
        };
    };
    const auto elevenLabs = [](KeyPresence key, std::optional<Pause> pause, std::int64_t waiting,
                               std::optional<double> hours) {
        return [=](Situation& s) {
            // Missing and unreadable keys both warn; a key from a file or from the environment
            // does not. A rejected key can stand beside an absent one, each with its own warning.
            s.snapshot.modelKeys[P::elevenlabs] = key;
            s.snapshot.pause = pause;
            // The number appears only in the text of the used-up balance, where 1 takes the
            // singular and 0 the plural.
            s.snapshot.archive.waiting = waiting;
            // The limit is compared before rounding: 1.96 hours warn although the text says 2.0,
            // and exactly 2 do not. A pause for the used-up balance hides the low-balance warning,
            // whereas one for a rejected key leaves it in the list.
            if (hours) s.snapshot.balance = BalanceInfo{*hours, warningNow, std::nullopt, std::nullopt, {}, {}, false};
        };
    };
    const auto onDevice = [](std::optional<SpeechModelStatus> model, bool loadFailed) {
        return [=](Situation& s) {
            s.settings.transcription.engine = P::local;
            s.snapshot.pause = Pause::quota;  // a stored pause the local engine ignores
            s.snapshot.speechModel = model;
            // The failed load comes last in rank. An unknown model hides it, and so does an
            // incomplete download; it is reported only for a known model whose files are ready.
            // Without any status it is ignored.
            s.snapshot.speechModelLoadFailed = loadFailed;
        };
    };
    const auto processing = [](std::optional<ModelChoice> cleanup, std::optional<ModelChoice> summary) {
        return [=](Situation& s) {
            // Both choices are replaced, so nullopt leaves that step with no model, and a provider
            // that neither step uses is not looked at.
            s.settings.processing.cleanupModel = cleanup;
            s.settings.processing.summaryModel = summary;
        };
    };
    // Only the provider of a choice matters to the expected lists; the model names appear in none
    // of the texts.
    const ModelChoice onOpenAI{P::openai, "gpt-4.1"};
    const ModelChoice onAnthropic{P::anthropic, "claude"};
    const ModelChoice onOpenRouter{P::openrouter, "meta/llama"};
    const ModelChoice onLocal{P::local, "qwen3"};
    // One missing key serves two purposes here. With transcription on it is reported once, as the
    // key of the engine, and not again for the cleanup model; with transcription off the cleanup
    // model is what reports it.
    const auto openAIWithoutKey = [=](bool transcription) {
        return [=](Situation& s) {
            s.settings.transcription.engine = P::openai;
            s.settings.transcription.enabled = transcription;
            s.snapshot.modelKeys[P::openai] = KeyPresence::missing;
            s.settings.processing.cleanupModel = onOpenAI;
        };
    };
    const auto permissions = [](PermissionState microphone, std::optional<PermissionState> systemAudio,
                                PermissionState screen) {
        // The fields are filled by position, and the compiler would not notice the microphone and
        // the screen being swapped. Only a denied permission warns: undetermined and unknown ones
        // are silent, and the screen's warning needs no attention.
        return [=](Situation& s) { s.snapshot.capturePermissions = {microphone, systemAudio, screen}; };
    };
    using PS = PermissionState;
    using Files = SpeechModelFiles::State;

    // Session and last run are judged together in the first group. A failed run adds its own
    // warning to an expired session, but a refused one does not, as the expired session already
    // accounts for it. An unreadable session reads the same as not being logged in. Locked runs,
    // incomplete transcription and exit codes of no outcome stay silent.
    const std::vector<Case> cases{
        {"all well", [](Situation&) {}, {}},

        // The session and the last run.
        {"session unreadable", [](Situation& s) { s.snapshot.session = {SessionState::Unreadable{}}; }, {notLoggedIn}},
        {"session unreadable, run failed",
         both([](Situation& s) { s.snapshot.session = {SessionState::Unreadable{}}; },
              lastRun(Outcome::failure, warningNow - Duration::seconds(60))),
         {notLoggedIn, syncError}},
        {"not logged in, run succeeded",
         [](Situation& s) { s.snapshot.session = {SessionState::NotLoggedIn{}}; },
         {notLoggedIn}},
        {"not logged in, no run",
         [](Situation& s) {
             s.snapshot.session = {SessionState::NotLoggedIn{}};
             // With no last run there is no time to count from, so no warning about a late sync
             // joins the login one.
             s.snapshot.lastRun.reset();
         },
         {notLoggedIn}},
        {"expired, run failed",
         both(expired, lastRun(Outcome::failure, warningNow - Duration::seconds(60))),
         {sessionExpired, syncError}},
        {"expired, run refused",
         both(expired, lastRun(Outcome::notAuthenticated, warningNow - Duration::seconds(60))),
         {sessionExpired}},
        {"expired, run refused an hour ago",
         both(expired, lastRun(Outcome::notAuthenticated, warningNow - Duration::seconds(3600))),
         {sessionExpired, noRecentSync("11:00")}},
        {"logged in after a refused run", refusedRun(Duration::nanoseconds(1)), {}},
        {"a run refused at the instant of logging in", refusedRun(Duration::zero()), {sessionExpired}},
        {"downloads failed: 1",
         [](Situation& s) {
             // The run has to be assigned before the count is set, because assigning it replaces
             // the whole record and puts the count back to 0.
             s.snapshot.lastRun = run(Outcome::partialSync, warningNow - Duration::seconds(60));
             s.snapshot.lastRun->failureCount = 1;
         },
         {w(WK::downloadsFailed, "1 recording failed to download", A::syncNow)}},
        {"downloads failed: 0",
         lastRun(Outcome::partialSync, warningNow - Duration::seconds(60)),
         {w(WK::downloadsFailed, "0 recordings failed to download", A::syncNow)}},
        {"Plaud unreachable",
         lastRun(Outcome::unavailable, warningNow - Duration::seconds(60)),
         {w(WK::plaudUnreachable, "Plaud was unreachable at the last sync", A::syncNow)}},
        {"locked", lastRun(Outcome::locked, warningNow - Duration::seconds(60)), {}},
        {"transcription incomplete", lastRun(Outcome::transcriptionIncomplete, warningNow - Duration::seconds(60)), {}},
        {"an exit code of no outcome", [](Situation& s) { s.snapshot.lastRun->exitCode = 9; }, {}},

        // No recent sync.
        {"45 minutes at 15", interval(15, Duration::seconds(45 * 60)), {noRecentSync("11:15")}},
        {"44:59 at 15", interval(15, Duration::seconds(45 * 60 - 1)), {}},
        {"3 minutes at 0", interval(0, Duration::seconds(180)), {noRecentSync("11:57")}},
        {"2:59 at 0", interval(0, Duration::seconds(179)), {}},
        {"3 minutes at -4", interval(-4, Duration::seconds(180)), {noRecentSync("11:57")}},
        {"finished after now", interval(1, -Duration::seconds(3600)), {}},
        {"an interval no span reaches",
         interval(std::numeric_limits<std::int64_t>::max(), Duration::seconds(86'400)),
         {}},
        {"across local midnight",
         syncedIn("UTC", "2025-03-14T23:58:00Z", "2025-03-15T00:01:00Z"),
         {noRecentSync("14 Mar 23:58")}},
        {"the same instants in UTC",
         syncedIn("UTC", "2025-03-14T10:00:00Z", "2025-03-14T13:00:00Z"),
         {noRecentSync("10:00")}},
        {"the same instants in Auckland",
         syncedIn("Pacific/Auckland", "2025-03-14T10:00:00Z", "2025-03-14T13:00:00Z"),
         {noRecentSync("14 Mar 23:00")}},
        {"Berlin, before its clocks go forward",
         syncedIn("Europe/Berlin", "2025-03-30T00:30:00Z", "2025-03-30T10:00:00Z"),
         {noRecentSync("01:30")}},
        {"Berlin, after its clocks went forward",
         syncedIn("Europe/Berlin", "2025-03-30T01:30:00Z", "2025-03-30T10:00:00Z"),
         {noRecentSync("03:30")}},
        {"Berlin, the evening before",
         syncedIn("Europe/Berlin", "2025-03-29T22:30:00Z", "2025-03-30T10:00:00Z"),
         {noRecentSync("29 Mar 23:30")}},

        // Transcription.
        {"ElevenLabs: no key, used up, 1 waiting, low balance",
         elevenLabs(KeyPresence::missing, Pause::quota, 1, 0.5),
         {w(WK::noAPIKey, "No ElevenLabs API key", A::addKey, false, P::elevenlabs),
          w(WK::quotaPaused, "Transcription stopped: the ElevenLabs balance is used up. 1 recording is waiting",
            A::retry)}},
        {"used up, 0 waiting",
         elevenLabs(KeyPresence::file, Pause::quota, 0, std::nullopt),
         {w(WK::quotaPaused, "Transcription stopped: the ElevenLabs balance is used up. 0 recordings are waiting",
            A::retry)}},
        {"used up, 2 waiting",
         elevenLabs(KeyPresence::environment, Pause::quota, 2, std::nullopt),
         {w(WK::quotaPaused, "Transcription stopped: the ElevenLabs balance is used up. 2 recordings are waiting",
            A::retry)}},
        {"key rejected, unreadable key file",
         elevenLabs(KeyPresence::unreadable, Pause::key, 0, std::nullopt),
         {w(WK::noAPIKey, "No ElevenLabs API key", A::addKey, false, P::elevenlabs),
          w(WK::keyRejected, "ElevenLabs rejected the API key", A::changeKey, true, P::elevenlabs)}},
        {"balance 1.96 below 2",
         elevenLabs(KeyPresence::file, std::nullopt, 0, 1.96),
         {w(WK::lowBalance, "ElevenLabs balance is low: about\u00A02.0\u00A0hours\u00A0left", A::none)}},
        {"balance exactly 2", elevenLabs(KeyPresence::file, std::nullopt, 0, 2.0), {}},
        {"balance low while paused for a rejected key",
         elevenLabs(KeyPresence::file, Pause::key, 0, 0.04),
         {w(WK::keyRejected, "ElevenLabs rejected the API key", A::changeKey, true, P::elevenlabs),
          w(WK::lowBalance, "ElevenLabs balance is low: about\u00A00.0\u00A0hours\u00A0left", A::none)}},
        {"transcriptions failed",
         [](Situation& s) { s.snapshot.archive.failedTranscriptions = 1; },
         {w(WK::transcriptionsFailed, "Transcription failed for 1 recording", A::retry)}},
        {"transcription off",
         both(elevenLabs(KeyPresence::missing, Pause::quota, 3, 0.1),
              [](Situation& s) {
                  // Switching transcription off silences all that the other lines set up: the
                  // missing key, the pause, the low balance and the failed transcriptions.
                  s.settings.transcription.enabled = false;
                  s.snapshot.archive.failedTranscriptions = 4;
              }),
         {}},
        {"on-device, ready", onDevice(speechModel(true, Files::ready()), false), {}},
        {"on-device, failed to load",
         onDevice(speechModel(true, Files::ready()), true),
         {w(WK::speechModelUnloadable, "The speech model could not be loaded", A::openSettings)}},
        {"on-device, not downloaded",
         onDevice(speechModel(true, Files::notDownloaded()), false),
         {w(WK::speechModelMissing, "The speech model is not downloaded", A::downloadSpeechModel)}},
        {"on-device, incomplete",
         onDevice(speechModel(true, Files::incomplete(2)), true),
         {w(WK::speechModelMissing, "The speech model download is incomplete", A::downloadSpeechModel)}},
        {"on-device, unknown model",
         onDevice(speechModel(false, Files::notDownloaded()), true),
         {w(WK::speechModelUnknown, "The speech model is not one this app can download", A::openSettings)}},
        {"on-device, no status", onDevice(std::nullopt, true), {}},
        {"a hosted engine's speech-model status",
         [](Situation& s) {
             // With a hosted engine the speech model's status is ignored, however bad it is. The
             // balance of 0.1 hours stays silent as well, since it concerns ElevenLabs and the
             // engine is OpenAI.
             s.settings.transcription.engine = P::openai;
             s.snapshot.speechModel = speechModel(false, Files::notDownloaded());
             s.snapshot.speechModelLoadFailed = true;
             s.snapshot.balance = BalanceInfo{0.1, warningNow, std::nullopt, std::nullopt, {}, {}, false};
         },
         {}},

        // Processing.
        {"OpenAI transcribes and cleans without a key",
         openAIWithoutKey(true),
         {w(WK::noAPIKey, "No OpenAI API key", A::addKey, false, P::openai)}},
        {"OpenAI cleans without a key, transcription off",
         openAIWithoutKey(false),
         {w(WK::noModelKey, "No OpenAI API key for the selected model", A::addKey, false, P::openai)}},
        {"another provider's key is missing too",
         both(openAIWithoutKey(true),
              [](Situation& s) {
                  // Anthropic is used for the summary alone, so its key is reported as one for the
                  // selected model and follows the engine's. An unreadable key counts as missing
                  // here too.
                  s.settings.processing.summaryModel = ModelChoice{P::anthropic, "claude"};
                  s.snapshot.modelKeys[P::anthropic] = KeyPresence::unreadable;
              }),
         {w(WK::noAPIKey, "No OpenAI API key", A::addKey, false, P::openai),
          w(WK::noModelKey, "No Anthropic API key for the selected model", A::addKey, false, P::anthropic)}},
        {"the local server is not running",
         both(processing(std::nullopt, onLocal),
              [](Situation& s) { s.snapshot.modelServersNotRunning[P::local] = "127.0.0.1:11434"; }),
         {w(WK::modelServerNotRunning, "The local model server is not running (127.0.0.1:11434)", A::openSettings,
            false, P::local)}},
        {"two providers: each one's pause before its server, both before the next",
         both(processing(onOpenRouter, onAnthropic),
              [](Situation& s) {
                  // Cleanup is on OpenRouter and the summary on Anthropic, yet Anthropic's
                  // warnings come first: the order goes by provider, not by processing step.
                  s.snapshot.processingPaused = {{P::anthropic, Pause::quota}, {P::openrouter, Pause::key}};
                  // Whatever address the snapshot holds is put into the text unchanged, here just
                  // "-".
                  s.snapshot.modelServersNotRunning[P::anthropic] = "-";
              }),
         {w(WK::modelQuotaPaused, "Cleanup stopped: the Anthropic balance is used up", A::retry, true, P::anthropic),
          w(WK::modelServerNotRunning, "The local model server is not running (-)", A::openSettings, false,
            P::anthropic),
          w(WK::modelKeyRejected, "OpenRouter rejected the API key", A::changeKey, true, P::openrouter)}},
        {"a pause of a provider not chosen",
         both(processing(onLocal, std::nullopt),
              [](Situation& s) {
                  // The pause belongs to OpenAI, but the only model chosen is local, so it
                  // concerns nobody and the list stays empty.
                  s.snapshot.processingPaused = {{P::openai, Pause::key}};
              }),
         {}},
        {"processing failed",
         [](Situation& s) { s.snapshot.archive.failedProcessing = 2; },
         {w(WK::processingFailed, "Cleanup or summary failed for 2 recordings", A::retry)}},
        {"processing off",
         both(openAIWithoutKey(false),
              [](Situation& s) {
                  // Transcription is off in this case as well; otherwise the missing OpenAI key
                  // would still be reported for the engine. With processing off too, the key, the
                  // failures and the pause are all silent.
                  s.settings.processing.enabled = false;
                  s.snapshot.archive.failedProcessing = 2;
                  s.snapshot.processingPaused = {{P::openai, Pause::quota}};
              }),
         {}},

        // The archive, the computer and the old agent.
        {"1 without audio",
         [](Situation& s) { s.snapshot.archive.withoutAudio = 1; },
         {w(WK::recordingsWithoutAudio, "1 recording has no audio yet", A::syncNow)}},
        {"3 without audio",
         [](Situation& s) { s.snapshot.archive.withoutAudio = 3; },
         {w(WK::recordingsWithoutAudio, "3 recordings have no audio yet", A::syncNow)}},
        {"archive unreadable",
         [](Situation& s) { s.snapshot.archive.unreadable = true; },
         {w(WK::archiveProblem, "The archive has a problem", A::diagnostics)}},
        {"a folder without a manifest",
         [](Situation& s) { s.snapshot.archive.foldersWithoutManifest = 1; },
         {w(WK::archiveProblem, "The archive has a problem", A::diagnostics)}},
        {"protected location",
         [](Situation& s) { s.snapshot.protectedLocation = "Documents"; },
         {w(WK::protectedLocation, "The archive folder is in a protected location", A::openSettings)}},
        {"every permission refused",
         permissions(PS::denied, PS::denied, PS::denied),
         {w(WK::microphoneRefused, microphoneText, A::openPrivacySettings),
          w(WK::systemAudioRefused, systemAudioText, A::openPrivacySettings),
          w(WK::screenRefused, screenText, A::openPrivacySettings, false)}},
        {"the computer's sound not yet known", permissions(PS::allowed, std::nullopt, PS::notDetermined), {}},
        {"notifications not asked yet", [](Situation& s) { s.snapshot.notificationsAllowed.reset(); }, {}},
        {"notifications off",
         [](Situation& s) { s.snapshot.notificationsAllowed = false; },
         {w(WK::notificationsOff, "Notifications are turned off for Ruvel", A::openNotificationSettings)}},
        {"the old agent",
         [](Situation& s) { s.snapshot.legacyAgentPresent = true; },
         {w(WK::legacyAgent, "The old background service is still installed (syncing is held until it is removed)",
            A::removeLegacyAgent)}},

        {"one of each step, in step order, never sorted",
         [](Situation& s) {
             // Each group contributes, and the result keeps the order in which the groups are
             // looked at. Attention does not move a warning up: the missing ElevenLabs key, which
             // needs none, stays ahead of the failed transcriptions, which do.
             s.snapshot.session = {SessionState::NotLoggedIn{}};
             // One run gives two warnings here, one for its outcome and one for its age: 7200
             // seconds before 12:00 is the expected "10:00".
             s.snapshot.lastRun = run(Outcome::unavailable, warningNow - Duration::seconds(7200));
             s.snapshot.modelKeys[P::elevenlabs] = KeyPresence::missing;
             s.snapshot.archive.failedTranscriptions = 2;
             s.settings.processing.summaryModel = ModelChoice{P::openrouter, "meta/llama"};
             s.snapshot.modelKeys[P::openrouter] = KeyPresence::missing;
             s.snapshot.archive.withoutAudio = 2;
             s.snapshot.capturePermissions.screen = PS::denied;
             s.snapshot.notificationsAllowed = false;
             s.snapshot.legacyAgentPresent = true;
         },
         {notLoggedIn, w(WK::plaudUnreachable, "Plaud was unreachable at the last sync", A::syncNow),
          noRecentSync("10:00"), w(WK::noAPIKey, "No ElevenLabs API key", A::addKey, false, P::elevenlabs),
          w(WK::transcriptionsFailed, "Transcription failed for 2 recordings", A::retry),
          w(WK::noModelKey, "No OpenRouter API key for the selected model", A::addKey, false, P::openrouter),
          w(WK::recordingsWithoutAudio, "2 recordings have no audio yet", A::syncNow),
          w(WK::screenRefused, screenText, A::openPrivacySettings, false),
          w(WK::notificationsOff, "Notifications are turned off for Ruvel", A::openNotificationSettings),
          w(WK::legacyAgent, "The old background service is still installed (syncing is held until it is removed)",
            A::removeLegacyAgent)}},
    };
    for (const auto& c : cases) {
        // Built anew for every case, so no change leaks into the next one and the cases can be
        // reordered freely.
        Situation s;
        c.make(s);
        const auto got = warnings(s.snapshot, s.settings, s.now, s.zone);
        // Not fatal, so one wrong case does not hide the others; its name is added to the message.
        EXPECT_EQ(got, c.expected) << c.name;
        std::unordered_set<Warning::ID> ids;
        // No two warnings in one list may share an id. The insert reports false for a repeat,
        // which would happen if the same kind came twice for the same provider.
        for (const Warning& warning : got) EXPECT_TRUE(ids.insert(warning.id()).second) << c.name;
    }
}

// Both instants are converted to the zone before their days are compared. In Auckland 10:00 and
// 13:00 UTC on 14 March are 23:00 that day and 02:00 the next, so the date is shown although the
// UTC day is the same.
TEST(LocalTimeText, TheDayIsTheZonesDay) {
    struct Case {
        const char* zone;
        const char* time;
        const char* now;
        const char* text;
    };
    // Seconds are cut and not rounded: 09:05:59.9 gives 09:05. The day has no leading zero but the
    // hour does. The year takes part in the comparison without being printed, so the same date a
    // year earlier still gets its day and month.
    const std::vector<Case> cases{
        {"UTC", "2025-03-14T09:05:00Z", "2025-03-14T23:59:59.999Z", "09:05"},
        {"UTC", "2025-03-14T23:59:00Z", "2025-03-15T00:01:00Z", "14 Mar 23:59"},
        {"UTC", "2025-03-07T09:05:59.9Z", "2025-03-14T12:00:00Z", "7 Mar 09:05"},
        {"UTC", "2024-12-31T23:00:00Z", "2025-01-01T12:00:00Z", "31 Dec 23:00"},
        {"UTC", "2024-03-14T12:00:00Z", "2025-03-14T12:00:00Z", "14 Mar 12:00"},  // a year before
        {"Pacific/Auckland", "2025-03-14T10:00:00Z", "2025-03-14T13:00:00Z", "14 Mar 23:00"},
        {"America/Los_Angeles", "2025-11-02T06:30:00Z", "2025-11-02T10:00:00Z", "1 Nov 23:30"},
        {"America/Los_Angeles", "2025-11-02T08:30:00Z", "2025-11-02T09:30:00Z", "01:30"},  // the hour that repeats
        {"Europe/Berlin", "2025-03-29T23:30:00Z", "2025-03-30T01:30:00Z", "00:30"},
        {"Europe/Berlin", "2025-10-26T00:30:00Z", "2025-10-26T01:30:00Z", "02:30"},
    };
    for (const auto& c : cases) {
        // Where an hour repeats, the text does not tell which of the two is meant: in Los Angeles
        // 08:30 and 09:30 UTC on 2 November 2025 both read 01:30.
        EXPECT_EQ(localTimeText(warningAt(c.time), warningAt(c.now), *TimeZone::named(c.zone)), c.text)
            << c.zone << " " << c.time;
    }
}

// One warning that needs attention is enough for the whole list, and an empty list needs none. In
// the last check the first entry needs none and the second does, so looking at the front alone
// would fail.
TEST(Warnings, AttentionOfAList) {
    const Warning screen{WK::screenRefused, screenText, A::openPrivacySettings, false, std::nullopt};
    const Warning noKey{WK::noAPIKey, "No OpenAI API key", A::addKey, false, P::openai};
    const Warning legacy{WK::legacyAgent, "old", A::removeLegacyAgent, true, std::nullopt};
    EXPECT_FALSE(needsAttention({}));
    EXPECT_FALSE(needsAttention({screen}));
    EXPECT_FALSE(needsAttention({screen, noKey}));
    EXPECT_TRUE(needsAttention({screen, legacy}));
}

TEST(WarningKind, RawValuesOrderAndPermissions) {
    const auto kinds = warningKindTable.allCases();
    // Fatal, because the checks below rest on this number: raw values run from 0 to 26, which
    // makes 27 the first one past the end. A new kind has to change both places.
    ASSERT_EQ(kinds.size(), 27u);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // The raw value of a kind equals its position, in both directions, so a kind inserted in
        // the middle renumbers those after it.
        EXPECT_EQ(warningKindTable.toRaw(kinds[i]), int(i));
        EXPECT_EQ(warningKindTable.fromRaw(int(i)), kinds[i]);
        // The first kind has no predecessor; from the second on, each must compare greater than
        // the one before.
        if (i > 0) {
            EXPECT_LT(kinds[i - 1], kinds[i]);
        }
    }
    EXPECT_EQ(kinds.front(), WK::notLoggedIn);
    EXPECT_EQ(kinds.back(), WK::legacyAgent);
    // Values just outside either end give no kind instead of one made up by a cast.
    EXPECT_EQ(warningKindTable.fromRaw(-1), std::nullopt);
    EXPECT_EQ(warningKindTable.fromRaw(27), std::nullopt);
    for (WK kind : kinds) {
        // Only the three refused-permission kinds lead to a permission. Running through all the
        // kinds also catches one that wrongly gains one.
        const std::optional<CapturePermission> expected =
            kind == WK::microphoneRefused    ? CapturePermission::microphone
            : kind == WK::systemAudioRefused ? CapturePermission::systemAudio
            : kind == WK::screenRefused      ? CapturePermission::screen
                                             : std::optional<CapturePermission>();
        EXPECT_EQ(permission(kind), expected) << warningKindTable.toRaw(kind);
    }
}

TEST(Warnings, AnIDIsTheKindWithTheProvider) {
    const Warning rejected{WK::modelKeyRejected, "x", A::changeKey, true, P::openai};
    // Differs from the first warning in text, action and attention, but not in kind or provider,
    // so it must have the same id.
    const Warning sameRow{WK::modelKeyRejected, "another text", A::none, false, P::openai};
    const Warning otherProvider{WK::modelKeyRejected, "x", A::changeKey, true, P::anthropic};
    EXPECT_EQ(rejected.id(), (Warning::ID{WK::modelKeyRejected, P::openai}));
    const std::unordered_set<Warning::ID> ids{rejected.id(), sameRow.id(), otherProvider.id(),
                                              Warning::ID{WK::modelKeyRejected, std::nullopt}};
    // Four ids go in and three remain: the second equals the first, while another provider and no
    // provider at all each count as different.
    EXPECT_EQ(ids.size(), 3u);
}

}  // namespace
}  // namespace ruvel
