#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Plaud/Base64URL.h"
#include "Plaud/TokenStore.h"
#include "State/StateStore.h"
#include "Status/Diagnostics.h"
#include "Support/StandInSpeechModels.h"
#include "Support/TempDir.h"

namespace ruvel {

void PrintTo(const DiagnosticCheck& check, std::ostream* out) {
    *out << "{" << diagnosticKindTable.toRaw(check.kind) << (check.ok ? ", ok, \"" : ", FAIL, \"") << check.message
         << "\"";
    if (check.provider) *out << ", " << rawValue(*check.provider);
    *out << "}";
}

namespace {

namespace fs = std::filesystem;
using K = DiagnosticCheck::Kind;
using P = ModelProvider;
using Checks = std::vector<DiagnosticCheck>;
using Calls = std::vector<std::string>;

const Timestamp runNow = *Timestamp::fromRFC3339("2025-03-14T12:00:00Z");
const std::string modelID(TranscriptionSettings::defaultLocalModel);

DiagnosticCheck pass(K kind, std::string message, std::optional<P> provider = std::nullopt) {
    return {kind, true, std::move(message), provider};
}
DiagnosticCheck fail(K kind, std::string message, std::optional<P> provider = std::nullopt) {
    return {kind, false, std::move(message), provider};
}

Checks joined(std::initializer_list<Checks> parts) {
    Checks all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Balance hoursLeft(double hours, bool usageKnown) {
    Balance balance;
    balance.hours = hours;
    balance.usageKnown = usageKnown;
    return balance;
}

ModelListProbeResult listing(std::vector<std::string> ids) {
    ModelListProbeResult::Loaded loaded;
    for (auto& id : ids) loaded.models.push_back({std::move(id), {}, {}, {}});
    return {loaded};
}

// Fixed answers for the probes; every call is written down in order, with
// the key it was given, so a test sees which probes ran and with what.
struct Answers {
    PlaudProbeResult plaud = PlaudProbeResult::reachable;
    ElevenLabsProbeResult elevenLabs{hoursLeft(10.0, true)};
    bool portFree = true;
    std::map<P, ModelKeyProbeResult> keys;                                // otherwise accepted
    std::map<std::pair<P, ModelCapability>, ModelListProbeResult> lists;  // otherwise failed
    bool loads = true;
    Calls calls;

    DiagnosticsProbes probes() {
        return {
            .plaud =
                [this](const TokenSet&) {
                    calls.push_back("plaud");
                    return plaud;
                },
            .elevenLabs =
                [this](const APIKey& key) {
                    calls.push_back("elevenLabs " + key.expose());
                    return elevenLabs;
                },
            .portFree =
                [this](std::uint16_t port) {
                    calls.push_back("port " + std::to_string(port));
                    return portFree;
                },
            .modelKey =
                [this](P provider, const APIKey& key) {
                    calls.push_back("modelKey " + std::string(rawValue(provider)) + " " + key.expose());
                    const auto found = keys.find(provider);
                    return found == keys.end() ? ModelKeyProbeResult::accepted : found->second;
                },
            .modelList =
                [this](P provider, ModelCapability capability, const std::optional<APIKey>& key) {
                    calls.push_back("modelList " + std::string(rawValue(provider)) + " " +
                                    std::string(modelCapabilityTable.toRaw(capability)) + " " +
                                    (key ? key->expose() : "-"));
                    const auto found = lists.find({provider, capability});
                    return found == lists.end() ? ModelListProbeResult{ModelListProbeResult::Failed{}} : found->second;
                },
            .speechEngine =
                [this](const std::string& id) {
                    calls.push_back("speechEngine " + id);
                    return loads;
                },
        };
    }
};

class DiagnosticsRun;

// The groups between the port and the permissions, from the settings, the
// key files and the state file; the calls after the port's.
struct GroupRow {
    const char* name;
    std::function<void(DiagnosticsRun&)> setUp;
    Checks groups;
    Calls calls;
};

// Nothing on disk; transcription off and no model chosen, so the groups
// between the port and the permissions are the one "turned off" line.
class DiagnosticsRun : public ::testing::Test {
public:
    test::TempDir temp;
    Config config = Config::defaults(temp / "home", temp / "app");
    Answers answers;
    CapturePermissions permissions;
    std::optional<bool> notificationsAllowed = true;
    LoginItemState loginItem = LoginItemState::enabled;
    bool busy = false;

    DiagnosticsRun() { config.settings.transcription.enabled = false; }

    // Starts a case afresh in its own folders.
    void fresh(std::size_t index) {
        const fs::path root = temp / std::to_string(index);
        config = Config::defaults(root / "home", root / "app");
        config.settings.transcription.enabled = false;
        answers = {};
        permissions = {};
        notificationsAllowed = true;
        loginItem = LoginItemState::enabled;
        busy = false;
    }

    Checks run() {
        return Diagnostics::run(config, runNow, notificationsAllowed, loginItem, permissions, answers.probes(), 8199,
                                busy);
    }

    // Each row in its own folders; the rest of the list stays as with nothing on disk.
    void runRows(const std::vector<GroupRow>& rows, std::size_t firstFolder);

    fs::path app() const { return config.paths.appSupport; }
    void key(P provider, const std::string& text) const {
        test::writeFile(app() / (std::string(rawValue(provider)) + ".key"), text + "\n");
    }
    // A folder where the key file should be: it exists but cannot be read.
    void brokenKey(P provider) const { fs::create_directories(app() / (std::string(rawValue(provider)) + ".key")); }
    void tokens(const TokenSet& set) const { TokenStore(config.paths.tokens()).save(set); }
    void paused() const {
        StateStore(config.paths.state()).update([](AppState& state) { state.transcription.paused = Pause::quota; });
    }
    // The on-device model's files, complete with their list.
    void readyModel() const { test::writePlaceholderModel(config.paths.models(), modelID, 100'000); }
};

const Checks headOfNothing{
    pass(K::settings, "Default settings (no settings file yet)"),
    fail(K::session, "Not logged in to Plaud"),
    fail(K::plaudReachable, "Not checked: not logged in"),
    pass(K::archiveWritable, "The archive folder is writable"),
    pass(K::archiveLocation, "The archive folder is outside protected folders"),
    pass(K::callbackPort, "Port 8199 is free for login"),
};
const Checks turnedOff{pass(K::elevenLabsKey, "Transcription is turned off")};
const Checks defaultTail{
    pass(K::microphone, "The microphone has not been asked for yet; the first recording asks"),
    pass(K::systemAudio, "Recording the sound of the computer is checked when a recording starts"),
    pass(K::screenRecording, "Screen Recording has not been asked for yet; the first recording with a video asks"),
    pass(K::notifications, "Notifications are allowed"),
    pass(K::loginItem, "Ruvel starts at login"),
};

// An access token that expires at `exp`, with a refresh token that lasts the fallback week from `obtained`.
TokenSet tokensAt(Timestamp obtained, std::optional<Timestamp> accessExpiry = std::nullopt) {
    const std::string access =
        accessExpiry ? "h." + base64URLEncode("{\"exp\":" + std::to_string(accessExpiry->seconds()) + "}") + ".s"
                     : "access-1";
    return {access, "refresh-1", "bearer", obtained.milliseconds()};
}
// Obtained so that the refresh token (a week) expires `left` after now.
Timestamp obtainedFor(Duration left) { return runNow + left - TokenSet::fallbackRefreshLifetime; }

void DiagnosticsRun::runRows(const std::vector<GroupRow>& rows, std::size_t firstFolder) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        fresh(firstFolder + i);
        rows[i].setUp(*this);
        EXPECT_EQ(run(), joined({headOfNothing, rows[i].groups, defaultTail}));
        Calls calls{"port 8199"};
        calls.insert(calls.end(), rows[i].calls.begin(), rows[i].calls.end());
        EXPECT_EQ(answers.calls, calls);
    }
}

TEST_F(DiagnosticsRun, SettingsSessionPlaudArchiveAndPort) {
    struct Row {
        const char* name;
        std::function<void(DiagnosticsRun&)> setUp;
        Checks head;
        Calls calls;
    };
    const auto head = [](std::map<K, DiagnosticCheck> changed) {
        Checks checks = headOfNothing;
        for (auto& check : checks) {
            if (auto found = changed.find(check.kind); found != changed.end()) check = found->second;
        }
        return checks;
    };
    const auto session = [](DiagnosticCheck check, DiagnosticCheck plaud) {
        return std::map<K, DiagnosticCheck>{{K::session, std::move(check)}, {K::plaudReachable, std::move(plaud)}};
    };
    const DiagnosticCheck valid = pass(K::session, "The Plaud session is valid");
    const DiagnosticCheck soon = pass(K::session, "The session expires within 2 days unless a sync refreshes it");
    const DiagnosticCheck reachable = pass(K::plaudReachable, "Plaud is reachable");
    const DiagnosticCheck refreshes =
        pass(K::plaudReachable, "Not checked: the access token expired; the next sync refreshes it");
    const DiagnosticCheck notChecked = fail(K::plaudReachable, "Not checked: not logged in");
    const Duration twoDays = Duration::seconds(172'800);
    const Duration second = Duration::seconds(1);
    const Timestamp later = runNow + Duration::seconds(3600);

    const std::vector<Row> rows{
        {"nothing on disk", [](DiagnosticsRun&) {}, headOfNothing, {"port 8199"}},
        {"a settings file",
         [](DiagnosticsRun& t) { t.config.settingsFileFound = true; },
         head({{K::settings, pass(K::settings, "The settings are valid")}}),
         {"port 8199"}},
        {"invalid settings",
         [](DiagnosticsRun& t) { t.config.settings.intervalMinutes = 0; },
         head({{K::settings, fail(K::settings, "The settings are invalid")}}),
         {"port 8199"}},
        {"an undecodable token file",
         [](DiagnosticsRun& t) { test::writeFile(t.config.paths.tokens(), "{\"access_token\": 7"); },
         head(session(fail(K::session, "The token file cannot be read; log in again"), notChecked)),
         {"port 8199"}},
        {"a folder for the token file",
         [](DiagnosticsRun& t) { fs::create_directories(t.config.paths.tokens()); },
         head(session(fail(K::session, "The token file cannot be read; log in again"), notChecked)),
         {"port 8199"}},
        {"valid, refresh expiry exactly two days away",
         [&](DiagnosticsRun& t) { t.tokens(tokensAt(obtainedFor(twoDays), later)); },
         head(session(valid, reachable)),
         {"plaud", "port 8199"}},
        {"valid, refresh expiry a second less than two days away",
         [&](DiagnosticsRun& t) { t.tokens(tokensAt(obtainedFor(twoDays - second), later)); },
         head(session(soon, reachable)),
         {"plaud", "port 8199"}},
        {"access expired, refresh expiry two days away",
         [&](DiagnosticsRun& t) { t.tokens(tokensAt(obtainedFor(twoDays))); },
         head(session(valid, refreshes)),
         {"port 8199"}},
        {"access expired, refresh expiry within two days",
         [&](DiagnosticsRun& t) { t.tokens(tokensAt(obtainedFor(second))); },
         head(session(soon, refreshes)),
         {"port 8199"}},
        {"refresh token expired",
         [&](DiagnosticsRun& t) { t.tokens(tokensAt(obtainedFor(Duration()))); },
         head(session(fail(K::session, "Plaud session expired; log in again"), notChecked)),
         {"port 8199"}},
        {"Plaud refuses the token",
         [&](DiagnosticsRun& t) {
             t.tokens(tokensAt(runNow - Duration::seconds(60)));
             t.answers.plaud = PlaudProbeResult::notAuthenticated;
         },
         head(session(valid, fail(K::plaudReachable, "Plaud refused the access token; the next sync refreshes it"))),
         {"plaud", "port 8199"}},
        {"Plaud cannot be reached",
         [&](DiagnosticsRun& t) {
             t.tokens(tokensAt(runNow - Duration::seconds(60)));
             t.answers.plaud = PlaudProbeResult::failed;
         },
         head(session(valid, fail(K::plaudReachable, "Plaud could not be reached"))),
         {"plaud", "port 8199"}},
        {"a file where the archive folder should be",
         [](DiagnosticsRun& t) { test::writeFile(t.config.paths.archive, "not a folder"); },
         head({{K::archiveWritable, fail(K::archiveWritable, "The archive folder is not writable")}}),
         {"port 8199"}},
        {"the archive in Documents",
         [](DiagnosticsRun& t) { t.config.paths.archive = t.config.paths.userHome / "Documents" / "Plaud"; },
         head({{K::archiveLocation,
                fail(K::archiveLocation,
                     "The archive folder is in a protected location; choose another folder in Settings")}}),
         {"port 8199"}},
        {"the port taken",
         [](DiagnosticsRun& t) { t.answers.portFree = false; },
         head({{K::callbackPort, fail(K::callbackPort, "Port 8199 is in use; logging in will fail")}}),
         {"port 8199"}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        fresh(i);
        row.setUp(*this);
        EXPECT_EQ(run(), joined({row.head, turnedOff, defaultTail}));
        EXPECT_EQ(answers.calls, row.calls);
    }
}

TEST_F(DiagnosticsRun, TranscriptionGroup) {
    const auto on = [](DiagnosticsRun& t) {
        t.config.settings.transcription.enabled = true;
        t.answers.lists[{P::elevenlabs, ModelCapability::speech}] = listing({"scribe_v2", "scribe_v3"});
    };
    const auto engine = [on](P provider, std::string model) {
        return [=](DiagnosticsRun& t) {
            on(t);
            t.config.settings.transcription.setSpeechModel({provider, model});
        };
    };
    const auto openai = engine(P::openai, "gpt-4o-transcribe");
    const auto local = [engine](DiagnosticsRun& t) {
        engine(P::local, modelID)(t);
        t.answers.lists[{P::local, ModelCapability::speech}] = listing({modelID});
    };
    const auto balance = [](double hours, bool usageKnown) {
        return ElevenLabsProbeResult{hoursLeft(hours, usageKnown)};
    };
    const DiagnosticCheck stored = pass(K::elevenLabsKey, "API key stored");
    const DiagnosticCheck accepts = pass(K::elevenLabsAPI, "ElevenLabs accepts the key");
    const DiagnosticCheck tenHours =
        pass(K::elevenLabsBalance, "About 10.0 hours of transcription left (warning below 2.0)");
    const DiagnosticCheck scribeListed = pass(K::speechToTextModel, "Speech-to-text model is in ElevenLabs's list");
    const DiagnosticCheck isPaused = fail(K::transcription, "Transcription is paused");
    const Calls scribeCalls{"elevenLabs sk-file", "modelList elevenlabs speech sk-file"};
    const std::string model = "Speech model " + modelID + ": ";
    const DiagnosticCheck ready = pass(K::speechModel, model + "Ready, 0.3 MB");
    const DiagnosticCheck localListed = pass(K::speechToTextModel, "Speech-to-text model is in Local's list");
    const std::string localList = "modelList local speech -";

    const std::vector<GroupRow> rows{
        {"transcription off with a key stored",
         [&](DiagnosticsRun& t) { t.key(P::elevenlabs, "sk-file"); },
         turnedOff,
         {}},
        {"ElevenLabs without a key while paused",
         [&](DiagnosticsRun& t) {
             on(t);
             t.paused();
         },
         {pass(K::elevenLabsKey, "No ElevenLabs API key; transcription is off until one is entered")},
         {}},
        {"ElevenLabs with its key file",
         [&](DiagnosticsRun& t) {
             on(t);
             t.key(P::elevenlabs, "sk-file");
         },
         {stored, accepts, tenHours, scribeListed},
         scribeCalls},
        {"a balance at the threshold while paused",
         [&](DiagnosticsRun& t) {
             on(t);
             t.key(P::elevenlabs, "sk-file");
             t.answers.elevenLabs = balance(2.0, true);
             t.paused();
         },
         {stored, accepts, pass(K::elevenLabsBalance, "About 2.0 hours of transcription left (warning below 2.0)"),
          isPaused, scribeListed},
         scribeCalls},
        {"a balance without usage data",
         [&](DiagnosticsRun& t) {
             on(t);
             t.key(P::elevenlabs, "sk-file");
             t.answers.elevenLabs = balance(3.5, false);
         },
         {stored, accepts,
          pass(K::elevenLabsBalance,
               "About 3.5 hours of transcription left (warning below 2.0); usage data unavailable"),
          scribeListed},
         scribeCalls},
        {"a balance below the threshold",
         [&](DiagnosticsRun& t) {
             on(t);
             t.key(P::elevenlabs, "sk-file");
             t.config.settings.transcription.lowCreditHours = 5;
             t.answers.elevenLabs = balance(4.96, true);
         },
         {stored, accepts, fail(K::elevenLabsBalance, "About 5.0 hours of transcription left (warning below 5.0)"),
          scribeListed},
         scribeCalls},
        {"ElevenLabs rejects the key",
         [&](DiagnosticsRun& t) {
             on(t);
             t.key(P::elevenlabs, "sk-file");
             t.answers.elevenLabs = {ElevenLabsProbeResult::KeyRejected{}};
         },
         {stored, fail(K::elevenLabsAPI, "ElevenLabs rejected the API key"), scribeListed},
         scribeCalls},
        {"ElevenLabs cannot be reached",
         [&](DiagnosticsRun& t) {
             on(t);
             t.key(P::elevenlabs, "sk-file");
             t.answers.elevenLabs = {ElevenLabsProbeResult::Failed{}};
         },
         {stored, fail(K::elevenLabsAPI, "ElevenLabs could not be reached"), scribeListed},
         scribeCalls},
        {"an unreadable ElevenLabs key file while paused",
         [&](DiagnosticsRun& t) {
             on(t);
             t.brokenKey(P::elevenlabs);
             t.paused();
         },
         {fail(K::elevenLabsKey, "The ElevenLabs key file cannot be read"),
          fail(K::speechToTextModel, "Speech-to-text model not checked: the ElevenLabs key file cannot be read")},
         {}},
        {"the environment's key beside a broken key file",
         [&](DiagnosticsRun& t) {
             on(t);
             t.brokenKey(P::elevenlabs);
             t.config.elevenLabsEnvKey = APIKey::parsing("sk-env");
         },
         {pass(K::elevenLabsKey, "API key from the ELEVEN_LABS_API_KEY environment variable"), accepts, tenHours,
          scribeListed},
         {"elevenLabs sk-env", "modelList elevenlabs speech sk-env"}},
        {"a hosted engine while paused, its key file unreadable",
         [&](DiagnosticsRun& t) {
             openai(t);
             t.brokenKey(P::openai);
             t.paused();
         },
         {isPaused, fail(K::modelKey, "The OpenAI key file cannot be read", P::openai),
          fail(K::speechToTextModel, "Speech-to-text model not checked: the OpenAI key file cannot be read")},
         {}},
        {"a hosted engine with its key",
         [&](DiagnosticsRun& t) {
             openai(t);
             t.key(P::openai, "sk-oa");
             t.answers.lists[{P::openai, ModelCapability::speech}] = listing({"gpt-4o-transcribe"});
         },
         {pass(K::transcription, "Transcription with OpenAI"), pass(K::modelKey, "OpenAI API key accepted", P::openai),
          pass(K::speechToTextModel, "Speech-to-text model is in OpenAI's list")},
         {"modelKey openai sk-oa", "modelList openai speech sk-oa"}},
        {"a hosted engine without a key",
         openai,
         {pass(K::transcription, "No OpenAI API key; transcription is off until one is entered")},
         {}},
        {"the on-device engine without its model, paused",
         [&](DiagnosticsRun& t) {
             local(t);
             t.paused();
         },
         {fail(K::speechModel, model + "Not downloaded, 1.6 GB"), localListed},
         {localList}},
        {"the on-device model ready while a job runs",
         [&](DiagnosticsRun& t) {
             local(t);
             t.readyModel();
             t.busy = true;
         },
         {ready, pass(K::speechEngine, "Not checked whether the speech model loads: a job is running"), localListed},
         {localList}},
        {"the on-device model loads",
         [&](DiagnosticsRun& t) {
             local(t);
             t.readyModel();
         },
         {ready, pass(K::speechEngine, "The speech model loads"), localListed},
         {"speechEngine " + modelID, localList}},
        {"the on-device model does not load",
         [&](DiagnosticsRun& t) {
             local(t);
             t.readyModel();
             t.answers.loads = false;
         },
         {ready, fail(K::speechEngine, "The speech model cannot be loaded"), localListed},
         {"speechEngine " + modelID, localList}},
    };
    runRows(rows, 100);
}

TEST_F(DiagnosticsRun, ModelGroup) {
    const auto choose = [](std::optional<ModelChoice> cleanup, std::optional<ModelChoice> summary) {
        return [=](DiagnosticsRun& t) {
            t.config.settings.processing.cleanupModel = cleanup;
            t.config.settings.processing.summaryModel = summary;
            t.config.settings.processing.localBase = "http://127.0.0.1:8088/v1";
        };
    };
    const ModelChoice localModel{P::local, "qwen-7b"};
    const ModelChoice claude{P::anthropic, "claude-haiku"};
    const auto bothLocal = choose(localModel, localModel);
    const auto localText = [](ModelListProbeResult result) {
        return [=](DiagnosticsRun& t) { t.answers.lists[{P::local, ModelCapability::text}] = result; };
    };
    const auto both = [](auto first, auto second) {
        return [=](DiagnosticsRun& t) {
            first(t);
            second(t);
        };
    };
    const std::string localCall = "modelList local text -";
    const DiagnosticCheck notLoaded[] = {
        fail(K::cleanupModel, "Cleanup model not checked: Local's list could not be loaded"),
        fail(K::summaryModel, "Summary model not checked: Local's list could not be loaded"),
    };

    const std::vector<GroupRow> rows{
        {"both models on the local server",
         both(bothLocal, localText(listing({"llama", "qwen-7b"}))),
         joined({turnedOff,
                 {pass(K::modelServer, "The local model server answers (127.0.0.1:8088)", P::local),
                  pass(K::cleanupModel, "Cleanup model is in Local's list"),
                  pass(K::summaryModel, "Summary model is in Local's list")}}),
         {localCall}},
        {"the local server not running",
         both(bothLocal, localText({ModelListProbeResult::NotRunning{}})),
         joined({turnedOff,
                 {fail(K::modelServer, "The local model server is not running (127.0.0.1:8088)", P::local),
                  notLoaded[0], notLoaded[1]}}),
         {localCall}},
        {"the local server answering without its models",
         both(bothLocal, localText({ModelListProbeResult::Failed{}})),
         joined({turnedOff,
                 {fail(K::modelServer, "The local model server answered, but not with its models (127.0.0.1:8088)",
                       P::local),
                  notLoaded[0], notLoaded[1]}}),
         {localCall}},
        {"processing off",
         both(bothLocal, [](DiagnosticsRun& t) { t.config.settings.processing.enabled = false; }),
         turnedOff,
         {}},
        {"a hosted cleanup model without a key file",
         choose(claude, std::nullopt),
         joined({turnedOff, {fail(K::cleanupModel, "Cleanup model not checked: no Anthropic API key is stored")}}),
         {}},
        {"an unreadable Anthropic key file",
         both(choose(claude, claude), [](DiagnosticsRun& t) { t.brokenKey(P::anthropic); }),
         joined({turnedOff,
                 {fail(K::modelKey, "The Anthropic key file cannot be read", P::anthropic),
                  fail(K::cleanupModel, "Cleanup model not checked: the Anthropic key file cannot be read"),
                  fail(K::summaryModel, "Summary model not checked: the Anthropic key file cannot be read")}}),
         {}},
        {"keys in provider order, one list for both models, ids compared exactly",
         both(choose(ModelChoice{P::openai, "gpt-4o"}, ModelChoice{P::openai, "gpt-4o-mini"}),
              [](DiagnosticsRun& t) {
                  t.key(P::openrouter, "sk-or");
                  t.key(P::openai, "sk-oa");
                  t.key(P::anthropic, "sk-an");
                  t.answers.keys = {{P::openai, ModelKeyProbeResult::keyRejected},
                                    {P::openrouter, ModelKeyProbeResult::failed}};
                  t.answers.lists[{P::openai, ModelCapability::text}] = listing({"GPT-4o", "gpt-4o-mini"});
              }),
         joined({turnedOff,
                 {pass(K::modelKey, "Anthropic API key accepted", P::anthropic),
                  fail(K::modelKey, "OpenAI rejected the API key", P::openai),
                  fail(K::modelKey, "OpenRouter could not be reached", P::openrouter),
                  fail(K::cleanupModel, "Cleanup model is not in OpenAI's list"),
                  pass(K::summaryModel, "Summary model is in OpenAI's list")}}),
         {"modelKey anthropic sk-an", "modelKey openai sk-oa", "modelKey openrouter sk-or",
          "modelList openai text sk-oa"}},
        {"the server check before the first target that fetched the local text list",
         both(choose(claude, localModel),
              both(localText(listing({"qwen-7b"})),
                   [](DiagnosticsRun& t) {
                       t.key(P::anthropic, "sk-an");
                       t.config.settings.transcription.enabled = true;
                       t.config.settings.transcription.setSpeechModel({P::local, modelID});
                       t.answers.lists[{P::anthropic, ModelCapability::text}] = listing({"claude-haiku"});
                       t.answers.lists[{P::local, ModelCapability::speech}] = listing({modelID});
                   })),
         {fail(K::speechModel, "Speech model " + modelID + ": Not downloaded, 1.6 GB"),
          pass(K::modelKey, "Anthropic API key accepted", P::anthropic),
          pass(K::speechToTextModel, "Speech-to-text model is in Local's list"),
          pass(K::cleanupModel, "Cleanup model is in Anthropic's list"),
          pass(K::modelServer, "The local model server answers (127.0.0.1:8088)", P::local),
          pass(K::summaryModel, "Summary model is in Local's list")},
         {"modelKey anthropic sk-an", "modelList local speech -", "modelList anthropic text sk-an", localCall}},
    };
    runRows(rows, 200);
}

TEST_F(DiagnosticsRun, PermissionsNotificationsAndLoginItem) {
    using S = PermissionState;
    struct Row {
        CapturePermissions permissions;
        Checks checks;
    };
    const std::string microphoneRefused =
        "Ruvel may not use the microphone; allow it in system settings, Privacy & Security, Microphone";
    const std::string soundRefused =
        "Ruvel may not record the sound of the computer; allow it in system settings, "
        "Privacy & Security, Screen & System Audio Recording";
    const std::string screenRefused =
        "Ruvel may not record the screen; allow it in system settings, Privacy & Security, Screen & System Audio "
        "Recording";
    const std::vector<Row> permissionRows{
        {{S::notDetermined, std::nullopt, S::notDetermined}, {defaultTail[0], defaultTail[1], defaultTail[2]}},
        {{S::allowed, S::allowed, S::allowed},
         {pass(K::microphone, "The microphone may be recorded"),
          pass(K::systemAudio, "The sound of the computer may be recorded"),
          pass(K::screenRecording, "The screen may be recorded")}},
        {{S::denied, S::denied, S::denied},
         {fail(K::microphone, microphoneRefused), fail(K::systemAudio, soundRefused),
          fail(K::screenRecording, screenRefused)}},
        {{S::allowed, S::notDetermined, S::denied},
         {pass(K::microphone, "The microphone may be recorded"), defaultTail[1],
          fail(K::screenRecording, screenRefused)}},
    };
    for (std::size_t i = 0; i < permissionRows.size(); ++i) {
        fresh(300 + i);
        permissions = permissionRows[i].permissions;
        EXPECT_EQ(run(), joined({headOfNothing, turnedOff, permissionRows[i].checks, {defaultTail[3], defaultTail[4]}}))
            << i;
    }

    const std::vector<std::pair<std::optional<bool>, DiagnosticCheck>> notificationRows{
        {std::nullopt, fail(K::notifications, "Notifications have not been allowed yet")},
        {true, pass(K::notifications, "Notifications are allowed")},
        {false, fail(K::notifications, "Notifications are turned off for Ruvel")},
    };
    for (std::size_t i = 0; i < notificationRows.size(); ++i) {
        fresh(400 + i);
        notificationsAllowed = notificationRows[i].first;
        EXPECT_EQ(
            run(),
            joined({headOfNothing,
                    turnedOff,
                    {defaultTail[0], defaultTail[1], defaultTail[2], notificationRows[i].second, defaultTail[4]}}))
            << i;
    }

    struct LoginRow {
        LoginItemState state;
        bool wanted;
        DiagnosticCheck check;
    };
    const DiagnosticCheck approval =
        fail(K::loginItem, "Start at login needs approval in system settings, Login Items");
    const DiagnosticCheck notFound = fail(K::loginItem, "The system cannot find the app for login");
    const DiagnosticCheck unknown = fail(K::loginItem, "Login item state unknown");
    const std::vector<LoginRow> loginRows{
        {LoginItemState::enabled, false, pass(K::loginItem, "Ruvel starts at login")},
        {LoginItemState::enabled, true, pass(K::loginItem, "Ruvel starts at login")},
        {LoginItemState::notRegistered, false, pass(K::loginItem, "Start at login is off")},
        {LoginItemState::notRegistered, true, fail(K::loginItem, "Start at login is on but not registered")},
        {LoginItemState::requiresApproval, false, approval},
        {LoginItemState::requiresApproval, true, approval},
        {LoginItemState::notFound, false, notFound},
        {LoginItemState::notFound, true, notFound},
        {LoginItemState::unknown, false, unknown},
        {LoginItemState::unknown, true, unknown},
    };
    for (std::size_t i = 0; i < loginRows.size(); ++i) {
        fresh(500 + i);
        loginItem = loginRows[i].state;
        config.settings.startAtLogin = loginRows[i].wanted;
        EXPECT_EQ(run(), joined({headOfNothing,
                                 turnedOff,
                                 {defaultTail[0], defaultTail[1], defaultTail[2], defaultTail[3], loginRows[i].check}}))
            << i;
    }
}

TEST_F(DiagnosticsRun, EveryGroupAtOnceKeepsKindOrderAndDistinctIDs) {
    tokens(tokensAt(runNow - Duration::seconds(60)));
    config.settings.transcription.enabled = true;
    for (P provider : {P::elevenlabs, P::anthropic, P::openai, P::openrouter})
        key(provider, "sk-" + std::string(rawValue(provider)));
    config.settings.processing.cleanupModel = ModelChoice{P::local, "qwen-7b"};
    config.settings.processing.summaryModel = ModelChoice{P::anthropic, "claude-haiku"};
    paused();
    const Checks checks = run();

    EXPECT_EQ(checks.size(), 22u);
    std::unordered_set<DiagnosticCheck::ID> ids;
    for (const auto& check : checks) EXPECT_TRUE(ids.insert(check.id()).second) << ::testing::PrintToString(check);
    // Outside the model group the kinds come in their declared order.
    const auto inModelGroup = [](K kind) { return kind >= K::modelKey && kind <= K::speechToTextModel; };
    std::optional<K> previous;
    for (const auto& check : checks) {
        if (inModelGroup(check.kind)) continue;
        if (previous) {
            EXPECT_LT(*previous, check.kind) << ::testing::PrintToString(check);
        }
        previous = check.kind;
    }
}

}  // namespace
}  // namespace ruvel
