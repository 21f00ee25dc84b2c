/*
 * Builds a transcription pass from the configuration and offers the ways to start it. forConfig()
 * returns a pass only when transcription is enabled and its engine or key is available.
 * retranscribe(), retryFailed() and syncPhase() differ in what they check, lock or catch, but all
 * go through optionsFor() and run(), so they share one time budget. notifications() takes the
 * report of a finished run and works out its events while updating the stored state.
 */
#include <algorithm>

#include "Base/Error.h"
#include "Base/Log.h"
#include "Files/SyncLock.h"
#include "HTTP/CurlTransport.h"
#include "Speech/OpenAITranscriptionEngine.h"
#include "Transcribe/TranscribeError.h"
#include "Transcribe/TranscribeNotices.h"
#include "Transcribe/TranscribePass.h"

namespace ruvel {

namespace {

// For ElevenLabs a key from the environment wins, and the key file is then not read. A missing key
// is logged only at debug level, a key store failure as an error; both return nothing, which makes
// forConfig() return no pass.
std::optional<APIKey> keyFor(const Config& config, ModelProvider provider) {
    if (provider == ModelProvider::elevenlabs && config.elevenLabsEnvKey) return config.elevenLabsEnvKey;
    try {
        const std::optional<APIKey> key = config.modelKeyStore().loadFile(provider);
        if (!key) Log::transcribe.debug("transcription skipped: no key");
        return key;
    } catch (const ModelKeyStoreError& error) {
        Log::transcribe.error("transcription skipped: %s", error.description());
        return std::nullopt;
    }
}

TranscribePassOptions optionsFor(bool retryFailed, std::optional<std::set<std::string>> ids, bool dryRun) {
    // The values are positional: the two flags sit on either side of the ids, so swapping them
    // would still compile.
    return {retryFailed, std::move(ids), dryRun, TranscribePass::timeBudget};
}

}  // namespace

std::optional<TranscribePass> TranscribePass::forConfig(const Config& config, std::shared_ptr<Transport> transport,
                                                        std::shared_ptr<const SpeechEngine> localEngine,
                                                        const TimeZone& timeZone, Sleeper sleeper) {
    const TranscriptionSettings& transcription = config.settings.transcription;
    if (!transcription.enabled) {
        Log::transcribe.debug("transcription skipped: disabled");
        return std::nullopt;
    }
    Archive archive(config.paths.archive, timeZone);
    StateStore store(config.paths.state());
    Settings settings = Settings::from(transcription);
    const ModelProvider provider = transcription.engine;
    // The local engine needs neither key nor transport, so this branch comes before both are
    // prepared. It also has no ElevenLabs account to pass on.
    if (provider == ModelProvider::local) {
        if (!localEngine) {
            Log::transcribe.debug("transcription skipped: no engine on this computer");
            return std::nullopt;
        }
        return TranscribePass(std::move(localEngine), std::nullopt, std::move(archive), std::move(settings),
                              std::move(store));
    }
    std::optional<APIKey> key = keyFor(config, provider);
    if (!key) return std::nullopt;
    // Trailing slashes are dropped, so a base ending in "/v1//" becomes "/v1". A transport given
    // by the caller is kept; otherwise an upload transport is created.
    std::string base = config.modelAPIBase(provider);
    while (base.ends_with('/')) base.pop_back();
    // Upload forms of user audio are laid out in the private application folder.
    if (!transport) transport = std::make_shared<CurlTransport>(CurlTransport::upload(config.paths.appSupport));
    if (provider == ModelProvider::elevenlabs) {
        const ScribeClient client(std::move(base), std::move(*key), std::move(transport), uploadRetry,
                                  std::move(sleeper), uploadTimeout);
        return TranscribePass(client, std::move(archive), std::move(settings), std::move(store));
    }
    // Every provider other than local and ElevenLabs ends up here; the engine is told which one it
    // serves. The upload size limit is passed on this path only.
    auto engine =
        std::make_shared<OpenAITranscriptionEngine>(provider, std::move(base), std::move(*key), std::move(transport),
                                                    uploadRetry, std::move(sleeper), uploadTimeout, maxUploadBytes);
    return TranscribePass(std::move(engine), std::nullopt, std::move(archive), std::move(settings), std::move(store));
}

TranscribePassReport TranscribePass::retranscribe(const std::vector<std::string>& ids, const WallClock& clock,
                                                  std::stop_token cancel) const {
    if (ids.empty()) throw TranscribeError::noRecordingChosen();
    // All ids are checked against one scan before anything is queued, so a single bad id refuses
    // the whole request and leaves the state unchanged.
    const ArchiveScan scan = archive.scan();
    std::vector<std::string> unknown;
    std::vector<std::string> withoutAudio;
    for (const std::string& id : ids) {
        const auto found = scan.recordings.find(id);
        if (found == scan.recordings.end()) {
            unknown.push_back(id);
        } else if (!found->second.manifest.audio || found->second.filesMissing) {
            withoutAudio.push_back(id);
        }
    }
    // Sorted and without repeats for the message: unknown ids b, a, b are reported as "a, b".
    for (auto* list : {&unknown, &withoutAudio}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    // Unknown ids are reported first; if there are also recordings without audio, the caller
    // learns of those only on a later try.
    if (!unknown.empty()) throw TranscribeError::unknownIDs(std::move(unknown));
    if (!withoutAudio.empty()) throw TranscribeError::withoutAudio(std::move(withoutAudio));

    // The request is stored before the run begins, so it is already on record if the run stops
    // early. If storing fails, nothing is transcribed.
    try {
        state.update([&](AppState& current) { current.transcription.enqueueRetranscribe(ids); });
    } catch (const Error& error) {
        throw ContextError("cannot write state.json", error);
    }
    Log::transcribe.info("queued to transcribe again: %{public}s", joinedIDs(ids));
    return run(optionsFor(false, std::set<std::string>(ids.begin(), ids.end()), false), clock, std::move(cancel));
}

// Takes no lock itself; the overload with a lock file acquires it first and then calls this one.
TranscribePassReport TranscribePass::retryFailed(const WallClock& clock, std::stop_token cancel) const {
    return run(optionsFor(true, std::nullopt, false), clock, std::move(cancel));
}

std::optional<TranscribePassReport> TranscribePass::retryFailed(const WallClock& clock,
                                                                const std::filesystem::path& lockFile,
                                                                std::stop_token cancel) const {
    // Declared outside the try block so that the lock object lives until the run has returned.
    std::optional<SyncLock> lock;
    try {
        lock.emplace(SyncLock::acquire(lockFile));
    } catch (const AppError& error) {
        // Only a lock held elsewhere counts as a normal outcome and returns nothing; any other
        // AppError goes to the caller.
        if (error.kind() != AppError::Kind::locked) throw;
        Log::transcribe.info("Retry pressed but another job holds the lock; leaving it to that job");
        return std::nullopt;
    }
    return retryFailed(clock, std::move(cancel));
}

std::optional<TranscriptionPhaseSummary> TranscribePass::syncPhase(bool dryRun, const WallClock& clock,
                                                                   std::stop_token cancel) const {
    // An Error from the run is logged and becomes an empty result, so a failed transcription phase
    // does not end the caller's sync. Exceptions of other types still pass through.
    try {
        const TranscribePassReport report = run(optionsFor(false, std::nullopt, dryRun), clock, std::move(cancel));
        Log::transcribe.info("%{public}s", report.summaryLine());
        return report.phaseSummary();
    } catch (const Error& error) {
        Log::transcribe.error("transcription pass failed: %s", error.description());
        return std::nullopt;
    }
}

std::vector<NotificationKind> TranscribePass::notifications(const TranscribePassReport& report) const {
    std::vector<NotificationKind> events;
    // The events are worked out inside the update, so they are based on the state being updated,
    // and any change made to it there is stored with it. If the update throws, no events are
    // returned.
    state.update([&](AppState& current) {
        events = TranscribeNotices::events(current.transcription, report, settings.lowCreditHours);
    });
    return events;
}

}  // namespace ruvel
