/*
 * Tests put recordings on disk with add(), queue behaviours in script, build a pass with pass()
 * and run it against the fixture's clock. They then read the outcome from the report, the
 * manifests, state.json and the list of called IDs. The engine callback and the clock both refer
 * to the fixture object, so a change to script, answer or now also reaches a pass that is already
 * built.
 */
#pragma once
// A transcription pass over a temporary archive and state.json, with a clock
// the test moves and a speech engine scripted per recording: each call for a
// recording takes the next behaviour queued for it, else answers with a
// short transcript (too short for speaker samples).

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "HTTP/CurlTransport.h"
#include "Speech/SpeechError.h"
#include "Support/FakeElevenLabs.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Transcribe/TranscribePass.h"
#include "TranscribeFixture.h"

namespace ruvel::test {

class TranscribePassFixture : public testing::Test {
protected:
    using Behaviour = std::function<RawTranscript()>;

    // Compares whole lines, so a message with one extra word does not match.
    static bool logged(const LogCapture& log, const std::string& line) {
        const auto lines = log.lines("transcribe");
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Builds a behaviour that throws when the engine is called, not when the test queues it.
    static Behaviour failing(SpeechErrorClass errorClass, std::string code = "http_500",
                             std::optional<int> status = 500) {
        // Captures by copy because the behaviour runs after these parameters are gone. The return
        // type is spelled out because a body that only throws would deduce void, which does not
        // convert to Behaviour.
        return [=]() -> RawTranscript {
            throw SpeechError(SpeechFailure{errorClass, code, status, "req-f", "failed: " + code});
        };
    }

    // A recording started `minutes` after a fixed instant, lasting `durationMs`.
    void add(const std::string& id, std::int64_t minutes = 0, std::uint64_t durationMs = 60'000) {
        // Minute 0 falls on 3 March 2025 UTC, which is why folder() looks under 2025/03; an offset
        // that leaves the month would break that path.
        const Timestamp startAt(1'741'000'000 + minutes * 60, 0);
        LocalRecording made = addRecording(root, id, id, "audio.ogg", "OggS" + id, startAt);
        // The duration is set after the recording exists, so the manifest has to be written a
        // second time.
        made.manifest.durationMs = durationMs;
        Archive::writeManifest(made.manifest, made.dir);
    }
    // A final failure on record: rejected as too large.
    void rejected(const std::string& id) const {
        Manifest m = manifest(id);
        // The two empty braces leave out the next attempt time and the audio hash, so nothing
        // schedules another try.
        m.transcriptionError = TranscriptionErrorEntry{FailureClass::rejected, "too_large", 413, 1, now, {}, {}};
        store(m);
    }
    std::filesystem::path folder(const std::string& id) const { return root / "2025" / "03" / id; }
    Manifest manifest(const std::string& id) const { return Archive::readManifest(folder(id)); }
    void store(const Manifest& m) const { Archive::writeManifest(m, folder(m.id)); }

    // Passing no provider stands for the engine on this computer; a provider stands for a hosted
    // one.
    std::shared_ptr<ScriptedEngine> engine(std::optional<ModelProvider> provider = ModelProvider::openai) {
        return std::make_shared<ScriptedEngine>(
            [this](const std::filesystem::path& audio) {
                // The folder carries the recording's ID as its name, so the audio path is enough
                // to find the script.
                const std::string id = audio.parent_path().filename().string();
                called.push_back(id);
                // Indexing creates an empty queue for an ID without a script, which then falls
                // through to the standard answer.
                auto& queue = script[id];
                if (queue.empty()) return RawTranscript{answer, "req-ok"};
                Behaviour next = std::move(queue.front());
                // Popped before the call, so a behaviour that throws is still used up and the next
                // attempt gets the next one.
                queue.pop_front();
                return next();
            },
            provider);
    }

    TranscribePass pass(std::optional<ModelProvider> provider = ModelProvider::openai,
                        std::optional<ElevenLabsAccount> account = std::nullopt) {
        return TranscribePass(engine(provider), std::move(account), Archive(root, TimeZone::utc()), settings,
                              StateStore(statePath));
    }

    ElevenLabsAccount account() {
        return ElevenLabsAccount(ScribeClient(elevenLabs.base(), APIKey::parsing("sk_pass_test"),
                                              std::make_shared<CurlTransport>(CurlTransport::api(temp.path())),
                                              ScribeClient::retryPolicy, Sleeper::none(), ScribeClient::apiTimeout));
    }

    TranscribePassReport run(const TranscribePass& p, TranscribePassOptions options = normal()) {
        return p.run(options, clock);
    }
    static TranscribePassOptions normal() { return {false, std::nullopt, false, TranscribePass::timeBudget}; }

    AppState stateOnDisk() const { return StateStore(statePath).load(); }
    // Loads the file first and replaces one section, so the other sections keep what they held.
    void saveState(const TranscriptionState& transcription) const {
        AppState state = stateOnDisk();
        state.transcription = transcription;
        StateStore(statePath).save(state);
    }

    // Declared before root and statePath because members are initialised in this order and both
    // paths are built from it.
    TempDir temp;
    std::filesystem::path root = temp / "Plaud";
    std::filesystem::path statePath = temp / "app" / "state.json";
    // About 104 days after minute 0 of add(), so recordings with small offsets lie in the past.
    Timestamp now{1'750'000'000, 0};
    WallClock clock{[this] { return now; }};
    // The 3 is the attempt limit that the tests of repeated failures count on.
    TranscribePass::Settings settings{{"model-x", "cs", {}, false}, "openai/model-x", 3, false, 2.0, {}};
    std::string answer = rawOf(talking("speaker_0", 0, 3));
    std::map<std::string, std::deque<Behaviour>> script;
    // Recording IDs in call order, including calls whose behaviour threw; it spans passes, so a
    // test clears it between runs when it matters.
    std::vector<std::string> called;
    FakeElevenLabs elevenLabs;
};

}  // namespace ruvel::test
