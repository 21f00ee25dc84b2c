/*
 * Runs one transcription pass from the stored state to the finished report. The public run loads
 * the transcription section, hands it to a PassRun that changes it in place, and stores it even
 * when the body threw. PassRun scans the archive, plans, passes the pause gate and then works
 * through the due recordings one by one. State, report and scanned recordings are shared by its
 * methods, so the order in the body matters: clearing failures and lifting a pause come before
 * planning, and the gate comes before any upload.
 */
#include "Transcribe/TranscribePass.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "Base/Error.h"
#include "Base/Log.h"
#include "Base/RetryWait.h"
#include "Speech/ScribeEngine.h"
#include "Speech/SpeechError.h"
#include "Transcribe/TranscribeError.h"
#include "Transcribe/TranscribeExecutor.h"
#include "Transcribe/TranscribePauses.h"
#include "Transcript/SpeakerNames.h"

namespace ruvel {

TranscribePass::Settings TranscribePass::Settings::from(const TranscriptionSettings& settings) {
    // The values are matched to the fields of Settings by position, so both lists must keep the
    // same order.
    return {TranscribeRequest::fromSettings(settings),
            settings.transcriptModel(),
            attemptLimit(settings.maxAttempts),
            settings.deleteRemote,
            settings.lowCreditHours,
            settings.speakerNames};
}

TranscribePass::TranscribePass(std::shared_ptr<const SpeechEngine> engine_,
                               std::optional<ElevenLabsAccount> elevenLabs_, Archive archive_, Settings settings_,
                               StateStore state_)
    : engine(std::move(engine_)),
      elevenLabs(std::move(elevenLabs_)),
      archive(std::move(archive_)),
      settings(std::move(settings_)),
      state(std::move(state_)) {}

TranscribePass::TranscribePass(const ScribeClient& client, Archive archive_, Settings settings_, StateStore state_)
    : TranscribePass(std::make_shared<ScribeEngine>(client), ElevenLabsAccount(client), std::move(archive_),
                     std::move(settings_), std::move(state_)) {}

TranscribePassReport TranscribePass::run(const TranscribePassOptions& options, const WallClock& clock,
                                         std::stop_token cancel) const {
    TranscriptionState section = state.load().transcription;
    std::optional<TranscribePassReport> report;
    // The exception is held back so that pauses and queue changes made before the failure still
    // reach state.json; it is thrown again after the write. If the write fails as well, the write
    // error is the one the caller sees.
    std::exception_ptr failure;
    try {
        report = run(*this, section, options, clock, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only this section is ours; the others are written as they are now.
    try {
        state.update([&](AppState& fresh) { fresh.transcription = std::move(section); });
    } catch (const Error& error) {
        throw ContextError("cannot write state.json", error);
    }
    if (failure) std::rethrow_exception(failure);
    // The report is set here, because a body that gave none has already thrown above.
    return std::move(*report);
}

namespace {

std::string decimalOrDash(const std::optional<int>& value) { return value ? std::to_string(*value) : "-"; }

std::optional<std::uint16_t> storedStatus(const std::optional<int>& status) {
    // A status outside 0 to 65535 is dropped rather than wrapped: 70000 would otherwise be stored
    // as 4464.
    if (!status || *status < 0 || *status > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
    return static_cast<std::uint16_t>(*status);
}

// One run of the pass body: the working copy of the scan, the report, and
// the loop over the recordings due.
class PassRun {
public:
    // Pass, state, options and clock are kept as references, so they must outlive this object,
    // which lives for a single call.
    PassRun(const TranscribePass& pass, TranscriptionState& state, const TranscribePassOptions& options,
            const WallClock& clock, std::stop_token cancel)
        : pass_(pass), state_(state), options_(options), clock_(clock), cancel_(std::move(cancel)) {}

    TranscribePassReport run() {
        body();
        return std::move(report_);
    }

private:
    // The loop ends alike on leaveLoop and endPass. What differs is the report's cancelled flag,
    // which makes the body skip the closing balance read.
    enum class Next { goOn, leaveLoop, endPass };

    void body();
    bool hosted() const { return report_.provider.has_value(); }
    void plan(const std::vector<std::string>& queue);
    void loop(const std::vector<TranscribeAction::Transcribe>& work);
    Next transcribe(const std::string& id);
    Next failed(const std::string& id, const SpeechFailure& failure);
    Next cancelled(const std::string& id);
    void progress(std::optional<std::string> id, std::size_t done, std::size_t total) const {
        pass_.progress(PassProgress{JobPhase::transcribing, std::move(id), int(done), int(total), std::nullopt});
    }

    const TranscribePass& pass_;
    TranscriptionState& state_;
    const TranscribePassOptions& options_;
    const WallClock& clock_;
    std::stop_token cancel_;
    // Read once, so the plan, the pause gate and the time budget all count from the same moment.
    Timestamp start_;
    TranscribePass::Recordings recordings_;
    TranscribePassReport report_;
    std::optional<TranscribeExecutor> executor_;
    // True while the one upload allowed under a quota pause has not yet succeeded; a failure in
    // that time ends the loop.
    bool probe_ = false;
};

void PassRun::body() {
    start_ = clock_.now();
    recordings_ = pass_.archive.scan().recordings;
    // Unknown identifiers are refused before the state or the archive is touched, and all of them
    // are named in one error.
    if (options_.ids) {
        std::vector<std::string> unknown;
        for (const std::string& id : *options_.ids) {
            if (!recordings_.contains(id)) unknown.push_back(id);
        }
        // A std::set of std::string is already in byte order.
        if (!unknown.empty()) throw TranscribeError::unknownIDs(std::move(unknown));
    }
    // The pruned queue guides the plan even in a dry run, but replaces the stored queue only in a
    // real one.
    const std::vector<std::string> queue = TranscribePass::pruneQueue(state_.retranscribe, recordings_);
    report_.provider = pass_.engine->hostedProvider();

    if (!options_.dryRun) {
        state_.retranscribe = queue;
        std::vector<LocalRecording> all;
        all.reserve(recordings_.size());
        for (const auto& [id, recording] : recordings_) all.push_back(recording);
        SpeakerNames::applyIfChanged(all, pass_.settings.speakerNames, pass_.archive.root(), state_, cancel_);
        // This has to come before planning. The planner would otherwise still see the old failure
        // records, and the report would copy a quota pause that the retry is meant to lift.
        if (options_.retryFailed) {
            TranscribePass::clearFailures(pass_.archive, recordings_, options_.ids);
            TranscribePauses::liftQuotaOnRetry(state_, hosted());
        }
    }
    plan(queue);
    std::vector<TranscribeAction::Transcribe> work;
    for (const TranscribeAction& action : report_.actions) {
        if (const auto* due = std::get_if<TranscribeAction::Transcribe>(&action.value)) work.push_back(*due);
    }
    // A dry run ends before the gate, so its report can show a stored pause and waiting recordings
    // together, with no balance read.
    if (options_.dryRun) return;

    TranscribePass::backfillSpeakerSamples(pass_.archive, recordings_, report_.actions, cancel_);
    // Kept apart because the gate may clear the report's pause. The closing balance read must
    // still know that the pass began paused.
    const std::optional<Pause> pauseAtStart = report_.paused;
    const TranscribePauses::Gate gate =
        TranscribePauses::atStart(state_, report_, pass_.elevenLabs, report_.actions, start_, cancel_);
    if (!gate.goOn) return;
    probe_ = gate.probe;

    executor_.emplace(pass_.engine, pass_.elevenLabs, pass_.settings.request, pass_.settings.transcriptModel,
                      pass_.settings.deleteRemote, pass_.settings.speakerNames, pass_.progress);
    if (!work.empty()) progress(std::nullopt, 0, work.size());
    loop(work);
    if (report_.cancelled) return;
    // Reached also when the loop stopped early for the time budget, a stop request or a new pause,
    // but not after a cancellation.
    if (TranscribePauses::readsBalanceAtEnd(state_, report_, pass_.elevenLabs.has_value(), pauseAtStart, start_)) {
        report_.balance = pass_.elevenLabs->readBalance(state_, clock_.now(), cancel_);
    }
}

// Turns the plan into the report's opening numbers. Recordings due now count as waiting along with
// those whose next attempt lies ahead; a success or a final failure later takes one off.
void PassRun::plan(const std::vector<std::string>& queue) {
    const TranscribePlanOptions planOptions{std::set<std::string>(queue.begin(), queue.end()), options_.retryFailed,
                                            options_.ids, pass_.settings.maxAttempts};
    report_.actions = TranscribePlanner::plan(TranscribePlanner::candidates(recordings_), planOptions, start_);
    for (const TranscribeAction& action : report_.actions) {
        switch (action.kind()) {
        case TranscribeAction::Kind::failed: report_.failedIDs.push_back(action.id()); break;
        case TranscribeAction::Kind::wait:
        case TranscribeAction::Kind::transcribe: ++report_.waiting; break;
        case TranscribeAction::Kind::skip: break;
        }
    }
    // An on-device pass ignores a stored pause and leaves it in place.
    if (hosted()) report_.paused = state_.paused;
}

void PassRun::loop(const std::vector<TranscribeAction::Transcribe>& work) {
    for (std::size_t i = 0; i < work.size(); ++i) {
        const std::string& id = work[i].id;
        if (cancel_.stop_requested()) {
            report_.cancelled = true;
            return;
        }
        // The budget is checked between recordings and does not cut one short. With 1200 seconds,
        // a recording begun at 1199 runs to its end, and none begins at 1200.
        if (!(clock_.now() - start_ < options_.timeBudget)) {
            Log::transcribe.info("time budget used; the remaining recordings wait for the next run");
            return;
        }
        if (pass_.stop.isRequested()) {
            Log::transcribe.info("stop requested; the remaining recordings wait for the next run");
            return;
        }
        // A recording absent from the map is passed over, as the lookup in transcribe would throw
        // for it; progress still advances so the count reaches the total.
        if (!recordings_.contains(id)) {
            progress(std::nullopt, i + 1, work.size());
            continue;
        }
        // Counted before the engine is called; the branches for a missing or unloadable model take
        // it back.
        ++report_.uploads;
        Log::transcribe.info("%{public}s: transcribing", id);
        progress(id, i, work.size());
        const Next next = transcribe(id);
        progress(std::nullopt, i + 1, work.size());
        if (next != Next::goOn) return;
    }
}

// Runs one recording through the executor and sorts the outcome: success updates the counts here,
// cancellation and model trouble leave without a failure record, and the rest goes to failed.
PassRun::Next PassRun::transcribe(const std::string& id) {
    LocalRecording& recording = recordings_.at(id);
    Archive::removeStaleTemporaries(recording);
    std::optional<SpeechFailure> failure;
    try {
        Manifest manifest = executor_->transcribe(recording, clock_.now(), cancel_);
        ++report_.transcribed;
        // Held at zero so the count cannot turn negative.
        report_.waiting = std::max<std::int64_t>(0, report_.waiting - 1);
        // Leaves the queue only on success, so a requested repeat that fails stays queued for a
        // later pass.
        std::erase(state_.retranscribe, id);
        if (!hosted()) report_.speechModelLoads = true;
        // The probe got through, so a later failure in this pass is handled as an ordinary one and
        // the loop goes on.
        probe_ = false;
        // A hosted pass gets here while paused only through the probe. State and report are
        // cleared together so the summary does not name a pause that has ended.
        if (hosted() && state_.paused) {
            Log::transcribe.info("upload succeeded; transcription resumed");
            state_.resume();
            report_.paused.reset();
        }
        recording.manifest = std::move(manifest);
        return Next::goOn;
    } catch (const Cancelled&) {
        return cancelled(id);
    } catch (const SpeechError& error) {
        // An engine may report a cancelled request as an error of its own. Asking the token first
        // keeps the cancellation from costing the recording an attempt.
        if (cancel_.stop_requested()) return cancelled(id);
        switch (error.kind()) {
        // The remaining recordings need the same model, so the loop ends. No failure is recorded,
        // and they stay due with their attempts unspent.
        case SpeechError::Kind::unavailable:
            Log::transcribe.info("%{public}s: speech model %{public}s not downloaded; the recordings wait", id,
                                 pass_.settings.request.model);
            --report_.uploads;
            report_.engineUnavailable = true;
            return Next::leaveLoop;
        case SpeechError::Kind::cannotLoad:
            Log::transcribe.error("%{public}s: speech model %{public}s cannot be loaded; the recordings wait", id,
                                  pass_.settings.request.model);
            --report_.uploads;
            report_.speechModelLoads = false;
            return Next::leaveLoop;
        case SpeechError::Kind::failed: failure = *error.failure(); break;
        }
    } catch (const std::exception&) {
        if (cancel_.stop_requested()) return cancelled(id);
        // An unforeseen exception becomes a failure of this recording with a fixed text, so it
        // does not end the whole pass.
        failure = *SpeechError::io("unexpected error").failure();
    }
    return failed(id, *failure);
}

PassRun::Next PassRun::cancelled(const std::string& id) {
    Log::transcribe.info("%{public}s: cancelled; retried next run", id);
    report_.cancelled = true;
    return Next::endPass;
}

// Decides between pausing the provider and blaming the recording. A blamed recording gets a
// failure entry in its manifest, which the planner reads in the next pass to wait, try again or
// give up.
PassRun::Next PassRun::failed(const std::string& id, const SpeechFailure& failure) {
    Log::transcribe.error(
        "%{public}s: transcription failed (class %{public}s, status %{public}s, code %{public}s, request id "
        "%{public}s)",
        id, speechErrorClassTable.toRaw(failure.errorClass), decimalOrDash(failure.status), failure.code,
        failure.requestID.value_or("-"));
    const bool pauses = failure.errorClass == SpeechErrorClass::quota || failure.errorClass == SpeechErrorClass::key;
    // A used-up balance or rejected key would stop the other recordings too, so a hosted pass
    // pauses without charging this one an attempt. On-device, the same classes fall through and
    // are recorded as ordinary failures.
    if (pauses && hosted()) {
        state_.pause(failure.errorClass == SpeechErrorClass::quota ? Pause::quota : Pause::key, clock_.now());
        report_.paused = state_.paused;
        return Next::leaveLoop;
    }

    const Timestamp now = clock_.now();
    LocalRecording& recording = recordings_.at(id);
    Manifest manifest = recording.manifest;
    const std::optional<std::string> audioSHA256 =
        manifest.audio ? std::optional<std::string>(manifest.audio->sha256) : std::nullopt;
    // Two earlier attempts on the same audio make this the third; different audio makes it the
    // first. An earlier entry without a hash counts as the same audio. At the largest 32-bit value
    // the count stays put instead of wrapping to zero.
    std::uint32_t attempts = 1;
    if (const auto& previous = manifest.transcriptionError) {
        // A failure of other audio, or with no audio now, starts counting anew.
        const bool sameAudio =
            !previous->audioSHA256 || (audioSHA256 && previous->audioSHA256->sameBytes(*audioSHA256));
        if (sameAudio && previous->attempts < std::numeric_limits<std::uint32_t>::max()) {
            attempts = previous->attempts + 1;
        } else if (sameAudio) {
            attempts = previous->attempts;
        }
    }
    const bool rejected = failure.errorClass == SpeechErrorClass::rejected;
    // With a limit of 3, the third failure is final. A rejected recording is final at its first,
    // whatever the limit.
    const bool final = rejected || attempts >= pass_.settings.maxAttempts;
    TranscriptionErrorEntry entry;
    entry.failureClass = rejected ? FailureClass::rejected : FailureClass::transient;
    entry.code = failure.code;
    entry.status = storedStatus(failure.status);
    entry.attempts = attempts;
    entry.lastAttemptAt = now;
    // A final entry carries no next attempt time.
    if (!final) entry.nextAttemptAt = now + retryWait(attempts);
    if (audioSHA256) entry.audioSHA256 = *audioSHA256;
    manifest.transcriptionError = std::move(entry);
    // The manifest is written before the copy in memory and the report change. If the write
    // throws, the pass ends and neither shows a failure that was not stored.
    Archive::writeManifest(manifest, recording.dir);
    recording.manifest = std::move(manifest);

    report_.failures.push_back({id, failure.description});
    // Moves the recording from waiting to given up, so the summary counts it once. A failure with
    // attempts left stays in waiting.
    if (final) {
        report_.waiting = std::max<std::int64_t>(0, report_.waiting - 1);
        report_.failedIDs.push_back(id);
    }
    // A probe that fails for another reason proves nothing about the balance, so the quota pause
    // stays and no second upload is tried.
    if (probe_) {
        Log::transcribe.info("the probe upload failed; still paused for quota");
        return Next::leaveLoop;
    }
    return Next::goOn;
}

}  // namespace

TranscribePassReport TranscribePass::run(const TranscribePass& pass, TranscriptionState& state,
                                         const TranscribePassOptions& options, const WallClock& clock,
                                         std::stop_token cancel) {
    return PassRun(pass, state, options, clock, std::move(cancel)).run();
}

}  // namespace ruvel
